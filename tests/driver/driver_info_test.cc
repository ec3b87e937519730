// DbGetInfo and DbFetchDatabaseType over the scripted legacy library.

#include <gmock/gmock.h>

#include <functional>

#include "driver/driver_fixture.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

// Asks an initialised driver for its information values and for the database type, and checks how
// legacy answers turn into host values and result codes. Each test sets up the scripted library
// first, then calls getInfo through info() or fetchDatabaseType directly, and often ends by
// checking that nothing of the legacy library's is outstanding. Where an entry point has to be
// absent, a second Driver is made after its removal. The last test goes through the failures that
// fill an error record and lets the host run out of memory at that moment.
class DriverInfoTest : public DriverTest {
 protected:
  void SetUp() override { ASSERT_EQ(initialize(), 0); }

  DbError info(std::int32_t type) { return driver->getInfo(nullptr, type, &value, &error); }

  // Starts at a value the driver is not expected to answer, so a call that leaves it untouched
  // does not pass for 0.
  std::int32_t value = -1;
};

TEST_F(DriverInfoTest, WithoutCapabilitiesNothingIsAnswered) {
  // Types 16, 17 and 18 rest on other entry points, yet without this one they too answer 13.
  legacy.removeEntryPoint(OLD_DB::SQLGetCapabilityIndex);
  Driver bare(nullptr, legacy);
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
  for (std::int32_t type : {1, 16, 17, 18, 99})
    EXPECT_EQ(bare.getInfo(nullptr, type, &value, &error), 13) << type;
}

TEST_F(DriverInfoTest, NullValuePointerIsRejectedFirst) {
  // Forgets the calls of the initialisation; the null check has to come before any new one.
  legacy.calls.clear();
  EXPECT_EQ(driver->getInfo(nullptr, 1, nullptr, &error), 12);
  EXPECT_TRUE(legacy.calls.empty());
}

struct JoinCase {
  std::vector<std::int16_t> codes;
  std::int32_t type16;
  std::int32_t type17;
};

class JoinOptionsTest : public DriverInfoTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(JoinOptionsTest, LegacyCodesFoldIntoBits) {
  legacy.joinOptions = GetParam().codes;
  EXPECT_EQ(info(16), 0);
  EXPECT_EQ(value, GetParam().type16);
  EXPECT_EQ(info(17), 0);
  EXPECT_EQ(value, GetParam().type17);
  EXPECT_EQ(legacy.outstanding, 0);
}

// Type 16 starts from 1, and codes 4, 5 and 6 together add 0x0E, making 0x0F. Type 17 starts from
// 0: code 3 sets 0x04, and codes 7 to 11 set the five bits of 0xF8, so 3 to 11 give 0xFC. Codes
// outside 3 to 11, negative ones included, add nothing to either.
INSTANTIATE_TEST_SUITE_P(
    Codes, JoinOptionsTest,
    ::testing::Values(JoinCase{{}, 1, 0}, JoinCase{{3}, 1, 0x04}, JoinCase{{4, 5, 6}, 0x0F, 0},
                      JoinCase{{7, 8, 9, 10, 11}, 1, 0xF8}, JoinCase{{0, 1, 2, 12, -1}, 1, 0},
                      JoinCase{{3, 4, 5, 6, 7, 8, 9, 10, 11}, 0x0F, 0xFC}));

TEST_F(DriverInfoTest, JoinOptionsNotSupportedGiveTheDefaults) {
  // An answer of 8 counts as an empty list of codes, not as a failure. Nothing was fetched, so
  // nothing may be freed.
  legacy.fail(OLD_DB::SQLFetchJoinOptionInfoIndex, 8);
  EXPECT_EQ(info(16), 0);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(info(17), 0);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(legacy.count("SQLFreeJoinOptionInfo"), 0);
}

TEST_F(DriverInfoTest, FailingJoinOptionsAreReported) {
  legacy.fail(OLD_DB::SQLFetchJoinOptionInfoIndex, 10, u"lost");
  // Legacy 10 becomes 210 here, while further down 4 becomes 222 and 12 becomes 202: the codes are
  // translated, not shifted by a fixed amount.
  EXPECT_EQ(info(16), 210);
  EXPECT_EQ(takeMessage(), u"lost");
}

