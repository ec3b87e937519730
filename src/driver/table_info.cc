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
#include "driver/export_frame.h"
#include "driver/hand_outs.h"
#include "driver/procedure_names.h"
#include "driver/procedure_parameters.h"
#include "driver/server_handle.h"
#include "model/host_records.h"
#include "support/code_pages.h"
#include "support/logging.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// A name in the procedure form is a stored procedure whatever the options say.
std::int32_t requestedKind(const char16_t* tableName, const TableInfoOptions* options) {
  if (hasProcedureMark(tableName)) return TableType_StoredProcedure;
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
  Description(ExportFrame& frame, ServerHandle& server, const char16_t* tableName,
              std::int32_t kind, std::int32_t joinOptions17, TableInfo& table)
      : frame_(frame),
        server_(server),
        tableName_(tableName),
        kind_(kind),
        joinOptions17_(joinOptions17),
        table_(table),
        codePage_(frame.codePage()) {}

  DbError fromTableInfo() {
    std::optional<std::string> narrow = narrowFromWide(tableName_, codePage_);
    return describeFromLegacyTableInfo(
        frame_, server_, legacyText(narrow), kind_, 1,
        [this](const PreQETableInfo& record) { return fillFromRecord(record); });
  }

  DbError fromDataFile() {
    TableInfo request{};  // the data-file operations read these two members
    request.qualifiedName = const_cast<char16_t*>(tableName_);
    request.tableType = kind_;
    DataFile file;
    LegacyResult result;
    if (kind_ == TableType_StoredProcedure) {
      result = server_.openDataFile(request, file, frame_.text());
      if (!result.ok()) return frame_.finish(result);
      result = fetchProcedureInfo(file);
    } else {
      result = server_.openTableInfo(request, file, frame_.text());
      if (!result.ok()) return frame_.finish(result);
    }
    // Whatever was opened closes when `file` goes, after the answer is made.
    if (!result.ok()) return frame_.finish(result);
    if (file.info() == nullptr) return DbError_NotFound;
    const bool filled = fillFromDataFile(*file.info());
    result = file.close(frame_.text());
    if (!result.ok()) return frame_.finish(result);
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
  LegacyResult fetchProcedureInfo(DataFile& file) {
    if (frame_.has(OLD_DB::SQLFetchStdProcParamInfoExIndex))
      return fetchWithParameters<OLD_DB::SQLFetchStdProcParamInfoExIndex, ExtParamInfoRecord>(
          file);
    if (frame_.has(OLD_DB::SQLFetchStdProcParamInfoIndex))
      return fetchWithParameters<OLD_DB::SQLFetchStdProcParamInfoIndex, ParamArrayRecord>(file);
    return OLD_DB::physDbSuccess;
  }

  template <OLD_DB::EntryPointIndex Fetch, typename Parameters>
  LegacyResult fetchWithParameters(DataFile& file) {
    Parameters parameters(frame_.legacy());
    LegacyResult result = parameters.keepIf(file.keepInfoIf(
        frame_.call<Fetch>(file.handle(), file.receiveInfo(), parameters.receive())));
    // Without its free entry point the record stays the legacy driver's.
    if (result.ok() && frame_.has(Parameters::kFree)) result = parameters.release(frame_.text());
    return result;
  }

  ExportFrame& frame_;
  ServerHandle& server_;
  const char16_t* tableName_;
  const std::int32_t kind_;
  const std::int32_t joinOptions17_;
  TableInfo& table_;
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
  ExportFrame frame(driver, server, error);
  const std::int32_t kind = requestedKind(tableName, options);
  JoinOptions joinOptions;
  const LegacyResult result = frame.fetchJoinOptions(joinOptions);
  if (!result.ok()) return frame.finish(result);
  *table = createRecord<TableInfo>();
  if (*table == nullptr) return DbError_OutOfMemory;
  Description description(frame, *server, tableName, kind, joinOptions.type17, **table);
  if (frame.has(OLD_DB::SQLGetTableInfoIndex)) return description.fromTableInfo();
  return description.fromDataFile();
}

DbError freeTableInfo(TableInfo* table) {
  freeRecord(table);
  return DbError_Success;
}

DbError fetchTableFields(Driver& driver, ServerHandle* server, TableInfo* table,
                         std::uint32_t nParameters, ParameterInfo** parameters,
                         DbValue** parameterValues, std::uint32_t* fieldCount,
                         FieldInfo*** fields, ErrorInfo** error) {
  ExportFrame frame(driver, server, error);
  if (server == nullptr || table == nullptr) return DbError_InvalidArgument;
  DataFile file;
  LegacyResult result;
  if (table->tableType == TableType_StoredProcedure) {
    result = server->openDataFile(*table, file, frame.text());
    if (!result.ok()) return frame.finish(result);
    // The parameter record (kept only when no values were given) goes back
    // as soon as the information is fetched.
    ExtParamInfoRecord extended(frame.legacy());
    ParamArrayRecord plain(frame.legacy());
    result = fetchProcedureInfo(frame, file, nParameters, parameters, parameterValues, true,
                                extended, plain);
    if (!result.ok()) return frame.finish(result);
    // Without parameter entry points a procedure has no information to read.
    if (file.info() == nullptr) return DbError_NotFound;
  } else {
    result = server->openTableInfo(*table, file, frame.text());
    if (!result.ok()) return frame.finish(result);
  }
  const DbError filled =
      fillFields(frame.legacy(), frame.codePage(), file.info(), table, fieldCount, fields);
  if (filled != DbError_Success) return filled;  // the file closes without a word
  return frame.finish(file.close(frame.text()));
}

DbError freeFieldList(std::uint32_t count, FieldInfo** list) {
  return freeRecordList(count, list);
}

}  // namespace vldb
