// Every export that reaches the legacy library, each as one use of a driver
// of its own between initialisation and logon and logoff and termination,
// for the tests that run every export over a library scripted to fail or to
// misbehave: a model every export finds something in, the uses (one per
// export, and the whole query cycle: execute, bind, read, read a value,
// update filter, read again, cancel, close, build command) and the answers
// of every step of one use.

#ifndef VLDB_TESTS_DRIVER_EVERY_EXPORT_FIXTURE_H_
#define VLDB_TESTS_DRIVER_EVERY_EXPORT_FIXTURE_H_

#include <functional>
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
    legacy.functionGroups[ScriptedLegacy::numericGroup] = {
        {"ABS", 6, {6}, ScriptedLegacy::FunctionDetail{1, {{"value", 6}}}}};
    legacy.expressions["1 + 1"] = {4, 4};
  }
  ~World() { freeErrorInfo(error); }

  // Keeps the answer of one step; gives back its error record.
  DbError keep(DbError answer) {
    answers.push_back(answer);
    if (error != nullptr && error->message != nullptr) messages.push_back(error->message);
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

  const long hostBlocks = hostAllocationCounts().live;  // before the use
  ScriptedLegacy legacy;
  Driver driver{nullptr, legacy};
  ErrorInfo* error = nullptr;
  ServerHandle* server = nullptr;
  QueryHost host;
  std::vector<DbError> answers;
  std::vector<std::u16string> messages;  // of the error records, in order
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

inline void PrintTo(const Use& use, std::ostream* os) { *os << use.name; }

inline TableInfo hostTableNamed(const char16_t* qualifiedName, std::int32_t type = TableType_Table) {
  TableInfo table{};
  table.size = sizeof table;
  table.tableName = const_cast<char16_t*>(qualifiedName);
  table.qualifiedName = const_cast<char16_t*>(qualifiedName);
  table.tableType = type;
  return table;
}

inline std::vector<Use> uses() {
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
             std::int32_t ownership = -1;
             // The value is the host's to free only when the read succeeded.
             if (w.keep(readFieldValue(rowset, binding, &value, 0, &noValue, &type, &ownership,
                                       &w.error)) == 0 &&
                 ownership == ValueOwnership_Driver)
               hostFree(value);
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
inline void run(World& w, const Use& use) {
  if (w.start()) use.body(w);
  w.stop();
}

// The index of the entry point of that name; entryPointCount for none.
inline int entryPointNamed(const std::string& name) {
  for (int i = 0; i < OLD_DB::entryPointCount; ++i)
    if (name == OLD_DB::entryPointNames[i]) return i;
  return OLD_DB::entryPointCount;
}

// After a use: every legacy hand-out given back, every data file and the
// connection closed, the library unloaded, no host block left.
inline void expectEverythingBack(const World& w) {
  EXPECT_EQ(w.legacy.outstanding, 0) << "legacy hand-outs not given back";
  EXPECT_TRUE(w.legacy.openFiles.empty()) << "data files left open";
  EXPECT_TRUE(w.legacy.openConnections.empty()) << "connection left open";
  EXPECT_EQ(w.legacy.loads, w.legacy.unloads) << "library left loaded";
  EXPECT_EQ(hostAllocationCounts().live, w.hostBlocks) << "host blocks left behind";
}

}  // namespace vldb::testing

#endif  // VLDB_TESTS_DRIVER_EVERY_EXPORT_FIXTURE_H_