TEST_F(DriverInfoTest, WithoutJoinOptionEntryPointsBothValuesAreZero) {
  // The fetch is still there, but a list that could not be freed is not asked for. Type 16 then
  // gives 0, not the 1 it gives when the fetch answers 8.
  legacy.removeEntryPoint(OLD_DB::SQLFreeJoinOptionInfoIndex);
  Driver bare(nullptr, legacy);
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
  EXPECT_EQ(bare.getInfo(nullptr, 16, &value, &error), 0);
  EXPECT_EQ(value, 0);
}

TEST_F(DriverInfoTest, ACountAboveTheCapacityIsClamped) {
  legacy.joinOptions = {3, 4};
  // Far more than the two codes that exist. The driver must not trust the count when it reads the
  // list; code 3 alone accounts for the 0x04.
  legacy.reportedCount = 30000;
  EXPECT_EQ(info(17), 0);
  EXPECT_EQ(value, 0x04);
  EXPECT_EQ(legacy.outstanding, 0);
}

struct QuoteCase {
  std::optional<std::string> quotes;
  DbError result;
  // Unsigned, because sign-extended characters set the top bit.
  std::uint32_t value;
};

class QuoteTest : public DriverInfoTest, public ::testing::WithParamInterface<QuoteCase> {};

TEST_P(QuoteTest, QuoteCharactersPackIntoOneValue) {
  legacy.quoteCharacters = GetParam().quotes;
  EXPECT_EQ(info(18), GetParam().result);
  // On failure there is no promised value, so the 0 in that case is not compared.
  if (GetParam().result == 0) {
    EXPECT_EQ(static_cast<std::uint32_t>(value), GetParam().value);
  }
  EXPECT_EQ(legacy.outstanding, 0);
}

// The opening character goes into the low 16 bits and the closing one into the high 16: '[' is
// 0x5B and ']' is 0x5D, giving 0x005D005B. A single character serves as both, and a third is
// ignored. Since each byte is widened with its sign, 0xAB becomes 0xFFAB.
INSTANTIATE_TEST_SUITE_P(
    Quotes, QuoteTest,
    ::testing::Values(QuoteCase{std::string("[]"), 0, 0x005D005B},
                      QuoteCase{std::string("\""), 0, 0x00220022},
                      QuoteCase{std::string("`'x"), 0, 0x00270060},
                      // Bytes above 0x7F are sign-extended, as the host expects.
                      QuoteCase{std::string("\xAB\xBB"), 0, 0xFFBBFFAB},
                      QuoteCase{std::nullopt, 100, 0}));

TEST_F(DriverInfoTest, QuoteCharactersUnavailableOrFailing) {
  legacy.fail(OLD_DB::SQLGetQuoteCharInfoFromServerIndex, 4, u"gone");
  EXPECT_EQ(info(18), 222);
  EXPECT_EQ(takeMessage(), u"gone");
  // An absent entry point gives 100, the same answer as a server without quote characters, whereas
  // a failing call gives 222 and a message.
  legacy.removeEntryPoint(OLD_DB::SQLGetQuoteCharInfoFromServerIndex);
  Driver bare(nullptr, legacy);
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
  EXPECT_EQ(bare.getInfo(nullptr, 18, &value, &error), 100);
}

TEST_F(DriverInfoTest, InfoTypesMapOntoLegacyCapabilities) {
  // Pairs of the type asked for and the legacy capability it leads to. Types without a
  // counterpart, here 10, 99 and -4, ask for capability 0 instead of being refused.
  const std::pair<std::int32_t, std::int32_t> mapping[] = {
      {1, 2},  {2, 3},   {3, 8},   {4, 9},  {5, 10}, {6, 5},  {7, 6},  {8, 12},
      {9, 14}, {11, 11}, {13, 15}, {22, 13}, {25, 1}, {10, 0}, {99, 0}, {-4, 0}};
  for (auto [type, capability] : mapping) {
    // The expected capability is the one set to answer 1, so a request for a different one would
    // not give the value 1 checked below.
    legacy.capabilities = {{static_cast<std::int16_t>(capability), 1}};
    value = -1;
    EXPECT_EQ(info(type), 0) << type;
    EXPECT_EQ(value, 1) << type;
    EXPECT_EQ(legacy.last("SQLGetCapability")->arguments,
              (std::vector<std::string>{"0", "0", std::to_string(capability)}));
  }
}

