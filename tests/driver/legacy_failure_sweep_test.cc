// Every legacy call of every export failing in turn. Each use of the driver
// (an export between logon and logoff, or the whole query cycle: execute,
// bind, read, update filter, read again, cancel, close, build command) runs
// once as it should, and then once per legacy call it made and per failure
// code the driver tells apart, on a library of its own where only that call
// fails. Whatever the use answers, nothing stays outstanding: every
// legacy hand-out is given back, every data file closed, the connection
// closed and the library unloaded; and a failing call the use cannot do
// without shows in an answer. A give-back that fails is only run (under the
// sanitizers, nothing is given back twice).

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "driver/command_text.h"
#include "driver/driver_fixture.h"
#include "driver/field_binding.h"
#include "driver/foreign_keys.h"
#include "driver/lookup_reading.h"
#include "driver/procedure_parameters.h"
#include "driver/record_reading.h"
#include "driver/rowset.h"
#include "driver/server_functions.h"
#include "driver/server_handle.h"
#include "driver/table_info.h"
#include "driver/table_list.h"
#include "model/host_records.h"
#include "model/property_collection.h"
#include "query_host.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

// One driver over a library of its own, with a model every export finds
// something in, and the answers of one use of it.
struct World {
  World() {
    legacy.capabilities[2] = 1;
    legacy.joinOptions = {3};
    legacy.listedNames = {{"dbo.T", "first", 1}, {"dbo.U", std::nullopt, 1}};
    legacy.tables = {
        {"dbo.T", 1, {{"id", 4, 4, 0, std::nullopt, 4, 4}, {"name", 11, 20, 0, std::nullopt, 20, 20}}},
        {"dbo.U", 1, {{"key", 4, 4, 0, std::nullopt, 4, 4}}},
        {"dbo.Proc(p)", 2, {{"id"}}, "p", 2, false, {{"@n", 4, 4}, {"@s", 12, 11, 0, 0, 10}}},
    };
    legacy.rows["dbo.T"] = {{std::string("\1\0\0\0", 4), std::string("one")},
                            {std::string("\2\0\0\0", 4), std::nullopt}};
    legacy.tableRecords["dbo.T"] = {"T", "first", "dbo.T", 1, {"dbo"}};
    legacy.tableRecords["dbo.U"] = {"U", std::nullopt, "dbo.U", 1, {}};
    legacy.links = {{"dbo.T", "dbo.U", {"id"}, {"key"}}};
    legacy.functionGroups[ScriptedLegacy::numericGroup] = {{"ABS", 6, {6}}};
    legacy.expressions["1 + 1"] = {4, 4};
  }
  ~World() { freeErrorInfo(error); }

  // Keeps the answer of one step; gives back its error record.
  DbError keep(DbError answer) {
    answers.push_back(answer);
    freeErrorInfo(error);
    error = nullptr;
    return answer;
  }
  // Initialises the driver and logs on: false when either failed.
  bool start() {
    DbInitInfo init{0, 0, 0};
    if (keep(driver.initialize(&init, nullptr, &error)) != 0) return false;
    LogonInfo* logon = hostAllocArray<LogonInfo>(1);
    logon->size = sizeof(LogonInfo);
    logon->logonProperties = createPropertyCollection();
    LogonInfo* returned = nullptr;
    const DbError answer =
        keep(logonServer(driver, logon, &returned, nullptr, u"en-US", &server, &error));
    releaseLogonInfo(returned);
    freeLogonInfo(logon);
    return answer == 0;
  }
  void stop() {
    if (server != nullptr) keep(logoffServer(driver, server));
    server = nullptr;
    keep(driver.terminate(nullptr, &error));
  }

  ScriptedLegacy legacy;
  Driver driver{nullptr, legacy};
  ErrorInfo* error = nullptr;
  ServerHandle* server = nullptr;
  QueryHost host;
  std::vector<DbError> answers;
};

// A host's table of the model and a query on it.
struct HostQuery {
  explicit HostQuery(World& w) {
    TableInfo* t = w.host.table(u"a", u"dbo.T");
    id = w.host.field(t, u"id");
    fields = {id, w.host.field(t, u"name", stringValue, 40)};
    tables = {t};
    request.size = sizeof request;
    request.nTables = 1;
    request.tables = tables.data();
    request.nRequiredFields = static_cast<std::uint32_t>(fields.size());
    request.requiredFields = fields.data();
    options.size = sizeof options;
  }
  FieldInfo* id;
  std::vector<TableInfo*> tables;
  std::vector<FieldInfo*> fields;
  QueryRequest request{};
  QueryOptions options{};
};

// One use of the driver between logon and logoff.
struct Use {
  const char* name;
  std::function<void(World&)> body;
};

