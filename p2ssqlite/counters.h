// What the SQLite legacy driver has done since it was loaded, counted for
// the tests that check how much work a table list or a field description
// costs: how often a schema's catalog was read, how many statements were
// prepared, and how many rows the field-type scans looked at.
//
// `P2SSqliteFetchCounters` is exported beside the legacy entry points; no
// host calls it, and the counts mean nothing beyond their differences.

#ifndef VLDB_P2SSQLITE_COUNTERS_H_
#define VLDB_P2SSQLITE_COUNTERS_H_

#include <cstdint>

extern "C" {

struct P2SSqliteCounters {
  std::uint64_t schemaReads;         // reads of one schema's sqlite_schema
  std::uint64_t statementsPrepared;  // every statement SQLite compiled for the driver
  std::uint64_t rowsScanned;         // rows the field-type scans looked at
};

// Fills `counters` (ignored when null).
using P2SSqliteFetchCountersProc = void (*)(P2SSqliteCounters* counters);

}  // extern "C"

#endif  // VLDB_P2SSQLITE_COUNTERS_H_
