// Reports over the PostgreSQL legacy driver as a host runs them: the
// installed vldb_p2spg.so loaded, queries executed and read record by record
// through its exports, against the tests' own cluster. Every answer is
// compared with what the same SQL gives straight through libpq.

#include <gtest/gtest.h>
#include <malloc.h>
#include <vldb/exports.h>
#include <vldb/join_tree.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "driver/join_host.h"
#include "host_logon.h"
// Defined ahead of host_query.h so that the header already sees the driver path when it is read;
// below that include the macro would come too late.
#define HOST_DRIVER_PATH P2SPG_DRIVER
#include "host_query.h"
#include "legacy_values.h"
#include "platform/platform.h"
#include "query_host.h"
#include "support/wide_string.h"
#include "test_cluster.h"

namespace {

using vldb::testing::JoinHost;
using vldb::QueryHost;
using vldb::pg::testing::Cluster;
using vldb::pg::testing::Reference;
using vldb::pg::testing::Rows;
using vldb::sqlite::testing::HostLogon;

using vldb::testing::driver;
using vldb::testing::message;
using vldb::testing::utf8;

// Each test starts with a fresh logon and the same three tables. A test builds a request from
// them, runs it through the driver's exports and compares the rows, as text and in order, with
// what libpq() returns for hand-written SQL.
class PostgresQueryTest : public vldb::testing::HostQueryTest {
 protected:
  void SetUp() override {
    const Cluster& c = Cluster::get();
    HostLogon logon;
    c.addLogon(logon, c.tcpServer());
    logOn(logon.info());
    // The aliases C, O and L end up in the generated SQL, and the tests' own expressions and
    // clause overrides refer to them as quoted names such as "C"."customer_id". Renaming one here
    // means changing those texts and the expected command too.
    customers_ = host_.table(u"C", u"sales.customers");
    orders_ = host_.table(u"O", u"sales.orders");
    lines_ = host_.table(u"L", u"sales.order_lines");
  }
  // The defaults describe a 64-bit integer column of 8 bytes, which suits the keys; other columns
  // have to give their own type and size.
  FieldInfo* field(TableInfo* t, const char16_t* name, uint32_t type = int64sValue, uint32_t size = 8) {
    return host_.field(t, name, type, size);
  }

  // Currencies as PostgreSQL's text of the same value, with two decimals.
  std::string otherText(uint32_t type, void* value) override {
    // A currency arrives as a 64-bit count of ten-thousandths, so 200000000 prints as 20000.00.
    // Even the largest 64-bit value has only 15 digits before the point after the division, so 40
    // characters are enough. Other types keep the base class's text.
    if (type != currencyValue) return HostQueryTest::otherText(type, value);
    char out[40];
    std::snprintf(out, sizeof out, "%.2f", static_cast<double>(int64At(value)) / 10000);
    return out;
  }

  // The expected side of the comparisons: the SQL goes straight to the server, so its columns must
  // be written in the order of the request's fields and in the same text form.
  Rows libpq(const std::string& sql) { return reference_.rows(sql); }

