// DbLogonServer, DbLogoffServer, DbFetchServerName, DbFreeLogonInfo and
// DbMatchLogonInfo over the scripted legacy library: what the legacy logon
// receives, the logon values in both directions, handles and their reuse,
// traces, and running out of memory at every allocation.

#include <gmock/gmock.h>

#include <cstddef>
#include <cstring>

#include "driver/driver_fixture.h"
#include "driver/standard_allocations.h"
#include "driver/logon_properties.h"
#include "driver/server_handle.h"
#include "model/db_value.h"
#include "model/host_records.h"
#include "model/property_collection.h"
#include "platform/platform.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Values = std::vector<std::pair<std::u16string, std::u16string>>;

// A host-made collection of string values.
PropertyCollection* collectionOf(const Values& values) {
  // Fills one property per value and adds a copy of it, so the collection does not depend on the
  // strings passed in, which are often temporaries.
  PropertyCollection* collection = createPropertyCollection();
  for (const auto& [name, text] : values) {
    DbProperty property;
    constructProperty(&property);
    property.name = const_cast<char16_t*>(name.c_str());
    property.valueType = stringValue;
    setStringValue(&property, text.c_str());
    addCopy(collection, &property);
    // The name belongs to the caller's string and was merely lent to the property, so it is
    // detached here. The value was made by setStringValue and is destroyed on the next line; the
    // collection has its own.
    property.name = nullptr;
    destroyValue(property.value);
  }
  return collection;
}

// "name=value" for every entry, in order.
std::vector<std::string> entries(const LogonInfo* info) {
  // Keeps the collection's order, because the tests compare the order of the entries as well as
  // their text.
  std::vector<std::string> result;
  const PropertyCollection* collection = info->logonProperties;
  for (std::uint32_t i = 0; i < collection->count; ++i) {
    const DbProperty* p = collection->properties[i];
    result.push_back(utf8FromWide(wideView(p->name)) + "=" + utf8FromWide(valueAsText(*p)));
  }
  return result;
}

class LogonTest : public DriverTest {
 protected:
  void SetUp() override { ASSERT_EQ(initialize(), 0); }
  // Gives back what a test left in the members. Null is accepted for both the record and the
  // handle, so a test that logs off itself must set server to null, or the handle would be given
  // back twice.
  ~LogonTest() override {
    releaseLogonInfo(returned);
    logoffServer(*driver, server);
    for (LogonInfo* info : made) freeLogonInfo(info);
  }

  // The record stays owned by the fixture and is freed in the destructor, so tests can pass the
  // result straight into a call.
  LogonInfo* logonInfo(const Values& values) {
    auto* info = hostAllocArray<LogonInfo>(1);
    info->size = sizeof(LogonInfo);
    info->logonProperties = collectionOf(values);
    made.push_back(info);
    return info;
  }

  // Frees the record of an earlier call before asking for a new one, but leaves server alone. A
  // second call in the same test therefore logs on again through the existing handle.
  DbError logOn(const LogonInfo* info, const LogonOptions* options = nullptr) {
    releaseLogonInfo(returned);
    returned = nullptr;
    return logonServer(*driver, info, &returned, options, u"en-US", &server, &error);
  }

  // Needs at least one logon to have reached the library, since back() on an empty list is
  // undefined.
  const ScriptedLegacy::Logon& lastLogon() { return legacy.logons.back(); }

  ServerHandle* server = nullptr;
  LogonInfo* returned = nullptr;
  std::vector<LogonInfo*> made;
  // Tests change entries by index; the password is values[3].
  Values standard = {{u"Server", u"srv"}, {u"Database", u"db"}, {u"User ID", u"me"},
                     {u"Password", u"secret"}};
};

// ---- What the legacy logon receives ----

struct EntryPointCase {
  bool extendable;
  // Given to the driver at initialization. In the cases below 0 leads to a fourth argument of 1,
  // and 1 leads to 0.
  std::int32_t logonOption;
  bool hostOptions;
  std::int32_t useDefaultOption;      // the fourth argument
  std::int16_t optionAt6, optionAt8;  // of the options record
};

class LogonEntryPointTest : public LogonTest,
                            public ::testing::WithParamInterface<EntryPointCase> {};

