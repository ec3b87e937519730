// DbFetchTableInfoEx, DbFetchTableFields and their frees over the scripted
// legacy library: the kind asked for, both description paths, the 220
// answer, the field-type mapping, both field-record strides, tolerated null
// records, failures and running out of memory at every allocation.

#include <gmock/gmock.h>

#include "driver/catalog_fixture.h"
#include "driver/table_info.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

using ::testing::ElementsAre;

// Holds at most one description at a time in `table`. Tests fetch through describe(), which
// releases the previous result first, and the destructor releases the last one, so a test may call
// describe() repeatedly without cleaning up.
class TableInfoTest : public CatalogTest {
 protected:
  ~TableInfoTest() override { freeTableInfo(table); }

  // The pointer is cleared between the free and the fetch, so a fetch that fails without writing a
  // result cannot leave the freed description to be released a second time.
  DbError describe(const char16_t* name, const TableInfoOptions* options = nullptr) {
    freeTableInfo(table);
    table = nullptr;
    return fetchTableInfo(*driver, server(), name, options, &table, &error);
  }

  TableInfo* table = nullptr;
};

// Both null arguments are refused with 12 before the legacy library is asked: no SQLGetTableInfo
// call is recorded and `table` stays null.
TEST_F(TableInfoTest, NullServerOrNameIsInvalid) {
  server();
  EXPECT_EQ(fetchTableInfo(*driver, nullptr, u"t", nullptr, &table, &error), 12);
  EXPECT_EQ(fetchTableInfo(*driver, server(), nullptr, nullptr, &table, &error), 12);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(legacy.count("SQLGetTableInfo"), 0);
}

// A name in the Proc(...) form decides the kind by itself, so options asking for 1 still send "5".
// For a plain name only 5 in the options is passed on: 2 goes out as "1", just as missing options
// do.
TEST_F(TableInfoTest, KindAskedForFollowsTheNameThenTheOptions) {
  struct Case {
    const char16_t* name;
    std::optional<std::uint32_t> optionsKind;
    const char* kind;
  };
  const Case cases[] = {
      {u"dbo.Proc(sp;1)", std::nullopt, "5"},
      {u"dbo.Proc(sp;1)", 1, "5"},
      {u"dbo.orders", 5, "5"},
      {u"dbo.orders", 2, "1"},
      {u"dbo.orders", std::nullopt, "1"},
  };
  // Only the arguments sent matter here. Without a record each call ends in 11, so no description
  // has to be scripted.
  legacy.nullTableRecords = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(text(c.name));
    TableInfoOptions options{sizeof(TableInfoOptions), c.optionsKind.value_or(0), 0, 0, 0};
    EXPECT_EQ(describe(c.name, c.optionsKind ? &options : nullptr), 11);  // no record
    EXPECT_THAT(legacy.last("SQLGetTableInfo")->arguments,
                ElementsAre(text(c.name), c.kind, "1", "4", "0"));
  }
}

// Each row pairs a scripted record with the view expected from it. Record type 3 becomes 2, type 2
// becomes 5, the unlisted 7 becomes 0, and 0, 1 and 100 all become 1. The third row has no names
// at all, so both fall back to the name asked for, x.t.
TEST_F(TableInfoTest, DescribedThroughTheTableInformation) {
  struct Case {
    ScriptedLegacy::TableRecord record;
    TableView expected;
  };
  const Case cases[] = {
      {{"orders", "ignored", "dbo.orders", 1, {"dbo"}}, {"orders", "dbo.orders", "(null)", {"dbo"}, 1, 0, 1}},
      {{"t", std::nullopt, "a.b.t", 100, {"a", "b"}}, {"t", "a.b.t", "(null)", {"a", "b"}, 1, 0, 1}},
      {{std::nullopt, std::nullopt, std::nullopt, 3, {}}, {"x.t", "x.t", "(null)", {}, 2, 0, 1}},
      {{"t", std::nullopt, "t", 0, {}}, {"t", "t", "(null)", {}, 1, 0, 1}},
      {{"p", std::nullopt, "dbo.p", 2, {}}, {"p", "dbo.p", "(null)", {}, 5, 0, 0}},
      {{"t", std::nullopt, "t", 7, {}}, {"t", "t", "(null)", {}, 0, 0, 1}},
  };
  legacy.joinOptions = {};  // plays no part on this path
  for (const Case& c : cases) {
    // The same key is overwritten for each row, so every describe() of x.t meets that row's
    // record.
    legacy.tableRecords["x.t"] = c.record;
    ASSERT_EQ(describe(u"x.t"), 0);
    EXPECT_EQ(viewOf(*table), c.expected);
  }
  // Neither of the other two description calls was made, so the table information alone supplied
  // every row.
  EXPECT_EQ(legacy.count("SQLOpenDataFileIfRecognizedVer19"), 0);
  EXPECT_EQ(legacy.count("SQLGetTableInfoFromFullTableName"), 0);
}

