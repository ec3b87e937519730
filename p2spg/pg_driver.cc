// Sessions, data files and catalog records of the PostgreSQL legacy driver.

#include "pg_driver.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>

#include "pg_functions.h"
#include "pg_parameters.h"
#include "support/fixed_fields.h"

namespace vldb::pg {
namespace {

int16_t tableTypeOf(const Relation& relation) {
  return relation.isView() ? OLD_DB::viewTable : OLD_DB::plainTable;
}

// What the six selection values of the table-list options ask for: value 0
// lists tables (foreign tables among them), value 1 views (materialised ones
// among them), value 4 stored procedures (functions and procedures); all six
// 0 lists all three. Values 2, 3 and 5 ask for system tables, synonyms and
// nothing in particular, which this driver does not list.
RelationFilter filterFromOptions(const PreQETableListOptions* options) {
  RelationFilter filter;
  if (options == nullptr) return filter;
  const int16_t* values = options->selectionValues;
  // The defaults of the filter stand until one of the six values is set; from then on each kind
  // has to be asked for. With value 1 alone set, only the views flag is true; with value 2 alone,
  // all three flags end up false.
  if (std::any_of(values, values + 6, [](int16_t v) { return v != 0; })) {
    filter.tables = values[0] != 0;
    filter.views = values[1] != 0;
    filter.procedures = values[4] != 0;
  }
  return filter;
}

// Stored procedures are listed, described and opened in the procedure form
// of the interface, schema.Proc(name); the name is the listed one, with its
// argument types when it is overloaded.
std::string ownProcedureName(const Procedure& procedure) {
  // The listed name is the schema, one separating character and the name: for schema sales,
  // "sales.total(integer)" is cut after 6 characters to "total(integer)". A listed name shorter
  // than schema and separator would make substr throw.
  return procedure.listed.substr(procedure.schema.size() + 1);
}
std::string procedureForm(const Procedure& procedure) {
  return procedure.schema + ".Proc(" + ownProcedureName(procedure) + ")";
}
// A name in the procedure form in its plain form (schema.name); any other
// name as it is.
std::string plainProcedureName(const std::string& name) {
  constexpr const char* kMark = "Proc(";
  const std::string::size_type mark = name.find(kMark);
  // The mark counts only after a dot or at the start, and with a closing bracket as the last
  // character. A name such as myProc(x) is returned as it is. name.back() needs no check for an
  // empty name, as a mark was found in it by then.
  if (mark == std::string::npos || name.back() != ')' || (mark > 0 && name[mark - 1] != '.')) {
    return name;
  }
  // sales.Proc(total(integer)) has the mark at 6 and is 26 characters long, so 14 characters from
  // position 11 are kept: total(integer). The result is sales.total(integer).
  const std::string inner = name.substr(mark + 5, name.size() - mark - 6);
  return mark == 0 ? inner : name.substr(0, mark) + inner;
}

}  // namespace

// Created at the first call; C++ makes sure that several threads calling at once get one finished
// object.
PgDriver& PgDriver::instance() {
  // Destroyed when the library is unloaded, with whatever a caller left.
  static PgDriver driver;
  return driver;
}

// ---- Driver-level answers -------------------------------------------------

const char* PgDriver::unexpectedFailure() const {
  return "unexpected failure in the PostgreSQL driver";
}

OLD_DB::PhysDbError PgDriver::initialise(char16_t*) { return codeSuccess; }

// Capability numbers and their answers (1 yes, 0 no). They describe the SQL
// that PostgreSQL runs; numbers not listed are answered 0.
int32_t PgDriver::capability(int32_t capability) const {
  switch (capability) {
    case 1:   // the server sorts records
    case 2:   // the server selects records
    case 3:   // the server groups records and computes summaries
    case 6:   // outer joins
    case 8:   // SQL expressions in selections and fields
    case 9:   // DISTINCT
    case 10:  // subqueries
    case 11:  // quoted names are compared case-sensitively
    case 12:  // table aliases (a table joined to itself)
    case 5:   // stored procedures
    case 15:  // a running query can be cancelled (on the server)
      return 1;
    case 13:  // writing to the database (this driver only reads)
    case 14:  // transactions
    default:
      return 0;
  }
}

// PostgreSQL runs every join option.
bool PgDriver::hasJoinOption(int16_t) const { return true; }

char* PgDriver::databaseName() {
  static char name[] = "PostgreSQL";
  return name;
}

// The client library's version (the server's is known only to a session).
void PgDriver::describeVersion(char* buffer) const {
  const int version = PQlibVersion();
  // The caller's buffer has to hold 64 characters, the ending zero included; a longer text would
  // be cut. From version 10 on libpq's number is major * 10000 + minor, so 150004 reads 15.4.
  std::snprintf(buffer, 64, "PostgreSQL (libpq %d.%d)", version / 10000, version % 100);
}

// Sessions run in parallel, each used by one caller at a time (and locked
// against a second one), which libpq allows when it is built thread-safe.
int16_t PgDriver::threadSafeMode() const { return PQisthreadsafe() != 0 ? 1 : 0; }

// For texts that must arrive whole, such as names the caller may ask for again: one without a form
// in the code page is a failure and leaves the output untouched. Descriptions go to the codec
// directly and may be dropped.
bool PgDriver::narrow(const std::string& utf8, const char* what, std::string* out,
                      Failure* failure) const {
  std::optional<std::string> text = codec_.toNarrow(utf8);
  if (!text) {
    *failure = {codeInvalidRequest, std::string("the ") + what + " \"" + utf8 +
                                        "\" cannot be written in code page " +
                                        std::to_string(codec_.codePage())};
    return false;
  }
  *out = std::move(*text);
  return true;
}

// ---- Logon -------------------------------------------------------------------

OLD_DB::PhysDbError PgDriver::logOn(PreQELogonInfo* logon, const char* password,
                                    OLD_DB::ConnectionHandle* connection, char16_t* errorText) {
  if (logon == nullptr || connection == nullptr) {
    return invalid(errorText, "the logon needs a logon record and a connection handle");
  }
  LogonValues values;
  // Each field of the logon record beside the value it fills, so that all three get the same
  // reading and the same refusal.
  const std::pair<const char*, std::string*> fields[] = {
      {logon->serverName, &values.server},
      {logon->databaseName, &values.database},
      {logon->userID, &values.user}};
  for (const auto& [field, value] : fields) {
    std::optional<std::string> text =
        utf8(fixedFieldText(field, OLD_DB::logonNameCapacity).c_str());
    if (!text) {
      return invalid(errorText, "a logon value cannot be read in code page " +
                                    std::to_string(codec_.codePage()));
    }
    *value = std::move(*text);
  }
  // The password goes to libpq in the caller's code page: converted, it
  // would be a copy this driver keeps. Passwords are ASCII for most roles.
  values.password = password;

  Failure failure;
  // The connection handle is written only after the session exists; a failed logon leaves it as it
  // was.
  std::unique_ptr<Session> session = Session::logOn(values, &failure);
  if (!session) return report(errorText, failure);
  *connection = addConnection(std::shared_ptr<Session>(std::move(session)));
  return codeSuccess;
}

std::string PgDriver::serverVersion(OLD_DB::ConnectionHandle connection) {
  // A shared pointer of its own keeps the session alive for the call, even if the connection is
  // ended meanwhile. An unknown handle gives an empty version, as there is no error text to fill.
  std::shared_ptr<Session> session = findSession(connection);
  return session ? session->serverVersion() : std::string();
}

// ---- Table list ----------------------------------------------------------------

OLD_DB::PhysDbError PgDriver::listTables(OLD_DB::ConnectionHandle connection, char** names,
                                         char** descriptions, int16_t* tableTypes,
                                         int32_t capacity, int32_t* count,
                                         const PreQETableListOptions* options,
                                         char16_t* errorText) {
  std::shared_ptr<Session> session;
  // Made before listInput() is called, which checks the arguments, finds the session and writes
  // the name and schema patterns into this same filter.
  RelationFilter filter = filterFromOptions(options);
  const OLD_DB::PhysDbError started =
      listInput(connection, names, tableTypes, count, options, &session, &filter.namePattern,
                &filter.schemaPattern, errorText);
  if (started != codeSuccess) return started;

  Failure failure;
  std::vector<Relation> relations;
  if (!session->relations(filter, &relations, &failure)) return report(errorText, failure);
  std::vector<Procedure> procedures;
  if (filter.procedures && !session->procedures(filter, &procedures, &failure)) {
    return report(errorText, failure);
  }
  // One list: the relations, then the procedures.
  struct Entry {
    std::string name;
    // Points into relations or procedures, which therefore must not change once entries are being
    // built.
    const std::string* description;
    int16_t type;
  };
  std::vector<Entry> entries;
  for (const Relation& relation : relations) {
    entries.push_back({relation.listedName(), &relation.description, tableTypeOf(relation)});
  }
  for (const Procedure& procedure : procedures) {
    entries.push_back({procedureForm(procedure), &procedure.description,
                       OLD_DB::storedProcedureTable});
  }

  // The strings are registered together at the end, under one lock.
  std::vector<std::unique_ptr<HandedOutString>> strings;
  // Each string is its own heap object, so the pointers given to the caller stay right while the
  // vector grows.
  auto keep = [&](std::string text) {
    strings.push_back(std::make_unique<HandedOutString>(std::move(text)));
    return strings.back()->text();
  };
  // Counts the entries written, not those visited: after a skipped name the next entry takes its
  // slot, and the arrays have no gaps.
  int32_t filled = 0;
  for (const Entry& entry : entries) {
    // The caller's arrays hold capacity entries, so the list ends there, and a capacity of 0
    // writes nothing.
    if (filled >= capacity) break;
    // A name the code page cannot write could not be asked for again; such
    // entries are left out of the list.
    std::optional<std::string> name = codec_.toNarrow(entry.name);
    if (!name) continue;
    names[filled] = keep(std::move(*name));
    if (descriptions != nullptr) {
      // A description may be lost where a name may not: empty or without a form in the code page,
      // it becomes null and the entry stays.
      std::optional<std::string> description = codec_.toNarrow(*entry.description);
      descriptions[filled] =
          description && !description->empty() ? keep(std::move(*description)) : nullptr;
    }
    tableTypes[filled] = entry.type;
    ++filled;
  }
  // Up to here the vector owns the strings, and an exception in the loop frees them. The count is
  // written last, when the arrays and strings are complete.
  handOutStrings(strings);
  *count = filled;
  return codeSuccess;
}

// ---- Table information ------------------------------------------------------------

OLD_DB::PhysDbError PgDriver::tableInfo(OLD_DB::ConnectionHandle connection, const char* name,
                                        int32_t kind, PreQETableInfo** info,
                                        char16_t* errorText) {
  if (name == nullptr || info == nullptr) {
    return invalid(errorText, "the table information needs a name and a record pointer");
  }
  std::shared_ptr<Session> session = findSession(connection);
  if (!session) return invalid(errorText, legacy_driver::notAConnection(connection));
  if (kind != 0 && kind != 1 && kind != 5) {
    return invalid(errorText, "unknown kind of table information: " + std::to_string(kind));
  }
  std::optional<std::string> wanted = utf8(name);
  if (!wanted) return invalid(errorText, "the table name cannot be read in the current code page");

  // Kind 1 finds tables and views, kind 5 procedures, kind 0 either.
  Failure failure;
  std::string ownName, qualified, schema, description;
  int16_t type = OLD_DB::storedProcedureTable;
  Relation relation;
  Procedure procedure;
  // Kind 5 skips this search and so has no failure code from it, which is why the branch below
  // tests kind 5 on its own.
  bool found = kind != 5 && session->findRelation(*wanted, &relation, &failure);
  if (found) {
    type = tableTypeOf(relation);
    if (!narrow(relation.name, "name", &ownName, &failure) ||
        !narrow(relation.listedName(), "name", &qualified, &failure) ||
        !narrow(relation.schema, "schema", &schema, &failure)) {
      return report(errorText, failure);
    }
    description = codec_.toNarrow(relation.description).value_or(std::string());
  } else if (kind != 1 && (kind == 5 || failure.code == codeNotFound)) {
    // For kind 0 a name that is no relation is tried as a procedure, but only on codeNotFound:
    // another failure of the first search is reported and not hidden by a second one. The name may
    // come in either form, schema.Proc(name) or schema.name.
    if (!session->findProcedure(plainProcedureName(*wanted), &procedure, &failure)) {
      return report(errorText, failure);
    }
    if (!narrow(ownProcedureName(procedure), "name", &ownName, &failure) ||
        !narrow(procedureForm(procedure), "name", &qualified, &failure) ||
        !narrow(procedure.schema, "schema", &schema, &failure)) {
      return report(errorText, failure);
    }
    description = codec_.toNarrow(procedure.description).value_or(std::string());
  } else {
    return report(errorText, failure);
  }
  // A description without a form in the code page is left empty.
  auto record = std::make_unique<TableInfoRecord>(std::move(ownName), std::move(description),
                                                  std::move(qualified), type,
                                                  std::vector<std::string>{std::move(schema)});
  *info = handOut(std::move(record))->record();
  return codeSuccess;
}

// ---- Data files -------------------------------------------------------------------

OLD_DB::PhysDbError PgDriver::openDataFile(OLD_DB::ConnectionHandle connection, const char* name,
                                           int32_t kind, OLD_DB::DataFileHandle* dataFile,
                                           char16_t* errorText) {
  if (name == nullptr || dataFile == nullptr) {
    return invalid(errorText, "opening a data file needs a name and a handle");
  }
  *dataFile = 0;
  std::shared_ptr<Session> session = findSession(connection);
  if (!session) return invalid(errorText, legacy_driver::notAConnection(connection));
  if (kind != OLD_DB::tableDataFile && kind != OLD_DB::storedProcedureDataFile) {
    return invalid(errorText, "unknown kind of data file: " + std::to_string(kind));
  }
  std::optional<std::string> wanted = utf8(name);
  if (!wanted) return invalid(errorText, "the table name cannot be read in the current code page");
  auto file = std::make_shared<DataFile>();
  Failure failure;
  if (kind == OLD_DB::tableDataFile) {
    if (!session->findRelation(*wanted, &file->relation, &failure)) {
      return report(errorText, failure);
    }
  } else {
    Procedure procedure;
    if (!session->findProcedure(plainProcedureName(*wanted), &procedure, &failure)) {
      return report(errorText, failure);
    }
    file->relation.schema = procedure.schema;
    // A procedure fills the relation's names as well, so that code which reads the file's
    // relation, such as dataFileInfo(), finds a name for both kinds. It carries the argument types
    // when the procedure is overloaded.
    file->relation.name = ownProcedureName(procedure);
    std::size_t inputs = 0;
    for (const Parameter& parameter : procedure.parameters) inputs += parameter.isInput();
    // One empty slot per input parameter, the others not counted: two inputs and one pure output
    // make two slots. applyValues() requires a parameter record of exactly this count.
    file->values.resize(inputs);
    // Moved last, as the schema, name and parameters are read from it above. Whether this member
    // is set is what later tells a procedure's file from a table's.
    file->procedure = std::move(procedure);
  }
  file->connectionHandle = connection;
  file->session = std::move(session);
  *dataFile = addDataFile(std::move(file));
  return codeSuccess;
}

OLD_DB::PhysDbError PgDriver::fetchDataFileInfo(OLD_DB::DataFileHandle dataFile,
                                                PreQEDataFileInfo** info, char16_t* errorText) {
  if (info == nullptr) return invalid(errorText, "the data-file information needs a record pointer");
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, legacy_driver::notADataFile(dataFile));
  return dataFileInfo(*file, info, errorText);
}

