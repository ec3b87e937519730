// Sort, group and clause parts of a legacy query: the records as the legacy
// driver reads them (construction values, names, aliases by field kind and
// table, sort codes), stopping at a bad entry, the clause groups of the
// query options, and running out of memory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/linked_query_fixture.h"
#include "driver/query_clauses.h"
#include "query_host.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

// Checks the parts of a legacy query that surround its fields: sort and group records, clause
// overrides, field descriptors and expressions, and lastly whole queries over joined tables. The
// first tests call the conversion functions directly on host objects built by Fields or QueryHost,
// and compare the live host allocations before and after. The LinkedQueryTest cases run complete
// queries and read back what the scripted library received, removing newer entry points to reach
// older interfaces. Converted texts are held by an OwnedTexts, which has to outlive the reading of
// the records that point to them.
constexpr std::uint32_t kCodePage = 1252;

// Makes a null pointer comparable and printable; building a std::string from it directly would be
// undefined.
std::string text(const char* s) { return s != nullptr ? s : "(null)"; }

// Host objects for the clause tests, covering a plain field, an expression, a field without table
// and a field whose table has no alias. Members are initialised in the order they are declared, so
// host must stay first and the tables ahead of their fields.
struct Fields {
  QueryHost host;
  TableInfo* t = host.table(u"T");
  TableInfo* noAlias = host.table(nullptr);
  FieldInfo* a = host.field(t, u"A\u00e9");
  FieldInfo* e = host.field(t, u"E", int32sValue, 4, FieldKind_Expression);
  FieldInfo* loose = host.field(nullptr, u"F");
  FieldInfo* n = host.field(noAlias, u"N");

  // The pointer stays valid while this object lives, so several results can be collected in one
  // array.
  SortField* sort(FieldInfo* f, std::int32_t code) {
    SortField& s = sorts.emplace_back();
    s.size = sizeof s;
    s.field = f;
    s.sortCode = code;
    return &s;
  }
  GroupField* group(FieldInfo* f) {
    GroupField& g = groups.emplace_back();
    g.size = sizeof g;
    g.field = f;
    return &g;
  }
  // A deque keeps the addresses of its elements when more are added at the end; a vector could
  // move them and leave the returned pointers dangling.
  std::deque<SortField> sorts;
  std::deque<GroupField> groups;
};

TEST(QueryClausesTest, SortEntriesCarryNameAliasAndCodeAndStopAtABadEntry) {
  const long live = hostAllocationCounts().live;
  {
    // A new record is usable before conversion: null names and aliases, and sort code 1.
    PreQESortInfo* info = createSortInfo(3);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->count, 3);
    for (int i = 0; i < 3; ++i) {
      // The unary plus makes a copy, so EXPECT_EQ does not bind a reference to the record's own
      // member.
      EXPECT_EQ(+info->entries[i].fieldName, nullptr);
      EXPECT_EQ(+info->entries[i].alias, nullptr);
      EXPECT_EQ(+info->entries[i].sortCode, 1);
    }
    freeSortInfo(info);
  }

  Fields f;
  OwnedTexts texts;
  // The codes 0, 2, 1 and 7 are passed through as they are; 7 shows that no range is enforced.
  SortField* sorts[] = {f.sort(f.a, 0), f.sort(f.e, 2), f.sort(f.loose, 1), f.sort(f.n, 7)};
  PreQESortInfo* info = createSortInfo(4);
  ASSERT_NE(info, nullptr);
  convertSortFields(4, sorts, *info, texts, kCodePage);
  const PreQESortEntry* entries = info->entries;
  EXPECT_EQ(text(entries[0].fieldName), "A\xe9") << "in the code page";
  EXPECT_EQ(text(entries[0].alias), "T");
  EXPECT_EQ(+entries[0].sortCode, 0);
  EXPECT_EQ(text(entries[1].fieldName), "E");
  EXPECT_EQ(+entries[1].alias, nullptr) << "an expression has no table alias";
  EXPECT_EQ(+entries[1].sortCode, 2);
  EXPECT_EQ(+entries[2].alias, nullptr) << "a field without table";
  EXPECT_EQ(+entries[3].alias, nullptr) << "a table without alias";
  EXPECT_EQ(+entries[3].sortCode, 7);
  freeSortInfo(info);

  // A null entry stops the conversion; what came before stays.
  SortField* broken[] = {f.sort(f.a, 2), nullptr, f.sort(f.a, 2)};
  // The texts of the first conversion remain in texts, although the record that pointed to them is
  // gone.
  info = createSortInfo(3);
  convertSortFields(3, broken, *info, texts, kCodePage);
  EXPECT_EQ(text(info->entries[0].fieldName), "A\xe9");
  EXPECT_EQ(+info->entries[1].fieldName, nullptr);
  EXPECT_EQ(+info->entries[2].fieldName, nullptr);
  // Still the code from createSortInfo, not the 2 of the third field: nothing after the null entry
  // is touched.
  EXPECT_EQ(+info->entries[2].sortCode, 1);
  // A null array is accepted despite the count of 3.
  convertSortFields(3, nullptr, *info, texts, kCodePage);
  freeSortInfo(info);
  // f and texts are still alive here, so what they hold does not enter this count; the check is
  // about the records.
  EXPECT_EQ(hostAllocationCounts().live, live) << "everything given back";
}

