// A tiny legacy driver library for the host tool's tests.
//
// One source, several libraries: the build compiles it once per entry of
// vldb_tool_tiny_libraries.json, with that entry's answers as definitions,
// and exports only the entry points the entry lists (an export list per
// library). So a library that "lacks" an entry point really lacks it, as a
// legacy library by another maker would, and the tool's report can be
// checked against the list.
//
// The entry points that answer something are written out; every other one
// is defined from the one list of <olddb/entry_points.h> and answers 8 (not
// supported).

#include <olddb/entry_points.h>
#include <olddb/logon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#ifndef TINY_VERSION_MAJOR
#define TINY_VERSION_MAJOR 1
#define TINY_VERSION_MINOR 0
#endif
#ifndef TINY_THREAD_SAFE_MODE
#define TINY_THREAD_SAFE_MODE 0
#endif
#ifndef TINY_CAPABILITIES
#define TINY_CAPABILITIES
#endif
#ifndef TINY_JOIN_OPTIONS
#define TINY_JOIN_OPTIONS
#endif
#ifndef TINY_QUOTE_HEX
#define TINY_QUOTE_HEX ""
#endif
#ifndef TINY_DATABASE_NAME
#define TINY_DATABASE_NAME ""
#endif

namespace {

const int kCapabilities[] = {TINY_CAPABILITIES 0};
int16_t joinOptions[] = {TINY_JOIN_OPTIONS 0};
char databaseName[] = TINY_DATABASE_NAME;

// The quote characters come as hex digits, so that any character survives
// the trip through the build's command lines.
char* quoteText() {
  static char quote[8];
  const char* hex = TINY_QUOTE_HEX;
  for (std::size_t i = 0; hex[2 * i] && i + 1 < sizeof quote; ++i) {
    char digits[3] = {hex[2 * i], hex[2 * i + 1], 0};
    quote[i] = static_cast<char>(std::strtol(digits, nullptr, 16));
  }
  return quote;
}

}  // namespace

extern "C" {

OLD_DB::PhysDbError OLDDB_CALL SQLInitPhysicalDatabase(char16_t*) { return 0; }
OLD_DB::PhysDbError OLDDB_CALL SQLTermPhysicalDatabase(char16_t*) { return 0; }

OLD_DB::PhysDbError OLDDB_CALL PhysSQLVersionNumber(uint16_t* major, uint16_t* minor, char16_t*) {
  *major = TINY_VERSION_MAJOR;
  *minor = TINY_VERSION_MINOR;
  return 0;
}

OLD_DB::PhysDbError OLDDB_CALL SQLGetCapability(PreQELogonInfo*, OLD_DB::ConnectionHandle,
                                                int32_t capability, int32_t* answer, char16_t*) {
  *answer = 0;
  // The list ends in a 0 of its own; capability 0 is never granted.
  for (int granted : kCapabilities)
    if (granted != 0 && granted == capability) *answer = 1;
  return 0;
}

OLD_DB::PhysDbError OLDDB_CALL SQLGetThreadSafeModeForDriver(void*, void*, int16_t* mode, char16_t*) {
  *mode = TINY_THREAD_SAFE_MODE;
  return 0;
}

OLD_DB::PhysDbError OLDDB_CALL SQLGetQuoteCharInfoFromServer(OLD_DB::ConnectionHandle, char** quote,
                                                             char16_t*) {
  *quote = quoteText()[0] ? quoteText() : nullptr;
  return 0;
}
OLD_DB::PhysDbError OLDDB_CALL SQLFreeQuoteCharInfoFromServer(char*, char16_t*) { return 0; }

OLD_DB::PhysDbError OLDDB_CALL SQLFetchJoinOptionInfo(int16_t** options, int16_t capacity,
                                                      int16_t* count, char16_t*) {
  *count = 0;
  for (int16_t& option : joinOptions)
    if (option != 0 && *count < capacity) options[(*count)++] = &option;
  return 0;
}
OLD_DB::PhysDbError OLDDB_CALL SQLFreeJoinOptionInfo(int16_t**, int16_t, char16_t*) { return 0; }

OLD_DB::PhysDbError OLDDB_CALL SQLFetchDatabaseNameVer17(char** names, int16_t capacity, int16_t* count,
                                                         char*, char16_t*) {
  *count = 0;
  if (databaseName[0] && capacity > 0) names[(*count)++] = databaseName;
  return 0;
}
OLD_DB::PhysDbError OLDDB_CALL SQLFreeDatabaseNameVer17(char**, int16_t, char16_t*) { return 0; }

OLD_DB::PhysDbError OLDDB_CALL SQLCanReadRangeOfValues(int16_t* canRead, char16_t*) {
  *canRead = 1;
  return 0;
}

int32_t OLDDB_CALL SetPLangCode(const char*) { return 0; }

}  // extern "C"