  Reference reference_;
  TableInfo* customers_ = nullptr;
  TableInfo* orders_ = nullptr;
  TableInfo* lines_ = nullptr;
};

TEST_F(PostgresQueryTest, OneTableWithMemoBlobAndEveryKindOfValue) {
  // The field order here is the column order of the SELECT below. That query also brings two
  // columns into the driver's text form: the blob as upper-case hex and the boolean as 1 or 0.
  QueryRequest r = request({customers_}, {field(customers_, u"customer_id"),
                                          field(customers_, u"name", stringValue, 122),
                                          field(customers_, u"customer_since", dateValue, 12),
                                          field(customers_, u"credit_limit", currencyValue, 8),
                                          field(customers_, u"notes", memoValue, 0),
                                          field(customers_, u"logo", blobValue, 4),
                                          field(customers_, u"is_active", booleanValue, 2)});
  // Sort direction 2 is descending and 1 ascending, as the ORDER BY of the matching SQL shows.
  // fields_ holds the fields of the latest request, so the sort has to be set after request() and
  // before the next one.
  sortBy(r, {{fields_[0], 2}});
  Run result = run(r);
  ASSERT_EQ(result.executed, 0) << result.message;
  // 500 is the code for reading past the last record, so it means a complete read; another value
  // would mean the reading stopped for a different reason.
  EXPECT_EQ(result.ended, 500) << result.message;
  EXPECT_EQ(result.rows,
            libpq("SELECT customer_id, name, customer_since, credit_limit, notes, "
                  "upper(encode(logo, 'hex')), CASE WHEN is_active THEN 1 ELSE 0 END "
                  "FROM sales.customers ORDER BY customer_id DESC"));
}

// The operator codes come in pairs, each even code negating the odd one before it: 1 and 2
// equality, 3 and 4 less than, 5 and 6 greater than, 7 and 8 patterns, 9 and 10 prefixes. The
// negated string tests are expected to keep rows whose column is NULL, which plain SQL would drop,
// hence the IS NULL arms. In patterns the host's ? and * stand for SQL's _ and %.
TEST_F(PostgresQueryTest, SelectionsWithEveryComparison) {
  struct Case {
    const char* what;
    // A function rather than a finished node, because the selection needs the fixture's host and
    // table, which are handed in when the case runs.
    std::function<SelectionNode*(QueryHost&, TableInfo*)> make;
    const char* where;
  } cases[] = {
      {"equal", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"straße", stringValue, 122), 1, h.string(u"Hauptstraße 5")); },
       "\"straße\" = 'Hauptstraße 5'"},
      {"not equal", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"straße", stringValue, 122), 2, h.string(u"Hauptstraße 5")); },
       "\"straße\" IS NULL OR NOT (\"straße\" = 'Hauptstraße 5')"},
      {"less than", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"customer_id", int64sValue, 8), 3, h.single(int64sValue, std::int64_t{7})); },
       "customer_id < 7"},
      {"not less than", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"credit_limit", currencyValue, 8), 4, h.single(currencyValue, std::int64_t{200000000})); },
       "credit_limit >= 20000"},
      {"greater than", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"customer_since", dateValue, 12), 5, h.single(dateValue, DbDateTime{2458865, -1, 0})); },
       "customer_since > date '2020-01-17'"},
      {"not greater than", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"customer_id", int64sValue, 8), 6, h.single(int64sValue, std::int64_t{3})); },
       "customer_id <= 3"},
      {"like", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 122), 7, h.string(u"Kunde ?")); },
       "name LIKE 'Kunde _'"},
      {"not like", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 122), 8, h.string(u"*1*")); },
       "name IS NULL OR NOT (name LIKE '%1%')"},
      {"starts with", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 122), 9, h.string(u"Kunde 2")); },
       "name LIKE 'Kunde 2%'"},
      {"not starts with", [](QueryHost& h, TableInfo* t) { return h.term(h.field(t, u"name", stringValue, 122), 10, h.string(u"Kunde 1")); },
       "name IS NULL OR NOT (name LIKE 'Kunde 1%')"},
      {"any of", [](QueryHost& h, TableInfo* t) {
         // The terms of anyOf are joined by OR, so a row that passes either one is kept.
         return h.anyOf({h.term(h.field(t, u"customer_id", int64sValue, 8), 1, h.single(int64sValue, std::int64_t{2})),
                         h.term(h.field(t, u"name", stringValue, 122), 9, h.string(u"Kunde 3"))});
       },
       "customer_id = 2 OR name LIKE 'Kunde 3%'"},
  };
  for (const Case& c : cases) {
    QueryRequest r = request({customers_}, {field(customers_, u"customer_id")});
    r.recordSelection = c.make(host_, customers_);
    sortBy(r, {{fields_[0], 1}});
    Run result = run(r);
    // An ASSERT leaves the whole test, so a query that fails to execute also skips the remaining
    // cases; the EXPECTs below let the loop go on.
    ASSERT_EQ(result.executed, 0) << c.what << ": " << result.message;
    Rows expected =
        libpq(std::string("SELECT customer_id FROM sales.customers WHERE ") + c.where + " ORDER BY customer_id");
    // Two empty results would compare equal and prove nothing, so each condition must select at
    // least one row.
    EXPECT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(result.rows, expected) << c.what;
  }
}

