// DbExecuteQuery, DbCancelQuery and DbCloseRowset over the scripted legacy
// library: the choice of the build-and-execute entry point, the files under
// their aliases while the query is built, the required fields' order and
// matching by each rule (and its failure message), record layouts, index
// information, field descriptors and the computed-field layout, stored
// procedures, each legacy call failing part way and every allocation
// failing in turn, with everything given back and every file closed.

#include <gmock/gmock.h>

#include <set>

#include "driver/query_fixture.h"
#include "driver/query_assembly.h"

namespace vldb::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Optional;

// ---- The entry point ----

struct EntryPointCase {
  // Taken out of the scripted library before the query is executed; entry points not listed here
  // stay available.
  std::set<OLD_DB::EntryPointIndex> removed;
  const char* called;  // null: none
  // A mode of 1 goes with one field descriptor per required field, and 0 with none.
  int descriptorMode;
};

class QueryEntryPointTest : public QueryTest,
                            public ::testing::WithParamInterface<EntryPointCase> {};

// Entry points are removed before execute(), so the driver makes its choice with them already
// gone. Finding none is reported as not supported, and by then no query may have been built and no
// file may be left open.
TEST_P(QueryEntryPointTest, TheFirstPresentEntryPointBuildsTheQuery) {
  for (OLD_DB::EntryPointIndex index : GetParam().removed) legacy.removeEntryPoint(index);
  require(t, u"id");
  const DbError answer = execute();
  if (GetParam().called == nullptr) {
    EXPECT_EQ(answer, DbError_NotSupported);
    EXPECT_EQ(rowset, nullptr);
    EXPECT_TRUE(legacy.queries.empty());
    EXPECT_TRUE(legacy.openFiles.empty());
    return;
  }
  ASSERT_EQ(answer, 0);
  ASSERT_NE(rowset, nullptr);
  // A single query shows that the driver stops at the entry point it chose and does not go on to
  // the next one.
  ASSERT_EQ(legacy.queries.size(), 1u);
  EXPECT_EQ(received().entryPoint, GetParam().called);
  EXPECT_EQ(rowset->descriptorMode, GetParam().descriptorMode);
  EXPECT_EQ(rowset->fieldDescriptors.size(), GetParam().descriptorMode == 1 ? 1u : 0u);
  EXPECT_EQ(received().buildOnly, 0);
  EXPECT_EQ(received().sequentialRead, 1);
}

// These four stand in the order of preference the cases below expect. Ver110 comes last, although
// its number is the highest.
const OLD_DB::EntryPointIndex kVer70Ex = OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex;
const OLD_DB::EntryPointIndex kVer70 = OLD_DB::SQLBuildAndExecSQLQueryVer70Index;
const OLD_DB::EntryPointIndex kVer20 = OLD_DB::SQLBuildAndExecSQLQueryVer20Index;
const OLD_DB::EntryPointIndex kVer110 = OLD_DB::SQLBuildAndExecSQLQueryVer110Index;

// Each case removes a little more, except the third: it removes kVer70 alone, and Ver70Ex is still
// used because it is tried first. With both Ver70 entry points gone the choice falls to Ver20, and
// the descriptor mode drops from 1 to 0.
INSTANTIATE_TEST_SUITE_P(
    Libraries, QueryEntryPointTest,
    ::testing::Values(EntryPointCase{{}, "SQLBuildAndExecSQLQueryVer70Ex", 1},
                      EntryPointCase{{kVer70Ex}, "SQLBuildAndExecSQLQueryVer70", 1},
                      EntryPointCase{{kVer70}, "SQLBuildAndExecSQLQueryVer70Ex", 1},
                      EntryPointCase{{kVer70Ex, kVer70}, "SQLBuildAndExecSQLQueryVer20", 0},
                      EntryPointCase{{kVer70Ex, kVer70, kVer20}, "SQLBuildAndExecSQLQueryVer110", 0},
                      EntryPointCase{{kVer70Ex, kVer70, kVer20, kVer110}, nullptr, 0}));

