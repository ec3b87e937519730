// DbFetchTableList and DbFreeTableList over the scripted legacy library: the
// legacy options, both ways of completing an entry, procedure name forms,
// join options, hostile counts, failures part way and running out of memory
// at every allocation.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "driver/catalog_fixture.h"
#include "driver/table_list.h"
#include "model/host_records.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

using ::testing::ElementsAre;

// Drives fetchTableList and freeTableList against `legacy`, a scripted library whose names,
// records, missing entry points and failures a test sets up before it calls. fetch() passes the
// fixture's options and leaves its result in `list` and `count`; views() turns those entries into
// comparable values. The tests then check the entries, and through the recorded calls also whether
// names, records and files went back. The destructor frees what `list` still holds, so a test that
// parks another value there has to reset it. Two derived fixtures repeat their own tests for
// different ways of completing an entry.
class TableListTest : public CatalogTest {
 protected:
  // A null `list` is fine here, so a test whose fetch delivers nothing needs no cleanup of its
  // own; FreeingNothingAnswers0 pins that.
  ~TableListTest() override { freeTableList(&count, list); }

  // A second delivery replaces the pointer in `list`, so a test that fetches twice must free the
  // first entries in between.
  DbError fetch(std::int16_t probe = 0) {
    return fetchTableList(*driver, server(), &options, probe, &list, &count, &error);
  }

  // A null slot becomes the "(no entry)" view instead of being dereferenced, so a comparison fails
  // with a readable difference rather than a crash.
  std::vector<TableView> views() const {
    std::vector<TableView> result;
    for (std::uint32_t i = 0; i < count; ++i)
      result.push_back(list[i] ? viewOf(*list[i]) : TableView{"(no entry)", "", "", {}, 0, 0, 0});
    return result;
  }

  // Completion from the listed name alone.
  void withoutTableInformation() {
    // With both gone, tables and views are completed by opening the listed name as a data file.
    // Removing SQLGetTableInfo alone would only move the driver on to the full-name entry point.
    legacy.removeEntryPoint(OLD_DB::SQLGetTableInfoIndex);
    legacy.removeEntryPoint(OLD_DB::SQLGetTableInfoFromFullTableNameIndex);
  }

  // `size` covers the whole record, so every later member counts as given, and capacity 0 asks for
  // the default of 5000.
  TableListOptions options{sizeof(TableListOptions), {}, 0, nullptr, nullptr, 0, 0, 0, 0};
  TableInfo** list = nullptr;
  std::uint32_t count = 0;
};

// A non-zero probe succeeds without listing: a name is waiting, yet the legacy list is not called
// and both outputs keep their starting values.
TEST_F(TableListTest, ProbeListsNothing) {
  legacy.listedNames = {{"dbo.orders", std::nullopt, 1}};
  EXPECT_EQ(fetch(1), 0);
  EXPECT_EQ(legacy.count("SQLFetchTableNameListWithDescriptions"), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0u);
}

// The plain list is checked for before a probe is answered and before anything is listed, so its
// absence gives 13 in both modes.
TEST_F(TableListTest, WithoutThePlainListNothingIsSupported) {
  // Also when the list with descriptions is there, and also for a probe.
  legacy.removeEntryPoint(OLD_DB::SQLFetchTableNameListVer19Index);
  EXPECT_EQ(fetch(1), 13);
  EXPECT_EQ(fetch(0), 13);
  EXPECT_EQ(legacy.count("SQLFetchTableNameListWithDescriptions"), 0);
}

TEST_F(TableListTest, NullServerOrOptionsAreInvalid) {
  // Called for its effect alone: the first check below passes null and would otherwise run before
  // the fixture was ever asked for a server.
  server();
  EXPECT_EQ(fetchTableList(*driver, nullptr, &options, 0, &list, &count, &error), 12);
  EXPECT_EQ(fetchTableList(*driver, server(), nullptr, 0, &list, &count, &error), 12);
  EXPECT_EQ(legacy.count("SQLFetchTableNameListWithDescriptions"), 0);
}

