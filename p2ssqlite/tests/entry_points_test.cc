// The SQLite legacy driver as the driver uses it: the built library loaded
// through the platform layer, its entry points bound by name and called with
// the interface's records. What it reports is compared with what SQLite
// itself says about the same database, asked directly in the test.

#include <gtest/gtest.h>
#include <olddb/olddb.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bad_database_files.h"
#include "legacy_library.h"
#include "sqlite_reference.h"
#include "work_counters.h"
#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/wide_string.h"

namespace {

using vldb::sqlite::testing::BadDatabaseFiles;
using vldb::sqlite::testing::changeDatabase;
using vldb::legacy_driver::testing::ErrorText;
using vldb::legacy_driver::testing::lib;
using vldb::legacy_driver::testing::narrow;
using vldb::legacy_driver::testing::utf8;
using vldb::sqlite::testing::ListRound;
using vldb::sqlite::testing::makeDatabase;
using vldb::sqlite::testing::makeDatabaseOfTables;
using vldb::sqlite::testing::WorkSince;
using vldb::sqlite::testing::quoted;
using vldb::sqlite::testing::SqliteReference;
using vldb::sqlite::testing::sqliteSays;

using OLD_DB::PhysDbError;

// ---- SQLite, asked directly ----------------------------------------------------


std::string tempPath(const std::string& name) {
  // TempDir() ends in a path separator, so the prefix follows it directly and tempPath("views.db")
  // ends in "p2ssqlite_views.db". The names are fixed, so a file from an earlier run can still be
  // there: a test either overwrites it or removes it first.
  return testing::TempDir() + "p2ssqlite_" + name;
}

// Both streams are binary so the database bytes arrive unchanged, and trunc replaces a copy left
// by an earlier run. The streams close when the function returns, so the copy is complete before a
// test opens it.
void copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}


// Each test starts from an initialised library in the default language. The helpers share two
// pieces of state: setLanguage keeps codePage_ in step with the library, and logOn fills logon_,
// which list, listAndLookUp and openFile pass on again, so a logon has to come before them.
class EntryPointsTest : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no entry point is called through a
  // library that did not load. Initialising for each test matters because one test terminates the
  // library, and setting the language again undoes whatever an earlier test left behind.
  void SetUp() override {
    ASSERT_TRUE(lib().loaded()) << P2SSQLITE_LIBRARY;
    ErrorText error;
    ASSERT_EQ(CALL(SQLInitPhysicalDatabase)(error.data()), 0);
    setLanguage("");
  }

  // Names the language to the library and works out the same code page for the test's own
  // conversions. The two must change together: the library writes names in that page and the
  // helpers read them with codePage_. "DE" gives 1252, for example. Widening char by char is right
  // for ASCII codes such as these.
  void setLanguage(const char* code) {
    CALL(SetPLangCode)(code);
    std::u16string wide(code, code + std::strlen(code));
    codePage_ = vldb::codePageForLanguage(wide.c_str());
  }

  // Logs on to `path` (UTF-8) through the extendable logon.
  PhysDbError logOn(const std::string& path, OLD_DB::ConnectionHandle* connection,
                    ErrorText* error) {
    // The record is cleared so that nothing of an earlier logon stays in it. It lives in the
    // fixture and not on the stack because the list and open calls take it again after this method
    // has returned.
    std::memset(&logon_, 0, sizeof logon_);
    // The path goes out in the current code page, like every name handed to the library, so the
    // same UTF-8 path can be sent as different bytes depending on the language set before.
    std::string server = narrow(path, codePage_);
    std::snprintf(logon_.serverName, sizeof logon_.serverName, "%s", server.c_str());
    std::snprintf(logon_.userID, sizeof logon_.userID, "%s", "reporter");
    char password[512] = "secret";
    PreQELogonOptions options{12, 0, 0, 0, 0};
    return CALL(SQLLogOnSQLServerWithExtendableOptions)(&logon_, connection, password, 1,
                                                        &options, error->data());
  }

  // This uses EXPECT and not ASSERT because an ASSERT needs a function that returns void. After a
  // failed logon the test therefore goes on with handle 0 and reports further failures from the
  // calls that follow.
  OLD_DB::ConnectionHandle logOnSample() {
    OLD_DB::ConnectionHandle connection = 0;
    ErrorText error;
    EXPECT_EQ(logOn(P2SSQLITE_SAMPLE_DB, &connection, &error), 0) << error.utf8();
    EXPECT_NE(connection, 0u);
    return connection;
  }

  // Expects the connection to be live still: a second logoff of the same handle answers 7, so
  // tests that look for that refusal call the entry point directly.
  void logOff(OLD_DB::ConnectionHandle connection) {
    ErrorText error;
    EXPECT_EQ(CALL(SQLLogOffSQLServer)(connection, error.data()), 0) << error.utf8();
  }

  // Holds UTF-8 copies and no pointers of the library, so the entries stay usable after the list
  // has been given back.
  struct Listed {
    std::string name, description;
    int16_t type;
  };
  // The list with or without descriptions, given back at once.
  std::vector<Listed> list(OLD_DB::ConnectionHandle connection, bool withDescriptions,
                           const PreQETableListOptions* options = nullptr,
                           int32_t capacity = 100) {
    // The caller owns the arrays, with `capacity` places each; the library fills in pointers to
    // strings that have to go back through its own free call. `count` tells how many places were
    // filled.
    std::vector<char*> names(capacity), descriptions(capacity);
    std::vector<int16_t> types(capacity);
    int32_t count = 0;
    ErrorText error;
    PreQETableListOptions none{};
    // A null `options` is replaced by a zeroed record, which filters nothing and lists tables and
    // views alike. The cast is needed because the entry point takes a pointer to a non-const
    // record.
    PreQETableListOptions* opts = const_cast<PreQETableListOptions*>(options ? options : &none);
    PhysDbError result =
        withDescriptions
            ? CALL(SQLFetchTableNameListWithDescriptions)(connection, &logon_, names.data(),
                                                          descriptions.data(), types.data(),
                                                          capacity, &count, opts, error.data())
            : CALL(SQLFetchTableNameListVer19)(connection, &logon_, names.data(), types.data(),
                                               capacity, &count, opts, error.data());
    EXPECT_EQ(result, 0) << error.utf8();
    std::vector<Listed> out;
    // The strings are converted and copied here, before the free call below hands them back to the
    // library.
    for (int32_t i = 0; i < count; ++i) {
      out.push_back({utf8(names[i], codePage_),
                     withDescriptions ? utf8(descriptions[i], codePage_) : std::string(),
                     types[i]});
    }
    // The free call has to match the fetch: a list with descriptions gives both arrays back
    // together. It is passed `count`, the places filled, not `capacity`; with 2 of 100 places
    // filled, the other 98 pointers are still null.
    result = withDescriptions ? CALL(SQLFreeTableNameListWithDescriptions)(
                                    names.data(), descriptions.data(), count, error.data())
                              : CALL(SQLFreeTableNameList)(names.data(), count, error.data());
    EXPECT_EQ(result, 0) << error.utf8();
    return out;
  }

  // A list completed as the driver over this library completes one: the
  // list with descriptions, the table information of each listed name (kind
  // 0), then the list given back. `lookUpMeanwhile` is asked for by name
  // (kind 1) while the list is held. Answers the qualified names the table
  // information gave, and the result of the extra lookup.
  std::pair<std::vector<std::string>, PhysDbError> listAndLookUp(
      OLD_DB::ConnectionHandle connection, int32_t capacity,
      const std::string& lookUpMeanwhile = "main.table_0") {
    std::vector<char*> names(capacity), descriptions(capacity);
    std::vector<int16_t> types(capacity);
    int32_t count = 0;
    ErrorText error;
    PreQETableListOptions options{};
    EXPECT_EQ(CALL(SQLFetchTableNameListWithDescriptions)(connection, &logon_, names.data(),
                                                          descriptions.data(), types.data(),
                                                          capacity, &count, &options,
                                                          error.data()), 0)
        << error.utf8();
    std::vector<std::string> described;
    // Looks one name up, keeps a copy of its qualified name and gives the record back before
    // returning. A failed lookup adds nothing and has no record to free; its result goes to the
    // caller, who decides whether it was expected.
    auto lookUp = [&](const char* name, int32_t kind) {
      PreQETableInfo* info = nullptr;
      int32_t value = 4;
      PhysDbError result = CALL(SQLGetTableInfo)(connection, name, kind, kind, &value, &info,
                                                 error.data());
      if (result == 0) {
        described.push_back(utf8(info->qualifiedName, codePage_));
        EXPECT_EQ(CALL(SQLFreeTableInfo)(&info, error.data()), 0);
      }
      return result;
    };
    // The names go in as the very pointers the list handed out, with no conversion in between, so
    // the lookup sees the bytes the library wrote itself.
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(lookUp(names[i], 0), 0) << names[i];
    // This copy has to be taken before the extra lookup, since lookUp appends to `described` each
    // time it succeeds. With 300 listed tables, a successful extra lookup makes `described` 301
    // long while `listed` stays at 300.
    std::vector<std::string> listed = described;
    PhysDbError meanwhile = lookUp(lookUpMeanwhile.c_str(), 1);
    // The list goes back after the extra lookup, not before, so that lookup runs while the list is
    // still held. That is the state the tests of changed databases depend on.
    EXPECT_EQ(CALL(SQLFreeTableNameListWithDescriptions)(names.data(), descriptions.data(), count,
                                                         error.data()), 0);
    return {listed, meanwhile};
  }

  // Returns the result unchecked, so tests can use it both for opens that must succeed and for
  // refusals. On success the handle is in *file, and the caller closes it or lets the logoff of
  // its connection end it.
  PhysDbError openFile(OLD_DB::ConnectionHandle connection, const std::string& name,
                       OLD_DB::DataFileHandle* file, ErrorText* error) {
    char buffer[256] = {};
    // The entry point takes the address of a char pointer, and an array cannot stand in for one,
    // so a separate variable points at the buffer.
    char* bufferPointer = buffer;
    int32_t value = 0;
    std::string narrowName = narrow(name, codePage_);
    return CALL(SQLOpenDataFileIfRecognizedVer19)(connection, &logon_, narrowName.c_str(),
                                                  OLD_DB::tableDataFile, &bufferPointer, &value,
                                                  file, error->data());
  }

  // Filled by logOn and passed again by later calls. When a test logs on more than once, it holds
  // the details of the last logon.
  PreQELogonInfo logon_{};
  // The code page the test expects the library to use for strings. The thread test sets it by hand
  // where the library's language changes without going through setLanguage.
  std::uint32_t codePage_ = 0;
};