// ---- Arguments ----

TEST_F(QueryTest, BadArgumentsAndKindsAreRefusedBeforeAnyLegacyCall) {
  require(t, u"id");
  server();
  tables = {t};
  // The request is filled in by hand because this test calls executeQuery directly instead of
  // going through execute().
  request.size = sizeof request;
  request.nTables = 1;
  request.tables = tables.data();
  request.nRequiredFields = 1;
  request.requiredFields = fields.data();
  // The array pointer and the count of 1 are both valid here, so the null entry is the sole reason
  // for the refusal.
  TableInfo* none[] = {nullptr};
  // The copies are made once the request is complete, so each differs from a good request in a
  // single member.
  QueryRequest noTables = request;
  noTables.nTables = 0;
  QueryRequest nullTable = request;
  nullTable.tables = none;
  struct Case {
    ServerHandle* server;
    std::int32_t kind;
    const QueryRequest* request;
    const QueryOptions* options;
    RowsetHandle** out;
    DbError answer;
  };
  // The first six rows break one argument each and keep the accepted kind 2. The last three have
  // good arguments and differ only in the kind, which gives a different error code.
  const Case cases[] = {
      {nullptr, 2, &request, &options, &rowset, DbError_InvalidArgument},
      {server(), 2, nullptr, &options, &rowset, DbError_InvalidArgument},
      {server(), 2, &noTables, &options, &rowset, DbError_InvalidArgument},
      {server(), 2, &nullTable, &options, &rowset, DbError_InvalidArgument},
      {server(), 2, &request, nullptr, &rowset, DbError_InvalidArgument},
      {server(), 2, &request, &options, nullptr, DbError_InvalidArgument},
      {server(), 1, &request, &options, &rowset, DbError_NotSupported},
      {server(), 3, &request, &options, &rowset, DbError_NotSupported},
      {server(), 6, &request, &options, &rowset, DbError_NotSupported},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(executeQuery(*driver, c.server, c.kind, c.request, c.options, c.out, &error),
              c.answer);
    EXPECT_EQ(rowset, nullptr);
  }
  // This count has to be read before the loop below, whose accepted queries do open files.
  EXPECT_EQ(legacy.count("SQLOpenDataFileIfRecognizedVer19"), 0);
  // The same request that was refused under kinds 1, 3 and 6 succeeds under these. Closing inside
  // the loop frees the rowset before the next kind reuses the pointer.
  for (std::int32_t kind : {2, 4, 5}) {
    EXPECT_EQ(executeQuery(*driver, server(), kind, &request, &options, &rowset, &error), 0);
    close();
  }
}

// An empty field list is reported as a general failure, not as an invalid argument, and no query
// reaches the library.
TEST_F(QueryTest, AQueryWithoutRequiredFieldsIsAFailureWithNoRowset) {
  EXPECT_EQ(execute(), DbError_GeneralFailure);
  EXPECT_EQ(rowset, nullptr);
  EXPECT_TRUE(legacy.queries.empty());
}

// ---- Files ----

TEST_F(QueryTest, TheLegacyDriverSeesEachTableByItsAliasOnlyWhileTheQueryIsBuilt) {
  tables = {t, u};
  require(t, u"id");
  require(u, u"label", stringValue, 20);
  ASSERT_EQ(execute(), 0);
  // While the query is built the library finds the aliases "a" and "b" in the file records, in
  // table order.
  EXPECT_THAT(received().fileNames, ElementsAre(Optional(std::string("a")),
                                                Optional(std::string("b"))));
  EXPECT_EQ(received().fileCount, 2);
  EXPECT_EQ(received().fileHandles, rowset->fileHandles);
  EXPECT_THAT(received().indexInfos, ElementsAre(true, true));
  ASSERT_EQ(rowset->fileCount, 2u);
  // The files' own names are back in the same records by the time execute() returns, so the driver
  // must undo the renaming after the build.
  EXPECT_STREQ(rowset->fileInfos[0]->name, "T own");
  EXPECT_STREQ(rowset->fileInfos[1]->name, "U own");
  EXPECT_THAT(rowset->tableAliases, ElementsAre(u"a", u"b"));
  // The index information, its two values reset.
  ASSERT_NE(rowset->indexInfos[0], nullptr);
  EXPECT_EQ(packed(rowset->indexInfos[0]->value), 0);
  EXPECT_EQ(packed(rowset->indexInfos[0]->useIndex), 0);
  // The files stay open for as long as the rowset lives; closing the rowset is what closes them.
  EXPECT_EQ(legacy.openFiles.size(), 2u);
  close();
  EXPECT_TRUE(legacy.openFiles.empty());
}

