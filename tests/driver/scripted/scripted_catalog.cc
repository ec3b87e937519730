// The scripted library's catalog: table-name lists with and without
// descriptions, and table information by name. Every string and record
// handed out counts in `outstanding` until it is given back.

#include <olddb/records.h>

#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {
namespace {

using OLD_DB::PhysDbError;

// Answers the catalog calls from the lists and records in the current ScriptedLegacy, so a test
// decides what the driver sees. Each entry point first passes its arguments to `enter`; when that
// returns true, the call ends at once with the result `enter` left. The two list fetches share
// `listNames` and the two table lookups share `describeTable`, each pair differing in the index
// and arguments it reports. What they hand out comes back through the matching free call, which
// lowers `outstanding` by as much as the fetch raised it.
ScriptedLegacy& script() { return ScriptedLegacy::current(); }

char* handOut(const std::optional<std::string>& text) { return script().handOut(text); }
void giveBack(char* text) { script().giveBack(text); }

// ---- Table-name lists ----

PhysDbError listNames(OLD_DB::EntryPointIndex index, OLD_DB::ConnectionHandle connection,
                      char** names, char** descriptions, std::int16_t* types,
                      std::int32_t capacity, std::int32_t* count,
                      PreQETableListOptions* options, char16_t* errorText) {
  // `*count` and `options` are read for the report to `enter` before anything else happens, so
  // both pointers must be valid even for a call scripted to fail.
  PhysDbError result = 0;
  if (script().enter(index,
                     {show(connection), show(capacity), show(*count),
                      show(options->selectionValues[0]), show(options->selectionValues[5]),
                      show(options->selectionText1), show(options->selectionText2),
                      show(options->reserved), show(options->hostValue1),
                      show(options->hostValue2)},
                     errorText, result))
    return result;
  const auto& listed = script().listedNames;
  // `filled` stops at the smaller of the capacity and the list's length: with three names and a
  // capacity of 2, two are handed out. `reportedNameCount`, when set, replaces only the number
  // told to the driver, not the number of slots filled.
  std::int32_t filled = 0;
  for (; filled < capacity && filled < static_cast<std::int32_t>(listed.size()); ++filled) {
    names[filled] = handOut(listed[filled].name);
    // The plain list passes null for `descriptions`, so its texts are not handed out there and
    // `freeNameList` has none to take back.
    if (descriptions != nullptr) descriptions[filled] = handOut(listed[filled].description);
    types[filled] = listed[filled].legacyType;
  }
  *count = script().reportedNameCount ? *script().reportedNameCount : filled;
  return 0;
}

PhysDbError OLDDB_CALL fetchNameList(OLD_DB::ConnectionHandle connection, PreQELogonInfo*,
                                     char** names, std::int16_t* types, std::int32_t capacity,
                                     std::int32_t* count, PreQETableListOptions* options,
                                     char16_t* errorText) {
  return listNames(OLD_DB::SQLFetchTableNameListVer19Index, connection, names, nullptr, types,
                   capacity, count, options, errorText);
}

PhysDbError OLDDB_CALL fetchNameListWithDescriptions(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, char** names, char** descriptions,
    std::int16_t* types, std::int32_t capacity, std::int32_t* count,
    PreQETableListOptions* options, char16_t* errorText) {
  return listNames(OLD_DB::SQLFetchTableNameListWithDescriptionsIndex, connection, names,
                   descriptions, types, capacity, count, options, errorText);
}

PhysDbError OLDDB_CALL freeNameList(char** names, std::int32_t count, char16_t* errorText) {
  PhysDbError result = 0;
  // A call that `enter` ends here gives nothing back, so the names stay counted in `outstanding`.
  if (script().enter(OLD_DB::SQLFreeTableNameListIndex, {show(count)}, errorText, result))
    return result;
  // The caller's count alone bounds the loop, so it must not exceed the slots that were filled.
  for (std::int32_t i = 0; i < count; ++i) giveBack(names[i]);
  return 0;
}

PhysDbError OLDDB_CALL freeNameListWithDescriptions(char** names, char** descriptions,
                                                    std::int32_t count, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeTableNameListWithDescriptionsIndex, {show(count)}, errorText,
                     result))
    return result;
  for (std::int32_t i = 0; i < count; ++i) {
    giveBack(names[i]);
    // An entry without a description holds a null pointer here, which `giveBack` skips without
    // counting.
    giveBack(descriptions[i]);
  }
  return 0;
}

