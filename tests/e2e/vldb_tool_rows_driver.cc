// A driver library that answers queries from rows it makes up, for the host
// tool's report tests: natively and under Wine, without a legacy driver.
//
// It knows one table, "t", of N rows, N taken from the logon value "Server"
// ("rows:N"). Row n (from 1) holds
//   n  int32s   n
//   x  number   n / 4
//   s  string   "row n", or "Müller n" when n is a multiple of 3
//   d  date     1 January 2000 plus n days
//   b  boolean  n is even
//   m  currency n * 1.2345
//   e  int32s   n % 7, no value when n is a multiple of 5
// A stored procedure "p" has the same fields and one parameter, "@n" (a
// 32-bit integer): its rows are the first @n rows.
// It ignores the record selection, the joins and the sort, as a legacy
// driver that can convert none of them would: every row comes back, and the
// tool's own check of each record is what selects. DbUpdateFilter starts the
// rows again; DbBuildCommand writes a command text from the required fields
// and the clause overrides. Records are the C heap's, freed by the matching
// free exports.

#include <vldb/exports.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Column {
  const char16_t* name;
  uint32_t type;
  uint32_t size;
};
const Column kColumns[] = {{u"n", int32sValue, 4},    {u"x", numberValue, 8},  {u"s", stringValue, 80},
                           {u"d", dateValue, 12},     {u"b", booleanValue, 2}, {u"m", currencyValue, 8},
                           {u"e", int32sValue, 4}};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];

char16_t* copy(const std::u16string& text) {
  auto* out = static_cast<char16_t*>(std::calloc(text.size() + 1, sizeof(char16_t)));
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  return out;
}

std::u16string wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

int columnNamed(const char16_t* name) {
  for (int i = 0; name && i < kColumnCount; ++i)
    if (std::u16string(name) == kColumns[i].name) return i;
  return -1;
}

}  // namespace

namespace vldb {
class ServerHandle {
 public:
  long rows = 0;
};
class RowsetHandle {
 public:
  long rows = 0;
  long at = 0;  // the row read last (from 1)
  std::vector<int> required;  // column of each required field
};
class FieldBinding {
 public:
  int column = 0;
  void* buffer = nullptr;
};
}  // namespace vldb

namespace {

// Row `n`'s value of `column` in the host's layout into `out` (at least 16
// bytes, 80 for the string); false when it has none.
bool hostValue(long n, int column, void* out) {
  switch (column) {
    case 0: { int32_t v = static_cast<int32_t>(n); std::memcpy(out, &v, 4); return true; }
    case 1: { double v = n / 4.0; std::memcpy(out, &v, 8); return true; }
    case 2: {
      std::u16string text = n % 3 == 0 ? u"M\u00fcller " + wide(std::to_string(n)) : u"row " + wide(std::to_string(n));
      std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(char16_t));
      return true;
    }
    case 3: { DbDateTime v{static_cast<int32_t>(2451544 + n), -1, 0}; std::memcpy(out, &v, 12); return true; }
    case 4: { int16_t v = n % 2 == 0; std::memcpy(out, &v, 2); return true; }
    case 5: { int64_t v = static_cast<int64_t>(n) * 12345; std::memcpy(out, &v, 8); return true; }
    case 6: {
      if (n % 5 == 0) return false;
      int32_t v = static_cast<int32_t>(n % 7);
      std::memcpy(out, &v, 4);
      return true;
    }
  }
  return false;
}

// The same value in a client buffer's (legacy) layout: numbers a
// hundredfold, a date alone in 4 bytes.
bool clientValue(long n, int column, void* out) {
  switch (column) {
    case 1: { double v = n / 4.0 * 100; std::memcpy(out, &v, 8); return true; }
    case 3: { int32_t v = static_cast<int32_t>(2451544 + n); std::memcpy(out, &v, 4); return true; }
    case 5: { double v = n * 1.2345 * 100; std::memcpy(out, &v, 8); return true; }
    default: return hostValue(n, column, out);
  }
}

}  // namespace