TEST_F(PostgresQueryTest, JoinsOfEachKindOverThreeTables) {
  struct Case {
    const char* what;
    // The codes 1, 2, 4 and 8 select inner, left, right and full; each case uses its code for both
    // joins.
    int32_t joinType;
    const char* from;
  } cases[] = {
      {"inner", 1, "sales.customers c JOIN sales.orders o ON c.customer_id = o.customer_id "
                   "JOIN sales.order_lines l ON o.order_id = l.order_id"},
      {"left", 2, "sales.customers c LEFT JOIN sales.orders o ON c.customer_id = o.customer_id "
                  "LEFT JOIN sales.order_lines l ON o.order_id = l.order_id"},
      {"right", 4, "sales.customers c RIGHT JOIN sales.orders o ON c.customer_id = o.customer_id "
                   "RIGHT JOIN sales.order_lines l ON o.order_id = l.order_id"},
      {"full", 8, "sales.customers c FULL JOIN sales.orders o ON c.customer_id = o.customer_id "
                  "FULL JOIN sales.order_lines l ON o.order_id = l.order_id"},
  };
  for (const Case& c : cases) {
    // The tree's nodes are made through joins, so it is kept in scope until the query has run.
    JoinHost joins(host_);
    FieldInfo* cid = field(customers_, u"customer_id");
    FieldInfo* oid = field(orders_, u"order_id");
    FieldInfo* line = field(lines_, u"line_no");
    // The tree leans left: customers with orders first, then that result with order lines. This is
    // how SQL groups the chained JOINs in c.from, and for outer joins the grouping affects which
    // rows survive.
    DbJoinTree* tree = joins.join(
        c.joinType,
        joins.join(c.joinType, joins.table(customers_), joins.table(orders_),
                   joins.link(LinkOperator_Equal, cid, field(orders_, u"customer_id"))),
        joins.table(lines_), joins.link(LinkOperator_Equal, oid, field(lines_, u"order_id")));
    QueryRequest r = request({customers_, orders_, lines_},
                             {cid, field(customers_, u"name", stringValue, 122), oid, line,
                              field(lines_, u"quantity")});
    r.joinTree = tree;
    // Rows are compared in sequence, so both sides sort by the same three keys. Outer joins leave
    // NULL in some of them, and PostgreSQL puts those last in an ascending sort on either side.
    sortBy(r, {{cid, 1}, {oid, 1}, {line, 1}});
    Run result = run(r);
    ASSERT_EQ(result.executed, 0) << c.what << ": " << result.message;
    Rows expected = libpq(std::string("SELECT c.customer_id, c.name, o.order_id, l.line_no, l.quantity FROM ") +
                          c.from + " ORDER BY c.customer_id, o.order_id, l.line_no");
    EXPECT_FALSE(expected.empty()) << c.what;
    EXPECT_EQ(result.rows, expected) << c.what;
  }
}

