// DbFetchTableList and DbFreeTableList.
//
// One call lists at most `capacity` names into arrays the driver allocates,
// then completes one host TableInfo per listed name:
// - through SQLGetTableInfo (or SQLGetTableInfoFromFullTableName), whose
//   record gives the names, qualifiers, type and description; or
// - without them, from the listed name itself: tables are opened as data
//   files for their own name and the qualifier is what precedes it, while a
//   stored procedure's own name is read out of its owner.Proc(name) form.
// The listed names go back to the legacy driver on every path once the list
// call has succeeded, and every data file opened is closed again.

#include "driver/table_list.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "driver/catalog_records.h"
#include "driver/driver.h"
#include "driver/export_frame.h"
#include "driver/hand_outs.h"
#include "driver/procedure_names.h"
#include "driver/server_handle.h"
#include "model/host_records.h"
#include "support/code_pages.h"
#include "support/fixed_fields.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// The arrays the legacy driver fills, and the names it listed into them,
// which go back to it on every path once the list call has succeeded. The
// arrays are the connection's kept ones when they are large enough (cleared
// first), else new; a list that succeeds keeps them for the next one. The
// arrays outlive the names' give-back (members go in reverse order).
class LegacyNames {
 public:
  LegacyNames(const PreQEDll& legacy, ServerHandle& server, std::uint32_t capacity)
      : arrays_(server.takeTableListArrays()), withDescriptions_(legacy), plain_(legacy) {
    if (arrays_.capacity() >= capacity)
      arrays_.clear(capacity);
    else
      arrays_ = TableListArrays(capacity);
    names = arrays_.names();
    descriptions = arrays_.descriptions();
    types = arrays_.types();
  }
  bool allocated() const { return arrays_.allocated(); }

  // The list call succeeded with `listed` names. A library that lists with
  // descriptions but cannot free them that way still gets its names back
  // through the plain free; one without either keeps them.
  void hold(const PreQEDll& legacy, std::int32_t listed) {
    count = listed;
    if (legacy.hasTableListWithDescriptions() &&
        legacy.has(OLD_DB::SQLFreeTableNameListWithDescriptionsIndex))
      withDescriptions_.hold(names, descriptions, count);
    else if (legacy.has(OLD_DB::SQLFreeTableNameListIndex))
      plain_.hold(names, count);
  }
  // Gives the names back now: the free call's result, 0 when none was made.
  LegacyResult giveBack(LegacyErrorText& text) {
    return withDescriptions_.held() ? withDescriptions_.release(text) : plain_.release(text);
  }
  // The list succeeded: the connection keeps the arrays for its next one.
  void keepArrays(ServerHandle& server) { server.keepTableListArrays(std::move(arrays_)); }

  char** names = nullptr;
  char** descriptions = nullptr;
  std::int16_t* types = nullptr;
  std::int32_t count = 0;  // as clamped to the capacity

 private:
  TableListArrays arrays_;
  LegacyHandOut<OLD_DB::SQLFreeTableNameListWithDescriptionsIndex, char**, char**, std::int32_t>
      withDescriptions_;
  LegacyHandOut<OLD_DB::SQLFreeTableNameListIndex, char**, std::int32_t> plain_;
};

void copySelectionText(char (&field)[OLD_DB::tableListTextCapacity], const char16_t* text,
                       std::uint32_t codePage) {
  std::optional<std::string> narrow = narrowFromWide(text, codePage);
  // At most 255 bytes of text: one byte of the field is never used.
  boundedCopy(field, narrow ? narrow->c_str() : "", OLD_DB::tableListTextCapacity - 1, codePage);
}

PreQETableListOptions legacyListOptions(const TableListOptions& options,
                                        std::uint32_t codePage) {
  PreQETableListOptions legacy;
  std::memset(&legacy, 0, sizeof legacy);
  std::copy(std::begin(options.selectionValues), std::end(options.selectionValues),
            legacy.selectionValues);
  copySelectionText(legacy.selectionText1, options.selectionText1, codePage);
  copySelectionText(legacy.selectionText2, options.selectionText2, codePage);
  legacy.hostValue1 = options.hostValue1;
  legacy.hostValue2 = options.hostValue2;
  return legacy;
}

