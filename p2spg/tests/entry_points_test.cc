// The PostgreSQL legacy driver as the driver uses it: the built library
// loaded through the platform layer, its entry points bound by name and
// called with the interface's records, against the tests' own cluster. What
// it reports is compared with what the same catalog gives straight through
// libpq.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <olddb/olddb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "legacy_library.h"
#include "test_cluster.h"
#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/wide_string.h"

namespace {

using OLD_DB::PhysDbError;
using vldb::pg::testing::Cluster;
using vldb::pg::testing::Reference;
using vldb::pg::testing::Rows;
using vldb::legacy_driver::testing::ErrorText;
using vldb::legacy_driver::testing::lib;
using vldb::legacy_driver::testing::narrow;
using vldb::legacy_driver::testing::utf8;

// A free port: nothing listens there.
std::string closedPort() {
  // The neighbour of the cluster's own port: 54321 gives 54322, and 65535, the highest port there
  // is, gives 65534, so the result stays a valid number.
  const Cluster& c = Cluster::get();
  return std::to_string(std::stoi(c.port) == 65535 ? 65534 : std::stoi(c.port) + 1);
}

// Logon values in UTF-8. The first three are converted to the test's code page on their way into
// the logon record; the password is passed on byte for byte.
struct Logon {
  std::string server, database, user, password;
};

// Goes through the cluster's socket directory, with the port after a colon; an absolute path in
// the place of the host is what makes the server value a socket directory.
Logon testRole() {
  const Cluster& c = Cluster::get();
  return {c.socketDir + ":" + c.port, c.database, c.user, c.password};
}

// Brackets each test between the driver's start and its end, and keeps what the tests share: the
// code page they speak, the last logon record and a reference connection of their own. A test
// usually logs on, asks the driver, asks the catalog the same thing through reference_, compares
// the two and logs off.
class PgEntryPointsTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test calls into a library that
  // did not load. The language is set each time, so a test starts from the same code page whatever
  // an earlier one chose.
  void SetUp() override {
    ASSERT_TRUE(lib().loaded()) << P2SPG_LIBRARY;
    ErrorText error;
    ASSERT_EQ(CALL(SQLInitPhysicalDatabase)(error.data()), 0);
    setLanguage("");
  }
  void TearDown() override {
    ErrorText error;
    EXPECT_EQ(CALL(SQLTermPhysicalDatabase)(error.data()), 0);
  }

  // Tells the driver the language and works out the code page from the same code. The two must
  // change together: narrow and utf8 use codePage_ for what goes in and comes out, and with only
  // one side changed, names outside ASCII would no longer compare equal. The code is widened char
  // by char, which is right for ASCII codes only.
  void setLanguage(const char* code) {
    CALL(SetPLangCode)(code);
    std::u16string wide(code, code + std::strlen(code));
    codePage_ = vldb::codePageForLanguage(wide.c_str());
  }

  // Fills the fixture's own record, which list later hands to the driver beside the connection.
  // Only one thread may use it at a time; parallel logons call logOnWith with a record each.
  PhysDbError logOn(const Logon& values, OLD_DB::ConnectionHandle* connection, ErrorText* error) {
    return logOnWith(&logon_, values, connection, error);
  }
  // The logon into `logon`, a record of the caller's own.
  PhysDbError logOnWith(PreQELogonInfo* logon, const Logon& values,
                        OLD_DB::ConnectionHandle* connection, ErrorText* error) const {
    // Zeroed first, so that fields not set here are zero and nothing is left of an earlier logon.
    // snprintf then cuts a value that is too long for its field and still terminates it.
    std::memset(logon, 0, sizeof *logon);
    std::snprintf(logon->serverName, sizeof logon->serverName, "%s",
                  narrow(values.server, codePage_).c_str());
    std::snprintf(logon->databaseName, sizeof logon->databaseName, "%s",
                  narrow(values.database, codePage_).c_str());
    std::snprintf(logon->userID, sizeof logon->userID, "%s",
                  narrow(values.user, codePage_).c_str());
    // The password travels as an argument of its own and is not put into the logon record.
    char password[512] = {};
    std::snprintf(password, sizeof password, "%s", values.password.c_str());
    PreQELogonOptions options{12, 0, 0, 0, 0};
    return CALL(SQLLogOnSQLServerWithExtendableOptions)(logon, connection, password, 1,
                                                        &options, error->data());
  }

  // Its checks are not fatal: after a failed logon the test goes on with the handle 0, and its
  // later calls report their own failures as well.
  OLD_DB::ConnectionHandle logOnTestRole() {
    OLD_DB::ConnectionHandle connection = 0;
    ErrorText error;
    EXPECT_EQ(logOn(testRole(), &connection, &error), 0) << error.utf8();
    EXPECT_NE(connection, 0u);
    return connection;
  }

  void logOff(OLD_DB::ConnectionHandle connection) {
    ErrorText error;
    EXPECT_EQ(CALL(SQLLogOffSQLServer)(connection, error.data()), 0) << error.utf8();
  }

  // Equality looks at name, description and type, but the order at the name alone. That is enough
  // for comparing two sorted lists as long as no name comes twice, which the schema and the
  // argument types in the names see to. The output operator is what gtest prints for an entry when
  // lists differ.
  struct Listed {
    std::string name, description;
    int16_t type;
    bool operator<(const Listed& o) const { return name < o.name; }
    friend std::ostream& operator<<(std::ostream& out, const Listed& l) {
      return out << l.name << " [" << l.type << "] " << l.description;
    }
    bool operator==(const Listed& o) const {
      return name == o.name && description == o.description && type == o.type;
    }
  };
  // The list with descriptions, given back at once.
  std::vector<Listed> list(OLD_DB::ConnectionHandle connection,
                           const PreQETableListOptions* options = nullptr,
                           int32_t capacity = 100) {
    // The arrays are the caller's and hold capacity entries; the driver fills in the texts and
    // says in count how many entries it used. Only those are read and given back.
    std::vector<char*> names(capacity), descriptions(capacity);
    std::vector<int16_t> types(capacity);
    int32_t count = 0;
    ErrorText error;
    // Options of all zeros ask for everything: no kind is picked and both patterns are empty.
    PreQETableListOptions none{};
    PreQETableListOptions* opts = const_cast<PreQETableListOptions*>(options ? options : &none);
    EXPECT_EQ(CALL(SQLFetchTableNameListWithDescriptions)(connection, &logon_, names.data(),
                                                          descriptions.data(), types.data(),
                                                          capacity, &count, opts, error.data()),
              0)
        << error.utf8();
    std::vector<Listed> out;
    // The texts are copied into strings of the test's own here, because the call below gives the
    // driver's texts back. A null description counts as an empty one, as the reference query
    // writes it.
    for (int32_t i = 0; i < count; ++i) {
      out.push_back({utf8(names[i], codePage_),
                     descriptions[i] ? utf8(descriptions[i], codePage_) : "", types[i]});
    }
    // Compared in name order.
    std::sort(out.begin(), out.end());
    // Takes the same arrays and the count the list call returned, not the capacity; the slots
    // after count hold no texts.
    EXPECT_EQ(CALL(SQLFreeTableNameListWithDescriptions)(names.data(), descriptions.data(),
                                                         count, error.data()),
              0)
        << error.utf8();
    return out;
  }