TEST_P(LogonEntryPointTest, RecordOptionsAndPasswordArriveAsLaidOut) {
  const EntryPointCase& c = GetParam();
  ASSERT_EQ(initialize(c.logonOption), 0);  // only counts, and sets the option
  // Removed before the fresh driver initializes, so that this driver has just the Ver16 entry
  // point to log on with.
  if (!c.extendable) legacy.removeEntryPoint(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex);
  Driver fresh(nullptr, legacy);
  DbInitInfo init{0, 0, c.logonOption};
  ASSERT_EQ(fresh.initialize(&init, nullptr, &error), 0);
  // The 7 is a marker value: when the host passes these options it must turn up at offset 8 of the
  // legacy options record.
  LogonOptions options{sizeof(LogonOptions), 7, 0};
  ServerHandle* handle = nullptr;
  LogonInfo* result = nullptr;
  ASSERT_EQ(logonServer(fresh, logonInfo(standard), &result, c.hostOptions ? &options : nullptr,
                        u"en-US", &handle, &error),
            0);

  const ScriptedLegacy::Logon& logon = lastLogon();
  EXPECT_EQ(logon.entryPoint, c.extendable ? "SQLLogOnSQLServerWithExtendableOptions"
                                           : "SQLLogOnSQLServerVer16");
  // Exactly one of the two entry points is called, once; the driver does not try one and then the
  // other.
  EXPECT_EQ(legacy.count("SQLLogOnSQLServerVer16") + legacy.count(
                "SQLLogOnSQLServerWithExtendableOptions"), 1);
  // The record is read as raw bytes to pin its layout. The four names start at 0, 255, 510 and
  // 765, so each field has 255 bytes, a terminating NUL included.
  const unsigned char* bytes = logon.record.data();
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 0), "");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 255), "srv");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 510), "db");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 765), "me");
  EXPECT_EQ(bytes[1022] | bytes[1023] | bytes[1024] | bytes[1025], 0);
  PreQELogonExtension* extension;
  // Copied out with memcpy because a pointer inside a byte buffer need not be aligned for direct
  // access.
  std::memcpy(&extension, bytes + offsetof(PreQELogonInfo, extension), sizeof extension);
  // The record points at the extension inside the handle, so it is usable only while the handle
  // lives.
  EXPECT_EQ(extension, &handle->logonExtension());
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(extension),
            reinterpret_cast<const unsigned char*>(handle->logonRecord()) + sizeof(PreQELogonInfo))
      << "the extension lies directly behind the record";
  EXPECT_THAT(extension->values, ElementsAre(2, 0, -1));
  void* process;
  std::memcpy(&process, bytes + offsetof(PreQELogonInfo, processHandle), sizeof process);
  EXPECT_EQ(process, platform::currentProcess());
  EXPECT_EQ(logon.password, "secret");
  EXPECT_EQ(logon.useDefaultOption, c.useDefaultOption);
  if (c.extendable) {
    ASSERT_TRUE(logon.options.has_value());
    const std::vector<unsigned char>& o = *logon.options;
    // Puts a 16-bit value together with the low byte first: the bytes 12 and 0 give 12.
    auto at16 = [&](std::size_t offset) { return std::int16_t(o[offset] | o[offset + 1] << 8); };
    // The first field carries 12, which agrees with the layout checked here: the last 16-bit value
    // starts at 10 and ends at 12.
    EXPECT_EQ(at16(0), 12);
    EXPECT_EQ(o[2] | o[3] | o[4] | o[5], 0);
    EXPECT_EQ(at16(6), c.optionAt6);
    EXPECT_EQ(at16(8), c.optionAt8);
    EXPECT_EQ(at16(10), 0);
  } else {
    EXPECT_FALSE(logon.options.has_value());
  }
  // The handle was made by the local driver, so it is logged off there and not left to the
  // fixture's destructor.
  releaseLogonInfo(result);
  logoffServer(fresh, handle);
}

// The host's options decide whether offsets 6 and 8 are filled. Logon option 1 with host options
// gives 1 and 7, but without them both are 0. The older entry point gets no options record, so the
// last two numbers of its cases are not compared.
INSTANTIATE_TEST_SUITE_P(
    BothEntryPointsBothOptions, LogonEntryPointTest,
    ::testing::Values(EntryPointCase{true, 0, true, 1, 0, 7},
                      EntryPointCase{true, 1, true, 0, 1, 7},
                      EntryPointCase{true, 1, false, 0, 0, 0},
                      EntryPointCase{true, 0, false, 1, 0, 0},
                      EntryPointCase{false, 0, true, 1, 0, 0},
                      EntryPointCase{false, 1, true, 0, 0, 0}));

TEST_F(LogonTest, WithoutLogonEntryPointsTheAnswerIsNotSupported) {
  legacy.removeEntryPoint(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex);
  legacy.removeEntryPoint(OLD_DB::SQLLogOnSQLServerVer16Index);
  Driver bare(nullptr, legacy);
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
  LogonInfo* result = nullptr;
  // Answer 13 comes back as an ordinary result: no handle and no record are handed out, so there
  // is nothing to give back.
  EXPECT_EQ(logonServer(bare, logonInfo(standard), &result, nullptr, u"en", &server, &error), 13);
  EXPECT_EQ(server, nullptr);
  EXPECT_EQ(result, nullptr);
}

TEST_F(LogonTest, NullArgumentsGive12AfterTheLanguageStep) {
  legacy.calls.clear();
  // The null record is refused, yet the language has already been passed on. The checks of the
  // arguments must stay behind that step for the recorded call to appear.
  EXPECT_EQ(logonServer(*driver, nullptr, &returned, nullptr, u"de", &server, &error), 12);
  ASSERT_NE(legacy.last("SetPLangCode"), nullptr);
  EXPECT_EQ(legacy.last("SetPLangCode")->arguments[0], "de");
  EXPECT_EQ(logonServer(*driver, logonInfo(standard), nullptr, nullptr, u"de", &server, &error),
            12);
  // The last of the three required arguments, the place for the handle. None of the three refusals
  // may reach the legacy logon.
  EXPECT_EQ(logonServer(*driver, logonInfo(standard), &returned, nullptr, u"de", nullptr, &error),
            12);
  EXPECT_EQ(legacy.logons.size(), 0u);
  EXPECT_EQ(server, nullptr);
}

