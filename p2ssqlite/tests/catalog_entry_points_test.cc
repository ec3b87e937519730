// Links, server functions, expression checks and the kept field types of the
// SQLite legacy driver, through its legacy interface. What it answers is
// compared with what SQLite itself says, asked directly in the test.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <olddb/olddb.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bad_database_files.h"
#include "catalog_reference.h"
#include "legacy_library.h"
#include "sqlite_reference.h"
#include "work_counters.h"

namespace {

using ::testing::HasSubstr;
using vldb::sqlite::testing::changeDatabase;
using vldb::sqlite::testing::Link;
using vldb::sqlite::testing::linksSqliteLists;
using vldb::legacy_driver::testing::ErrorText;
using vldb::legacy_driver::testing::lib;
using vldb::sqlite::testing::makeDatabase;
using vldb::sqlite::testing::SqliteReference;
using vldb::sqlite::testing::WorkSince;

// Foreign keys of every form SQLite takes: to a named column, to the primary
// key implicitly (also a composite one), to the table itself, naming the
// table in another case, and to a table that is not there.
constexpr const char* kLinkedTables =
    "CREATE TABLE customers(id INTEGER PRIMARY KEY, name VARCHAR(20), since DATE);"
    "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER REFERENCES customers,"
    " placed DATETIME, total MONEY);"
    "CREATE TABLE products(code TEXT, region TEXT, price MONEY, PRIMARY KEY(code, region));"
    "CREATE TABLE lines(order_id INTEGER, code TEXT, region TEXT, qty INTEGER,"
    " FOREIGN KEY(code, region) REFERENCES products,"
    " FOREIGN KEY(order_id) REFERENCES Orders(id));"
    "CREATE TABLE staff(id INTEGER PRIMARY KEY, boss INTEGER REFERENCES staff(id),"
    " shop INTEGER REFERENCES customers(id));"
    "CREATE TABLE dangling(x INTEGER REFERENCES nowhere(y));"
    "CREATE VIEW big_orders AS SELECT * FROM orders WHERE total > 100;"
    "INSERT INTO customers VALUES (1, 'Ann', '2020-01-02'), (2, 'Bartholomew', '2021-03-04');"
    "INSERT INTO orders VALUES (1, 1, '2024-01-01 10:00:00', 12.5),"
    " (2, 2, '2024-01-02 11:00:00', 250);"
    "INSERT INTO products VALUES ('p1', 'eu', 3.25);"
    "INSERT INTO lines VALUES (1, 'p1', 'eu', 2);";

// Calls the driver's legacy entry points on a small database made anew for each test, and compares
// the answers with SQLite's own or with fixed values. SetUp initialises the driver, makes the
// database and logs on; the tests pass the resulting connection handle to the driver, and TearDown
// logs it off. Records the driver hands out go back through the matching free call. The test's own
// questions and changes go to the same file past the driver, so the driver meets the changes as
// another program's.
class CatalogEntryPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib().loaded()) << P2SSQLITE_LIBRARY;
    ErrorText error;
    ASSERT_EQ(CALL(SQLInitPhysicalDatabase)(error.data()), 0);
    CALL(SetPLangCode)("");
    path_ = ::testing::TempDir() + "p2ssqlite_catalog.db";
    std::remove(path_.c_str());
    ASSERT_TRUE(makeDatabase(path_, kLinkedTables));
    // The server name carries the path of the database file. snprintf ends the text with a zero
    // even when it has to cut it, but a cut path would name another file.
    PreQELogonInfo logon{};
    std::snprintf(logon.serverName, sizeof logon.serverName, "%s", path_.c_str());
    ASSERT_EQ(CALL(SQLLogOnSQLServerVer16)(&logon, &connection_, nullptr, 0, error.data()), 0)
        << error.utf8();
  }
  void TearDown() override {
    ErrorText error;
    EXPECT_EQ(CALL(SQLLogOffSQLServer)(connection_, error.data()), 0) << error.utf8();
  }

  std::string path_;
  // Stays 0 until the logon fills it in. TearDown also runs after a SetUp that stopped at a failed
  // assertion, and then passes this 0 on.
  OLD_DB::ConnectionHandle connection_ = 0;
};

// ---- Links ------------------------------------------------------------------------