  // What the same role reads straight from the standard catalog views:
  // tables and views from information_schema (foreign tables among the
  // tables), materialised views from pg_matviews.
  std::vector<Listed> referenceList(const std::string& where = "TRUE") {
    // The condition in where applies to the finished union, so it can use its column names: s
    // schema, n name, t type (1 table, 2 routine, 3 view) and d description. A routine's
    // specific_name ends in an underscore and its oid, which the pattern cuts out to look up
    // arguments and comment. A name that occurs twice in a schema gets its arguments, as in
    // Proc(customer_count(min_id integer)).
    Rows rows = reference_.rows(
        "SELECT * FROM ("
        " SELECT table_schema, table_name, CASE table_type WHEN 'VIEW' THEN 3 ELSE 1 END AS t,"
        "   coalesce(obj_description(format('%I.%I', table_schema, table_name)::regclass,"
        "            'pg_class'), '') AS d"
        " FROM information_schema.tables"
        " WHERE table_schema NOT IN ('pg_catalog', 'information_schema')"
        " UNION ALL"
        " SELECT schemaname, matviewname, 3, ''"
        " FROM pg_matviews WHERE has_table_privilege(format('%I.%I', schemaname, matviewname), 'SELECT')"
        " UNION ALL"
        // Routines by the standard view, an overloaded name with its
        // argument types.
        " SELECT routine_schema, 'Proc(' || routine_name || CASE WHEN count(*) OVER w > 1 THEN"
        "   '(' || pg_get_function_identity_arguments("
        "     substring(specific_name from '_([0-9]+)$')::oid) || ')' ELSE '' END || ')', 2,"
        "   coalesce(obj_description(substring(specific_name from '_([0-9]+)$')::oid, 'pg_proc'), '')"
        " FROM information_schema.routines WHERE routine_schema IN ('sales', 'reporting')"
        " WINDOW w AS (PARTITION BY routine_schema, routine_name)"
        ") AS r(s, n, t, d) WHERE " + where);
    // Put together and sorted the same way as in list, so the two results can be compared as whole
    // vectors.
    std::vector<Listed> out;
    for (const auto& row : rows) {
      out.push_back({row[0] + "." + row[1], row[3], static_cast<int16_t>(std::stoi(row[2]))});
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // The record of the last logOn; list passes it to the driver, so it has to stay as the logon
  // left it.
  PreQELogonInfo logon_{};
  std::uint32_t codePage_ = 0;
  Reference reference_;
};

// ---- Logon ------------------------------------------------------------------------

TEST_F(PgEntryPointsTest, LogonValuesAndHowFailuresAreReported) {
  const Cluster& c = Cluster::get();
  struct Case {
    const char* what;
    Logon values;
    PhysDbError code;
    const char* inMessage;
  };
  // Code 0 is success, 3 a database that does not exist, 4 a server that cannot be reached, 6 a
  // refused role or password and 7 a server value that cannot be read. An empty inMessage is found
  // in any text, so those cases check the code alone.
  const Case cases[] = {
      {"socket directory and port", testRole(), 0, ""},
      {"host and port", {"127.0.0.1:" + c.port, c.database, c.user, c.password}, 0, ""},
      {"IPv4 address in brackets", {"[127.0.0.1]:" + c.port, c.database, c.user, c.password}, 0, ""},
      {"wrong password", {"127.0.0.1:" + c.port, c.database, c.user, "not-" + c.password}, 6,
       "password authentication failed"},
      {"no password", {"127.0.0.1:" + c.port, c.database, c.user, ""}, 6, "password"},
      {"unknown role", {"127.0.0.1:" + c.port, c.database, "nobody_here", c.password}, 6,
       "nobody_here"},
      {"unknown database", {c.socketDir + ":" + c.port, "no_such_db", c.user, c.password}, 3,
       "no_such_db"},
      {"nothing listens", {"127.0.0.1:" + closedPort(), c.database, c.user, c.password}, 4,
       "refused"},
      {"no such socket directory", {"/nonexistent/p2spg:" + c.port, c.database, c.user, c.password},
       4, "/nonexistent/p2spg"},
      {"port not a number", {"127.0.0.1:54x", c.database, c.user, c.password}, 7, "127.0.0.1:54x"},
      {"two colons", {"a:1:2", c.database, c.user, c.password}, 7, "a:1:2"},
      // Values are parameters of their own: a connection string in one of
      // them is only a strange name.
      {"a connection string as the database",
       {c.socketDir + ":" + c.port, "dbname=postgres user=postgres", c.user, c.password}, 3,
       "dbname=postgres user=postgres"},
      {"a connection string as the role",
       {c.socketDir + ":" + c.port, c.database, "postgres password=x", c.password}, 6, ""},
      {"a connection string as the password",
       {"127.0.0.1:" + c.port, c.database, c.user, c.password + "' user='postgres"}, 6,
       "password authentication failed"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Starts at 0 so that the check below shows a failed logon left no handle behind.
    OLD_DB::ConnectionHandle connection = 0;
    ErrorText error;
    EXPECT_EQ(logOn(test.values, &connection, &error), test.code) << error.utf8();
    EXPECT_NE(error.utf8().find(test.inMessage), std::string::npos) << error.utf8();
    // The password never reaches a message.
    if (!test.values.password.empty()) {
      // Left out for the empty password, because an empty text is found in every message and the
      // check could not pass.
      EXPECT_EQ(error.utf8().find(test.values.password), std::string::npos) << error.utf8();
    }
    if (test.code == 0) {
      EXPECT_NE(connection, 0u);
      logOff(connection);
    } else {
      EXPECT_EQ(connection, 0u);
    }
  }
}

// A server that takes the connection and never answers: the logon gives
// up after libpq's connect timeout (PGCONNECT_TIMEOUT; 2 seconds is the
// least libpq waits) with code 5 and libpq's message.
TEST_F(PgEntryPointsTest, ALogonGivesUpWhenTheServerNeverAnswers) {
  // The address leaves its port at 0, so the system picks a free one when the socket is bound;
  // getsockname then tells which. Binding to the loopback address keeps the listener out of reach
  // of other machines.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The system completes the connection into the backlog; nobody accepts it.
  ASSERT_EQ(listen(listener, 4), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The port comes back in network byte order.
  const std::string port = std::to_string(ntohs(address.sin_port));

  const char* before = std::getenv("PGCONNECT_TIMEOUT");
  // Copied before setenv, which may overwrite or free the text getenv pointed to. After that,
  // before only serves to tell whether the variable was set at all.
  const std::string saved = before != nullptr ? before : "";
  // The driver runs in this process, so its libpq sees the changed environment. The setting holds
  // for the whole process and has to be put back before another test logs on.
  setenv("PGCONNECT_TIMEOUT", "2", 1);
  const Cluster& c = Cluster::get();
  OLD_DB::ConnectionHandle connection = 0;
  ErrorText error;
  EXPECT_EQ(logOn({"127.0.0.1:" + port, c.database, c.user, c.password}, &connection, &error), 5)
      << error.utf8();
  // The message has to name the reason and the port that was tried, and must not carry the
  // password.
  EXPECT_NE(error.utf8().find("timeout expired"), std::string::npos) << error.utf8();
  EXPECT_NE(error.utf8().find(port), std::string::npos) << error.utf8();
  EXPECT_EQ(error.utf8().find(c.password), std::string::npos) << error.utf8();
  EXPECT_EQ(connection, 0u);
  // A variable that was not set is removed again rather than set to an empty text, so later logons
  // see the environment as it was.
  if (before != nullptr) {
    setenv("PGCONNECT_TIMEOUT", saved.c_str(), 1);
  } else {
    unsetenv("PGCONNECT_TIMEOUT");
  }
  // Closed only after the logon has given up; with no listener the connection would be refused at
  // once, which is code 4 and not the timeout's 5.
  close(listener);
}

TEST_F(PgEntryPointsTest, TheSessionIsTheRolesOwnAndEndsWithTheLogoff) {
  // The server sees one session of the driver's role and application name
  // while it is logged on, and none after.
  const char* sessions =
      "SELECT count(*) FROM pg_stat_activity "
      "WHERE application_name = 'p2spg' AND usename = current_user";
  // The count is read through the reference connection and picks sessions by the driver's
  // application name, so that it speaks for the driver's session alone.
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  EXPECT_EQ(reference_.rows(sessions)[0][0], "1");
  logOff(connection);
  // Each round asks the server again, and the loop gives up after 1000 rounds; the check after it
  // then fails instead of the test hanging.
  for (int i = 0; i < 1000 && reference_.rows(sessions)[0][0] != "0"; ++i) {
    std::this_thread::yield();  // the server notices the end of a session soon after
  }
  EXPECT_EQ(reference_.rows(sessions)[0][0], "0");
  ErrorText error;
  // The first logoff ended the handle, so using it again is an invalid argument, code 7.
  EXPECT_EQ(CALL(SQLLogOffSQLServer)(connection, error.data()), 7) << "a second logoff";
}

// ---- Driver-level questions ----------------------------------------------------------

TEST_F(PgEntryPointsTest, DriverLevelAnswers) {
  // The calls down to the join options need no logon: they are given null or 0 where a connection
  // would go, so they have to be answered by the driver alone.
  ErrorText error;
  int16_t mode = -1;
  EXPECT_EQ(CALL(SQLGetThreadSafeModeForDriver)(nullptr, nullptr, &mode, error.data()), 0);
  // Compared with what the test's own libpq says, then with 1, because the parallel sessions
  // tested further down rely on a libpq that is safe to use from several threads.
  EXPECT_EQ(mode, PQisthreadsafe() ? 1 : 0);
  EXPECT_EQ(mode, 1);

  // The driver fills at most four names and says how many it used; the free below is given that
  // count.
  char* names[4] = {};
  int16_t count = 0;
  char buffer[64] = {};
  ASSERT_EQ(CALL(SQLFetchDatabaseNameVer17)(names, 4, &count, buffer, error.data()), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "PostgreSQL");
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // text begins with the name.
  EXPECT_EQ(std::string(buffer).rfind("PostgreSQL", 0), 0u) << buffer;
  EXPECT_EQ(CALL(SQLFreeDatabaseNameVer17)(names, count, error.data()), 0);

  char* quote = nullptr;
  ASSERT_EQ(CALL(SQLGetQuoteCharInfoFromServer)(0, &quote, error.data()), 0);
  EXPECT_STREQ(quote, "\"");
  EXPECT_EQ(CALL(SQLFreeQuoteCharInfoFromServer)(quote, error.data()), 0);

  // Capabilities the server really has, and those this driver does not
  // offer.
  const std::pair<int32_t, int32_t> capabilities[] = {{1, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 1},
                                                      {11, 1}, {13, 0}, {15, 1}, {99, 0}};
  for (auto [capability, expected] : capabilities) {
    // -1 is none of the expected answers, so a call that returns 0 without writing an answer is
    // noticed.
    int32_t answer = -1;
    EXPECT_EQ(CALL(SQLGetCapability)(nullptr, 0, capability, &answer, error.data()), 0);
    EXPECT_EQ(answer, expected) << "capability " << capability;
  }
  // Every join kind offered is one PostgreSQL runs.
  int16_t* options[16] = {};
  // The driver fills an array of pointers of the test's with room for 16 and reports 9 of them in
  // use; exactly those go back through the free call.
  int16_t joins = 0;
  ASSERT_EQ(CALL(SQLFetchJoinOptionInfo)(options, 16, &joins, error.data()), 0);
  EXPECT_EQ(joins, 9);
  EXPECT_EQ(CALL(SQLFreeJoinOptionInfo)(options, joins, error.data()), 0);
  // An aggregate without GROUP BY gives exactly one row however many rows are joined, so one row
  // means that the server accepted and ran the joins. The full join compares with = because
  // PostgreSQL refuses one whose condition it can neither merge nor hash; the right join has no
  // such limit.
  EXPECT_EQ(reference_.rows("SELECT count(*) FROM sales.customers a "
                            "FULL JOIN sales.customers b ON a.customer_id = b.customer_id "
                            "RIGHT JOIN sales.customers d ON d.customer_id >= b.customer_id")
                .size(),
            1u);
}

// ---- Table lists -------------------------------------------------------------------

TEST_F(PgEntryPointsTest, TheListIsWhatTheRoleMayReadInEverySchema) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  // The whole list is compared with the catalog first. The named checks after it make sure that
  // the interesting kinds are really there, which two lists that agree do not show by themselves.
  std::vector<Listed> listed = list(connection);
  std::vector<Listed> expected = referenceList();
  EXPECT_EQ(listed, expected);
  // What the schema holds: a table with a comment, a view, a materialised
  // view, a foreign table, a non-ASCII name; the schema the role may not use
  // is left out.
  auto has = [&](const std::string& name, int16_t type) {
    // Name and type have to belong to the same entry, so a view listed as a table is not found.
    return std::any_of(listed.begin(), listed.end(),
                       [&](const Listed& l) { return l.name == name && l.type == type; });
  };
  EXPECT_TRUE(has("sales.customers", 1));
  EXPECT_TRUE(has("sales.active_customers", 3));
  EXPECT_TRUE(has("sales.order_totals", 3));
  EXPECT_TRUE(has("reporting.tarifs", 1));
  EXPECT_TRUE(has("sales.régions", 1));
  EXPECT_FALSE(has("hidden.secrets", 1));
  // The comment has to arrive as it stands in the catalog. That the table is in the list at all
  // was checked above, so the loop does find it.
  for (const Listed& l : listed) {
    if (l.name == "sales.customers") {
      EXPECT_EQ(l.description, "Kunden und ihre Adressen");
    }
  }
  logOff(connection);
}

TEST_F(PgEntryPointsTest, ListOptionsSelectKindsNamesAndSchemas) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  struct Case {
    const char* what;
    int16_t tables, views;
    const char* name;
    const char* schema;
    const char* where;
  };
  // Picking neither tables nor views means no choice of kind, so those cases list routines too.
  // The pattern is matched against a routine's bare name while the reference has the wrapped one,
  // hence the second LIKE with Proc( in front. In r_gions the underscore matches one character,
  // which é has to be although it takes two bytes in UTF-8.
  const Case cases[] = {
      {"tables only", 1, 0, "", "", "t = 1"},
      {"views only", 0, 1, "", "", "t = 3"},
      {"names by pattern", 0, 0, "order%", "", "(n LIKE 'order%' OR n LIKE 'Proc(order%')"},
      {"a schema by pattern", 0, 0, "", "report%", "s LIKE 'report%'"},
      {"a non-ASCII name", 1, 1, "r_gions", "sales", "n = 'régions'"},
      {"nothing", 0, 0, "no_such%", "", "FALSE"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Slot 0 picks tables and slot 1 views; the first text is the pattern for names and the second
    // the one for schemas.
    PreQETableListOptions options{};
    options.selectionValues[0] = test.tables;
    options.selectionValues[1] = test.views;
    std::snprintf(options.selectionText1, sizeof options.selectionText1, "%s", test.name);
    std::snprintf(options.selectionText2, sizeof options.selectionText2, "%s", test.schema);
    EXPECT_EQ(list(connection, &options), referenceList(test.where));
  }
  // A list stops at its capacity.
  EXPECT_EQ(list(connection, nullptr, 2).size(), 2u);
  logOff(connection);
}

TEST_F(PgEntryPointsTest, NamesInAnotherCodePage) {
  // Set before the logon, so that the logon values are already written in the code page the driver
  // expects.
  setLanguage("de");  // Windows-1252
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  std::vector<Listed> listed = list(connection);
  // The driver's texts are read as Windows-1252 and must come out as the same UTF-8 the server
  // gives directly; the list has names with é and ö in it.
  EXPECT_EQ(listed, referenceList());
  ErrorText error;
  PreQETableInfo* info = nullptr;
  // In Windows-1252 the é is one byte, in UTF-8 two. The lookup only succeeds if the driver
  // converts the name before it asks the server.
  const std::string name = narrow("sales.régions", codePage_);
  ASSERT_EQ(CALL(SQLGetTableInfo)(connection, name.c_str(), 0, 0, nullptr, &info, error.data()), 0)
      << error.utf8();
  EXPECT_EQ(utf8(info->tableName, codePage_), "régions");
  EXPECT_EQ(CALL(SQLFreeTableInfo)(&info, error.data()), 0);
  logOff(connection);
}

// ---- Table information ----------------------------------------------------------------

TEST_F(PgEntryPointsTest, TableInformationByListedAndByPostgresName) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  struct Case {
    const char* name;
    int32_t kind;
    PhysDbError code;
    const char* own;
    const char* schema;
    int16_t type;
  };
  // The kind limits what a name may find: 0 takes a relation or a routine, 1 relations only and 5
  // routines only, while 9 is refused as an argument with code 7. So sales.orders_of is found with
  // 0 and not with 1. A schema the role may not use gives code 6 rather than the 3 of a name that
  // does not exist.
  const Case cases[] = {
      {"sales.customers", 0, 0, "customers", "sales", 1},
      {"sales.active_customers", 1, 0, "active_customers", "sales", 3},
      {"reporting.Kennzahlen", 0, 0, "Kennzahlen", "reporting", 1},
      {"\"reporting\".\"Kennzahlen\"", 1, 0, "Kennzahlen", "reporting", 1},
      {"sales.order_totals", 1, 0, "order_totals", "sales", 3},
      {"customers", 1, 3, "", "", 0},        // sales is not on the search path
      {"hidden.secrets", 1, 6, "", "", 0},   // the role may not use the schema
      {"sales.no_such_table", 0, 3, "", "", 0},
      {"sales.(", 1, 3, "", "", 0},  // no name PostgreSQL can read
      {"sales.customers", 5, 3, "", "", 0},  // no procedure of that name
      {"sales.Proc(orders_of)", 5, 0, "orders_of", "sales", 2},
      {"sales.orders_of", 0, 0, "orders_of", "sales", 2},
      {"sales.Proc(customer_count(min_id integer))", 5, 0, "customer_count(min_id integer)",
       "sales", 2},
      {"sales.orders_of", 1, 3, "", "", 0},
      {"sales.customers", 9, 7, "", "", 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(std::string(test.name) + " kind " + std::to_string(test.kind));
    ErrorText error;
    // Null beforehand, so that the failing cases show the driver left the pointer alone or cleared
    // it.
    PreQETableInfo* info = nullptr;
    ASSERT_EQ(CALL(SQLGetTableInfo)(connection, test.name, test.kind, 0, nullptr, &info,
                                    error.data()),
              test.code)
        << error.utf8();
    if (test.code != 0) {
      EXPECT_EQ(info, nullptr);
      EXPECT_FALSE(error.utf8().empty());
      // There is no record to look at or give back after a failure.
      continue;
    }
    EXPECT_STREQ(info->tableName, test.own);
    // A routine's qualified name carries the listed form, such as sales.Proc(orders_of), while its
    // own name is the bare orders_of; a table is simply schema.name.
    EXPECT_EQ(std::string(info->qualifiedName),
              std::string(test.schema) + (test.type == 2 ? ".Proc(" : ".") + test.own +
                  (test.type == 2 ? ")" : ""));
    // The unary plus turns the field into a temporary number, so gtest's reference parameters bind
    // to that and not to the field inside the record.
    ASSERT_EQ(+info->nQualifiers, 1);
    EXPECT_STREQ(info->qualifiers[0], test.schema);
    EXPECT_EQ(+info->tableType, test.type);
    // The free call takes the address of the pointer and sets it to null, which the next check
    // relies on.
    EXPECT_EQ(CALL(SQLFreeTableInfo)(&info, error.data()), 0);
    EXPECT_EQ(info, nullptr);
  }
  logOff(connection);
}

// ---- Fields and indexes ------------------------------------------------------------

struct OpenFile {
  // Opens a data file for as long as the object lives and closes it in the destructor. The object
  // has to go before its connection is logged off, because the file ends with the connection and
  // the close would then fail; the tests keep it in an inner block or a loop body for that. A copy
  // would close the same handle twice.
  OLD_DB::ConnectionHandle connection;
  OLD_DB::DataFileHandle file = 0;
  // kind 1 a table, 2 a stored procedure
  OpenFile(OLD_DB::ConnectionHandle c, const char* name, int32_t kind = 1) : connection(c) {
    // gtest's fatal checks return from the function and cannot be used in a constructor, so a
    // failed open is only recorded and the test goes on.
    ErrorText error;
    EXPECT_EQ(CALL(SQLOpenDataFileIfRecognizedVer19)(c, nullptr, name, kind, nullptr, nullptr,
                                                     &file, error.data()),
              0)
        << name << ": " << error.utf8();
  }
  ~OpenFile() {
    ErrorText error;
    EXPECT_EQ(CALL(SQLCloseDataFile)(connection, &file, error.data()), 0) << error.utf8();
  }
};

TEST_F(PgEntryPointsTest, FieldsAreTheColumnsWithTheTypeTablesTypes) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  // Every column of these tables, compared with information_schema and
  // format_type; the legacy type and size by the README's table.
  struct Expected {
    const char* column;
    int16_t type;
    uint16_t size;
  };
  struct Table {
    const char* name;
    int16_t type;
    std::vector<Expected> columns;
  };
  // The types are the legacy field types: 6 number, 7 currency, 8 boolean, 9 date, 10 time, 11
  // string, 13 memo, 14 blob, 15 date and time, 17 64-bit integer. A string's size is its limit in
  // characters plus one, so name with 61 holds 60 characters; a memo has the size 0.
  const Table tables[] = {
      {"sales.customers", 1,
       {{"customer_id", 17, 8}, {"name", 11, 61}, {"straße", 11, 61}, {"city", 13, 0},
        {"région_code", 11, 3}, {"credit_limit", 7, 8}, {"is_active", 8, 2},
        {"customer_since", 9, 4}, {"notes", 13, 0}, {"logo", 14, 4}}},
      {"sales.products", 1,
       {{"product_id", 17, 8}, {"sku", 11, 9}, {"name", 11, 81}, {"unit_price", 7, 8},
        {"tax_rate", 13, 0}, {"weight_kg", 6, 8}, {"volume", 6, 8}, {"discontinued", 8, 2},
        {"launched", 9, 4}, {"picture", 14, 4}}},
      {"sales.orders", 1,
       {{"order_id", 17, 8}, {"customer_id", 17, 8}, {"ordered_at", 15, 8},
        {"confirmed_at", 15, 8}, {"delivery_slot", 10, 4}, {"freight", 7, 8},
        {"status", 11, 13}, {"tracking", 11, 37}, {"details", 13, 0}, {"extra", 13, 0},
        {"tags", 13, 0}, {"priority", 17, 8}}},
      {"sales.order_lines", 1,
       {{"order_id", 17, 8}, {"line_no", 17, 8}, {"product_id", 17, 8}, {"quantity", 17, 8},
        {"réduction", 7, 8}}},
      {"sales.active_customers", 3, {{"customer_id", 17, 8}, {"name", 11, 61}, {"city", 13, 0}}},
      {"sales.order_totals", 3, {{"order_id", 17, 8}, {"units", 17, 8}}},
      {"reporting.tarifs", 1, {{"code", 13, 0}, {"taux", 7, 8}}},
  };
  for (const auto& [table, type, columns] : tables) {
    SCOPED_TRACE(table);
    // Holds the schema, the part before the dot. For sales.customers it is 5 characters long, so
    // the table's own name starts at position 6.
    const std::string dot = std::string(table).substr(0, std::string(table).find('.'));
    const std::string own = std::string(table).substr(dot.size() + 1);
    // Gives name, type text, whether the column is NOT NULL, and a count that is not 0 for a
    // primary key column. System columns have numbers below 1 and dropped columns keep their place
    // in the catalog, so both are left out; the order by attnum lines the rows up with the
    // driver's fields.
    Rows reference = reference_.rows(
        "SELECT a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull::int,"
        "  (SELECT count(*) FROM pg_constraint k"
        "   WHERE k.contype = 'p' AND k.conrelid = a.attrelid AND a.attnum = ANY (k.conkey))"
        " FROM pg_attribute a WHERE a.attrelid = format('%I.%I', $1::text, $2::text)::regclass"
        "   AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attnum",
        {dot, own});
    // Lives for one round of the loop, so each file is closed before the next opens and before the
    // logoff.
    OpenFile open(connection, table);
    ErrorText error;
    PreQEDataFileInfo* info = nullptr;
    ASSERT_EQ(CALL(SQLFetchDataFileInfo)(open.file, 1, &info, error.data()), 0) << error.utf8();
    EXPECT_EQ(utf8(info->name, codePage_), own);
    EXPECT_EQ(+info->tableType, type);
    // Fatal, like the next check, because the loop uses one index for the driver's fields, the
    // reference rows and the expected columns.
    ASSERT_EQ(+info->fieldCount, static_cast<int16_t>(reference.size()));
    ASSERT_EQ(columns.size(), reference.size());
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const PreQEFieldInfo& field = info->fields[i];
      EXPECT_EQ(utf8(field.name, codePage_), reference[i][0]);
      EXPECT_EQ(utf8(field.thirdText, codePage_), reference[i][1]);
      // Bit 1 marks a primary key column and bit 2 one that is NOT NULL. A key column is always
      // NOT NULL in PostgreSQL, so it gives 3; a plain NOT NULL column gives 2.
      EXPECT_EQ(+field.fieldValue, (reference[i][3] != "0" ? 1 : 0) | (reference[i][2] == "1" ? 2 : 0))
          << reference[i][0];
      EXPECT_EQ(reference[i][0], columns[i].column);
      EXPECT_EQ(+field.fieldType, columns[i].type) << columns[i].column;
      EXPECT_EQ(+field.size, columns[i].size) << columns[i].column;
      EXPECT_EQ(+field.keyLength, columns[i].size);
    }
    EXPECT_EQ(CALL(SQLFreeDataFileInfo)(&info, error.data()), 0);
    EXPECT_EQ(info, nullptr);
  }
  logOff(connection);
}

TEST_F(PgEntryPointsTest, IndexesThePrimaryKeyFirstThenByName) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  // The numbers are zero-based positions in the table's column list. In sales.orders order_id is
  // 0, customer_id 1 and status 6, so {0, 1, 6} is the key followed by the other two indexes in
  // the order of their names.
  const std::pair<const char*, std::vector<int16_t>> tables[] = {
      // order_id; orders_by_customer on customer_id; orders_by_status on status
      {"sales.orders", {0, 1, 6}},
      // the key (order_id, line_no)
      {"sales.order_lines", {0}},
      // the key, then products_sku_key
      {"sales.products", {0, 1}},
      {"sales.active_customers", {}},
  };
  for (const auto& [table, firstFields] : tables) {
    SCOPED_TRACE(table);
    OpenFile open(connection, table);
    ErrorText error;
    PreQEIndexInfo* indexes = nullptr;
    ASSERT_EQ(CALL(SQLFetchDataFileIndexInfo)(open.file, nullptr, &indexes, error.data()), 0)
        << error.utf8();
    // A view has no indexes. The call still succeeds and leaves the pointer null, so there is
    // nothing to give back.
    if (firstFields.empty()) {
      EXPECT_EQ(indexes, nullptr);
      continue;
    }
    ASSERT_NE(indexes, nullptr);
    ASSERT_EQ(+indexes->indexCount, static_cast<int16_t>(firstFields.size()));
    for (std::size_t i = 0; i < firstFields.size(); ++i) {
      // Only the first key column of each index is checked; a key of two columns, such as
      // (order_id, line_no), therefore counts with its first.
      EXPECT_EQ(+indexes->indexes[i].keyFields[0], firstFields[i]) << i;
    }
    EXPECT_EQ(CALL(SQLFreeDataFileIndexInfo)(&indexes, error.data()), 0);
  }
  logOff(connection);
}