TEST_F(TableListTest, LegacyOptionsCarryTheHostValues) {
  // 300 characters overrun the 255 bytes that are passed on, so the text must arrive cut rather
  // than be refused.
  const std::u16string longText(300, u'x');
  options.selectionValues[0] = 7;
  options.selectionValues[5] = -2;
  options.selectionText1 = const_cast<char16_t*>(u"dbo");
  options.selectionText2 = const_cast<char16_t*>(longText.c_str());
  options.hostValue1 = 11;
  options.hostValue2 = 12;
  ASSERT_EQ(fetch(), 0);
  // The recorded arguments are positional: 1 is the capacity, 3 and 4 the first and sixth
  // selection values, 5 and 6 the texts, 8 and 9 the host values. The next test picks them out by
  // these indexes.
  const auto* call = legacy.last("SQLFetchTableNameListWithDescriptions");
  ASSERT_NE(call, nullptr);
  // capacity 0 means 5000; the count starts at 0; at most 255 bytes of text
  EXPECT_THAT(call->arguments, ElementsAre("0", "5000", "0", "7", "-2", "dbo",
                                           std::string(255, 'x'), "0", "11", "12"));
}

TEST_F(TableListTest, AShortRecordIsReadOnlyAsFarAsItsSizeReaches) {
  // Each record lies in a heap block of exactly its size (the size member
  // itself at least), so that reading past it is caught.
  struct Case {
    std::uint32_t size;
    std::vector<std::string> received;  // capacity, first and sixth selection values,
                                        // both texts, both values passed on
  };
  // The ends of the members (with 4-byte pointers 6, 14, 16, 20, 24, 28, 30
  // and 34; the whole record is 36 bytes).
  auto endOf = [](std::size_t offset, std::size_t width) {
    // The offset just past a member is the smallest size that still contains it. With 4-byte
    // pointers the capacity starts at 16 and is 4 wide, so a record needs 20 bytes before its
    // capacity counts.
    return static_cast<std::uint32_t>(offset + width);
  };
  // A record of this size ends where the selection values begin, so none is read. They are 2 bytes
  // each and taken singly: `values + 10` covers five and leaves the sixth at 0, `values + 12`
  // delivers it.
  const std::uint32_t values = offsetof(TableListOptions, selectionValues);
  const std::uint32_t capacity = endOf(offsetof(TableListOptions, capacity), 4);
  const std::uint32_t text1 = endOf(offsetof(TableListOptions, selectionText1), sizeof(void*));
  const std::uint32_t text2 = endOf(offsetof(TableListOptions, selectionText2), sizeof(void*));
  const std::uint32_t value1 = endOf(offsetof(TableListOptions, hostValue1), 2);
  const std::uint32_t value2 = endOf(offsetof(TableListOptions, hostValue2), 2);
  const std::string none = "";
  // The sizes one byte short of a member's end show that a partly covered member counts as
  // missing: at `text1 - 1` the text stays empty, at `text1` it arrives as "one". Missing members
  // read as 0 or empty, and a missing capacity becomes 5000.
  const Case cases[] = {
      {0, {"5000", "0", "0", none, none, "0", "0"}},
      {values, {"5000", "0", "0", none, none, "0", "0"}},
      {values + 2, {"5000", "1", "0", none, none, "0", "0"}},
      {values + 10, {"5000", "1", "0", none, none, "0", "0"}},
      {values + 12, {"5000", "1", "6", none, none, "0", "0"}},
      {capacity, {"3", "1", "6", none, none, "0", "0"}},
      {text1 - 1, {"3", "1", "6", none, none, "0", "0"}},
      {text1, {"3", "1", "6", "one", none, "0", "0"}},
      {text2, {"3", "1", "6", "one", "two", "0", "0"}},
      {value1, {"3", "1", "6", "one", "two", "11", "0"}},
      {value2 - 1, {"3", "1", "6", "one", "two", "11", "0"}},
      {value2, {"3", "1", "6", "one", "two", "11", "12"}},
      {sizeof(TableListOptions), {"3", "1", "6", "one", "two", "11", "12"}},
  };
  // Each checked member differs from its default, so a default in the recorded call means that the
  // member was not read.
  const TableListOptions full{sizeof(TableListOptions), {1, 2, 3, 4, 5, 6}, 3,
                              const_cast<char16_t*>(u"one"), const_cast<char16_t*>(u"two"),
                              11, 0, 12, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    const std::size_t bytes = std::max<std::size_t>(c.size, sizeof full.size);
    auto* block = static_cast<unsigned char*>(std::malloc(bytes));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, &full, bytes);
    // The copy above brought along the full record's size, so the shortened one has to be written
    // after it.
    std::memcpy(block, &c.size, sizeof c.size);
    const DbError answer = fetchTableList(*driver, server(),
                                          reinterpret_cast<const TableListOptions*>(block), 0,
                                          &list, &count, &error);
    // Freed before the assertion, which leaves the function on failure and would leak the block.
    std::free(block);
    ASSERT_EQ(answer, 0);
    const auto* call = legacy.last("SQLFetchTableNameListWithDescriptions");
    ASSERT_NE(call, nullptr);
    const std::vector<std::string>& a = call->arguments;
    EXPECT_THAT((std::vector<std::string>{a[1], a[3], a[4], a[5], a[6], a[8], a[9]}),
                ::testing::ElementsAreArray(c.received));
  }
}

