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
#include <string_view>

#include "driver/catalog_records.h"
#include "driver/driver.h"
#include "driver/logon_properties.h"
#include "driver/server_handle.h"
#include "model/host_records.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr std::u16string_view kProcedureMark = u"Proc(";

// The arrays the legacy driver fills; temporary, freed on every path.
struct LegacyNames {
  explicit LegacyNames(std::uint32_t capacity)
      : names(hostAllocArray<char*>(capacity)),
        descriptions(hostAllocArray<char*>(capacity)),
        types(hostAllocArray<std::int16_t>(capacity)) {}
  LegacyNames(const LegacyNames&) = delete;
  LegacyNames& operator=(const LegacyNames&) = delete;
  ~LegacyNames() {
    hostFree(names);
    hostFree(descriptions);
    hostFree(types);
  }
  bool allocated() const { return names && descriptions && types; }

  char** names;
  char** descriptions;
  std::int16_t* types;
  std::int32_t count = 0;  // as clamped to the capacity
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

// owner.Proc(p;1) becomes owner.p;1 in place: the first "Proc(" and the
// last character go. A text without the mark stays.
void removeProcedureForm(char16_t* text) {
  if (text == nullptr) return;
  std::size_t length = wideLength(text);
  const std::size_t mark = std::u16string_view(text, length).find(kProcedureMark);
  if (mark == std::u16string_view::npos) return;
  if (length > mark + kProcedureMark.size()) --length;  // the closing character
  std::memmove(text + mark, text + mark + kProcedureMark.size(),
               (length - mark - kProcedureMark.size()) * sizeof(char16_t));
  text[length - kProcedureMark.size()] = u'\0';
}

// The state of one DbFetchTableList call while it completes its entries.
class Listing {
 public:
  Listing(Driver& driver, ServerHandle& server, const LegacyNames& names,
          std::int32_t joinOptions17, LegacyErrorText& text, ErrorInfo** error)
      : driver_(driver),
        server_(server),
        names_(names),
        withDescriptions_(driver.legacy().hasTableListWithDescriptions()),
        codePage_(driver.currentCodePage()),
        joinOptions17_(joinOptions17),
        text_(text),
        error_(error) {}

  DbError complete(TableInfo& table, std::int32_t i) {
    const auto& legacy = driver_.legacy();
    if (legacy.has(OLD_DB::SQLGetTableInfoIndex) ||
        legacy.has(OLD_DB::SQLGetTableInfoFromFullTableNameIndex))
      return completeFromTableInfo(table, i);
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
    PreQETableInfo* record = nullptr;
    OLD_DB::PhysDbError result;
    if (auto get = driver_.legacy().get<OLD_DB::SQLGetTableInfoIndex>()) {
      std::int32_t value = 4;
      result = get(server_.connectionHandle(), names_.names[i], 0, 0, &value, &record,
                   text_.data());
    } else {
      auto getFull = driver_.legacy().get<OLD_DB::SQLGetTableInfoFromFullTableNameIndex>();
      result = getFull(server_.connectionHandle(), names_.names[i], &record, text_.data());
    }
    if (result != 0) return driver_.finish(result, text_, error_);
    if (record == nullptr) return DbError_GeneralFailure;
    const bool filled = fillFromRecord(table, *record, i);
    if (auto release = driver_.legacy().get<OLD_DB::SQLFreeTableInfoIndex>())
      release(&record, text_.data());  // its result is of no use to the host
    return filled ? DbError_Success : DbError_OutOfMemory;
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
    std::u16string_view own(table.qualifiedName);
    const std::size_t mark = own.find(kProcedureMark);
    if (mark != std::u16string_view::npos && mark > 0) {
      own.remove_prefix(mark + kProcedureMark.size());
      if (!own.empty()) own.remove_suffix(1);
    }
    if (!hostTextCopy(own, &table.tableName) || !splitQualifier(table, kProcedureMark))
      return DbError_OutOfMemory;
    return DbError_Success;
  }

  DbError completeFromDataFile(TableInfo& table, std::int32_t i) {
    OLD_DB::DataFileHandle file = 0;
    PreQEDataFileInfo* info = nullptr;
    if (server_.openTableInfo(table, &file, &info, text_) != 0) {
      // A table that cannot be opened is listed all the same; its message
      // must not become that of a later failure.
      text_.set(u"");
      return DbError_Success;
    }
    const char* own = info && info->name ? info->name : names_.names[i];
    const bool named = hostTextFromLegacy(own, codePage_, &table.tableName);
    OLD_DB::PhysDbError closed = closeDataFileFully(server_, &file, &info, text_);
    if (closed != 0) return driver_.finish(closed, text_, error_);
    if (!named || !splitQualifier(table, wideView(table.tableName))) return DbError_OutOfMemory;
    return DbError_Success;
  }

