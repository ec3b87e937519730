// The driver over the PostgreSQL legacy driver, as a host uses it: the
// installed vldb_p2spg.so loaded, its exports bound by name and called with
// host records, against the tests' own cluster. What comes back is compared
// with what the same catalog gives straight through libpq.

#include <gtest/gtest.h>
#include <vldb/exports.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "host_logon.h"
// Defined ahead of host_library.h, since a macro is visible only to what is included after it.
#define HOST_DRIVER_PATH P2SPG_DRIVER
#include "host_library.h"
#include "test_cluster.h"
#include "platform/platform.h"
#include "support/wide_string.h"

namespace {

using vldb::pg::testing::Cluster;
using vldb::pg::testing::Reference;
using vldb::pg::testing::Rows;
using vldb::sqlite::testing::HostLogon;

using vldb::testing::driver;
using vldb::testing::message;
using vldb::testing::utf8;

// UTF-8 on both sides of the driver.
constexpr const char16_t* kLanguage = u"vi-VN";

// Each test gets a freshly initialized driver and its own libpq connection. A test must call
// logOnTestRole first, because table() and the tests themselves pass server_ to the exports.
class HostOverPostgresTest : public testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, yet gtest still calls TearDown, which
  // therefore has to cope with a null server_.
  void SetUp() override {
    ASSERT_TRUE(driver().loaded()) << P2SPG_DRIVER;
    DbInitInfo init{0, 0, 0};
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbInitialize)(&init, u"", &error), 0) << message(error);
    char16_t* type = nullptr;
    ASSERT_EQ(EXPORT(DbFetchDatabaseType)(kLanguage, &type, &error), 0) << message(error);
    EXPECT_EQ(utf8(type), "PostgreSQL");
    EXPORT(DbFreeString)(type);
  }
  void TearDown() override {
    // Logging off comes before DbTerminate, while the driver is still initialized. The null error
    // argument means that a failing logoff is not reported.
    if (server_ != nullptr) EXPORT(DbLogoffServer)(server_, nullptr);
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbTerminate)(u"", &error), 0) << message(error);
  }

  // The server handle goes straight into server_, which TearDown logs off. The logon record the
  // driver hands back is freed whatever the result, and the error stays with the caller.
  DbError logOn(const std::string& server, const std::string& password, ErrorInfo** error) {
    const Cluster& c = Cluster::get();
    HostLogon logon;
    logon.add(u"Server", server);
    logon.add(u"Database", c.database);
    logon.add(u"User ID", c.user);
    logon.add(u"Password", password);
    LogonInfo* returned = nullptr;
    DbError result = EXPORT(DbLogonServer)(logon.info(), &returned, nullptr, 0, kLanguage,
                                           &server_, error);
    EXPORT(DbFreeLogonInfo)(returned);
    return result;
  }
  void logOnTestRole() {
    const Cluster& c = Cluster::get();
    ErrorInfo* error = nullptr;
    ASSERT_EQ(logOn("127.0.0.1:" + c.port, c.password, &error), 0) << message(error);
  }

  // Fetches one object's record, which the caller frees with DbFreeTableInfo. A failure is
  // recorded but not fatal here, so callers check the result for null before using it.
  TableInfo* table(const std::u16string& name, uint32_t kind = TableType_Table) {
    TableInfoOptions options{sizeof(TableInfoOptions), kind, 0, 0, 0};
    TableInfo* info = nullptr;
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbFetchTableInfoEx)(server_, name.c_str(), &options, &info, &error), 0)
        << message(error);
    return info;
  }

  vldb::ServerHandle* server_ = nullptr;
  // Built with the fixture, before SetUp; its constructor throws when the cluster does not answer,
  // and the test then fails without touching the driver.
  Reference reference_;
};