TEST_F(TableListTest, EmptyListGivesNoEntriesAndStillGivesTheNamesBack) {
  withoutTableInformation();
  // Any recognisable non-null pointer will do, since fetch() is expected to leave `list` alone
  // when there are no entries.
  auto* untouched = reinterpret_cast<TableInfo**>(&options);
  list = untouched;
  EXPECT_EQ(fetch(), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, untouched);
  // The destructor would otherwise hand the address of `options` to freeTableList.
  list = nullptr;
  // Even an empty name list goes back to the library once, while the join options are not asked
  // for when there is no entry to apply them to.
  EXPECT_EQ(legacy.count("SQLFreeTableNameListWithDescriptions"), 1);
  EXPECT_EQ(legacy.count("SQLFetchJoinOptionInfo"), 0);
}

// The listed types 0 and 1 become table type 1, 3 becomes 2, 2 becomes 5 and 7 becomes 0; a listed
// 0 is also flagged separately. Everything before the last dot is one qualifier, so
// "sales.dbo.items" gives {"sales.dbo"}. "dbo.Proc(sp;1)" is taken apart into the name "sp;1", but
// without a qualifier "Proc(sp;1)" stays whole.
TEST_F(TableListTest, ListedNamesCompletedFromDataFilesAndProcedureForms) {
  withoutTableInformation();
  addTable("dbo.orders", 1, "orders");
  addTable("sales.dbo.items", 1, "items", 0);
  addTable("plain", 1, std::nullopt);
  legacy.listedNames = {
      {"dbo.orders", "All orders", 1},
      {"sales.dbo.items", std::nullopt, 0},
      {"plain", std::nullopt, 3},
      {"dbo.Proc(sp;1)", "A procedure", 2},
      {"Proc(sp;1)", std::nullopt, 2},
      {"ghost", std::nullopt, 7},  // cannot be opened: listed all the same
  };
  ASSERT_EQ(fetch(), 0);
  EXPECT_THAT(views(),
              ElementsAre(TableView{"orders", "dbo.orders", "All orders", {"dbo"}, 1, 0, 1},
                          TableView{"items", "sales.dbo.items", "(null)", {"sales.dbo"}, 1, 1, 1},
                          TableView{"plain", "plain", "(null)", {}, 2, 0, 1},
                          TableView{"sp;1", "dbo.Proc(sp;1)", "A procedure", {"dbo"}, 5, 0, 0},
                          TableView{"Proc(sp;1)", "Proc(sp;1)", "(null)", {}, 5, 0, 0},
                          TableView{"(null)", "ghost", "(null)", {}, 0, 0, 1}));
  // Procedures are never opened; every table is opened once, and closed
  // when it could be opened.
  EXPECT_EQ(legacy.count("SQLOpenDataFileIfRecognizedVer19"), 4);
  // Opened are orders, items, plain and ghost; ghost leaves nothing to close, which makes three.
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 3);
}

