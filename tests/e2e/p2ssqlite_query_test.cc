// Reports through the driver over the SQLite legacy driver, as a host runs
// them: the installed vldb_p2ssqlite.so loaded, a query request built from
// host records, DbExecuteQuery, the fields bound and every record read with
// DbReadRecord and DbReadFieldValue. Each report's rows and values are
// compared with what SQLite answers for the same SQL, asked directly.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <vldb/exports.h>
#include <vldb/join_tree.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Compares two answers to the same question as rows of text: one from a request run through the
// driver, one from SQL that SqliteReference runs on the same database file. The fixture makes the
// database once for the suite and logs on again for each test, leaving server_ and the table
// descriptions ready. A test then describes its fields, builds a request, adds selection, joins,
// groups or sorting, and passes it to run(), which gathers rows, return codes and messages in a
// Run. Both sides must print a value alike, so otherText and the casts in the reference SQL have
// to change together.
#define HOST_DRIVER_PATH P2SSQLITE_DRIVER
#include "../host_query.h"
#include "../driver/join_host.h"
#include "bad_database_files.h"
#include "host_logon.h"
#include "legacy_values.h"
#include "platform/platform.h"
#include "query_host.h"
#include "query_test_data.h"
#include "sqlite_reference.h"
#include "support/wide_string.h"

namespace {

using vldb::QueryHost;
using vldb::sqlite::testing::HostLogon;
using vldb::sqlite::testing::SqliteReference;
using vldb::sqlite::testing::sqliteRealText;
using vldb::testing::JoinHost;
using Rows = std::vector<std::vector<std::string>>;

using vldb::testing::driver;
using vldb::testing::message;
using vldb::testing::utf8;


// SetUpTestSuite, SetUp and sqlite() each call this, so the environment must stay the same through
// the run for them to reach one file.
std::string databasePath() {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp/") + "driver_queries.db";
}

class DriverQueryTest : public vldb::testing::HostQueryTest {
 protected:
  // Runs once, before the first test. The tests share this data and only query it; a test that
  // wrote to it would change what later ones read.
  static void SetUpTestSuite() {
    ASSERT_TRUE(vldb::sqlite::testing::makeDatabase(databasePath(), vldb::sqlite::testing::kQuerySchema));
  }
  // Runs before each test, so no session or table description carries over. The aliases C, O and L
  // also appear inside SQL text in the tests, such as "C"."name", and can't be renamed here alone.
  void SetUp() override {
    HostLogon logon;
    logon.add(u"Server", databasePath());
    logOn(logon.info());
    customers_ = host_.table(u"C", u"main.customers");
    orders_ = host_.table(u"O", u"main.orders");
    lines_ = host_.table(u"L", u"main.lines");
  }
  // Fields as DbFetchTableFields describes them (host sizes).
  FieldInfo* id(TableInfo* t) { return host_.field(t, u"id", int64sValue, 8); }
  // Makes a new description on each call, so a caller that needs the same field in the output, a
  // link and the sort keeps the pointer and passes it to each.
  FieldInfo* field(TableInfo* t, const char16_t* name, uint32_t type, uint32_t size) {
    return host_.field(t, name, type, size);
  }

  // Floating values and currencies as SQLite's text of a real, times as
  // SQLite's time text.
  std::string otherText(uint32_t type, void* value) override {
    switch (type) {
      case numberValue: {
        // The value arrives as an untyped pointer into record data; copying the eight bytes
        // assumes nothing about its alignment.
        double v;
        std::memcpy(&v, value, 8);
        return sqliteRealText(v);
      }
      // A currency is a 64-bit count of ten-thousandths: 30000 becomes 3.0, which prints as the
      // reference does after CAST(... AS REAL).
      case currencyValue: return sqliteRealText(static_cast<double>(int64At(value)) / 10000);
      case timeValue: return vldb::legacy_sql::timeText(int32At(value, 4));
      default: return HostQueryTest::otherText(type, value);
    }
  }