// Shared by the calls that return a file's fields. The caller has checked the record pointer and
// the handle; the pointer is set only when the whole record is built and is left alone on failure.
OLD_DB::PhysDbError PgDriver::dataFileInfo(const DataFile& file, PreQEDataFileInfo** info,
                                           char16_t* errorText) {
  Failure failure;
  std::vector<Column> columns;
  // A procedure's results are known since it was opened; a table's columns are asked of the
  // session at each call.
  if (file.procedure) {
    columns = file.procedure->results;
  } else if (!file.session->columns(file.relation, &columns, &failure)) {
    return report(errorText, failure);
  }
  std::vector<FieldDescription> fields;
  for (const Column& column : columns) {
    FieldDescription field;
    // An unnamed result is named by its position.
    const std::string name =
        column.name.empty() ? "column" + std::to_string(fields.size() + 1) : column.name;
    // One column name or type without a form in the code page refuses the whole file; leaving just
    // that column out would shift the positions of those behind it.
    if (!narrow(name, "column name", &field.name, &failure) ||
        !narrow(column.declaredType, "type", &field.declaredType, &failure)) {
      return report(errorText, failure);
    }
    field.fieldType = static_cast<int16_t>(column.type.type);
    field.size = column.type.size;
    // Two independent bits: a column that is both primary key and not null has both set.
    field.flags = static_cast<int16_t>((column.primaryKey ? primaryKeyField : 0) |
                                       (column.notNull ? notNullField : 0));
    fields.push_back(std::move(field));
  }
  std::string name;
  if (!narrow(file.relation.name, "name", &name, &failure)) return report(errorText, failure);
  const int16_t type = file.procedure ? int16_t{OLD_DB::storedProcedureTable}
                                       : tableTypeOf(file.relation);
  *info = handOut(std::make_unique<DataFileInfoRecord>(std::move(name), type, std::move(fields)))
              ->record();
  return codeSuccess;
}