// ---- Foreign keys ---------------------------------------------------------------------

TEST_F(PgEntryPointsTest, LinkPathsAreTheForeignKeysBetweenTheTables) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  // Every foreign key the role can see, straight from information_schema.
  Rows keys = reference_.rows(
      "SELECT cn.nspname || '.' || c.relname, fn.nspname || '.' || f.relname, c.relname, f.relname,"
      "  (SELECT string_agg(attname, ',' ORDER BY s) FROM generate_subscripts(k.conkey, 1) s"
      "   JOIN pg_attribute ON attrelid = k.conrelid AND attnum = k.conkey[s]),"
      "  (SELECT string_agg(attname, ',' ORDER BY s) FROM generate_subscripts(k.confkey, 1) s"
      "   JOIN pg_attribute ON attrelid = k.confrelid AND attnum = k.confkey[s])"
      " FROM pg_constraint k JOIN pg_class c ON c.oid = k.conrelid"
      " JOIN pg_class f ON f.oid = k.confrelid"
      " JOIN pg_namespace cn ON cn.oid = c.relnamespace JOIN pg_namespace fn ON fn.oid = f.relnamespace"
      " WHERE k.contype = 'f' ORDER BY 1, 2, k.conname");
  // Rows of this query hold the two listed names, the two own names and the two field lists, in
  // this order. The fixed number makes sure there are keys to compare; with none at all, the
  // expected lists below would be empty too.
  ASSERT_EQ(keys.size(), 4u);
  // Asks for the links between two tables and writes each as
  // orders(customer_id)->customers(customer_id), which is easy to compare and to read in a
  // failure. A null name leaves that side open to any table.
  auto links = [&](const char* first, const char* second) {
    ErrorText error;
    PreQELinkPathInfo* path = nullptr;
    EXPECT_EQ(CALL(SQLGetTableLinkPathInfo)(connection, second, first, 0, 0, &path, error.data()),
              0)
        << error.utf8();
    std::vector<std::string> out;
    // The path may be null when there are no links, so that is tested before its count is read.
    for (int16_t i = 0; path != nullptr && i < path->linkCount; ++i) {
      const PreQETableLink& link = path->links[i];
      std::string text = utf8(link.firstTable, codePage_) + "(";
      for (int16_t f = 0; f < link.fieldCount; ++f) {
        text += (f ? "," : "") + utf8(link.firstFields[f], codePage_);
      }
      text += ")->" + utf8(link.secondTable, codePage_) + "(";
      for (int16_t f = 0; f < link.fieldCount; ++f) {
        text += (f ? "," : "") + utf8(link.secondFields[f], codePage_);
      }
      out.push_back(text + ")");
    }
    // Called whatever came back; giving back the answer to a question without links has to succeed
    // as well.
    EXPECT_EQ(CALL(SQLFreeTableLinkPathInfo)(&path, error.data()), 0);
    return out;
  };
  // Writes the chosen keys in the same form as links does. They keep the query's order, by the two
  // listed names and then the constraint's name, so the driver has to report them in that order as
  // well.
  auto expected = [&](auto matches) {
    std::vector<std::string> out;
    for (const auto& k : keys) {
      if (matches(k)) out.push_back(k[2] + "(" + k[4] + ")->" + k[3] + "(" + k[5] + ")");
    }
    return out;
  };
  // The name is copied into the inner function, which is still in use after the parameter it came
  // from has gone.
  auto involves = [](const std::string& name) {
    return [name](const std::vector<std::string>& k) {
      return k[0] == name || k[1] == name || k[2] == name || k[3] == name;
    };
  };
  // By own names and by listed names, either way round, or one side only.
  EXPECT_EQ(links("orders", "customers"),
            expected([](const auto& k) { return k[2] == "orders" && k[3] == "customers"; }));
  // Turns the tables round and uses listed names at once; the answer may depend on neither.
  EXPECT_EQ(links("sales.customers", "sales.orders"), links("orders", "customers"));
  EXPECT_EQ(links("customers", "régions"),
            expected([](const auto& k) { return k[2] == "customers" && k[3] == "régions"; }));
  EXPECT_EQ(links("order_lines", nullptr), expected(involves("order_lines")));
  EXPECT_EQ(links(nullptr, "orders"), expected(involves("orders")));
  EXPECT_EQ(links("products", "customers"), std::vector<std::string>{});
  // Makes sure the comparisons above were not between two empty lists.
  EXPECT_EQ(links("orders", "customers").size(), 1u);
  logOff(connection);
}

