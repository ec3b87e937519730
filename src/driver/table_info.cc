// DbFetchTableInfoEx, DbFetchTableInfo, DbFreeTableInfo, DbFetchTableFields
// and DbFreeFieldList.
//
// The description of one table asked for by name comes from SQLGetTableInfo
// when the legacy library has it; otherwise the table is opened as a data
// file (a stored procedure with its parameter information fetched) and
// described from the data-file information, its qualifier split off the
// name here. Fields are read from the data-file information, whose records
// lie compactFieldInfoStride or fullFieldInfoStride apart.

#include "driver/table_info.h"

#include <optional>
#include <string>
#include <string_view>

#include "driver/catalog_records.h"
#include "driver/driver.h"
#include "driver/server_handle.h"
#include "model/host_records.h"
#include "support/code_pages.h"
#include "support/logging.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr std::u16string_view kProcedureMark = u"Proc(";

// A name holding "Proc(" is a stored procedure whatever the options say.
std::int32_t requestedKind(const char16_t* tableName, const TableInfoOptions* options) {
  if (std::u16string_view(tableName).find(kProcedureMark) != std::u16string_view::npos)
    return TableType_StoredProcedure;
  if (options != nullptr && copyTableInfoOptions(options).kind == TableType_StoredProcedure)
    return TableType_StoredProcedure;
  return TableType_Table;
}

// The legacy text, or a copy of the name asked for when the legacy driver
// gave none.
bool legacyTextOrName(const char* text, const char16_t* tableName, std::uint32_t codePage,
                      char16_t** out) {
  if (text == nullptr) return hostTextCopy(tableName, out);
  return hostTextFromLegacy(text, codePage, out);
}

// The state of one DbFetchTableInfoEx call once its result record exists.
class Description {
 public:
  Description(Driver& driver, ServerHandle& server, const char16_t* tableName,
              std::int32_t kind, std::int32_t joinOptions17, TableInfo& table,
              LegacyErrorText& text, ErrorInfo** error)
      : driver_(driver),
        server_(server),
        tableName_(tableName),
        kind_(kind),
        joinOptions17_(joinOptions17),
        table_(table),
        text_(text),
        error_(error),
        codePage_(driver.currentCodePage()) {}

  DbError fromTableInfo() {
    auto get = driver_.legacy().get<OLD_DB::SQLGetTableInfoIndex>();
    std::optional<std::string> narrow = narrowFromWide(tableName_, codePage_);
    PreQETableInfo* record = nullptr;
    std::int32_t value = 4;
    OLD_DB::PhysDbError result = get(server_.connectionHandle(),
                                     narrow ? narrow->c_str() : nullptr, kind_, 1, &value,
                                     &record, text_.data());
    if (result != 0) return driver_.finish(result, text_, error_);
    if (record == nullptr) return DbError_GeneralFailure;
    const bool filled = fillFromRecord(*record);
    if (auto release = driver_.legacy().get<OLD_DB::SQLFreeTableInfoIndex>())
      release(&record, text_.data());  // its result is of no use to the host
    return filled ? DbError_Success : DbError_OutOfMemory;
  }

  DbError fromDataFile() {
    TableInfo request{};  // the data-file operations read these two members
    request.qualifiedName = const_cast<char16_t*>(tableName_);
    request.tableType = kind_;
    OLD_DB::DataFileHandle file = 0;
    PreQEDataFileInfo* info = nullptr;
    OLD_DB::PhysDbError result;
    if (kind_ == TableType_StoredProcedure) {
      result = server_.openDataFile(request, &file, text_);
      if (result != 0) return driver_.finish(result, text_, error_);
      result = fetchProcedureInfo(file, &info);
    } else {
      result = server_.openTableInfo(request, &file, &info, text_);
      if (result != 0) return driver_.finish(result, text_, error_);
    }
    if (result != 0 || info == nullptr) {
      // Whatever was opened is closed before answering.
      LegacyErrorText ignored;
      closeDataFileFully(server_, &file, &info, ignored);
      return result != 0 ? driver_.finish(result, text_, error_) : DbError_NotFound;
    }
    const bool filled = fillFromDataFile(*info);
    result = closeDataFileFully(server_, &file, &info, text_);
    if (result != 0) return driver_.finish(result, text_, error_);
    if (!filled) return DbError_OutOfMemory;
    const std::u16string_view searchText = table_.tableType == TableType_StoredProcedure
                                               ? kProcedureMark
                                               : wideView(table_.tableName);
    if (!splitQualifier(table_, searchText)) return DbError_OutOfMemory;
    if (joinOptions17_ == 0) table_.linkable = 0;
    if (table_.tableName == nullptr && !hostTextCopy(tableName_, &table_.tableName))
      return DbError_OutOfMemory;
    return DbError_Success;
  }