// The indexes come from the session, by the relation of the data file, and not from the
// PreQEDataFileInfo the caller passes.
OLD_DB::PhysDbError PgDriver::fetchIndexInfo(OLD_DB::DataFileHandle dataFile, PreQEDataFileInfo*,
                                             PreQEIndexInfo** indexInfo, char16_t* errorText) {
  if (indexInfo == nullptr) return invalid(errorText, "the index information needs a record pointer");
  *indexInfo = nullptr;
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, legacy_driver::notADataFile(dataFile));
  Failure failure;
  std::vector<Index> indexes;
  if (!file->session->indexes(file->relation, &indexes, &failure)) {
    return report(errorText, failure);
  }
  // Without indexes the pointer stays null.
  if (indexes.empty()) return codeSuccess;
  *indexInfo = handOut(std::make_unique<IndexInfoRecord>(indexes))->record();
  return codeSuccess;
}

// ---- Procedure parameters ---------------------------------------------------------

template <class Owner, class Record>
OLD_DB::PhysDbError PgDriver::handOutParameters(OLD_DB::DataFileHandle dataFile,
                                                PreQEDataFileInfo** info, Record** parameters,
                                                char16_t* errorText) {
  // One body for both parameter forms: Record is the form the caller reads, Owner the object that
  // holds it.
  if (info == nullptr || parameters == nullptr) {
    return invalid(errorText, "the procedure's parameters need two record pointers");
  }
  *info = nullptr;
  *parameters = nullptr;
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, legacy_driver::notADataFile(dataFile));
  if (!file->procedure) {
    return invalid(errorText, "a table has no parameters: " + file->relation.listedName());
  }
  Failure failure;
  std::vector<ParameterDescription> descriptions;
  // Passes narrow() on as a function object, so that describeParameters() converts with this
  // driver's code page and its failure text.
  const NarrowText narrowText = [this](const std::string& utf8, const char* what,
                                       std::string* out, Failure* failed) {
    return narrow(utf8, what, out, failed);
  };
  // Done before dataFileInfo(), which hands out a record: a refused description then leaves both
  // pointers null and nothing for the caller to give back.
  if (!describeParameters(*file->procedure, narrowText, &descriptions, &failure)) {
    return report(errorText, failure);
  }
  const OLD_DB::PhysDbError result = dataFileInfo(*file, info, errorText);
  if (result != codeSuccess) return result;
  *parameters =
      handOut(std::make_unique<Owner>(file->procedure->oid, std::move(descriptions)))->record();
  return codeSuccess;
}