// ---- Handles and records that are not the driver's --------------------------------------

TEST_F(PgEntryPointsTest, HandlesAndRecordsNotHandedOutAreRefused) {
  ErrorText error;
  char* names[1] = {};
  int16_t types[1] = {};
  int32_t count = 0;
  PreQETableListOptions options{};
  // A number that was never given out as a connection has to be refused as an argument, not looked
  // up blindly.
  EXPECT_EQ(CALL(SQLFetchTableNameListVer19)(12345, nullptr, names, types, 1, &count, &options,
                                             error.data()),
            7);
  // A record on the test's own stack. If the driver freed what it is handed without checking that
  // it is its own, this would free memory that was never allocated.
  PreQETableInfo foreignInfo{};
  PreQETableInfo* info = &foreignInfo;
  EXPECT_EQ(CALL(SQLFreeTableInfo)(&info, error.data()), 7);
  PreQEDataFileInfo* fileInfo = nullptr;
  EXPECT_EQ(CALL(SQLFetchDataFileInfo)(777, 1, &fileInfo, error.data()), 7);
  char text[] = "x";
  names[0] = text;
  EXPECT_EQ(CALL(SQLFreeTableNameList)(names, 1, error.data()), 7);

  // A data file ends with its connection.
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  // Opened by hand and not with OpenFile, whose destructor expects the close to succeed; here the
  // logoff ends the file first.
  OLD_DB::DataFileHandle file = 0;
  ASSERT_EQ(CALL(SQLOpenDataFileIfRecognizedVer19)(connection, nullptr, "sales.orders", 1, nullptr,
                                                   nullptr, &file, error.data()),
            0);
  logOff(connection);
  EXPECT_EQ(CALL(SQLFetchDataFileInfo)(file, 1, &fileInfo, error.data()), 7);
  // The connection's handle is as dead as the file's, so nothing can be opened on it either.
  EXPECT_EQ(CALL(SQLOpenDataFileIfRecognizedVer19)(connection, nullptr, "sales.orders", 2,
                                                   nullptr, nullptr, &file, error.data()),
            7);
}

