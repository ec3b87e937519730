// The scripted library's driver-level entry points: version, initialisation,
// language, thread-safe mode, capabilities, join options, quote characters and
// database names.

#include <cstring>

#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {
namespace {

using OLD_DB::PhysDbError;

// Answers the driver-level calls from the settings of the current ScriptedLegacy. Each one reports
// to `enter`, whose return value tells the answering functions to stop with the result it left.
// The calls that release memory do so even then, and pass that result on afterwards. Join options,
// quote characters and database names are allocated one by one and tracked in `outstanding` alone,
// without an entry in `handedOut`.
ScriptedLegacy& script() { return ScriptedLegacy::current(); }

std::int16_t reported(std::int16_t actual) {
  // Replaces only the number told to the driver: with three entries filled and a reported count of
  // 7, the driver hears 7 while three slots are set.
  return script().reportedCount ? *script().reportedCount : actual;
}

PhysDbError OLDDB_CALL versionNumber(std::uint16_t* major, std::uint16_t* minor,
                                     char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::PhysSQLVersionNumberIndex, {}, errorText, result)) return result;
  // A library without a version fails with 1 and leaves both numbers unwritten.
  if (!script().version) return 1;
  *major = script().version->first;
  *minor = script().version->second;
  return 0;
}

PhysDbError OLDDB_CALL initPhysical(char16_t* errorText) {
  PhysDbError result = 0;
  // The return value can be ignored, as nothing would follow either way; `result` carries any
  // scripted failure.
  script().enter(OLD_DB::SQLInitPhysicalDatabaseIndex, {}, errorText, result);
  return result;
}

PhysDbError OLDDB_CALL termPhysical(char16_t* errorText) {
  PhysDbError result = 0;
  script().enter(OLD_DB::SQLTermPhysicalDatabaseIndex, {}, errorText, result);
  return result;
}

std::int32_t OLDDB_CALL setLanguage(const char* code) {
  PhysDbError ignored = 0;
  // This call has no error text and no error result, so null is passed for the text and a scripted
  // failure is dropped.
  script().enter(OLD_DB::SetPLangCodeIndex, {show(code)}, nullptr, ignored);
  return 0;
}

PhysDbError OLDDB_CALL canReadRange(std::int16_t* canRead, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLCanReadRangeOfValuesIndex, {}, errorText, result)) {
    *canRead = 1;  // a failing driver may still have written an answer
    return result;
  }
  *canRead = script().canReadRange;
  return 0;
}

PhysDbError OLDDB_CALL threadSafeMode(void* reserved1, void* reserved2, std::int16_t* mode,
                                      char16_t* errorText) {
  PhysDbError result = 0;
  // The two pointers are reported as 1 or 0, which keeps the reported call independent of actual
  // addresses.
  if (script().enter(OLD_DB::SQLGetThreadSafeModeForDriverIndex,
                     {show(reserved1 ? 1 : 0), show(reserved2 ? 1 : 0)}, errorText, result))
    return result;
  *mode = script().threadSafeMode;
  return 0;
}

PhysDbError OLDDB_CALL capability(PreQELogonInfo* logonRecord, OLD_DB::ConnectionHandle connection,
                                  std::int32_t number, std::int32_t* answer,
                                  char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLGetCapabilityIndex,
                     {show(logonRecord ? 1 : 0), show(connection), show(number)}, errorText,
                     result))
    return result;
  // The number is narrowed to 16 bits for the lookup, so 65541 would find the entry for 5, though
  // `enter` is shown the full number. A capability not listed is answered with 0 and success.
  auto found = script().capabilities.find(static_cast<std::int16_t>(number));
  *answer = found == script().capabilities.end() ? 0 : found->second;
  return 0;
}

PhysDbError OLDDB_CALL fetchJoinOptions(std::int16_t** options, std::int16_t capacity,
                                        std::int16_t* count, char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLFetchJoinOptionInfoIndex, {show(capacity)}, errorText, result))
    return result;
  auto& codes = script().joinOptions;
  std::int16_t filled = 0;
  // Stops at the capacity: five codes and a capacity of 3 hand out the first three, each in an
  // allocation of its own that counts once.
  for (std::size_t i = 0; i < codes.size() && filled < capacity; ++i) {
    options[filled++] = new std::int16_t(codes[i]);
    ++script().outstanding;
  }
  *count = reported(filled);
  return 0;
}