OLD_DB::PhysDbError PgDriver::fetchProcedureParameters(OLD_DB::DataFileHandle dataFile,
                                                       PreQEDataFileInfo** info,
                                                       PreQEExtParamInfo** parameters,
                                                       char16_t* errorText) {
  // The two overloads differ just in the record made; the matching freeProcedureParameters() has
  // to name the same owner type.
  return handOutParameters<ExtParamRecord>(dataFile, info, parameters, errorText);
}

OLD_DB::PhysDbError PgDriver::fetchProcedureParameters(OLD_DB::DataFileHandle dataFile,
                                                       PreQEDataFileInfo** info,
                                                       PreQEParamArray** parameters,
                                                       char16_t* errorText) {
  return handOutParameters<PlainParamRecord>(dataFile, info, parameters, errorText);
}

OLD_DB::PhysDbError PgDriver::freeProcedureParameters(PreQEExtParamInfo** parameters,
                                                      char16_t* errorText) {
  return giveBack<ExtParamRecord>(
      parameters, "the parameters given back were not handed out by this driver", errorText);
}

OLD_DB::PhysDbError PgDriver::freeProcedureParameters(PreQEParamArray** parameters,
                                                      char16_t* errorText) {
  return giveBack<PlainParamRecord>(
      parameters, "the parameters given back were not handed out by this driver", errorText);
}

