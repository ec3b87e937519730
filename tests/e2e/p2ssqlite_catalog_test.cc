// Links, server functions and expression checks of the driver over the
// SQLite legacy driver, as a host uses them: the installed
// vldb_p2ssqlite.so loaded and its exports called with host records. The
// answers are compared with what SQLite itself says about the sample
// database.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <vldb/exports.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "catalog_reference.h"
#include "host_logon.h"
#include "sqlite_reference.h"
#include "platform/platform.h"
#include "support/wide_string.h"

namespace {

using vldb::sqlite::testing::HostLogon;
using vldb::sqlite::testing::Link;
using vldb::sqlite::testing::linksSqliteLists;
using vldb::sqlite::testing::SqliteReference;

// Loads the installed driver once and calls it through exports looked up by name. The fixture
// initializes the driver, sets the process language and logs on to the sample database before each
// test; afterwards it gives back the table records, logs off and terminates, in that order.
// table() fetches records and keeps them for that cleanup. The tests put the same questions to
// SqliteReference and use its answers as expectations, so most of them follow the content of the
// sample database.
vldb::platform::ModuleHandle driver() {
  static vldb::platform::ModuleHandle module = vldb::platform::loadLibrary(P2SSQLITE_DRIVER);
  return module;
}

// EXPORT(DbFreeString) looks up "DbFreeString" and casts it to DbFreeStringProc, so the name has
// to match both the exported symbol and its declared type.
#define EXPORT(name) reinterpret_cast<name##Proc>(vldb::platform::findSymbol(driver(), #name))

// A null text becomes "<null>", which keeps it apart from an empty one in comparisons.
std::string utf8(const char16_t* text) {
  return text ? vldb::utf8FromWide(vldb::wideView(text)) : "<null>";
}
// Accepts null, for a call that fails without filling in an error.
std::string message(const ErrorInfo* error) { return error ? utf8(error->message) : ""; }

class CatalogOverSqliteTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(driver(), nullptr) << P2SSQLITE_DRIVER;
    DbInitInfo init{0, 0, 0};
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbInitialize)(&init, u"", &error), 0) << message(error);
    // UTF-8 on both sides, for the sample's names.
    char16_t* type = nullptr;
    // Called for the language it sets for the process, not for the type, which is freed unread.
    // The logon below passes the same language for the connection.
    ASSERT_EQ(EXPORT(DbFetchDatabaseType)(kLanguage, &type, &error), 0) << message(error);
    EXPORT(DbFreeString)(type);
    HostLogon logon;
    logon.add(u"Server", P2SSQLITE_SAMPLE_DB);
    LogonInfo* returned = nullptr;
    ASSERT_EQ(EXPORT(DbLogonServer)(logon.info(), &returned, nullptr, 0, kLanguage, &server_,
                                    &error), 0)
        << message(error);
    // The returned logon record is the host's to free, and the connection goes on without it.
    EXPORT(DbFreeLogonInfo)(returned);
  }
  void TearDown() override {
    for (TableInfo* table : tables_) EXPORT(DbFreeTableInfo)(table);
    EXPORT(DbLogoffServer)(server_, nullptr);
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbTerminate)(u"", &error), 0) << message(error);
  }

  // The driver's record of `name`, given back at the end of the test.
  TableInfo* table(const std::string& name) {
    std::u16string wide = vldb::wideFromUtf8(name);
    TableInfo* info = nullptr;
    ErrorInfo* error = nullptr;
    // An EXPECT, since ASSERT cannot be used in a function that returns a value; after a failure
    // the result may be null.
    EXPECT_EQ(EXPORT(DbFetchTableInfo)(server_, wide.c_str(), &info, &error), 0)
        << message(error);
    if (info != nullptr) tables_.push_back(info);
    return info;
  }

  static constexpr const char16_t* kLanguage = u"vi-VN";
  vldb::ServerHandle* server_ = nullptr;
  std::vector<TableInfo*> tables_;
};