extern "C" {

int32_t VLDB_CALL IsThreadSafe() { return 1; }
DbError VLDB_CALL DbInitialize(const DbInitInfo*, const char16_t*, ErrorInfo**) { return 0; }
DbError VLDB_CALL DbTerminate(const char16_t*, ErrorInfo**) { return 0; }
DbError VLDB_CALL DbFreeErrorInfo(ErrorInfo*) { return 0; }
DbError VLDB_CALL DbFetchDatabaseType(const char16_t*, char16_t** type, ErrorInfo**) {
  *type = copy(u"made-up rows");
  return 0;
}
DbError VLDB_CALL DbFreeString(char16_t* text) {
  std::free(text);
  return 0;
}
DbError VLDB_CALL DbFreeFieldValue(void* value) {
  std::free(value);
  return 0;
}
DbError VLDB_CALL DbFreeBlob(void*) { return 0; }
DbError VLDB_CALL DbFreeLogonInfo(LogonInfo*) { return 0; }

DbError VLDB_CALL DbLogonServer(const LogonInfo* logon, LogonInfo** returned, const LogonOptions*, int32_t,
                                const char16_t*, vldb::ServerHandle** server, ErrorInfo**) {
  if (returned) *returned = nullptr;
  long rows = 0;
  const PropertyCollection* properties = logon ? logon->logonProperties : nullptr;
  for (uint32_t i = 0; properties && i < properties->count; ++i) {
    const DbProperty* p = properties->properties[i];
    if (!p || !p->name || std::u16string(p->name) != u"Server" || !p->value || !p->value->data) continue;
    std::u16string value = static_cast<const char16_t*>(p->value->data);
    if (value.rfind(u"rows:", 0) != 0) return DbError_NotFound;
    for (std::size_t k = 5; k < value.size(); ++k) rows = rows * 10 + (value[k] - u'0');
  }
  *server = new vldb::ServerHandle;
  (*server)->rows = rows;
  return 0;
}
DbError VLDB_CALL DbLogoffServer(vldb::ServerHandle* server, ErrorInfo**) {
  delete server;
  return 0;
}

DbError VLDB_CALL DbFetchTableInfoEx(vldb::ServerHandle*, const char16_t* name, const TableInfoOptions* options,
                                     TableInfo** table, ErrorInfo**) {
  const bool procedure = options && options->kind == TableType_StoredProcedure;
  if (!name || std::u16string(name) != (procedure ? u"p" : u"t")) return DbError_NotFound;
  auto* t = static_cast<TableInfo*>(std::calloc(1, sizeof(TableInfo)));
  t->size = sizeof(TableInfo);
  t->tableName = copy(name);
  t->qualifiedName = copy(name);
  t->tableType = procedure ? TableType_StoredProcedure : TableType_Table;
  *table = t;
  return 0;
}
DbError VLDB_CALL DbFreeTableInfo(TableInfo* table) {
  if (!table) return 0;
  std::free(table->tableName);
  std::free(table->qualifiedName);
  std::free(table);
  return 0;
}
DbError VLDB_CALL DbFetchTableFields(vldb::ServerHandle*, TableInfo* table, uint32_t, ParameterInfo**, DbValue**,
                                     uint32_t* count, FieldInfo*** fields, ErrorInfo**) {
  *fields = static_cast<FieldInfo**>(std::calloc(kColumnCount, sizeof(FieldInfo*)));
  for (int i = 0; i < kColumnCount; ++i) {
    auto* f = static_cast<FieldInfo*>(std::calloc(1, sizeof(FieldInfo)));
    f->size = sizeof(FieldInfo);
    f->table = table;
    f->fieldKind = FieldKind_Database;
    f->fieldName = copy(kColumns[i].name);
    f->valueType = kColumns[i].type;
    f->valueSize = kColumns[i].size;
    (*fields)[i] = f;
  }
  *count = kColumnCount;
  return 0;
}
DbError VLDB_CALL DbFreeFieldList(uint32_t count, FieldInfo** fields) {
  for (uint32_t i = 0; fields && i < count; ++i) {
    if (fields[i]) std::free(fields[i]->fieldName);
    std::free(fields[i]);
  }
  std::free(fields);
  return 0;
}

DbError VLDB_CALL DbFetchTableParameters(vldb::ServerHandle*, const TableInfo* table, uint32_t* count,
                                         ParameterInfo*** list, ErrorInfo**) {
  if (!table || table->tableType != TableType_StoredProcedure) return DbError_NotFound;
  auto* p = static_cast<ParameterInfo*>(std::calloc(1, sizeof(ParameterInfo)));
  p->size = sizeof(ParameterInfo);
  p->parameterName = copy(u"@n");
  p->parameterText = copy(u"how many rows");
  p->parameterFlag = 1;
  p->valueType = int32sValue;
  p->valueSize = 4;
  p->precision = 10;
  p->hostFlag = 1;
  *list = static_cast<ParameterInfo**>(std::calloc(1, sizeof(ParameterInfo*)));
  (*list)[0] = p;
  *count = 1;
  return 0;
}
DbError VLDB_CALL DbFreeParametersList(uint32_t count, ParameterInfo** list) {
  for (uint32_t i = 0; list && i < count; ++i) {
    if (!list[i]) continue;
    std::free(list[i]->parameterName);
    std::free(list[i]->parameterText);
    std::free(list[i]);
  }
  std::free(list);
  return 0;
}

DbError VLDB_CALL DbExecuteQuery(vldb::ServerHandle* server, int32_t, const QueryRequest* request,
                                 const QueryOptions* options, int32_t, int32_t, vldb::RowsetHandle** rowset,
                                 int32_t, ErrorInfo**) {
  if (!server || !request || !options || request->nTables == 0) return DbError_InvalidArgument;
  auto* r = new vldb::RowsetHandle;
  r->rows = server->rows;
  // A procedure's rows: as many as its parameter @n says.
  for (uint32_t i = 0; i < request->nParameters; ++i) {
    const ParameterInfo* p = request->parameters[i];
    const DbValue* v = request->parameterValues ? request->parameterValues[i] : nullptr;
    if (p && p->parameterName && std::u16string(p->parameterName) == u"@n") {
      if (!v || v->kind != kindSingle || v->valueType != int32sValue || !v->data) {
        delete r;
        return DbError_InvalidArgument;
      }
      int32_t n = 0;
      std::memcpy(&n, v->data, 4);
      r->rows = n;
    }
  }
  for (uint32_t i = 0; i < request->nRequiredFields; ++i) {
    const int column = columnNamed(request->requiredFields[i]->fieldName);
    if (column < 0) {
      delete r;
      return DbError_GeneralFailure;
    }
    r->required.push_back(column);
  }
  *rowset = r;
  return 0;
}
DbError VLDB_CALL DbCancelQuery(vldb::ServerHandle*, vldb::RowsetHandle* rowset, ErrorInfo**) {
  return rowset ? 0 : DbError_InvalidArgument;
}
DbError VLDB_CALL DbCloseRowset(vldb::RowsetHandle* rowset, int32_t) {
  delete rowset;
  return 0;
}
DbError VLDB_CALL DbUpdateFilter(vldb::RowsetHandle* rowset, const SelectionNode*, ErrorInfo**) {
  rowset->at = 0;
  return 0;
}

DbError VLDB_CALL DbBuildCommand(vldb::ServerHandle*, const QueryRequest* request, const QueryOptions* options,
                                 int16_t, char16_t** text, ErrorInfo**) {
  std::u16string command = u"SELECT ";
  for (uint32_t i = 0; i < request->nRequiredFields; ++i)
    command += (i ? u", " : u"") + std::u16string(request->requiredFields[i]->fieldName);
  command += u" FROM t";
  const ClauseOverrides* overrides = options->clauseOverrides;
  for (int c = 0; overrides && c < 3; ++c) {
    const ClauseOverride& o = overrides->clauses[c];
    if (o.textA) command += u" [" + wide(std::to_string(c + 1)) + (o.replace ? u"=" : u"<") + o.textA + u"]";
    if (o.textB) command += u" [" + wide(std::to_string(c + 1)) + u">" + o.textB + u"]";
  }
  *text = copy(command);
  return 0;
}

DbError VLDB_CALL DbBindToFieldEx(vldb::RowsetHandle* rowset, const FieldBindRequest* request,
                                  int16_t* usingClientBuffer, vldb::FieldBinding** binding, ErrorInfo**) {
  if (!rowset || !request) return DbError_InvalidArgument;
  int column = -1;
  if (request->kind == FieldBind_ByPosition) {
    if (request->position < 1 || request->position > rowset->required.size()) return DbError_NotFound;
    column = rowset->required[request->position - 1];
  } else {
    column = columnNamed(request->fieldName);
  }
  if (column < 0) return DbError_NotFound;
  auto* b = new vldb::FieldBinding;
  b->column = column;
  if (usingClientBuffer) {
    *usingClientBuffer = request->buffer && request->bufferSize >= 8 && kColumns[column].type != stringValue;
    if (*usingClientBuffer) b->buffer = request->buffer;
  }
  *binding = b;
  return 0;
}
DbError VLDB_CALL DbBindToField(vldb::RowsetHandle* rowset, const FieldBindRequest* request,
                                vldb::FieldBinding** binding, ErrorInfo** error) {
  return DbBindToFieldEx(rowset, request, nullptr, binding, error);
}
DbError VLDB_CALL DbFreeFieldBinding(vldb::FieldBinding* binding) {
  delete binding;
  return 0;
}

DbError VLDB_CALL DbReadRecord(vldb::RowsetHandle* rowset, int32_t, int32_t, const ReadOptions*, ErrorInfo**) {
  if (rowset->at >= rowset->rows) return DbError_NoMoreRecords;
  ++rowset->at;
  return 0;
}
DbError VLDB_CALL DbReadRecordEx(vldb::RowsetHandle* rowset, int32_t mode, int32_t reserved,
                                 const ReadOptions* options, vldb::FieldBinding** bindings, void* reserved1,
                                 void* reserved2,
                                 uint32_t count, int16_t* noValue, uint32_t* valueTypes, int32_t* ownerships,
                                 ErrorInfo** error) {
  // As the interface has it: the two unread pointers too must be there.
  if (!rowset || !bindings || !reserved1 || !reserved2 || !noValue || !valueTypes || !ownerships)
    return DbError_InvalidArgument;
  const DbError result = DbReadRecord(rowset, mode, reserved, options, error);
  if (result != 0) return result;
  for (uint32_t i = 0; i < count; ++i) {
    const vldb::FieldBinding* b = bindings[i];
    noValue[i] = b->buffer ? !clientValue(rowset->at, b->column, b->buffer) : 1;
    valueTypes[i] = kColumns[b->column].type;
    ownerships[i] = ValueOwnership_Host;
  }
  return 0;
}
DbError VLDB_CALL DbReadFieldValue(vldb::RowsetHandle* rowset, vldb::FieldBinding* binding, int32_t, int32_t,
                                   void** value, uint32_t bufferSize, int16_t* noValue, uint32_t* valueType,
                                   int32_t* ownership, ErrorInfo**) {
  const Column& column = kColumns[binding->column];
  *valueType = column.type;
  unsigned char scratch[128] = {};
  *noValue = !hostValue(rowset->at, binding->column, scratch);
  const uint32_t length = column.type == stringValue ? column.size : 16;
  if (bufferSize < length) {
    *value = std::calloc(1, length);
    *ownership = ValueOwnership_Driver;
  } else {
    std::memset(*value, 0, bufferSize);
    *ownership = ValueOwnership_Host;
  }
  if (!*noValue) std::memcpy(*value, scratch, length);
  return 0;
}

}  // extern "C"
