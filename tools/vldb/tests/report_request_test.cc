// Request files: what a file may say, where its errors are, and that a
// request written out reads back the same.

#include "report_request.h"

#include <gtest/gtest.h>

namespace vldbtool {
namespace {

// The parts have to agree with one another, because reading the written form checks the request as
// a whole: three tables need two joins, an alias in the selection must belong to a table, and a
// sort entry must name something the report shows, as net (an expression) and c.name (a field) do.
ReportRequest fullRequest() {
  ReportRequest r;
  r.tables = {tableFromOption("c=customers"), tableFromOption("orders")};
  RequestTable procedure = tableFromOption("p=report_proc");
  procedure.procedure = true;
  r.tables.push_back(procedure);
  // The odd case and spacing in the second field are deliberate input: it is kept in the normal
  // form sum(orders.freight), which the round trip test checks.
  r.fields = {fieldFromText("c.name", "f"), fieldFromText("SUM( orders.freight )", "f")};
  r.expressions = {expressionFromOption("net:number:sum=orders.freight * 2")};
  r.joins = {joinFromOption("c.customer_id = orders.customer_id"), joinFromOption("left:orders.x>=p.y")};
  r.selection = "orders.status = 'offen' and not c.city in ('Köln', 'Paris')";
  r.sort = {sortFromOption("net:desc"), sortFromOption("c.name")};
  r.group = {"c.name"};
  r.parameters = {parameterFromOption("@from=date '2021-01-04'")};
  r.lookupField = "c.customer_id";
  r.keys = {constantFromText("7", "k"), constantFromText("'x'", "k")};
  // The second argument sets replace and the third puts the text into b instead of a, so the two
  // clauses cover both places.
  r.clauses = {clauseFromOption("2=WHERE 1 = 1", true, false), clauseFromOption("3=-- end", false, true)};
  r.byPosition = true;
  r.clientBuffers = true;
  r.blobSizes = true;
  return r;
}

TEST(RequestFile, WrittenRequestReadsBackTheSame) {
  const std::string written = requestToJson(fullRequest());
  const ReportRequest read = requestFromJson(written, "r.json");
  // Comparing the two written texts covers whatever the writer puts out, but a member it left out
  // would be missing from both sides unnoticed. The checks below therefore look at the request
  // that was read.
  EXPECT_EQ(requestToJson(read), written);
  // Fatal on a wrong count, since the next lines index up to tables[2].
  ASSERT_EQ(read.tables.size(), 3u);
  // A table given without an alias takes its name as the alias.
  EXPECT_EQ(read.tables[1].alias, "orders");
  EXPECT_TRUE(read.tables[2].procedure);
  EXPECT_EQ(read.fields[1].text(), "sum(orders.freight)");
  EXPECT_EQ(read.expressions[0].valueType, numberValue);
  EXPECT_EQ(read.expressions[0].aggregate, "sum");
  EXPECT_EQ(read.joins[1].kind, "left");
  EXPECT_EQ(read.joins[1].op, ">=");
  EXPECT_TRUE(read.sort[0].descending);
  EXPECT_EQ(read.parameters[0].value.valueType, dateValue);
  EXPECT_EQ(read.keys[1].text, "x");
  EXPECT_TRUE(read.clauses[0].replace);
  // A clause text that was not given stays without a value, which differs from an empty text.
  EXPECT_FALSE(read.clauses[1].a.has_value());
  EXPECT_EQ(*read.clauses[1].b, "-- end");
  EXPECT_TRUE(read.byPosition && read.clientBuffers && read.blobSizes);
}

TEST(RequestFile, ErrorsNameTheirPlace) {
  struct Case {
    const char* file;
    const char* where;   // the start of the message
    const char* reason;  // a part of it
  } cases[] = {
      {"", "r.json, line 1, column 1", "not JSON"},
      {"{\"tables\": [\n  {\"name\": \"a\",}\n]}", "r.json, line 2, column 16", "not JSON"},
      {"[]", "r.json: $", "expected an object"},
      {"{}", "r.json: $", "needs \"tables\""},
      {"{\"tables\": \"a\"}", "r.json: $.tables", "expected an array"},
      {"{\"tables\": [{\"name\": 5}]}", "r.json: $.tables[0].name", "expected a text"},
      {"{\"tables\": [{\"nam\": \"a\"}]}", "r.json: $.tables[0].nam", "unknown member"},
      {"{\"tables\": [\"a\"], \"fields\": [\"a.x\", \"a\"]}", "r.json: $.fields[1]", "not a field"},
      {"{\"tables\": [\"a\"], \"fields\": [\"median(a.x)\"]}", "r.json: $.fields[0]", "not an aggregate"},
      {"{\"tables\": [\"a\", \"b\"], \"joins\": [{\"link\": \"a.x ~ b.y\"}]}", "r.json: $.joins[0]", "not a link"},
      {"{\"tables\": [\"a\", \"b\"], \"joins\": [{\"kind\": \"outer\", \"link\": \"a.x = b.y\"}]}",
       "r.json: $.joins[0]", "not a join kind"},
      {"{\"tables\": [\"a\"], \"sort\": [{\"field\": \"a.x\", \"order\": \"up\"}]}", "r.json: $.sort[0].order",
       "ascending"},
      {"{\"tables\": [\"a\"], \"parameters\": [{\"name\": \"p\", \"value\": \"date '2021-13-01'\"}]}",
       "r.json: $.parameters[0].value", "a date"},
      {"{\"tables\": [\"a\"], \"lookup\": {\"field\": \"a.x\", \"keys\": [1]}}", "r.json: $.lookup.keys[0]",
       "expected a text"},
      {"{\"tables\": [\"a\"], \"clauses\": [{\"clause\": 4}]}", "r.json: $.clauses[0].clause", "1, 2 or 3"},
      {"{\"tables\": [\"a\"], \"bind\": \"index\"}", "r.json: $.bind", "\"position\""},
      {"{\"tables\": [\"a\"], \"selection\": \"a.x = 1 and\\n a.y ~ 2\"}",
       "r.json: the selection, line 2, column 6", "unexpected"},
      {"{\"tables\": [\"a\"], \"selection\": \"b.x = 1\"}", "r.json", "no table has the alias \"b\""},
      {"{\"tables\": [\"a\", \"b\"]}", "r.json", "need at least 1 joins"},
      {"{\"tables\": [\"a\", {\"name\": \"b\", \"alias\": \"a\"}]}", "r.json", "names two tables"},
      {"{\"tables\": [\"a\"], \"fields\": [\"a.x\"], \"sort\": [{\"field\": \"a.y\"}]}", "r.json",
       "not one of the report's fields"},
      {"{\"tables\": [\"a\"], \"lookup\": {\"field\": \"a.x\", \"keys\": []}}", "r.json", "at least one key"},
      {"{\"tables\": [\"a\"], \"fields\": [\"a.x\", \"a.y\", \"a.x\"]}", "r.json", "shown twice"},
      {"{\"tables\": [\"a\"], \"fields\": [\"a.x\"], \"expressions\": [{\"name\": \"a.x\", \"text\": \"1\"}]}",
       "r.json", "given twice"},
  };
  for (const auto& c : cases) {
    try {
      requestFromJson(c.file, "r.json");
      // Not fatal, so the remaining cases still run.
      ADD_FAILURE() << c.file << " was read";
    } catch (const RequestError& e) {
      const std::string message = e.what();
      // rfind from position 0 can match only at the start, so the message has to begin with the
      // place.
      EXPECT_EQ(message.rfind(c.where, 0), 0u) << c.file << ": " << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << c.file << ": " << message;
    }
  }
}

TEST(RequestFile, OptionForms) {
  EXPECT_EQ(tableFromOption("customers").alias, "customers");
  EXPECT_EQ(tableFromOption(" c = customers ").name, "customers");
  // An alias with nothing after the equals sign is refused instead of giving a table with an empty
  // name.
  EXPECT_THROW(tableFromOption("c="), RequestError);
  const RequestExpression e = expressionFromOption("rev=a.x * (1 - a.y)");
  EXPECT_EQ(e.text, "a.x * (1 - a.y)");
  // Without a type word the type stays unset; an unknown word such as colour is an error.
  EXPECT_EQ(e.valueType, notSetValue);
  EXPECT_THROW(expressionFromOption("rev:colour=a.x"), RequestError);
  EXPECT_THROW(expressionFromOption("rev"), RequestError);
  // Two-character operators must be taken whole even without spaces: a.x<>b.y is not "<" followed
  // by ">b.y".
  EXPECT_EQ(joinFromOption("a.x<>b.y").op, "<>");
  EXPECT_EQ(joinFromOption("a.x <= b.y").op, "<=");
  EXPECT_EQ(joinFromOption("full:a.x = b.y").kind, "full");
  EXPECT_EQ(joinFromOption("\"straße\".x = b.y").first.alias, "straße");
  EXPECT_THROW(sortFromOption("a.x:sideways"), RequestError);
  EXPECT_FALSE(sortFromOption("a.x:asc").descending);
  EXPECT_EQ(parameterFromOption("@n=-5").value.integer, -5);
  // The constant has to use up the whole text, so a second number after it is an error.
  EXPECT_THROW(parameterFromOption("@n=5 6"), RequestError);
  EXPECT_THROW(clauseFromOption("0=x", true, false), RequestError);
  // Nothing after the equals sign gives an empty text that is present, so dereferencing a is valid
  // here.
  EXPECT_EQ(*clauseFromOption("1=", false, false).a, "");
}

}  // namespace
}  // namespace vldbtool