// ---- Driver-level answers ------------------------------------------------------------

TEST_F(EntryPointsTest, AnswersTheDriverLevelQuestions) {
  ErrorText error;
  uint16_t major = 0, minor = 0;
  ASSERT_EQ(CALL(PhysSQLVersionNumber)(&major, &minor, error.data()), 0);
  // 1.52 is a version with full field records (their third text is read).
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 52);

  int16_t mode = -1;
  ASSERT_EQ(CALL(SQLGetThreadSafeModeForDriver)(nullptr, nullptr, &mode, error.data()), 0);
  // sqlite3_threadsafe() answers 0, 1 or 2 according to how SQLite was built. The driver's mode
  // knows just 0 and 1, so both non-zero answers are expected as 1.
  EXPECT_EQ(mode, sqlite3_threadsafe() != 0 ? 1 : 0);

  int16_t canRead = -1;
  ASSERT_EQ(CALL(SQLCanReadRangeOfValues)(&canRead, error.data()), 0);
  EXPECT_EQ(canRead, 1);

  char* names[10] = {};
  int16_t count = 0;
  char buffer[64] = {};
  ASSERT_EQ(CALL(SQLFetchDatabaseNameVer17)(names, 10, &count, buffer, error.data()), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "SQLite");
  // The name in the array is the bare "SQLite", while the buffer receives the name with the
  // library version after it, in the form "SQLite 3.39.0". The version is taken from SQLite at run
  // time, so an upgrade does not break the test.
  EXPECT_EQ(std::string(buffer), std::string("SQLite ") + sqlite3_libversion());
  EXPECT_EQ(CALL(SQLFreeDatabaseNameVer17)(names, count, error.data()), 0);

  // SQLite quotes identifiers with the double quote on both sides.
  char* quote = nullptr;
  // The library hands out the string and takes it back below. Starting from null lets the next
  // check tell a pointer that was filled in from one that was left alone.
  ASSERT_EQ(CALL(SQLGetQuoteCharInfoFromServer)(0, &quote, error.data()), 0);
  ASSERT_NE(quote, nullptr);
  EXPECT_STREQ(quote, "\"");
  EXPECT_EQ(CALL(SQLFreeQuoteCharInfoFromServer)(quote, error.data()), 0);
}