TEST(QueryClausesTest, GroupEntriesHaveTheirSizesNamesAndAliases) {
  const long live = hostAllocationCounts().live;
  Fields f;
  OwnedTexts texts;
  // The third entry exists but has no field, which stops the list just as a null entry does for
  // sorting.
  GroupField* groups[] = {f.group(f.a), f.group(f.e), f.group(nullptr), f.group(f.a)};
  PreQEGroupInfo* info = createGroupInfo(4);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->size, 8);
  EXPECT_EQ(info->count, 4);
  // Sizes are set when the record is created, so entries that are not converted have them as well.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(+info->entries[i].size, 10);
  convertGroupFields(4, groups, *info, texts, kCodePage);
  EXPECT_EQ(text(info->entries[0].fieldName), "A\xe9");
  EXPECT_EQ(text(info->entries[0].alias), "T");
  EXPECT_EQ(text(info->entries[1].fieldName), "E");
  EXPECT_EQ(+info->entries[1].alias, nullptr);
  EXPECT_EQ(+info->entries[2].fieldName, nullptr) << "a group without field stops the list";
  EXPECT_EQ(+info->entries[3].fieldName, nullptr);
  freeGroupInfo(info);
  EXPECT_EQ(hostAllocationCounts().live, live);
}

TEST(QueryClausesTest, TheThreeOverrideGroupsFillTheFirstThreeClauseGroups) {
  const long live = hostAllocationCounts().live;
  PreQEQueryOptions options;
  // Clears the bytes of the whole object, because the comparison below goes over its memory and
  // not over its members.
  std::memset(&options, 0, sizeof options);
  OwnedTexts texts;
  EXPECT_EQ(convertClauseOverrides(nullptr, options, texts, kCodePage), OLD_DB::physDbSuccess);
  const PreQEQueryOptions zero{};
  EXPECT_EQ(std::memcmp(&options, &zero, sizeof options), 0) << "no overrides: all zero";

  // Kept as non-const strings because the override takes mutable pointers; &a1[0] is also
  // NUL-terminated.
  std::u16string a1 = u"TOP 5 ", b1 = u" x", a3 = u"\u00e9";
  ClauseOverrides overrides{};
  overrides.clauses[0] = {1, 0, &a1[0], &b1[0]};
  overrides.clauses[1] = {0, 0, nullptr, nullptr};
  // A replace value other than 0 and 1 must arrive unchanged, not reduced to a yes or no.
  overrides.clauses[2] = {-3, 0, &a3[0], nullptr};
  EXPECT_EQ(convertClauseOverrides(&overrides, options, texts, kCodePage), OLD_DB::physDbSuccess);
  EXPECT_EQ(+options.reserved1, 0);
  EXPECT_EQ(+options.reserved2, 0);
  EXPECT_EQ(+options.clauses[0].replace, 1);
  EXPECT_EQ(text(options.clauses[0].textA), "TOP 5 ");
  EXPECT_EQ(text(options.clauses[0].textB), " x");
  EXPECT_EQ(+options.clauses[1].replace, 0);
  EXPECT_EQ(+options.clauses[1].textA, nullptr);
  EXPECT_EQ(+options.clauses[1].textB, nullptr);
  EXPECT_EQ(+options.clauses[2].replace, -3);
  EXPECT_EQ(text(options.clauses[2].textA), "\xe9");
  EXPECT_EQ(+options.clauses[2].textB, nullptr);
  // The overrides have three groups and the options four; the last one stays zero.
  EXPECT_EQ(+options.clauses[3].replace, 0);
  EXPECT_EQ(+options.clauses[3].textA, nullptr);
  EXPECT_EQ(hostAllocationCounts().live, live);
}