// The index information entry point is optional. Without it the query still succeeds, and the
// library is given a null entry for the file instead of a record.
TEST_F(QueryTest, WithoutIndexInformationEachFileHasNone) {
  legacy.removeEntryPoint(OLD_DB::SQLFetchDataFileIndexInfoIndex);
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  EXPECT_THAT(received().indexInfos, ElementsAre(false));
  EXPECT_EQ(rowset->indexInfos[0], nullptr);
}

// A test must call procedure() before it executes anything, because that call both scripts the
// procedure and replaces the query's table list. The table it returns is the one to require fields
// from.
class ProcedureQueryTest : public QueryTest {
 protected:
  // The stored procedure P with one parameter, the query's only table.
  TableInfo* procedure() {
    legacy.tables.push_back(
        {"dbo.Proc(p)", 2, {{"id", 4, 4}}, "P own", 2, false, {{"@n", 4, 4}}});
    TableInfo* p = host.table(u"p", u"dbo.p");
    p->tableType = TableType_StoredProcedure;
    tables = {p};
    return p;
  }
};

TEST_F(ProcedureQueryTest, AStoredProcedureKeepsItsNameAndItsParameterRecordGoesBack) {
  TableInfo* p = procedure();
  require(p, u"id");
  ASSERT_EQ(execute(), 0) << text(takeMessage().c_str());
  // An ordinary table would appear under its alias, here "p"; a stored procedure keeps its own
  // name even during the build.
  EXPECT_THAT(received().fileNames, ElementsAre(Optional(std::string("P own"))));
  EXPECT_TRUE(received().parameterRecord);
  // A procedure gets no index information, although the entry point for it is present, and no
  // field flags either.
  EXPECT_THAT(received().indexInfos, ElementsAre(false));
  EXPECT_EQ(rowset->fieldFlags[0], nullptr);
  // The parameter record is freed exactly once, and this already holds while the rowset is still
  // open.
  EXPECT_EQ(legacy.count("SQLFreeStdProcParamInfoEx"), 1);
  EXPECT_EQ(legacy.valuesLeftAttached, 0);
}

// ---- Required fields ----

TEST_F(QueryTest, ComputedFieldsMoveBehindTheDatabaseFields) {
  requireExpression(u"Twice", u"2 * id");
  require(t, u"id");
  FieldInfo* total = require(t, u"price", numberValue, 8);
  // A nonzero aggregate code makes a database field a computed one, so price moves to the back
  // together with the expression.
  total->aggregateCode = 1;
  require(t, u"name", stringValue, 40);
  ASSERT_EQ(execute(), 0);
  // Entry i is the new position of required field i. The request order Twice, id, price, name
  // becomes id, name, Twice, price, so Twice goes to 2, id to 0, price to 3 and name to 1. Both
  // groups keep their inner order.
  EXPECT_THAT(rowset->fieldOrder, ElementsAre(2, 0, 3, 1));
  std::vector<std::string> names;
  for (const auto& d : received().descriptors) names.push_back(d.fieldName);
  EXPECT_THAT(names, ElementsAre("id", "name", "Twice", "price"));
  // The host's request is left as it was.
  EXPECT_EQ(request.requiredFields[0]->fieldKind, FieldKind_Expression);
}

