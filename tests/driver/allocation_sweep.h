// The allocation-failure sweep over one export's call: for N = 1, 2, ...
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

}  // namespace vldb::testing

#endif  // VLDB_TESTS_DRIVER_ALLOCATION_SWEEP_H_