// Takes the values from either parameter form. readValue(i) reads the i-th input parameter from
// the caller's record; the checks, the conversion and the storing are common. The file changes
// only if all of it succeeds, so a refusal leaves the values of an earlier call in place.
template <class Owner, class ReadValue>
OLD_DB::PhysDbError PgDriver::applyValues(OLD_DB::DataFileHandle dataFile,
                                          PreQEDataFileInfo** info, const void* record,
                                          int16_t count, ReadValue readValue,
                                          char16_t* errorText) {
  if (info == nullptr) return invalid(errorText, "the data-file information needs a record pointer");
  *info = nullptr;
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, legacy_driver::notADataFile(dataFile));
  // No record is a plain request for the fields; values applied earlier stay as they are.
  if (!file->procedure || record == nullptr) return dataFileInfo(*file, info, errorText);

  // The record must be one this driver handed out for this procedure, with
  // its number of parameters; the values in it are the caller's.
  const OLD_DB::PhysDbError checked =
      withHandedOut<Owner>(record, [&](const Owner* owner) {
        if (owner == nullptr) {
          return invalid(errorText, "the parameters were not handed out by this driver");
        }
        // The oid was put into the record when handOutParameters() made it, so a record of another
        // procedure is refused even when it has the same number of parameters.
        if (owner->procedure() != file->procedure->oid ||
            count != static_cast<int16_t>(file->values.size())) {
          return invalid(errorText, "the parameters are not those of " + file->procedure->listed);
        }
        return OLD_DB::PhysDbError{codeSuccess};
      });
  // From here on the count is checked, so readValue() can index the record by input number.
  if (checked != codeSuccess) return checked;
  // A new vector, and not the file's own, so that an error at the third value does not leave the
  // first two applied.
  std::vector<std::optional<std::string>> values(file->values.size());
  std::vector<std::pair<std::string, std::string>> typed;
  std::size_t input = 0;
  for (const Parameter& parameter : file->procedure->parameters) {
    // Parameters that take no input have no slot. For (in, out, in) the last one is read as input
    // 1, not 2, because the counter moves on only past input parameters.
    if (!parameter.isInput()) continue;
    const WrittenValue written = readValue(input);
    const std::string label = parameterLabel(parameter, input);
    // Tested before given, because the reader of the extended form returns for several values or a
    // range without having set given.
    if (!written.single) {
      return invalid(errorText, "the parameter " + label + " takes a single value");
    }
    // Left without a value, a parameter keeps nullopt in its slot. Text goes through utf8(), as
    // the caller's bytes are in the current code page.
    if (written.given) {
      values[input] = parameterText(written.sqlType, written.bytes, written.length,
                                    [&](const char* text) { return utf8(text); });
      if (!values[input]) {
        return invalid(errorText, "the value of the parameter " + label +
                                      " cannot be read as its type " + parameter.declaredType);
      }
      // Only the given values, each with its declared type, for valuesRead() to go through in one
      // call.
      typed.emplace_back(parameter.declaredType, *values[input]);
    }
    ++input;
  }
  Failure failure;
  if (!file->session->valuesRead(typed, &failure)) return report(errorText, failure);
  const OLD_DB::PhysDbError result = dataFileInfo(*file, info, errorText);
  // Stored last: valuesRead() and dataFileInfo() can still fail, and then the old values remain.
  if (result == codeSuccess) file->values = std::move(values);
  return result;
}