TEST_F(EntryPointsTest, CapabilitiesAndJoinOptions) {
  ErrorText error;
  // Pairs a capability code with its expected answer. The call itself must succeed for each code
  // here, 0 and 999 included: an ability the driver lacks is told by the answer 0, not by an error
  // result.
  struct Case {
    int32_t capability;
    int32_t answer;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {5, 0}, {6, 1}, {8, 1}, {9, 1}, {10, 1},
               {11, 0}, {12, 1}, {13, 0}, {14, 0}, {15, 1}, {0, 0}, {999, 0}};
  for (const Case& c : cases) {
    // Starts at -1, which is no valid answer, so a call that wrote nothing would fail even where 0
    // is expected.
    int32_t answer = -1;
    ASSERT_EQ(CALL(SQLGetCapability)(nullptr, 0, c.capability, &answer, error.data()), 0);
    EXPECT_EQ(answer, c.answer) << c.capability;
  }

  int16_t* options[10] = {};
  int16_t count = 0;
  // Each place receives a pointer to a code owned by the library, hence the dereference below.
  // Collecting the codes in a set makes the comparison independent of the order in which they are
  // listed.
  ASSERT_EQ(CALL(SQLFetchJoinOptionInfo)(options, 10, &count, error.data()), 0);
  std::set<int16_t> codes;
  for (int16_t i = 0; i < count; ++i) codes.insert(*options[i]);
  std::set<int16_t> expected = {3, 4, 7, 8, 9, 10, 11};
  // SQLite packs its version as major * 1000000 + minor * 1000 + patch, so 3039000 is 3.39.0, the
  // first version with RIGHT and FULL JOIN. From there on nine codes are expected, before it
  // seven.
  if (sqlite3_libversion_number() >= 3039000) expected.insert({5, 6});  // RIGHT, FULL
  EXPECT_EQ(codes, expected);
  EXPECT_EQ(CALL(SQLFreeJoinOptionInfo)(options, count, error.data()), 0);

  // Fewer places than options: only that many are filled.
  int16_t* two[2] = {};
  // `count` still holds the full number from the call above and must now come back as 2. The free
  // call that follows is given this shorter count, so it touches no more than the two places that
  // exist.
  ASSERT_EQ(CALL(SQLFetchJoinOptionInfo)(two, 2, &count, error.data()), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(CALL(SQLFreeJoinOptionInfo)(two, count, error.data()), 0);
}

// ---- Logon ------------------------------------------------------------------------------

TEST_F(EntryPointsTest, LogsOnToTheSampleAndOff) {
  OLD_DB::ConnectionHandle first = logOnSample();
  OLD_DB::ConnectionHandle second = logOnSample();
  EXPECT_NE(first, second);
  // The older logon entry point reaches the same database.
  OLD_DB::ConnectionHandle third = 0;
  ErrorText error;
  char password[512] = "";
  // logon_ still names the sample database from the second logOnSample, so it can be passed on
  // without being filled in again.
  ASSERT_EQ(CALL(SQLLogOnSQLServerVer16)(&logon_, &third, password, 0, error.data()), 0);
  logOff(first);
  logOff(second);
  logOff(third);
  // A connection ends once.
  EXPECT_EQ(CALL(SQLLogOffSQLServer)(first, error.data()), 7);
  EXPECT_FALSE(error.utf8().empty());
}

TEST_F(EntryPointsTest, FailedLogonsCarrySqliteMessagesAndFittingCodes) {
  BadDatabaseFiles files(tempPath(""), P2SSQLITE_SAMPLE_DB);
  // Without the lock the "locked" case below would log on normally and fail for a reason that has
  // nothing to do with the driver, so the test stops here if the lock was not obtained.
  ASSERT_TRUE(files.holdsLock());

  // Ties a bad file to SQLite's own result and to the code the interface must return. Both are
  // checked, so a file that stopped provoking the intended SQLite error shows up as a broken test
  // and not as a driver failure.
  struct Case {
    std::string path;
    int sqliteResult;
    PhysDbError code;
  } cases[] = {
      {files.missing, SQLITE_CANTOPEN, 3},  // not found
      {files.text, SQLITE_NOTADB, 5},       // not a database
      {files.locked, SQLITE_BUSY, 4},       // locked
  };
  for (const Case& c : cases) {
    // SQLite is asked about the same path first, and its message must then appear inside the
    // driver's error text together with the path. The wording is thus not fixed in the test and
    // may change with the SQLite version.
    auto [result, message] = sqliteSays(c.path);
    ASSERT_EQ(result, c.sqliteResult) << c.path;
    OLD_DB::ConnectionHandle connection = 0;
    ErrorText error;
    EXPECT_EQ(logOn(c.path, &connection, &error), c.code) << c.path;
    // A failed logon leaves the handle at 0, so the caller has nothing to log off.
    EXPECT_EQ(connection, 0u);
    EXPECT_NE(error.utf8().find(message), std::string::npos) << error.utf8();
    EXPECT_NE(error.utf8().find(c.path), std::string::npos) << error.utf8();
  }

  // A name that is no regular file fails at once as no database; opening a
  // named pipe would wait for a writer without end.
  for (const auto& [path, kind] : {std::pair{files.pipe, "a named pipe"},
                                   std::pair{files.directory, "a directory"},
                                   std::pair{std::string("/dev/null"), "a device"}}) {
    OLD_DB::ConnectionHandle connection = 0;
    ErrorText error;
    EXPECT_EQ(logOn(path, &connection, &error), 5) << path;
    EXPECT_EQ(connection, 0u);
    // The driver words this message itself, so it is spelled out here. For the last entry it reads
    // "/dev/null is a device, not a database file".
    EXPECT_NE(error.utf8().find(path + " is " + kind + ", not a database file"),
              std::string::npos)
        << error.utf8();
  }

  OLD_DB::ConnectionHandle connection = 0;
  ErrorText error;
  // An empty path gets the same code as a missing file. SQLite by itself would open a private
  // temporary database for an empty name, so the logon has to turn this case down.
  EXPECT_EQ(logOn("", &connection, &error), 3);
  EXPECT_FALSE(error.utf8().empty());

  // The file is not touched otherwise, so the logon that now succeeds proves that the earlier
  // failure came from the lock and not from the contents.
  files.releaseLock();
  // Once the lock is gone the same file opens.
  error = ErrorText();
  ASSERT_EQ(logOn(files.locked, &connection, &error), 0) << error.utf8();
  logOff(connection);
}

TEST_F(EntryPointsTest, OpensTheDatabaseReadOnly) {
  // The test writes to the database, so it works on a copy; the sample itself is shared with the
  // other tests.
  const std::string copy = tempPath("read_only.db");
  copyFile(P2SSQLITE_SAMPLE_DB, copy);
  setLanguage("EN");
  OLD_DB::ConnectionHandle connection = 0;
  ErrorText error;
  ASSERT_EQ(logOn(copy, &connection, &error), 0) << error.utf8();
  // Another program may write meanwhile: a read-only reader takes no lock
  // that would stop it.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(copy.c_str(), &writer), SQLITE_OK);
  // Setting the column to itself changes no data, yet SQLite still has to take the write lock and
  // commit. No busy timeout is set, so a lock held by the driver's connection would make this fail
  // at once with SQLITE_BUSY.
  EXPECT_EQ(sqlite3_exec(writer, "UPDATE customers SET city = city", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(writer);
  logOff(connection);
}

TEST_F(EntryPointsTest, NonAsciiFileNamesInTheCurrentCodePage) {
  // ISO 8859-15 for DA, UTF-8 by default: both write the name differently,
  // and both reach the same file.
  const std::string path = tempPath("Bäckerei_Müller.db");
  copyFile(P2SSQLITE_SAMPLE_DB, path);
  // The "ä" in the name is the single byte E4 in ISO 8859-15 and the two bytes C3 A4 in UTF-8. The
  // logon succeeds in both cases only if the library converts the path from the language's code
  // page before it opens the file.
  for (const char* language : {"", "DA", "EN"}) {
    setLanguage(language);
    OLD_DB::ConnectionHandle connection = 0;
    ErrorText error;
    ASSERT_EQ(logOn(path, &connection, &error), 0) << language << ": " << error.utf8();
    logOff(connection);
  }
  setLanguage("");
}

// ---- Table lists ------------------------------------------------------------------------

TEST_F(EntryPointsTest, ListsEveryTableAndViewSqliteKnows) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  // The entries are compared by position below, so the driver has to list the objects in the same
  // order as this reference, not just the same set.
  auto expected = sqlite.objects();
  ASSERT_FALSE(expected.empty());
  OLD_DB::ConnectionHandle connection = logOnSample();
  for (bool withDescriptions : {false, true}) {
    auto listed = list(connection, withDescriptions);
    // Fatal on purpose: the loop below uses one index for both lists, so their lengths must agree
    // before it runs.
    ASSERT_EQ(listed.size(), expected.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, "main." + expected[i].name);
      EXPECT_EQ(listed[i].type, expected[i].type == "view" ? OLD_DB::viewTable
                                                           : OLD_DB::plainTable);
      if (withDescriptions) {
        EXPECT_EQ(listed[i].description, expected[i].sql);
      }
    }
  }
  logOff(connection);
}

TEST_F(EntryPointsTest, ListOptionsSelectKindsNamesAndSchemas) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  OLD_DB::ConnectionHandle connection = logOnSample();
  // Lists without descriptions under the given options. Since `list` expects result 0, a filter
  // that matches nothing has to give an empty list and not an error.
  auto names = [&](const PreQETableListOptions& options, int32_t capacity = 100) {
    std::vector<std::string> out;
    for (auto& entry : list(connection, false, &options, capacity)) out.push_back(entry.name);
    return out;
  };
  // Builds the expected names from SQLite's schema table. The underscore is escaped because LIKE
  // takes it for any one character: sqlite_sequence is left out, while a table called sqliteX
  // would stay. `where` is joined by AND without parentheses, so a condition with OR at its top
  // level has to bring its own.
  auto expected = [&](const std::string& where, const std::vector<std::string>& args = {}) {
    std::vector<std::string> out;
    for (auto& row : sqlite.rows("SELECT 'main.' || name FROM sqlite_schema WHERE " + where +
                                     " AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                                 args)) {
      out.push_back(row[0]);
    }
    return out;
  };

  // Setting one selection value to 1 narrows the list to that kind, place 0 for tables and place 1
  // for views. With no place set, as in `all` further down, both kinds are listed.
  PreQETableListOptions tables{};
  tables.selectionValues[0] = 1;
  EXPECT_EQ(names(tables), expected("type = 'table'"));
  PreQETableListOptions views{};
  views.selectionValues[1] = 1;
  EXPECT_EQ(names(views), expected("type = 'view'"));
  PreQETableListOptions procedures{};
  // SQLite has no stored procedures, so a list of that kind alone is empty, and the call still
  // succeeds.
  procedures.selectionValues[4] = 1;
  EXPECT_TRUE(names(procedures).empty());

  PreQETableListOptions pattern{};
  // The text passes through snprintf as a format, where "%%" stands for one percent sign. The
  // record therefore holds "cust%", the same pattern that is bound as ?1 for the expected names.
  std::snprintf(pattern.selectionText1, sizeof pattern.selectionText1, "cust%%");
  EXPECT_EQ(names(pattern), expected("type IN ('table','view') AND name LIKE ?1", {"cust%"}));
  // A pattern is a value, never SQL.
  std::snprintf(pattern.selectionText1, sizeof pattern.selectionText1, "x' OR '1'='1");
  // Pasted between quotes in a statement, this text would end the literal and make the condition
  // true for each row, listing everything. The empty list shows that it was compared as a plain
  // string.
  EXPECT_TRUE(names(pattern).empty());

  PreQETableListOptions schema{};
  std::snprintf(schema.selectionText2, sizeof schema.selectionText2, "main");
  EXPECT_EQ(names(schema), expected("type IN ('table','view')"));
  // A schema that does not exist gives an empty list and no error. The snprintf replaces "main" in
  // the same record, so nothing else differs between the two calls.
  std::snprintf(schema.selectionText2, sizeof schema.selectionText2, "other");
  EXPECT_TRUE(names(schema).empty());

  PreQETableListOptions all{};
  auto everything = expected("type IN ('table','view')");
  // With two places the call still succeeds and fills them with the first two names in order. What
  // does not fit is left out and not reported, so a caller who needs the whole list has to bring
  // enough places.
  EXPECT_EQ(names(all, 2), std::vector<std::string>(everything.begin(), everything.begin() + 2));
  logOff(connection);
}

TEST_F(EntryPointsTest, NamesTravelInTheCurrentCodePage) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  OLD_DB::ConnectionHandle connection = logOnSample();
  auto expected = sqlite.objects();
  // In UTF-8 each byte of a character outside ASCII has its top bit set, so testing that bit finds
  // such names without decoding them. The mask also works where char is signed.
  auto hasNonAscii = [](const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return (c & 0x80) != 0; });
  };
  // A precondition on the sample: without a name outside ASCII, both halves of the test would
  // compare the same plain names and prove nothing about conversion.
  ASSERT_TRUE(std::any_of(expected.begin(), expected.end(),
                          [&](auto& o) { return hasNonAscii(o.name); }));
  // Western European: every name has a form, and comes back the same.
  setLanguage("DE");
  ASSERT_EQ(codePage_, 1252u);
  auto listed = list(connection, false);
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(listed[i].name, "main." + expected[i].name);
  // Cyrillic: names with accented Latin letters cannot be written and are
  // left out; the others are all there.
  setLanguage("RU");
  ASSERT_EQ(codePage_, 28595u);
  // Listed again on the same connection, so the change of language alone has to change the result.
  // A name that cannot be written is dropped as a whole; none comes back with replacement
  // characters, and the call does not fail.
  listed = list(connection, false);
  std::vector<std::string> ascii;
  for (auto& o : expected) {
    if (!hasNonAscii(o.name)) ascii.push_back("main." + o.name);
  }
  std::vector<std::string> got;
  for (auto& entry : listed) got.push_back(entry.name);
  EXPECT_EQ(got, ascii);
  setLanguage("");
  logOff(connection);
}

