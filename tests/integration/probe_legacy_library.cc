// A small real legacy driver library for the loading tests. It writes what
// happens to it (loaded, initialised, asked, terminated, unloaded) to
// events.txt in its own directory, so a test can tell which copy the driver
// loaded and how often.

#include <olddb/entry_points.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

void event(const char* what) {
  std::string path = vldb::platform::moduleFileName(vldb::platform::currentModule());
  path = path.substr(0, path.find_last_of("\\/") + 1) + "events.txt";
  if (FILE* file = std::fopen(path.c_str(), "a")) {
    std::fprintf(file, "%s\n", what);
    std::fclose(file);
  }
}

struct LoadEvents {
  LoadEvents() { event("load"); }
  ~LoadEvents() { event("unload"); }
} loadEvents;

char probeName[] = "Probe";

}  // namespace

#if defined(_WIN32)
#define PROBE_EXPORT extern "C"
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

PROBE_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLInitPhysicalDatabase(char16_t*) {
  event("init");
  return 0;
}

PROBE_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLTermPhysicalDatabase(char16_t*) {
  event("term");
  return 0;
}

PROBE_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetThreadSafeModeForDriver(void*, void*,
                                                                         int16_t* mode,
                                                                         char16_t*) {
  event("threadsafe");
  *mode = 1;
  return 0;
}

PROBE_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDatabaseNameVer17(char** names, int16_t,
                                                                     int16_t* count, char*,
                                                                     char16_t*) {
  names[0] = probeName;
  *count = 1;
  return 0;
}

PROBE_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeDatabaseNameVer17(char**, int16_t,
                                                                    char16_t*) {
  return 0;
}
