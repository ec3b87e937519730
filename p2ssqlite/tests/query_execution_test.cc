// Queries through the SQLite legacy driver's own entry points: legacy records
// built by the test, the records read back in the legacy layouts, and the
// rows compared with what SQLite answers for the same SQL.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "bad_database_files.h"
#include "query_test_data.h"
#include "query_test_support.h"
#include "sqlite_reference.h"

namespace vldb::sqlite::testing {
namespace {

using Rows = std::vector<std::vector<std::string>>;


// A part of the command text (a member of a packed record, taken by value).
std::string part(const char* text) { return text != nullptr ? text : "<null>"; }

// Each name gives a file of its own, so a test that changes its data, as the one over "changing"
// does, leaves the shared "main" database as it was. /tmp/ serves when the variable is not set.
std::string databasePath(const std::string& name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp/") + "query_" + name + ".db";
}

class QueryExecutionTest : public ::testing::Test {
 protected:
  // Runs once for the suite, so the tests share one "main" database. A test must leave its rows
  // alone, because the others compare against the same data.
  static void SetUpTestSuite() { ASSERT_TRUE(makeDatabase(databasePath("main"), kQuerySchema)); }

  // Each step needs the one before it: the library must be loaded before an entry point is called
  // through it, and set up before a logon. The assertions stop at the first failure, which keeps
  // the later calls from running on a null pointer.
  void SetUp() override {
    ASSERT_TRUE(lib().loaded());
    ErrorText error;
    ASSERT_EQ(LEGACY(SQLInitPhysicalDatabase)(error.data()), 0);
    LEGACY(SetPLangCode)(kLanguage);
    connection_ = logOn(databasePath("main"));
    ASSERT_NE(connection_, 0u);
  }
  // GoogleTest calls this even after a fatal failure in SetUp, so the handle may still be 0. The
  // check then also avoids calling into a library that did not load.
  void TearDown() override {
    ErrorText error;
    if (connection_ != 0) LEGACY(SQLLogOffSQLServer)(connection_, error.data());
  }

  // Overwrites the shared logon_ record, which queries receive by address. After a second logon
  // the record names the second database, while connection_ still belongs to the first.
  OLD_DB::ConnectionHandle logOn(const std::string& path) {
    std::memset(&logon_, 0, sizeof logon_);
    // A path longer than the field is cut to fit, so test paths have to stay shorter than
    // serverName.
    std::snprintf(logon_.serverName, sizeof logon_.serverName, "%s", path.c_str());
    OLD_DB::ConnectionHandle connection = 0;
    ErrorText error;
    // A fatal assertion cannot be used in a function that returns a value. A refused logon is
    // recorded here, and it is up to the caller to check the handle, as SetUp does with its test
    // for 0.
    EXPECT_EQ(LEGACY(SQLLogOnSQLServerVer16)(&logon_, &connection, nullptr, 0, error.data()), 0)
        << error.utf8();
    return connection;
  }

  // Builds and reads in one go, giving each row as text so it can be compared with sqlite(). A
  // refused build is recorded as a failure but does not stop the call, so the rows then compared
  // mean little; look at the build message first.
  Rows run(LegacyQuery& query, QueryRecords& records) {
    ErrorText error;
    EXPECT_EQ(query.build(records, &error), 0) << error.utf8();
    return query.readAll();
  }

  // Answers from the "main" file only. A test over another file has to spell out its expected
  // rows.
  Rows sqlite(const std::string& sql) { return SqliteReference(databasePath("main")).rows(sql); }