TEST_F(LogonTest, PasswordOf511UnitsIsAcceptedAnd512Refused) {
  Values values = standard;
  // 511 units and a NUL fill a buffer of 512 exactly, so this is the longest password that still
  // fits.
  values[3].second = std::u16string(511, u'p');
  ASSERT_EQ(logOn(logonInfo(values)), 0);
  EXPECT_EQ(lastLogon().password, std::string(511, 'p'));
  // Logged off and cleared so that the next logon starts from a new handle, which shows what a
  // refused password leaves behind.
  logoffServer(*driver, server);
  server = nullptr;

  values[3].second = std::u16string(512, u'p');
  EXPECT_EQ(logOn(logonInfo(values)), 12);
  EXPECT_EQ(legacy.logons.size(), 1u) << "no legacy call";
  ASSERT_NE(server, nullptr) << "the handle stays for DbLogoffServer";
  // The handle exists but holds no connection, because the password was refused before any legacy
  // logon. The fixture's destructor still has to log it off.
  EXPECT_EQ(server->connectionHandle(), 0u);
}

TEST_F(LogonTest, LongServerNameIsCutTo254Bytes) {
  Values values = {{u"Server", std::u16string(300, u's')}};
  ASSERT_EQ(logOn(logonInfo(values)), 0);
  // 254 bytes and the NUL fill the 255-byte field. A long server name is shortened, whereas a long
  // password is refused.
  EXPECT_EQ(lastLogon().serverName, std::string(254, 's'));
}

TEST_F(LogonTest, FailedLogonDestroysThePassedHandleAndReportsTheMessage) {
  ASSERT_EQ(logOn(logonInfo(standard)), 0);
  // Read now, because the failing logon below destroys the handle it is stored in.
  const OLD_DB::ConnectionHandle first = server->connectionHandle();
  legacy.fail(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex, OLD_DB::physDbFailed,
              u"wrong password");
  EXPECT_EQ(logOn(logonInfo(standard)), 11);
  EXPECT_EQ(server, nullptr);
  EXPECT_EQ(returned, nullptr);
  EXPECT_EQ(takeMessage(), u"wrong password");
  // The connection the handle held is not lost with it.
  EXPECT_EQ(legacy.openConnections.count(first), 0u);
  // The single logoff belongs to the first connection; the refused logon opened none that would
  // need another.
  EXPECT_EQ(legacy.count("SQLLogOffSQLServer"), 1);
}

TEST_F(LogonTest, LogonMessageIsReadWithinItsWideBuffer) {
  // The logon's buffer holds 1022 units, twice the usual one; a message that
  // fills it leaves no NUL.
  const std::pair<std::size_t, std::size_t> lengths[] = {
      {510, 510}, {511, 511}, {1021, 1021}, {1022, 1022}, {1100, 1022}};
  // The lengths lie around 511 and around 1022. With 1100 units written 1022 are received, so
  // reading must stop at the end of the buffer and not go on to look for a NUL.
  for (const auto& [written, received] : lengths) {
    legacy.fail(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex, OLD_DB::physDbFailed,
                std::u16string(written, u'm'));
    EXPECT_EQ(logOn(logonInfo(standard)), 11);
    EXPECT_EQ(takeMessage(), std::u16string(received, u'm')) << written << " units written";
  }
}

// The exports of a connection hand its language code on as the logon set
// it, also once a reused handle has taken a new one; a code with no narrow
// form reaches the legacy driver as null, as it always has.
TEST_F(LogonTest, ConnectionExportsHandOnTheLanguageOfTheirLogon) {
  struct Case {
    const char16_t* language;
    const char* handedOn;
  };
  // Half of a surrogate pair on its own is not valid UTF-16, which is what leaves this code
  // without a narrow form.
  const std::u16string loneSurrogate(1, char16_t(0xD800));
  const Case cases[] = {{u"en-US", "en-US"}, {u"fr", "fr"}, {loneSurrogate.c_str(), "(null)"}};
  for (const Case& c : cases) {
    releaseLogonInfo(returned);
    returned = nullptr;
    // server carries over from one case to the next, so the second and third logon reuse the
    // handle and must replace its language.
    ASSERT_EQ(logonServer(*driver, logonInfo(standard), &returned, nullptr, c.language, &server,
                          &error),
              0);
    // Cleared after the logon, so that its own language call does not count towards the one
    // expected from getInfo.
    legacy.calls.clear();
    std::int32_t value = 0;
    driver->getInfo(server, 17, &value, &error);
    ASSERT_EQ(legacy.count("SetPLangCode"), 1);
    EXPECT_EQ(legacy.last("SetPLangCode")->arguments[0], c.handedOn);
  }
  legacy.calls.clear();
  ASSERT_EQ(logoffServer(*driver, server), 0);
  server = nullptr;
  // The handle still carries the language of the last case, the one with no narrow form, and
  // logoff hands on the same null.
  EXPECT_EQ(legacy.last("SetPLangCode")->arguments[0], "(null)");
  legacy.calls.clear();
  // Without a handle there is no language to hand on, so the library is not called for it.
  ASSERT_EQ(logoffServer(*driver, nullptr), 0);
  EXPECT_EQ(legacy.count("SetPLangCode"), 0);
}