// ---- Sessions in parallel ------------------------------------------------------------------

TEST_F(PgEntryPointsTest, SessionsWorkInParallel) {
  // Read once before the threads start, so they share only a finished list and do not use the
  // reference connection.
  const std::vector<Listed> expected = referenceList();
  std::vector<std::thread> threads;
  // One counter for each thread, at full size from the start. Each thread writes only its own
  // element, so no lock is needed.
  std::vector<int> good(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The thread's number is captured by value, because the loop goes on changing t while the
    // threads run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        OLD_DB::ConnectionHandle connection = 0;
        ErrorText error;
        // A record for each logon; the fixture's logon_ would be written by four threads at once.
        PreQELogonInfo logon{};
        // Leaving early keeps this thread's count below 5, which the comparison at the end
        // reports.
        if (logOnWith(&logon, testRole(), &connection, &error) != 0) return;
        std::vector<char*> names(100), descriptions(100);
        std::vector<int16_t> types(100);
        int32_t count = 0;
        PreQETableListOptions options{};
        // A round counts as good when the list arrives with the expected number of entries; the
        // names themselves are compared in the tests that run on one thread.
        if (CALL(SQLFetchTableNameListWithDescriptions)(connection, nullptr, names.data(),
                                                        descriptions.data(), types.data(), 100,
                                                        &count, &options, error.data()) == 0 &&
            count == static_cast<int32_t>(expected.size())) {
          ++good[t];
        }
        // Runs after a failed list as well; count is then 0 unless the driver set it, so there is
        // nothing to give back.
        CALL(SQLFreeTableNameListWithDescriptions)(names.data(), descriptions.data(), count,
                                                   error.data());
        CALL(SQLLogOffSQLServer)(connection, error.data());
      }
    });
  }
  // The counters may only be read once each thread has ended.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good, std::vector<int>(4, 5));
}

// ---- Server functions ----------------------------------------------------------------------