TEST_F(DriverInfoTest, OnlyAnAnswerOfOneMeansYes) {
  // Type 1 leads to capability 2, which answers 2 here. This is no yes: the result is 100 and the
  // value is set to 0.
  legacy.capabilities = {{2, 2}};
  EXPECT_EQ(info(1), 100);
  EXPECT_EQ(value, 0);
  legacy.fail(OLD_DB::SQLGetCapabilityIndex, 12, u"odd");
  EXPECT_EQ(info(1), 202);
  EXPECT_EQ(takeMessage(), u"odd");
}

TEST_F(DriverInfoTest, DatabaseTypeComesInTheNewLanguagesCodePage) {
  // "日本" in code page 932.
  legacy.databaseNames = {"\x93\xfa\x96\x7b", "second"};
  char16_t* type = nullptr;
  ASSERT_EQ(driver->fetchDatabaseType(u"JA", &type, &error), 0);
  // The new code page has to be in force before the name is converted, since these bytes are "日本"
  // in 932 and something else in other code pages.
  EXPECT_EQ(driver->currentCodePage(), 932u);
  EXPECT_EQ(std::u16string(type), u"日本");
  hostFree(type);
  EXPECT_EQ(legacy.last("SQLFetchDatabaseNameVer17")->arguments,
            (std::vector<std::string>{"10", "0"}));
  // Both names go back to the library, although the first is the one handed out.
  EXPECT_EQ(legacy.last("SQLFreeDatabaseNameVer17")->arguments[0], "2");
  EXPECT_EQ(legacy.outstanding, 0);
  legacy.databaseNames = {"Scripted"};
  ASSERT_EQ(driver->fetchDatabaseType(u"ko-KR", &type, &error), 0);
  EXPECT_EQ(driver->currentCodePage(), 949u);
  hostFree(type);
}

TEST_F(DriverInfoTest, NoDatabaseNameGives30WithoutAFree) {
  // With an empty list there is nothing to give back, and 30 comes without an error record.
  legacy.databaseNames.clear();
  char16_t* type = nullptr;
  EXPECT_EQ(driver->fetchDatabaseType(u"en", &type, &error), 30);
  EXPECT_EQ(legacy.count("SQLFreeDatabaseNameVer17"), 0);
  EXPECT_EQ(error, nullptr);
}

TEST_F(DriverInfoTest, TheLanguageIsReplacedEvenWhenNotSupported) {
  legacy.removeEntryPoint(OLD_DB::SQLFreeDatabaseNameVer17Index);
  Driver bare(nullptr, legacy);
  char16_t* type = nullptr;
  // The code page changes although the call answers 13: "zh_TW" leaves 950 behind, and a null
  // language sets it back to 0.
  EXPECT_EQ(bare.fetchDatabaseType(u"zh_TW", &type, &error), 13);
  EXPECT_EQ(bare.currentCodePage(), 950u);
  EXPECT_EQ(bare.fetchDatabaseType(nullptr, &type, &error), 13);
  EXPECT_EQ(bare.currentCodePage(), 0u);
}

TEST_F(DriverInfoTest, AFailingFreeOfTheNamesHandsOutNoType) {
  // The name has been fetched by the time the free fails, but the host gets an error and must not
  // also get a text that it would have to free.
  legacy.fail(OLD_DB::SQLFreeDatabaseNameVer17Index, 1, u"cannot free");
  char16_t* type = nullptr;
  EXPECT_EQ(driver->fetchDatabaseType(u"en", &type, &error), 11);
  EXPECT_EQ(type, nullptr);  // the sanitizers see a leak if a copy was made and kept
  EXPECT_EQ(takeMessage(), u"cannot free");
  EXPECT_EQ(legacy.outstanding, 0);
}