TEST_F(LogonTest, ReusedHandleLogsOnAgainAndTakesTheNewLanguage) {
  ASSERT_EQ(logOn(logonInfo(standard)), 0);
  ServerHandle* first = server;
  const OLD_DB::ConnectionHandle firstConnection = server->connectionHandle();
  releaseLogonInfo(returned);
  returned = nullptr;
  ASSERT_EQ(logonServer(*driver, logonInfo(standard), &returned, nullptr, u"fr", &server, &error),
            0);
  // The handle object is kept and just its connection and language change, so a host's pointer to
  // it stays valid across a second logon.
  EXPECT_EQ(server, first);
  EXPECT_NE(server->connectionHandle(), firstConnection);
  EXPECT_EQ(wideString(server->languageCode()), u"fr");
  EXPECT_THAT(legacy.openConnections, ElementsAre(server->connectionHandle()))
      << "the replaced connection is logged off";
}

TEST_F(LogonTest, LogoffEndsTheConnectionOnceAndNeverFails) {
  ASSERT_EQ(logOn(logonInfo(standard)), 0);
  const OLD_DB::ConnectionHandle connection = server->connectionHandle();
  // The legacy logoff is made to fail, yet the export still answers 0 and the handle is gone
  // afterwards.
  legacy.fail(OLD_DB::SQLLogOffSQLServerIndex, OLD_DB::physDbFailed, u"gone");
  EXPECT_EQ(logoffServer(*driver, server), 0);
  // The handle no longer exists; left in place, the destructor would log it off a second time.
  server = nullptr;
  ASSERT_NE(legacy.last("SQLLogOffSQLServer"), nullptr);
  EXPECT_EQ(legacy.last("SQLLogOffSQLServer")->arguments[0], std::to_string(connection));
  EXPECT_EQ(logoffServer(*driver, nullptr), 0);

  // A handle that never connected goes without a legacy call.
  legacy.calls.clear();
  ServerHandle::destroy(ServerHandle::create(*driver));
  EXPECT_EQ(legacy.count("SQLLogOffSQLServer"), 0);
}

TEST_F(LogonTest, ServerNameIsTheOneTheLegacyDriverLeft) {
  legacy.serverNameAfterLogon = "settled";
  ASSERT_EQ(logOn(logonInfo(standard)), 0);
  char16_t* name = nullptr;
  ASSERT_EQ(fetchServerName(*driver, server, &name), 0);
  EXPECT_EQ(wideString(name), u"settled");
  // The name is a host allocation that belongs to the caller, and it is released with hostFree.
  hostFree(name);
  EXPECT_EQ(fetchServerName(*driver, nullptr, &name), 12);
}

TEST_F(LogonTest, UnterminatedNamesWrittenBackAreReadWithinTheirFields) {
  // Each fills its field (the password its 512-byte buffer), no NUL.
  legacy.serverNameAfterLogon = std::string(255, 'x');
  // With no NUL inside a field, a read that looked for one would run on into the next; after the
  // server name that is the database name. Each value must come back with exactly the length of
  // its field.
  legacy.userIDAfterLogon = std::string(255, 'u');
  legacy.passwordAfterLogon = std::string(512, 'p');
  ASSERT_EQ(logOn(logonInfo(standard)), 0);
  EXPECT_THAT(entries(returned),
              ElementsAre("Server=" + std::string(255, 'x'), "Database=db",
                          "User ID=" + std::string(255, 'u'), "Password=" + std::string(512, 'p')));
  char16_t* name = nullptr;
  ASSERT_EQ(fetchServerName(*driver, server, &name), 0);
  EXPECT_EQ(wideLength(name), 255u);
  hostFree(name);
}

// ---- Logon values in both directions ----

struct ForwardCase {
  // The values go in the given order and the four strings are what the record and password should
  // hold afterwards; an empty string means that group was not set.
  Values values;
  std::string serverName, databaseName, userID, password;
};

class LogonValuesTest : public LogonTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(LogonValuesTest, LastNonEmptyValueOfEachGroupReachesTheRecord) {
  const ForwardCase& c = GetParam();
  // Zeroed, so that a group without a value reads as an empty string. The function is called
  // directly, with no driver or legacy library involved.
  PreQELogonInfo record{};
  std::u16string password;
  logonValuesToRecord(logonInfo(c.values), &record, password, 0);
  EXPECT_STREQ(record.serverName, c.serverName.c_str());
  EXPECT_STREQ(record.databaseName, c.databaseName.c_str());
  EXPECT_STREQ(record.userID, c.userID.c_str());
  EXPECT_EQ(utf8FromWide(password), c.password);
}