TEST_F(PgEntryPointsTest, ServerFunctionsByGroupAsTheCatalogHasThem) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  struct Listed {
    int group;
    std::string name;
    int16_t result;
    std::vector<int16_t> arguments;
  };
  // One list for each kind asked for. The entries are copies, so they outlast the driver's record,
  // which is given back at the end of each round.
  std::vector<std::vector<Listed>> answers;
  for (int32_t kind = 0; kind <= 2; ++kind) {
    ErrorText error;
    PreQEFunctionInfo* info = nullptr;
    ASSERT_EQ(CALL(SQLGetFunctionInfoFromServer)(connection, &info, kind, error.data()), 0)
        << error.utf8();
    ASSERT_NE(info, nullptr);
    // The position in this array is the group number used below: 0 conversion, 1 numeric, 2
    // system, 3 string, 4 date and time, 5 aggregate.
    const PreQEFunctionGroup groups[] = {info->conversion, info->numeric, info->system,
                                         info->string, info->dateTime, info->aggregate};
    std::vector<Listed> listed;
    for (int g = 0; g < 6; ++g) {
      // An empty group would go unnoticed by the checks that walk through the functions.
      EXPECT_GT(+groups[g].count, 0) << "group " << g;
      for (int16_t i = 0; i < groups[g].count; ++i) {
        const PreQEServerFunction& f = *groups[g].functions[i];
        Listed l{g, f.name, f.resultType, {}};
        for (int16_t a = 0; a < f.argumentCount; ++a) l.arguments.push_back(f.arguments[a]->fieldType);
        EXPECT_EQ(+f.detail, nullptr);
        listed.push_back(std::move(l));
      }
    }
    // This call takes the record itself and not the address of the pointer, unlike the free calls
    // for tables and fields.
    EXPECT_EQ(CALL(SQLFreeFunctionInfoFromServer)(info, error.data()), 0);
    answers.push_back(std::move(listed));
  }
  // Every kind gets the same answer.
  ASSERT_EQ(answers[0].size(), answers[1].size());
  // The kinds are compared by the number of functions they give; the checks below then look at the
  // answer for kind 0.
  ASSERT_EQ(answers[0].size(), answers[2].size());
  // Each function is one the server has, with that many arguments.
  for (const Listed& l : answers[0]) {
    SCOPED_TRACE(l.name);
    // Looks for the name with exactly this number of arguments in pg_catalog. An overloaded name
    // may give several rows, so the check is only that the count is not 0.
    EXPECT_NE(reference_.rows("SELECT count(*) FROM pg_proc p JOIN pg_namespace n"
                              " ON n.oid = p.pronamespace WHERE n.nspname = 'pg_catalog'"
                              " AND p.proname = $1 AND p.pronargs = $2",
                              {l.name, std::to_string(l.arguments.size())})[0][0],
              "0");
  }
  // Types by the type table: a few forms.
  auto find = [&](const char* name, std::size_t arguments) -> const Listed* {
    // Name and number of arguments together pick a form, since a name such as round comes with one
    // argument and with two; the first match is taken. The pointer leads into answers[0], which
    // does not change any more.
    for (const Listed& l : answers[0]) {
      if (l.name == name && l.arguments.size() == arguments) return &l;
    }
    return nullptr;
  };
  struct Form {
    const char* name;
    std::size_t arguments;
    int group;
    int16_t result;
  };
  // Each form gives name, number of arguments, group and result type. round ends up as a memo (13)
  // because a numeric without a declared precision has no bounded text, and current_database as a
  // string (11) because the type name is limited to 63 characters.
  for (const Form& form : {Form{"length", 1, 3, 17}, Form{"upper", 1, 3, 13},
                           Form{"now", 0, 4, 15}, Form{"make_date", 3, 4, 9},
                           Form{"to_date", 2, 0, 9}, Form{"sqrt", 1, 1, 6},
                           Form{"round", 2, 1, 13}, Form{"round", 1, 1, 13},
                           Form{"count", 1, 5, 17}, Form{"bool_and", 1, 5, 8},
                           Form{"current_database", 0, 2, 11}}) {
    SCOPED_TRACE(form.name);
    const Listed* l = find(form.name, form.arguments);
    // Fatal, because the next lines read through the pointer.
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->group, form.group);
    EXPECT_EQ(l->result, form.result);
  }
  EXPECT_EQ(find("count", 1)->arguments, std::vector<int16_t>{11});  // a value of any type
  EXPECT_EQ(find("substr", 3)->arguments, (std::vector<int16_t>{13, 17, 17}));

  ErrorText error;
  PreQEFunctionInfo* info = nullptr;
  // Kinds end at 2; 3 is refused with code 7, and so is a record below that the driver never
  // handed out.
  EXPECT_EQ(CALL(SQLGetFunctionInfoFromServer)(connection, &info, 3, error.data()), 7);
  PreQEFunctionInfo foreign{};
  EXPECT_EQ(CALL(SQLFreeFunctionInfoFromServer)(&foreign, error.data()), 7);
  logOff(connection);
}

// ---- Stored procedures --------------------------------------------------------------------

TEST_F(PgEntryPointsTest, FunctionsAndProceduresAreListedAsStoredProcedures) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  PreQETableListOptions options{};
  // Slot 4 picks the stored procedures; with the other slots at 0 the list holds nothing else.
  options.selectionValues[4] = 1;
  const std::vector<Listed> listed = list(connection, &options);
  EXPECT_EQ(listed, referenceList("t = 2"));
  // The names are also checked against a fixed set, so a routine that both the driver and the
  // reference query got wrong would still show.
  std::set<std::string> names;
  for (const Listed& l : listed) names.insert(l.name);
  // Overloaded names carry their arguments; extension functions and those
  // of pseudo-types (the foreign-data wrapper's) are left out.
  // They come in the procedure form, schema.Proc(name).
  EXPECT_EQ(names, (std::set<std::string>{"sales.Proc(customer_count(in_city text))",
                                          "sales.Proc(customer_count(min_id integer))",
                                          "sales.Proc(größte_bestellung)", "sales.Proc(orders_of)",
                                          "sales.Proc(price_range)", "sales.Proc(scale_freight)"}));
  logOff(connection);
}

// The extended parameter records of a procedure, with the fields.
struct ProcedureFile : OpenFile {
  // Adds the procedure's fields and parameters to the open file. The base class opens the file
  // before the records are fetched and closes it after this destructor has given them back, so
  // records never outlive their file.
  PreQEDataFileInfo* info = nullptr;
  PreQEExtParamInfo* parameters = nullptr;
  ProcedureFile(OLD_DB::ConnectionHandle c, const char* name) : OpenFile(c, name, 2) {
    ErrorText error;
    EXPECT_EQ(CALL(SQLFetchStdProcParamInfoEx)(file, &info, &parameters, error.data()), 0)
        << name << ": " << error.utf8();
  }
  // The fields and the parameters are two records, each with its own free call. Values a test has
  // hung into the parameters must be taken off before this runs.
  ~ProcedureFile() {
    ErrorText error;
    EXPECT_EQ(CALL(SQLFreeDataFileInfo)(&info, error.data()), 0);
    EXPECT_EQ(CALL(SQLFreeStdProcParamInfoEx)(&parameters, error.data()), 0);
  }
};

TEST_F(PgEntryPointsTest, ProcedureParametersInTheExtendedForm) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  for (const char* name : {"sales.orders_of", "sales.price_range", "sales.scale_freight",
                           "sales.größte_bestellung", "sales.customer_count(min_id integer)"}) {
    SCOPED_TRACE(name);
    ProcedureFile procedure(connection, name);
    // Also holds for sales.größte_bestellung, which has no parameters: it gets a record of size 0
    // and not a null pointer.
    ASSERT_NE(procedure.parameters, nullptr);
    // The input parameters as the standard view gives them.
    // The input parameters as the server writes the function's arguments:
    // [mode] [name] type [DEFAULT expression].
    Rows reference = reference_.rows(
        "SELECT coalesce(substring(a from '^(?:INOUT |IN |VARIADIC )?(\\S+) '), ''),"
        "  CASE WHEN a LIKE 'INOUT %' THEN 'INOUT' ELSE 'IN' END,"
        "  (a LIKE '% DEFAULT %')::int"
        " FROM regexp_split_to_table(pg_get_function_arguments(to_regprocedure($1)), ', ')"
        "   WITH ORDINALITY AS t(a, i)"
        " WHERE a <> '' AND a NOT LIKE 'OUT %' ORDER BY i",
        {reference_.rows("SELECT p.oid::regprocedure::text FROM pg_proc p"
                         " JOIN pg_namespace n ON n.oid = p.pronamespace"
                         " WHERE n.nspname || '.' || p.proname = $1"
                         "    OR n.nspname || '.' || p.proname || '(' ||"
                         "       pg_get_function_identity_arguments(p.oid) || ')' = $1",
                         {name})[0][0]});
    // A routine without parameters gives an empty argument text, which the split turns into one
    // empty row; the query drops it, so the size to expect is 0.
    ASSERT_EQ(+procedure.parameters->m_Size, static_cast<int16_t>(reference.size()));
    for (std::size_t i = 0; i < reference.size(); ++i) {
      const PreQEExtParam& param = *procedure.parameters->params[i];
      EXPECT_GE(+param.size, 44);
      EXPECT_EQ(utf8(param.name, codePage_), reference[i][0]);
      // Attribute 0 is the direction, 1 for IN and 2 for INOUT, and attribute 8 tells whether the
      // parameter has a default. Pure OUT parameters are filtered from the reference, so they must
      // not appear here.
      EXPECT_EQ(+param.attributes[0], reference[i][1] == "IN" ? 1 : 2);
      EXPECT_EQ(+param.attributes[8], std::stoi(reference[i][2]));
      // The record comes without values; a test or the driver's user adds them before applying it.
      EXPECT_EQ(+param.valueCount, 0);
      EXPECT_NE(+param.secondText, nullptr);
    }
    EXPECT_EQ(+procedure.info->tableType, 2);
  }
  logOff(connection);
}

