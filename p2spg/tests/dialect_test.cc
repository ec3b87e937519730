// The shared SQL builder with PostgreSQL's dialect: legacy query records in,
// and the statement it builds run by the test cluster, whose rows must be
// those of the same question written by hand. The server parsing and running
// the text checks the quoting, the markers, the LIKE escapes and the joins.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "postgres_dialect.h"
#include "query_builder.h"
#include "test_cluster.h"

namespace {

using vldb::legacy_sql::BoundValue;
using vldb::legacy_sql::BuildFailure;
using vldb::legacy_sql::BuiltQuery;
using vldb::legacy_sql::FileInput;
using vldb::legacy_sql::PostgresDialect;
using vldb::legacy_sql::QueryInput;
using vldb::pg::testing::Reference;
using vldb::pg::testing::Rows;

// A table as a legacy driver hands it out, its fields by name and type.
struct File {
  // The records hold raw pointers into this object's own strings and vectors, so a File has to
  // stay where it was built: the pointers in a copy would still lead to the original. The fixture
  // builds its files in place and hands them around by pointer or reference.
  File(std::string alias, std::string schema, std::string table,
       std::vector<std::pair<std::string, int16_t>> fields)
      : alias(std::move(alias)), schema(std::move(schema)), table(std::move(table)) {
    // The names are complete before the loop below takes a pointer into each one; a vector that
    // still grew could move its strings and leave the earlier pointers dangling.
    for (auto& field : fields) names.push_back(field.first);
    records.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      records[i].name = names[i].data();
      records[i].fieldType = fields[i].second;
      records[i].size = 8;
    }
    // The parameter alias has been moved from by now, so the member has to be named through this.
    info.name = this->alias.data();
    info.fieldCount = static_cast<int16_t>(records.size());
    info.fields = records.data();
  }
  File& select(int field) {
    records[field].selected = 1;
    return *this;
  }
  FileInput input() const { return FileInput{schema, table, &info, false, names}; }

  std::string alias, schema, table;
  std::vector<std::string> names;
  std::vector<PreQEFieldInfo> records;
  PreQEDataFileInfo info{};
};

// The records of one question, kept alive for its build.
struct Question {
  // Deques, because adding at the end leaves the earlier elements where they are, and the records
  // point at them. What the builder takes as one array (rangeList, linkList, sorts) is kept in
  // vectors instead, whose addresses run takes once the question is complete.
  std::deque<std::string> texts;
  std::deque<double> numbers;
  std::deque<std::array<std::int32_t, 3>> dates;
  std::deque<PreQERangeValue> pairs;
  std::deque<PreQERangeInfo> ranges;
  std::vector<PreQERangeInfo*> rangeList;
  std::deque<PreQELinkInfo> links;
  std::vector<PreQELinkInfo*> linkList;
  std::vector<PreQESortEntry> sorts;
  PreQESortInfo sort{};

  char* text(const std::string& s) { return texts.emplace_back(s).data(); }
  // Numbers travel a hundredfold.
  void* number(double v) { return &numbers.emplace_back(v * 100); }
  // A day number (2451544 is 2000-01-01) without a time.
  void* date(std::int32_t day) { return dates.emplace_back(std::array<std::int32_t, 3>{day, -1, 0}).data(); }
  // One condition with one pair of ends: lower value, whether it belongs to the range, upper
  // value, whether it belongs. A null end is open, so {date, 1, null, 0} is >= and {null, 0,
  // number, 0} is <; the same text at both ends means equal, and include 0 turns the condition
  // round.
  void range(const char* alias, const char* field, int16_t type, int16_t include,
             PreQERangeValue value) {
    PreQERangeInfo& r = ranges.emplace_back();
    r.alias = text(alias);
    r.condition.fieldName = text(field);
    r.condition.valueType = type;
    r.condition.include = include;
    r.condition.valueCount = 1;
    r.condition.values = &pairs.emplace_back(value);
    rangeList.push_back(&r);
  }
  // Joins one field of each file, given by its zero-based position in the file's field list. The
  // link keeps the addresses of both info records, so the files must outlive the build.
  void link(File& from, int fromField, File& to, int toField, int16_t type) {
    PreQELinkInfo& l = links.emplace_back();
    l.fromFile = &from.info;
    l.toFile = &to.info;
    l.fromFields[0] = static_cast<int16_t>(fromField);
    l.toFields[0] = static_cast<int16_t>(toField);
    l.pairCount = 1;
    l.lookupType = type;
    linkList.push_back(&l);
  }
  // Code 1 sorts ascending and 2 descending; the order of the calls is the order of precedence.
  void sortBy(const char* alias, const char* field, int16_t code) {
    sorts.push_back(PreQESortEntry{text(field), text(alias), code});
  }
};