 private:
  bool fillFromRecord(const PreQETableInfo& record) {
    if (!legacyTextOrName(record.qualifiedName, tableName_, codePage_, &table_.qualifiedName) ||
        !legacyTextOrName(record.tableName, tableName_, codePage_, &table_.tableName))
      return false;
    table_.tableType =
        record.tableType == OLD_DB::unstatedTable ? kind_ : tableTypeOf(record.tableType);
    if (table_.tableType == TableType_Unknown)
      VLDB_RECORD_ASSERTION(kCatalogAssertionSource, "tableInfo->tableType != TableType_Unknown");
    table_.legacyTypeZero = 0;
    table_.linkable = table_.tableType != TableType_StoredProcedure;
    return copyQualifiers(table_, record, codePage_);
  }

  bool fillFromDataFile(const PreQEDataFileInfo& info) {
    table_.tableType = tableTypeOf(info.tableType);
    table_.legacyTypeZero = legacyTypeZeroOf(info.tableType);
    table_.linkable = table_.tableType != TableType_StoredProcedure;
    return hostTextCopy(tableName_, &table_.qualifiedName) &&
           hostTextFromLegacy(info.name, codePage_, &table_.tableName);
  }

  // A stored procedure's data-file information comes with its parameter
  // record, which is given back at once. Neither entry point: no information.
  OLD_DB::PhysDbError fetchProcedureInfo(OLD_DB::DataFileHandle file, PreQEDataFileInfo** info) {
    const PreQEDll& legacy = driver_.legacy();
    if (auto fetch = legacy.get<OLD_DB::SQLFetchStdProcParamInfoExIndex>()) {
      PreQEExtParamInfo* parameters = nullptr;
      OLD_DB::PhysDbError result = fetch(file, info, &parameters, text_.data());
      auto release = legacy.get<OLD_DB::SQLFreeStdProcParamInfoExIndex>();
      if (result == 0 && release != nullptr) result = release(&parameters, text_.data());
      return result;
    }
    if (auto fetch = legacy.get<OLD_DB::SQLFetchStdProcParamInfoIndex>()) {
      PreQEParamArray* parameters = nullptr;
      OLD_DB::PhysDbError result = fetch(file, info, &parameters, text_.data());
      auto release = legacy.get<OLD_DB::SQLFreeStdProcParamInfoIndex>();
      if (result == 0 && release != nullptr) result = release(&parameters, text_.data());
      return result;
    }
    return 0;
  }

  Driver& driver_;
  ServerHandle& server_;
  const char16_t* tableName_;
  const std::int32_t kind_;
  const std::int32_t joinOptions17_;
  TableInfo& table_;
  LegacyErrorText& text_;
  ErrorInfo** error_;
  const std::uint32_t codePage_;
};