  // Opens its own SqliteReference on each call, apart from the driver's session, so the expected
  // rows owe nothing to server_.
  Rows sqlite(const std::string& sql) { return SqliteReference(databasePath()).rows(sql); }

  TableInfo* customers_ = nullptr;
  TableInfo* orders_ = nullptr;
  TableInfo* lines_ = nullptr;
};

TEST_F(DriverQueryTest, OneTableWithEveryTypeMemoAndBlob) {
  QueryRequest r = request({customers_}, {id(customers_), field(customers_, u"name", stringValue, 62),
                                          field(customers_, u"since", dateValue, 12),
                                          field(customers_, u"balance", currencyValue, 8),
                                          field(customers_, u"seen", dateTimeValue, 12),
                                          field(customers_, u"notes", memoValue, 0),
                                          field(customers_, u"photo", blobValue, 4),
                                          field(customers_, u"active", booleanValue, 2),
                                          field(customers_, u"score", numberValue, 8)});
  // Rows are compared by position, so both sides need the same order. fields_ holds the fields of
  // the latest request, here id first; direction 1 is ascending and 2 descending.
  sortBy(r, {{fields_[0], 1}});
  Run result = run(r);
  ASSERT_EQ(result.executed, 0) << result.message;
  // Reading to the end of the rows leaves 500 in ended; a cancelled read leaves another code, as
  // CancelDuringALongRead expects.
  EXPECT_EQ(result.ended, 500) << result.message;
  // The casts make a balance stored as the integer 3 print as 3.0, like the driver's values.
  // hex(NULL) is an empty string in SQLite, so the CASE keeps a missing photo distinct from an
  // empty one.
  EXPECT_EQ(result.rows,
            sqlite("SELECT id, name, since, CAST(balance AS REAL), seen, notes, "
                   "CASE WHEN photo IS NULL THEN NULL ELSE hex(photo) END, active, CAST(score AS REAL) "
                   "FROM customers ORDER BY id"));
}

// Pairs comparison codes 1 to 10, and a tree of two terms, with the SQL each must equal. The
// negated forms for score and name keep rows whose field is null, which plain SQL NOT would drop,
// hence the IS NULL in their reference conditions. In patterns ? and * are the wildcards, while %
// and _ are ordinary characters: *%* has to find a literal percent sign, and "starts with a_" must
// not match "ab".
TEST_F(DriverQueryTest, SelectionsWithEveryComparison) {
  struct Case {
    const char* what;
    // The lambdas capture nothing and get the host and table as arguments, so each selection is
    // built inside the loop, beside the request that uses it.
    std::function<SelectionNode*(QueryHost&, TableInfo*)> make;
    const char* where;
  } cases[] = {
      {"equal", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 62), 1, h.string(u"Smith")); },
       "name = 'Smith'"},
      {"not equal", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"score", numberValue, 8), 2, h.single(numberValue, 0.07)); },
       "score IS NULL OR NOT (score = 0.07)"},
      {"less than", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"score", numberValue, 8), 3, h.single(numberValue, 0.07)); },
       "score < 0.07"},
      {"not less than", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"balance", currencyValue, 8), 4, h.single(currencyValue, std::int64_t{30000})); },
       "balance >= 3"},
      {"greater than", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"since", dateValue, 12), 5, h.single(dateValue, DbDateTime{2299160, -1, 0})); },
       "since > '1582-10-15'"},
      {"not greater than", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"id", int64sValue, 8), 6, h.single(int64sValue, std::int64_t{3})); },
       "id <= 3"},
      {"like", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 62), 7, h.string(u"Sm?th")); },
       "name LIKE 'Sm_th'"},
      {"not like", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 62), 8, h.string(u"*%*")); },
       "name IS NULL OR NOT (name LIKE '%\\%%' ESCAPE '\\')"},
      {"starts with", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 62), 9, h.string(u"a_")); },
       "name LIKE 'a\\_%' ESCAPE '\\'"},
      {"not starts with", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 62), 10, h.string(u"Sm")); },
       "name IS NULL OR NOT (name LIKE 'Sm%')"},
      {"any of", [](QueryHost& h, TableInfo* t) {
         // The two terms use different fields and comparisons, so the OR has to join whole
         // conditions, not a list of values for one field.
         return h.anyOf({h.term(h.field(t, u"id", int64sValue, 8), 1, h.single(int64sValue, std::int64_t{2})),
                         h.term(h.field(t, u"name", stringValue, 62), 9, h.string(u"M"))});
       },
       "id = 2 OR name LIKE 'M%'"},
  };
  for (const Case& c : cases) {
    // Only id is fetched, so most cases select on a field that isn't in the output.
    QueryRequest r = request({customers_}, {id(customers_)});
    r.recordSelection = c.make(host_, customers_);
    sortBy(r, {{fields_[0], 1}});
    Run result = run(r);
    ASSERT_EQ(result.executed, 0) << c.what << ": " << result.message;
    Rows expected = sqlite(std::string("SELECT id FROM customers WHERE ") + c.where + " ORDER BY id");
    // Two empty results would compare equal and prove nothing, so each condition must match at
    // least one customer.
    EXPECT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(result.rows, expected) << c.what;
  }
}

