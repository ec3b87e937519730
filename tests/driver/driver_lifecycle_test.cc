// DbInitialize, DbTerminate and IsThreadSafe over the scripted legacy library.

#include <gmock/gmock.h>

#include <atomic>
#include <thread>

#include "driver/driver_fixture.h"

namespace vldb::testing {
namespace {

using ::testing::ElementsAre;

// ElementsAre matches the whole list, so an extra, missing or reordered legacy call fails here, as
// does a second load attempt.
TEST_F(DriverTest, FirstInitializeLoadsChecksAndInitialisesInOrder) {
  ASSERT_EQ(initialize(0, u"en-US"), 0);
  // Comparing against a one-element vector checks both the path tried and that nothing else was
  // tried.
  EXPECT_EQ(legacy.loadAttempts, std::vector<std::string>{ScriptedLegacy::installedPath("scripted")});
  EXPECT_THAT(legacy.names(), ElementsAre("SetPLangCode", "PhysSQLVersionNumber",
                                          "SQLCanReadRangeOfValues", "SQLInitPhysicalDatabase"));
  EXPECT_EQ(legacy.last("SetPLangCode")->arguments[0], "en-US");
  EXPECT_EQ(driver->legacy().canReadRangeOfValues(), 1);
  EXPECT_EQ(error, nullptr);
}

// The use count goes 1, 2, 1, 0: just the step from 0 to 1 initialises the library, and just the
// step back to 0 terminates and unloads it.
TEST_F(DriverTest, OnlyTheLastTerminateEndsTheLegacyDriver) {
  ASSERT_EQ(initialize(), 0);
  ASSERT_EQ(initialize(), 0);
  EXPECT_EQ(legacy.count("SQLInitPhysicalDatabase"), 1);
  EXPECT_EQ(driver->terminate(nullptr, &error), 0);
  EXPECT_EQ(legacy.count("SQLTermPhysicalDatabase"), 0);
  EXPECT_TRUE(driver->legacy().loaded());
  EXPECT_EQ(driver->terminate(nullptr, &error), 0);
  EXPECT_EQ(legacy.count("SQLTermPhysicalDatabase"), 1);
  EXPECT_EQ(legacy.unloads, 1);
  EXPECT_FALSE(driver->legacy().loaded());
  EXPECT_EQ(driver->useCount(), 0);
}

// The driver is destroyed while its library is unloaded: without the last
// DbTerminate it calls no legacy entry point and gives neither library back
// (both are left to the system); after it, both were released.
TEST_F(DriverTest, OnlyTheLastTerminateGivesTheLibrariesBack) {
  // Each pass has its own script and environment rather than the fixture's, so the counters
  // checked below start afresh.
  for (bool terminated : {false, true}) {
    SCOPED_TRACE(terminated ? "terminated" : "unloaded without DbTerminate");
    ScriptedLegacy script;
    LoggingEnv env(script);
    {
      // The inner block ends the driver's life before the checks, while the script and environment
      // it refers to are still alive.
      Driver unloading(nullptr, env);
      DbInitInfo info{0, 0, 0};
      ASSERT_EQ(unloading.initialize(&info, nullptr, &error), 0);
      // Without this, zero frees below could also mean that the logger library was never loaded.
      ASSERT_EQ(env.loggerLoads, 1);
      if (terminated) {
        EXPECT_EQ(unloading.terminate(nullptr, &error), 0);
      }
      // Drops the calls made by initialize and terminate, so that what is recorded from here on
      // comes from the destructor alone. The unload and free counters are not reset by it.
      script.calls.clear();
    }
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(script.unloads, terminated ? 1 : 0);
    EXPECT_EQ(env.loggerFrees, terminated ? 1 : 0);
  }
}

// The null is refused before the driver counts the use or looks for the library, so no terminate
// is owed for it.
TEST_F(DriverTest, NullInitInfoChangesNothing) {
  EXPECT_EQ(driver->initialize(nullptr, nullptr, &error), 12);
  EXPECT_EQ(driver->useCount(), 0);
  EXPECT_TRUE(legacy.calls.empty());
  EXPECT_TRUE(legacy.loadAttempts.empty());
}

TEST_F(DriverTest, TheLastInitializeSetsTheLogonOption) {
  ASSERT_EQ(initialize(1), 0);
  ASSERT_EQ(initialize(7), 0);  // only counts, but still replaces the option
  EXPECT_EQ(driver->logonOption(), 7);
}

TEST_F(DriverTest, MissingLegacyLibraryGives220WithAnEmptyMessageAndStaysCounted) {
  // With no loadable path, the load attempt itself fails.
  legacy.loadablePaths.clear();
  EXPECT_EQ(initialize(), 220);
  EXPECT_EQ(takeMessage(), u"");
  // A failed first initialise still counts as a use, so the host owes a terminate for it just as
  // for a successful one.
  EXPECT_EQ(driver->useCount(), 1);
  // A second DbInitialize only counts; it does not retry.
  EXPECT_EQ(initialize(), 0);
  EXPECT_EQ(legacy.loadAttempts.size(), 1u);
  // Two terminates balance the failed initialise and the one that only counted, taking the count
  // from 2 to 0.
  EXPECT_EQ(driver->terminate(nullptr, &error), 0);
  EXPECT_EQ(driver->terminate(nullptr, &error), 0);
  // Once balanced, the next DbInitialize tries again from scratch.
  legacy.loadablePaths = {ScriptedLegacy::installedPath("scripted")};
  EXPECT_EQ(initialize(), 0);
  // One attempt from the first initialise plus one from the last; the counting call in between
  // added none.
  EXPECT_EQ(legacy.loadAttempts.size(), 2u);
}

TEST_F(DriverTest, FailingInitialisationReportsTheLegacyMessage) {
  // The library's own code, 5, does not reach the host: the driver answers 221 and passes on only
  // the message text.
  legacy.fail(OLD_DB::SQLInitPhysicalDatabaseIndex, 5, u"no licence");
  EXPECT_EQ(initialize(), 221);
  EXPECT_EQ(takeMessage(), u"no licence");
}

TEST_F(DriverTest, LegacyLibraryWithoutInitialisationIsNotSupported) {
  legacy.removeEntryPoint(OLD_DB::SQLInitPhysicalDatabaseIndex);
  EXPECT_EQ(initialize(), 13);
  // Pins that some explanation is given, not its wording.
  EXPECT_NE(takeMessage(), u"");
}

// A failure of the legacy termination does not stop the unload. The host gets 11 rather than the
// library's 1, and the message outlives the library it came from.
TEST_F(DriverTest, FailingTerminationIsReportedAfterTheTeardown) {
  ASSERT_EQ(initialize(), 0);
  // Scripted after initialize, so only the termination is affected.
  legacy.fail(OLD_DB::SQLTermPhysicalDatabaseIndex, 1, u"busy");
  EXPECT_EQ(driver->terminate(nullptr, &error), 11);
  EXPECT_EQ(takeMessage(), u"busy");
  EXPECT_FALSE(driver->legacy().loaded());
  EXPECT_EQ(legacy.unloads, 1);
}

// The count stays at 0 instead of dropping to -2; otherwise the next initialise would not be the
// step from 0 to 1 that calls the library.
TEST_F(DriverTest, UnmatchedTerminateLeavesTheDriverAbleToInitialise) {
  EXPECT_EQ(driver->terminate(nullptr, &error), 0);
  EXPECT_EQ(driver->terminate(nullptr, &error), 0);
  EXPECT_EQ(driver->useCount(), 0);
  ASSERT_EQ(initialize(), 0);
  EXPECT_EQ(legacy.count("SQLInitPhysicalDatabase"), 1);
}

TEST_F(DriverTest, EmptyLanguageCodesCauseNoLanguageCall) {
  ASSERT_EQ(initialize(0, u""), 0);
  driver->languageStep(nullptr);
  driver->languageStep(u"");
  EXPECT_EQ(legacy.count("SetPLangCode"), 0);
  // A real code does reach the library, which shows that the zero above is due to the empty codes
  // and not to a step that does nothing.
  driver->languageStep(u"de-DE");
  EXPECT_EQ(legacy.last("SetPLangCode")->arguments[0], "de-DE");
}

// The question loads the library without initialising it; the later initialise reuses that load
// and makes just the initialisation call.
TEST_F(DriverTest, IsThreadSafeLoadsOnceAndInitializeDoesNotLoadAgain) {
  EXPECT_EQ(driver->isThreadSafe(), 1);
  EXPECT_EQ(legacy.loads, 1);
  EXPECT_EQ(legacy.count("SQLInitPhysicalDatabase"), 0);
  EXPECT_EQ(legacy.last("SQLGetThreadSafeModeForDriver")->arguments,
            (std::vector<std::string>{"0", "0"}));
  ASSERT_EQ(initialize(), 0);
  EXPECT_EQ(legacy.loads, 1);
  EXPECT_EQ(legacy.count("SQLInitPhysicalDatabase"), 1);
}

TEST_F(DriverTest, FirstCallsFromSeveralThreadsLoadTheLibraryOnce) {
  // IsThreadSafe takes no driver lock: the first calls of several users of
  // the host, and a DbInitialize beside them, may all find it unloaded.
  std::atomic<bool> go{false};
  // Sums the answers: eight threads that each get 1 make 8, so a single 0 shows up.
  std::atomic<int> answers{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      answers += driver->isThreadSafe();
    });
  }
  // Starts at a value that is not success. One thread writes it and it is read after the join, so
  // it need not be atomic.
  DbError initialized = -1;
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    initialized = initialize();
  });
  go = true;
  // The script's plain counters are read only once all the threads have ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(initialized, 0);
  EXPECT_EQ(answers, 8);
  EXPECT_EQ(legacy.loads, 1);
  EXPECT_EQ(legacy.loadAttempts.size(), 1u);
  EXPECT_EQ(legacy.count("SQLInitPhysicalDatabase"), 1);
}