// The plain list carries no descriptions, so the scripted "ignored" must come out as a null
// description, and the names go back through the plain free.
TEST_F(TableListTest, WithoutDescriptionsThePlainListIsUsed) {
  withoutTableInformation();
  legacy.removeEntryPoint(OLD_DB::SQLFetchTableNameListWithDescriptionsIndex);
  legacy.listedNames = {{"dbo.Proc(p;1)", "ignored", 2}};
  ASSERT_EQ(fetch(), 0);
  EXPECT_THAT(views(), ElementsAre(TableView{"p;1", "dbo.Proc(p;1)", "(null)", {"dbo"}, 5, 0, 0}));
  EXPECT_EQ(legacy.count("SQLFetchTableNameListVer19"), 1);
  EXPECT_EQ(legacy.count("SQLFreeTableNameList"), 1);
}

TEST_F(TableListTest, NamesGoBackThroughTheFreeThatMatchesTheList) {
  struct Case {
    std::vector<OLD_DB::EntryPointIndex> absent;
    const char* freedBy;  // null: no free call
  };
  const Case cases[] = {
      {{}, "SQLFreeTableNameListWithDescriptions"},
      // Listed with descriptions, freed as names alone.
      {{OLD_DB::SQLFreeTableNameListWithDescriptionsIndex}, "SQLFreeTableNameList"},
      {{OLD_DB::SQLFetchTableNameListWithDescriptionsIndex}, "SQLFreeTableNameList"},
      {{OLD_DB::SQLFreeTableNameListWithDescriptionsIndex, OLD_DB::SQLFreeTableNameListIndex},
       nullptr},
  };
  // No descriptions, so that the plain free gives everything back.
  legacy.listedNames = {{"a", std::nullopt, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.freedBy ? c.freedBy : "no free");
    // The rounds share `legacy`, so the removals and recorded calls of the one before have to go
    // first. That is also why withoutTableInformation() is repeated in each round.
    legacy.removed.clear();
    legacy.calls.clear();
    withoutTableInformation();
    for (OLD_DB::EntryPointIndex index : c.absent) legacy.removeEntryPoint(index);
    // Each round initializes a driver of its own after the removals, so that it meets the library
    // as this round has set it up.
    Driver bare(nullptr, legacy);
    DbInitInfo init{0, 0, 0};
    ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
    ServerHandle* handle = ServerHandle::create(bare);
    TableInfo** entries = nullptr;
    std::uint32_t listed = 0;
    EXPECT_EQ(fetchTableList(bare, handle, &options, 0, &entries, &listed, &error), 0);
    EXPECT_EQ(listed, 1u);
    // The sum rules out giving the names back twice, once through each free.
    EXPECT_EQ(legacy.count("SQLFreeTableNameListWithDescriptions") +
                  legacy.count("SQLFreeTableNameList"),
              c.freedBy ? 1 : 0);
    if (c.freedBy) {
      EXPECT_EQ(legacy.count(c.freedBy), 1);
    }
    // With no free entry point the fetch still succeeds and delivers its entry; the one listed
    // name just stays outstanding.
    EXPECT_EQ(legacy.outstanding, c.freedBy ? 0 : 1);
    legacy.outstanding = 0;  // the name no free could take back goes with the library
    freeTableList(&listed, entries);
    // The handle was created from `bare`, which ends with this round, so it has to go first.
    ServerHandle::destroy(handle);
  }
}

// Either table-information entry point completes the entries alike.
class TableListFromTableInfoTest : public TableListTest,
                                   public ::testing::WithParamInterface<bool> {
 protected:
  // False leaves both entry points in place, and SQLGetTableInfo is then the one expected to be
  // called; true removes it, so the full-name one has to serve.
  bool byFullName() const { return GetParam(); }
  const char* entryPoint() const {
    return byFullName() ? "SQLGetTableInfoFromFullTableName" : "SQLGetTableInfo";
  }
  void SetUp() override {
    if (byFullName()) legacy.removeEntryPoint(OLD_DB::SQLGetTableInfoIndex);
  }
};