// The state of one DbFetchTableList call while it completes its entries.
class Listing {
 public:
  Listing(ExportFrame& frame, ServerHandle& server, const LegacyNames& names,
          std::int32_t joinOptions17)
      : frame_(frame),
        server_(server),
        names_(names),
        withDescriptions_(frame.legacy().hasTableListWithDescriptions()),
        fromTableInfo_(frame.has(OLD_DB::SQLGetTableInfoIndex) ||
                       frame.has(OLD_DB::SQLGetTableInfoFromFullTableNameIndex)),
        codePage_(frame.codePage()),
        joinOptions17_(joinOptions17) {}

  DbError complete(TableInfo& table, std::int32_t i) {
    if (fromTableInfo_) return completeFromTableInfo(table, i);
    return completeFromListedName(table, i);
  }

 private:
  void setType(TableInfo& table, std::int16_t legacyType) const {
    table.tableType = tableTypeOf(legacyType);
    table.legacyTypeZero = legacyTypeZeroOf(legacyType);
    table.linkable = joinOptions17_ != 0 && table.tableType != TableType_StoredProcedure;
  }

  const char* listedDescription(std::int32_t i) const {
    return withDescriptions_ ? names_.descriptions[i] : nullptr;
  }

  // ---- Through the legacy table information ----

  DbError completeFromTableInfo(TableInfo& table, std::int32_t i) {
    return describeFromLegacyTableInfo(
        frame_, server_, names_.names[i], 0, 0,
        [&](const PreQETableInfo& record) { return fillFromRecord(table, record, i); });
  }

  bool fillFromRecord(TableInfo& table, const PreQETableInfo& record, std::int32_t i) {
    const char* listed = names_.names[i];
    const char* description = record.description ? record.description : listedDescription(i);
    if (!hostTextFromLegacy(record.qualifiedName ? record.qualifiedName : listed, codePage_,
                            &table.qualifiedName) ||
        !hostTextFromLegacy(description, codePage_, &table.description) ||
        !hostTextFromLegacy(record.tableName ? record.tableName : listed, codePage_,
                            &table.tableName))
      return false;
    setType(table, record.tableType == OLD_DB::unstatedTable ? names_.types[i]
                                                             : record.tableType);
    if (!copyQualifiers(table, record, codePage_)) return false;
    if (table.tableType == TableType_StoredProcedure) {
      removeProcedureForm(table.qualifiedName);
      removeProcedureForm(table.tableName);
    }
    return true;
  }

  // ---- From the listed name ----

  DbError completeFromListedName(TableInfo& table, std::int32_t i) {
    if (!hostTextFromLegacy(names_.names[i], codePage_, &table.qualifiedName) ||
        !hostTextFromLegacy(listedDescription(i), codePage_, &table.description))
      return DbError_OutOfMemory;
    setType(table, names_.types[i]);
    if (table.tableType == TableType_StoredProcedure) return completeProcedure(table);
    return completeFromDataFile(table, i);
  }

  // dbo.Proc(sp;1) is the procedure sp;1 of dbo; Proc(sp;1) keeps its name.
  DbError completeProcedure(TableInfo& table) {
    if (table.qualifiedName == nullptr) return DbError_Success;
    if (!hostTextCopy(procedureOwnName(table.qualifiedName), &table.tableName) ||
        !splitQualifier(table, kProcedureMark))
      return DbError_OutOfMemory;
    return DbError_Success;
  }

  DbError completeFromDataFile(TableInfo& table, std::int32_t i) {
    DataFile file;
    if (!server_.openTableInfo(table, file, frame_.text()).ok()) {
      // A table that cannot be opened is listed all the same; its message
      // must not become that of a later failure.
      frame_.text().set(u"");
      return DbError_Success;
    }
    const PreQEDataFileInfo* info = file.info();
    const char* own = info && info->name ? info->name : names_.names[i];
    const bool named = hostTextFromLegacy(own, codePage_, &table.tableName);
    const LegacyResult closed = file.close(frame_.text());
    if (!closed.ok()) return frame_.finish(closed);
    if (!named || !splitQualifier(table, wideView(table.tableName))) return DbError_OutOfMemory;
    return DbError_Success;
  }

