// What each export needs of the legacy library (OLD_DB::exportNeeds), held
// against the driver over the scripted legacy library. For every export of
// the table: a library with every entry point, and one with only the entry
// points of one alternative (besides SQLInitPhysicalDatabase, which the
// driver needs to be initialised), make it succeed, and the first gets back
// all it handed out; a library lacking one entry point of each alternative
// makes it answer 13. A new row, or an export that comes to need more than
// its row says, fails here.

#include <olddb/driver_needs.h>

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "driver/command_text.h"
#include "driver/driver_fixture.h"
#include "driver/foreign_keys.h"
#include "driver/procedure_parameters.h"
#include "driver/rowset.h"
#include "driver/server_functions.h"
#include "driver/server_handle.h"
#include "driver/table_info.h"
#include "driver/table_list.h"
#include "model/host_records.h"
#include "model/property_collection.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb::testing {
namespace {

// One library to call one export with.
struct NeedCase {
  int row;                       // in OLD_DB::exportNeeds
  std::set<int> present;         // entry points the library has; empty: all
  std::set<int> absent;          // entry points it lacks
  // True when the export must answer DbError_NotSupported, false when it must succeed.
  bool answersNotSupported;
  // Becomes part of the test's name, so it must be unique among the cases and hold only letters,
  // digits and underscores.
  std::string label;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the case.
void PrintTo(const NeedCase& c, std::ostream* os) { *os << c.label; }

// Puts an underscore before each name, so the result can be appended directly to a label; an empty
// set gives an empty text. The set's order makes the label the same on each run.
std::string namesOf(const std::set<int>& indexes) {
  std::string text;
  for (int index : indexes) text += std::string("_") + OLD_DB::entryPointNames[index];
  return text;
}

// Copies the counted array into a set, which sorts the indexes and merges duplicates.
std::set<int> entryPointsOf(const OLD_DB::NeededEntryPoints& needed) {
  return std::set<int>(needed.entryPoints, needed.entryPoints + needed.count);
}

// The cases of every row of the table.
std::vector<NeedCase> needCases() {
  std::vector<NeedCase> cases;
  for (int row = 0; row < OLD_DB::exportNeedsCount; ++row) {
    const OLD_DB::ExportNeeds& need = OLD_DB::exportNeeds[row];
    const std::string name = need.exportName;
    // Two empty sets stand for the full library: the fixture then removes nothing, and the test
    // also checks that everything was given back.
    cases.push_back({row, {}, {}, false, name + "_AllEntryPoints"});
    for (int a = 0; a < need.alternativeCount; ++a) {
      std::set<int> present = entryPointsOf(need.alternatives[a]);
      // Every export but DbInitialize is called after a successful initialise, so this entry point
      // is needed even where the row does not list it.
      present.insert(OLD_DB::SQLInitPhysicalDatabaseIndex);
      cases.push_back({row, present, {}, false, name + "_Only" + namesOf(present)});
    }
    // Each entry point of each alternative, with the first of every other
    // alternative that does not share it.
    std::set<std::set<int>> lacking;
    // To get a refusal, every alternative must be broken at once. With alternatives {A, B} and
    // {C}, lacking A gives {A, C}, lacking B gives {B, C}, and lacking C gives {A, C} again. The
    // outer set keeps that one once, which also avoids two tests with the same name.
    for (int a = 0; a < need.alternativeCount; ++a) {
      for (int i = 0; i < need.alternatives[a].count; ++i) {
        const int missing = need.alternatives[a].entryPoints[i];
        std::set<int> absent = {missing};
        // An alternative that contains the missing entry point is already broken, including the
        // one it was taken from. Any other loses its first entry point, so an alternative must
        // list at least one.
        for (int b = 0; b < need.alternativeCount; ++b)
          if (entryPointsOf(need.alternatives[b]).count(missing) == 0)
            absent.insert(need.alternatives[b].entryPoints[0]);
        lacking.insert(absent);
      }
    }
    for (const auto& absent : lacking)
      cases.push_back({row, {}, absent, true, name + "_Lacking" + namesOf(absent)});
  }
  return cases;
}

class ExportNeedsTest : public DriverTest, public ::testing::WithParamInterface<NeedCase> {
 protected:
  // The library is trimmed here, before the test body initialises the driver. The model holds what
  // the calls below ask for: table t, a procedure, a link from t to u, a function group and the
  // expression 1 + 1.
  ExportNeedsTest() {
    legacy.capabilities[2] = 1;  // asked for info type 1
    legacy.listedNames = {{"t", std::nullopt, 1}};
    legacy.tables = {{"t", 1, {{"id"}}}};
    legacy.tables.push_back({"dbo.Proc(p)", 2, {{"id"}}, "p", 2, false, {{"@n", 4, 4}}});
    legacy.tableRecords["t"] = {"t", std::nullopt, "t", 1, {}};
    legacy.links = {{"t", "u", {"id"}, {"t_id"}}};
    legacy.functionGroups[ScriptedLegacy::numericGroup] = {{"ABS", 6, {6}}};
    legacy.expressions["1 + 1"] = {4, 4};
    const NeedCase& c = GetParam();
    for (int i = 0; i < OLD_DB::entryPointCount; ++i) {
      // A non-empty present set is a list of what to keep, and absent is a list of what to remove.
      // An empty present set keeps everything that absent does not name.
      if ((!c.present.empty() && c.present.count(i) == 0) || c.absent.count(i) != 0)
        legacy.removeEntryPoint(static_cast<OLD_DB::EntryPointIndex>(i));
    }
  }
  // Runs before the base fixture is destroyed, so the driver is still there for the handle. A case
  // calls one export, so the results of the others arrive here as null or zero.
  ~ExportNeedsTest() override {
    ServerHandle::destroy(server);
    releaseLogonInfo(returnedLogon);
    freeLogonInfo(logon);
    freeTableList(&tableCount, tables);
    freeTableInfo(table);
    freeFieldList(fieldCount, fields);
    freeParametersList(parameterCount, parameters);
    freeForeignKeyInfoList(keyCount, keys);
    freeServerFunctionInfo(functions);
    hostFree(databaseType);
  }