  PreQELogonInfo logon_{};
  OLD_DB::ConnectionHandle connection_ = 0;
};

// Covers the field types over rows that hold nulls, empty texts and blobs, non-ASCII text and
// dates on both sides of the calendar change. The field list gives the column order, so it has to
// match the SELECT below.
TEST_F(QueryExecutionTest, OneTableReadsEveryTypeAsSqliteGivesIt) {
  LegacyQuery query(connection_, &logon_,
                    {{"customers", "C",
                      {"id", "name", "since", "balance", "seen", "notes", "photo", "active", "score"}}});
  ASSERT_TRUE(query.opened());
  QueryRecords r;
  r.sort("C", "id", 1);
  // The reference needs help to keep its text comparable. A MONEY column has numeric affinity, so
  // 3.0 is stored as the integer 3 and would read "3" without the cast. hex() turns NULL into an
  // empty text, so the CASE keeps a missing photo (customer 2) apart from an empty one (customer
  // 3).
  Rows expected = sqlite(
      "SELECT id, name, since, CAST(balance AS REAL), seen, notes, "
      "CASE WHEN photo IS NULL THEN NULL ELSE hex(photo) END, active, CAST(score AS REAL) "
      "FROM customers ORDER BY id");
  // Guards the comparison: two empty results would be equal too.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(run(query, r), expected);
}

// The two ranges are joined by AND. Smith and Smyth both start with S, but id >= 2 leaves only
// customer 2, so an entry point that drops either selection gives more than the one expected row.
TEST_F(QueryExecutionTest, EveryBuildAndExecuteEntryPointRunsTheSameQuery) {
  Rows expected = sqlite("SELECT id, name FROM customers WHERE id >= 2 AND name LIKE 'S%' ORDER BY id");
  ASSERT_EQ(expected.size(), 1u);
  for (OLD_DB::EntryPointIndex entryPoint :
       {OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex, OLD_DB::SQLBuildAndExecSQLQueryVer70Index,
        OLD_DB::SQLBuildAndExecSQLQueryVer20Index, OLD_DB::SQLBuildAndExecSQLQueryVer110Index}) {
    LegacyQuery query(connection_, &logon_, {{"customers", "C", {"id", "name"}}});
    query.entryPoint = entryPoint;
    QueryRecords r;
    // A range value holds a lower bound, whether it is included, an upper bound, and whether that
    // is included. A null bound leaves its side open, so this one reads id >= 2.
    r.range("C", "id", 17, 1, {{r.integer(2), 1, nullptr, 0}});
    // The operator travels inside the text: "VELORA_STARTWITH" followed by the operand "S".
    r.range("C", "name", 11, 1, {r.single(r.text("VELORA_STARTWITHS"))});
    EXPECT_EQ(run(query, r), expected) << OLD_DB::entryPointNames[entryPoint];
  }
}

// Pairs legacy selection records with the SQL condition that must pick the same customers. The two
// are written by hand, so a change to one needs the same change to the other.
struct SelectionCase {
  const char* what;
  std::function<void(QueryRecords&)> make;
  const char* where;  // the same selection in SQL
};

// Runs each selection through the driver and its condition through SQLite, then compares the ids
// in order. Only the id column is read, so a difference points at the selection and not at how a
// value is converted.
TEST_F(QueryExecutionTest, SelectionsGiveTheRowsTheirSqlGives) {
  // The fourth argument of range is 1 for the selection itself and 0 for its opposite, which also
  // keeps nulls: balance not equal to 12.5 gives customers 2 to 6, customer 3 having no balance.
  // The two 0.07 cases differ only in the included flag: "less than" gives 2 and 6, and "not
  // greater" adds customer 1, whose score is exactly 0.07.
  const SelectionCase cases[] = {
      {"equal", [](QueryRecords& r) { r.range("C", "name", 11, 1, {r.single(r.text("Smith"))}); },
       "name = 'Smith'"},
      {"not equal keeps records without a value",
       [](QueryRecords& r) { r.range("C", "balance", 7, 0, {r.single(r.number(12.5))}); },
       "balance IS NULL OR NOT (balance = 12.5)"},
      {"less than a number that travels inexactly",
       [](QueryRecords& r) { r.range("C", "score", 6, 1, {{nullptr, 0, r.number(0.07), 0}}); },
       "score < 0.07"},
      {"not greater than 0.07",
       [](QueryRecords& r) { r.range("C", "score", 6, 1, {{nullptr, 0, r.number(0.07), 1}}); },
       "score <= 0.07"},
      {"a date range", [](QueryRecords& r) {
         // The lower date is included and the upper is not. Customers 5 and 6 match, the latter
         // exactly on 1582-10-04, while customer 1 on 2000-01-01 stays out.
         r.range("C", "since", 9, 1, {{r.date("1582-10-04"), 1, r.date("2000-01-01"), 0}});
       },
       "since >= '1582-10-04' AND since < '2000-01-01'"},
      {"a list of values", [](QueryRecords& r) {
         // Several values in one range are alternatives, unlike separate ranges, which must all
         // hold unless a tree says otherwise.
         r.range("C", "id", 17, 1, {r.single(r.integer(1)), r.single(r.integer(3))});
       },
       "id IN (1, 3)"},
      {"like with ? and *", [](QueryRecords& r) { r.range("C", "name", 11, 1, {r.single(r.text("VELORA_LIKESm?th*"))}); },
       "name LIKE 'Sm_th%'"},
      {"starts with, % literal",
       [](QueryRecords& r) { r.range("C", "name", 11, 1, {r.single(r.text("VELORA_STARTWITH100%"))}); },
       "name LIKE '100\\%%' ESCAPE '\\'"},
      {"like, _ literal",
       [](QueryRecords& r) { r.range("C", "name", 11, 1, {r.single(r.text("VELORA_LIKEa_b*"))}); },
       "name LIKE 'a\\_b%' ESCAPE '\\'"},
      {"not like on a memo",
       [](QueryRecords& r) { r.range("C", "notes", 13, 0, {r.single(r.text("VELORA_LIKE*%*"))}); },
       "notes IS NULL OR NOT (notes LIKE '%\\%%' ESCAPE '\\')"},
      {"case as SQLite's LIKE treats it",
       [](QueryRecords& r) { r.range("C", "name", 11, 1, {r.single(r.text("VELORA_STARTWITHsm"))}); },
       "name LIKE 'sm%'"},
      {"a boolean", [](QueryRecords& r) {
         // Static because the record is given its address and the query is built only after this
         // lambda has returned.
         static std::int16_t yes = 1;
         r.range("C", "active", 8, 1, {r.single(&yes)});
       },
       "active = 1"},
      {"any of two, through the expression tree",
       [](QueryRecords& r) {
         r.range("C", "name", 11, 1, {r.single(r.text("Smith"))});
         r.range("C", "id", 17, 1, {r.single(r.integer(4))});
         // The second member of each leaf picks a range in the order added: 0 is the name, 1 the
         // id. The nodes are static for the same reason as the boolean above: the records point to
         // them until the build.
         static PreQESelectionNode leaves[2] = {{4, 0, nullptr}, {4, 1, nullptr}};
         static PreQESelectionNode* children[2] = {&leaves[0], &leaves[1]};
         static PreQESelectionNode any{2, 2, children};
         // Replaces the usual AND between ranges. With AND no customer would match, as Smith has
         // id 1; with the tree, customers 1 and 4 do.
         r.selection = &any;
       },
       "name = 'Smith' OR id = 4"},
  };
  for (const SelectionCase& c : cases) {
    LegacyQuery query(connection_, &logon_, {{"customers", "C", {"id"}}});
    QueryRecords r;
    c.make(r);
    r.sort("C", "id", 1);
    Rows expected = sqlite(std::string("SELECT id FROM customers WHERE ") + c.where + " ORDER BY id");
    // Each condition must match some row, or a driver that returned nothing would pass the case.
    EXPECT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(run(query, r), expected) << c.what;
  }
}

// The first link goes from customers to orders, the second from orders to lines. Both codes must
// say the same as the joins in `from`.
struct JoinCase {
  const char* what;
  int16_t first, second;  // lookup types of the two links
  const char* from;       // the same joins in SQL
};

TEST_F(QueryExecutionTest, JoinsOfEachKindOverThreeTables) {
  const JoinCase cases[] = {
      {"inner", 3, 3, "customers c JOIN orders o ON c.id = o.customer JOIN lines l ON o.id = l.order_id"},
      {"left", 4, 4,
       "customers c LEFT JOIN orders o ON c.id = o.customer LEFT JOIN lines l ON o.id = l.order_id"},
      {"right", 5, 5,
       "customers c RIGHT JOIN orders o ON c.id = o.customer RIGHT JOIN lines l ON o.id = l.order_id"},
      {"full", 6, 6,
       "customers c FULL JOIN orders o ON c.id = o.customer FULL JOIN lines l ON o.id = l.order_id"},
      {"comparison links", 9, 11,
       "customers c JOIN orders o ON c.id >= o.customer JOIN lines l ON o.id <> l.order_id"},
  };
  for (const JoinCase& c : cases) {
    LegacyQuery query(connection_, &logon_,
                      {{"customers", "C", {"id", "name"}}, {"orders", "O", {"id", "total"}},
                       {"lines", "L", {"id", "qty"}}});
    QueryRecords r;
    // Links name fields by number, looked up here by name so that the test does not depend on
    // column positions. A linked field need not be among those read: customer is not in the list
    // for orders.
    r.link(0, 1, c.first, {{static_cast<int16_t>(query.fieldNumber(0, "id")),
                            static_cast<int16_t>(query.fieldNumber(1, "customer"))}});
    r.link(1, 2, c.second, {{static_cast<int16_t>(query.fieldNumber(1, "id")),
                             static_cast<int16_t>(query.fieldNumber(2, "order_id"))}});
    // Sorting on the three ids fixes one order even for outer joins, where a missing side gives
    // nulls, so the rows can be compared one by one.
    r.sort("C", "id", 1);
    r.sort("O", "id", 1);
    r.sort("L", "id", 1);
    Rows expected = sqlite(std::string("SELECT c.id, c.name, o.id, CAST(o.total AS REAL), l.id, l.qty FROM ") +
                           c.from + " ORDER BY c.id, o.id, l.id");
    EXPECT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(run(query, r), expected) << c.what;
  }
}

// Three groups come out, with active 1, 0 and NULL in that order, since SQLite ranks NULL lowest
// and the sort is descending. For active 1 (customers 1, 3 and 6) the sum of balance is 15.5, the
// missing one being skipped, and the count of id is 3.
TEST_F(QueryExecutionTest, GroupsWithAggregatesAndExpressionFields) {
  LegacyQuery query(connection_, &logon_, {{"customers", "C", {"active"}}});
  QueryRecords r;
  r.group("C", "active");
  r.sort("C", "active", 2);
  // The first number is the aggregate code: 1 for SUM, 5 for COUNT, 3 for MIN and 2 for AVG, in
  // the order of the SQL below. The columns follow the group field in the order they are added
  // here.
  r.computed("C", "balance", 1, 7, 8);
  r.computed("C", "id", 5, 4, 4);
  r.computed("C", "since", 3, 9, 4);
  r.computed("C", "score", 2, 6, 8);
  // Belongs to no table and carries its own SQL. The aggregate is already in the text, so the code
  // is 0.
  r.computed(nullptr, "Expr1001", 0, 11, 21, "max(upper(\"C\".\"name\"))");
  Rows expected = sqlite(
      "SELECT active, CAST(SUM(balance) AS REAL), COUNT(id), MIN(since), CAST(AVG(score) AS REAL), "
      "max(upper(name)) FROM customers GROUP BY active ORDER BY active DESC");
  EXPECT_EQ(run(query, r), expected);
}

TEST_F(QueryExecutionTest, ClauseOverridesChangeWhatRunsAndWhatIsShown) {
  LegacyQuery query(connection_, &logon_, {{"customers", "C", {"id"}}});
  QueryRecords r;
  r.range("C", "name", 11, 1, {r.single(r.text("Smith"))});
  r.sort("C", "id", 1);
  // With 0 as the second argument the texts go around the driver's own condition. The opening
  // bracket matters, as it keeps that condition whole before the OR. Customers 1, 5 and 6 match.
  r.override(1, 0, "(", ") OR \"C\".\"id\" > 4");
  EXPECT_EQ(run(query, r), sqlite("SELECT id FROM customers WHERE name = 'Smith' OR id > 4 ORDER BY id"));
  // The command text shown to the host stays as the driver made it, without the override, although
  // the rows above come from the overridden one.
  EXPECT_EQ(query.commandText(),
            "SELECT \"C\".\"id\" FROM \"main\".\"customers\" AS \"C\" WHERE \"C\".\"name\" = ? "
            "ORDER BY \"C\".\"id\" ASC");

  LegacyQuery replaced(connection_, &logon_, {{"customers", "C", {"id"}}});
  QueryRecords s;
  s.range("C", "name", 11, 1, {s.single(s.text("Smith"))});
  // With 1 as the second argument the text takes the place of the condition. The marker for
  // 'Smith' goes with it, and the query must still run although that value now has nowhere to go.
  s.override(1, 1, "\"C\".\"id\" BETWEEN 2 AND 3", nullptr);
  EXPECT_EQ(run(replaced, s), sqlite("SELECT id FROM customers WHERE id BETWEEN 2 AND 3"));
}

// Overrides and expressions put the host's own text into the statement. Each case must be refused
// by the build, before a row is read.
TEST_F(QueryExecutionTest, HostSqlMayOnlyRead) {
  struct Case {
    const char* what;
    std::function<void(QueryRecords&)> make;
    const char* message;  // the start of the refusal
  } cases[] = {
      {"a second statement in an override",
       [](QueryRecords& r) { r.override(2, 1, "\"C\".\"id\"; DELETE FROM customers", nullptr); },
       "the query holds more than one statement"},
      {"an extension through an expression",
       [](QueryRecords& r) { r.computed(nullptr, "Expr1001", 0, 11, 21, "load_extension('x')"); },
       "not authorized"},
      {"a pragma table function",
       [](QueryRecords& r) {
         r.computed(nullptr, "Expr1001", 0, 11, 21, "(SELECT name FROM pragma_table_info('orders'))");
       },
       "not authorized"},
      {"parameter markers in an override",
       [](QueryRecords& r) { r.override(1, 1, "\"C\".\"id\" = ?", nullptr); },
       "a clause override or expression holds parameter markers"},
  };
  for (const Case& c : cases) {
    LegacyQuery query(connection_, &logon_, {{"customers", "C", {"id"}}});
    QueryRecords r;
    c.make(r);
    ErrorText error;
    EXPECT_NE(query.build(r, &error), 0) << c.what;
    // rfind from position 0 matches only at the start, so the message may go on with details that
    // the case does not list.
    EXPECT_EQ(error.utf8().rfind(c.message, 0), 0u) << c.what << ": " << error.utf8();
  }
  // The refused DELETE must not have run: the six customers are still there.
  EXPECT_EQ(sqlite("SELECT count(*) FROM customers"), Rows{{"6"}});
}

// Builds with the flag that asks for the command only, then checks that the parts are handed out
// and that no rows can be read.
TEST_F(QueryExecutionTest, BuildOnlyRunsNothingAndHandsOutTheCommandParts) {
  LegacyQuery query(connection_, &logon_,
                    {{"customers", "C", {"id"}}, {"orders", "O", {"total"}}});
  QueryRecords r;
  r.link(0, 1, 4, {{static_cast<int16_t>(query.fieldNumber(0, "id")),
                    static_cast<int16_t>(query.fieldNumber(1, "customer"))}});
  r.range("O", "total", 6, 1, {{r.number(2), 0, nullptr, 0}});
  r.group("C", "id");
  ErrorText error;
  ASSERT_EQ(query.build(r, &error, 1), 0) << error.utf8();
  // The keywords carry their own spaces, so the parts joined in order give the statement. The
  // value 2 shows up only as a marker, and the closing text is null because nothing is sorted.
  EXPECT_EQ(part(query.command.opening1), "SELECT ");
  EXPECT_EQ(part(query.command.opening2), "\"C\".\"id\", \"O\".\"total\"");
  EXPECT_EQ(part(query.command.firstKeyword), " FROM ");
  EXPECT_EQ(part(query.command.firstText),
               "\"main\".\"customers\" AS \"C\" LEFT OUTER JOIN \"main\".\"orders\" AS \"O\" ON "
               "\"C\".\"id\" = \"O\".\"customer\"");
  EXPECT_EQ(part(query.command.secondKeyword), " WHERE ");
  EXPECT_EQ(part(query.command.secondText), "\"O\".\"total\" > ?");
  EXPECT_EQ(part(query.command.thirdKeyword), " GROUP BY ");
  EXPECT_EQ(part(query.command.thirdText), "\"C\".\"id\"");
  EXPECT_EQ(part(query.command.closingText), "<null>");
  EXPECT_EQ(int{query.command.wholeStatement}, 0);
  std::vector<std::string> row;
  OLD_DB::PhysDbError result = 0;
  // Reading must fail with an error, since an empty result would look like a query that ran and
  // found nothing.
  EXPECT_FALSE(query.read(&row, &result, &error));
  EXPECT_EQ(result, 7);
  EXPECT_EQ(error.utf8(), "the data file takes part in no query that runs");
}

TEST_F(QueryExecutionTest, WhatSqliteCannotRunIsRefusedWithItsReason) {
  LegacyQuery query(connection_, &logon_, {{"customers", "C", {"id"}}, {"orders", "O", {"id"}}});
  QueryRecords r;
  // The link is refused for its lookup type, 12, which no supported case above uses.
  r.link(0, 1, 12, {{0, 1}});
  ErrorText error;
  EXPECT_EQ(query.build(r, &error), 8);
  EXPECT_EQ(error.utf8(), "links of lookup type 12 are not supported");

  // Reuses the query after its refused build. The second message must be about the new records, so
  // nothing of the refused link may linger.
  QueryRecords s;
  s.computed("C", "score", 9, 6, 8);
  ErrorText second;
  EXPECT_EQ(query.build(s, &second), 8);
  EXPECT_EQ(second.utf8(), "aggregate code 9 is not supported");
}

// Instead of reading a whole result, the host sets a key and asks for its records one at a time,
// and the same built command serves several keys.
TEST_F(QueryExecutionTest, LookupsReadTheRecordsOfEachKey) {
  LegacyQuery query(connection_, &logon_, {{"orders", "O", {"id", "customer", "total"}}});
  PreQEIndexInfo* index = query.indexInfo(0);
  ASSERT_NE(index, nullptr);
  const int customer = query.fieldNumber(0, "customer");
  // The orders have no index on customer: the primary key is the one.
  int chosen = -1;
  // Looks for the index whose first key field is id. chosen stays -1 when there is none, which the
  // assertion below catches before it is used as an index.
  for (int n = 0; n < index->indexCount; ++n) {
    if (index->indexes[n].keyFields[0] == query.fieldNumber(0, "id")) chosen = n;
  }
  ASSERT_GE(chosen, 0);
  (void)customer;
  // Must be set before the build, which takes the key condition "id = ?" from the chosen index.
  index->useIndex = 1;
  index->lookupIndex = static_cast<int16_t>(chosen);
  QueryRecords r;
  ErrorText error;
  ASSERT_EQ(query.build(r, &error, 0, 0), 0) << error.utf8();
  EXPECT_EQ(part(query.command.secondText), "\"O\".\"id\" = ?");

  PreQEFieldInfo* key = &query.info(0)->fields[query.fieldNumber(0, "id")];
  std::vector<uint8_t> lookupKey(key->alternateSize + 1);
  // Collects the records of one key. A new search first converts the value into the driver's key
  // form; the loop then asks for records until none is found.
  auto lookUp = [&](std::int64_t value, int16_t state, int16_t restart) {
    if (restart) {
      EXPECT_EQ(LEGACY(ConvertTessel2Native)(query.handle(0), &value, 17, 8, key, lookupKey.data(),
                                             error.data()), 0) << error.utf8();
    }
    Rows rows;
    for (;;) {
      std::vector<uint8_t> record(query.info(0)->recordLength + 1);
      std::vector<int16_t> states(query.info(0)->fieldCount);
      int16_t found = 1;
      EXPECT_EQ(LEGACY(SQLLookupMatchingRecurringRecord)(connection_, query.handle(0), lookupKey.data(),
                                                         &state, 0, restart, record.data(), states.data(),
                                                         nullptr, nullptr, &found, error.data()), 0)
          << error.utf8();
      // Only the first call starts the search. Later ones must carry on from it, or the first
      // record would be found again and the loop would not end.
      restart = 0;
      if (!found) break;
      std::vector<std::string> row;
      for (const char* name : {"id", "customer", "total"}) {
        const PreQEFieldInfo& f = query.info(0)->fields[query.fieldNumber(0, name)];
        // The record is a flat buffer, and each field is read from its own offset in it.
        row.push_back(query.decode(f.fieldType, record.data() + f.recordOffset, 0));
      }
      rows.push_back(row);
    }
    return rows;
  };
  EXPECT_EQ(lookUp(11, 0, 1), sqlite("SELECT id, customer, CAST(total AS REAL) FROM orders WHERE id = 11"));
  EXPECT_EQ(lookUp(13, 0, 1), sqlite("SELECT id, customer, CAST(total AS REAL) FROM orders WHERE id = 13"));
  // An absent key gives no rows and no error.
  EXPECT_EQ(lookUp(14, 0, 1), Rows{});
  // Order 10 exists, so it is the state of 1 that makes this lookup come back empty.
  EXPECT_EQ(lookUp(10, 1, 1), Rows{});  // no key value set yet
}

TEST_F(QueryExecutionTest, ReferencesAndKeysThatAreNotTheDriversAreRefused) {
  LegacyQuery query(connection_, &logon_, {{"customers", "C", {"id", "notes", "name"}}});
  QueryRecords r;
  r.sort("C", "id", 1);
  ErrorText error;
  ASSERT_EQ(query.build(r, &error), 0) << error.utf8();
  std::vector<std::string> row;
  OLD_DB::PhysDbError result = 0;
  // Reads one row first, so that there is a current record for the memo reference below to be
  // checked against.
  ASSERT_TRUE(query.read(&row, &result, &error));
  EXPECT_EQ(row, (std::vector<std::string>{"1", "likes % and _", "Smith"}));

  // A memo reference that names no memo of the current record.
  std::uint32_t notAMemo = 1;  // the id column
  char* text = nullptr;
  EXPECT_EQ(LEGACY(SQLFetchPersistentMemoField)(query.handle(0), reinterpret_cast<uint8_t*>(&notAMemo),
                                                &text, error.data()), 7);
  EXPECT_EQ(error.utf8(), "not a memo or blob of the current record of this file");
  // The caller's pointer must not be touched on refusal, or the host might use or free a text it
  // never got.
  EXPECT_EQ(text, nullptr);
  // A memo text that was never handed out.
  char foreign[] = "mine";
  char* foreignText = foreign;
  ErrorText second;
  EXPECT_EQ(LEGACY(SQLFreePersistentMemoField)(query.handle(0), &foreignText, second.data()), 7);
  // The array lives on the stack, so releasing it would be an error. The driver must know its own
  // texts and leave this pointer unchanged.
  EXPECT_EQ(foreignText, foreign);
  // A text key longer than its field is refused, not cut.
  PreQEFieldInfo* name = &query.info(0)->fields[query.fieldNumber(0, "name")];
  // Five characters over the limit. Cutting the key would silently look up a different value.
  std::string longKey(name->alternateSize + 5, 'x');
  std::vector<uint8_t> key(name->alternateSize + 1);
  ErrorText third;
  EXPECT_EQ(LEGACY(ConvertTessel2Native)(query.handle(0), longKey.data(), 11, 0, name, key.data(),
                                         third.data()), 1);
  EXPECT_EQ(third.utf8(), "the key value is longer than its field (" + std::to_string(longKey.size()) +
                              " bytes, at most " + std::to_string(name->alternateSize) + ")");
}

// Reads one row, cancels from a second thread, then reads again. Sorted by v descending, the first
// row is id 20000 with 20000 * 7 = 140000, and many rows are still to come.
TEST_F(QueryExecutionTest, CancellingFromAnotherThreadEndsTheReadWithAMessage) {
  LegacyQuery query(connection_, &logon_, {{"big", "B", {"id", "v"}}});
  QueryRecords r;
  r.sort("B", "v", 2);
  ErrorText error;
  ASSERT_EQ(query.build(r, &error), 0) << error.utf8();
  std::vector<std::string> row;
  OLD_DB::PhysDbError result = 0;
  ASSERT_TRUE(query.read(&row, &result, &error));
  EXPECT_EQ(row, (std::vector<std::string>{"20000", "140000"}));
  std::thread canceller([&] {
    ErrorText cancelError;
    EXPECT_EQ(LEGACY(SQLCancelExecution)(connection_, &logon_, nullptr, nullptr, 1, 0,
                                         cancelError.data()), 0);
  });
  // Joining before the next read makes the outcome certain: the cancel has returned, so that read
  // must see it.
  canceller.join();
  EXPECT_FALSE(query.read(&row, &result, &error));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error.utf8(), "the query was cancelled");