TEST_F(HostOverPostgresTest, LogonFailuresReachTheHostWithTheServersMessage) {
  const Cluster& c = Cluster::get();
  ErrorInfo* error = nullptr;
  // The wrong password ends with the real one, so the search for c.password further down finds
  // either of them if the message quotes it.
  EXPECT_EQ(logOn("127.0.0.1:" + c.port, "wrong-" + c.password, &error),
            DbError_LegacyCode6Or12);
  EXPECT_NE(message(error).find("password authentication failed"), std::string::npos)
      << message(error);
  EXPECT_EQ(message(error).find(c.password), std::string::npos) << message(error);
  EXPORT(DbFreeErrorInfo)(error);
  // Cleared so that the final check proves the second logon filled the handle, and that a refused
  // logon leaves the driver usable.
  server_ = nullptr;
  logOnTestRole();
  EXPECT_NE(server_, nullptr);
}

TEST_F(HostOverPostgresTest, TheListAndTheFieldsOfEveryTable) {
  logOnTestRole();
  TableListOptions options{};
  options.size = sizeof options;
  // With these two entries set, the list is expected to hold just tables, views and materialized
  // views. The procedures test leaves them zero and finds procedures as well.
  options.selectionValues[0] = 1;
  options.selectionValues[1] = 1;
  TableInfo** list = nullptr;
  uint32_t count = 0;
  ErrorInfo* error = nullptr;
  ASSERT_EQ(EXPORT(DbFetchTableList)(server_, &options, 0, 0, &list, &count, &error), 0)
      << message(error);
  // Both sides are collected in sets because neither promises an order.
  std::set<std::string> listed;
  for (uint32_t i = 0; i < count; ++i) listed.insert(utf8(list[i]->qualifiedName));
  std::set<std::string> expected;
  // information_schema.tables leaves out materialized views, so they are added from pg_matviews.
  // That view is not filtered by the role's privileges, hence the schema 'hidden' is excluded by
  // name.
  for (const auto& row : reference_.rows(
           "SELECT table_schema || '.' || table_name FROM information_schema.tables"
           " WHERE table_schema NOT IN ('pg_catalog', 'information_schema')"
           " UNION SELECT schemaname || '.' || matviewname FROM pg_matviews"
           " WHERE schemaname <> 'hidden'")) {
    expected.insert(row[0]);
  }
  EXPECT_EQ(listed, expected);
  EXPORT(DbFreeTableList)(&count, list);

  // Each column by name and declared type; the host's sizes: a string's
  // value is UTF-16 (twice the legacy size), a date-time the host's record.
  TableInfo* customers = table(u"sales.customers");
  ASSERT_NE(customers, nullptr);
  uint32_t fieldCount = 0;
  FieldInfo** fields = nullptr;
  ASSERT_EQ(EXPORT(DbFetchTableFields)(server_, customers, 0, nullptr, nullptr, &fieldCount,
                                       &fields, &error),
            0)
      << message(error);
  // A varchar(60) gives 2 * (60 + 1) = 122 bytes, the terminator included. Columns without a
  // declared length give -1 and have only their names compared.
  Rows columns = reference_.rows(
      "SELECT column_name, CASE WHEN character_maximum_length IS NOT NULL"
      "  THEN 2 * (character_maximum_length + 1) ELSE -1 END"
      " FROM information_schema.columns WHERE table_schema = 'sales'"
      "  AND table_name = 'customers' ORDER BY ordinal_position");
  ASSERT_EQ(fieldCount, columns.size());
  for (uint32_t i = 0; i < fieldCount; ++i) {
    EXPECT_EQ(utf8(fields[i]->fieldName), columns[i][0]);
    if (columns[i][1] != "-1") {
      // The unary plus hands gtest a copy of the value instead of a reference to the record's
      // member.
      EXPECT_EQ(+fields[i]->valueType, static_cast<uint32_t>(stringValue)) << columns[i][0];
      EXPECT_EQ(+fields[i]->valueSize, static_cast<uint32_t>(std::stoi(columns[i][1])))
          << columns[i][0];
    }
  }
  EXPORT(DbFreeFieldList)(fieldCount, fields);

  // The foreign key to the regions, as the host asks for it.
  TableInfo* regions = table(u"sales.régions");
  ASSERT_NE(regions, nullptr);
  uint32_t links = 0;
  ForeignKeyInfo** keys = nullptr;
  ASSERT_EQ(EXPORT(DbGetForeignKeyInfo)(server_, customers, regions, &links, &keys, &error), 0)
      << message(error);
  // Fatal, because keys[0] is read next; the count of columns is asserted likewise before
  // firstFields[0].
  ASSERT_EQ(links, 1u);
  EXPECT_EQ(utf8(keys[0]->fields->firstTable), "customers");
  EXPECT_EQ(utf8(keys[0]->fields->secondTable), "régions");
  ASSERT_EQ(+keys[0]->fields->nFields, 1u);
  EXPECT_EQ(utf8(keys[0]->fields->firstFields[0]), "région_code");
  EXPORT(DbFreeForeignKeyInfoList)(links, keys);
  EXPORT(DbFreeTableInfo)(regions);
  EXPORT(DbFreeTableInfo)(customers);
}