void PrintTo(const Use& use, std::ostream* os) { *os << use.name; }

TableInfo hostTableNamed(const char16_t* qualifiedName, std::int32_t type = TableType_Table) {
  TableInfo table{};
  table.size = sizeof table;
  table.tableName = const_cast<char16_t*>(qualifiedName);
  table.qualifiedName = const_cast<char16_t*>(qualifiedName);
  table.tableType = type;
  return table;
}

std::vector<Use> uses() {
  return {
      {"DbGetInfo",
       [](World& w) {
         std::int32_t value = 0;
         w.keep(w.driver.getInfo(w.server, 1, &value, &w.error));
       }},
      {"DbFetchDatabaseType",
       [](World& w) {
         char16_t* type = nullptr;
         w.keep(w.driver.fetchDatabaseType(u"en-US", &type, &w.error));
         hostFree(type);
       }},
      {"DbFetchServerName",
       [](World& w) {
         char16_t* name = nullptr;
         w.keep(fetchServerName(w.driver, w.server, &name));
         hostFree(name);
       }},
      {"DbFetchTableList",
       [](World& w) {
         TableListOptions options{};
         options.size = sizeof options;
         TableInfo** list = nullptr;
         std::uint32_t count = 0;
         w.keep(fetchTableList(w.driver, w.server, &options, 0, &list, &count, &w.error));
         freeTableList(&count, list);
       }},
      {"DbFetchTableInfoEx",
       [](World& w) {
         TableInfoOptions options{sizeof(TableInfoOptions), 1, 1, 1, 0};
         TableInfo* table = nullptr;
         w.keep(fetchTableInfo(w.driver, w.server, u"dbo.T", &options, &table, &w.error));
         freeTableInfo(table);
       }},
      {"DbFetchTableInfo",
       [](World& w) {
         TableInfo* table = nullptr;
         w.keep(fetchTableInfo(w.driver, w.server, u"dbo.T", nullptr, &table, &w.error));
         freeTableInfo(table);
       }},
      {"DbFetchTableFields",
       [](World& w) {
         TableInfo table = hostTableNamed(u"dbo.T");
         FieldInfo** fields = nullptr;
         std::uint32_t count = 0;
         w.keep(fetchTableFields(w.driver, w.server, &table, 0, nullptr, nullptr, &count,
                                 &fields, &w.error));
         freeFieldList(count, fields);
       }},
      {"DbFetchTableParameters",
       [](World& w) {
         TableInfo procedure = hostTableNamed(u"dbo.p", TableType_StoredProcedure);
         ParameterInfo** parameters = nullptr;
         std::uint32_t count = 0;
         w.keep(fetchTableParameters(w.driver, w.server, &procedure, &count, &parameters,
                                     &w.error));
         freeParametersList(count, parameters);
       }},
      {"DbGetForeignKeyInfo",
       [](World& w) {
         TableInfo first = hostTableNamed(u"dbo.T");
         ForeignKeyInfo** keys = nullptr;
         std::uint32_t count = 0;
         w.keep(getForeignKeyInfo(w.driver, w.server, &first, nullptr, &count, &keys, &w.error));
         freeForeignKeyInfoList(count, keys);
       }},
      {"DbGetServerFunctionInfo",
       [](World& w) {
         ServerFunctionInfo* functions = nullptr;
         w.keep(getServerFunctionInfo(w.driver, w.server, 1, &functions, &w.error));
         freeServerFunctionInfo(functions);
       }},
      {"DbParseExpressionOnServer",
       [](World& w) {
         FieldInfo expression{};
         expression.expressionText = const_cast<char16_t*>(u"1 + 1");
         w.keep(parseExpressionOnServer(w.driver, w.server, &expression, 0, nullptr, &w.error));
       }},
      {"QueryCycle",
       [](World& w) {
         HostQuery q(w);
         q.options.lookupRequest = 1;
         q.request.recordSelection = w.host.term(q.id, Comparison_Equal, w.host.int32(1));
         RowsetHandle* rowset = nullptr;
         if (w.keep(executeQuery(w.driver, w.server, 2, &q.request, &q.options, &rowset,
                                 &w.error)) == 0) {
           FieldBindRequest bind{};
           bind.size = sizeof bind;
           bind.kind = FieldBind_ByPosition;
           bind.position = 1;
           FieldBinding* binding = nullptr;
           w.keep(bindToField(rowset, &bind, &binding));
           if (w.keep(readRecord(rowset, 0, nullptr, &w.error)) == 0 && binding != nullptr) {
             void* value = nullptr;
             std::int16_t noValue = 0;
             std::uint32_t type = 0;
             std::int32_t ownership = 0;
             w.keep(readFieldValue(rowset, binding, &value, 0, &noValue, &type, &ownership,
                                   &w.error));
             if (ownership != 0) hostFree(value);
           }
           w.keep(updateFilter(w.driver, rowset,
                               w.host.term(q.id, Comparison_Equal, w.host.int32(2)), &w.error));
           w.keep(readRecord(rowset, 0, nullptr, &w.error));
           w.keep(cancelQuery(w.driver, w.server, rowset, &w.error));
           freeFieldBinding(binding);
         }
         w.keep(closeRowset(w.driver, rowset));
         char16_t* command = nullptr;
         w.keep(buildCommand(w.driver, w.server, &q.request, &q.options, 1, &command, &w.error));
         hostFree(command);
       }},
  };
}

