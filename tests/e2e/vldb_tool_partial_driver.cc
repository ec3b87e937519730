// A driver library with only a few of the driver's exports, for the host
// tool's tests: what inspect reports of a build or an installation that
// lacks exports. Installed as vldb_tinyfull beside a copy of the tiny legacy
// library tinyfull, so that everything but the driver's own answers is there.
//
// It answers without any legacy driver behind it: thread safe, and every
// call a success.

#include <vldb/exports.h>

extern "C" {

int32_t VLDB_CALL IsThreadSafe() { return 1; }

DbError VLDB_CALL DbInitialize(const DbInitInfo*, const char16_t*, ErrorInfo**) { return 0; }

DbError VLDB_CALL DbTerminate(const char16_t*, ErrorInfo**) { return 0; }

DbError VLDB_CALL DbFreeErrorInfo(ErrorInfo*) { return 0; }

}  // extern "C"