PhysDbError OLDDB_CALL freeJoinOptions(std::int16_t** options, std::int16_t count,
                                       char16_t* errorText) {
  PhysDbError result = 0;
  script().enter(OLD_DB::SQLFreeJoinOptionInfoIndex, {show(count)}, errorText, result);
  // Goes over ten slots whatever `count` says, since the reported count may differ from what was
  // filled. The caller's array must therefore have ten slots, with null in the unused ones.
  for (int i = 0; i < 10; ++i) {
    if (options[i] == nullptr) continue;
    delete options[i];
    // Clearing the slot makes a repeated call skip it instead of deleting and counting it twice.
    options[i] = nullptr;
    --script().outstanding;
  }
  return result;
}

PhysDbError OLDDB_CALL quoteCharacters(OLD_DB::ConnectionHandle connection, char** quote,
                                       char16_t* errorText) {
  PhysDbError result = 0;
  if (script().enter(OLD_DB::SQLGetQuoteCharInfoFromServerIndex, {show(connection)}, errorText,
                     result))
    return result;
  // Without scripted quote characters the call succeeds and `*quote` keeps what the caller put
  // there.
  if (!script().quoteCharacters) return 0;
  *quote = new char[script().quoteCharacters->size() + 1];
  std::strcpy(*quote, script().quoteCharacters->c_str());
  ++script().outstanding;
  return 0;
}

PhysDbError OLDDB_CALL freeQuoteCharacters(char* quote, char16_t* errorText) {
  PhysDbError result = 0;
  // Comes before the delete because the text is shown to `enter`. The text is then released even
  // when a failure is scripted.
  script().enter(OLD_DB::SQLFreeQuoteCharInfoFromServerIndex, {show(quote)}, errorText, result);
  delete[] quote;
  --script().outstanding;
  return result;
}

PhysDbError OLDDB_CALL fetchDatabaseNames(char** names, std::int16_t capacity,
                                          std::int16_t* count, char* buffer,
                                          char16_t* errorText) {
  PhysDbError result = 0;
  // Reports the first character of the caller's buffer, or -1 when there is none; the buffer is
  // not used for the names.
  if (script().enter(OLD_DB::SQLFetchDatabaseNameVer17Index,
                     {show(capacity), show(buffer ? buffer[0] : -1)}, errorText, result))
    return result;
  std::int16_t filled = 0;
  for (const auto& name : script().databaseNames) {
    if (filled == capacity) break;
    names[filled] = new char[name.size() + 1];
    // The index advances only after the copy, so the allocation above and this line use the same
    // slot.
    std::strcpy(names[filled++], name.c_str());
    ++script().outstanding;
  }
  *count = reported(filled);
  return 0;
}

PhysDbError OLDDB_CALL freeDatabaseNames(char** names, std::int16_t count, char16_t* errorText) {
  PhysDbError result = 0;
  script().enter(OLD_DB::SQLFreeDatabaseNameVer17Index, {show(count)}, errorText, result);
  // Same ten-slot rule as in `freeJoinOptions`: null marks an unused slot, and `count` is only
  // reported.
  for (int i = 0; i < 10; ++i) {
    if (names[i] == nullptr) continue;
    delete[] names[i];
    names[i] = nullptr;
    --script().outstanding;
  }
  return result;
}

}  // namespace

// Binds each function to its index, which must be the one it hands to `enter`. Functions that
// allocate are listed next to the one that releases.
void registerFrameEntryPoints() {
  scripted<OLD_DB::PhysSQLVersionNumberIndex>(versionNumber);
  scripted<OLD_DB::SQLInitPhysicalDatabaseIndex>(initPhysical);
  scripted<OLD_DB::SQLTermPhysicalDatabaseIndex>(termPhysical);
  scripted<OLD_DB::SetPLangCodeIndex>(setLanguage);
  scripted<OLD_DB::SQLCanReadRangeOfValuesIndex>(canReadRange);
  scripted<OLD_DB::SQLGetThreadSafeModeForDriverIndex>(threadSafeMode);
  scripted<OLD_DB::SQLGetCapabilityIndex>(capability);
  scripted<OLD_DB::SQLFetchJoinOptionInfoIndex>(fetchJoinOptions);
  scripted<OLD_DB::SQLFreeJoinOptionInfoIndex>(freeJoinOptions);
  scripted<OLD_DB::SQLGetQuoteCharInfoFromServerIndex>(quoteCharacters);
  scripted<OLD_DB::SQLFreeQuoteCharInfoFromServerIndex>(freeQuoteCharacters);
  scripted<OLD_DB::SQLFetchDatabaseNameVer17Index>(fetchDatabaseNames);
  scripted<OLD_DB::SQLFreeDatabaseNameVer17Index>(freeDatabaseNames);
}

}  // namespace vldb::testing