TEST_F(QueryTest, FieldsMatchExactlyThenByTheExpressionRuleThenByACaselessPrefix) {
  // Records count from 0, and records 2 and 4 are left without a name so that the expression rule
  // has something to match.
  legacy.tables.push_back({"dbo.V", 1,
                           {{"id", 4, 4}, {"idx", 4, 2}, {"", 4, 4}, {"Amount", 6, 8},
                            {"", 11, 6}},
                           "V own"});
  TableInfo* v = host.table(u"v", u"dbo.V");
  tables = {v};
  struct Case {
    const char16_t* name;
    int record;  // -1: none
  };
  // The expression rule takes the number after "Expr" less 1000 as a record index, and that record
  // must be unnamed: Expr1002 gives record 2, and Expr1005 gives 5, one past the last. In the
  // prefix rule the record's name is the prefix of the required name, as Amount is of
  // AMOUNT_total. An empty name would be a prefix of anything, so unnamed records must stay out of
  // that rule, or "missing" would match.
  const Case cases[] = {
      {u"idx", 1},          // exact, though "id" is a prefix
      {u"id", 0},
      {u"AMOUNT_total", 3}, // prefix without regard to case
      {u"Expr1002", 2},     // the expression rule: record 2 has no name
      {u"Expr1004", 4},
      {u"Expr1001", -1},    // record 1 has a name, and no name is a prefix of it
      {u"Expr1005", -1},    // past the records
      {u"expr1002", -1},    // the rule is case-sensitive
      {u"Expr10x2", -1},
      {u"Expr", -1},
      {u"missing", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.name));
    fields.clear();
    require(v, c.name);
    const DbError answer = execute();
    if (c.record < 0) {
      EXPECT_EQ(answer, DbError_GeneralFailure);
      EXPECT_EQ(rowset, nullptr);
      EXPECT_TRUE(legacy.openFiles.empty());
      continue;
    }
    ASSERT_EQ(answer, 0);
    // The rowset points at the library's own field record, not at a copy of it.
    EXPECT_EQ(rowset->requiredFields[0], rowset->fieldInfo(0, c.record));
    EXPECT_EQ(rowset->fileOfField[0], 0);
  }
}

TEST_F(QueryTest, AFieldNotFoundNamesItAndItsTableWhateverItsName) {
  tables = {t, u};
  require(t, u"id");
  t->qualifiedName = host.text(u"dbo.T");
  // The second name holds format specifiers: it must reach the message as plain text and never be
  // used as a format string. The empty name must still fail, with nothing between the quotes.
  for (const char16_t* name : {u"missing", u"%ls %n %s", u""}) {
    SCOPED_TRACE(text(name));
    // The first field, id of table T, is kept and can be found, so the failure comes from the
    // second field and the message must name U rather than T.
    fields.resize(1);
    require(u, name);
    u->qualifiedName = host.text(u"dbo.U");
    EXPECT_EQ(execute(), DbError_GeneralFailure);
    EXPECT_EQ(takeMessage(), u"Database field '" + std::u16string(name) +
                                 u"' cannot be found in table 'dbo.U'");
    EXPECT_EQ(rowset, nullptr);
    EXPECT_TRUE(legacy.openFiles.empty());
    EXPECT_EQ(legacy.outstanding, 0);
  }
}