  // The export of the table's row, called as the exported function calls it.
  DbError call(const std::string& name) {
    // For this row the initialisation is itself the answer under test, so it must not be preceded
    // by another one.
    if (name == "DbInitialize") return initialize();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(initialize(), 0);
    if (name == "DbGetInfo") {
      std::int32_t value = 0;
      return driver->getInfo(nullptr, 1, &value, &error);
    }
    if (name == "DbFetchDatabaseType")
      return driver->fetchDatabaseType(u"", &databaseType, &error);
    // Handled before the handle is created below, since logonServer gives back a handle of its own
    // through the same member.
    if (name == "DbLogonServer") {
      logon = hostAllocArray<LogonInfo>(1);
      logon->size = sizeof(LogonInfo);
      logon->logonProperties = createPropertyCollection();
      return logonServer(*driver, logon, &returnedLogon, nullptr, u"", &server, &error);
    }
    // The handle is made directly instead of through logonServer, so the remaining rows are not
    // tied to what logging on needs.
    server = ServerHandle::create(*driver);
    if (name == "DbFetchTableList") {
      TableListOptions options{};
      options.size = sizeof options;
      return fetchTableList(*driver, server, &options, 0, &tables, &tableCount, &error);
    }
    if (name == "DbFetchTableInfoEx") {
      // Passes options with every choice off, where DbFetchTableInfo passes no options at all;
      // otherwise the two calls are the same.
      TableInfoOptions options{sizeof(TableInfoOptions), 0, 0, 0, 0};
      return fetchTableInfo(*driver, server, u"t", &options, &table, &error);
    }
    if (name == "DbFetchTableInfo") return fetchTableInfo(*driver, server, u"t", nullptr, &table, &error);
    if (name == "DbFetchTableFields") {
      TableInfo described{};
      // The host's records hold non-const pointers, hence the casts; the literals behind them must
      // not be written to.
      described.qualifiedName = const_cast<char16_t*>(u"t");
      described.tableType = TableType_Table;
      return fetchTableFields(*driver, server, &described, 0, nullptr, nullptr, &fieldCount,
                              &fields, &error);
    }
    if (name == "DbFetchTableParameters") {
      TableInfo procedure{};
      procedure.qualifiedName = const_cast<char16_t*>(u"dbo.p");
      procedure.tableType = TableType_StoredProcedure;
      return fetchTableParameters(*driver, server, &procedure, &parameterCount, &parameters,
                                  &error);
    }
    if (name == "DbGetForeignKeyInfo") {
      TableInfo first{};
      first.tableName = const_cast<char16_t*>(u"t");
      // With no second table given, the question covers the links of t to whatever table they lead
      // to, here u.
      return getForeignKeyInfo(*driver, server, &first, nullptr, &keyCount, &keys, &error);
    }
    if (name == "DbGetServerFunctionInfo")
      return getServerFunctionInfo(*driver, server, 1, &functions, &error);
    if (name == "DbParseExpressionOnServer") {
      FieldInfo expression{};
      expression.expressionText = const_cast<char16_t*>(u"1 + 1");
      return parseExpressionOnServer(*driver, server, &expression, 0, nullptr, &error);
    }
    // Both exports take the same request: table t with its field id as the one required field.
    if (name == "DbExecuteQuery" || name == "DbBuildCommand") {
      TableInfo queried{};
      queried.qualifiedName = const_cast<char16_t*>(u"t");
      queried.alias = const_cast<char16_t*>(u"t");
      queried.tableType = TableType_Table;
      FieldInfo field{};
      field.size = sizeof field;
      field.table = &queried;
      field.fieldKind = FieldKind_Database;
      field.fieldName = const_cast<char16_t*>(u"id");
      field.valueType = int32sValue;
      field.valueSize = 4;
      // The request points into these local arrays and records, so the rowset must be closed
      // before this block is left.
      TableInfo* queriedTables[] = {&queried};
      FieldInfo* required[] = {&field};
      QueryRequest request{};
      request.size = sizeof request;
      request.nTables = 1;
      request.tables = queriedTables;
      request.nRequiredFields = 1;
      request.requiredFields = required;
      QueryOptions options{};
      options.size = sizeof options;
      if (name == "DbBuildCommand") {
        char16_t* command = nullptr;
        const DbError answer =
            buildCommand(*driver, server, &request, &options, 1, &command, &error);
        hostFree(command);
        return answer;
      }
      RowsetHandle* rowset = nullptr;
      const DbError answer = executeQuery(*driver, server, 2, &request, &options, &rowset, &error);
      // Closed here and not in the destructor, because the test body checks for open files and
      // unreturned hand-outs as soon as this method returns.
      closeRowset(*driver, rowset);
      return answer;
    }
    // Reached when the table gains a row that has no branch here. The value returned matches
    // neither expected answer, so the case cannot pass by accident.
    ADD_FAILURE() << name << " is in the table but this test cannot call it";
    return DbError_GeneralFailure;
  }