// What a record says wins over the listing, and the listing fills the gaps: "orders" takes the
// description "Orders", while "v" has none and keeps "listed view". A record type of 100 falls
// back to the listed type, so "v" goes from 3 to 2 and "bare" from 0 to 1, but the 7 of "odd"
// beats its listed 1 and gives 0. The procedure's qualified name is rebuilt as "dbo.sp;1", without
// the Proc() form.
TEST_P(TableListFromTableInfoTest, EntriesComeFromTheRecords) {
  legacy.listedNames = {{"dbo.orders", "listed", 1},
                        {"v", "listed view", 3},
                        {"bare", "listed bare", 0},
                        {"dbo.Proc(sp;1)", std::nullopt, 2},
                        {"odd", std::nullopt, 1}};
  legacy.tableRecords["dbo.orders"] = {"orders", "Orders", "dbo.orders", 1, {"dbo"}};
  legacy.tableRecords["v"] = {"v", std::nullopt, "sales.v", 100, {"sales"}};
  legacy.tableRecords["bare"] = {std::nullopt, std::nullopt, std::nullopt, 100, {}};
  legacy.tableRecords["dbo.Proc(sp;1)"] = {"Proc(sp;1)", std::nullopt, "dbo.Proc(sp;1)", 100,
                                           {"dbo"}};
  legacy.tableRecords["odd"] = {"odd", std::nullopt, "odd", 7, {}};
  ASSERT_EQ(fetch(), 0);
  EXPECT_THAT(views(),
              ElementsAre(TableView{"orders", "dbo.orders", "Orders", {"dbo"}, 1, 0, 1},
                          TableView{"v", "sales.v", "listed view", {"sales"}, 2, 0, 1},
                          TableView{"bare", "bare", "listed bare", {}, 1, 1, 1},
                          TableView{"sp;1", "dbo.sp;1", "(null)", {"dbo"}, 5, 0, 0},
                          TableView{"odd", "odd", "(null)", {}, 0, 0, 1}));
  EXPECT_EQ(legacy.count(entryPoint()), 5);
  EXPECT_EQ(legacy.count("SQLFreeTableInfo"), 5);
  // The records complete the entries alone, so the fallback through data files must stay unused.
  EXPECT_EQ(legacy.count("SQLOpenDataFileIfRecognizedVer19"), 0);
  if (!byFullName()) {
    EXPECT_THAT(legacy.last("SQLGetTableInfo")->arguments,
                ElementsAre("odd", "0", "0", "4", "0"));
  }
}

// All three entries exist before completion ends, which is why `count` is 3 although the second
// fails. "c" has a record as well, but only two requests are made, so its entry stays blank.
TEST_P(TableListFromTableInfoTest, AFailingRecordEndsTheListWithTheEntriesSoFar) {
  legacy.listedNames = {{"a", std::nullopt, 1}, {"missing", std::nullopt, 1}, {"c", std::nullopt, 1}};
  legacy.tableRecords["a"] = {"a", std::nullopt, "dbo.a", 1, {"dbo"}};
  legacy.tableRecords["c"] = {"c", std::nullopt, "c", 1, {}};
  EXPECT_EQ(fetch(), mapLegacyResult(OLD_DB::physDbFailed));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(viewOf(*list[0]), (TableView{"a", "dbo.a", "(null)", {"dbo"}, 1, 0, 1}));
  EXPECT_EQ(text(list[2]->qualifiedName), "(null)");
  EXPECT_EQ(legacy.count(entryPoint()), 2);
}

// A null record must be answered with 11 and not dereferenced; the entry made for the name is
// still counted.
TEST_P(TableListFromTableInfoTest, ANullRecordIsAGeneralFailure) {
  legacy.listedNames = {{"a", std::nullopt, 1}};
  legacy.nullTableRecords = true;
  EXPECT_EQ(fetch(), 11);
  EXPECT_EQ(count, 1u);
}

INSTANTIATE_TEST_SUITE_P(BothEntryPoints, TableListFromTableInfoTest, ::testing::Bool());