// The language is the calling thread's: the driver names a call's language
// on the calling thread before the call, and another thread naming its own
// meanwhile (another connection's call, a new process language) must not
// change the code page of this one. A thread that has named none converts
// in the language named last anywhere.
TEST_F(EntryPointsTest, TheLanguageBelongsToTheThreadThatNamedIt) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  OLD_DB::ConnectionHandle connection = logOnSample();
  std::vector<std::string> all, ascii;
  for (auto& o : sqlite.objects()) {
    all.push_back("main." + o.name);
    if (std::none_of(o.name.begin(), o.name.end(), [](char c) { return (c & 0x80) != 0; }))
      ascii.push_back("main." + o.name);
  }
  // The checks below tell the two languages apart by whether accented names are present. If the
  // sample had none, both lists would be equal and the test could not fail.
  ASSERT_NE(all, ascii);
  // Lists in the language the library holds for the running thread but decodes with codePage_,
  // which all threads share. codePage_ must therefore match the expected language before each
  // call.
  auto names = [&] {
    std::vector<std::string> out;
    for (auto& entry : list(connection, false)) out.push_back(entry.name);
    return out;
  };

  setLanguage("DE");
  // Calls the entry point directly and not setLanguage, so codePage_ stays at 1252 for this
  // thread. The join makes sure that "RU" was named after "DE" and before the list below.
  std::thread([] { CALL(SetPLangCode)("RU"); }).join();
  EXPECT_EQ(names(), all) << "Western European here, whatever another thread named";

  // Set by hand to the page of "RU", the language named last, because the fresh thread's list
  // should arrive in it. Calling setLanguage here would also change this thread's language and
  // spoil the last check.
  codePage_ = 28595;
  std::vector<std::string> onAFreshThread;
  // The result is written by the other thread and read after the join, so the vector needs no
  // lock.
  std::thread([&] { onAFreshThread = names(); }).join();
  EXPECT_EQ(onAFreshThread, ascii) << "Cyrillic, named last, on a thread that named none";

  std::vector<std::string> onAThreadOfItsOwn;
  std::thread([&] {
    CALL(SetPLangCode)("RU");
    onAThreadOfItsOwn = names();
  }).join();
  EXPECT_EQ(onAThreadOfItsOwn, ascii);
  // Brings back just the test's side of the conversion. The library is not told "DE" again: this
  // thread named it once at the start, and that must still hold after two other threads have named
  // "RU" or used it.
  codePage_ = 1252;
  EXPECT_EQ(names(), all);
  setLanguage("");
  logOff(connection);
}

// ---- The cost of lists and lookups ----------------------------------------------------

// The catalog is read once for a list and kept while the database does not
// change: each listed name is answered from it, and no statement is compiled
// twice on a connection. Another program's changes are seen by the next
// list, and by a lookup once the list is given back.
TEST_F(EntryPointsTest, ListsReadTheCatalogOnceAndSeeChanges) {
  const std::string path = tempPath("many_tables.db");
  constexpr int kTables = 300;
  makeDatabaseOfTables(path, kTables);
  WorkSince work(P2SSQLITE_LIBRARY);
  // The counts below mean something only if the counters were found in the library, so the test
  // stops here otherwise.
  ASSERT_TRUE(work.found());
  OLD_DB::ConnectionHandle connection = 0;
  ErrorText error;
  ASSERT_EQ(logOn(path, &connection, &error), 0) << error.utf8();
  SqliteReference sqlite(path);
  std::vector<std::string> expected;
  for (const auto& object : sqlite.objects()) expected.push_back("main." + object.name);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kTables));

  // Each row gives a label, a change to make first or null, the number of tables afterwards, the
  // exact number of schema reads and the most statements that may be prepared. The tables go 300,
  // 300, 301, 300. A change costs one new schema read but no new statement, since those of the
  // first list are reused.
  const ListRound rounds[] = {
      {"first list", nullptr, kTables, 1, 3},
      {"unchanged", nullptr, kTables, 0, 0},
      {"a table added", "CREATE TABLE \"Added\"(x)", kTables + 1, 1, 0},
      {"a table dropped", "DROP TABLE table_7", kTables, 1, 0},
  };
  for (const ListRound& round : rounds) {
    SCOPED_TRACE(round.what);
    // The change is made by path and not through the driver's connection, so the driver has to
    // notice by itself that its catalog is out of date.
    if (round.change != nullptr) {
      ASSERT_TRUE(changeDatabase(path, round.change));
    }
    // Restarted after the change and right before the list, so that neither the change nor an
    // earlier round is counted.
    work.restart();
    // 1000 places are more than the 301 tables there are at most, so each list is whole. The extra
    // lookup uses the default main.table_0, which none of the rounds drops.
    auto [listed, meanwhile] = listAndLookUp(connection, 1000);
    EXPECT_EQ(meanwhile, 0);
    EXPECT_EQ(listed.size(), round.tables);
    EXPECT_EQ(work.schemaReads(), round.schemaReads);
    EXPECT_LE(work.statementsPrepared(), round.mostStatementsPrepared);
  }
  // Counting is not enough to catch a stale catalog: the last round has 300 tables just like the
  // first, but with "Added" in and table_7 out. So the names themselves are compared with a fresh
  // answer from SQLite.
  std::vector<std::string> now;
  for (const auto& object : sqlite.objects()) now.push_back("main." + object.name);
  EXPECT_EQ(listAndLookUp(connection, 1000).first, now);

  // While a list is held, a name it does not hold is looked for in the
  // database as it is now; once the list is given back, so is every name.
  ASSERT_TRUE(changeDatabase(path, "CREATE TABLE later(x); DROP TABLE table_8"));
  // The list of the first 10 names (table_0, table_1, table_10, ...) never
  // held "later".
  EXPECT_EQ(listAndLookUp(connection, 10, "later").second, 0);
  // No list is held at this point, so the lookup has to notice that table_8 was dropped. It
  // answers 3, the same code as for a table that was never there.
  PreQETableInfo* info = nullptr;
  int32_t value = 4;
  EXPECT_EQ(CALL(SQLGetTableInfo)(connection, "main.table_8", 1, 1, &value, &info, error.data()),
            3);
  logOff(connection);
}