TEST(QueryClausesTest, RecordsWithoutMemoryAreNullAndNothingIsLeftBehind) {
  const long live = hostAllocationCounts().live;
  // Both records come back null whether allocation 0 or allocation 1 fails, so creating one takes
  // at least two, and the failure of the later one must release the earlier.
  for (long n = 0; n < 2; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
    failHostAllocationAfter(n, true);
    PreQESortInfo* sort = createSortInfo(2);
    // Armed again because creating the sort record has used up the first setting.
    failHostAllocationAfter(n, true);
    PreQEGroupInfo* group = createGroupInfo(2);
    // Turns the failures off before the checks run.
    failHostAllocationAfter(-1);
    EXPECT_EQ(sort, nullptr);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(hostAllocationCounts().live, live);
  }
}

// ---- Field descriptors and expressions as the clauses' neighbours see them ----

TEST(QueryDescriptorTest, EveryAggregateCodeGivesItsTypeAndSize) {
  QueryHost host;
  TableInfo* t = host.table(u"a");
  // The host field's type, size and aggregate code, followed by the legacy type and size expected
  // for them.
  struct Case {
    std::uint32_t type, size;
    std::int32_t aggregate;
    int fieldType, valueSize;
  };
  // The aggregate can keep, widen or replace the field's type. A 4-byte integer under aggregate 3
  // becomes type 6 with 8 bytes; a string of 40 under aggregate 4 stays text with 40 / 2 + 1 = 21
  // bytes, but under aggregate 8 it becomes type 6 with 8.
  const Case cases[] = {
      {int8sValue, 1, 4, 6, 8},     {int16uValue, 2, 4, 6, 8},     {int32uValue, 4, 3, 6, 8},
      {numberValue, 8, 3, 6, 8},    {booleanValue, 2, 3, 8, 2},    {stringValue, 40, 4, 11, 21},
      {currencyValue, 8, 2, 7, 8},  {currencyValue, 12, 8, 7, 12}, {int16sValue, 2, 7, 6, 8},
      {stringValue, 40, 8, 6, 8},   {currencyValue, 8, 10, 6, 8},  {dateValue, 8, 9, 6, 8},
      {int32uValue, 4, 6, 5, 4},    {stringValue, 40, 6, 4, 4},    {timeValue, 12, 0, 10, 12},
  };
  // One list of all the fields: each descriptor in its place.
  std::vector<FieldInfo*> fields;
  for (const Case& c : cases) {
    fields.push_back(host.field(t, u"f", c.type, c.size));
    // Set afterwards, as host.field is not given an aggregate.
    fields.back()->aggregateCode = c.aggregate;
  }
  FieldDescriptorList list;
  ASSERT_EQ(list.build(fields.data(), static_cast<std::uint32_t>(fields.size()), kCodePage), 0);
  ASSERT_EQ(list.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "type " << cases[i].type << " aggregate "
                                      << cases[i].aggregate);
    // Positions count from 1 while the list is indexed from 0.
    EXPECT_EQ(packed(list[i]->position), static_cast<int>(i + 1));
    // Compared as a pair so that a failure shows type and size together; packed and the braces
    // turn the record's members into plain int copies.
    EXPECT_EQ(std::make_pair(int{packed(list[i]->fieldType)}, int{packed(list[i]->valueSize)}),
              std::make_pair(cases[i].fieldType, cases[i].valueSize));
  }
}