// Fills the fields from the data-file information. A missing record leaves
// its fields as constructed.
DbError fillFields(const PreQEDll& legacy, std::uint32_t codePage, const PreQEDataFileInfo* info,
                   TableInfo* table, std::uint32_t* fieldCount, FieldInfo*** fields) {
  if (info == nullptr) {
    VLDB_RECORD_ASSERTION(kCatalogAssertionSource, "FALSE");
    *fieldCount = 0;
    return DbError_Success;
  }
  const std::int32_t count = info->fieldCount > 0 ? info->fieldCount : 0;
  *fieldCount = static_cast<std::uint32_t>(count);
  if (count == 0) return DbError_Success;
  if (createRecordList<FieldInfo>(count, fields) != DbError_Success) return DbError_OutOfMemory;
  const bool compact = legacy.compactFieldInfo();
  for (std::int32_t i = 0; i < count; ++i) {
    if (info->fields == nullptr) {
      VLDB_RECORD_ASSERTION(kCatalogAssertionSource, "FALSE");
      continue;
    }
    const PreQEFieldInfo* source = OLD_DB::fieldInfoAt(info->fields, i, compact);
    FieldInfo& field = *(*fields)[i];
    if (!hostTextFromLegacy(source->name, codePage, &field.fieldName) ||
        !hostTextFromLegacy(OLD_DB::fieldThirdText(source, compact), codePage,
                            &field.legacyFieldText))
      return DbError_OutOfMemory;
    const FieldValueShape shape = fieldValueShape(source->fieldType, source->size);
    field.valueType = shape.valueType;
    field.valueSize = shape.valueSize;
    field.legacyFieldValue = source->fieldValue;
    field.table = table;
  }
  return DbError_Success;
}

}  // namespace

DbError fetchTableInfo(Driver& driver, ServerHandle* server, const char16_t* tableName,
                       const TableInfoOptions* options, TableInfo** table, ErrorInfo** error) {
  if (server == nullptr || tableName == nullptr) return DbError_InvalidArgument;
  driver.languageStepFor(server);
  const std::int32_t kind = requestedKind(tableName, options);
  LegacyErrorText text;
  std::int32_t joinOptions17 = 0;
  std::int32_t joinOptions16 = 0;
  OLD_DB::PhysDbError result = driver.fetchJoinOptions(joinOptions17, joinOptions16, text);
  if (result != 0 && result != OLD_DB::physDbNotSupported) return driver.finish(result, text, error);
  *table = createRecord<TableInfo>();
  if (*table == nullptr) return DbError_OutOfMemory;
  Description description(driver, *server, tableName, kind, joinOptions17, **table, text, error);
  if (driver.legacy().has(OLD_DB::SQLGetTableInfoIndex)) return description.fromTableInfo();
  return description.fromDataFile();
}

DbError freeTableInfo(TableInfo* table) {
  freeRecord(table);
  return DbError_Success;
}

DbError fetchTableFields(Driver& driver, ServerHandle* server, TableInfo* table,
                         std::uint32_t /*nParameters*/, ParameterInfo** /*parameters*/,
                         DbValue** /*parameterValues*/, std::uint32_t* fieldCount,
                         FieldInfo*** fields, ErrorInfo** error) {
  const std::uint32_t codePage = driver.currentCodePage();
  driver.languageStepFor(server);
  if (server == nullptr || table == nullptr) return DbError_InvalidArgument;
  // A stored procedure's fields need its parameter values applied, which
  // this driver does not do yet.
  if (table->tableType == TableType_StoredProcedure) return DbError_NotSupported;
  LegacyErrorText text;
  OLD_DB::DataFileHandle file = 0;
  PreQEDataFileInfo* info = nullptr;
  OLD_DB::PhysDbError result = server->openTableInfo(*table, &file, &info, text);
  if (result != 0) return driver.finish(result, text, error);
  const DbError filled = fillFields(driver.legacy(), codePage, info, table, fieldCount, fields);
  if (filled != DbError_Success) {
    LegacyErrorText ignored;
    closeDataFileFully(*server, &file, &info, ignored);
    return filled;
  }
  return driver.finish(closeDataFileFully(*server, &file, &info, text), text, error);
}

DbError freeFieldList(std::uint32_t count, FieldInfo** list) {
  return freeRecordList(count, list);
}

}  // namespace vldb