std::vector<Link> linksOf(const PreQELinkPathInfo* path) {
  // Each link becomes one flat list: first table, second table, then a "field=field" text for each
  // pair of the key. The column boss of staff, which refers to its id, gives {"staff", "staff",
  // "boss=id"}. Both the order of the links and that of the pairs are kept, so a comparison checks
  // them too.
  std::vector<Link> links;
  for (int16_t i = 0; i < path->linkCount; ++i) {
    const PreQETableLink& link = path->links[i];
    Link out{link.firstTable, link.secondTable};
    for (int16_t k = 0; k < link.fieldCount; ++k) {
      out.push_back(std::string(link.firstFields[k]) + "=" + link.secondFields[k]);
    }
    links.push_back(out);
  }
  return links;
}

TEST_F(CatalogEntryPointsTest, LinksAreTheForeignKeysSqliteLists) {
  SqliteReference sqlite(path_);
  // A null name leaves that side open, which asks for the links of the other table alone. The view
  // is in the list as well, so that an object that declares no foreign keys is asked about.
  const char* tables[] = {nullptr,  "customers", "orders",   "products",
                          "lines",  "staff",     "dangling", "big_orders"};
  int nonEmpty = 0;
  for (const char* first : tables) {
    for (const char* second : tables) {
      // Eight entries on each side make 64 pairs; this one is left out because two null names are
      // refused, which LinkPathRefusals checks, so 63 are asked.
      if (first == nullptr && second == nullptr) continue;
      SCOPED_TRACE(std::string(first ? first : "<null>") + " / " + (second ? second : "<null>"));
      ErrorText error;
      PreQELinkPathInfo* path = nullptr;
      // The second table's name comes first.
      ASSERT_EQ(CALL(SQLGetTableLinkPathInfo)(connection_, second, first, 0, 0, &path,
                                              error.data()), 0) << error.utf8();
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(linksOf(path), linksSqliteLists(sqlite, first, second));
      // The comparison adds 1 for a pair with at least one link, so this counts pairs and not
      // links.
      nonEmpty += path->linkCount > 0;
      EXPECT_EQ(CALL(SQLFreeTableLinkPathInfo)(&path, error.data()), 0);
      // The free call takes the address of the pointer and sets it to null, so the record cannot
      // be reached through it afterwards.
      EXPECT_EQ(path, nullptr);
    }
  }
  EXPECT_GT(nonEmpty, 10);  // the cases above are not all empty
}

TEST_F(CatalogEntryPointsTest, LinksPairCompositeAndImplicitKeysInKeyOrder) {
  ErrorText error;
  PreQELinkPathInfo* path = nullptr;
  // Asked for in capitals, the table is still found, and the answer spells it as declared. The key
  // on products names no columns there, so its fields pair with the primary key in order: code
  // with code, region with region.
  ASSERT_EQ(CALL(SQLGetTableLinkPathInfo)(connection_, nullptr, "LINES", 0, 0, &path,
                                          error.data()), 0) << error.utf8();
  // In SQLite's numbering of the keys: the last declared first.
  EXPECT_EQ(linksOf(path), (std::vector<Link>{
                               {"lines", "orders", "order_id=id"},
                               {"lines", "products", "code=code", "region=region"},
                           }));
  CALL(SQLFreeTableLinkPathInfo)(&path, error.data());
  // Both sides name the same table, one of them with its schema, and the reference of staff to
  // itself is listed once. The key to customers is absent because that table is not on either
  // side.
  ASSERT_EQ(CALL(SQLGetTableLinkPathInfo)(connection_, "staff", "main.staff", 0, 0, &path,
                                          error.data()), 0) << error.utf8();
  EXPECT_EQ(linksOf(path), (std::vector<Link>{{"staff", "staff", "boss=id"}}));
  CALL(SQLFreeTableLinkPathInfo)(&path, error.data());
}

TEST_F(CatalogEntryPointsTest, LinkPathRefusals) {
  ErrorText error;
  PreQELinkPathInfo* path = nullptr;
  // With neither table named there is nothing to look up, so the request itself is invalid (7); a
  // name the catalog does not have is answered with not found (3) instead.
  EXPECT_EQ(CALL(SQLGetTableLinkPathInfo)(connection_, nullptr, nullptr, 0, 0, &path,
                                          error.data()), 7);
  EXPECT_EQ(CALL(SQLGetTableLinkPathInfo)(connection_, "orders", "nothing", 0, 0, &path,
                                          error.data()), 3);
  EXPECT_THAT(error.utf8(), HasSubstr("no such table or view: nothing"));
  EXPECT_EQ(path, nullptr);
  // A number that the driver did not hand out as a connection is refused with 7.
  EXPECT_EQ(CALL(SQLGetTableLinkPathInfo)(connection_ + 1000, "orders", nullptr, 0, 0, &path,
                                          error.data()), 7);
  // This record lies on the test's stack and did not come from the driver, so the free call has to
  // refuse it and must not release it.
  PreQELinkPathInfo foreign{};
  PreQELinkPathInfo* notOurs = &foreign;
  EXPECT_EQ(CALL(SQLFreeTableLinkPathInfo)(&notOurs, error.data()), 7);
}