TEST(QueryDescriptorTest, ExpressionsAmongFiveFieldsAreListedInFieldOrder) {
  QueryHost host;
  TableInfo* t = host.table(u"a");
  FieldInfo* first = host.field(t, u"E1", numberValue, 8, FieldKind_Expression);
  first->expressionText = host.text(u"a.x + 1");
  FieldInfo* second = host.field(t, u"E2", stringValue, 20, FieldKind_Expression);
  second->expressionText = host.text(u"upper(a.s)");
  // The expressions stand at indexes 1 and 4, with other fields around them, so that a mix-up of
  // field index and expression index would show.
  FieldInfo* fields[] = {host.field(t, u"id"), first, host.field(nullptr, u"loose"),
                         host.field(t, u"s", stringValue, 20), second};
  ExpressionList expressions;
  ASSERT_EQ(expressions.build(fields, 5, kCodePage), 0);
  ASSERT_EQ(expressions.count(), 2);
  EXPECT_EQ(text(expressions.data()[0]->fieldName), "E1");
  EXPECT_EQ(text(expressions.data()[0]->expressionText), "a.x + 1");
  EXPECT_EQ(text(expressions.data()[1]->fieldName), "E2");
  EXPECT_EQ(text(expressions.data()[1]->expressionText), "upper(a.s)");

  FieldDescriptorList descriptors;
  ASSERT_EQ(descriptors.build(fields, 5, kCodePage), 0);
  // Expressions take up positions like other fields: the five descriptors are numbered 1 to 5
  // without gaps.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(packed(descriptors[i]->position), i + 1);
  EXPECT_EQ(packed(descriptors[1]->isExpression), 1);
  EXPECT_EQ(+descriptors[1]->alias, nullptr) << "an expression has no table alias";
  EXPECT_EQ(+descriptors[2]->alias, nullptr) << "nor a field without table";
  EXPECT_EQ(text(descriptors[3]->alias), "a");
  EXPECT_EQ(packed(descriptors[3]->isExpression), 0);
}

// ---- A query over three tables as the legacy entry point receives it ----

using Entry = ScriptedLegacy::ReceivedEntry;
using Clause = ScriptedLegacy::ReceivedClause;
using ::testing::ElementsAre;
using ::testing::Pair;