OLD_DB::PhysDbError PgDriver::fetchDataFileInfoWithValues(OLD_DB::DataFileHandle dataFile,
                                                          PreQEDataFileInfo** info,
                                                          PreQEExtParamInfo* parameters,
                                                          char16_t* errorText) {
  // One value entry at most, and no range.
  return applyValues<ExtParamRecord>(
      dataFile, info, parameters, parameters != nullptr ? parameters->m_Size : 0,
      [&](std::size_t i) {
        // Reached only with a record: applyValues() returns before reading when it is null, and it
        // has compared m_Size with the number of inputs.
        const PreQEExtParam* param = parameters->params[i];
        WrittenValue written;
        written.sqlType = param->sqlType;
        if (param->valueCount <= 0) return written;
        const PreQEParamValue* value = param->values != nullptr ? param->values[0] : nullptr;
        // Exactly one entry, present and not a range; other entries are refused by applyValues().
        written.single = param->valueCount == 1 && value != nullptr && value->isRange == 0;
        if (!written.single) return written;
        written.given = true;
        written.bytes = value->value;
        written.length = value->length;
        return written;
      },
      errorText);
}

OLD_DB::PhysDbError PgDriver::fetchDataFileInfoWithParameters(OLD_DB::DataFileHandle dataFile,
                                                              PreQEDataFileInfo** info,
                                                              PreQEParamArray** record,
                                                              char16_t* errorText) {
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  // A table's file goes to the base class. An unknown handle does not: it falls through to
  // applyValues(), which looks it up again and reports it.
  if (file && !file->procedure) {
    return DriverBase::fetchDataFileInfoWithParameters(dataFile, info, record, errorText);
  }
  // A parameter has a value when its indicator says so and it has bytes.
  PreQEParamArray* parameters = record != nullptr ? *record : nullptr;
  return applyValues<PlainParamRecord>(
      dataFile, info, parameters, parameters != nullptr ? parameters->count : 0,
      [&](std::size_t i) {
        const PreQEParam* param = parameters->params[i];
        WrittenValue written;
        written.sqlType = param->sqlType;
        written.given = param->noValue == 0 && param->value != nullptr;
        written.bytes = param->value;
        // A negative length counts as 0; cast straight to uint32_t, -1 would become 4294967295.
        written.length = param->length > 0 ? static_cast<uint32_t>(param->length) : 0;
        return written;
      },
      errorText);
}