TEST_F(DriverQueryTest, ASelectionOnAnExpressionField) {
  FieldInfo* length = host_.field(customers_, u"Expr1001", int64sValue, 8, FieldKind_Expression);
  // The text is SQL as the driver's statement will hold it, so it names the column through the
  // quoted alias C, while the reference query uses the bare column name.
  length->expressionText = host_.text(u"length(\"C\".\"name\")");
  QueryRequest r = request({customers_}, {id(customers_), length});
  // The same field serves as output and selection, so the condition must apply to the expression
  // itself: length(name) > 5, where a null name gives null and the row is left out.
  r.recordSelection = host_.term(length, 5, host_.single(int64sValue, std::int64_t{5}));
  sortBy(r, {{fields_[0], 1}});
  Run result = run(r);
  ASSERT_EQ(result.executed, 0) << result.message;
  EXPECT_EQ(result.rows, sqlite("SELECT id, length(name) FROM customers WHERE length(name) > 5 ORDER BY id"));
}

TEST_F(DriverQueryTest, JoinsOfEachKindOverThreeTables) {
  struct Case {
    const char* what;
    int32_t joinType;
    // Operator of the link from orders to lines. The link from customers to orders is an equality
    // in each case.
    int32_t secondLink;
    const char* from;
  } cases[] = {
      {"inner", 1, LinkOperator_Equal,
       "customers c JOIN orders o ON c.id = o.customer JOIN lines l ON o.id = l.order_id"},
      {"left", 2, LinkOperator_Equal,
       "customers c LEFT JOIN orders o ON c.id = o.customer LEFT JOIN lines l ON o.id = l.order_id"},
      {"right", 4, LinkOperator_Equal,
       "customers c RIGHT JOIN orders o ON c.id = o.customer RIGHT JOIN lines l ON o.id = l.order_id"},
      {"full", 8, LinkOperator_Equal,
       "customers c FULL JOIN orders o ON c.id = o.customer FULL JOIN lines l ON o.id = l.order_id"},
      {"a comparison link", 1, LinkOperator_LessThan,
       "customers c JOIN orders o ON c.id = o.customer JOIN lines l ON o.id < l.order_id"},
  };
  for (const Case& c : cases) {
    JoinHost joins(host_);
    FieldInfo* cid = id(customers_);
    FieldInfo* oid = id(orders_);
    FieldInfo* lid = id(lines_);
    // Builds a left-deep tree: customers with orders first, then that result with lines, matching
    // the reading order of the FROM text. Both joins take the same type, so in the right case the
    // unmatched lines survive with null customer and order. In the comparison case an order with
    // id 1 pairs with each line whose order_id is above 1.
    DbJoinTree* tree = joins.join(
        c.joinType,
        joins.join(c.joinType, joins.table(customers_), joins.table(orders_),
                   joins.link(LinkOperator_Equal, cid, field(orders_, u"customer", int64sValue, 8))),
        joins.table(lines_), joins.link(c.secondLink, oid, field(lines_, u"order_id", int64sValue, 8)));
    QueryRequest r = request({customers_, orders_, lines_},
                             {cid, field(customers_, u"name", stringValue, 62), oid,
                              field(orders_, u"total", numberValue, 8), lid, field(lines_, u"qty", int64sValue, 8)});
    r.joinTree = tree;
    // Outer joins leave null ids and one customer can have many orders and lines, so id alone
    // would leave ties; all three keys are needed for a comparable order.
    sortBy(r, {{cid, 1}, {oid, 1}, {lid, 1}});
    Run result = run(r);
    ASSERT_EQ(result.executed, 0) << c.what << ": " << result.message;
    Rows expected = sqlite(std::string("SELECT c.id, c.name, o.id, CAST(o.total AS REAL), l.id, l.qty FROM ") +
                           c.from + " ORDER BY c.id, o.id, l.id");
    EXPECT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(result.rows, expected) << c.what;
  }
}