// Three ways to get 0: a mode other than 1, no entry point to ask, and no library at all.
TEST_F(DriverTest, IsThreadSafeAnswersZeroUnlessTheModeIsOne) {
  legacy.threadSafeMode = 2;
  EXPECT_EQ(driver->isThreadSafe(), 0);
  legacy.removeEntryPoint(OLD_DB::SQLGetThreadSafeModeForDriverIndex);
  // The first driver has already loaded the library and would not load it again, so each further
  // case takes a new one.
  Driver fresh(nullptr, legacy);
  EXPECT_EQ(fresh.isThreadSafe(), 0);
  legacy.loadablePaths.clear();
  Driver unloadable(nullptr, legacy);
  EXPECT_EQ(unloadable.isThreadSafe(), 0);
}

struct VersionCase {
  std::optional<std::pair<std::uint16_t, std::uint16_t>> version;  // nullopt: call fails
  // Takes the version entry point out of the library, as opposed to leaving it there to fail.
  bool removed;
  bool compact;
};

class VersionTest : public DriverTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionTest, FieldInformationStrideFollowsTheInterfaceVersion) {
  legacy.version = GetParam().version;
  // Has to come before initialize, which is when the driver asks for the version.
  if (GetParam().removed) legacy.removeEntryPoint(OLD_DB::PhysSQLVersionNumberIndex);
  ASSERT_EQ(initialize(), 0);
  EXPECT_EQ(driver->legacy().compactFieldInfo(), GetParam().compact);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{std::nullopt, true, true},  // absent: 1.0
                      VersionCase{std::nullopt, false, true},  // failing: 1.0
                      VersionCase{std::make_pair(1, 0), false, true},
                      VersionCase{std::make_pair(1, 7), false, true},
                      VersionCase{std::make_pair(1, 8), false, false},
                      VersionCase{std::make_pair(1, 9), false, true},
                      VersionCase{std::make_pair(1, 51), false, true},
                      VersionCase{std::make_pair(1, 52), false, false},
                      VersionCase{std::make_pair(1, 53), false, false},
                      VersionCase{std::make_pair(2, 0), false, false},
                      VersionCase{std::make_pair(0, 5), false, false}));

// The failed question does not fail the initialisation; it only turns the answer to 0.
TEST_F(DriverTest, FailingRangeQuestionCountsAsCannotRead) {
  legacy.fail(OLD_DB::SQLCanReadRangeOfValuesIndex, 1);
  ASSERT_EQ(initialize(), 0);
  EXPECT_EQ(driver->legacy().canReadRangeOfValues(), 0);
}

}  // namespace
}  // namespace vldb::testing