TEST_F(PostgresQueryTest, GroupsWithAggregatesExpressionsAndOverrides) {
  FieldInfo* active = field(customers_, u"is_active", booleanValue, 2);
  FieldInfo* total = field(customers_, u"credit_limit", currencyValue, 8);
  // The aggregate codes pair with the SQL below: 1 is SUM, 5 is COUNT and 3 is MIN. Setting one
  // turns the plain field into an aggregate, so the field must not be shared with a request that
  // wants the bare column.
  total->aggregateCode = 1;
  FieldInfo* count = field(customers_, u"customer_id");
  count->aggregateCode = 5;
  FieldInfo* first = field(customers_, u"customer_since", dateValue, 12);
  first->aggregateCode = 3;
  // An expression field belongs to no table, so its SQL must name the alias itself. max() over
  // text yields the value that sorts last, not the longest one.
  FieldInfo* longest = host_.field(nullptr, u"Expr1001", stringValue, 122, FieldKind_Expression);
  longest->expressionText = host_.text(u"max(upper(\"C\".\"straße\"))");
  QueryRequest r = request({customers_}, {active, total, count, first, longest});
  // The request holds only pointers to the group and its array, so both locals must outlive the
  // run.
  GroupField group{sizeof(GroupField), active};
  GroupField* groups[] = {&group};
  r.nGroupFields = 1;
  r.groupFields = groups;
  sortBy(r, {{active, 2}});
  Run result = run(r);
  ASSERT_EQ(result.executed, 0) << result.message;
  EXPECT_EQ(result.rows,
            libpq("SELECT CASE WHEN is_active THEN 1 ELSE 0 END, SUM(credit_limit), COUNT(customer_id), "
                  "MIN(customer_since), max(upper(\"straße\")) "
                  "FROM sales.customers GROUP BY is_active ORDER BY is_active DESC"));

  // An override of the second clause adds to the selection.
  QueryRequest s = request({customers_}, {field(customers_, u"customer_id")});
  s.recordSelection = host_.term(field(customers_, u"name", stringValue, 122), 1, host_.string(u"Kunde 2"));
  sortBy(s, {{fields_[0], 1}});
  ClauseOverrides overrides{};
  // Index 1 is the WHERE clause. The two texts go around the generated condition: "(" then
  // "C"."name" = $1 then the closing bracket with the OR part. Without the brackets, a selection
  // made of several terms could bind differently to the added OR.
  overrides.clauses[1] = ClauseOverride{0, 0, host_.text(u"("), host_.text(u") OR \"C\".\"customer_id\" > 27")};
  QueryOptions options{};
  options.size = sizeof options;
  options.clauseOverrides = &overrides;
  Run overridden = run(s, &options);
  ASSERT_EQ(overridden.executed, 0) << overridden.message;
  EXPECT_EQ(overridden.rows, libpq("SELECT customer_id FROM sales.customers "
                                   "WHERE name = 'Kunde 2' OR customer_id > 27 ORDER BY customer_id"));
  char16_t* command = nullptr;
  ErrorInfo* error = nullptr;
  // Builds the command text for the same request and options without reading rows, which shows
  // where the override lands and that the selection's value travels as parameter $1 instead of
  // being written into the SQL. The message is evaluated only if the check fails.
  EXPECT_EQ(EXPORT(DbBuildCommand)(server_, &s, &options, 1, &command, &error), 0) << message(error);
  EXPECT_EQ(utf8(command),
            "SELECT \"C\".\"customer_id\" FROM \"sales\".\"customers\" AS \"C\" WHERE (\"C\".\"name\" = $1) OR "
            "\"C\".\"customer_id\" > 27 ORDER BY \"C\".\"customer_id\" ASC");
  // The command string was allocated by the driver and goes back through its own export.
  EXPORT(DbFreeString)(command);
}