// ---- Server functions -------------------------------------------------------------------

TEST_F(CatalogEntryPointsTest, FunctionsAreSqlitesOwnByCategory) {
  SqliteReference sqlite(path_);
  // (name, number of arguments, aggregate) of SQLite's built-in functions;
  // -1 arguments: any number.
  std::set<std::tuple<std::string, int, bool>> builtIn;
  // SQLite marks an aggregate that also works as a window function with 'w', count among them, so
  // both letters have to count as aggregate; with 'a' alone count would be taken for a scalar
  // function.
  for (const auto& row : sqlite.rows("SELECT name, narg, type IN ('a', 'w') FROM "
                                     "pragma_function_list WHERE builtin")) {
    builtIn.emplace(row[0], std::stoi(row[1]), row[2] == "1");
  }
  ASSERT_FALSE(builtIn.empty());

  std::vector<std::string> first;
  for (int32_t kind = 0; kind <= 2; ++kind) {
    SCOPED_TRACE(kind);
    ErrorText error;
    PreQEFunctionInfo* info = nullptr;
    ASSERT_EQ(CALL(SQLGetFunctionInfoFromServer)(connection_, &info, kind, error.data()), 0)
        << error.utf8();
    ASSERT_NE(info, nullptr);
    // The order matters below: the aggregates stand last, at index 5, and the lookup in builtIn
    // takes g == 5 as the aggregate flag.
    const PreQEFunctionGroup* groups[] = {&info->conversion, &info->numeric, &info->system,
                                          &info->string,     &info->dateTime, &info->aggregate};
    std::vector<std::string> listed;
    for (int g = 0; g < 6; ++g) {
      // The records are packed: their members are copied before they are
      // compared.
      PreQEServerFunction** functions = groups[g]->functions;
      const int16_t functionCount = groups[g]->count;
      ASSERT_NE(functions, nullptr) << g;
      ASSERT_GT(functionCount, 0) << g;
      for (int16_t i = 0; i < functionCount; ++i) {
        const PreQEServerFunction* function = functions[i];
        ASSERT_NE(function, nullptr);
        const std::string name = function->name;
        const int count = function->argumentCount;
        // A function listed with two arguments passes when SQLite has it with exactly two or with
        // any number (-1), and in both cases as the same sort, aggregate or scalar.
        EXPECT_TRUE(builtIn.count({name, count, g == 5}) || builtIn.count({name, -1, g == 5}))
            << name << "/" << count;
        // SQLite may list load_extension among its own functions, but the driver refuses it in
        // expressions, so it must not be offered here.
        EXPECT_NE(name, "load_extension");
        const PreQEFunctionDetail* detail = function->detail;
        EXPECT_EQ(detail, nullptr);
        for (int16_t a = 0; a < count; ++a) {
          const PreQEFunctionArgument* argument = function->arguments[a];
          ASSERT_NE(argument, nullptr);
          const int16_t type = argument->fieldType;
          EXPECT_NE(type, 0);
        }
        // An entry reads like "3:upper/1": group index, name, number of arguments. Comparing the
        // lists for the three kinds therefore also compares grouping and order.
        listed.push_back(std::to_string(g) + ":" + name + "/" + std::to_string(count));
      }
    }
    if (kind == 0) first = listed;
    EXPECT_EQ(listed, first);  // every kind is answered alike
    // Unlike the free call for links, this one takes the record itself and not its address, so
    // info keeps its old value and must not be used until the next call fills it.
    EXPECT_EQ(CALL(SQLFreeFunctionInfoFromServer)(info, error.data()), 0);
  }
  // A few by name, with their types.
  ErrorText error;
  PreQEFunctionInfo* info = nullptr;
  ASSERT_EQ(CALL(SQLGetFunctionInfoFromServer)(connection_, &info, 0, error.data()), 0);
  auto find = [](const PreQEFunctionGroup& group, const std::string& name) {
    for (int16_t i = 0; i < group.count; ++i) {
      // The first entry of that name wins, so a function listed with several argument counts is
      // judged by the one listed first.
      if (name == group.functions[i]->name) return group.functions[i];
    }
    // The cast gives both returns of the lambda the same type; a bare nullptr would make the
    // deduced types differ and not compile.
    return static_cast<PreQEServerFunction*>(nullptr);
  };
  // (result type, number of arguments) of a function, or (-1, -1).
  auto typeOf = [&](const PreQEFunctionGroup& group, const std::string& name) {
    // A function that is not listed gives (-1, -1), so the comparison fails with a message instead
    // of reading through a null pointer.
    const PreQEServerFunction* function = find(group, name);
    return function == nullptr ? std::pair<int, int>(-1, -1)
                               : std::pair<int, int>(function->resultType, function->argumentCount);
  };
  EXPECT_EQ(typeOf(info->string, "upper"), (std::pair<int, int>(OLD_DB::stringField, 1)));
  EXPECT_EQ(typeOf(info->dateTime, "date"), (std::pair<int, int>(OLD_DB::dateField, 1)));
  EXPECT_EQ(typeOf(info->aggregate, "count"), (std::pair<int, int>(OLD_DB::int64sField, 1)));
  EXPECT_NE(find(info->numeric, "abs"), nullptr);
  EXPECT_NE(find(info->conversion, "hex"), nullptr);
  EXPECT_NE(find(info->system, "coalesce"), nullptr);
  EXPECT_EQ(CALL(SQLFreeFunctionInfoFromServer)(info, error.data()), 0);

  // The kinds run from 0 to 2, so the values just outside on both sides are refused.
  EXPECT_EQ(CALL(SQLGetFunctionInfoFromServer)(connection_, &info, 3, error.data()), 7);
  EXPECT_EQ(CALL(SQLGetFunctionInfoFromServer)(connection_, &info, -1, error.data()), 7);
  PreQEFunctionInfo foreign{};
  // A record the driver did not hand out is refused with 7, while a null one counts as nothing to
  // free and succeeds.
  EXPECT_EQ(CALL(SQLFreeFunctionInfoFromServer)(&foreign, error.data()), 7);
  EXPECT_EQ(CALL(SQLFreeFunctionInfoFromServer)(nullptr, error.data()), 0);
}