TEST_F(PgEntryPointsTest, AProceduresFieldsAreItsRows) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  struct Expected {
    const char* procedure;
    std::vector<std::pair<std::string, int16_t>> fields;
  };
  // Covers the ways a routine gives rows: several output columns, a single one, and a plain
  // result, which becomes one field named after the function, as with customer_count. status is a
  // memo (13) here although the column of that name in sales.orders is a string.
  const Expected cases[] = {
      {"sales.orders_of", {{"order_id", 17}, {"ordered_at", 15}, {"status", 13}}},
      {"sales.price_range", {{"lowest", 7}, {"highest", 7}}},
      {"sales.scale_freight", {{"touched", 17}}},
      {"sales.customer_count(in_city text)", {{"customer_count", 17}}},
  };
  for (const Expected& test : cases) {
    SCOPED_TRACE(test.procedure);
    ProcedureFile procedure(connection, test.procedure);
    ASSERT_NE(procedure.info, nullptr);
    std::vector<std::pair<std::string, int16_t>> fields;
    for (int16_t i = 0; i < procedure.info->fieldCount; ++i) {
      fields.emplace_back(utf8(procedure.info->fields[i].name, codePage_),
                          procedure.info->fields[i].fieldType);
    }
    EXPECT_EQ(fields, test.fields);
  }
  {
    // A set of table rows: the table's columns.
    ProcedureFile procedure(connection, "sales.größte_bestellung");
    // The function returns rows of sales.orders, so its fields have to be that table's live
    // columns in the table's order.
    Rows columns = reference_.rows(
        "SELECT attname FROM pg_attribute WHERE attrelid = 'sales.orders'::regclass"
        " AND attnum > 0 AND NOT attisdropped ORDER BY attnum");
    ASSERT_EQ(+procedure.info->fieldCount, static_cast<int16_t>(columns.size()));
    for (std::size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(utf8(procedure.info->fields[i].name, codePage_), columns[i][0]);
    }
  }
  logOff(connection);
}

// A value entry as the driver appends one.
struct Value {
  // Owns the bytes of one value together with the entry that describes them and the pointer to
  // that entry, because a parameter holds an array of entry pointers. The object has to stay alive
  // and in place while a parameter refers to it.
  std::vector<std::uint8_t> bytes;
  PreQEParamValue entry{};
  PreQEParamValue* pointer = &entry;
  // The length counts all the bytes, for a text including its final zero. The address set here is
  // only good until the object is copied; addTo sets it again.
  explicit Value(std::vector<std::uint8_t> b, bool range = false) : bytes(std::move(b)) {
    entry.size = 17;
    entry.value = bytes.data();
    entry.length = static_cast<std::uint16_t>(bytes.size());
    entry.isRange = range ? 1 : 0;
  }
  static Value text(const std::string& t) {
    // Takes one byte more than the text has, so the final zero goes along: "2" becomes two bytes.
    return Value(std::vector<std::uint8_t>(t.c_str(), t.c_str() + t.size() + 1));
  }
  // The entry over this object's own bytes, wherever it was copied to.
  void addTo(PreQEExtParam& param) {
    // A copy made when the cases were put into their vector still has the addresses of the object
    // it was copied from, which is gone by now. Both pointers are therefore set afresh before the
    // parameter gets them.
    entry.value = bytes.data();
    pointer = &entry;
    param.values = &pointer;
    param.valueCount = 1;
  }
};

TEST_F(PgEntryPointsTest, ValuesAppliedAreCheckedByTheServer) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  // customer integer, since timestamp DEFAULT ...
  std::vector<std::uint8_t> stamp(16, 0);
  // A time stamp is 16 bytes that begin with six 16-bit numbers: year, month, day, hour, minute
  // and second, here 2024-01-02 03:04:05. They fill 12 bytes; the remaining 4 stay zero.
  const std::int16_t parts[] = {2024, 1, 2, 3, 4, 5};
  std::memcpy(stamp.data(), parts, sizeof parts);
  struct Case {
    const char* what;
    std::vector<Value> values;  // for the first parameters in order
    PhysDbError code;
    const char* inMessage;
  };
  std::vector<Case> cases;
  // Values are given for the first parameters in order, and a parameter without one is left alone.
  // since may be left out because it has a default, and the case without values is accepted too.
  cases.push_back({"a number and a time stamp", {Value::text("2"), Value(stamp)}, 0, ""});
  cases.push_back({"the default left out", {Value::text("2")}, 0, ""});
  cases.push_back({"no values", {}, 0, ""});
  // Code 1 is the server's own refusal, whose message quotes the text it could not read.
  cases.push_back({"text that is no integer", {Value::text("zwei")}, 1, "zwei"});
  // Three bytes cannot be a time stamp of 16, so this is refused as an argument, code 7, with a
  // message that names the parameter.
  cases.push_back({"a date of the wrong length", {Value::text("2"), Value({1, 2, 3})}, 7,
                   "since"});
  // The value itself would do for an integer; it is refused because it is marked as a range.
  cases.push_back({"a range", {Value(std::vector<std::uint8_t>{'1', 0}, true)}, 7, "customer"});
  for (Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Fetched anew for each case, so no value of an earlier case is left in the record.
    ProcedureFile procedure(connection, "sales.orders_of");
    // Fatal, because the cases write to the first two parameters without looking at the size
    // again.
    ASSERT_EQ(+procedure.parameters->m_Size, 2);
    for (std::size_t i = 0; i < test.values.size(); ++i) {
      test.values[i].addTo(*procedure.parameters->params[i]);
    }
    ErrorText error;
    PreQEDataFileInfo* info = nullptr;
    EXPECT_EQ(CALL(SQLFetchDataFileInfoVer70Ex)(procedure.file, 1, &info, &procedure.parameters,
                                                error.data()),
              test.code)
        << error.utf8();
    EXPECT_NE(error.utf8().find(test.inMessage), std::string::npos) << error.utf8();
    if (test.code == 0) {
      // Applying values gives a field record of its own, besides the one the procedure object
      // holds, so it is given back here.
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(+info->fieldCount, 3);
      EXPECT_EQ(CALL(SQLFreeDataFileInfo)(&info, error.data()), 0);
    } else {
      EXPECT_EQ(info, nullptr);
    }
    // The entries are the caller's: taken off before the record goes back.
    for (int16_t i = 0; i < procedure.parameters->m_Size; ++i) {
      // Entry and count are cleared together, so the record goes back looking as it did when it
      // was fetched.
      procedure.parameters->params[i]->values = nullptr;
      procedure.parameters->params[i]->valueCount = 0;
    }
  }
  {
    // A parameter record that is not the driver's.
    ProcedureFile procedure(connection, "sales.orders_of");
    // A zeroed record on the stack, which neither applying nor freeing may accept.
    PreQEExtParamInfo foreign{};
    PreQEExtParamInfo* foreignPointer = &foreign;
    ErrorText error;
    PreQEDataFileInfo* info = nullptr;
    EXPECT_EQ(CALL(SQLFetchDataFileInfoVer70Ex)(procedure.file, 1, &info, &foreignPointer,
                                                error.data()),
              7);
    EXPECT_EQ(CALL(SQLFreeStdProcParamInfoEx)(&foreignPointer, error.data()), 7);
    // Another procedure's record, though of the same size.
    ProcedureFile other(connection, "sales.scale_freight");
    // The size matches that of sales.orders_of, so a refusal can only come from noticing whose
    // record it is.
    ASSERT_EQ(+other.parameters->m_Size, 2);
    EXPECT_EQ(CALL(SQLFetchDataFileInfoVer70Ex)(procedure.file, 1, &info, &other.parameters,
                                                error.data()),
              7);
    // The message names the procedure whose file is open, not the one the record came from.
    EXPECT_NE(error.utf8().find("sales.orders_of"), std::string::npos) << error.utf8();
  }
  logOff(connection);
}

// The plain parameter records of a procedure, with the fields.
struct PlainProcedureFile : OpenFile {
  // The counterpart of ProcedureFile for the plain form, with the same order of release: first
  // both records, then the file in the base class.
  PreQEDataFileInfo* info = nullptr;
  PreQEParamArray* parameters = nullptr;
  PlainProcedureFile(OLD_DB::ConnectionHandle c, const char* name) : OpenFile(c, name, 2) {
    ErrorText error;
    EXPECT_EQ(CALL(SQLFetchStdProcParamInfo)(file, &info, &parameters, error.data()), 0)
        << name << ": " << error.utf8();
  }
  ~PlainProcedureFile() {
    ErrorText error;
    EXPECT_EQ(CALL(SQLFreeDataFileInfo)(&info, error.data()), 0);
    EXPECT_EQ(CALL(SQLFreeStdProcParamInfo)(&parameters, error.data()), 0);
    // The free call clears the caller's pointer, so a second free by mistake would not reach the
    // old record.
    EXPECT_EQ(parameters, nullptr);
  }
};