  ExportFrame& frame_;
  ServerHandle& server_;
  const LegacyNames& names_;
  const bool withDescriptions_;
  const bool fromTableInfo_;
  const std::uint32_t codePage_;
  const std::int32_t joinOptions17_;
};

LegacyResult listNames(ExportFrame& frame, ServerHandle& server, LegacyNames& names,
                       std::uint32_t capacity, PreQETableListOptions& options) {
  const auto legacyCapacity =
      static_cast<std::int32_t>(std::min<std::uint32_t>(capacity, INT32_MAX));
  std::int32_t reported = 0;
  LegacyResult result;
  if (frame.legacy().hasTableListWithDescriptions()) {
    result = frame.call<OLD_DB::SQLFetchTableNameListWithDescriptionsIndex>(
        server.connectionHandle(), server.logonRecord(), names.names, names.descriptions,
        names.types, legacyCapacity, &reported, &options);
  } else {
    result = frame.call<OLD_DB::SQLFetchTableNameListVer19Index>(
        server.connectionHandle(), server.logonRecord(), names.names, names.types,
        legacyCapacity, &reported, &options);
  }
  // A legacy driver reporting more names than it was given room for must
  // not make the driver read past its arrays.
  if (result.ok()) names.hold(frame.legacy(), std::clamp<std::int32_t>(reported, 0, legacyCapacity));
  return result;
}

DbError completeEntries(ExportFrame& frame, ServerHandle& server, const LegacyNames& names,
                        TableInfo*** list) {
  if (createRecordList<TableInfo>(names.count, list) != DbError_Success)
    return DbError_OutOfMemory;
  JoinOptions joinOptions;
  const LegacyResult result = frame.fetchJoinOptions(joinOptions);
  if (!result.ok()) return frame.finish(result);
  Listing listing(frame, server, names, joinOptions.type17);
  for (std::int32_t i = 0; i < names.count; ++i) {
    DbError outcome = listing.complete(*(*list)[i], i);
    if (outcome != DbError_Success) return outcome;
  }
  return DbError_Success;
}

}  // namespace

DbError fetchTableList(Driver& driver, ServerHandle* server, const TableListOptions* options,
                       std::int16_t probe, TableInfo*** list, std::uint32_t* count,
                       ErrorInfo** error) {
  ExportFrame frame(driver, server, error);
  if (server == nullptr || options == nullptr) return DbError_InvalidArgument;
  if (!frame.has(OLD_DB::SQLFetchTableNameListVer19Index)) return DbError_NotSupported;
  if (probe != 0) return DbError_Success;

  // The members the host's record reaches; the others count as absent.
  const TableListOptions given = copyTableListOptions(*options);
  const std::uint32_t capacity = given.capacity ? given.capacity : kDefaultTableListCapacity;
  LegacyNames names(frame.legacy(), *server, capacity);
  if (!names.allocated()) return DbError_OutOfMemory;
  PreQETableListOptions legacyOptions = legacyListOptions(given, frame.codePage());
  const LegacyResult result = listNames(frame, *server, names, capacity, legacyOptions);
  if (!result.ok()) return frame.finish(result);

  *count = static_cast<std::uint32_t>(names.count);
  if (names.count > 0) {
    // On failure the names go back without a word: the failure already
    // reported is the one that counts.
    const DbError outcome = completeEntries(frame, *server, names, list);
    if (outcome != DbError_Success) return outcome;
  }
  const DbError outcome = frame.finish(names.giveBack(frame.text()));
  if (outcome == DbError_Success) names.keepArrays(*server);
  return outcome;
}

DbError freeTableList(const std::uint32_t* count, TableInfo** list) {
  return freeRecordList(count ? *count : 0, list);
}

}  // namespace vldb