// Several keys feed one field and the later one wins, whichever key it is: PreQEServerName then
// Server gives b, the reverse order gives a. Upper and lower case do not matter. An empty value
// does not replace an earlier one, so kept survives the empty Database.
INSTANTIATE_TEST_SUITE_P(
    KeyGroups, LogonValuesTest,
    ::testing::Values(
        ForwardCase{{{u"PreQEServerName", u"a"}, {u"Server", u"b"}}, "b", "", "", ""},
        ForwardCase{{{u"Server", u"b"}, {u"PreQEServerName", u"a"}}, "a", "", "", ""},
        ForwardCase{{{u"SERVER", u"up"}, {u"database", u"low"}}, "up", "low", "", ""},
        ForwardCase{{{u"UserID", u"u1"}, {u"User ID", u"u2"}}, "", "", "u2", ""},
        ForwardCase{{{u"Password ", u"x"}, {u"PASSWORD", u"y"}}, "", "", "", "y"},
        ForwardCase{{{u"PreQEDatabaseName", u"kept"}, {u"Database", u""}}, "", "kept", "", ""},
        ForwardCase{{{u"Other", u"o"}}, "", "", "", ""}));

TEST_F(LogonTest, WithoutCollectionTheRecordAndPasswordStayAsTheyWere) {
  PreQELogonInfo record{};
  // Filled beforehand, so that clearing the fields would show as clearly as overwriting them.
  std::strcpy(record.serverName, "before");
  std::u16string password = u"old";
  LogonInfo info{sizeof(LogonInfo), nullptr, nullptr, 0, 0, 0, nullptr};
  logonValuesToRecord(&info, &record, password, 0);
  EXPECT_STREQ(record.serverName, "before");
  EXPECT_EQ(password, u"old");
}

TEST_F(LogonTest, ReturnedValuesKeepOnlyTheSettledValueOfEachGroup) {
  legacy.serverNameAfterLogon = "S2";
  legacy.passwordAfterLogon = "changed";
  ASSERT_EQ(logOn(logonInfo({{u"PreQEServerName", u"S"},
                             {u"PreQEDatabaseName", u"D"},
                             {u"Database", u""},
                             {u"User ID", u"U"},
                             {u"Password", u"secret"},
                             {u"Other", u"kept"}})),
            0);
  // Entries that belong to no group come first, then the four settled values in a fixed order. The
  // server and password are the ones the library left behind, and the database is D because the
  // later entry was empty.
  EXPECT_THAT(entries(returned), ElementsAre("Other=kept", "Server=S2", "Database=D",
                                             "User ID=U", "Password=changed"));
  const PropertyCollection& collection = *returned->logonProperties;
  // The password entry alone is checked to carry options 8; the host's own entry at the front
  // keeps 0.
  EXPECT_EQ(collection.properties[4]->options, 8u);
  EXPECT_EQ(collection.properties[4]->valueType, std::uint32_t{stringValue});
  EXPECT_EQ(collection.properties[0]->options, 0u);
  EXPECT_EQ(returned->size, sizeof(LogonInfo));
  // Tells the later free that the record owns its host block.
  EXPECT_EQ(returned->ownsHostBlock, 1);
}

// ---- DbMatchLogonInfo ----

struct MatchCase {
  Values first, second;
  // With 1 the user ID and password must agree too; with 0 a difference in the user ID is ignored.
  std::uint16_t credentialsOption;
  std::int16_t matches;
};

class MatchLogonTest : public LogonTest, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(MatchLogonTest, ComparesServerDatabaseAndOnRequestCredentials) {
  const MatchCase& c = GetParam();
  LogonOptions options{sizeof(LogonOptions), c.credentialsOption, 0};
  // Starts at a value that is neither answer, so a result that was not written shows.
  std::int16_t matches = -1;
  legacy.calls.clear();
  EXPECT_EQ(matchLogonInfo(*driver, logonInfo(c.first), logonInfo(c.second), &options, &matches),
            0);
  EXPECT_EQ(matches, c.matches);
  // The comparison works on the two records alone and makes no call to the legacy library.
  EXPECT_TRUE(legacy.calls.empty());
}

const Values kBase = {{u"Server", u"s"}, {u"Database", u"d"}, {u"User ID", u"u"},
                      {u"Password", u"p"}, {u"ServerType", u"t"}};
// Takes the list by value, so kBase itself stays unchanged. The index follows kBase: 0 server, 1
// database, 2 user ID, 3 password, 4 server type.
Values with(Values values, std::size_t index, std::u16string text) {
  values[index].second = std::move(text);
  return values;
}

// Values are compared with regard to case, so s and S differ, and the server type plays no part.
// The last case has names of 255 units that differ in the final one alone; they match, as the
// record keeps just 254.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchLogonTest,
    ::testing::Values(MatchCase{kBase, kBase, 1, 1},
                      MatchCase{kBase, with(kBase, 2, u"other"), 0, 1},
                      MatchCase{kBase, with(kBase, 2, u"other"), 1, 0},
                      MatchCase{kBase, with(kBase, 3, u"other"), 1, 0},
                      MatchCase{kBase, with(kBase, 0, u"S"), 0, 0},
                      MatchCase{kBase, with(kBase, 1, u"x"), 0, 0},
                      MatchCase{kBase, with(kBase, 4, u"other type"), 1, 1},
                      MatchCase{with(kBase, 0, std::u16string(254, u'a') + u"1"),
                                with(kBase, 0, std::u16string(254, u'a') + u"2"), 0, 1}));

