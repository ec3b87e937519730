// A legacy library that breaks its own interface, against every export and
// the query cycle: counts above the capacities the driver gave, huge counts
// with null arrays, null records and null entries, texts that fill their
// fixed fields without a NUL, field numbers it never described. For each
// hostile behaviour, the uses it reaches answer an error (or, where the
// driver can do without what is missing, what they answer with a sound
// library), every other use answers as with a sound library, nothing is
// read or written outside the records handed over (the sanitizers watch),
// and everything is given back.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "driver/every_export_fixture.h"

namespace vldb::testing {
namespace {

struct HostileCase {
  const char* name;
  std::function<void(ScriptedLegacy&)> misbehave;
  // The uses that answer an error; every other use answers as it does over
  // a sound library.
  std::set<std::string> refusedBy;
  // False where the library keeps what it handed out: the names of a list
  // it said had none are never asked back.
  bool allGivenBack = true;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const std::set<std::string> kQueries = {"QueryCycle"};

std::vector<HostileCase> hostileCases() {
  return {
      {"CapacityCountsAboveWhatWasAllowed",
       [](ScriptedLegacy& l) { l.reportedCount = 30000; },
       {}},
      {"NameCountAboveTheList", [](ScriptedLegacy& l) { l.reportedNameCount = 30000; },
       {"DbFetchTableList"}},
      {"NegativeNameCount", [](ScriptedLegacy& l) { l.reportedNameCount = -5; }, {}, false},
      {"NullListedNames",
       [](ScriptedLegacy& l) { l.listedNames = {{std::nullopt, std::nullopt, 1}}; },
       {"DbFetchTableList"}},
      {"NullTableRecords",
       [](ScriptedLegacy& l) {
         l.tableRecords.clear();
         l.nullTableRecords = true;
       },
       {"DbFetchTableList", "DbFetchTableInfoEx", "DbFetchTableInfo"}},
      {"TableRecordWithoutTexts",
       [](ScriptedLegacy& l) {
         l.tableRecords["dbo.T"] = {std::nullopt, std::nullopt, std::nullopt, 1, {}};
       },
       {}},
      {"NullDataFileInformation", [](ScriptedLegacy& l) { l.nullDataFileInfo = true; },
       kQueries},
      {"HugeFieldCountWithoutRecords",
       [](ScriptedLegacy& l) { l.fieldCountWithoutRecords = 32767; },
       kQueries},
      {"NegativeFieldCountWithoutRecords",
       [](ScriptedLegacy& l) { l.fieldCountWithoutRecords = -5; },
       kQueries},
      {"NoIndexInformation", [](ScriptedLegacy& l) { l.indexes["dbo.T"] = std::nullopt; },
       kQueries},
      {"HugeIndexCountWithoutEntries",
       [](ScriptedLegacy& l) { l.indexCountWithoutEntries = 32767; },
       kQueries},
      {"IndexOnAFieldNumberNeverDescribed",
       [](ScriptedLegacy& l) { l.indexes["dbo.T"] = std::vector<std::int16_t>{999, -4}; },
       kQueries},
      {"NullParameterRecords", [](ScriptedLegacy& l) { l.nullParameterRecords = true; }, {}},
      {"NegativeParameterCount", [](ScriptedLegacy& l) { l.reportedParameterCount = -3; }, {}},
      {"NullLinkPath", [](ScriptedLegacy& l) { l.nullLinkPath = true; },
       {"DbGetForeignKeyInfo"}},
      {"HugeLinkCountWithoutRecords",
       [](ScriptedLegacy& l) { l.linkCountWithoutRecords = 32767; },
       {}},
      {"NegativeLinkCount", [](ScriptedLegacy& l) { l.reportedLinkCount = -3; }, {}},
      {"HugePairCountWithoutNames",
       [](ScriptedLegacy& l) { l.linkPairsWithoutNames = 32767; },
       {}},
      {"NullFunctionInformation", [](ScriptedLegacy& l) { l.nullFunctionInfo = true; },
       {"DbGetServerFunctionInfo"}},
      {"HugeFunctionCountWithoutArray",
       [](ScriptedLegacy& l) { l.functionCountWithoutArray = 32767; },
       {"DbGetServerFunctionInfo"}},
      {"NullFunctionEntries", [](ScriptedLegacy& l) { l.nullFunctionEntries = true; }, {}},
      {"HugeArgumentCountWithoutRecords",
       [](ScriptedLegacy& l) { l.argumentCountWithoutRecords = 32767; },
       {}},
      {"HugeDetailCountWithoutRecords",
       [](ScriptedLegacy& l) { l.detailCountWithoutRecords = 32767; },
       {}},
      {"LogonNamesFillingTheirFields",
       [](ScriptedLegacy& l) {
         l.serverNameAfterLogon = std::string(OLD_DB::logonNameCapacity, 's');
         l.userIDAfterLogon = std::string(OLD_DB::logonNameCapacity, 'u');
       },
       {}},
  };
}

class HostileLegacyTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileLegacyTest, EveryUseAnswersAnErrorOrAsBeforeAndGivesEverythingBack) {
  const HostileCase& c = GetParam();
  for (const Use& use : uses()) {
    SCOPED_TRACE(use.name);
    std::vector<DbError> sound;
    {
      World w;
      run(w, use);
      sound = w.answers;
    }
    World w;
    c.misbehave(w.legacy);
    run(w, use);
    if (c.allGivenBack) expectEverythingBack(w);
    if (c.refusedBy.count(use.name) != 0)
      EXPECT_NE(w.answers, sound) << "answered as over a sound library";
    else
      EXPECT_EQ(w.answers, sound);
  }
}

// Every legacy call of every use failing with a message that fills the
// error text without a NUL: the message reaches the host whole, and
// nothing past the error text is read.
TEST(HostileLegacyMessages, AMessageFillingTheErrorTextReachesTheHostWhole) {
  const std::u16string message(LegacyErrorText::kUnits, u'm');
  std::size_t received = 0;
  for (const Use& use : uses()) {
    SCOPED_TRACE(use.name);
    std::vector<std::string> calls;
    {
      World w;
      run(w, use);
      calls = w.legacy.names();
    }
    std::map<std::string, int> nth;
    for (const std::string& call : calls) {
      const int fromCall = ++nth[call];
      SCOPED_TRACE(call + " call " + std::to_string(fromCall));
      World w;
      w.legacy.messagesWithoutNul = true;
      w.legacy.fail(static_cast<OLD_DB::EntryPointIndex>(entryPointNamed(call)),
                    OLD_DB::physDbFailed, message, fromCall, true);
      run(w, use);
      for (const std::u16string& text : w.messages) EXPECT_EQ(text, message);
      received += w.messages.size();
    }
  }
  EXPECT_GT(received, 50u);
}

INSTANTIATE_TEST_SUITE_P(EveryExport, HostileLegacyTest, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vldb::testing
