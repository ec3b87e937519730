// A legacy driver library for the logging integration tests: it initialises,
// and fails the capability question and its termination with a message, so
// that the driver's error trace can be watched while logging is on and after
// the last DbTerminate has stopped it.

#include <olddb/entry_points.h>

#include <cstdint>

namespace {

void setText(char16_t* errorText, const char16_t* text) {
  if (errorText == nullptr) return;
  int i = 0;
  for (; text[i] != 0 && i < OLD_DB::errorTextLength - 1; ++i)
    errorText[i] = text[i];
  errorText[i] = 0;
}

constexpr OLD_DB::PhysDbError kNotFound = 3;

}  // namespace

#if defined(_WIN32)
#define LOGLEGACY_EXPORT extern "C"
#else
#define LOGLEGACY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

LOGLEGACY_EXPORT OLD_DB::PhysDbError OLDDB_CALL
SQLInitPhysicalDatabase(char16_t* /*errorText*/) {
  return 0;
}

LOGLEGACY_EXPORT OLD_DB::PhysDbError OLDDB_CALL
SQLTermPhysicalDatabase(char16_t* errorText) {
  setText(errorText, u"terminate failed");
  return kNotFound;
}

LOGLEGACY_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetCapability(
    PreQELogonInfo* /*logonRecord*/, OLD_DB::ConnectionHandle /*connection*/,
    int32_t /*capability*/, int32_t* answer, char16_t* errorText) {
  if (answer != nullptr) *answer = 0;
  setText(errorText, u"capability failed");
  return kNotFound;
}