TEST_F(QueryTest, SelectedFieldsAreLaidOutInTheRecordBufferInRequiredFieldOrder) {
  tables = {t, u};
  require(t, u"name", stringValue, 40);
  require(u, u"key");
  require(t, u"price", numberValue, 8);
  require(t, u"id");
  require(t, u"id");  // found again: no entry of its own
  FieldInfo* counted = require(t, u"name", int32sValue, 4);
  counted->aggregateCode = 5;  // found, computed by the server
  // With both Ver70 entry points removed, the Ver20 one builds this query, without field
  // descriptors.
  legacy.removeEntryPoint(kVer70Ex);
  legacy.removeEntryPoint(kVer70);
  ASSERT_EQ(execute(), 0);
  // name: 20 + 1 at 0; price: its size at offset 20 (8) at 21; id: 4 at 29.
  EXPECT_THAT(received().recordLengths, ElementsAre(33, 4));
  // Six fields are required but four are selected: name, price and id from the first file and key
  // from the second. The repeated id and the aggregate add nothing to the counts or to the record
  // lengths.
  EXPECT_THAT(received().selectedCounts, ElementsAre(3, 1));
  // Offsets follow the order in which fields were required, not the order of the records: record 1
  // comes first, then 3, then 0. Record 2 was not required and stays unselected.
  EXPECT_EQ(packed(rowset->fieldInfo(0, 1)->recordOffset), 0);
  EXPECT_EQ(packed(rowset->fieldInfo(0, 3)->recordOffset), 21);
  EXPECT_EQ(packed(rowset->fieldInfo(0, 0)->recordOffset), 29);
  EXPECT_EQ(packed(rowset->fieldInfo(0, 2)->selected), 0);
  // The repeated id and the aggregate keep their places in the list but have null entries, so code
  // that walks it must check for null. Their file numbers are still filled in below.
  EXPECT_THAT(rowset->requiredFields,
              ElementsAre(rowset->fieldInfo(0, 1), rowset->fieldInfo(1, 0),
                          rowset->fieldInfo(0, 3), rowset->fieldInfo(0, 0), nullptr, nullptr));
  EXPECT_THAT(rowset->fileOfField, ElementsAre(0, 1, 0, 0, 0, 0));
  EXPECT_EQ(rowset->requiredFieldCount, 6u);
  ASSERT_NE(rowset->recordBuffers[0], nullptr);
  ASSERT_NE(rowset->fieldStates[1], nullptr);
  ASSERT_NE(rowset->fieldFlags[1], nullptr);
  EXPECT_EQ(rowset->secondaryBuffers[0], nullptr);
}

// ---- Descriptors, expressions and the computed fields ----

TEST_F(QueryTest, ComputedFieldsGetTheirPlacesInTheComputedValueBuffer) {
  require(t, u"id");
  FieldInfo* total = require(t, u"price", numberValue, 8);
  total->aggregateCode = 9;
  require(t, u"name", stringValue, 40);
  requireExpression(u"Label", u"upper(name)", stringValue, 10);
  options.queryValue = 77;
  options.queryFlag = 3;
  request.readOption = 2;
  ASSERT_EQ(execute(), 0);
  EXPECT_EQ(rowset->computedFieldCount, 2u);
  // These are positions after the reordering: id and name take 0 and 1, price 2 and Label 3.
  EXPECT_THAT(rowset->computedFields, ElementsAre(2, 3));
  const auto& d = received().descriptors;
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[2].fieldName, "price");
  EXPECT_EQ(d[2].computedOffset, 0);
  EXPECT_EQ(d[3].computedOffset, 8);  // after the aggregate's 8 bytes
  EXPECT_EQ(d[3].valueSize, 6);       // 10 bytes of UTF-16: 5 characters and the NUL
  EXPECT_EQ(d[3].isExpression, 1);
  // An expression belongs to no single table, so it has no alias, while a database field carries
  // its table's alias.
  EXPECT_EQ(d[3].alias, std::nullopt);
  EXPECT_THAT(d[0].alias, Optional(std::string("a")));
  // Positions in the descriptors count from 1, unlike the indexes in computedFields.
  EXPECT_EQ(d[0].position, 1);
  EXPECT_EQ(d[3].position, 4);
  EXPECT_EQ(received().fieldCount, 4);
  // The aggregate price is computed too, but it has no expression text and is not listed here.
  EXPECT_THAT(received().expressions,
              ElementsAre(std::make_pair(std::string("Label"), std::string("upper(name)"))));
  ASSERT_TRUE(received().readInfo.has_value());
  const PreQEReadInfo& info = *received().readInfo;
  EXPECT_EQ(packed(info.size), sizeof(PreQEReadInfo));
  // The read information gathers values from two sources: the first two come from the options, and
  // the read option comes from the request.
  EXPECT_EQ(packed(info.queryValue), 77);
  EXPECT_EQ(packed(info.queryFlag), 3);
  EXPECT_EQ(packed(info.readOption), 2);
  EXPECT_NE(packed(info.computedValues), nullptr);
  EXPECT_NE(packed(info.computedStates), nullptr);
  // The pointer leads into a buffer owned by the rowset, so that buffer must live as long as the
  // read information is in use.
  EXPECT_EQ(packed(rowset->readInfo.computedValues), rowset->computedValues.get());
}

