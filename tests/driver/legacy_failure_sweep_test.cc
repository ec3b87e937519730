// Every legacy call of every export failing in turn. Each use of the driver
// (an export between logon and logoff, or the whole query cycle: execute,
// bind, read, update filter, read again, cancel, close, build command) runs
// once as it should, and then once per legacy call it made and per failure
// code the driver tells apart, on a library of its own where only that call
// fails. Whatever the use answers, nothing stays outstanding: every
// legacy hand-out is given back, every data file closed, the connection
// closed and the library unloaded; and a failing call the use cannot do
// without shows in an answer. A give-back that fails is only run (under the
// sanitizers, nothing is given back twice).

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "driver/every_export_fixture.h"

namespace vldb::testing {
namespace {

// Each failure code the driver tells apart (see mapLegacyResult), a code of
// a general failure and one it does not know.
const OLD_DB::PhysDbError kFailures[] = {
    OLD_DB::physDbFailed, OLD_DB::physDbOutOfMemory, OLD_DB::physDbNotLoaded,
    static_cast<OLD_DB::PhysDbError>(4), static_cast<OLD_DB::PhysDbError>(5),
    static_cast<OLD_DB::PhysDbError>(6), OLD_DB::physDbInvalidRequest, OLD_DB::physDbNotSupported,
    static_cast<OLD_DB::PhysDbError>(9), static_cast<OLD_DB::PhysDbError>(10),
    static_cast<OLD_DB::PhysDbError>(12), static_cast<OLD_DB::PhysDbError>(15),
    static_cast<OLD_DB::PhysDbError>(17), static_cast<OLD_DB::PhysDbError>(99)};

// The entry points that give back what the library handed out or opened.
bool givesBack(const std::string& call) {
  for (const char* prefix : {"SQLFree", "SQLClose", "SQLLogOff", "SQLTerm"})
    if (call.rfind(prefix, 0) == 0) return true;
  return false;
}

// The calls whose failure the driver goes on without: the interface version
// (1.0 when it fails), whether ranges can be read, the language, the join
// options.
bool goesOnWithout(const std::string& call) {
  for (const char* name : {"PhysSQLVersionNumber", "SQLCanReadRangeOfValues", "SetPLangCode",
                           "SQLFetchJoinOptionInfo"})
    if (call == name) return true;
  return false;
}

class LegacyFailureSweep : public ::testing::TestWithParam<Use> {};

TEST_P(LegacyFailureSweep, EveryCallFailingGivesEverythingBack) {
  const Use& use = GetParam();
  // The calls the use makes when nothing fails.
  std::vector<std::string> calls;
  std::vector<DbError> cleanAnswers;
  {
    World clean;
    run(clean, use);
    for (std::size_t i = 0; i < clean.answers.size(); ++i)
      ASSERT_TRUE(clean.answers[i] == 0 || clean.answers[i] == DbError_NoMoreRecords)
          << "without failures, step " << i << " answered " << clean.answers[i];
    calls = clean.legacy.names();
    cleanAnswers = clean.answers;
  }
  ASSERT_FALSE(calls.empty());
  std::map<std::string, int> nth;
  for (const std::string& call : calls) {
    const int index = entryPointNamed(call);
    ASSERT_LT(index, OLD_DB::entryPointCount) << call;
    const int fromCall = ++nth[call];
    for (const OLD_DB::PhysDbError code : kFailures) {
      SCOPED_TRACE(call + " call " + std::to_string(fromCall) + " answering " +
                   std::to_string(code));
      World w;
      w.legacy.fail(static_cast<OLD_DB::EntryPointIndex>(index), code, u"scripted failure",
                    fromCall, true);
      run(w, use);
      // A give-back that fails keeps what it was given on the library's side.
      if (givesBack(call)) continue;
      expectEverythingBack(w);
      if (!goesOnWithout(call))
        EXPECT_NE(w.answers, cleanAnswers) << "the failure shows in no answer";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExport, LegacyFailureSweep, ::testing::ValuesIn(uses()),
                         [](const ::testing::TestParamInfo<Use>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vldb::testing
