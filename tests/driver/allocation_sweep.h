// The failure sweeps over one export's call. The allocation sweep: for N = 1, 2, ...
// the Nth allocation of the call fails (that one and every later one), first
// of the host allocator and then of the standard one, until the call no
// longer answers 10. Every run must answer 10 or succeed; after each, with
// the failures off, `check` sees the answer and gives back what the call
// handed out, and then the legacy driver has everything back, no data file
// is open and no host block is left. Each run works on the state the runs
// before it left, so the last, successful one shows that a failure leaves
// the driver and the host's records usable.

#ifndef VLDB_TESTS_DRIVER_ALLOCATION_SWEEP_H_
#define VLDB_TESTS_DRIVER_ALLOCATION_SWEEP_H_

#include <gtest/gtest.h>
#include <olddb/entry_points.h>

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "driver/driver_fixture.h"
#include "driver/scripted/scripted_legacy.h"
#include "driver/standard_allocations.h"
#include "support/host_memory.h"

namespace vldb::testing {

// `call` makes the export's call and answers its result; `check(answer)`
// runs after it with the failures off.
template <class Call, class Check>
void everyAllocationFailing(ScriptedLegacy& legacy, ErrorInfo*& error, Call call, Check check) {
  UncountedAllocations test;
  for (const bool host : {true, false}) {
    SCOPED_TRACE(host ? "host allocator" : "standard allocator");
    const auto failAfter = [host](long successes) {
      host ? failHostAllocationAfter(successes) : failStandardAllocationAfter(successes);
    };
    DbError answer = DbError_OutOfMemory;
    for (long successes = 0; answer == DbError_OutOfMemory; ++successes) {
      const long live = hostAllocationCounts().live;
      failAfter(successes);
      answer = asExport(error, call);
      failAfter(-1);
      ASSERT_TRUE(answer == 0 || answer == DbError_OutOfMemory) << answer << " at " << successes;
      check(answer);
      EXPECT_EQ(legacy.outstanding, 0) << "after " << successes;
      EXPECT_TRUE(legacy.openFiles.empty()) << "after " << successes;
      EXPECT_EQ(hostAllocationCounts().live, live) << "after " << successes;
    }
  }
}

// The legacy-call sweep of the same call: first one run in which nothing
// fails, whose legacy calls are noted; then, for each of those calls in
// turn and each of `codes`, a run in which that call (the same entry point,
// the same time within the run) answers the code instead of doing its
// work. Whatever the answer, `check` then gives back what the call handed
// out, and the legacy driver has everything back, no data file is open
// and no host block is left. The calls that give something back (a free,
// a close, a logoff, a termination) are left out: what a legacy driver
// refuses to take back stays with it, which the tests of each export show.
template <class Call, class Check>
void everyLegacyCallFailing(ScriptedLegacy& legacy, ErrorInfo*& error, Call call, Check check,
                            std::initializer_list<OLD_DB::PhysDbError> codes) {
  UncountedAllocations test;
  const std::size_t before = legacy.calls.size();
  check(asExport(error, call));
  std::vector<std::pair<int, int>> made;  // entry point, its occurrence in the run
  std::map<int, int> seen;
  for (std::size_t i = before; i < legacy.calls.size(); ++i) {
    for (int index = 0; index < OLD_DB::entryPointCount; ++index) {
      if (legacy.calls[i].name == OLD_DB::entryPointNames[index]) {
        made.emplace_back(index, ++seen[index]);
        break;
      }
    }
  }
  for (const auto& [index, occurrence] : made) {
    const char* name = OLD_DB::entryPointNames[index];
    if (std::strstr(name, "Free") != nullptr || std::strstr(name, "Close") != nullptr ||
        std::strstr(name, "LogOff") != nullptr || std::strstr(name, "Term") != nullptr)
      continue;
    for (const OLD_DB::PhysDbError code : codes) {
      SCOPED_TRACE(std::string(name) + " call " + std::to_string(occurrence) + " answering " +
                   std::to_string(code));
      const long live = hostAllocationCounts().live;
      legacy.fail(static_cast<OLD_DB::EntryPointIndex>(index), code, u"legacy failure",
                  legacy.callsMade[index] + occurrence);
      const DbError answer = asExport(error, call);
      legacy.failures.erase(index);
      check(answer);
      EXPECT_EQ(legacy.outstanding, 0);
      EXPECT_TRUE(legacy.openFiles.empty());
      EXPECT_EQ(hostAllocationCounts().live, live);
    }
  }
}

}  // namespace vldb::testing

#endif  // VLDB_TESTS_DRIVER_ALLOCATION_SWEEP_H_
