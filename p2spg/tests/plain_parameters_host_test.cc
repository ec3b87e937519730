// The driver over a PostgreSQL legacy library that has only the plain
// parameter form (p2spgplain.so: the same library without the extended
// parameter entry points), as a host uses it: the driver describes a
// procedure's parameters and applies the host's values through the plain
// records, and the host sees the same procedures as over the full library.

#include <gtest/gtest.h>
#include <vldb/exports.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <string>
#include <vector>

#include "host_logon.h"
#include "host_query.h"
#include "test_cluster.h"

namespace {

using vldb::pg::testing::Cluster;
using vldb::sqlite::testing::HostLogon;
using vldb::testing::message;
using vldb::testing::utf8;

class PlainParametersTest : public vldb::testing::HostQueryTest {
 protected:
  void SetUp() override {
    const Cluster& c = Cluster::get();
    HostLogon logon;
    c.addLogon(logon, c.tcpServer());
    logOn(logon.info());
  }

  TableInfo* procedure(const std::u16string& name) {
    TableInfoOptions options{sizeof(TableInfoOptions), TableType_StoredProcedure, 0, 0, 0};
    TableInfo* info = nullptr;
    ErrorInfo* error = nullptr;
    EXPECT_EQ(EXPORT(DbFetchTableInfoEx)(server_, name.c_str(), &options, &info, &error), 0)
        << message(error);
    return info;
  }
};

TEST_F(PlainParametersTest, TheHostSeesEachProceduresParameters) {
  struct Expected {
    std::string name;
    uint32_t valueType;
    uint32_t valueSize;
    int16_t mayHaveNoValue;
  };
  struct Case {
    const char16_t* procedure;
    std::vector<Expected> parameters;
  };
  // Numbers are decimals to the host (their values travel as text with
  // their digits), a time stamp a date-time, text a string of no declared
  // length; a parameter with a default may have no value.
  const Case cases[] = {
      {u"sales.orders_of",
       {{"customer", decimalValue, sizeof(DbDecimal), 0},
        {"since", dateTimeValue, sizeof(DbDateTime), 1}}},
      {u"sales.scale_freight",
       {{"factor", decimalValue, sizeof(DbDecimal), 0},
        {"touched", decimalValue, sizeof(DbDecimal), 1}}},
      {u"sales.customer_count(in_city text)", {{"in_city", stringValue, 0, 0}}},
      {u"sales.customer_count(min_id integer)",
       {{"min_id", decimalValue, sizeof(DbDecimal), 1}}},
      {u"sales.größte_bestellung", {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(utf8(test.procedure));
    TableInfo* table = procedure(test.procedure);
    ASSERT_NE(table, nullptr);
    uint32_t count = 0;
    ParameterInfo** parameters = nullptr;
    ErrorInfo* error = nullptr;
    ASSERT_EQ(EXPORT(DbFetchTableParameters)(server_, table, &count, &parameters, &error), 0)
        << message(error);
    ASSERT_EQ(count, test.parameters.size());
    for (uint32_t i = 0; i < count; ++i) {
      const Expected& expected = test.parameters[i];
      EXPECT_EQ(utf8(parameters[i]->parameterName), expected.name);
      EXPECT_EQ(+parameters[i]->valueType, expected.valueType) << expected.name;
      EXPECT_EQ(+parameters[i]->valueSize, expected.valueSize) << expected.name;
      EXPECT_EQ(+parameters[i]->mayHaveNoValue, expected.mayHaveNoValue) << expected.name;
    }
    EXPORT(DbFreeParametersList)(count, parameters);
    EXPORT(DbFreeTableInfo)(table);
  }
}

TEST_F(PlainParametersTest, TheHostsValuesAreAppliedAndCheckedByTheServer) {
  TableInfo* table = procedure(u"sales.orders_of");
  ASSERT_NE(table, nullptr);
  uint32_t count = 0;
  ParameterInfo** parameters = nullptr;
  ErrorInfo* error = nullptr;
  ASSERT_EQ(EXPORT(DbFetchTableParameters)(server_, table, &count, &parameters, &error), 0)
      << message(error);
  ASSERT_EQ(count, 2u);

  std::int32_t customer = 2;
  std::u16string notANumber = u"zwei";
  std::u16string since = u"2024-01-02 03:04:05";
  DbValue number{sizeof(DbValue), kindSingle, int32sValue, &customer};
  DbValue text{sizeof(DbValue), kindSingle, stringValue, notANumber.data()};
  DbValue sinceText{sizeof(DbValue), kindSingle, stringValue, since.data()};
  DbValue none{sizeof(DbValue), kindNone, int32sValue, nullptr};
  struct Case {
    const char* what;
    DbValue* customer;
    DbValue* since;
    DbError result;
    const char* inMessage;
  };
  const Case cases[] = {
      {"a number, the default left out", &number, &none, DbError_Success, ""},
      {"a number and a time stamp as text", &number, &sinceText, DbError_Success, ""},
      // The server reads the value as the parameter's type.
      {"text that is no integer", &text, &none, DbError_GeneralFailure, "zwei"},
      // A parameter without a default needs a value: the driver refuses.
      {"no value where one is needed", &none, &none, DbError_GeneralFailure, "customer"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    DbValue* values[] = {test.customer, test.since};
    uint32_t fieldCount = 0;
    FieldInfo** fields = nullptr;
    error = nullptr;
    EXPECT_EQ(EXPORT(DbFetchTableFields)(server_, table, count, parameters, values, &fieldCount,
                                         &fields, &error),
              test.result)
        << message(error);
    EXPECT_NE(message(error).find(test.inMessage), std::string::npos) << message(error);
    if (test.result == DbError_Success) {
      std::vector<std::string> names;
      for (uint32_t i = 0; i < fieldCount; ++i) names.push_back(utf8(fields[i]->fieldName));
      EXPECT_EQ(names, (std::vector<std::string>{"order_id", "ordered_at", "status"}));
      EXPORT(DbFreeFieldList)(fieldCount, fields);
    }
    EXPORT(DbFreeErrorInfo)(error);
  }
  EXPORT(DbFreeParametersList)(count, parameters);
  EXPORT(DbFreeTableInfo)(table);
}

}  // namespace