// Bare names are found as SQLite finds them: ASCII letters in any case, and
// other letters only as written.
TEST_F(EntryPointsTest, BareNamesAreFoundAsSqliteFindsThem) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  OLD_DB::ConnectionHandle connection = logOnSample();
  struct Case {
    const char* asked;
    const char* found;  // null: not found
  } cases[] = {
      {"CUSTOMERS", "main.customers"},
      {"Main.Order_Lines", "main.order_lines"},
      {"RÉGIONS", nullptr},  // SQLite folds ASCII letters only
      {"Régions", "main.régions"},
      {"régions", "main.régions"},
      {"main.", nullptr},
      {".customers", nullptr},
  };
  // The same names are asked for twice, first with no list out and then with one held. What the
  // library answers from must make no difference to how it matches names.
  for (bool whileListHeld : {false, true}) {
    std::vector<char*> names(100);
    std::vector<int16_t> types(100);
    int32_t count = 0;
    ErrorText error;
    PreQETableListOptions options{};
    if (whileListHeld) {
      ASSERT_EQ(CALL(SQLFetchTableNameListVer19)(connection, &logon_, names.data(), types.data(),
                                                 100, &count, &options, error.data()), 0);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.asked) + (whileListHeld ? " while a list is held" : ""));
      // SQLite itself finds the same.
      EXPECT_EQ(sqlite.accepts("SELECT 1 FROM " + std::string(c.asked)), c.found != nullptr);
      PreQETableInfo* info = nullptr;
      int32_t value = 4;
      std::string name = narrow(c.asked, codePage_);
      PhysDbError result =
          CALL(SQLGetTableInfo)(connection, name.c_str(), 1, 1, &value, &info, error.data());
      if (c.found == nullptr) {
        EXPECT_EQ(result, 3);
        continue;
      }
      ASSERT_EQ(result, 0) << error.utf8();
      // The record carries the name as the schema stores it, not as it was asked for:
      // "Main.Order_Lines" comes back as "main.order_lines".
      EXPECT_EQ(utf8(info->qualifiedName, codePage_), c.found);
      CALL(SQLFreeTableInfo)(&info, error.data());
    }
    if (whileListHeld) CALL(SQLFreeTableNameList)(names.data(), count, error.data());
  }
  logOff(connection);
}

// ---- Table information -----------------------------------------------------------------

TEST_F(EntryPointsTest, TableInfoForEveryListedName) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  setLanguage("FR");
  OLD_DB::ConnectionHandle connection = logOnSample();
  for (const auto& object : sqlite.objects()) {
    const int16_t type = object.type == "view" ? OLD_DB::viewTable : OLD_DB::plainTable;
    // As listed, by bare name, and through the full-name entry point.
    for (int variant = 0; variant < 3; ++variant) {
      PreQETableInfo* info = nullptr;
      ErrorText error;
      int32_t value = 4;
      // For the table customers, variant 0 asks for "main.customers" with kind 0, variant 1 for
      // "customers" with kind 1, and variant 2 for "main.customers" through the other entry point.
      // All three must give the same record.
      std::string name = narrow(variant == 1 ? object.name : "main." + object.name, codePage_);
      PhysDbError result =
          variant == 2
              ? CALL(SQLGetTableInfoFromFullTableName)(connection, name.c_str(), &info, error.data())
              : CALL(SQLGetTableInfo)(connection, name.c_str(), variant, variant, &value, &info,
                                      error.data());
      ASSERT_EQ(result, 0) << object.name << ": " << error.utf8();
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(utf8(info->tableName, codePage_), object.name);
      EXPECT_EQ(utf8(info->qualifiedName, codePage_), "main." + object.name);
      EXPECT_EQ(utf8(info->description, codePage_), object.sql);
      EXPECT_EQ(info->tableType, type);
      // The test macros take their operands by reference, and a packed member may not be aligned
      // for that. The unary plus turns it into a temporary int first.
      ASSERT_EQ(+info->nQualifiers, 1);  // a packed member, read by value
      EXPECT_STREQ(info->qualifiers[0], "main");
      // The free call takes the address of the pointer and sets it to null, so a record that was
      // given back is not reachable through it any more.
      EXPECT_EQ(CALL(SQLFreeTableInfo)(&info, error.data()), 0);
      EXPECT_EQ(info, nullptr);
    }
  }
  setLanguage("");

  ErrorText error;
  PreQETableInfo* info = nullptr;
  int32_t value = 4;
  EXPECT_EQ(CALL(SQLGetTableInfo)(connection, "main.no_such_table", 1, 1, &value, &info,
                                  error.data()), 3);
  // A failed lookup hands out no record, so there is nothing to free on this path.
  EXPECT_EQ(info, nullptr);
  EXPECT_NE(error.utf8().find("no_such_table"), std::string::npos);
  // SQLite's own tables are not part of the catalog this driver shows.
  EXPECT_EQ(CALL(SQLGetTableInfo)(connection, "sqlite_schema", 1, 1, &value, &info,
                                  error.data()), 3);
  // Asking for a procedure gives 8, which keeps "this driver does not do that" apart from the 3 of
  // a table that is not found. Opening one as a data file answers the same.
  EXPECT_EQ(CALL(SQLGetTableInfo)(connection, "dbo.Proc(p;1)", 5, 1, &value, &info,
                                  error.data()), 8);
  logOff(connection);
}

// ---- Data files, fields and indexes ------------------------------------------------

// The value of a column that the field's type must hold: SQLite is asked
// whether any stored value falls outside it.
std::string outsideCondition(int16_t type, std::uint16_t size, const std::string& c) {
  // Each case gives an SQL condition that holds for a value that does not fit the type. NULL fits
  // each of the known types: NOT IN over a NULL gives NULL, which WHERE does not count, and
  // date(NULL) IS NOT NULL is false.
  switch (type) {
    case OLD_DB::int64sField: return "typeof(" + c + ") NOT IN ('integer','null')";
    case OLD_DB::numberField: return "typeof(" + c + ") NOT IN ('integer','real','null')";
    // A currency value has to survive rounding to four decimals: 1.25 does, while 0.00001 rounds
    // to 0.0 and so counts as outside.
    case OLD_DB::currencyField: return c + " IS NOT NULL AND round(" + c + ", 4) <> " + c;
    case OLD_DB::booleanField: return c + " NOT IN (0, 1)";
    // The '+0 days' makes SQLite recompute the date, which exposes days that do not exist:
    // '2024-02-30' becomes '2024-03-01' and differs from what is stored. Text that is no date
    // gives NULL, and IS NOT counts that as a difference where <> would not.
    case OLD_DB::dateField: return "date(" + c + ", '+0 days') IS NOT " + c;
    case OLD_DB::timeField: return "time(" + c + ", '+0 days') IS NOT " + c;
    case OLD_DB::dateTimeField: return "datetime(" + c + ", '+0 days') IS NOT " + c;
    case OLD_DB::stringField:
      // The size includes one place for the end of the string, so a field of size 9 holds at most
      // 8 characters and a length equal to the size is already too long.
      return "typeof(" + c + ") = 'blob' OR length(" + c + ") >= " + std::to_string(size);
    case OLD_DB::memoField: return "typeof(" + c + ") = 'blob'";
    case OLD_DB::blobField: return "0";
    // A type not listed above counts each row as outside, so a field type the test does not know
    // fails as soon as its table has a row.
    default: return "1";
  }
}