// ---- Link paths -----------------------------------------------------------------

OLD_DB::PhysDbError PgDriver::linkPath(OLD_DB::ConnectionHandle connection,
                                       const char* secondTable, const char* firstTable,
                                       PreQELinkPathInfo** linkPath, char16_t* errorText) {
  if (linkPath == nullptr) return invalid(errorText, "the link path needs a record pointer");
  *linkPath = nullptr;
  std::shared_ptr<Session> session = findSession(connection);
  if (!session) return invalid(errorText, legacy_driver::notAConnection(connection));
  // A missing name becomes the empty text and is passed on; nullopt is left to mean a name that
  // cannot be read.
  std::optional<std::string> first = firstTable != nullptr ? utf8(firstTable) : std::string();
  std::optional<std::string> second = secondTable != nullptr ? utf8(secondTable) : std::string();
  if (!first || !second) {
    return invalid(errorText, "a table name cannot be read in the current code page");
  }
  Failure failure;
  std::vector<ForeignKey> keys;
  if (!session->foreignKeys(*first, *second, &keys, &failure)) return report(errorText, failure);
  // Stays empty without foreign keys; the caller then gets a record without links, and not a null
  // pointer as fetchIndexInfo() leaves.
  std::vector<LinkDescription> links;
  for (ForeignKey& key : keys) {
    // Written in place through the reference, which holds until the next emplace_back. The first
    // table is the one that has the key, the second the one it refers to.
    LinkDescription& link = links.emplace_back();
    if (!narrow(key.table, "name", &link.firstTable, &failure) ||
        !narrow(key.referenced, "name", &link.secondTable, &failure)) {
      return report(errorText, failure);
    }
    // Both lists are converted in order, so a field at position 1 of one still belongs to position
    // 1 of the other.
    for (auto [names, narrowed] : {std::pair{&key.fields, &link.firstFields},
                                   std::pair{&key.referencedFields, &link.secondFields}}) {
      for (const std::string& field : *names) {
        if (!narrow(field, "column name", &narrowed->emplace_back(), &failure)) {
          return report(errorText, failure);
        }
      }
    }
  }
  *linkPath = handOut(std::make_unique<LinkPathRecord>(std::move(links)))->record();
  return codeSuccess;
}