// The whole use: start, the body, stop.
void run(World& w, const Use& use) {
  if (w.start()) use.body(w);
  w.stop();
}

// Each failure code the driver tells apart (see mapLegacyResult), a code of
// a general failure and one it does not know.
const OLD_DB::PhysDbError kFailures[] = {
    OLD_DB::physDbFailed, OLD_DB::physDbOutOfMemory, OLD_DB::physDbNotLoaded,
    static_cast<OLD_DB::PhysDbError>(4), static_cast<OLD_DB::PhysDbError>(5),
    static_cast<OLD_DB::PhysDbError>(6), OLD_DB::physDbInvalidRequest, OLD_DB::physDbNotSupported,
    static_cast<OLD_DB::PhysDbError>(9), static_cast<OLD_DB::PhysDbError>(10),
    static_cast<OLD_DB::PhysDbError>(12), static_cast<OLD_DB::PhysDbError>(15),
    static_cast<OLD_DB::PhysDbError>(17), static_cast<OLD_DB::PhysDbError>(99)};

// The entry points that give back what the library handed out or opened.
bool givesBack(const std::string& call) {
  for (const char* prefix : {"SQLFree", "SQLClose", "SQLLogOff", "SQLTerm"})
    if (call.rfind(prefix, 0) == 0) return true;
  return false;
}

// The calls whose failure the driver goes on without: the interface version
// (1.0 when it fails), whether ranges can be read, the language, the join
// options.
bool goesOnWithout(const std::string& call) {
  for (const char* name : {"PhysSQLVersionNumber", "SQLCanReadRangeOfValues", "SetPLangCode",
                           "SQLFetchJoinOptionInfo"})
    if (call == name) return true;
  return false;
}

class LegacyFailureSweep : public ::testing::TestWithParam<Use> {};

TEST_P(LegacyFailureSweep, EveryCallFailingGivesEverythingBack) {
  const Use& use = GetParam();
  // The calls the use makes when nothing fails.
  std::vector<std::string> calls;
  std::vector<DbError> cleanAnswers;
  {
    World clean;
    run(clean, use);
    for (std::size_t i = 0; i < clean.answers.size(); ++i)
      ASSERT_TRUE(clean.answers[i] == 0 || clean.answers[i] == DbError_NoMoreRecords)
          << "without failures, step " << i << " answered " << clean.answers[i];
    calls = clean.legacy.names();
    cleanAnswers = clean.answers;
  }
  ASSERT_FALSE(calls.empty());
  std::map<std::string, int> nth;
  for (const std::string& call : calls) {
    const int index = [&] {
      for (int i = 0; i < OLD_DB::entryPointCount; ++i)
        if (call == OLD_DB::entryPointNames[i]) return i;
      return -1;
    }();
    ASSERT_GE(index, 0) << call;
    const int fromCall = ++nth[call];
    for (const OLD_DB::PhysDbError code : kFailures) {
      SCOPED_TRACE(call + " call " + std::to_string(fromCall) + " answering " +
                   std::to_string(code));
      World w;
      w.legacy.fail(static_cast<OLD_DB::EntryPointIndex>(index), code, u"scripted failure",
                    fromCall, true);
      run(w, use);
      // A give-back that fails keeps what it was given on the library's side.
      if (givesBack(call)) continue;
      EXPECT_EQ(w.legacy.outstanding, 0) << "legacy hand-outs not given back";
      EXPECT_TRUE(w.legacy.openFiles.empty()) << "data files left open";
      EXPECT_TRUE(w.legacy.openConnections.empty()) << "connection left open";
      EXPECT_EQ(w.legacy.loads, w.legacy.unloads) << "library left loaded";
      if (!goesOnWithout(call))
        EXPECT_NE(w.answers, cleanAnswers) << "the failure shows in no answer";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExport, LegacyFailureSweep, ::testing::ValuesIn(uses()),
                         [](const ::testing::TestParamInfo<Use>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace vldb::testing