TEST_F(PostgresQueryTest, ExpressionsAreCheckedByPreparingThem) {
  struct Case {
    const char16_t* expression;
    uint32_t valueType;  // 0: refused
    // Concatenated text has no declared length, so it is expected as a memo of size 0, unlike the
    // string fields elsewhere that carry a size.
    uint32_t valueSize;
  } cases[] = {
      {u"\"C\".customer_since", dateValue, 4},
      {u"\"C\".customer_id * 2", int64sValue, 8},
      {u"\"C\".name || 'x'", memoValue, 0},
      {u"\"C\".customer_id + \"O\".order_id", int64sValue, 8},
      {u"\"C\".no_such_column", 0, 0},
      {u"1); DELETE FROM sales.orders; SELECT (1", 0, 0},
  };
  // Both tables are passed in each case so that an expression may mix "C" and "O"; the count of 2
  // in the call must match this array.
  TableInfo* both[] = {customers_, orders_};
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.expression));
    FieldInfo expression{};
    expression.size = sizeof expression;
    // The cast is there only because the member is a non-const pointer. The text is a string
    // literal and must not be written to.
    expression.expressionText = const_cast<char16_t*>(c.expression);
    // A placeholder, so that a call which succeeds without setting the type is not mistaken for a
    // right answer.
    expression.valueType = 77;
    ErrorInfo* error = nullptr;
    const DbError result = EXPORT(DbParseExpressionOnServer)(server_, &expression, 2, both, &error);
    // A refusal needs both an error code and a message. The last two cases cover an unknown column
    // and a text that closes a bracket to append further statements.
    if (c.valueType == 0) {
      EXPECT_NE(result, 0);
      EXPECT_FALSE(message(error).empty());
    } else {
      EXPECT_EQ(result, 0) << message(error);
      EXPECT_EQ(expression.valueType, c.valueType);
      EXPECT_EQ(expression.valueSize, c.valueSize);
    }
    if (error != nullptr) EXPORT(DbFreeErrorInfo)(error);
  }
}

TEST_F(PostgresQueryTest, AReportThatWouldWriteIsRefused) {
  // nextval writes the sequence: from an expression field or a clause
  // override it is refused, and the sequence stays where it was.
  const std::string before = libpq("SELECT last_value::text || is_called::text FROM sales.report_counter")[0][0];
  for (bool fromExpression : {true, false}) {
    SCOPED_TRACE(fromExpression ? "expression field" : "clause override");
    FieldInfo* counter = host_.field(nullptr, u"Expr1001", int64sValue, 8, FieldKind_Expression);
    counter->expressionText = host_.text(u"nextval('sales.report_counter')");
    QueryRequest r = request({customers_}, {field(customers_, u"customer_id")});
    // Replaces the plain request with one that also selects the counter. In the other round the
    // counter field stays out of the request, and the override alone carries nextval.
    if (fromExpression) r = request({customers_}, {field(customers_, u"customer_id"), counter});
    ClauseOverrides overrides{};
    overrides.clauses[1] = ClauseOverride{1, 0, host_.text(u"nextval('sales.report_counter') > 0"), host_.text(u"")};
    QueryOptions options{};
    options.size = sizeof options;
    if (!fromExpression) options.clauseOverrides = &overrides;
    Run result = run(r, &options);
    // The server may object when the query is executed or only once records are fetched, so either
    // counts. An end code of 0 or 500 is no failure.
    const bool refused = result.executed != 0 || (result.ended != 0 && result.ended != 500);
    EXPECT_TRUE(refused) << result.message;
    EXPECT_TRUE(result.rows.empty());
    // Ties the refusal to PostgreSQL's read-only transaction error, so that a failure for another
    // reason, such as bad SQL, does not pass.
    EXPECT_NE(result.message.find("read-only transaction"), std::string::npos) << result.message;
  }
  // A sequence does not go back when its transaction is rolled back, so an unchanged value shows
  // that nextval never took effect. is_called is part of the text because the first nextval on a
  // new sequence changes only that flag: 1false becomes 1true.
  EXPECT_EQ(libpq("SELECT last_value::text || is_called::text FROM sales.report_counter")[0][0], before);
  // The connection runs the next report, and the same call outside a
  // report does write.
  QueryRequest again = request({customers_}, {field(customers_, u"customer_id")});
  sortBy(again, {{fields_[0], 1}});
  EXPECT_EQ(run(again).rows, libpq("SELECT customer_id FROM sales.customers ORDER BY customer_id"));
  // The control: the same call does move the sequence when it is allowed to write, so the
  // unchanged value above means something. The change stays in the cluster, which is why the test
  // reads its starting value instead of assuming one.
  libpq("SELECT nextval('sales.report_counter')");
  EXPECT_NE(libpq("SELECT last_value::text || is_called::text FROM sales.report_counter")[0][0], before);
}