TEST_F(CatalogOverSqliteTest, ForeignKeysAreTheLinksSqliteLists) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  // The empty name stands for no table and is passed as null, so each object is also asked about
  // from one side alone. Two objects make nine pairs, of which the one without any table is
  // skipped.
  std::vector<std::string> names{""};
  for (const auto& object : sqlite.objects()) names.push_back(object.name);
  int links = 0;
  for (const std::string& first : names) {
    for (const std::string& second : names) {
      if (first.empty() && second.empty()) continue;
      SCOPED_TRACE(first + " / " + second);
      // Starts at 99 so that a count left unwritten for an empty result is noticed.
      uint32_t count = 99;
      ForeignKeyInfo** list = nullptr;
      ErrorInfo* error = nullptr;
      ASSERT_EQ(EXPORT(DbGetForeignKeyInfo)(server_, first.empty() ? nullptr : table(first),
                                            second.empty() ? nullptr : table(second), &count,
                                            &list, &error), 0)
          << message(error);
      std::vector<Link> got;
      for (uint32_t i = 0; i < count; ++i) {
        const ForeignKeyFields* fields = list[i]->fields;
        // A link is the two table names followed by one "first=second" text per column pair, so a
        // key over two columns gives four strings.
        Link link{utf8(fields->firstTable), utf8(fields->secondTable)};
        for (uint32_t k = 0; k < fields->nFields; ++k) {
          link.push_back(utf8(fields->firstFields[k]) + "=" + utf8(fields->secondFields[k]));
        }
        got.push_back(link);
      }
      // The vectors are compared in order, so the driver must give the links and their columns in
      // the same sequence as the reference.
      EXPECT_EQ(got, linksSqliteLists(sqlite, first.empty() ? nullptr : first.c_str(),
                                      second.empty() ? nullptr : second.c_str()));
      // An empty result must be a null list, and the free call below is made with it all the same.
      EXPECT_EQ(count == 0, list == nullptr);
      links += static_cast<int>(count);
      EXPORT(DbFreeForeignKeyInfoList)(count, list);
    }
  }
  // Without at least one link, the comparisons above could all have matched empty against empty.
  EXPECT_GT(links, 0);
}

TEST_F(CatalogOverSqliteTest, ServerFunctionsAreSqlitesInSixCategories) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  // The flag is part of the key because SQLite can have a scalar and an aggregate function of the
  // same name, as with max.
  std::set<std::tuple<std::string, int, bool>> builtIn;
  for (const auto& row : sqlite.rows("SELECT name, narg, type IN ('a', 'w') FROM "
                                     "pragma_function_list WHERE builtin")) {
    builtIn.emplace(row[0], std::stoi(row[1]), row[2] == "1");
  }
  for (int32_t kind = 1; kind <= 3; ++kind) {
    SCOPED_TRACE(kind);
    ServerFunctionInfo* info = nullptr;
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbGetServerFunctionInfo)(server_, kind, &info, &error), 0) << message(error);
    // Ends the test on any other number, since the loop below indexes six groups.
    ASSERT_EQ(info->nGroups, 6u);
    const char* categories[] = {"Conversion", "Numeric", "System", "String", "Date/Time",
                                "Aggregate"};
    for (uint32_t g = 0; g < 6; ++g) {
      const ServerFunctionGroup* group = info->groups[g];
      EXPECT_EQ(utf8(group->name), categories[g]);
      EXPECT_GT(group->nFunctions, 0u);
      for (uint32_t i = 0; i < group->nFunctions; ++i) {
        const ServerFunction* function = group->functions[i];
        const std::string name = utf8(function->name);
        const int count = static_cast<int>(function->nArguments);
        // SQLite lists a function that takes a variable number of arguments with -1, so a
        // two-argument entry passes if the name is there with 2 or with -1. Group 5 must match
        // aggregate or window functions, the other groups scalar ones.
        EXPECT_TRUE(builtIn.count({name, count, g == 5}) || builtIn.count({name, -1, g == 5}))
            << name << "/" << count;
        // 255 is also what a refused expression is left with in the next test; here it would mean
        // a function without a usable type.
        EXPECT_NE(function->valueType, 255u) << name;
        EXPECT_EQ(function->detail, nullptr);
        for (uint32_t a = 0; a < function->nArguments; ++a) {
          EXPECT_NE(function->arguments[a]->valueType, 255u) << name;
          EXPECT_EQ(function->arguments[a]->name, nullptr);
        }
      }
    }
    EXPORT(DbFreeServerFunctionInfo)(info);
  }
}