// Even a failed fetch hands back a non-null structure, which the caller still has to free; here
// the fixture's destructor does it.
TEST_F(TableInfoTest, AFailingTableInformationIsReportedAndTheResultStaysTheHosts) {
  EXPECT_EQ(describe(u"missing"), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_NE(table, nullptr);
}

// Without the SQLGetTableInfo entry point the driver has to describe a table by opening its data
// file, the path these tests cover.
class DataFileDescriptionTest : public TableInfoTest {
 protected:
  void SetUp() override { legacy.removeEntryPoint(OLD_DB::SQLGetTableInfoIndex); }
};

TEST_F(DataFileDescriptionTest, TablesSplitTheirQualifierOffTheName) {
  addTable("dbo.orders", 1, "orders");
  addTable("t0", 1, "t0", 0);
  addTable("v", 1, std::nullopt, 3);
  ASSERT_EQ(describe(u"dbo.orders"), 0);
  EXPECT_EQ(viewOf(*table), (TableView{"orders", "dbo.orders", "(null)", {"dbo"}, 1, 0, 1}));
  EXPECT_THAT(legacy.last("SQLOpenDataFileIfRecognizedVer19")->arguments,
              ElementsAre("dbo.orders", "1", "0", "as agreed"));
  ASSERT_EQ(describe(u"t0"), 0);
  EXPECT_EQ(viewOf(*table), (TableView{"t0", "t0", "(null)", {}, 1, 1, 1}));
  ASSERT_EQ(describe(u"v"), 0);  // no name of its own: the name asked for
  EXPECT_EQ(viewOf(*table), (TableView{"v", "v", "(null)", {}, 2, 0, 1}));
}

// Differs from the table information path, where an empty set of join options changes nothing.
TEST_F(DataFileDescriptionTest, NoJoinOptionForType17MakesTheTableUnlinkable) {
  legacy.joinOptions = {};
  addTable("dbo.orders", 1, "orders");
  ASSERT_EQ(describe(u"dbo.orders"), 0);
  EXPECT_EQ(table->linkable, 0);
}

// With the extended parameter pair, or with the plain one alone.
class ProcedureDescriptionTest : public DataFileDescriptionTest,
                                 public ::testing::WithParamInterface<bool> {
 protected:
  bool extended() const { return GetParam(); }
  // The base SetUp must run too, as it forces the data file path. Dropping the extended entry
  // point then leaves the driver only the plain pair to fall back on.
  void SetUp() override {
    DataFileDescriptionTest::SetUp();
    if (!extended()) legacy.removeEntryPoint(OLD_DB::SQLFetchStdProcParamInfoExIndex);
  }
};

// Both spellings open the same file, but the description keeps the one asked for. Asked as
// dbo.sp;1 it has no qualifiers; asked as dbo.Proc(sp;1) it has dbo.
TEST_P(ProcedureDescriptionTest, ProceduresComeWithTheirParameterRecordGivenBack) {
  addTable("dbo.Proc(sp;1)", 2, "sp;1", 2);
  TableInfoOptions options{sizeof(TableInfoOptions), 5, 0, 0, 0};
  ASSERT_EQ(describe(u"dbo.sp;1", &options), 0);  // opened as dbo.Proc(sp;1)
  EXPECT_EQ(viewOf(*table), (TableView{"sp;1", "dbo.sp;1", "(null)", {}, 5, 0, 0}));
  ASSERT_EQ(describe(u"dbo.Proc(sp;1)"), 0);
  EXPECT_EQ(viewOf(*table), (TableView{"sp;1", "dbo.Proc(sp;1)", "(null)", {"dbo"}, 5, 0, 0}));
  EXPECT_THAT(legacy.last("SQLOpenDataFileIfRecognizedVer19")->arguments,
              ElementsAre("dbo.Proc(sp;1)", "2", "0", "as agreed"));
  // Two descriptions, two records given back, each through the free function that matches the
  // fetch in use.
  EXPECT_EQ(legacy.count(extended() ? "SQLFreeStdProcParamInfoEx" : "SQLFreeStdProcParamInfo"), 2);
  EXPECT_EQ(legacy.count("SQLFetchDataFileInfo"), 0);
}

INSTANTIATE_TEST_SUITE_P(ExtendedAndPlain, ProcedureDescriptionTest, ::testing::Bool());

// Covers both ways of having no information: a procedure with neither parameter entry point, and a
// table whose file information comes back null. Each is an answer rather than a failure, so no
// error object is produced.
TEST_F(DataFileDescriptionTest, NoInformationAnswers220AndClosesTheFile) {
  legacy.removeEntryPoint(OLD_DB::SQLFetchStdProcParamInfoExIndex);
  legacy.removeEntryPoint(OLD_DB::SQLFetchStdProcParamInfoIndex);
  addTable("dbo.Proc(p)", 2, "p", 2);
  addTable("t", 1, "t");
  TableInfoOptions options{sizeof(TableInfoOptions), 5, 0, 0, 0};
  EXPECT_EQ(describe(u"dbo.p", &options), DbError_NotFound);  // opened as dbo.Proc(p)
  EXPECT_EQ(describe(u"dbo.Proc(p)"), DbError_NotFound);
  EXPECT_EQ(error, nullptr);
  legacy.nullDataFileInfo = true;
  EXPECT_EQ(describe(u"t"), DbError_NotFound);
  EXPECT_EQ(error, nullptr);
}

// The failures strike at successive stages: opening the file, fetching the parameters, and
// closing. The last shows that a failing close turns an otherwise complete description into an
// error.
TEST_F(DataFileDescriptionTest, FailuresAreReportedAndLeaveNothingOpen) {
  addTable("t", 1, "t");
  addTable("dbo.Proc(p)", 2, "p", 2);
  EXPECT_EQ(describe(u"unknown"), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"not recognised");
  legacy.fail(OLD_DB::SQLFetchStdProcParamInfoExIndex, OLD_DB::physDbFailed, u"no parameters");
  EXPECT_EQ(describe(u"dbo.Proc(p)"), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"no parameters");
  legacy.fail(OLD_DB::SQLCloseDataFileIndex, OLD_DB::physDbFailed, u"cannot close");
  EXPECT_EQ(describe(u"t"), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"cannot close");
  legacy.openFiles.clear();  // the scripted close failed before closing
}

// ---- Fields ----

class TableFieldsTest : public CatalogTest {
 protected:
  // The list must be released while `request` still exists, because each field points back to it;
  // members outlive the destructor's body, so this order holds.
  ~TableFieldsTest() override { freeFieldList(count, fields); }

  // Unlike describe(), this does not release an earlier list, so a test that fetches again after a
  // success must free and reset `fields` first. The const_cast lets literals be passed, so nothing
  // may write through qualifiedName.
  DbError fetchFields(const char16_t* name, std::int32_t tableType = TableType_Table) {
    request.qualifiedName = const_cast<char16_t*>(name);
    request.tableType = tableType;
    return fetchTableFields(*driver, server(), &request, 0, nullptr, nullptr, &count, &fields,
                            &error);
  }

  TableInfo request{};
  FieldInfo** fields = nullptr;
  std::uint32_t count = 0;
};

// Every row of the mapping, read with the compact and with the full stride.
class FieldStrideTest : public TableFieldsTest,
                        public ::testing::WithParamInterface<std::uint16_t> {
 protected:
  // The parameter is the second number of the scripted version: 8 selects the full records and 0
  // the compact ones, which carry no field text.
  bool full() const { return GetParam() == 8; }
};

TEST_P(FieldStrideTest, LegacyFieldsBecomeHostFields) {
  legacy.version = std::make_pair(std::uint16_t{1}, GetParam());
  struct Row {
    std::int16_t legacyType;
    std::uint16_t size;
    std::uint32_t valueType;
    std::uint32_t valueSize;
  };
  // Legacy type and size, then the host type and size expected. Type 11 of size 10 becomes 20
  // wide, type 255 of size 10 becomes type 11 and 42 wide, and type 12 becomes 13 with its size
  // kept.
  const Row rows[] = {
      {9, 3, 9, 12},     {10, 40, 10, 12},  {15, 0, 15, 12},  {11, 10, 11, 20},
      {12, 8, 13, 8},    {13, 9, 13, 9},    {14, 16, 14, 16}, {255, 10, 11, 42},
      {0, 1, 0, 1},      {1, 1, 1, 1},      {2, 2, 2, 2},     {3, 2, 3, 2},
      {4, 4, 4, 4},      {5, 4, 5, 4},      {6, 8, 6, 8},     {7, 8, 7, 8},
      {8, 2, 8, 2},      {16, 17, 16, 17},  {17, 8, 17, 8},   {18, 8, 18, 8},
      {250, 5, 250, 5},
  };
  ScriptedLegacy::Table file{"t", 1, {}, "t"};
  // Name, value and text all carry the row's index, so a record read at the wrong offset shows up
  // as a mismatch instead of passing for its neighbour.
  for (std::size_t i = 0; i < std::size(rows); ++i)
    file.fields.push_back({"f" + std::to_string(i), rows[i].legacyType, rows[i].size,
                           static_cast<std::int16_t>(100 + i), "text" + std::to_string(i)});
  legacy.tables.push_back(file);
  ASSERT_EQ(fetchFields(u"t"), 0);
  ASSERT_EQ(count, std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].legacyType);
    const FieldInfo& field = *fields[i];
    EXPECT_EQ(text(field.fieldName), "f" + std::to_string(i));
    EXPECT_EQ(field.valueType, rows[i].valueType);
    EXPECT_EQ(field.valueSize, rows[i].valueSize);
    EXPECT_EQ(field.legacyFieldValue, static_cast<std::int32_t>(100 + i));
    EXPECT_EQ(text(field.legacyFieldText), full() ? "text" + std::to_string(i) : "(null)");
    EXPECT_EQ(field.table, &request);
  }
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 1);
}