TEST_F(PostgresQueryTest, LookupsWithKeyChanges) {
  FieldInfo* customer = field(orders_, u"customer_id");
  QueryRequest r = request({orders_}, {field(orders_, u"order_id"), customer, field(orders_, u"status", stringValue, 26)});
  r.recordSelection = host_.term(customer, 1, host_.single(int64sValue, std::int64_t{1}));
  QueryOptions options{};
  options.size = sizeof options;
  options.lookupRequest = 1;
  vldb::RowsetHandle* rowset = nullptr;
  ErrorInfo* error = nullptr;
  // Called directly rather than through run(), because the rowset has to stay open for the filter
  // changes below.
  ASSERT_EQ(EXPORT(DbExecuteQuery)(server_, 2, &r, &options, 0, 0, &rowset, 0, &error), 0) << message(error);
  auto expected = [&](std::int64_t key) {
    return libpq("SELECT order_id, customer_id, status FROM sales.orders WHERE customer_id = " +
                 std::to_string(key) + " ORDER BY order_id");
  };
  // The request sets no sort order, so the rows may come in any sequence and are sorted here.
  // Comparing as numbers matches the server's ORDER BY; as text, "10" would come before "9".
  auto sorted = [](Rows rows) {
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return std::stoll(a[0]) < std::stoll(b[0]); });
    return rows;
  };
  Run first;
  readAll(rowset, 3, &first);
  EXPECT_EQ(first.ended, 500) << first.message;
  EXPECT_EQ(sorted(first.rows), expected(1));
  // Each key is applied to the same open rowset: the new selection differs only in its value, and
  // the records are then read afresh into a new Run, so rows of an earlier key cannot mix in.
  for (std::int64_t key : {3, 99, 2}) {
    SelectionNode* next = host_.term(customer, 1, host_.single(int64sValue, key));
    ASSERT_EQ(EXPORT(DbUpdateFilter)(rowset, next, &error), 0) << message(error);
    Run again;
    readAll(rowset, 3, &again);
    EXPECT_EQ(sorted(again.rows), expected(key)) << key;
  }
  // The test opened the rowset itself, so it must close it as well.
  EXPORT(DbCloseRowset)(rowset, 0);
}

TEST_F(PostgresQueryTest, CancelDuringALongReadStopsTheServer) {
  TableInfo* big = host_.table(u"B", u"sales.big_numbers");
  QueryRequest r = request({big}, {field(big, u"id"), field(big, u"v")});
  sortBy(r, {{fields_[1], 2}, {fields_[0], 1}});
  // The callback comes in after 100 rows, with the read still under way. It cancels from a second
  // thread, as a host would, and joins it before returning, so the cancel call has finished before
  // reading goes on.
  Run result = run(r, nullptr, 100, [&](vldb::RowsetHandle* rowset) {
    std::thread canceller([&] {
      ErrorInfo* error = nullptr;
      EXPECT_EQ(EXPORT(DbCancelQuery)(server_, rowset, &error), 0) << message(error);
    });
    canceller.join();
  });
  ASSERT_EQ(result.executed, 0) << result.message;
  // Also guards the front() below, which must not be called on an empty result.
  ASSERT_GE(result.rows.size(), 100u);
  // The table has 300,000 rows, so fewer means the read was cut short. No exact count is expected,
  // since rows already on their way may still be delivered.
  EXPECT_LT(result.rows.size(), 300000u);
  EXPECT_EQ(result.rows.front(), libpq("SELECT id, v FROM sales.big_numbers ORDER BY v DESC, id LIMIT 1").front());
  // A cancelled read must not look like a complete one: neither success nor the end-of-records
  // code 500 will do.
  EXPECT_NE(result.ended, 0);
  EXPECT_NE(result.ended, 500);
  EXPECT_NE(result.message.find("the query was cancelled"), std::string::npos) << result.message;
  // The connection runs the next report.
  QueryRequest again = request({customers_}, {field(customers_, u"customer_id")});
  sortBy(again, {{fields_[0], 1}});
  Run next = run(again);
  EXPECT_EQ(next.rows, libpq("SELECT customer_id FROM sales.customers ORDER BY customer_id"));
}