TEST_F(LogonTest, MatchRefusesNullArgumentsWithResultZero) {
  LogonOptions options{sizeof(LogonOptions), 0, 0};
  // A record without a collection counts as a missing argument and gives the same answer as a null
  // record.
  LogonInfo empty{sizeof(LogonInfo), nullptr, nullptr, 0, 0, 0, nullptr};
  LogonInfo* full = logonInfo(kBase);
  std::int16_t matches = -1;
  EXPECT_EQ(matchLogonInfo(*driver, nullptr, full, &options, &matches), 12);
  // The result is set to 0 even though the call is refused, so a host that overlooks the answer
  // reads no match.
  EXPECT_EQ(matches, 0);
  EXPECT_EQ(matchLogonInfo(*driver, full, &empty, &options, &matches), 12);
  EXPECT_EQ(matchLogonInfo(*driver, full, full, nullptr, &matches), 12);
  EXPECT_EQ(matchLogonInfo(*driver, full, full, &options, nullptr), 12);
}

// ---- Copies and frees of the returned record ----

TEST_F(LogonTest, FreeOfAShortRecordLeavesWhatItsSizeDoesNotCover) {
  auto* info = hostAllocArray<LogonInfo>(1);
  // The size ends just before ownsHostBlock, so that flag lies outside the record even though
  // memory for it exists.
  info->size = offsetof(LogonInfo, ownsHostBlock);
  info->logonProperties = collectionOf(standard);
  // Beyond the record's size: never freed.
  info->hostBlock = reinterpret_cast<std::uint8_t*>(&info->padding);
  // The block pointer leads into the record itself and was never allocated, so a free that obeyed
  // this flag in spite of the size would release a bad address.
  info->ownsHostBlock = 1;
  EXPECT_EQ(releaseLogonInfo(info), 0);
  EXPECT_EQ(releaseLogonInfo(nullptr), 0);
}

// ---- Running out of memory ----

TEST_F(LogonTest, EveryAllocationFailureGives10WithoutLeakOrHalfMadeRecords) {
  LogonInfo* info = logonInfo(standard);
  legacy.passwordAfterLogon = "new";
  // Each round lets one more host allocation succeed than the last, and the loop ends at the first
  // logon that gets through.
  for (long successes = 0;; ++successes) {
    ServerHandle* handle = nullptr;
    LogonInfo* result = nullptr;
    failHostAllocationAfter(successes);
    DbError answer = logonServer(*driver, info, &result, nullptr, u"en", &handle, &error);
    // Failures are switched off before the checks and the clean-up, so they fall within the logon
    // alone.
    failHostAllocationAfter(-1);
    if (answer == 0) {
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(entries(result).size(), 4u) << ::testing::PrintToString(entries(result));
      releaseLogonInfo(result);
      logoffServer(*driver, handle);
      // Guards the test itself: a logon that succeeded after hardly any allocations would mean
      // that the failures were not reaching it.
      EXPECT_GT(successes, 3);
      break;
    }
    EXPECT_EQ(answer, 10) << "after " << successes << " allocations";
    EXPECT_EQ(result, nullptr);
    if (successes > 0) {
      // Only the handle came first: after it, the connection stays open in it.
      ASSERT_NE(handle, nullptr) << "after " << successes << " allocations";
      EXPECT_NE(handle->connectionHandle(), 0u);
    }
    // Needed in each failing round, since from the second round on the handle holds an open
    // connection. In the first round the handle is null, which logoff accepts.
    logoffServer(*driver, handle);
  }
  EXPECT_TRUE(legacy.openConnections.empty());
}

TEST_F(LogonTest, FailedLogonUnderEveryAllocationFailureLeavesNoHandle) {
  legacy.fail(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex, OLD_DB::physDbFailed,
              u"refused");
  LogonInfo* info = logonInfo(standard);
  for (long successes = 0;; ++successes) {
    ServerHandle* handle = nullptr;
    LogonInfo* result = nullptr;
    failHostAllocationAfter(successes);
    DbError answer = logonServer(*driver, info, &result, nullptr, u"en", &handle, &error);
    failHostAllocationAfter(-1);
    // Unlike the test above, a refusal means that no handle may survive, whether the answer is 11
    // or 10.
    EXPECT_EQ(handle, nullptr) << "after " << successes << " allocations";
    EXPECT_EQ(result, nullptr);
    if (answer == 11) {
      EXPECT_EQ(takeMessage(), u"refused");
      break;
    }
    EXPECT_EQ(answer, 10) << "after " << successes << " allocations";
    // When memory runs out before the message can be handed over, the answer is 10 and there is no
    // error object for the host to free.
    EXPECT_EQ(error, nullptr);
  }
}

// ---- Traces ----