TEST_F(PgEntryPointsTest, ThePlainFormDescribesWhatTheExtendedFormDoes) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  // IN, INOUT, defaults, an overloaded name, no parameters, a name that is
  // not ASCII in a code page that has it.
  setLanguage("de-DE");
  // Each routine is opened twice on the same connection, once in each form, and the two
  // descriptions are compared parameter by parameter and field by field.
  for (const char* name : {"sales.orders_of", "sales.price_range", "sales.scale_freight",
                           "sales.customer_count(min_id integer)",
                           "sales.customer_count(in_city text)", "sales.Proc(größte_bestellung)"}) {
    SCOPED_TRACE(name);
    // Kept in a variable, because both constructors below use its characters.
    const std::string narrowName = narrow(name, codePage_);
    ProcedureFile extended(connection, narrowName.c_str());
    PlainProcedureFile plain(connection, narrowName.c_str());
    ASSERT_NE(plain.parameters, nullptr);
    ASSERT_NE(extended.parameters, nullptr);
    // Fatal, because one index then runs over both parameter lists.
    ASSERT_EQ(+plain.parameters->count, +extended.parameters->m_Size);
    for (int16_t i = 0; i < plain.parameters->count; ++i) {
      const PreQEParam& param = *plain.parameters->params[i];
      const PreQEExtParam& ext = *extended.parameters->params[i];
      EXPECT_EQ(utf8(param.name, codePage_), utf8(ext.name, codePage_));
      EXPECT_EQ(+param.sqlType, +ext.sqlType);
      EXPECT_EQ(+param.precision, +ext.precision);
      EXPECT_EQ(+param.scale, +ext.scale);
      // The plain form has a field of its own for what the extended form keeps in attribute 8:
      // whether the value may be left out.
      EXPECT_EQ(+param.mayHaveNoValue, +ext.attributes[8]);
      // The field type is the value type the SQL type gives the host.
      const int16_t fieldType = ext.sqlType == 2    ? 16
                                : ext.sqlType == -7 ? 8
                                : ext.sqlType == 9  ? 9
                                : ext.sqlType == 10 ? 10
                                : ext.sqlType == 11 ? 15
                                                    : 11;
      EXPECT_EQ(+param.fieldType, fieldType);
      // Nothing written yet: no value, no declared length.
      EXPECT_EQ(param.value, nullptr);
      EXPECT_EQ(+param.noValue, 1);
      EXPECT_EQ(+param.length, 0);
    }
    ASSERT_NE(plain.info, nullptr);
    EXPECT_EQ(+plain.info->tableType, 2);
    ASSERT_EQ(+plain.info->fieldCount, +extended.info->fieldCount);
    for (int16_t i = 0; i < plain.info->fieldCount; ++i) {
      // Compared without conversion, as both names come from the driver in the same code page.
      EXPECT_STREQ(plain.info->fields[i].name, extended.info->fields[i].name);
      EXPECT_EQ(+plain.info->fields[i].fieldType, +extended.info->fields[i].fieldType);
    }
  }
  {
    // A table has no parameters.
    OpenFile table(connection, "sales.orders");
    ErrorText error;
    PreQEDataFileInfo* info = nullptr;
    PreQEParamArray* parameters = nullptr;
    // A table is refused with code 7 and a message naming it, and neither of the two records is
    // handed out, so there is nothing to give back.
    EXPECT_EQ(CALL(SQLFetchStdProcParamInfo)(table.file, &info, &parameters, error.data()), 7);
    EXPECT_NE(error.utf8().find("sales.orders"), std::string::npos) << error.utf8();
    EXPECT_EQ(parameters, nullptr);
    EXPECT_EQ(info, nullptr);
  }
  logOff(connection);
}

// Value bytes written into a plain parameter as the driver writes them.
struct PlainValue {
  // The bytes of one value and whether there is one at all. The parameter only borrows the bytes,
  // so this object has to outlive its use.
  std::vector<std::uint8_t> bytes;
  bool given = true;
  static PlainValue text(const std::string& t) {
    return {std::vector<std::uint8_t>(t.c_str(), t.c_str() + t.size() + 1)};
  }
  // A parameter deliberately left without a value, which differs from an empty text: that would
  // still be given and have its final zero.
  static PlainValue none() { return {{}, false}; }
  // Pointer, length and the noValue mark have to agree, so they are written together: "2" gives
  // two bytes and a mark of 0, no value gives null, 0 and 1.
  void writeTo(PreQEParam& param) {
    param.value = given ? bytes.data() : nullptr;
    param.length = given ? static_cast<int32_t>(bytes.size()) : 0;
    param.noValue = given ? 0 : 1;
  }
};

TEST_F(PgEntryPointsTest, PlainValuesAppliedAreCheckedByTheServer) {
  OLD_DB::ConnectionHandle connection = logOnTestRole();
  // customer integer, since timestamp DEFAULT ...
  std::vector<std::uint8_t> stamp(16, 0);
  // The same 16 bytes as in the extended form: six 16-bit numbers from the year to the second,
  // then four zero bytes.
  const std::int16_t parts[] = {2024, 1, 2, 3, 4, 5};
  std::memcpy(stamp.data(), parts, sizeof parts);
  struct Case {
    const char* what;
    std::vector<PlainValue> values;  // for the first parameters in order
    PhysDbError code;
    const char* inMessage;
  };
  std::vector<Case> cases;
  cases.push_back({"a number and a time stamp", {PlainValue::text("2"), {stamp}}, 0, ""});
  // The text goes to the server as it is, and PostgreSQL does not read 2.00 as an integer even
  // though its value is whole.
  cases.push_back({"decimals for an integer", {PlainValue::text("2.00")}, 1, "2.00"});
  // Unlike the case without values, this one writes the mark for no value explicitly; the default
  // has to apply all the same.
  cases.push_back({"the default left out", {PlainValue::text("2"), PlainValue::none()}, 0, ""});
  cases.push_back({"no values", {}, 0, ""});
  cases.push_back({"text that is no integer", {PlainValue::text("zwei")}, 1, "zwei"});
  // The outer braces make the PlainValue and the inner ones its three bytes; a time stamp needs
  // 16, so the driver refuses it and names the parameter.
  cases.push_back({"a date of the wrong length", {PlainValue::text("2"), {{1, 2, 3}}}, 7,
                   "since"});
  for (Case& test : cases) {
    SCOPED_TRACE(test.what);
    // A new record for each case, so marks and lengths written by one case do not reach the next.
    PlainProcedureFile procedure(connection, "sales.orders_of");
    ASSERT_EQ(+procedure.parameters->count, 2);
    for (std::size_t i = 0; i < test.values.size(); ++i) {
      test.values[i].writeTo(*procedure.parameters->params[i]);
    }
    ErrorText error;
    PreQEDataFileInfo* info = nullptr;
    EXPECT_EQ(CALL(SQLFetchDataFileInfoVer70)(procedure.file, 1, &info, &procedure.parameters,
                                              error.data()),
              test.code)
        << error.utf8();
    EXPECT_NE(error.utf8().find(test.inMessage), std::string::npos) << error.utf8();
    if (test.code == 0) {
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(+info->fieldCount, 3);
      EXPECT_EQ(CALL(SQLFreeDataFileInfo)(&info, error.data()), 0);
    } else {
      EXPECT_EQ(info, nullptr);
    }
    // The value bytes are the caller's: taken off before the record goes back.
    for (int16_t i = 0; i < procedure.parameters->count; ++i) {
      // Only the pointer is taken off; the record is given back at the end of this round and not
      // applied again, so length and mark no longer matter.
      procedure.parameters->params[i]->value = nullptr;
    }
  }
  {
    // Records that are not the driver's, or not of this procedure, or of
    // the other form, are refused.
    PlainProcedureFile procedure(connection, "sales.orders_of");
    PreQEParamArray foreign{};
    PreQEParamArray* foreignPointer = &foreign;
    ErrorText error;
    PreQEDataFileInfo* info = nullptr;
    EXPECT_EQ(CALL(SQLFetchDataFileInfoVer70)(procedure.file, 1, &info, &foreignPointer,
                                              error.data()),
              7);
    EXPECT_EQ(CALL(SQLFreeStdProcParamInfo)(&foreignPointer, error.data()), 7);
    PlainProcedureFile other(connection, "sales.scale_freight");
    // Again two parameters in both, so the number alone cannot give the mix-up away.
    ASSERT_EQ(+other.parameters->count, 2);
    EXPECT_EQ(CALL(SQLFetchDataFileInfoVer70)(procedure.file, 1, &info, &other.parameters,
                                              error.data()),
              7);
    EXPECT_NE(error.utf8().find("sales.orders_of"), std::string::npos) << error.utf8();
    ProcedureFile extended(connection, "sales.orders_of");
    // The cast changes only the pointer's type. The address is that of a record the driver did
    // hand out, even for this very procedure, but in the extended form, so the driver has to keep
    // the two forms apart.
    auto* extendedAsPlain = reinterpret_cast<PreQEParamArray*>(extended.parameters);
    EXPECT_EQ(CALL(SQLFetchDataFileInfoVer70)(procedure.file, 1, &info, &extendedAsPlain,
                                              error.data()),
              7);
    // The refused call must leave the record as it is, because the destructor of extended still
    // gives it back the proper way; the same goes for the plain record below.
    EXPECT_EQ(CALL(SQLFreeStdProcParamInfo)(&extendedAsPlain, error.data()), 7);
    auto* plainAsExtended = reinterpret_cast<PreQEExtParamInfo*>(procedure.parameters);
    EXPECT_EQ(CALL(SQLFreeStdProcParamInfoEx)(&plainAsExtended, error.data()), 7);
    // None of the refused calls in this block may have handed out a field record.
    EXPECT_EQ(info, nullptr);
  }
  logOff(connection);
}

}  // namespace