// A report is streamed: only the current row is held, so reading 300,000
// rows takes the process's heap no further than the query's own records
// (a whole result buffered by libpq or the legacy driver would take about
// 15 MB). (Under the sanitizers the heap is theirs and not counted.)
TEST_F(PostgresQueryTest, AReadOfEveryRowHoldsOnlyTheCurrentOne) {
  // No sort is set: the check uses only the row count and a sum, which do not depend on order.
  TableInfo* big = host_.table(u"B", u"sales.big_numbers");
  QueryRequest r = request({big}, {field(big, u"id"), field(big, u"v")});
  QueryOptions options{};
  options.size = sizeof options;
  vldb::RowsetHandle* rowset = nullptr;
  ErrorInfo* error = nullptr;
  // Bytes in use on the heap, taken after the request is built and before the query is executed,
  // so that whatever the driver allocates for the query counts as growth.
  const std::size_t before = mallinfo2().uordblks;
  ASSERT_EQ(EXPORT(DbExecuteQuery)(server_, 2, &r, &options, 0, 0, &rowset, 0, &error), 0)
      << message(error);
  std::vector<vldb::FieldBinding*> bindings;
  for (std::uint32_t k = 0; k < 2; ++k) {
    FieldBindRequest bind{};
    bind.size = sizeof bind;
    bind.kind = FieldBind_ByPosition;
    // Positions start at 1: k = 0 binds id and k = 1 binds v.
    bind.position = k + 1;
    vldb::FieldBinding* binding = nullptr;
    ASSERT_EQ(EXPORT(DbBindToField)(rowset, &bind, &binding, &error), 0) << message(error);
    bindings.push_back(binding);
  }
  std::size_t rows = 0, most = before;
  std::int64_t sum = 0;
  // Any nonzero code ends the loop, an error as well as the end of the records. The count and the
  // sum checked below tell a full read from a broken one.
  for (; EXPORT(DbReadRecord)(rowset, 0, 0, nullptr, &error) == 0; ++rows) {
    for (vldb::FieldBinding* binding : bindings) {
      std::int64_t value = 0;
      void* into = &value;
      std::int16_t noValue = 0;
      std::uint32_t type = 0;
      std::int32_t ownership = 0;
      ASSERT_EQ(EXPORT(DbReadFieldValue)(rowset, binding, 0, 0, &into, sizeof value, &noValue,
                                         &type, &ownership, &error),
                0)
          << message(error);
      sum += value;
    }
    // Sampled on every record, so rows piling up during the read would show even if they were
    // released at the end.
    most = std::max<std::size_t>(most, mallinfo2().uordblks);
  }
  EXPORT(DbFreeErrorInfo)(error);
  for (vldb::FieldBinding* binding : bindings) EXPORT(DbFreeFieldBinding)(binding);
  EXPORT(DbCloseRowset)(rowset, 0);
  EXPECT_EQ(rows, 300000u);
  // Both columns were added into one total, hence sum(id) + sum(v). This query runs after the last
  // sample, so its own memory is not counted.
  EXPECT_EQ(std::to_string(sum), libpq("SELECT sum(id) + sum(v) FROM sales.big_numbers").front().front());
  // The limit is 1 MiB, far below a buffered result. most starts at before and only rises, so the
  // unsigned subtraction cannot wrap.
  EXPECT_LT(most - before, std::size_t{1024} * 1024)
      << "the heap grew from " << before << " to " << most << " bytes during the report";
}

}  // namespace