// With the default join options tables and views come out linkable in the tests above. Here a
// table and a view both lose the flag, so it depends on what the server can join and not on the
// entry's type alone.
TEST_F(TableListTest, NoJoinOptionForType17MakesNothingLinkable) {
  legacy.joinOptions = {4};  // a bit of info type 16 only
  withoutTableInformation();
  addTable("dbo.t", 1, "t");
  legacy.listedNames = {{"dbo.t", std::nullopt, 1}, {"u", std::nullopt, 3}};
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(list[0]->linkable, 0);
  EXPECT_EQ(list[1]->linkable, 0);
}

TEST_F(TableListTest, AFailingListCallWritesNothing) {
  legacy.fail(OLD_DB::SQLFetchTableNameListWithDescriptionsIndex, OLD_DB::physDbFailed, u"down");
  // A start value of 77 tells an untouched count from one that was set to 0 on failure.
  count = 77;
  EXPECT_EQ(fetch(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(count, 77u);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(takeMessage(), u"down");
  // Put back so that the destructor does not pass a count of 77 along with a null list.
  count = 0;
}

TEST_F(TableListTest, AFailingCloseInTheMiddleEndsTheListWithTheEntriesSoFar) {
  withoutTableInformation();
  addTable("dbo.t", 1, "t");
  // The order of the names matters: the procedure is complete, "dbo.t" already has its qualified
  // name when the close fails, and "x.u" is never reached.
  legacy.listedNames = {{"dbo.Proc(p;1)", std::nullopt, 2}, {"dbo.t", std::nullopt, 1},
                        {"x.u", std::nullopt, 1}};
  legacy.fail(OLD_DB::SQLCloseDataFileIndex, OLD_DB::physDbFailed, u"cannot close");
  EXPECT_EQ(fetch(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"cannot close");
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(viewOf(*list[0]), (TableView{"p;1", "dbo.Proc(p;1)", "(null)", {"dbo"}, 5, 0, 0}));
  EXPECT_EQ(text(list[1]->qualifiedName), "dbo.t");
  EXPECT_EQ(text(list[2]->qualifiedName), "(null)");
  EXPECT_EQ(legacy.count("SQLFreeTableNameListWithDescriptions"), 1);
  legacy.openFiles.clear();  // the scripted close failed before closing
}

TEST_F(TableListTest, TableInformationFailingPartWayEndsTheListAndGivesEverythingBack) {
  // `name + 4` steps over "dbo.", so "dbo.a" gets the table name "a".
  for (const char* name : {"dbo.a", "dbo.b", "dbo.c"})
    legacy.tableRecords[name] = {name + 4, std::nullopt, name, 1, {"dbo"}};
  legacy.listedNames = {{"dbo.a", std::nullopt, 1}, {"dbo.b", std::nullopt, 1},
                        {"dbo.c", std::nullopt, 1}};
  // The 2 lets the first call through and fails the second, so there is exactly one good record to
  // give back when the list ends early.
  legacy.fail(OLD_DB::SQLGetTableInfoIndex, OLD_DB::physDbFailed, u"lost b", 2);
  EXPECT_EQ(fetch(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"lost b");
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(text(list[0]->qualifiedName), "dbo.a");
  EXPECT_EQ(legacy.count("SQLGetTableInfo"), 2);
  EXPECT_EQ(legacy.count("SQLFreeTableInfo"), 1);
  EXPECT_EQ(legacy.count("SQLFreeTableNameListWithDescriptions"), 1);
}

TEST_F(TableListTest, InformationThatCannotBeGivenBackStillClosesTheFile) {
  withoutTableInformation();
  addTable("dbo.t", 1, "t");
  legacy.listedNames = {{"dbo.t", std::nullopt, 1}};
  // The refused free supplies the answer and the message, but it must not keep the driver from
  // closing the file opened for the same entry.
  legacy.fail(OLD_DB::SQLFreeDataFileInfoIndex, OLD_DB::physDbFailed, u"stuck");
  EXPECT_EQ(fetch(), mapLegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(takeMessage(), u"stuck");
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 1);
  legacy.outstanding -= 2;  // the information the scripted free refused, and its name
}

TEST_F(TableListTest, ALibraryThatCannotTakeInformationBackStillGetsItsFileClosed) {
  withoutTableInformation();
  legacy.removeEntryPoint(OLD_DB::SQLFreeDataFileInfoIndex);
  addTable("dbo.t", 1, "t");
  legacy.listedNames = {{"dbo.t", std::nullopt, 1}};
  // A missing free for file information is an error, unlike a missing free for the name list,
  // which the fetch passes over and answers 0.
  EXPECT_EQ(fetch(), DbError_NotSupported);
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 1);
  EXPECT_TRUE(legacy.openFiles.empty());
  legacy.outstanding -= 2;  // the information no entry point can take back, and its name
}

TEST_F(TableListTest, ReportedCountsAreClampedToTheCapacity) {
  withoutTableInformation();
  options.capacity = 3;
  legacy.listedNames = {{"a", std::nullopt, 3}, {"b", std::nullopt, 3}};
  // 1000 is cut to the capacity of 3, both for the entries and for the count handed to the free
  // call, although just two names are scripted.
  legacy.reportedNameCount = 1000;
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(count, 3u);
  EXPECT_THAT(legacy.last("SQLFreeTableNameListWithDescriptions")->arguments, ElementsAre("3"));
  freeTableList(&count, list);
  list = nullptr;
  // A negative count is treated as an empty list, so `list` keeps its null and no entries are
  // made.
  legacy.reportedNameCount = -5;
  ASSERT_EQ(fetch(), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(list, nullptr);
  legacy.outstanding = 0;  // the names of the call told 0 were never asked back
}

// True completes the entries from table-information records, false from data files.
class TableListMemoryTest : public TableListTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TableListMemoryTest, OutOfMemoryAtEveryAllocationAnswers10AndLeaksNothing) {
  const bool fromTableInfo = GetParam();
  if (!fromTableInfo) withoutTableInformation();
  addTable("dbo.t", 1, "t");
  legacy.tableRecords["dbo.t"] = {"t", "d", "dbo.t", 1, {"dbo"}};
  legacy.tableRecords["dbo.Proc(p;1)"] = {"Proc(p;1)", std::nullopt, "dbo.Proc(p;1)", 2, {"dbo"}};
  legacy.listedNames = {{"dbo.t", "T", 1}, {"dbo.Proc(p;1)", std::nullopt, 2}};
  options.capacity = 4;
  // Created up front, so that the failing allocations below fall into the fetch and not into
  // making the server.
  server();
  DbError result = DbError_OutOfMemory;
  // Round n lets n allocations succeed before one fails, so the rounds move the failure through
  // the fetch one allocation at a time. The loop ends with the first round that needs no more than
  // its n: if a fetch takes 12 allocations, rounds 0 to 11 run out of memory and round 12
  // succeeds.
  for (long successes = 0; result == DbError_OutOfMemory; ++successes) {
    failHostAllocationAfter(successes);
    result = fetch();
    // Switched off right after the fetch, so that the checks and the cleanup are not affected.
    failHostAllocationAfter(-1);
    ASSERT_TRUE(result == 0 || result == DbError_OutOfMemory) << result;
    EXPECT_EQ(legacy.outstanding, 0) << successes;
    EXPECT_TRUE(legacy.openFiles.empty()) << successes;
    if (result == 0) {
      ASSERT_EQ(count, 2u);
      EXPECT_EQ(viewOf(*list[1]).tableName, "p;1");
    }
    // A failed round may have delivered entries too, so both outcomes are freed, then reset for
    // the next round and the destructor.
    freeTableList(&count, list);
    list = nullptr;
    count = 0;
  }
}

INSTANTIATE_TEST_SUITE_P(BothCompletions, TableListMemoryTest, ::testing::Bool());

TEST_F(TableListTest, FreeingNothingAnswers0) {
  EXPECT_EQ(freeTableList(&count, nullptr), 0);
  EXPECT_EQ(freeTableList(nullptr, nullptr), 0);
  void** pointers = nullptr;
  // This list is freed with no count to go by and with entries that were never filled in.
  ASSERT_EQ(createPointerList(2, &pointers), 0);
  EXPECT_EQ(freeTableList(nullptr, reinterpret_cast<TableInfo**>(pointers)), 0);
}

}  // namespace
}  // namespace vldb::testing
