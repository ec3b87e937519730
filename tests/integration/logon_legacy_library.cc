// A legacy driver library for the logon log tests: its logon accepts one
// password and refuses every other with a message, and settles the server
// name it was given, so that the driver's logon traces can be read from the
// real log file after a failed and a successful logon.

#include <olddb/entry_points.h>
#include <olddb/records.h>

#include <cstdint>
#include <cstring>

namespace {

// What the tests log on with; the password is nowhere else in this library.
constexpr char kAcceptedPassword[] = "Open-Sesame42";
constexpr char kSettledServer[] = "settled-server";
constexpr OLD_DB::PhysDbError kRefused = 3;

OLD_DB::ConnectionHandle nextConnection = 1;

void setText(char16_t* errorText, const char16_t* text) {
  if (errorText == nullptr) return;
  int i = 0;
  for (; text[i] != 0 && i < OLD_DB::errorTextLength - 1; ++i) errorText[i] = text[i];
  errorText[i] = 0;
}

}  // namespace

#if defined(_WIN32)
#define LOGONLEGACY_EXPORT extern "C"
#else
#define LOGONLEGACY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

LOGONLEGACY_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLInitPhysicalDatabase(char16_t*) {
  return 0;
}

LOGONLEGACY_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLTermPhysicalDatabase(char16_t*) {
  return 0;
}

LOGONLEGACY_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLogOnSQLServerWithExtendableOptions(
    PreQELogonInfo* logonRecord, OLD_DB::ConnectionHandle* connection, char* password,
    int32_t /*useDefaultOption*/, PreQELogonOptions* /*options*/, char16_t* errorText) {
  if (password == nullptr || std::strcmp(password, kAcceptedPassword) != 0) {
    setText(errorText, u"logon refused");
    return kRefused;
  }
  std::memset(logonRecord->serverName, 0, sizeof logonRecord->serverName);
  std::memcpy(logonRecord->serverName, kSettledServer, sizeof kSettledServer);
  *connection = nextConnection++;
  return 0;
}

LOGONLEGACY_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLogOffSQLServer(OLD_DB::ConnectionHandle,
                                                                    char16_t*) {
  return 0;
}