namespace {

// A logon to a server whose name begins with "echo" fails with a message
// that shows the narrow bytes the legacy driver received, in hex: how the
// tests see what reached the legacy logon, in which code page. The password
// (up to 511 bytes, more than the message holds in hex) is shown as its
// length and its 32-bit FNV-1a hash.
OLD_DB::PhysDbError logOn(const PreQELogonInfo* record, OLD_DB::ConnectionHandle* connection,
                          const char* password, char16_t* errorText) {
  if (std::strncmp(record->serverName, "echo", 4) != 0) {
    *connection = 1;
    return 0;
  }
  const char* const fields[][2] = {{"server", record->serverName},
                                   {"database", record->databaseName},
                                   {"user", record->userID}};
  static const char kDigits[] = "0123456789abcdef";
  // The driver hands the logon an error text twice the usual length.
  const std::size_t units = 2 * OLD_DB::errorTextLength;
  std::size_t at = 0;
  auto put = [&](char c) {
    if (at + 1 < units) errorText[at++] = static_cast<unsigned char>(c);
  };
  for (const auto& field : fields) {
    for (const char* c = field[0]; *c; ++c) put(*c);
    put('=');
    for (const char* c = field[1]; c && *c; ++c) {
      put(kDigits[static_cast<unsigned char>(*c) >> 4]);
      put(kDigits[static_cast<unsigned char>(*c) & 15]);
    }
    put(' ');
  }
  uint32_t hash = 2166136261u;
  std::size_t length = 0;
  for (const char* c = password; c && *c; ++c, ++length)
    hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
  char tail[48];
  std::snprintf(tail, sizeof tail, "password=%u:%08x", static_cast<unsigned>(length),
                static_cast<unsigned>(hash));
  for (const char* c = tail; *c; ++c) put(*c);
  errorText[at] = 0;
  return 1;
}

}  // namespace

extern "C" {

// Any other logon succeeds, so that the catalog exports are reached and
// answer by the entry points present alone.
OLD_DB::PhysDbError OLDDB_CALL SQLLogOnSQLServerVer16(PreQELogonInfo* record,
                                                      OLD_DB::ConnectionHandle* connection,
                                                      char* password, int32_t, char16_t* errorText) {
  return logOn(record, connection, password, errorText);
}
OLD_DB::PhysDbError OLDDB_CALL SQLLogOnSQLServerWithExtendableOptions(
    PreQELogonInfo* record, OLD_DB::ConnectionHandle* connection, char* password, int32_t,
    PreQELogonOptions*, char16_t* errorText) {
  return logOn(record, connection, password, errorText);
}
OLD_DB::PhysDbError OLDDB_CALL SQLLogOffSQLServer(OLD_DB::ConnectionHandle, char16_t*) { return 0; }

}  // extern "C"

// Every other entry point answers "not supported". TINY_ANSWERS_<name>
// marks the ones written out above; the TINY_IS_WRITTEN test picks them out
// of the list (the second item of "~, 1" is 1, of an undefined name 0).
#define TINY_ANSWERS_SQLInitPhysicalDatabase ~, 1
#define TINY_ANSWERS_SQLTermPhysicalDatabase ~, 1
#define TINY_ANSWERS_PhysSQLVersionNumber ~, 1
#define TINY_ANSWERS_SQLGetCapability ~, 1
#define TINY_ANSWERS_SQLGetThreadSafeModeForDriver ~, 1
#define TINY_ANSWERS_SQLGetQuoteCharInfoFromServer ~, 1
#define TINY_ANSWERS_SQLFreeQuoteCharInfoFromServer ~, 1
#define TINY_ANSWERS_SQLFetchJoinOptionInfo ~, 1
#define TINY_ANSWERS_SQLFreeJoinOptionInfo ~, 1
#define TINY_ANSWERS_SQLFetchDatabaseNameVer17 ~, 1
#define TINY_ANSWERS_SQLFreeDatabaseNameVer17 ~, 1
#define TINY_ANSWERS_SQLCanReadRangeOfValues ~, 1
#define TINY_ANSWERS_SetPLangCode ~, 1
#define TINY_ANSWERS_SQLLogOnSQLServerVer16 ~, 1
#define TINY_ANSWERS_SQLLogOnSQLServerWithExtendableOptions ~, 1
#define TINY_ANSWERS_SQLLogOffSQLServer ~, 1

#define TINY_SECOND(a, b, ...) b
#define TINY_IS_WRITTEN_(...) TINY_SECOND(__VA_ARGS__, 0, ~)
#define TINY_IS_WRITTEN(name) TINY_IS_WRITTEN_(TINY_ANSWERS_##name)
#define TINY_CAT_(a, b) a##b
#define TINY_CAT(a, b) TINY_CAT_(a, b)

#pragma GCC diagnostic ignored "-Wunused-parameter"
#define TINY_UNSUPPORTED_0(name, result, params) \
  extern "C" result OLDDB_CALL name params { return OLD_DB::physDbNotSupported; }
#define TINY_UNSUPPORTED_1(name, result, params)
#define TINY_UNSUPPORTED(name, result, params) \
  TINY_CAT(TINY_UNSUPPORTED_, TINY_IS_WRITTEN(name))(name, result, params)
OLDDB_ENTRY_POINTS(TINY_UNSUPPORTED)

// Every definition has exactly the type the driver calls it through.
#define TINY_SAME_TYPE(name, result, params) \
  static_assert(std::is_same<decltype(&name), OLD_DB::name##Proc>::value, #name);
OLDDB_ENTRY_POINTS(TINY_SAME_TYPE)