TEST_F(DriverQueryTest, GroupsWithAggregatesExpressionsAndOverrides) {
  FieldInfo* active = field(customers_, u"active", booleanValue, 2);
  FieldInfo* total = field(customers_, u"balance", currencyValue, 8);
  // The code turns a plain field into an aggregate of it: 1 is SUM, 3 MIN and 5 COUNT, as the
  // reference query below shows.
  total->aggregateCode = 1;
  FieldInfo* count = id(customers_);
  count->aggregateCode = 5;
  FieldInfo* first = field(customers_, u"since", dateValue, 12);
  first->aggregateCode = 3;
  // Belongs to no table and carries its aggregate inside its own text, so aggregateCode is not set
  // for it.
  FieldInfo* longest = host_.field(nullptr, u"Expr1001", stringValue, 62, FieldKind_Expression);
  longest->expressionText = host_.text(u"max(upper(\"C\".\"name\"))");
  QueryRequest r = request({customers_}, {active, total, count, first, longest});
  // The request only points to group and groups, so both must live until run() has returned.
  GroupField group{sizeof(GroupField), active};
  GroupField* groups[] = {&group};
  r.nGroupFields = 1;
  r.groupFields = groups;
  sortBy(r, {{active, 2}});
  Run result = run(r);
  ASSERT_EQ(result.executed, 0) << result.message;
  EXPECT_EQ(result.rows,
            sqlite("SELECT active, CAST(SUM(balance) AS REAL), COUNT(id), MIN(since), max(upper(name)) "
                   "FROM customers GROUP BY active ORDER BY active DESC"));

  // An override of the second clause adds to the selection.
  QueryRequest s = request({customers_}, {id(customers_)});
  s.recordSelection = host_.term(field(customers_, u"name", stringValue, 62), 1, host_.string(u"Smith"));
  // fields_ now refers to the fields of s, so its first entry is this request's id and no longer
  // active.
  sortBy(s, {{fields_[0], 1}});
  ClauseOverrides overrides{};
  // Index 1 is the WHERE clause. The two texts go before and after the generated condition, giving
  // ("C"."name" = ?) OR "C"."id" > 4; the opening parenthesis in the first is closed by the
  // second.
  overrides.clauses[1] = ClauseOverride{0, 0, host_.text(u"("), host_.text(u") OR \"C\".\"id\" > 4")};
  QueryOptions options{};
  options.size = sizeof options;
  options.clauseOverrides = &overrides;
  Run overridden = run(s, &options);
  ASSERT_EQ(overridden.executed, 0) << overridden.message;
  EXPECT_EQ(overridden.rows, sqlite("SELECT id FROM customers WHERE name = 'Smith' OR id > 4 ORDER BY id"));
  char16_t* command = nullptr;
  ErrorInfo* error = nullptr;
  // Asks for the statement's text with the same request and options. The selection value shows as
  // ?, so Smith is passed as a parameter and not written into the SQL.
  EXPECT_EQ(EXPORT(DbBuildCommand)(server_, &s, &options, 1, &command, &error), 0) << message(error);
  EXPECT_EQ(utf8(command),
            "SELECT \"C\".\"id\" FROM \"main\".\"customers\" AS \"C\" WHERE (\"C\".\"name\" = ?) OR "
            "\"C\".\"id\" > 4 ORDER BY \"C\".\"id\" ASC");
  // The command string comes from the driver, so it goes back through the driver's own free
  // function.
  EXPORT(DbFreeString)(command);
}