// ---- Expressions -------------------------------------------------------------------------

struct ExpressionCase {
  const char* expression;
  std::vector<const char*> tables;   // qualified names
  std::vector<const char*> aliases;  // null: none
  int16_t type;
  // For text this is the number of characters plus one: 'abc' || 'de' has five and gives 6, and
  // upper(c.name) gives 12 from the eleven letters of Bartholomew.
  int16_t length;
};

TEST_F(CatalogEntryPointsTest, ExpressionsGetTheTypeOfTheirValues) {
  // A bare column and a computed value differ. c.name keeps the 20 of its VARCHAR(20) and gives 21
  // although its longest value is shorter, and o.total stays currency, while o.total * 2 has no
  // declared type and is a plain number. The declared type also reaches through a view, as b.total
  // shows.
  const ExpressionCase cases[] = {
      {"1 + 2", {}, {}, OLD_DB::int64sField, 8},
      {"1.5 * 2", {}, {}, OLD_DB::numberField, 8},
      {"'abc' || 'de'", {}, {}, OLD_DB::stringField, 6},
      {"X'0102'", {}, {}, OLD_DB::blobField, 4},
      {"NULL", {}, {}, OLD_DB::memoField, 0},
      // A column keeps its declared type, confirmed by its values: at least
      // the declared length, longer when a value is.
      {"c.name", {"main.customers"}, {"c"}, OLD_DB::stringField, 21},
      {"name", {"main.customers"}, {nullptr}, OLD_DB::stringField, 21},
      {"c.since", {"main.customers"}, {"c"}, OLD_DB::dateField, 4},
      {"o.placed", {"main.orders"}, {"o"}, OLD_DB::dateTimeField, 8},
      {"o.total", {"main.orders"}, {"o"}, OLD_DB::currencyField, 8},
      {"upper(c.name)", {"main.customers"}, {"c"}, OLD_DB::stringField, 12},
      {"o.total * 2", {"main.orders"}, {"o"}, OLD_DB::numberField, 8},
      {"c.id + o.id", {"main.customers", "main.orders"}, {"c", "o"}, OLD_DB::int64sField, 8},
      {"(SELECT count(*) FROM lines)", {}, {}, OLD_DB::int64sField, 8},
      {"b.total", {"main.big_orders"}, {"b"}, OLD_DB::currencyField, 8},
      // Values of more than one kind are text.
      {"CASE WHEN c.id = 1 THEN 1 ELSE 'x' END", {"main.customers"}, {"c"},
       OLD_DB::stringField, 2},
  };
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.expression);
    std::vector<char*> names, aliases;
    // The entry point takes char**, so the const of the literals is cast away; writing through
    // these pointers would be undefined behaviour.
    for (const char* t : c.tables) names.push_back(const_cast<char*>(t));
    for (const char* a : c.aliases) aliases.push_back(const_cast<char*>(a));
    // No case expects -1, so an answer that is not written shows up in the comparison.
    int32_t type = -1;
    int16_t length = -1;
    ErrorText error;
    // A case without tables passes a count of 0 and null arrays. A null inside the alias array is
    // something else: that table has no alias and its columns are named plainly.
    ASSERT_EQ(CALL(SQLParseSQLExpressionOnServer)(
                  connection_, c.expression, static_cast<int32_t>(names.size()),
                  names.empty() ? nullptr : names.data(), aliases.empty() ? nullptr : aliases.data(),
                  &type, &length, error.data()), 0) << error.utf8();
    // Only the low 16 bits are compared with the field type; what the upper half holds is not
    // checked.
    EXPECT_EQ(type & 0xffff, c.type);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(CatalogEntryPointsTest, ExpressionsThatAreRefused) {
  // The ATTACH case would create this file if it ran. A leftover from an earlier run is removed
  // first, or its presence at the end would prove nothing.
  const std::string copy = ::testing::TempDir() + "p2ssqlite_catalog_copy.db";
  std::remove(copy.c_str());
  // The cases that close a bracket and open another would read as whole statements or as several
  // columns if they were placed between brackets. The last one fails on its value:
  // -9223372036854775807 - 1 is the smallest 64-bit integer, and its absolute value does not fit
  // in 64 bits.
  struct Case {
    std::string expression;
    const char* message;
  } cases[] = {
      {"1 +", "syntax error"},
      {"c.missing", "no such column: c.missing"},
      {"o.total", "no such column: o.total"},  // no table o
      {"1); ATTACH '" + copy + "' AS other; SELECT (1", "not one expression"},
      {"1) FROM customers; DELETE FROM customers; SELECT (1", "not one expression"},
      {"(SELECT load_extension('x'))", "the function load_extension is not allowed"},
      {"1), 2, (3", "not one expression"},
      {"(SELECT name FROM pragma_table_info('customers'))", "not authorized"},
      {"abs(-9223372036854775807 - 1)", "integer overflow"},
  };
  // Only customers is given, under the alias c, so a column of orders cannot be named even though
  // that table is in the database.
  char* names[] = {const_cast<char*>("main.customers")};
  char* aliases[] = {const_cast<char*>("c")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    int32_t type = -1;
    int16_t length = -1;
    ErrorText error;
    EXPECT_EQ(CALL(SQLParseSQLExpressionOnServer)(connection_, c.expression.c_str(), 1, names,
                                                  aliases, &type, &length, error.data()), 1);
    EXPECT_THAT(error.utf8(), HasSubstr(c.message));
    // A refused expression leaves both results as the caller set them.
    EXPECT_EQ(type, -1);
    EXPECT_EQ(length, -1);
  }
  SqliteReference sqlite(path_);
  // The two customers of SetUp are still there, so the DELETE inside one of the cases did not run;
  // the missing file below shows the same for the ATTACH.
  EXPECT_EQ(sqlite.value("SELECT count(*) FROM customers"), "2");
  EXPECT_FALSE(std::fopen(copy.c_str(), "rb"));

  int32_t type = 0;
  int16_t length = 0;
  ErrorText error;
  // A count of 1 with no array of names is an invalid request (7). The call after it gives the
  // array but names a table that does not exist, which is not found (3); its null alias array is
  // accepted.
  EXPECT_EQ(CALL(SQLParseSQLExpressionOnServer)(connection_, "1", 1, nullptr, nullptr, &type,
                                                &length, error.data()), 7);
  char* missing[] = {const_cast<char*>("main.nothing")};
  EXPECT_EQ(CALL(SQLParseSQLExpressionOnServer)(connection_, "1", 1, missing, nullptr, &type,
                                                &length, error.data()), 3);
}