  // The connection runs the next query as before.
  LegacyQuery next(connection_, &logon_, {{"big", "B", {"id"}}});
  QueryRecords s;
  s.range("B", "id", 17, 1, {s.single(s.integer(7))});
  EXPECT_EQ(run(next, s), Rows{{"7"}});
}

// Uses its own file, since it changes rows. Row 1 fits and row 2 does not, so the first read must
// succeed and the second must fail with a message naming the column, not return a cut or invented
// value.
TEST_F(QueryExecutionTest, ValuesThatNoLongerFitTheirFieldFailTheReadVisibly) {
  const std::string path = databasePath("changing");
  // SQLite does not enforce the declared length or the date type, so 'abcdefgh' goes into
  // VARCHAR(3) and 'soon' into a DATE column.
  ASSERT_TRUE(makeDatabase(path, "CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR(3), day DATE);"
                                 "INSERT INTO t VALUES (1, 'abc', '2000-01-01');"));
  OLD_DB::ConnectionHandle connection = logOn(path);
  struct Case {
    const char* change;
    const char* message;
  } cases[] = {
      {"INSERT INTO t VALUES (2, 'abcdefgh', '2000-01-02')",
       "the value of name is longer than its field (8 bytes, at most 3)"},
      {"INSERT INTO t VALUES (2, 'x', '1582-10-10')",
       "the value of day is not a date the driver can count (YYYY-MM-DD, not 5 to 14 October 1582)"},
      {"INSERT INTO t VALUES (2, 'x', 'soon')",
       "the value of day is not a date the driver can count (YYYY-MM-DD, not 5 to 14 October 1582)"},
  };
  for (const Case& c : cases) {
    LegacyQuery query(connection, &logon_, {{"t", "T", {"id", "name", "day"}}});
    // Removes the row of the previous case so that the new one can take id 2; in the first round
    // there is nothing to delete.
    ASSERT_TRUE(changeDatabase(path, "DELETE FROM t WHERE id = 2"));
    ASSERT_TRUE(changeDatabase(path, c.change));
    QueryRecords r;
    // The order matters: row 1 has to come before the bad row for the two reads below to mean what
    // they say.
    r.sort("T", "id", 1);
    ErrorText error;
    ASSERT_EQ(query.build(r, &error), 0) << error.utf8();
    std::vector<std::string> row;
    OLD_DB::PhysDbError result = 0;
    ASSERT_TRUE(query.read(&row, &result, &error));
    EXPECT_EQ(row, (std::vector<std::string>{"1", "abc", "2000-01-01"}));
    EXPECT_FALSE(query.read(&row, &result, &error));
    EXPECT_EQ(result, 1) << c.change;
    EXPECT_EQ(error.utf8(), c.message) << c.change;
  }
  ErrorText error;
  // TearDown logs off connection_ only, so this second connection has to be closed here, after the
  // queries of the loop are gone.
  LEGACY(SQLLogOffSQLServer)(connection, error.data());
}

// The largest v is 140000, so the expression gives 140000000000, far above the 2147483647 a signed
// 32-bit integer can hold. The build succeeds, as the value is known only once the row is read.
TEST_F(QueryExecutionTest, AComputedValueBeyondItsFieldTypeFailsTheRead) {
  LegacyQuery query(connection_, &logon_, {{"big", "B", {}}});
  QueryRecords r;
  r.computed(nullptr, "Expr1001", 0, 4, 4, "max(\"B\".\"v\") * 1000000");
  ErrorText error;
  ASSERT_EQ(query.build(r, &error), 0) << error.utf8();
  std::vector<std::string> row;
  OLD_DB::PhysDbError result = 0;
  EXPECT_FALSE(query.read(&row, &result, &error));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(error.utf8(), "the value of Expr1001 is beyond the range of its field type");

  LegacyQuery fits(connection_, &logon_, {{"big", "B", {}}});
  QueryRecords s;
  // The same expression declared as type 17 with 8 bytes has room for the value, so the failure
  // above comes from the field type and not from the expression.
  s.computed(nullptr, "Expr1001", 0, 17, 8, "max(\"B\".\"v\") * 1000000");
  EXPECT_EQ(run(fits, s), sqlite("SELECT max(v) * 1000000 FROM big"));
}

}  // namespace
}  // namespace vldb::sqlite::testing