  // The results of the exports, kept until the destructor frees them; starting at null or zero
  // marks those that were not filled.
  ServerHandle* server = nullptr;
  LogonInfo* logon = nullptr;
  LogonInfo* returnedLogon = nullptr;
  char16_t* databaseType = nullptr;
  TableInfo** tables = nullptr;
  std::uint32_t tableCount = 0;
  TableInfo* table = nullptr;
  FieldInfo** fields = nullptr;
  std::uint32_t fieldCount = 0;
  ParameterInfo** parameters = nullptr;
  std::uint32_t parameterCount = 0;
  ForeignKeyInfo** keys = nullptr;
  std::uint32_t keyCount = 0;
  ServerFunctionInfo* functions = nullptr;
};

TEST_P(ExportNeedsTest, AnswersAsTheTableSays) {
  const NeedCase& c = GetParam();
  const DbError result = call(OLD_DB::exportNeeds[c.row].exportName);
  if (c.answersNotSupported) {
    EXPECT_EQ(result, DbError_NotSupported);
  } else {
    // The message is taken only when the comparison fails, as GoogleTest does not evaluate the
    // streamed text otherwise.
    EXPECT_EQ(result, DbError_Success) << utf8FromWide(takeMessage());
  }
  if (c.present.empty() && c.absent.empty()) {
    // A library that can take everything back gets everything back.
    EXPECT_EQ(legacy.outstanding, 0);
    EXPECT_TRUE(legacy.openFiles.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryExport, ExportNeedsTest, ::testing::ValuesIn(needCases()),
                         [](const ::testing::TestParamInfo<NeedCase>& info) {
                           // Names each test after its export and library instead of by a running
                           // number, so a failure tells which entry points were involved.
                           return info.param.label;
                         });

}  // namespace
}  // namespace vldb::testing