// ---- Table information ----

PhysDbError describeTable(const char* name, PreQETableInfo** info) {
  // A null name is treated like an unknown one, which also keeps it from being turned into a
  // string key.
  auto found = name ? script().tableRecords.find(name) : script().tableRecords.end();
  if (found == script().tableRecords.end()) {
    // An unknown table has two scripted outcomes: failure with `*info` left alone, or, with
    // `nullTableRecords` set, success with a null record.
    if (!script().nullTableRecords) return OLD_DB::physDbFailed;
    *info = nullptr;
    return 0;
  }
  const ScriptedLegacy::TableRecord& table = found->second;
  auto* record = new PreQETableInfo{};
  record->tableName = handOut(table.tableName);
  record->description = handOut(table.description);
  record->qualifiedName = handOut(table.qualifiedName);
  record->tableType = table.legacyType;
  record->nQualifiers = static_cast<std::int32_t>(table.qualifiers.size());
  // One slot more than there are qualifiers, all zeroed: two qualifiers give three slots, the last
  // of them null, and a table without qualifiers still gets an array.
  record->qualifiers = new char*[table.qualifiers.size() + 1]{};
  for (std::size_t i = 0; i < table.qualifiers.size(); ++i)
    record->qualifiers[i] = handOut(table.qualifiers[i]);
  // The record counts once and its qualifier array not separately. A table with a name, a
  // qualified name, two qualifiers and no description adds 4 for texts and 1 here, 5 in all.
  ++script().outstanding;
  script().handedOut.tableRecords.insert(record);
  *info = record;
  return 0;
}

PhysDbError OLDDB_CALL getTableInfo(OLD_DB::ConnectionHandle connection, const char* name,
                                    std::int32_t kind, std::int32_t flag, std::int32_t* value,
                                    PreQETableInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLGetTableInfoIndex,
                     {show(name), show(kind), show(flag), show(*value), show(connection)},
                     errorText, result))
    return result;
  return describeTable(name, info);
}

PhysDbError OLDDB_CALL getTableInfoFromFullName(OLD_DB::ConnectionHandle connection,
                                                const char* name, PreQETableInfo** info,
                                                char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLGetTableInfoFromFullTableNameIndex,
                     {show(name), show(connection)}, errorText, result))
    return result;
  return describeTable(name, info);
}

PhysDbError OLDDB_CALL freeTableInfo(PreQETableInfo** info, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFreeTableInfoIndex, {}, errorText, result)) return result;
  PreQETableInfo* record = *info;
  // Giving back a null record succeeds and leaves the count alone, which suits the null answer of
  // `describeTable`.
  if (record == nullptr) return 0;
  // The texts go first because their pointers are read from the record that is deleted below.
  giveBack(record->tableName);
  giveBack(record->description);
  giveBack(record->qualifiedName);
  for (std::int32_t i = 0; i < record->nQualifiers; ++i) giveBack(record->qualifiers[i]);
  // The record must leave the set before it is deleted, or `~HandedOut` would delete it a second
  // time.
  script().handedOut.tableRecords.erase(record);
  delete[] record->qualifiers;
  delete record;
  --script().outstanding;
  *info = nullptr;
  return 0;
}

}  // namespace

// Ties each function to its entry point. The index given here must be the one the function passes
// to `enter`, or calls would be reported under another entry point.
void registerCatalogEntryPoints() {
  scripted<OLD_DB::SQLFetchTableNameListVer19Index>(fetchNameList);
  scripted<OLD_DB::SQLFetchTableNameListWithDescriptionsIndex>(fetchNameListWithDescriptions);
  scripted<OLD_DB::SQLFreeTableNameListIndex>(freeNameList);
  scripted<OLD_DB::SQLFreeTableNameListWithDescriptionsIndex>(freeNameListWithDescriptions);
  scripted<OLD_DB::SQLGetTableInfoIndex>(getTableInfo);
  scripted<OLD_DB::SQLGetTableInfoFromFullTableNameIndex>(getTableInfoFromFullName);
  scripted<OLD_DB::SQLFreeTableInfoIndex>(freeTableInfo);
}

}  // namespace vldb::testing