TEST_F(LogonTest, TracesNameTheCallAndTheResultButNeverThePassword) {
  LoggingEnv log(legacy);
  Driver traced(nullptr, log);
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(traced.initialize(&init, nullptr, &error), 0);
  ServerHandle* handle = nullptr;
  LogonInfo* result = nullptr;
  ASSERT_EQ(logonServer(traced, logonInfo(standard), &result, nullptr, u"en", &handle, &error), 0);
  // The list is matched exactly and in order: the two lines around the legacy call come first,
  // then the result with server, database and user.
  EXPECT_THAT(log.lines,
              ElementsAre("vldb_p2s:20:Entering SQLLogOnSQLServerWithExtendableOptions",
                          "vldb_p2s:20:Leaving SQLLogOnSQLServerWithExtendableOptions",
                          "serverhandle:10:succeeded: serverName=srv,databaseName=db,userID=me"));
  releaseLogonInfo(result);

  log.lines.clear();
  legacy.fail(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex, OLD_DB::physDbFailed, u"no");
  // Logs on again through the same handle. The failure destroys it and leaves handle null, so no
  // logoff follows, and the last part of the test starts without one.
  EXPECT_EQ(logonServer(traced, logonInfo(standard), &result, nullptr, u"en", &handle, &error), 11);
  ASSERT_GE(log.lines.size(), 3u);
  // Index 2 because the lines for entering and leaving the call come first here too.
  EXPECT_EQ(log.lines[2], "serverhandle:1:failed: serverName=srv,databaseName=db,userID=me");
  // The text searched for is the password from the standard values, so this check depends on that
  // fixture entry.
  for (const std::string& line : log.lines) EXPECT_THAT(line, ::testing::Not(HasSubstr("secret")));
  EXPECT_EQ(takeMessage(), u"no");
  traced.terminate(nullptr, &error);

  // Without a logon entry point no logon is traced, nor its result.
  legacy.removeEntryPoint(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex);
  legacy.removeEntryPoint(OLD_DB::SQLLogOnSQLServerVer16Index);
  Driver bare(nullptr, log);
  ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
  log.lines.clear();
  EXPECT_EQ(logonServer(bare, logonInfo(standard), &result, nullptr, u"en", &handle, &error), 13);
  EXPECT_EQ(takeMessage(), u"");
  EXPECT_THAT(log.lines, ::testing::Each(::testing::Not(HasSubstr("Logon"))));
  EXPECT_THAT(log.lines, ::testing::Each(::testing::Not(HasSubstr("serverhandle:"))));
  bare.terminate(nullptr, &error);
}

// ---- The whole logon under every allocation failure ----

struct SweepCase {
  bool hostAllocator;  // else the standard allocator (operator new)
  bool onlyOne;        // only the Nth fails, else the Nth and every later one
  bool tracing;        // the logging library traces every level
  bool refused;        // the legacy driver refuses the logons
};

class WholeLogonMemoryTest : public DriverTest, public ::testing::WithParamInterface<SweepCase> {
 protected:
  // The logon record is built once, outside the measured runs, so its blocks are the same in the
  // counts before and after each run.
  WholeLogonMemoryTest() {
    legacy.serverNameAfterLogon = "settled";
    legacy.passwordAfterLogon = "new";
    info = hostAllocArray<LogonInfo>(1);
    info->size = sizeof(LogonInfo);
    info->logonProperties = collectionOf(
        {{u"Server", u"srv"}, {u"Database", u"db"}, {u"User ID", u"me"}, {u"Password", u"pw"}});
  }
  ~WholeLogonMemoryTest() override { freeLogonInfo(info); }
  void SetUp() override {
    if (GetParam().refused)
      legacy.fail(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex, OLD_DB::physDbFailed,
                  u"refused");
  }

  // A negative number switches the failures off for the chosen allocator. The other allocator is
  // left alone in either case.
  void failAfter(long successes) {
    if (GetParam().hostAllocator)
      failHostAllocationAfter(successes, GetParam().onlyOne);
    else
      failStandardAllocationAfter(successes, GetParam().onlyOne);
  }
  // A running total for the allocator being swept; the difference between two readings is the
  // number of allocations made in between.
  long made() const {
    return GetParam().hostAllocator ? hostAllocationCounts().made : standardAllocationsMade();
  }
  // Live blocks of both allocators: a failure in one may leave a block of
  // the other behind.
  static std::pair<long, long> live() {
    return {hostAllocationCounts().live, standardAllocationsLive()};
  }