TEST_F(QueryTest, WithoutTheVer70EntryPointsTheReadInformationKeepsItsInitialValues) {
  legacy.removeEntryPoint(kVer70Ex);
  legacy.removeEntryPoint(kVer70);
  require(t, u"id");
  requireExpression(u"Twice", u"2 * id");
  options.queryValue = 77;
  ASSERT_EQ(execute(), 0);
  EXPECT_EQ(packed(rowset->readInfo.size), sizeof(PreQEReadInfo));
  // The 77 set in the options is not carried over in this mode, and the required expression is not
  // counted as a computed field.
  EXPECT_EQ(packed(rowset->readInfo.queryValue), -1);
  EXPECT_EQ(rowset->computedFieldCount, 0u);
  EXPECT_EQ(packed(rowset->readInfo.computedValues), nullptr);
  EXPECT_TRUE(rowset->fieldDescriptors.empty());
}

TEST(FieldDescriptorTest, TypesAndSizesFollowTheValueAndTheAggregate) {
  QueryHost host;
  TableInfo* t = host.table(u"a");
  struct Case {
    std::uint32_t type, size;
    std::int32_t aggregate;
    int fieldType, valueSize;
  };
  // The columns are value type, size and aggregate code, then the expected field type and size. A
  // 40-byte string becomes 40 / 2 + 1 = 21 characters. An aggregate can replace both results: a
  // 4-byte int32sValue under code 1 takes 8 bytes, and the 40-byte string under code 5 takes 4.
  const Case cases[] = {
      {stringValue, 40, 0, 11, 21},  {stringValue, 40, 5, 4, 4},   {int32uValue, 4, 5, 5, 4},
      {currencyValue, 8, 1, 7, 8},   {int32sValue, 4, 1, 6, 8},    {int16sValue, 2, 3, 6, 8},
      {dateValue, 8, 3, 9, 8},       {int8uValue, 1, 9, 6, 8},     {numberValue, 8, 6, 4, 4},
      {int32sValue, 4, 11, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.aggregate));
    FieldInfo* field = host.field(t, u"f", c.type, c.size);
    field->aggregateCode = c.aggregate;
    // The value is passed through to the descriptor unchanged, whatever the type or aggregate.
    field->legacyFieldValue = 9;
    FieldDescriptorList list;
    ASSERT_EQ(list.build(&field, 1, 1252), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(packed(list[0]->size), sizeof(PreQEFieldDescriptor));
    EXPECT_EQ(packed(list[0]->fieldType), c.fieldType);
    EXPECT_EQ(packed(list[0]->valueSize), c.valueSize);
    EXPECT_EQ(packed(list[0]->aggregateCode), c.aggregate);
    EXPECT_EQ(packed(list[0]->fieldValue), 9);
  }
  FieldDescriptorList list;
  FieldInfo* missing[] = {nullptr};
  EXPECT_EQ(list.build(missing, 1, 1252), DbError_InvalidArgument);
  EXPECT_EQ(list.build(nullptr, 1, 1252), DbError_InvalidArgument);
  // A null array is accepted when the count is 0 and gives an empty list, whose data() is null;
  // with a count of 1 it is refused.
  EXPECT_EQ(list.build(nullptr, 0, 1252), 0);
  EXPECT_EQ(list.data(), nullptr);
}