TEST_F(HostOverPostgresTest, AProceduresParametersAndFields) {
  logOnTestRole();
  {
    // Everything listed: the procedures in their plain form, each entry
    // completed by its table information.
    TableListOptions options{};
    options.size = sizeof options;
    TableInfo** list = nullptr;
    uint32_t count = 0;
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbFetchTableList)(server_, &options, 0, 0, &list, &count, &error), 0)
        << message(error);
    std::set<std::string> procedures;
    for (uint32_t i = 0; i < count; ++i) {
      if (list[i]->tableType == TableType_StoredProcedure) {
        procedures.insert(utf8(list[i]->qualifiedName));
      }
    }
    EXPORT(DbFreeTableList)(&count, list);
    // customer_count exists with two argument lists, so its entries carry them to stay distinct;
    // orders_of needs none.
    EXPECT_EQ(procedures.count("sales.orders_of"), 1u);
    EXPECT_EQ(procedures.count("sales.customer_count(min_id integer)"), 1u);
    // Counts every procedure in the cluster, so adding one to the test schema means changing this
    // number.
    EXPECT_EQ(procedures.size(), 6u);
  }
  TableInfo* procedure = table(u"sales.orders_of", TableType_StoredProcedure);
  ASSERT_NE(procedure, nullptr);
  EXPECT_EQ(+procedure->tableType, TableType_StoredProcedure);
  uint32_t count = 0;
  ParameterInfo** parameters = nullptr;
  ErrorInfo* error = nullptr;
  ASSERT_EQ(EXPORT(DbFetchTableParameters)(server_, procedure, &count, &parameters, &error), 0)
      << message(error);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(utf8(parameters[0]->parameterName), "customer");
  EXPECT_EQ(utf8(parameters[0]->parameterText), "integer");
  EXPECT_EQ(+parameters[0]->mayHaveNoValue, 0);
  EXPECT_EQ(utf8(parameters[1]->parameterName), "since");
  EXPECT_EQ(+parameters[1]->valueType, static_cast<uint32_t>(dateTimeValue));
  EXPECT_EQ(+parameters[1]->mayHaveNoValue, 1);

  // The fields with a value for the customer: a number the driver writes as
  // text of the parameter's digits.
  std::int32_t customer = 2;
  // The record only points at `customer`, which must stay alive until the fields are fetched.
  DbValue value{sizeof(DbValue), kindSingle, int32sValue, &customer};
  DbValue none{sizeof(DbValue), kindNone, int32sValue, nullptr};
  // One entry for each parameter, in the order DbFetchTableParameters gave them; `none` leaves
  // `since` without a value, which its mayHaveNoValue of 1 permits.
  DbValue* values[] = {&value, &none};
  uint32_t fieldCount = 0;
  FieldInfo** fields = nullptr;
  ASSERT_EQ(EXPORT(DbFetchTableFields)(server_, procedure, count, parameters, values,
                                       &fieldCount, &fields, &error),
            0)
      << message(error);
  std::vector<std::string> names;
  for (uint32_t i = 0; i < fieldCount; ++i) names.push_back(utf8(fields[i]->fieldName));
  EXPECT_EQ(names, (std::vector<std::string>{"order_id", "ordered_at", "status"}));
  EXPORT(DbFreeFieldList)(fieldCount, fields);
  EXPORT(DbFreeParametersList)(count, parameters);
  EXPORT(DbFreeTableInfo)(procedure);
}

}  // namespace