// ---- Kept field types ----------------------------------------------------------------------

// The types settled for a table's fields, by name.
std::vector<std::pair<int16_t, std::uint16_t>> fieldTypes(const PreQEDataFileInfo* info) {
  // Type and size are paired in field order, so the expected lists of the rounds follow the
  // columns of orders: id, customer, placed, total.
  std::vector<std::pair<int16_t, std::uint16_t>> types;
  for (int16_t i = 0; i < info->fieldCount; ++i) {
    const PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info->fields, i, false);
    types.emplace_back(field->fieldType, field->size);
  }
  return types;
}

// A table is scanned once for its field types; describing it again costs a
// pragma, until another program changes the database: then it is scanned
// again, and the widened-type rule sees the new values.
TEST_F(CatalogEntryPointsTest, FieldTypesAreKeptUntilTheDatabaseChanges) {
  // The counters are those of the loaded driver library, so the work of SQLite in the test's own
  // calls is not meant to be part of them.
  WorkSince work(P2SSQLITE_LIBRARY);
  ASSERT_TRUE(work.found());
  struct Round {
    const char* what;
    const char* change;
    // The table starts with 2 rows, scanned once. The insert makes 3, and two passes over them
    // give 6. The change to customers gives 6 again although orders is the same: the kept types
    // hold for the database as a whole, not for each table.
    std::uint64_t rowsScanned;
    // In the later rounds total is text of size 8. That agrees with 1.0e-05, the form SQLite gives
    // to 0.00001: seven characters and one more for the end.
    std::vector<std::pair<int16_t, std::uint16_t>> types;
  } rounds[] = {
      {"first", nullptr, 2,
       {{OLD_DB::int64sField, 8}, {OLD_DB::int64sField, 8}, {OLD_DB::dateTimeField, 8},
        {OLD_DB::currencyField, 8}}},
      {"again", nullptr, 0,
       {{OLD_DB::int64sField, 8}, {OLD_DB::int64sField, 8}, {OLD_DB::dateTimeField, 8},
        {OLD_DB::currencyField, 8}}},
      // Checked, then the widened field measured: two passes.
      {"a total of five decimals", "INSERT INTO orders VALUES (3, 1, '2024-01-03 09:00:00', 0.00001)",
       6,
       {{OLD_DB::int64sField, 8}, {OLD_DB::int64sField, 8}, {OLD_DB::dateTimeField, 8},
        {OLD_DB::stringField, 8}}},
      {"again after the change", nullptr, 0,
       {{OLD_DB::int64sField, 8}, {OLD_DB::int64sField, 8}, {OLD_DB::dateTimeField, 8},
        {OLD_DB::stringField, 8}}},
      {"another table changed", "INSERT INTO customers VALUES (3, 'Cy', '2022-05-06')", 6,
       {{OLD_DB::int64sField, 8}, {OLD_DB::int64sField, 8}, {OLD_DB::dateTimeField, 8},
        {OLD_DB::stringField, 8}}},
  };
  // The rounds share one connection and one database and build on each other, so neither their
  // order nor their changes can be altered without working out the later counts again.
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.what);
    if (round.change != nullptr) {
      ASSERT_TRUE(changeDatabase(path_, round.change));
    }
    ErrorText error;
    PreQELogonInfo logon{};
    char buffer[256] = {};
    char* bufferPointer = buffer;
    int32_t value = 0;
    OLD_DB::DataFileHandle file = 0;
    ASSERT_EQ(CALL(SQLOpenDataFileIfRecognizedVer19)(connection_, &logon, "orders",
                                                     OLD_DB::tableDataFile, &bufferPointer,
                                                     &value, &file, error.data()), 0)
        << error.utf8();
    // Restarted after the file is opened, so that the numbers cover the fetch of its description
    // alone.
    work.restart();
    PreQEDataFileInfo* info = nullptr;
    ASSERT_EQ(CALL(SQLFetchDataFileInfo)(file, 1, &info, error.data()), 0) << error.utf8();
    EXPECT_EQ(work.rowsScanned(), round.rowsScanned);
    if (round.rowsScanned == 0) {
      // A round without scanned rows must prepare no statement either; a query that is prepared
      // anew but happens to read no rows would otherwise go unnoticed.
      EXPECT_EQ(work.statementsPrepared(), 0u);
    }
    EXPECT_EQ(fieldTypes(info), round.types);
    CALL(SQLFreeDataFileInfo)(&info, error.data());
    // Each round closes its data file while the connection stays open. The rounds that scan
    // nothing thus show that the kept types outlive the data file they were found through.
    CALL(SQLCloseDataFile)(connection_, &file, error.data());
  }
}

}  // namespace