TEST(ExpressionListTest, OneEntryPerExpressionFieldInRequiredFieldOrder) {
  QueryHost host;
  TableInfo* t = host.table(u"a");
  FieldInfo* fields[5];
  for (int i = 0; i < 5; ++i) {
    // Expressions sit at 1 and 3 between database fields, so the list has to skip fields and close
    // the gaps while keeping the order.
    const bool expression = i == 1 || i == 3;
    fields[i] = host.field(t, expression ? (i == 1 ? u"E1" : u"E3") : u"f", int32sValue, 4,
                           expression ? FieldKind_Expression : FieldKind_Database);
    if (expression) fields[i]->expressionText = host.text(i == 1 ? u"1 + 1" : u"id * 3");
  }
  ExpressionList list;
  ASSERT_EQ(list.build(fields, 5, 1252), 0);
  ASSERT_EQ(list.count(), 2);
  EXPECT_STREQ(list.data()[0]->fieldName, "E1");
  EXPECT_STREQ(list.data()[0]->expressionText, "1 + 1");
  EXPECT_STREQ(list.data()[1]->fieldName, "E3");
  EXPECT_STREQ(list.data()[1]->expressionText, "id * 3");
  EXPECT_EQ(packed(list.data()[1]->size), sizeof(PreQEExpression));
  // Building again replaces the earlier contents. The first field alone is a database field, so
  // the two old entries must be gone.
  ASSERT_EQ(list.build(fields, 1, 1252), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.data(), nullptr);
}

// ---- Failures ----

TEST_F(QueryTest, ALegacyCallFailingPartWayGivesEverythingBackAndClosesEveryFile) {
  struct Case {
    OLD_DB::EntryPointIndex index;
    // The call, counted from 1, at which the failure sets in. With two tables, 2 means that the
    // first file has already got through this step and must be cleaned up.
    int fromCall;
  };
  const Case cases[] = {
      {OLD_DB::SQLOpenDataFileIfRecognizedVer19Index, 2},
      {OLD_DB::SQLFetchDataFileInfoIndex, 2},
      {OLD_DB::SQLFetchDataFileIndexInfoIndex, 1},
      {OLD_DB::SQLFetchDataFileIndexInfoIndex, 2},
      {kVer70Ex, 1},
  };
  tables = {t, u};
  require(t, u"id");
  require(u, u"key");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(OLD_DB::entryPointNames[c.index]) + " " +
                 std::to_string(c.fromCall));
    // Both the scripted failures and the call counts are cleared; otherwise fromCall would count
    // on from the previous case.
    legacy.failures.clear();
    legacy.callsMade.clear();
    legacy.fail(c.index, OLD_DB::physDbFailed, u"scripted failure", c.fromCall);
    EXPECT_EQ(execute(), DbError_GeneralFailure);
    // The library's own message reaches the caller unchanged.
    EXPECT_EQ(takeMessage(), u"scripted failure");
    EXPECT_EQ(rowset, nullptr);
    EXPECT_TRUE(legacy.openFiles.empty());
    EXPECT_EQ(legacy.outstanding, 0);
  }
}

TEST_F(ProcedureQueryTest, AFailingProcedureQueryGivesItsParameterRecordBack) {
  TableInfo* p = procedure();
  require(p, u"id");
  // A query built by the Ver20 entry point, and one failing on a field.
  legacy.removeEntryPoint(kVer70Ex);
  legacy.removeEntryPoint(kVer70);
  EXPECT_EQ(execute(), 0);
  close();
  // Replacing the good field with an unknown one makes the second query fail on its fields, and
  // the procedure's parameter record has to be given back on that path too.
  fields.clear();
  require(p, u"missing");
  EXPECT_EQ(execute(), DbError_GeneralFailure);
  EXPECT_EQ(legacy.outstanding, 0);
  EXPECT_EQ(legacy.valuesLeftAttached, 0);
}