// ---- Server functions -------------------------------------------------------------

OLD_DB::PhysDbError PgDriver::functionInfo(OLD_DB::ConnectionHandle connection, int32_t kind,
                                           PreQEFunctionInfo** functions, char16_t* errorText) {
  // The kind is checked for its range; 0, 1 and 2 get the same list.
  if (kind < 0 || kind > 2) {
    return invalid(errorText, "unknown kind of functions: " + std::to_string(kind));
  }
  if (functions == nullptr) return invalid(errorText, "the functions need a record pointer");
  *functions = nullptr;
  std::shared_ptr<Session> session = findSession(connection);
  if (!session) return invalid(errorText, legacy_driver::notAConnection(connection));
  const std::vector<FunctionForm>& offered = offeredFunctionForms();
  std::vector<std::string> signatures;
  // In the order of the offered forms, because form.index below is a position in that list and
  // leads back to the group.
  for (const FunctionForm& form : offered) signatures.push_back(form.signature);
  Failure failure;
  std::vector<Session::FunctionForm> found;
  if (!session->functionForms(signatures, &found, &failure)) return report(errorText, failure);
  std::vector<ServerFunction> listed;
  for (const Session::FunctionForm& form : found) {
    ServerFunction function;
    function.group = offered[static_cast<std::size_t>(form.index)].group;
    function.name = form.name;  // the built-in names are ASCII
    function.resultType = functionValueType(form.resultType);
    for (std::uint32_t type : form.argumentTypes) {
      function.argumentTypes.push_back(functionValueType(type));
    }
    listed.push_back(std::move(function));
  }
  *functions = handOut(std::make_unique<FunctionInfoRecord>(std::move(listed)))->record();
  return codeSuccess;
}

// Only what clear() covers goes; the driver object itself lasts until the library is unloaded.
void PgDriver::terminate() { clear(); }

}  // namespace vldb::pg