  // One host on a driver of its own, from its DbInitialize to its last
  // DbTerminate: a logon on a new handle, a second on the same handle, each
  // record handed back given to DbFreeLogonInfo, and DbLogoffServer. The
  // allocation after `successes` fails (none when negative). Answers in
  // order: initialize, each logon and its free, logoff, terminate.
  std::vector<DbError> logOnAndOff(long successes) {
    // Keeps the test's own vectors and strings out of the sweep. The driver's exports run through
    // asExport, so their allocations do take part.
    UncountedAllocations test;
    std::vector<DbError> answers;
    LoggingEnv tracing(legacy);
    // The cast gives both branches the type Env&, so the choice yields a reference to one of the
    // two objects and not a copy.
    Driver host(nullptr, GetParam().tracing ? static_cast<Env&>(tracing) : legacy);
    DbInitInfo init{0, 0, 0};
    ServerHandle* handle = nullptr;
    failAfter(successes);
    answers.push_back(asExport(error, [&] { return host.initialize(&init, u"en-US", &error); }));
    // Skipped when the driver did not initialize. The answers then number three instead of seven:
    // initialize, logoff and terminate.
    for (int i = 0; i < 2 && answers[0] == 0; ++i) {
      LogonInfo* returned = nullptr;
      const DbError answer = asExport(error, [&] {
        return logonServer(host, info, &returned, nullptr, u"en-US", &handle, &error);
      });
      answers.push_back(answer);
      if (answer == 0) {
        EXPECT_THAT(entries(returned),
                    ElementsAre("Server=settled", "Database=db", "User ID=me", "Password=new"));
      } else {
        EXPECT_EQ(returned, nullptr) << "handed back with " << answer;
      }
      // Called after a failed logon too, where returned is null and the answer must still be 0 or
      // 10.
      answers.push_back(asExport(error, [&] { return releaseLogonInfo(returned); }));
    }
    // Comes before terminate because the handle belongs to this driver. handle may be null here if
    // no logon got that far.
    answers.push_back(asExport(error, [&] { return logoffServer(host, handle); }));
    answers.push_back(asExport(error, [&] { return host.terminate(u"en-US", &error); }));
    failAfter(-1);
    // Has to be 0 in failed runs as well, including the ones where initialize itself failed.
    EXPECT_EQ(host.useCount(), 0);
    return answers;
  }

  LogonInfo* info;
};

TEST_P(WholeLogonMemoryTest, EveryAllocationFailingAnswers10AndLeavesNothingBehind) {
  const long before = made();
  // A run without failures comes first; the number of allocations it makes is the number of rounds
  // in the sweep below.
  std::vector<DbError> allWell = logOnAndOff(-1);
  const long allocations = made() - before;
  const DbError logon = GetParam().refused ? 11 : 0;
  // In order: initialize, logon, free, logon, free, logoff, terminate. In the refused cases both
  // logons answer 11 and the rest still answer 0.
  ASSERT_THAT(allWell, ElementsAre(0, logon, 0, logon, 0, 0, 0));
  ASSERT_GT(allocations, 0);
  for (long successes = 0; successes < allocations; ++successes) {
    const std::pair<long, long> liveBefore = live();
    std::vector<DbError> answers = logOnAndOff(successes);
    const std::pair<long, long> liveAfter = live();
    // Starts after the live blocks are read, so the strings built for the trace and the messages
    // do not disturb the counts.
    UncountedAllocations test;
    SCOPED_TRACE("allocation " + std::to_string(successes + 1) + " of " +
                 std::to_string(allocations) + " failing, answers " +
                 ::testing::PrintToString(answers));
    EXPECT_EQ(liveAfter.first - liveBefore.first, 0) << "host blocks left";
    EXPECT_EQ(liveAfter.second - liveBefore.second, 0) << "standard blocks left";
    EXPECT_TRUE(legacy.openConnections.empty()) << "connections left open";
    EXPECT_EQ(legacy.loads, legacy.unloads) << "legacy library left loaded";
    // The first DbInitialize answers 11 when the resource manager cannot be made.
    EXPECT_TRUE(answers[0] == 0 || answers[0] == 10 || answers[0] == 11) << answers[0];
    // Apart from 0 and 10, an answer may be the logon's own result, and then at odd positions
    // alone, which is where the two logons stand: 1 and 3.
    for (std::size_t i = 1; i < answers.size(); ++i)
      EXPECT_TRUE(answers[i] == 0 || answers[i] == 10 || (i % 2 == 1 && answers[i] == logon))
          << "answer " << i << ": " << answers[i];
    // Resets the library's bookkeeping, so that one round that leaves something behind does not
    // make the following rounds fail as well.
    legacy.openConnections.clear();
    legacy.unloads = legacy.loads;
  }
}

std::vector<SweepCase> everySweep() {
  std::vector<SweepCase> cases;
  // Each of the four bits sets one flag, which gives all 16 combinations. For example, 5 is binary
  // 0101: host allocator and tracing on, onlyOne and refused off.
  for (int bits = 0; bits < 16; ++bits)
    cases.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    EachAllocatorEachWay, WholeLogonMemoryTest, ::testing::ValuesIn(everySweep()),
    [](const ::testing::TestParamInfo<SweepCase>& info) {
      // The four flags each change the name, so the 16 names are distinct, as GoogleTest requires.
      // The value 5 from above becomes HostFromTheNthOnTraced.
      return std::string(info.param.hostAllocator ? "Host" : "Standard") +
             (info.param.onlyOne ? "OnlyTheNth" : "FromTheNthOn") +
             (info.param.tracing ? "Traced" : "") + (info.param.refused ? "Refused" : "");
    });

}  // namespace
}  // namespace vldb::testing