TEST_F(EntryPointsTest, DataFileInfoDescribesEveryColumn) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  setLanguage("DE");
  OLD_DB::ConnectionHandle connection = logOnSample();
  for (const auto& object : sqlite.objects()) {
    OLD_DB::DataFileHandle file = 0;
    ErrorText error;
    ASSERT_EQ(openFile(connection, "main." + object.name, &file, &error), 0) << error.utf8();
    ASSERT_NE(file, 0u);
    for (bool ver70 : {false, true}) {
      PreQEDataFileInfo* info = nullptr;
      // Deliberately starts as a pointer that is not null and is not followed by the test. The
      // null check below then shows that the call cleared it, which it could not show if the
      // pointer had been null from the start.
      PreQEParamArray* parameters = reinterpret_cast<PreQEParamArray*>(&file);
      PhysDbError result =
          ver70 ? CALL(SQLFetchDataFileInfoVer70)(file, 1, &info, &parameters, error.data())
                : CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data());
      ASSERT_EQ(result, 0) << error.utf8();
      ASSERT_NE(info, nullptr);
      if (ver70) {
        EXPECT_EQ(parameters, nullptr);
      }
      EXPECT_EQ(utf8(info->name, codePage_), object.name);
      EXPECT_EQ(info->tableType, object.type == "view" ? OLD_DB::viewTable : OLD_DB::plainTable);
      // table_xinfo also lists hidden and generated columns, which table_info leaves out. Ordering
      // by cid lets columns and fields be compared by position. "notnull" is quoted because SQLite
      // also reads that word as an operator.
      auto columns = sqlite.rows(
          "SELECT name, type, \"notnull\", pk FROM pragma_table_xinfo(?1) ORDER BY cid",
          {object.name});
      ASSERT_EQ(info->fieldCount, static_cast<int16_t>(columns.size()));
      for (std::size_t i = 0; i < columns.size(); ++i) {
        // Version 1.52: full records, sizeof apart.
        const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->fields, i, false);
        const std::string& name = columns[i][0];
        EXPECT_EQ(utf8(field->name, codePage_), name);
        // The third text carries the declared type as it stands in the CREATE statement, even
        // where the stored values led to another field type.
        EXPECT_EQ(utf8(field->thirdText, codePage_), columns[i][1]);
        EXPECT_EQ(field->keyLength, field->size);
        // A memo (no size of its own) takes a 4-byte reference in a record.
        EXPECT_EQ(field->alternateSize, field->size != 0 ? field->size : 4);
        // pk is 0 for a column outside the primary key and its position from 1 up for one inside
        // it, so each column of a compound key sets bit 0x01. Bit 0x02 follows the NOT NULL
        // declaration.
        EXPECT_EQ((field->fieldValue & 0x01) != 0, columns[i][3] != "0") << name;
        EXPECT_EQ((field->fieldValue & 0x02) != 0, columns[i][2] != "0") << name;
        // The type is not compared with a fixed list here. SQLite counts the stored values that
        // would not fit the reported type and size, and that count must be 0 for each column of
        // each table and view.
        EXPECT_EQ(sqlite.value("SELECT count(*) FROM " + quoted(object.name) + " WHERE " +
                               outsideCondition(field->fieldType, field->size, quoted(name))),
                  "0")
            << object.name << "." << name << " type " << field->fieldType;
      }
      EXPECT_EQ(CALL(SQLFreeDataFileInfo)(&info, error.data()), 0);
      EXPECT_EQ(info, nullptr);
    }
    EXPECT_EQ(CALL(SQLCloseDataFile)(connection, &file, error.data()), 0);
    EXPECT_EQ(file, 0u);
  }
  setLanguage("");
  logOff(connection);
}

TEST_F(EntryPointsTest, SampleColumnsGetTheirDocumentedTypes) {
  OLD_DB::ConnectionHandle connection = logOnSample();
  // The declared type does not settle the field type alone, because stored values count as well:
  // tax_rate is declared NUMERIC but becomes a string since it holds "7%".
  struct Case {
    const char* table;
    const char* column;
    int16_t type;
  } cases[] = {
      {"customers", "customer_id", OLD_DB::int64sField},
      {"customers", "name", OLD_DB::stringField},
      {"customers", "straße", OLD_DB::stringField},
      {"customers", "credit_limit", OLD_DB::currencyField},
      {"customers", "is_active", OLD_DB::booleanField},
      {"customers", "customer_since", OLD_DB::dateField},
      {"customers", "notes", OLD_DB::memoField},
      {"customers", "logo", OLD_DB::blobField},
      {"products", "unit_price", OLD_DB::currencyField},
      {"products", "tax_rate", OLD_DB::stringField},  // NUMERIC, holds "7%"
      {"products", "weight_kg", OLD_DB::numberField},
      {"products", "description", OLD_DB::memoField},
      {"orders", "ordered_at", OLD_DB::dateTimeField},
      {"orders", "delivery_slot", OLD_DB::timeField},
      {"orders", "reference", OLD_DB::stringField},   // untyped
      {"order_lines", "line_no", OLD_DB::int64sField},
      {"order_lines", "discount", OLD_DB::numberField},
      {"commandes_détaillées", "montant", OLD_DB::stringField},  // an expression
  };
  // Field types by table and column. The first loop below fills it, opening each table once
  // although several cases name it; the second loop does the comparing.
  std::map<std::string, std::map<std::string, int16_t>> types;
  for (const Case& c : cases) {
    if (types.count(c.table)) continue;
    OLD_DB::DataFileHandle file = 0;
    ErrorText error;
    ASSERT_EQ(openFile(connection, c.table, &file, &error), 0) << error.utf8();
    PreQEDataFileInfo* info = nullptr;
    ASSERT_EQ(CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data()), 0) << error.utf8();
    for (int16_t i = 0; i < info->fieldCount; ++i) {
      const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->fields, i, false);
      types[c.table][utf8(field->name, codePage_)] = field->fieldType;
    }
    CALL(SQLFreeDataFileInfo)(&info, error.data());
    CALL(SQLCloseDataFile)(connection, &file, error.data());
  }
  for (const Case& c : cases) {
    // Checked with count first, and fatally, because operator[] in the next line would quietly add
    // a missing column with type 0.
    ASSERT_TRUE(types[c.table].count(c.column)) << c.table << "." << c.column;
    EXPECT_EQ(types[c.table][c.column], c.type) << c.table << "." << c.column;
  }
  logOff(connection);
}

TEST_F(EntryPointsTest, ValuesThatDoNotFitWidenTheField) {
  const std::string path = tempPath("widened.db");
  // A file from an earlier run already has the table t, and the CREATE TABLE below would fail on
  // it.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The first row fits the declared types and the second breaks each of them. SQLite stores such
  // values anyway: 'one' stays text in an INTEGER column, X'00' stays a blob in a TEXT column, and
  // the length in VARCHAR(3) is not enforced.
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t(i INTEGER, d DATE, b BOOLEAN, m MONEY, "
                         "\"we\"\"ird\" VARCHAR(3), x TEXT);"
                         "INSERT INTO t VALUES (1, '2024-01-01', 1, 1.25, 'abc', 'x');"
                         "INSERT INTO t VALUES ('one', '2024-02-30', 2, 0.00001, 'abcdefgh', X'00');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  OLD_DB::ConnectionHandle connection = 0;
  ErrorText error;
  ASSERT_EQ(logOn(path, &connection, &error), 0) << error.utf8();
  OLD_DB::DataFileHandle file = 0;
  ASSERT_EQ(openFile(connection, "t", &file, &error), 0) << error.utf8();
  PreQEDataFileInfo* info = nullptr;
  ASSERT_EQ(CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data()), 0) << error.utf8();
  ASSERT_EQ(info->fieldCount, 6);
  // String sizes are the longest value as text plus one: 'one' gives 4, '2024-01-01' gives 11, '2'
  // gives 2, 'abcdefgh' gives 9, and 0.00001, which SQLite writes as '1.0e-05', gives 8. `widened`
  // stands for bit 0x04, set where the type had to change; a string that merely grows past its
  // declared length does not set it.
  struct Expected {
    const char* name;
    int16_t type;
    std::uint16_t size;
    bool widened;
  } expected[] = {
      {"i", OLD_DB::stringField, 4, true},
      {"d", OLD_DB::stringField, 11, true},
      {"b", OLD_DB::stringField, 2, true},
      {"m", OLD_DB::stringField, 8, true},
      {"we\"ird", OLD_DB::stringField, 9, false},  // longer than declared
      {"x", OLD_DB::blobField, 4, true},
  };
  for (int i = 0; i < 6; ++i) {
    const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->fields, i, false);
    EXPECT_STREQ(field->name, expected[i].name);
    EXPECT_EQ(field->fieldType, expected[i].type) << expected[i].name;
    EXPECT_EQ(field->size, expected[i].size) << expected[i].name;
    EXPECT_EQ((field->fieldValue & 0x04) != 0, expected[i].widened) << expected[i].name;
  }
  CALL(SQLFreeDataFileInfo)(&info, error.data());
  CALL(SQLCloseDataFile)(connection, &file, error.data());
  logOff(connection);
}