// With nothing removed, the extended Ver70 entry point is the one chosen, and it receives every
// clause part checked below.
TEST_F(LinkedQueryTest, TheVer70EntryPointReceivesLinksSortGroupExpressionAndOverrides) {
  ASSERT_EQ(run(), DbError_Success) << utf8FromWide(takeMessage());
  ASSERT_EQ(legacy.receivedClauses.size(), 1u);
  EXPECT_EQ(received().entryPoint, "SQLBuildAndExecSQLQueryVer70Ex");
  const ScriptedLegacy::ReceivedClauses& got = clauses();

  // The first link joins files 0 and 1 over two field pairs, the second joins files 1 and 2 over
  // one; the second also carries a different lookup type.
  ASSERT_EQ(got.links.size(), 2u);
  EXPECT_EQ(got.links[0].fromFile, 0);
  EXPECT_EQ(got.links[0].toFile, 1);
  EXPECT_THAT(got.links[0].fromFields, ElementsAre(0, 1));
  EXPECT_THAT(got.links[0].toFields, ElementsAre(0, 1));
  EXPECT_EQ(got.links[0].lookupType, OLD_DB::lookupEqual);
  EXPECT_EQ(got.links[1].fromFile, 1);
  EXPECT_EQ(got.links[1].toFile, 2);
  EXPECT_THAT(got.links[1].fromFields, ElementsAre(0));
  EXPECT_THAT(got.links[1].toFields, ElementsAre(0));
  EXPECT_EQ(got.links[1].lookupType, OLD_DB::lookupEqualJoinType2);
  EXPECT_EQ(received().linkCount, 2);

  // The from-fields are marked in their files' secondary buffers (the sizes
  // at offset 20: id 4, name 20, key 4).
  ASSERT_EQ(got.linkFields.size(), 3u);
  // id takes 4 bytes and name 20, so name starts at offset 4 and the buffer is 24 long. The pairs
  // are field index and offset.
  EXPECT_EQ(got.linkFields[0].secondaryLength, 24);
  EXPECT_EQ(got.linkFields[0].linkFieldCount, 2);
  EXPECT_THAT(got.linkFields[0].fields, ElementsAre(Pair(0, 0), Pair(1, 4)));
  EXPECT_EQ(got.linkFields[1].secondaryLength, 4);
  EXPECT_THAT(got.linkFields[1].fields, ElementsAre(Pair(0, 0)));
  EXPECT_EQ(got.linkFields[2].secondaryLength, 0);
  EXPECT_TRUE(got.linkFields[2].fields.empty());
  ASSERT_NE(rowset, nullptr);
  EXPECT_NE(rowset->secondaryBuffers[0], nullptr);
  EXPECT_NE(rowset->secondaryBuffers[1], nullptr);
  // The third file is not the source of a link, so it has length 0 and no secondary buffer.
  EXPECT_EQ(rowset->secondaryBuffers[2], nullptr);

  // The number in an entry is the sort code here; in the group entries below it is the entry's
  // size, 10.
  EXPECT_THAT(got.sortEntries,
              ElementsAre(Entry{"Total", std::nullopt, 2}, Entry{"code", "c", 1}));
  EXPECT_EQ(got.groupInfoSize, 8);
  EXPECT_THAT(got.groupEntries,
              ElementsAre(Entry{"id", "a", 10}, Entry{"Total", std::nullopt, 10}));
  EXPECT_THAT(got.clauses, ElementsAre(Clause{0, "TOP 3 ", std::nullopt},
                                       Clause{1, "x > 1", std::nullopt},
                                       Clause{0, std::nullopt, std::nullopt},
                                       Clause{0, std::nullopt, std::nullopt}));
  EXPECT_TRUE(got.commandTextZeroed);
  EXPECT_THAT(received().expressions, ElementsAre(Pair("Total", "a.price * 2")));
  ASSERT_EQ(received().descriptors.size(), 4u);
  EXPECT_EQ(received().descriptors[3].fieldName, "Total") << "computed fields come last";
  EXPECT_EQ(received().descriptors[3].isExpression, 1);

  // The host's join tree is the copy's source only: its marks are its own.
  for (DbJoinTree* node = request.joinTree; node != nullptr; node = node->left)
    EXPECT_EQ(node->visited, 0);
}

// Without both Ver70 entry points the driver falls back to Ver20, which must still receive the
// links with their secondary buffers.
TEST_F(LinkedQueryTest, TheVer20EntryPointReceivesLinksSortAndOverridesButNoGroup) {
  legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex);
  legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer70Index);
  ASSERT_EQ(run(), DbError_Success) << utf8FromWide(takeMessage());
  EXPECT_EQ(received().entryPoint, "SQLBuildAndExecSQLQueryVer20");
  EXPECT_EQ(clauses().links.size(), 2u);
  EXPECT_EQ(clauses().linkFields[0].secondaryLength, 24);
  EXPECT_EQ(clauses().sortEntries.size(), 2u);
  EXPECT_EQ(clauses().groupInfoSize, -1) << "no group information in this interface";
  EXPECT_EQ(clauses().clauses[1], (Clause{1, "x > 1", std::nullopt}));
}

// Removing Ver20 as well leaves Ver110, the smallest of the three interfaces tested here; the
// query still succeeds, without its sort.
TEST_F(LinkedQueryTest, TheVer110EntryPointReceivesLinksAndOverridesButNoSort) {
  legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer70ExIndex);
  legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer70Index);
  legacy.removeEntryPoint(OLD_DB::SQLBuildAndExecSQLQueryVer20Index);
  ASSERT_EQ(run(), DbError_Success) << utf8FromWide(takeMessage());
  EXPECT_EQ(received().entryPoint, "SQLBuildAndExecSQLQueryVer110");
  EXPECT_EQ(clauses().links.size(), 2u);
  EXPECT_TRUE(clauses().sortEntries.empty()) << "no sort information in this interface";
  EXPECT_EQ(clauses().clauses[0], (Clause{0, "TOP 3 ", std::nullopt}));
}