TEST_F(DriverInfoTest, OutOfMemoryForTheDatabaseTypeLeaksNothing) {
  char16_t* type = nullptr;
  // 0 makes the next host allocation fail and -1 lifts the limit again, before the checks run. The
  // legacy names must still be given back although the copy for the host could not be made.
  failHostAllocationAfter(0);
  DbError result = driver->fetchDatabaseType(u"en", &type, &error);
  failHostAllocationAfter(-1);
  EXPECT_EQ(result, 10);
  EXPECT_EQ(type, nullptr);
  EXPECT_EQ(legacy.outstanding, 0);
}

// Every failure these exports report through an error record, with no
// memory for the record: 10, no record, and nothing of the legacy driver's
// left behind.
TEST_F(DriverTest, FailuresWithoutMemoryForTheRecordAnswerTen) {
  struct Case {
    const char* name;
    OLD_DB::EntryPointIndex failing;
    // Takes the driver as a parameter because each case runs on a fresh one.
    std::function<DbError(Driver&, ErrorInfo**)> call;
  };
  std::int32_t value = 0;
  char16_t* type = nullptr;
  DbInitInfo init{0, 0, 0};
  const Case cases[] = {
      {"initialize", OLD_DB::SQLInitPhysicalDatabaseIndex,
       [&](Driver& d, ErrorInfo** e) { return d.initialize(&init, nullptr, e); }},
      {"terminate", OLD_DB::SQLTermPhysicalDatabaseIndex,
       [&](Driver& d, ErrorInfo** e) {
         // Initialised inside the call, without a record to fill, so that terminate is the step
         // whose failure has to be reported.
         d.initialize(&init, nullptr, nullptr);
         return d.terminate(nullptr, e);
       }},
      {"join options", OLD_DB::SQLFetchJoinOptionInfoIndex,
       [&](Driver& d, ErrorInfo** e) { return d.getInfo(nullptr, 16, &value, e); }},
      {"freeing join options", OLD_DB::SQLFreeJoinOptionInfoIndex,
       [&](Driver& d, ErrorInfo** e) { return d.getInfo(nullptr, 17, &value, e); }},
      {"quote characters", OLD_DB::SQLGetQuoteCharInfoFromServerIndex,
       [&](Driver& d, ErrorInfo** e) { return d.getInfo(nullptr, 18, &value, e); }},
      {"capability", OLD_DB::SQLGetCapabilityIndex,
       [&](Driver& d, ErrorInfo** e) { return d.getInfo(nullptr, 1, &value, e); }},
      {"database type", OLD_DB::SQLFetchDatabaseNameVer17Index,
       [&](Driver& d, ErrorInfo** e) { return d.fetchDatabaseType(u"en", &type, e); }},
  };
  for (const Case& c : cases) {
    ScriptedLegacy script;
    script.joinOptions = {3, 4};
    script.fail(c.failing, 1, u"failed");
    Driver fresh(nullptr, script);
    // The first exception is itself the failing step, and terminate initialises the driver on its
    // own; the other cases need a driver that is ready before memory runs out.
    if (c.failing != OLD_DB::SQLInitPhysicalDatabaseIndex &&
        c.failing != OLD_DB::SQLTermPhysicalDatabaseIndex) {
      ASSERT_EQ(fresh.initialize(&init, nullptr, nullptr), 0) << c.name;
    }
    ErrorInfo* record = nullptr;
    // The limit is set as late as possible and covers just the call, so the allocation that fails
    // belongs to the driver's reporting and not to the setup.
    failHostAllocationAfter(0);
    DbError result = c.call(fresh, &record);
    failHostAllocationAfter(-1);
    EXPECT_EQ(result, 10) << c.name;
    EXPECT_EQ(record, nullptr) << c.name;
    // Also holds where freeing the join options is the step that fails.
    EXPECT_EQ(script.outstanding, 0) << c.name;
    EXPECT_EQ(type, nullptr) << c.name;
  }
}

}  // namespace
}  // namespace vldb::testing