TEST_F(CatalogOverSqliteTest, ExpressionsAreCheckedAndTyped) {
  SqliteReference sqlite(P2SSQLITE_SAMPLE_DB);
  // What the rows hold, asked of SQLite: an expression over one table is
  // typed by all of them.
  const std::string looked = "customers";
  // The cast to BLOB makes length() count bytes instead of characters: "ö" is one character but
  // two bytes in UTF-8. A longest value of 10 bytes gives an expected size of 2 * (10 + 1) = 22,
  // and a column of empty texts counts as length 1.
  const uint32_t longest = static_cast<uint32_t>(
      std::stoul(sqlite.value("SELECT max(length(CAST(upper(name) AS BLOB))) FROM " + looked)));
  // One real result is enough: max() gives 1 as soon as any row's product is real, and then a
  // number is expected instead of an integer.
  const bool reals =
      sqlite.value("SELECT max(typeof(credit_limit * 2) = 'real') FROM " + looked) == "1";
  struct Case {
    const char16_t* expression;
    uint32_t nTables;
    uint32_t valueType;
    uint32_t valueSize;
  } cases[] = {
      // The size is the legacy length: twice it for a string.
      {u"c.customer_since", 1, dateValue, 4},
      {u"c.credit_limit * 2", 1, reals ? numberValue : int64sValue, 8},
      {u"upper(c.name)", 1, stringValue, 2 * (std::max(longest, 1u) + 1)},
      {u"c.customer_id + o.order_id", 2, int64sValue, 8},
      {u"c.notes", 1, memoValue, 0},
  };
  TableInfo* customers = table("customers");
  TableInfo* orders = table("orders");
  ASSERT_NE(customers, nullptr);
  ASSERT_NE(orders, nullptr);
  std::u16string c = u"c", o = u"o";
  customers->alias = c.data();
  orders->alias = o.data();
  // Passed together with nTables, so 1 offers just customers and 2 adds orders.
  TableInfo* both[] = {customers, orders};
  for (const Case& test : cases) {
    SCOPED_TRACE(utf8(test.expression));
    FieldInfo expression{};
    expression.size = sizeof expression;
    expression.expressionText = const_cast<char16_t*>(test.expression);
    // A start value the driver has to replace, on success with the expression's type and on
    // refusal with 255.
    expression.valueType = 77;
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbParseExpressionOnServer)(server_, &expression, test.nTables, both, &error),
              0)
        << message(error);
    EXPECT_EQ(expression.valueType, test.valueType);
    EXPECT_EQ(expression.valueSize, test.valueSize);
  }

  // Refused: the result stays reset, and the message says why.
  const char16_t* refused[] = {u"1); ATTACH 'other.db' AS other; SELECT (1",
                               u"(SELECT load_extension('x'))", u"c.no_such_column"};
  for (const char16_t* text : refused) {
    SCOPED_TRACE(utf8(text));
    FieldInfo expression{};
    expression.size = sizeof expression;
    expression.expressionText = const_cast<char16_t*>(text);
    expression.valueType = 77;
    ErrorInfo* error = nullptr;
    // Both tables are supplied, so a refusal comes from the text itself and not from an alias that
    // was left out.
    EXPECT_NE(EXPORT(DbParseExpressionOnServer)(server_, &expression, 2, both, &error), 0);
    EXPECT_NE(message(error).find("the expression cannot be used"), std::string::npos)
        << message(error);
    EXPORT(DbFreeErrorInfo)(error);
    EXPECT_EQ(expression.valueType, 255u);
    EXPECT_EQ(expression.valueSize, 0u);
  }
  // The alias strings end with this function, while TearDown still hands the records back. Without
  // the reset the driver would be given pointers to text it did not allocate.
  customers->alias = nullptr;
  orders->alias = nullptr;
}

}  // namespace