  Driver& driver_;
  ServerHandle& server_;
  const LegacyNames& names_;
  const bool withDescriptions_;
  const std::uint32_t codePage_;
  const std::int32_t joinOptions17_;
  LegacyErrorText& text_;
  ErrorInfo** error_;
};

OLD_DB::PhysDbError listNames(Driver& driver, ServerHandle& server, LegacyNames& names,
                              std::uint32_t capacity, PreQETableListOptions& options,
                              LegacyErrorText& text) {
  const auto& legacy = driver.legacy();
  const auto legacyCapacity =
      static_cast<std::int32_t>(std::min<std::uint32_t>(capacity, INT32_MAX));
  std::int32_t reported = 0;
  OLD_DB::PhysDbError result;
  if (legacy.hasTableListWithDescriptions()) {
    auto list = legacy.get<OLD_DB::SQLFetchTableNameListWithDescriptionsIndex>();
    result = list(server.connectionHandle(), server.logonRecord(), names.names,
                  names.descriptions, names.types, legacyCapacity, &reported, &options,
                  text.data());
  } else {
    auto list = legacy.get<OLD_DB::SQLFetchTableNameListVer19Index>();
    result = list(server.connectionHandle(), server.logonRecord(), names.names, names.types,
                  legacyCapacity, &reported, &options, text.data());
  }
  // A legacy driver reporting more names than it was given room for must
  // not make the driver read past its arrays.
  names.count = std::clamp<std::int32_t>(reported, 0, legacyCapacity);
  return result;
}

// A library that lists with descriptions but cannot free them that way
// still gets its names back through the plain free.
OLD_DB::PhysDbError giveNamesBack(const PreQEDll& legacy, LegacyNames& names,
                                  LegacyErrorText& text) {
  if (legacy.hasTableListWithDescriptions()) {
    if (auto release = legacy.get<OLD_DB::SQLFreeTableNameListWithDescriptionsIndex>())
      return release(names.names, names.descriptions, names.count, text.data());
  }
  if (auto release = legacy.get<OLD_DB::SQLFreeTableNameListIndex>())
    return release(names.names, names.count, text.data());
  return 0;
}

DbError completeEntries(Driver& driver, ServerHandle& server, const LegacyNames& names,
                        TableInfo*** list, LegacyErrorText& text, ErrorInfo** error) {
  if (createRecordList<TableInfo>(names.count, list) != DbError_Success)
    return DbError_OutOfMemory;
  std::int32_t joinOptions17 = 0;
  std::int32_t joinOptions16 = 0;
  OLD_DB::PhysDbError result = driver.fetchJoinOptions(joinOptions17, joinOptions16, text);
  if (result != 0 && result != OLD_DB::physDbNotSupported)
    return driver.finish(result, text, error);
  Listing listing(driver, server, names, joinOptions17, text, error);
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
  const std::uint32_t codePage = driver.currentCodePage();
  driver.languageStepFor(server);
  if (server == nullptr || options == nullptr) return DbError_InvalidArgument;
  if (!driver.legacy().has(OLD_DB::SQLFetchTableNameListVer19Index)) return DbError_NotSupported;
  if (probe != 0) return DbError_Success;

  const std::uint32_t capacity = options->capacity ? options->capacity : kDefaultTableListCapacity;
  LegacyNames names(capacity);
  if (!names.allocated()) return DbError_OutOfMemory;
  PreQETableListOptions legacyOptions = legacyListOptions(*options, codePage);
  LegacyErrorText text;
  OLD_DB::PhysDbError result = listNames(driver, *server, names, capacity, legacyOptions, text);
  if (result != 0) return driver.finish(result, text, error);

  *count = static_cast<std::uint32_t>(names.count);
  DbError outcome = DbError_Success;
  if (names.count > 0) outcome = completeEntries(driver, *server, names, list, text, error);
  if (outcome != DbError_Success) {
    LegacyErrorText ignored;  // the failure already reported is the one that counts
    giveNamesBack(driver.legacy(), names, ignored);
    return outcome;
  }
  return driver.finish(giveNamesBack(driver.legacy(), names, text), text, error);
}

DbError freeTableList(const std::uint32_t* count, TableInfo** list) {
  return freeRecordList(count ? *count : 0, list);
}

}  // namespace vldb