TEST_F(DriverQueryTest, LookupsWithKeyChanges) {
  FieldInfo* customer = field(orders_, u"customer", int64sValue, 8);
  QueryRequest r = request({orders_}, {id(orders_), customer, field(orders_, u"total", numberValue, 8)});
  r.recordSelection = host_.term(customer, 1, host_.single(int64sValue, std::int64_t{1}));
  QueryOptions options{};
  options.size = sizeof options;
  options.lookupRequest = 1;
  vldb::RowsetHandle* rowset = nullptr;
  ErrorInfo* error = nullptr;
  // Calls the export directly instead of run() because the rowset has to stay open for the key
  // changes that follow.
  ASSERT_EQ(EXPORT(DbExecuteQuery)(server_, 2, &r, &options, 0, 0, &rowset, 0, &error), 0) << message(error);
  Run first;
  readAll(rowset, 3, &first);
  EXPECT_EQ(first.ended, 500) << first.message;
  EXPECT_EQ(first.rows, sqlite("SELECT id, customer, CAST(total AS REAL) FROM orders WHERE customer = 1"));
  // Each pass replaces the key on the open rowset and reads again from its first match, without a
  // new DbExecuteQuery. There is no check for an empty result: a key without orders must give no
  // rows and still let the next key work.
  for (std::int64_t key : {3, 99, 7}) {
    SelectionNode* next = host_.term(customer, 1, host_.single(int64sValue, key));
    ASSERT_EQ(EXPORT(DbUpdateFilter)(rowset, next, &error), 0) << message(error);
    Run again;
    readAll(rowset, 3, &again);
    EXPECT_EQ(again.rows, sqlite("SELECT id, customer, CAST(total AS REAL) FROM orders WHERE customer = " +
                                 std::to_string(key))) << key;
  }
  EXPORT(DbCloseRowset)(rowset, 0);
}