// A view is never run whole: its fields come from its declared types and
// its first 100 rows, however many it has (the cross join below has a
// million). A table is scanned whole.
TEST_F(EntryPointsTest, ViewFieldsLookAtAFixedNumberOfRows) {
  const std::string path = tempPath("views.db");
  // Table n gets 1000 rows, so `pairs` has 1000 * 1000. Table m gets 'one' first and then the 1000
  // numbers, so that the value that does not fit lies within the first 100 rows of `mixed` and is
  // seen despite the limit.
  ASSERT_TRUE(makeDatabase(path,
                           "CREATE TABLE n(x INTEGER, label TEXT);"
                           "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                           "WHERE i < 1000) INSERT INTO n SELECT i, 'n' || i FROM c;"
                           // The first rows of the join hold only short labels.
                           "CREATE VIEW pairs AS SELECT a.x AS a, b.label AS b, a.x * b.x AS product "
                           "FROM n a, n b;"
                           "CREATE VIEW few AS SELECT x FROM n WHERE x <= 7;"
                           // 'one' is not an integer: a second scan measures it.
                           "CREATE TABLE m(x INTEGER); INSERT INTO m VALUES ('one');"
                           "INSERT INTO m SELECT x FROM n;"
                           "CREATE VIEW mixed AS SELECT a.x FROM m a, m b;"));

  WorkSince work(P2SSQLITE_LIBRARY);
  OLD_DB::ConnectionHandle connection = 0;
  ErrorText error;
  ASSERT_EQ(logOn(path, &connection, &error), 0) << error.utf8();
  // The row count is exact, not an upper bound: a view with fewer than 100 rows is read to its
  // end, hence 7 for `few`. In `pairs` the product is an expression without a declared type and
  // becomes a string, while the other two columns keep the types of n.
  struct Case {
    const char* name;
    std::uint64_t rowsScanned;
    std::vector<int16_t> types;
  } cases[] = {
      {"pairs", 100, {OLD_DB::int64sField, OLD_DB::memoField, OLD_DB::stringField}},
      {"few", 7, {OLD_DB::int64sField}},
      {"n", 1000, {OLD_DB::int64sField, OLD_DB::memoField}},
      // Two scans of the first 100 rows: checked, then measured.
      {"mixed", 200, {OLD_DB::stringField}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OLD_DB::DataFileHandle file = 0;
    ASSERT_EQ(openFile(connection, c.name, &file, &error), 0) << error.utf8();
    // Restarted after the open, so the count covers the rows read for the field information and
    // nothing else.
    work.restart();
    PreQEDataFileInfo* info = nullptr;
    ASSERT_EQ(CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data()), 0) << error.utf8();
    EXPECT_EQ(work.rowsScanned(), c.rowsScanned);
    ASSERT_EQ(info->fieldCount, static_cast<int16_t>(c.types.size()));
    for (int16_t i = 0; i < info->fieldCount; ++i) {
      EXPECT_EQ(OLD_DB::fieldInfoAt(info->fields, i, false)->fieldType, c.types[i]) << i;
    }
    CALL(SQLFreeDataFileInfo)(&info, error.data());
    CALL(SQLCloseDataFile)(connection, &file, error.data());
  }
  logOff(connection);
}

TEST_F(EntryPointsTest, IndexInfoNamesTheFirstKeyFieldOfEachIndex) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  OLD_DB::ConnectionHandle connection = logOnSample();
  for (const auto& object : sqlite.objects()) {
    OLD_DB::DataFileHandle file = 0;
    ErrorText error;
    ASSERT_EQ(openFile(connection, "main." + object.name, &file, &error), 0);
    PreQEDataFileInfo* info = nullptr;
    ASSERT_EQ(CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data()), 0);

    // What SQLite says: the first column of each full index, and the rowid
    // column of a table whose primary key has no index of its own.
    std::multiset<std::string> expected;
    // Partial indexes are left out because they do not cover each row. An index that starts with
    // an expression has no column name, which the reference writes as "<null>", and is skipped. A
    // multiset is used since two indexes may start with the same column.
    for (auto& row : sqlite.rows("SELECT (SELECT name FROM pragma_index_info(l.name) "
                                 "WHERE seqno = 0) FROM pragma_index_list(?1) l "
                                 "WHERE l.partial = 0",
                                 {object.name})) {
      if (row[0] != "<null>") expected.insert(row[0]);
    }
    // An INTEGER PRIMARY KEY is the rowid itself, so SQLite lists no index of origin 'pk' for it,
    // and its column is added here. A table without a primary key adds nothing, and views are kept
    // out by the type check.
    if (object.type == "table" &&
        sqlite.value("SELECT count(*) FROM pragma_index_list(?1) WHERE origin = 'pk'",
                     {object.name}) == "0") {
      std::string key = sqlite.value("SELECT name FROM pragma_table_info(?1) WHERE pk = 1",
                                     {object.name});
      if (!key.empty()) expected.insert(key);
    }

    // The index call takes the file's field information or null. Both ways must give the same
    // indexes, so the information is a convenience and not a requirement.
    for (bool withInfo : {true, false}) {
      PreQEIndexInfo* indexes = nullptr;
      ASSERT_EQ(CALL(SQLFetchDataFileIndexInfo)(file, withInfo ? info : nullptr, &indexes,
                                                error.data()), 0) << error.utf8();
      ASSERT_NE(indexes, nullptr);
      std::multiset<std::string> got;
      for (int16_t i = 0; i < indexes->indexCount; ++i) {
        // Key fields are numbers from 0 into the field records of the same data file. They are
        // checked against fieldCount before use, since fieldInfoAt would otherwise reach outside
        // the records.
        int16_t fieldNumber = indexes->indexes[i].keyFields[0];
        ASSERT_GE(fieldNumber, 0);
        ASSERT_LT(fieldNumber, info->fieldCount);
        got.insert(utf8(OLD_DB::fieldInfoAt(info->fields, fieldNumber, false)->name, codePage_));
      }
      EXPECT_EQ(got, expected) << object.name;
      EXPECT_EQ(CALL(SQLFreeDataFileIndexInfo)(&indexes, error.data()), 0);
      EXPECT_EQ(indexes, nullptr);
    }
    CALL(SQLFreeDataFileInfo)(&info, error.data());
    CALL(SQLCloseDataFile)(connection, &file, error.data());
  }
  logOff(connection);
}

TEST_F(EntryPointsTest, OpeningUnknownTablesAndProceduresFails) {
  OLD_DB::ConnectionHandle connection = logOnSample();
  ErrorText error;
  OLD_DB::DataFileHandle file = 0;
  // A name is looked up as a value; a quote in it is just a character.
  EXPECT_EQ(openFile(connection, "main.customers\" --", &file, &error), 3);
  // A failed open leaves the handle at 0, so there is nothing to close.
  EXPECT_EQ(file, 0u);
  char* buffer = nullptr;
  int32_t value = 0;
  // A procedure is refused with 8 for what it is, before any question of whether the name exists,
  // unlike the 3 for the unknown table above.
  EXPECT_EQ(CALL(SQLOpenDataFileIfRecognizedVer19)(connection, &logon_, "dbo.Proc(p)",
                                                   OLD_DB::storedProcedureDataFile, &buffer,
                                                   &value, &file, error.data()), 8);
  logOff(connection);
}

// ---- Handles and records that are not the driver's ------------------------------------