INSTANTIATE_TEST_SUITE_P(CompactAndFull, FieldStrideTest, ::testing::Values(0, 8));

TEST_F(TableFieldsTest, NoFieldsLeaveTheListUntouched) {
  legacy.tables.push_back({"t", 1, {}});
  // Serves only as a recognisable non-null address; it is compared and never used as a list.
  auto* untouched = reinterpret_cast<FieldInfo**>(&request);
  fields = untouched;
  EXPECT_EQ(fetchFields(u"t"), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(fields, untouched);
  // Must be reset before teardown, or the destructor would hand the address of `request` to
  // freeFieldList.
  fields = nullptr;
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 1);
}

// A missing field record still yields a field, with a null name and type 255. Missing file
// information yields an empty list and 0, where describing the same table would answer
// DbError_NotFound.
TEST_F(TableFieldsTest, MissingLegacyRecordsLeaveFieldsAsConstructed) {
  legacy.tables.push_back({"t", 1, {{"a"}, {"b"}}, "t", 1, true});
  ASSERT_EQ(fetchFields(u"t"), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(fields[1]->fieldName, nullptr);
  EXPECT_EQ(fields[1]->valueType, 255u);
  freeFieldList(count, fields);
  fields = nullptr;
  legacy.nullDataFileInfo = true;
  EXPECT_EQ(fetchFields(u"t"), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(fields, nullptr);
}

TEST_F(TableFieldsTest, BadRequestsAndFailures) {
  legacy.tables.push_back({"t", 1, {{"a", 4, 4}}, "t"});
  server();
  EXPECT_EQ(fetchTableFields(*driver, nullptr, &request, 0, nullptr, nullptr, &count, &fields,
                             &error), 12);
  EXPECT_EQ(fetchTableFields(*driver, server(), nullptr, 0, nullptr, nullptr, &count, &fields,
                             &error), 12);
  // A stored procedure is opened in its procedure form (the model has none).
  EXPECT_EQ(fetchFields(u"dbo.Proc(p)", TableType_StoredProcedure),
            mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"not recognised");
  EXPECT_EQ(legacy.last("SQLOpenDataFileIfRecognizedVer19")->arguments[1], "2");
  EXPECT_EQ(fetchFields(u"unknown"), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"not recognised");
  // The information cannot be given back, yet the file is still closed and the failure is what the
  // caller sees.
  legacy.fail(OLD_DB::SQLFreeDataFileInfoIndex, OLD_DB::physDbFailed, u"stuck");
  EXPECT_EQ(fetchFields(u"t"), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"stuck");
  EXPECT_TRUE(legacy.openFiles.empty());
  legacy.outstanding -= 3;  // the refused information: its block, name and field name
}

TEST_F(TableFieldsTest, OutOfMemoryAtEveryAllocationAnswers10AndLeaksNothing) {
  legacy.tables.push_back({"t", 1, {{"a", 4, 4}, {"b", 11, 5}}, "t"});
  server();
  DbError result = DbError_OutOfMemory;
  // Round 0 fails the first host allocation, round 1 the second, and so on, until a round has
  // enough and returns 0. The assertion stops the loop at any other result.
  for (long successes = 0; result == DbError_OutOfMemory; ++successes) {
    failHostAllocationAfter(successes);
    result = fetchFields(u"t");
    failHostAllocationAfter(-1);
    ASSERT_TRUE(result == 0 || result == DbError_OutOfMemory) << result;
    EXPECT_EQ(legacy.outstanding, 0) << successes;
    EXPECT_TRUE(legacy.openFiles.empty()) << successes;
    // Frees whatever the round left, then resets both variables so that neither the next round nor
    // the destructor releases it again.
    freeFieldList(count, fields);
    fields = nullptr;
    count = 0;
  }
}

// Runs `describeOnce` with every allocation in turn failing until it succeeds.
template <class Describe>
void exhaustMemory(const ScriptedLegacy& legacy, Describe describeOnce) {
  DbError result = DbError_OutOfMemory;
  for (long successes = 0; result == DbError_OutOfMemory; ++successes) {
    failHostAllocationAfter(successes);
    result = describeOnce();
    failHostAllocationAfter(-1);
    // A fatal assertion leaves only this function, not the test that called it, so callers check
    // `table` themselves before using it.
    ASSERT_TRUE(result == 0 || result == DbError_OutOfMemory) << result;
    EXPECT_EQ(legacy.outstanding, 0) << successes;
    EXPECT_TRUE(legacy.openFiles.empty()) << successes;
  }
}

TEST_F(TableInfoTest, OutOfMemoryThroughTheRecordAnswers10AndLeaksNothing) {
  legacy.tableRecords["dbo.t"] = {"t", std::nullopt, "dbo.t", 1, {"dbo", "x"}};
  // Called before failures are armed, so that whatever its first call sets up is not part of the
  // rounds.
  server();
  exhaustMemory(legacy, [&] { return describe(u"dbo.t"); });
  // The last round's description is still held here, which shows that the loop ended with a
  // complete result, both qualifiers included.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->nQualifiers, 2u);
}

TEST_F(DataFileDescriptionTest, OutOfMemoryThroughTheDataFileAnswers10AndLeaksNothing) {
  addTable("dbo.t", 1, "t");
  server();
  exhaustMemory(legacy, [&] { return describe(u"dbo.t"); });
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->nQualifiers, 1u);
}

// A null list is accepted even with a count of 3. The fixtures' destructors rely on this when a
// test never obtained a result.
TEST_F(TableInfoTest, FreeingNothingAnswers0) {
  EXPECT_EQ(freeTableInfo(nullptr), 0);
  EXPECT_EQ(freeFieldList(3, nullptr), 0);
}

}  // namespace
}  // namespace vldb::testing