TEST_F(DriverQueryTest, ReportsOnTheSampleDatabase) {
  // SetUp has already logged on to the suite's database, so that session ends first. Clearing
  // server_ keeps a closed handle from lingering there if the new logon fails.
  EXPORT(DbLogoffServer)(server_, nullptr);
  server_ = nullptr;
  HostLogon logon;
  logon.add(u"Server", P2SSQLITE_SAMPLE_DB);
  LogonInfo* returned = nullptr;
  ErrorInfo* error = nullptr;
  ASSERT_EQ(EXPORT(DbLogonServer)(logon.info(), &returned, nullptr, 0, u"vi-VN", &server_, &error), 0)
      << message(error);
  // The driver hands back its own copy of the logon details; the test has no use for it and only
  // releases it.
  EXPORT(DbFreeLogonInfo)(returned);
  TableInfo* customers = host_.table(u"C", u"main.customers");
  TableInfo* orders = host_.table(u"O", u"main.orders");

  // The orders of every type of field, a selection on a currency.
  FieldInfo* orderId = field(orders, u"order_id", int64sValue, 8);
  FieldInfo* freight = field(orders, u"freight", currencyValue, 8);
  QueryRequest r = request({orders}, {orderId, field(orders, u"ordered_at", dateTimeValue, 12),
                                      field(orders, u"ship_date", dateValue, 12),
                                      field(orders, u"delivery_slot", timeValue, 12), freight,
                                      field(orders, u"status", stringValue, 26)});
  // 150000 ten-thousandths is 15, the bound in the reference query. That query uses
  // SqliteReference directly because sqlite() is tied to the suite's own database.
  r.recordSelection = host_.term(freight, 5, host_.single(currencyValue, std::int64_t{150000}));
  sortBy(r, {{orderId, 1}});
  Run result = run(r);
  ASSERT_EQ(result.executed, 0) << result.message;
  Rows expected = SqliteReference(P2SSQLITE_SAMPLE_DB)
                      .rows("SELECT order_id, ordered_at, ship_date, delivery_slot, CAST(freight AS REAL), "
                            "status FROM orders WHERE freight > 15 ORDER BY order_id");
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(result.rows, expected);

  // Customers and their orders by city, with counts and sums (a sum of
  // currency is a currency: four decimals, where SQLite's floating sum
  // carries its rounding errors).
  JoinHost joins(host_);
  FieldInfo* city = field(customers, u"city", stringValue, 82);
  // A separate description of order_id, since the aggregate code is stored on the field and would
  // otherwise alter the orderId used above. freightSum is separate from freight for the same
  // reason.
  FieldInfo* orderCount = field(orders, u"order_id", int32sValue, 4);
  orderCount->aggregateCode = 5;
  FieldInfo* freightSum = field(orders, u"freight", currencyValue, 8);
  freightSum->aggregateCode = 1;
  QueryRequest g = request({customers, orders}, {city, orderCount, freightSum});
  // A left join keeps customers without orders. COUNT of order_id skips their nulls, so a city
  // with no orders at all shows 0 and a null sum, not a count of its customers.
  g.joinTree = joins.join(2, joins.table(customers), joins.table(orders),
                          joins.link(LinkOperator_Equal, field(customers, u"customer_id", int64sValue, 8),
                                     field(orders, u"customer_id", int64sValue, 8)));
  GroupField group{sizeof(GroupField), city};
  GroupField* groups[] = {&group};
  g.nGroupFields = 1;
  g.groupFields = groups;
  sortBy(g, {{city, 1}});
  Run grouped = run(g);
  ASSERT_EQ(grouped.executed, 0) << grouped.message;
  EXPECT_EQ(grouped.rows, SqliteReference(P2SSQLITE_SAMPLE_DB)
                              .rows("SELECT c.city, COUNT(o.order_id), CAST(round(SUM(o.freight), 4) AS REAL) "
                                    "FROM customers c LEFT JOIN orders o ON c.customer_id = o.customer_id "
                                    "GROUP BY c.city ORDER BY c.city"));
}

TEST_F(DriverQueryTest, CancelDuringALongRead) {
  TableInfo* big = host_.table(u"B", u"main.big");
  QueryRequest r = request({big}, {id(big), field(big, u"v", int64sValue, 8)});
  // Sorts by v, largest first, which fixes the first row checked below: id 20000 with v 140000.
  sortBy(r, {{fields_[1], 2}});
  // The callback runs once 100 records have been read. It cancels from a second thread, as a host
  // may, and joins that thread before returning, so the cancel is complete before the next read
  // and the count of 100 is exact.
  Run result = run(r, nullptr, 100, [&](vldb::RowsetHandle* rowset) {
    std::thread canceller([&] {
      ErrorInfo* error = nullptr;
      EXPECT_EQ(EXPORT(DbCancelQuery)(server_, rowset, &error), 0) << message(error);
    });
    canceller.join();
  });
  // Execution had already succeeded when the cancel came, so executed stays 0 and the cancel shows
  // only in ended and the message. The rows read before it are kept.
  ASSERT_EQ(result.executed, 0) << result.message;
  EXPECT_EQ(result.rows.size(), 100u);
  EXPECT_EQ(result.rows.front(), (std::vector<std::string>{"20000", "140000"}));
  EXPECT_EQ(result.ended, 11);
  EXPECT_NE(result.message.find("the query was cancelled"), std::string::npos) << result.message;
}

}  // namespace