// The rows the built statement gives on the server.
Rows run(Reference& server, std::vector<const File*> files, Question& q) {
  QueryInput input;
  for (const File* file : files) input.files.push_back(file->input());
  input.ranges = q.rangeList.data();
  input.rangeCount = static_cast<int32_t>(q.rangeList.size());
  input.links = q.linkList.data();
  input.linkCount = static_cast<int16_t>(q.linkList.size());
  if (!q.sorts.empty()) {
    q.sort = PreQESortInfo{q.sorts.data(), static_cast<int16_t>(q.sorts.size())};
    input.sort = &q.sort;
  }
  input.toUtf8 = [](const char* s) -> std::optional<std::string> {
    if (s == nullptr) return std::nullopt;
    return std::string(s);
  };
  PostgresDialect dialect;
  BuildFailure failure;
  std::optional<BuiltQuery> built = vldb::legacy_sql::buildQuery(input, dialect, &failure);
  if (!built) {
    ADD_FAILURE() << failure.message;
    return {};
  }
  // The server takes its parameters as texts here. %.17g writes enough digits for a double to read
  // back as the same value; 5000.0 becomes plain 5000.
  std::vector<std::string> values;
  for (const BoundValue& bind : built->binds) {
    char number[64];
    switch (bind.kind) {
      case BoundValue::integer:
        values.push_back(std::to_string(bind.integerValue));
        break;
      case BoundValue::real:
        std::snprintf(number, sizeof number, "%.17g", bind.realValue);
        values.push_back(number);
        break;
      default:
        values.push_back(bind.textValue);
    }
  }
  SCOPED_TRACE(built->sql);
  return server.rows(built->sql, values);
}

class PostgresDialectTest : public testing::Test {
 protected:
  File customers_{"C", "sales", "customers",
                  {{"customer_id", 17}, {"name", 11}, {"city", 13}, {"customer_since", 9},
                   {"credit_limit", 7}, {"région_code", 11}}};
  File orders_{"O", "sales", "orders", {{"order_id", 17}, {"customer_id", 17}, {"status", 11}}};
  // The alias has a letter outside ASCII and a double quote, which a quoted SQL name can only hold
  // doubled.
  File regions_{"Ré\"gion", "sales", "régions", {{"région_code", 11}, {"nom", 11}}};
  Reference server_;
};

TEST_F(PostgresDialectTest, SelectionsRunAsTheSameQuestionWrittenByHand) {
  customers_.select(1);
  struct Case {
    const char* what;
    std::function<void(Question&)> make;
    const char* where;
  };
  // Each condition goes in twice, as a legacy record and as SQL. The day number 2458858 is 7314
  // days after 2451544: 7305 days for the twenty years 2000 to 2019 with their five leap days, and
  // 9 more, hence 2020-01-10. The limit 5000 travels as 500000.
  const Case cases[] = {
      {"text equal", [](Question& q) { q.range("C", "city", 11, 1, {q.text("Köln"), 1, q.text("Köln"), 1}); },
       "city = 'Köln'"},
      {"not equal keeps records without a value",
       [](Question& q) { q.range("C", "city", 11, 0, {q.text("Köln"), 1, q.text("Köln"), 1}); },
       "city IS NULL OR city <> 'Köln'"},
      {"starts with, LIKE escapes",
       [](Question& q) {
         char* pattern = q.text("VELORA_STARTWITHKunde 1");
         q.range("C", "name", 11, 1, {pattern, 1, pattern, 1});
       },
       "name LIKE 'Kunde 1%'"},
      {"a pattern with a literal %",
       [](Question& q) {
         // The percent sign after the marker is data, so the builder has to escape it and then add
         // its own wildcard. The C++ literal below reaches the server with a single backslash: an
         // escaped percent sign, then anything.
         char* pattern = q.text("VELORA_STARTWITH100%");
         q.range("C", "name", 11, 1, {pattern, 1, pattern, 1});
       },
       "name LIKE '100\\%%'"},
      {"a date from",
       [](Question& q) { q.range("C", "customer_since", 9, 1, {q.date(2458858), 1, nullptr, 0}); },
       "customer_since >= date '2020-01-10'"},
      {"currency below",
       [](Question& q) { q.range("C", "credit_limit", 7, 1, {nullptr, 0, q.number(5000), 0}); },
       "credit_limit < 5000"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Question q;
    test.make(q);
    q.sortBy("C", "name", 2);
    EXPECT_EQ(run(server_, {&customers_}, q),
              server_.rows(std::string("SELECT name FROM sales.customers WHERE ") + test.where +
                           " ORDER BY name DESC"));
  }
}

TEST_F(PostgresDialectTest, JoinsOfEveryKindAndNamesThatNeedQuoting) {
  customers_.select(1);
  orders_.select(0);
  regions_.select(1);
  struct Case {
    int16_t type;
    const char* join;
  };
  for (const Case& test : {Case{3, "JOIN"}, Case{4, "LEFT JOIN"}, Case{5, "RIGHT JOIN"},
                           Case{6, "FULL JOIN"}}) {
    SCOPED_TRACE(test.join);
    Question q;
    // Regions to customers by the region code, customers to orders; the
    // columns come file by file.
    q.link(regions_, 0, customers_, 5, test.type);
    // This link stays an inner join in each case. It drops rows without a customer, so what the
    // kind of the first link adds to the result is customers without a region, under RIGHT and
    // FULL.
    q.link(customers_, 0, orders_, 1, 3);
    q.sortBy("O", "order_id", 1);
    q.sortBy("C", "name", 1);
    q.sortBy("Ré\"gion", "nom", 1);
    EXPECT_EQ(run(server_, {&regions_, &customers_, &orders_}, q),
              server_.rows(std::string("SELECT r.nom, c.name, o.order_id FROM sales.\"régions\" r ") +
                           test.join + " sales.customers c ON r.\"région_code\" = c.\"région_code\""
                           " JOIN sales.orders o ON c.customer_id = o.customer_id"
                           " ORDER BY o.order_id, c.name, r.nom"));
  }
}

}  // namespace
