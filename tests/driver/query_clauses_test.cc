// Sort, group and clause parts of a legacy query: the records as the legacy
// driver reads them (construction values, names, aliases by field kind and
// table, sort codes), stopping at a bad entry, the clause groups of the
// query options, and running out of memory.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/query_clauses.h"
#include "query_host.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

constexpr std::uint32_t kCodePage = 1252;

std::string text(const char* s) { return s != nullptr ? s : "(null)"; }

struct Fields {
  QueryHost host;
  TableInfo* t = host.table(u"T");
  TableInfo* noAlias = host.table(nullptr);
  FieldInfo* a = host.field(t, u"A\u00e9");
  FieldInfo* e = host.field(t, u"E", int32sValue, 4, FieldKind_Expression);
  FieldInfo* loose = host.field(nullptr, u"F");
  FieldInfo* n = host.field(noAlias, u"N");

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
  std::deque<SortField> sorts;
  std::deque<GroupField> groups;
};

TEST(QueryClausesTest, SortEntriesCarryNameAliasAndCodeAndStopAtABadEntry) {
  const long live = hostAllocationCounts().live;
  {
    PreQESortInfo* info = createSortInfo(3);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->count, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(+info->entries[i].fieldName, nullptr);
      EXPECT_EQ(+info->entries[i].alias, nullptr);
      EXPECT_EQ(+info->entries[i].sortCode, 1);
    }
    freeSortInfo(info);
  }

  Fields f;
  OwnedTexts texts;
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
  info = createSortInfo(3);
  convertSortFields(3, broken, *info, texts, kCodePage);
  EXPECT_EQ(text(info->entries[0].fieldName), "A\xe9");
  EXPECT_EQ(+info->entries[1].fieldName, nullptr);
  EXPECT_EQ(+info->entries[2].fieldName, nullptr);
  EXPECT_EQ(+info->entries[2].sortCode, 1);
  convertSortFields(3, nullptr, *info, texts, kCodePage);
  freeSortInfo(info);
  EXPECT_EQ(hostAllocationCounts().live, live) << "everything given back";
}

TEST(QueryClausesTest, GroupEntriesHaveTheirSizesNamesAndAliases) {
  const long live = hostAllocationCounts().live;
  Fields f;
  OwnedTexts texts;
  GroupField* groups[] = {f.group(f.a), f.group(f.e), f.group(nullptr), f.group(f.a)};
  PreQEGroupInfo* info = createGroupInfo(4);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->size, 8);
  EXPECT_EQ(info->count, 4);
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
  std::memset(&options, 0, sizeof options);
  OwnedTexts texts;
  EXPECT_EQ(convertClauseOverrides(nullptr, options, texts, kCodePage), OLD_DB::physDbSuccess);
  const PreQEQueryOptions zero{};
  EXPECT_EQ(std::memcmp(&options, &zero, sizeof options), 0) << "no overrides: all zero";

  std::u16string a1 = u"TOP 5 ", b1 = u" x", a3 = u"\u00e9";
  ClauseOverrides overrides{};
  overrides.clauses[0] = {1, 0, &a1[0], &b1[0]};
  overrides.clauses[1] = {0, 0, nullptr, nullptr};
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
  EXPECT_EQ(+options.clauses[3].replace, 0);
  EXPECT_EQ(+options.clauses[3].textA, nullptr);
  EXPECT_EQ(hostAllocationCounts().live, live);
}

TEST(QueryClausesTest, RecordsWithoutMemoryAreNullAndNothingIsLeftBehind) {
  const long live = hostAllocationCounts().live;
  for (long n = 0; n < 2; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
    failHostAllocationAfter(n, true);
    PreQESortInfo* sort = createSortInfo(2);
    failHostAllocationAfter(n, true);
    PreQEGroupInfo* group = createGroupInfo(2);
    failHostAllocationAfter(-1);
    EXPECT_EQ(sort, nullptr);
    EXPECT_EQ(group, nullptr);
    EXPECT_EQ(hostAllocationCounts().live, live);
  }
}

}  // namespace
}  // namespace vldb::testing