TEST_F(LinkedQueryTest, EveryAllocationFailingLeavesNothingBehind) {
  // Called once before the failures begin, so that they hit executeQuery and not the building of
  // the request.
  prepare();
  everyAllocationFailing(
      [&] { return executeQuery(*driver, server(), 2, &request, &options, &rowset, &error); },
      [&](DbError answer) {
        // A rowset is handed out exactly when the query succeeds.
        EXPECT_EQ(answer == 0, rowset != nullptr);
        // Comes before the check for open files, because a successful attempt still has its
        // rowset.
        close();
        EXPECT_TRUE(legacy.openFiles.empty());
      });
}

TEST_F(LinkedQueryTest, ElevenLinksBetweenTwoTablesFailWithTheMessageOfTheirLimit) {
  // The two sides of the limit: ten links pass and arrive complete, eleven are refused.
  for (int pairs : {10, 11}) {
    SCOPED_TRACE(::testing::Message() << pairs << " pairs");
    std::vector<DbJoinCondition*> links;
    for (int i = 0; i < pairs; ++i)
      links.push_back(joins.link(LinkOperator_Equal, id, host.field(u, u"key")));
    // The same two fields are linked repeatedly, so the limit is on the number of links between
    // the tables, not on different fields.
    request.joinTree = joins.join(1, joins.table(t), joins.table(u), joins.allOf(links));
    tables = {t, u, v};
    const DbError answer = run();
    if (pairs == 10) {
      EXPECT_EQ(answer, DbError_Success) << utf8FromWide(takeMessage());
      EXPECT_EQ(clauses().links.at(0).fromFields.size(), 10u);
      continue;
    }
    EXPECT_EQ(answer, DbError_GeneralFailure);
    EXPECT_EQ(rowset, nullptr);
    EXPECT_EQ(takeMessage(),
              u"Too many links between tables. Maximum number of links between two tables is ten.");
    EXPECT_TRUE(legacy.openFiles.empty());
  }
}

TEST_F(LinkedQueryTest, LinksTheLegacyDriverCannotTakeRefuseTheQuery) {
  FieldInfo* key = host.field(u, u"key");
  FieldInfo* expression = host.field(u, u"e", int32sValue, 4, FieldKind_Expression);
  // A link the legacy interface has no way to express, and the answer expected for it.
  struct Case {
    const char* what;
    DbJoinTree* tree;
    DbError answer;
  };
  // Links that are complete but cannot be expressed answer NotSupported; the one lacking its
  // second field is malformed and answers GeneralFailure.
  const Case cases[] = {
      {"an ordering comparison in an outer join",
       joins.join(2, joins.table(t), joins.table(u), joins.link(LinkOperator_LessThan, id, key)),
       DbError_NotSupported},
      {"a pattern operator",
       joins.join(1, joins.table(t), joins.table(u), joins.link(512, id, key)),
       DbError_NotSupported},
      {"an expression at an end",
       joins.join(1, joins.table(t), joins.table(u), joins.link(LinkOperator_Equal, id, expression)),
       DbError_NotSupported},
      {"a link without its second end",
       joins.join(1, joins.table(t), joins.table(u), joins.link(LinkOperator_Equal, id, nullptr)),
       DbError_GeneralFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    request.joinTree = c.tree;
    EXPECT_EQ(run(), c.answer);
    // The text is not compared here; the answer tells the cases apart.
    takeMessage();
    EXPECT_EQ(rowset, nullptr);
    EXPECT_TRUE(legacy.openFiles.empty());
  }
  // Checked after the loop for all the cases together: the refusal comes before any building entry
  // point is called.
  EXPECT_TRUE(legacy.queries.empty()) << "no query is built";
}

}  // namespace
}  // namespace vldb::testing