TEST_F(QueryTest, EveryAllocationFailingInTurnLosesNothing) {
  tables = {t, u};
  require(t, u"name", stringValue, 40);
  require(u, u"key");
  requireExpression(u"Twice", u"2 * id");
  FieldInfo* total = require(t, u"price", numberValue, 8);
  total->aggregateCode = 1;
  // The selection adds a condition tree to the query, so the allocations made for it are among
  // those that fail.
  request.recordSelection = host.term(fields[0], Comparison_Equal, host.string(u"x"));
  prepare();
  everyAllocationFailing(
      [&] { return executeQuery(*driver, server(), 2, &request, &options, &rowset, &error); },
      [&](DbError answer) {
        // A rowset exists exactly when the answer is 0. A failed round must not leave a half-built
        // one behind, and a successful round must deliver one.
        EXPECT_EQ(answer == 0, rowset != nullptr);
        close();
        EXPECT_TRUE(legacy.openFiles.empty());
      });
}

// ---- Cancel and close ----

TEST_F(QueryTest, CancellingHandsTheFilesToTheLegacyDriverAndTheRowsetStillCloses) {
  tables = {t, u};
  require(t, u"id");
  require(u, u"key");
  ASSERT_EQ(execute(), 0);
  EXPECT_EQ(cancelQuery(*driver, server(), nullptr, &error), DbError_InvalidArgument);
  EXPECT_EQ(cancelQuery(*driver, server(), rowset, &error), 0);
  ASSERT_EQ(legacy.cancelled.size(), 1u);
  // The library receives the rowset's whole list of file handles in one call. The refused call
  // with a null rowset before it has left no trace.
  EXPECT_EQ(legacy.cancelled[0], rowset->fileHandles);
  legacy.fail(OLD_DB::SQLCancelExecutionIndex, OLD_DB::physDbFailed, u"busy");
  // The server handle may be null here: the call still gets as far as the library, whose failure
  // and message come back.
  EXPECT_EQ(cancelQuery(*driver, nullptr, rowset, &error), DbError_GeneralFailure);
  EXPECT_EQ(takeMessage(), u"busy");
  // The handles are copied first because the rowset that holds them is gone after closeRowset.
  const std::vector<OLD_DB::DataFileHandle> handles = rowset->fileHandles;
  EXPECT_EQ(closeRowset(*driver, rowset), 0);
  // closeRowset is given the pointer, not its address, so the test has to clear its own copy to
  // keep it from being used again.
  rowset = nullptr;
  // A cancelled query is still ended in the normal way: each file is handed to the library's
  // terminating call, in order, as well as being closed.
  EXPECT_EQ(legacy.termedFiles, handles);
  EXPECT_TRUE(legacy.openFiles.empty());
}

// Both entry points are optional. Without them cancelling reports success and does nothing, and
// closing skips the terminating call but must still close the file.
TEST_F(QueryTest, WithoutTheirEntryPointsCancelIsANoOpAndCloseOnlyCloses) {
  legacy.removeEntryPoint(OLD_DB::SQLCancelExecutionIndex);
  legacy.removeEntryPoint(OLD_DB::SQLTermDataFileForReadingIndex);
  require(t, u"id");
  ASSERT_EQ(execute(), 0);
  EXPECT_EQ(cancelQuery(*driver, server(), rowset, &error), 0);
  EXPECT_TRUE(legacy.cancelled.empty());
  close();
  EXPECT_TRUE(legacy.termedFiles.empty());
  EXPECT_TRUE(legacy.openFiles.empty());
}

TEST_F(QueryTest, ClosingNoRowsetCallsNothing) {
  server();
  // The count is taken after server(), so calls made while connecting are not charged to
  // closeRowset.
  const std::size_t calls = legacy.calls.size();
  EXPECT_EQ(closeRowset(*driver, nullptr), 0);
  EXPECT_EQ(legacy.calls.size(), calls);
}

}  // namespace
}  // namespace vldb::testing
