// The SQLite legacy driver's own entry points: the library's driver for the
// shared entry points (legacy_driver/entry_points.cc), whose driver-level
// answers are SqliteDriver's, and P2SSqliteFetchCounters, which hands the
// work counters to tests.

#include <type_traits>

#include "counters.h"
#include "entry_point.h"
#include "sqlite_driver.h"

vldb::legacy_driver::LegacyDriver& vldb::legacy_driver::legacyDriver() {
  return vldb::sqlite::SqliteDriver::instance();
}

// ---- Work counters ------------------------------------------------------------------------

P2S_EXPORT void P2SSqliteFetchCounters(P2SSqliteCounters* counters) {
  if (counters == nullptr) return;
  const vldb::sqlite::WorkCounters& work = vldb::sqlite::workCounters();
  counters->schemaReads = work.schemaReads.load(std::memory_order_relaxed);
  counters->statementsPrepared = work.statementsPrepared.load(std::memory_order_relaxed);
  counters->rowsScanned = work.rowsScanned.load(std::memory_order_relaxed);
}
static_assert(std::is_same_v<decltype(&P2SSqliteFetchCounters), P2SSqliteFetchCountersProc>,
              "P2SSqliteFetchCounters must have the type counters.h gives");