TEST_F(EntryPointsTest, RefusesHandlesAndRecordsThatAreNotItsOwn) {
  OLD_DB::ConnectionHandle connection = logOnSample();
  // A second connection is needed to show that a data file cannot be closed through a connection
  // it was not opened on, and that logging off ends what is still open.
  OLD_DB::ConnectionHandle other = logOnSample();
  const OLD_DB::ConnectionHandle foreign = 0x7ffffff0;
  ErrorText error;
  // Accepts a result when it is 7 and comes with a message. The call is evaluated as the argument,
  // so its error text is already there to look at; it is then cleared so that the next check
  // cannot pass on an old message.
  auto refused = [&](PhysDbError result) {
    bool ok = result == 7 && !error.utf8().empty();
    error = ErrorText();
    return ok;
  };

  std::vector<char*> names(10);
  std::vector<int16_t> types(10);
  int32_t count = 0;
  PreQETableListOptions options{};
  EXPECT_TRUE(refused(CALL(SQLFetchTableNameListVer19)(foreign, &logon_, names.data(),
                                                        types.data(), 10, &count, &options,
                                                        error.data())));
  PreQETableInfo* tableInfo = nullptr;
  int32_t value = 4;
  EXPECT_TRUE(refused(CALL(SQLGetTableInfo)(foreign, "customers", 1, 1, &value, &tableInfo,
                                            error.data())));
  OLD_DB::DataFileHandle file = 0;
  EXPECT_TRUE(refused(openFile(foreign, "customers", &file, &error)));

  // Records that were never handed out stay untouched.
  PreQETableInfo stackInfo{};
  PreQETableInfo* stackInfoPointer = &stackInfo;
  EXPECT_TRUE(refused(CALL(SQLFreeTableInfo)(&stackInfoPointer, error.data())));
  // A refused record is neither freed nor cleared, and the caller's pointer stays as it was, in
  // contrast to a successful free, which sets it to null.
  EXPECT_EQ(stackInfoPointer, &stackInfo);
  PreQEDataFileInfo stackFile{};
  PreQEDataFileInfo* stackFilePointer = &stackFile;
  EXPECT_TRUE(refused(CALL(SQLFreeDataFileInfo)(&stackFilePointer, error.data())));
  PreQEIndexInfo stackIndex{};
  PreQEIndexInfo* stackIndexPointer = &stackIndex;
  EXPECT_TRUE(refused(CALL(SQLFreeDataFileIndexInfo)(&stackIndexPointer, error.data())));
  // The text equals a name the library does list, but this array was not handed out by it. The
  // refusal shows that strings are recognised by their address and not by their contents; the join
  // code 3 below makes the same point.
  char text[] = "main.customers";
  char* foreignNames[] = {text};
  EXPECT_TRUE(refused(CALL(SQLFreeTableNameList)(foreignNames, 1, error.data())));
  char quote[] = "'";
  EXPECT_TRUE(refused(CALL(SQLFreeQuoteCharInfoFromServer)(quote, error.data())));
  int16_t code = 3;
  int16_t* codes[] = {&code};
  EXPECT_TRUE(refused(CALL(SQLFreeJoinOptionInfo)(codes, 1, error.data())));

  // A record of one kind is not given back as another.
  ASSERT_EQ(openFile(connection, "customers", &file, &error), 0);
  PreQEDataFileInfo* info = nullptr;
  ASSERT_EQ(CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data()), 0);
  // This address does come from the library, but as data file information. The library has to know
  // the kind of each record as well as its address, or it would free this one as the wrong type.
  // `info` must survive the refusal, since it is given back properly below.
  PreQETableInfo* disguised = reinterpret_cast<PreQETableInfo*>(info);
  EXPECT_TRUE(refused(CALL(SQLFreeTableInfo)(&disguised, error.data())));
  PreQEIndexInfo* indexes = nullptr;
  EXPECT_TRUE(refused(CALL(SQLFetchDataFileIndexInfo)(file, &stackFile, &indexes, error.data())));
  EXPECT_TRUE(refused(CALL(SQLFetchDataFileInfo)(file + 1000, 1, &info, error.data())));

  // A data file belongs to its connection; after its close it is gone.
  OLD_DB::DataFileHandle copy = file;
  // A copy of the handle is passed because a successful close sets the caller's variable to 0, and
  // `file` is still needed for the proper close.
  EXPECT_TRUE(refused(CALL(SQLCloseDataFile)(other, &copy, error.data())));
  // Keeps the address, since the free call clears `info`. Giving the same address back a second
  // time must then be refused and not free it twice.
  PreQEDataFileInfo* again = info;
  EXPECT_EQ(CALL(SQLFreeDataFileInfo)(&info, error.data()), 0);
  EXPECT_TRUE(refused(CALL(SQLFreeDataFileInfo)(&again, error.data())));
  EXPECT_EQ(CALL(SQLCloseDataFile)(connection, &file, error.data()), 0);
  // Handle 0 is what a failed open or a finished close leaves behind, so closing it has to be a
  // plain refusal as well.
  copy = file = 0;
  EXPECT_TRUE(refused(CALL(SQLCloseDataFile)(connection, &copy, error.data())));

  // Logging off ends the connection's data files.
  ASSERT_EQ(openFile(other, "orders", &file, &error), 0);
  logOff(other);
  EXPECT_TRUE(refused(CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data())));
  logOff(connection);
}

// Lists of one catalog may hand out the same strings: each list gives its
// own back, in either order, and a string given back once more than it was
// handed out is refused.
TEST_F(EntryPointsTest, ListsHeldTogetherGiveBackTheirOwnStrings) {
  OLD_DB::ConnectionHandle connection = logOnSample();
  ErrorText error;
  // The arrays and the count of one fetched list, kept together so that two lists can be held at
  // once and given back separately.
  struct List {
    std::vector<char*> names = std::vector<char*>(20);
    std::vector<char*> descriptions = std::vector<char*>(20);
    std::vector<int16_t> types = std::vector<int16_t>(20);
    int32_t count = 0;
  };
  PreQETableListOptions options{};
  auto fetch = [&](List& list) {
    return CALL(SQLFetchTableNameListWithDescriptions)(
        connection, &logon_, list.names.data(), list.descriptions.data(), list.types.data(), 20,
        &list.count, &options, error.data());
  };
  auto giveBack = [&](List& list) {
    return CALL(SQLFreeTableNameListWithDescriptions)(list.names.data(), list.descriptions.data(),
                                                       list.count, error.data());
  };
  for (bool firstBackFirst : {true, false}) {
    SCOPED_TRACE(firstBackFirst ? "first list given back first" : "second list given back first");
    List first, second;
    ASSERT_EQ(fetch(first), 0) << error.utf8();
    ASSERT_EQ(fetch(second), 0) << error.utf8();
    ASSERT_GT(first.count, 0);
    ASSERT_EQ(first.count, second.count);
    // Names the two lists by the order in which they go back, so one body serves both rounds. A
    // library that freed shared strings with the first list would fail in the lookups on the later
    // one.
    List& early = firstBackFirst ? first : second;
    List& late = firstBackFirst ? second : first;
    EXPECT_EQ(giveBack(early), 0) << error.utf8();
    // The later list's names are still good to ask for.
    for (int32_t i = 0; i < late.count; ++i) {
      PreQETableInfo* info = nullptr;
      int32_t value = 4;
      ASSERT_EQ(CALL(SQLGetTableInfo)(connection, late.names[i], 0, 0, &value, &info,
                                      error.data()), 0) << late.names[i];
      // Both strings come from the library in the same code page, so they can be compared directly
      // without converting either.
      EXPECT_STREQ(info->qualifiedName, late.names[i]);
      EXPECT_EQ(CALL(SQLFreeTableInfo)(&info, error.data()), 0);
    }
    EXPECT_EQ(giveBack(late), 0) << error.utf8();
    // By now each string has gone back as often as it was handed out, twice in all, so one more
    // return must be refused.
    EXPECT_EQ(giveBack(late), 7);
    // Drops the text of the refusal that was expected, so it cannot appear in a failure message of
    // the next round.
    error = ErrorText();
  }
  logOff(connection);
}

// Leaves a data file, its field information, a table record and a list with descriptions
// outstanding on an open connection, then terminates the library. What the library handed out must
// be freed by the termination itself.
TEST_F(EntryPointsTest, TerminationFreesWhatWasNeverGivenBack) {
  OLD_DB::ConnectionHandle connection = logOnSample();
  OLD_DB::DataFileHandle file = 0;
  ErrorText error;
  ASSERT_EQ(openFile(connection, "order_lines", &file, &error), 0);
  PreQEDataFileInfo* info = nullptr;
  ASSERT_EQ(CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data()), 0);
  PreQETableInfo* tableInfo = nullptr;
  int32_t value = 4;
  ASSERT_EQ(CALL(SQLGetTableInfo)(connection, "orders", 1, 1, &value, &tableInfo, error.data()), 0);
  std::vector<char*> names(10), descriptions(10);
  std::vector<int16_t> types(10);
  int32_t count = 0;
  PreQETableListOptions options{};
  ASSERT_EQ(CALL(SQLFetchTableNameListWithDescriptions)(connection, &logon_, names.data(),
                                                        descriptions.data(), types.data(), 10,
                                                        &count, &options, error.data()), 0);

  // The sanitizer build checks that nothing of this is left when the driver
  // terminates.
  ASSERT_EQ(CALL(SQLTermPhysicalDatabase)(error.data()), 0);
  // After termination the old record and the old connection are unknown to the library, so both
  // calls answer 7 instead of touching memory that is gone. The logoff is called directly because
  // the logOff helper expects success. SetUp initialises the library again for whichever test
  // comes next.
  EXPECT_TRUE(CALL(SQLFreeTableInfo)(&tableInfo, error.data()) == 7);
  EXPECT_EQ(CALL(SQLLogOffSQLServer)(connection, error.data()), 7);
}

}  // namespace
