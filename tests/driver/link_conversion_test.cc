// Links towards the legacy driver: tables of host join trees against the
// link records they give (every comparison under every join type, skipped
// links, refused ones, the ten-pair limit with the operator nodes that join
// comparisons, several joins, both field-record layouts), the marking of
// link fields with the secondary-buffer lengths, and running out of memory
// at every allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "driver/join_host.h"
#include "driver/link_conversion.h"
#include "query_host.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

constexpr std::uint32_t kCodePage = 1252;

// A legacy file with named field records of given sizes.
struct LegacyFile {
  // Builds the name strings first and then a zeroed record buffer sized from them, which relies on
  // names being declared before bytes. The one extra byte keeps the buffer non-empty even when no
  // names are given.
  LegacyFile(std::vector<std::string> fieldNames, bool compact,
             std::vector<std::uint16_t> sizes = {})
      : names(std::move(fieldNames)),
        bytes(names.size() * OLD_DB::fieldInfoStride(compact) + 1) {
    info.fieldCount = static_cast<std::int16_t>(names.size());
    info.fields = reinterpret_cast<PreQEFieldInfo*>(bytes.data());
    for (std::size_t j = 0; j < names.size(); ++j) {
      // Records are reached through fieldInfoAt because their stride depends on the layout; plain
      // indexing from info.fields would not follow it.
      PreQEFieldInfo* field = OLD_DB::fieldInfoAt(info.fields, j, compact);
      // The record borrows its name from the string in names, so names must not change afterwards.
      // An empty string stands for a record with a null name.
      field->name = names[j].empty() ? nullptr : &names[j][0];
      // Sizes may be shorter than the name list; each field without one gets 4.
      field->alternateSize = j < sizes.size() ? sizes[j] : 4;
    }
  }
  // info.fields points into bytes and each record points into names, so a copy would still refer
  // to the source object's buffers. Deleting the copy also leaves the type without a move, so it
  // has to be built in place.
  LegacyFile(const LegacyFile&) = delete;
  LegacyFile& operator=(const LegacyFile&) = delete;
  // The compact argument must be the one given to the constructor, or the stride lands in the
  // wrong place.
  PreQEFieldInfo* field(std::size_t j, bool compact) {
    return OLD_DB::fieldInfoAt(info.fields, j, compact);
  }
  std::vector<std::string> names;
  std::vector<unsigned char> bytes;
  PreQEDataFileInfo info{};
};

// The host's join trees over tables A, B and C (files 0, 1, 2), each with the
// fields x, y, z and an expression field e.
struct Links {
  // Makes tables and files in the same order, so that one index means the same thing in tables,
  // aliases, files and infos: 0 is A, 1 is B, 2 is C.
  explicit Links(bool compactLayout = true, std::vector<std::uint16_t> sizes = {})
      : compact(compactLayout) {
    for (const char16_t* alias : {u"A", u"B", u"C"}) {
      TableInfo* t = host.table(alias);
      tables.push_back(t);
      aliases.emplace_back(alias);
    }
    for (int i = 0; i < 3; ++i) {
      // These names fix the positions the tests expect: w is 0, x is 1, y is 2 and z is 3. The
      // expression field e has no record here.
      files.emplace_back(std::vector<std::string>{"w", "x", "y", "z"}, compact, sizes);
      // Taking the address is sound because a deque does not move its elements when more are added
      // at the end.
      infos.push_back(&files.back().info);
    }
  }

  // Makes a host field on the table with that index. Nothing checks the name against the file's
  // records, which lets tests ask for fields that have none.
  FieldInfo* f(int table, const char16_t* name, std::int32_t kind = FieldKind_Database) {
    return host.field(tables[table], name, int32sValue, 4, kind);
  }

  DbJoinCondition* valueLeaf(DbValue* v) { return joins.valueLeaf(v); }
  DbJoinCondition* link(std::int32_t op, FieldInfo* left, FieldInfo* right) {
    return joins.link(op, left, right);
  }
  DbJoinCondition* op2(std::int32_t op, DbJoinCondition* left, DbJoinCondition* right) {
    return joins.op(op, left, right);
  }
  DbJoinCondition* allOf(std::vector<DbJoinCondition*> links) { return joins.allOf(links); }
  DbJoinTree* tableLeaf(int table) { return joins.table(tables[table]); }
  DbJoinTree* join(std::int32_t type, DbJoinTree* left, DbJoinTree* right,
                   DbJoinCondition* condition) {
    return joins.join(type, left, right, condition);
  }
  DbJoinTree* joinAB(std::int32_t type, DbJoinCondition* condition) {
    return join(type, tableLeaf(0), tableLeaf(1), condition);
  }

  // The result only borrows infos and aliases, so it must not outlive this object. Both vectors
  // are complete once the constructor has run.
  LinkFiles linkFiles() {
    LinkFiles result;
    result.fileInfos = infos.data();
    result.fileCount = static_cast<std::uint16_t>(infos.size());
    result.tableAliases = &aliases;
    result.compactFieldInfo = compact;
    result.codePage = kCodePage;
    return result;
  }

  // Holds copies of the records, so they can be examined after the list is freed. Their file
  // pointers still lead into the Links object, which must be alive when they are compared.
  struct Converted {
    LegacyResult result;
    bool tooMany = false;
    std::vector<PreQELinkInfo> records;
    std::vector<std::uint16_t> froms, tos;
  };
  // Runs convertLinks and takes its answer apart. list and count start as null and 0, so when a
  // conversion fails without setting them nothing is copied and freeLinkList gets an empty list.
  Converted convert(DbJoinTree* root) {
    Converted out;
    PreQELinkInfo** list = nullptr;
    std::uint16_t count = 0;
    out.result = convertLinks(*root, linkFiles(), &list, &count, &out.froms, &out.tos,
                              &out.tooMany);
    for (std::uint16_t i = 0; i < count; ++i) out.records.push_back(*list[i]);
    freeLinkList(list, count);
    return out;
  }

  bool compact;
  QueryHost host;
  std::vector<TableInfo*> tables;
  std::vector<std::u16string> aliases;
  // A deque, since LegacyFile can be neither copied nor moved and infos keeps addresses of its
  // elements.
  std::deque<LegacyFile> files;
  std::vector<PreQEDataFileInfo*> infos;
  // Holds a reference to host, so it is declared after it and is destroyed before it.
  JoinHost joins{host};
};

// Returns just the used part of the array, the first pairCount entries. The braces pick the
// vector's range constructor here, because pointers do not convert to 16-bit elements.
std::vector<std::int16_t> fromFields(const PreQELinkInfo& r) {
  return {r.fromFields, r.fromFields + r.pairCount};
}
std::vector<std::int16_t> toFields(const PreQELinkInfo& r) {
  return {r.toFields, r.toFields + r.pairCount};
}

TEST(LinkConversionTest, EqualLinksGiveOneRecordPerJoinWithTheLookupTypeOfTheJoinType) {
  struct Case {
    std::int32_t joinType;
    std::int16_t lookupType;
  };
  for (bool compact : {true, false}) {
    // Equality is the comparison that works under all four join types, and the join type alone
    // decides the lookup type: 1 gives 3, 2 gives 4, 4 gives 5 and 8 gives 6.
    for (Case c : {Case{1, 3}, Case{2, 4}, Case{4, 5}, Case{8, 6}}) {
      SCOPED_TRACE(::testing::Message() << "join type " << c.joinType << " compact " << compact);
      Links l(compact);
      // The pairs are A.x with B.z and A.y with B.w. In the order w, x, y, z that is from 1 to 3
      // and from 2 to 0, hence {1, 2} and {3, 0} below.
      DbJoinTree* root = l.joinAB(c.joinType, l.allOf({l.link(4, l.f(0, u"x"), l.f(1, u"z")),
                                                        l.link(4, l.f(0, u"y"), l.f(1, u"w"))}));
      Links::Converted out = l.convert(root);
      ASSERT_EQ(out.result, OLD_DB::physDbSuccess);
      EXPECT_FALSE(out.tooMany);
      ASSERT_EQ(out.records.size(), 1u);
      const PreQELinkInfo& r = out.records[0];
      // The unary plus passes the macro a copy of the value instead of a reference to the member.
      EXPECT_EQ(+r.fromFile, l.infos[0]);
      EXPECT_EQ(+r.toFile, l.infos[1]);
      EXPECT_EQ(+r.pairCount, 2);
      EXPECT_EQ(+r.lookupType, c.lookupType);
      EXPECT_EQ(fromFields(r), (std::vector<std::int16_t>{1, 2}));
      EXPECT_EQ(toFields(r), (std::vector<std::int16_t>{3, 0}));
      // Slots past pairCount must stay zero, not hold leftovers.
      for (int i = 2; i < OLD_DB::maxLinkFieldPairs; ++i) {
        EXPECT_EQ(r.fromFields[i], 0);
        EXPECT_EQ(r.toFields[i], 0);
      }
      EXPECT_EQ(out.froms, (std::vector<std::uint16_t>{0}));
      EXPECT_EQ(out.tos, (std::vector<std::uint16_t>{1}));
    }
  }
}

TEST(LinkConversionTest, EachComparisonHasItsLookupTypeAndTheOrderingOnesOnlyInInnerJoins) {
  struct Case {
    std::int32_t op;
    std::int32_t joinType;
    LegacyResult result;
    std::int16_t lookupType;  // with a record of one pair
  };
  // The five ordering operators succeed with join type 1 and are refused with the others tried.
  // The rows with operator 4 show that join types 3 and 16 are refused even for equality, and
  // operators from 256 up are refused even in an inner join.
  const Case cases[] = {
      {8, 1, OLD_DB::physDbSuccess, 11},  {16, 1, OLD_DB::physDbSuccess, 8},
      {32, 1, OLD_DB::physDbSuccess, 10}, {64, 1, OLD_DB::physDbSuccess, 7},
      {128, 1, OLD_DB::physDbSuccess, 9}, {16, 2, OLD_DB::physDbNotSupported, 0},
      {8, 4, OLD_DB::physDbNotSupported, 0}, {128, 8, OLD_DB::physDbNotSupported, 0},
      {4, 3, OLD_DB::physDbNotSupported, 0}, {4, 16, OLD_DB::physDbNotSupported, 0},
      {256, 1, OLD_DB::physDbNotSupported, 0}, {512, 1, OLD_DB::physDbNotSupported, 0},
      {1024, 1, OLD_DB::physDbNotSupported, 0}, {2048, 1, OLD_DB::physDbNotSupported, 0},
      {4096, 1, OLD_DB::physDbNotSupported, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "operator " << c.op << " join type " << c.joinType);
    Links l;
    Links::Converted out = l.convert(l.joinAB(c.joinType, l.link(c.op, l.f(0, u"x"), l.f(1, u"y"))));
    ASSERT_EQ(out.result, c.result);
    if (!c.result.ok()) {
      EXPECT_TRUE(out.records.empty());
      continue;
    }
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(+out.records[0].pairCount, 1);
    EXPECT_EQ(+out.records[0].lookupType, c.lookupType);
  }
}

TEST(LinkConversionTest, SkippedLinksHoldNoPairAndRefusedOnesFailTheWholeTree) {
  Links l;
  FieldInfo* ax = l.f(0, u"x");
  FieldInfo* by = l.f(1, u"y");
  FieldInfo* expression = l.f(1, u"e", FieldKind_Expression);
  struct Case {
    const char* what;
    DbJoinCondition* condition;
    LegacyResult result;
    std::int16_t pairs;
  };
  // Both special links have a proper field on the left, so the right end decides. A plain number
  // makes the link skipped, while a field reference that holds no field makes the whole conversion
  // fail.
  DbJoinCondition* constantEnd = l.op2(4, l.valueLeaf(l.host.fieldReference(ax)),
                                       l.valueLeaf(l.host.int32(5)));
  DbJoinCondition* nullField = l.op2(4, l.valueLeaf(l.host.fieldReference(ax)),
                                     l.valueLeaf(l.host.fieldReference(nullptr)));
  const Case cases[] = {
      {"an unknown operator is skipped", l.allOf({l.link(2, ax, by), l.link(4, ax, by)}),
       OLD_DB::physDbSuccess, 1},
      {"a constant end is skipped", l.allOf({constantEnd, l.link(4, ax, by)}),
       OLD_DB::physDbSuccess, 1},
      {"only skipped links: an empty record", l.link(2, ax, by), OLD_DB::physDbSuccess, 0},
      {"an expression end", l.allOf({l.link(4, ax, by), l.link(4, ax, expression)}),
       OLD_DB::physDbNotSupported, 0},
      {"an expression at the start", l.link(4, expression, ax), OLD_DB::physDbNotSupported, 0},
      {"a missing end", l.link(4, ax, nullptr), OLD_DB::physDbInvalidRequest, 0},
      {"a field reference without field", nullField, OLD_DB::physDbInvalidRequest, 0},
      {"a field of a table outside the query",
       l.link(4, ax, l.host.field(l.host.table(u"D"), u"x")), OLD_DB::physDbInvalidRequest, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken after the fields and conditions exist, so the comparison below covers the conversion.
    // The join nodes made in the next statement live in JoinHost's deque, not in host allocations.
    const long live = hostAllocationCounts().live;
    Links::Converted out = l.convert(l.joinAB(1, c.condition));
    ASSERT_EQ(out.result, c.result);
    EXPECT_EQ(hostAllocationCounts().live, live) << "everything given back";
    if (!c.result.ok()) {
      EXPECT_TRUE(out.records.empty());
      continue;
    }
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(+out.records[0].pairCount, c.pairs);
  }
}

TEST(LinkConversionTest, TenPairsPassAndTheEleventhSetsTheTooManyFlag) {
  // Counts on both sides of the limit. With 12 pairs the conversion still succeeds, but the record
  // stops at 10 pairs and the flag is set; with 10 the record is full and the flag stays clear.
  for (int pairs : {9, 10, 11, 12}) {
    SCOPED_TRACE(::testing::Message() << pairs << " pairs");
    Links l;
    std::vector<DbJoinCondition*> links;
    // Skipped links among them do not count.
    links.push_back(l.link(2, l.f(0, u"w"), l.f(1, u"w")));
    for (int i = 0; i < pairs; ++i)
      links.push_back(l.link(4, l.f(0, i % 2 ? u"x" : u"y"), l.f(1, u"z")));
    links.push_back(l.link(2, l.f(0, u"w"), l.f(1, u"w")));
    Links::Converted out = l.convert(l.joinAB(1, l.allOf(links)));
    ASSERT_EQ(out.result, OLD_DB::physDbSuccess);
    EXPECT_EQ(out.tooMany, pairs > 10);
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(+out.records[0].pairCount, std::min(pairs, 10));
  }
}

TEST(LinkConversionTest, JoinsOfThreeTablesGiveARecordEachInTheOrderOfTheWalk) {
  Links l;
  // ((A join B) join C): the inner join comes first.
  DbJoinTree* inner = l.joinAB(1, l.link(4, l.f(0, u"x"), l.f(1, u"y")));
  // The left side of this join is itself a join, and its condition names B.z. The record's
  // from-file is therefore B, found from the field and not from the leftmost table of the tree.
  DbJoinTree* root = l.join(2, inner, l.tableLeaf(2), l.link(4, l.f(1, u"z"), l.f(2, u"x")));
  Links::Converted out = l.convert(root);
  ASSERT_EQ(out.result, OLD_DB::physDbSuccess);
  ASSERT_EQ(out.records.size(), 2u);
  EXPECT_EQ(+out.records[0].fromFile, l.infos[0]);
  EXPECT_EQ(+out.records[0].toFile, l.infos[1]);
  EXPECT_EQ(+out.records[0].lookupType, 3);
  EXPECT_EQ(+out.records[1].fromFile, l.infos[1]);
  EXPECT_EQ(+out.records[1].toFile, l.infos[2]);
  EXPECT_EQ(+out.records[1].lookupType, 4);
  EXPECT_EQ(fromFields(out.records[1]), (std::vector<std::int16_t>{3}));
  EXPECT_EQ(toFields(out.records[1]), (std::vector<std::int16_t>{1}));
  EXPECT_EQ(out.froms, (std::vector<std::uint16_t>{0, 1}));
  EXPECT_EQ(out.tos, (std::vector<std::uint16_t>{1, 2}));

  // A join without condition adds nothing.
  Links m;
  DbJoinTree* linked = m.joinAB(1, m.link(4, m.f(0, u"x"), m.f(1, u"y")));
  // The outer join has a null condition, so the inner join's record is the sole one.
  Links::Converted one = m.convert(m.join(1, linked, m.tableLeaf(2), nullptr));
  ASSERT_EQ(one.result, OLD_DB::physDbSuccess);
  EXPECT_EQ(one.records.size(), 1u);

  // Nor does a tree whose joins have none: an empty list.
  Links n;
  Links::Converted none = n.convert(n.joinAB(1, nullptr));
  ASSERT_EQ(none.result, OLD_DB::physDbSuccess);
  EXPECT_TRUE(none.records.empty());
}

TEST(LinkConversionTest, AFieldWithoutRecordTakesPositionZeroAndATreeThatCannotBeWalkedFails) {
  Links l;
  // The file has x but not X, and no record called nothing. Both ends fall back to 0, which is
  // also the position of w, so the record alone cannot tell the two apart.
  Links::Converted out = l.convert(l.joinAB(1, l.link(4, l.f(0, u"X"), l.f(1, u"nothing"))));
  ASSERT_EQ(out.result, OLD_DB::physDbSuccess);
  ASSERT_EQ(out.records.size(), 1u);
  EXPECT_EQ(fromFields(out.records[0]), (std::vector<std::int16_t>{0})) << "names match exactly";
  EXPECT_EQ(toFields(out.records[0]), (std::vector<std::int16_t>{0}));

  Links m;
  // A lone table is not a join and is refused, unlike a join without conditions, which succeeds
  // with an empty list.
  DbJoinTree* leafOnly = m.tableLeaf(0);
  EXPECT_EQ(m.convert(leafOnly).result, OLD_DB::physDbInvalidRequest);
  DbJoinTree* noLeft = m.join(1, nullptr, m.tableLeaf(1), nullptr);
  EXPECT_EQ(m.convert(noLeft).result, OLD_DB::physDbInvalidRequest);

  PreQELinkInfo* record = nullptr;
  std::uint16_t from = 0, to = 0;
  bool tooMany = false;
  // Calls the single-join step directly with no node; the record pointer must still be null
  // afterwards, so there is nothing to free.
  EXPECT_EQ(convertJoin(nullptr, m.linkFiles(), &record, &from, &to, &tooMany),
            OLD_DB::physDbInvalidRequest);
  EXPECT_EQ(record, nullptr);
}

TEST(LinkConversionTest, MarkingGivesEachFromFieldItsPlaceInTheSecondaryBuffer) {
  for (bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact records" : "full records");
    // The sizes belong to w, x, y and z in turn. A links from x (4 bytes) at offset 0 and y (8
    // bytes) at offset 4, which makes 12 in all; B links from w alone, which makes 2.
    Links l(compact, {2, 4, 8, 6});
    // A.x = B.x and A.y = B.y; B.w = C.z.
    DbJoinTree* inner = l.joinAB(1, l.allOf({l.link(4, l.f(0, u"x"), l.f(1, u"x")),
                                             l.link(4, l.f(0, u"y"), l.f(1, u"y"))}));
    DbJoinTree* root = l.join(1, inner, l.tableLeaf(2), l.link(4, l.f(1, u"w"), l.f(2, u"z")));
    PreQELinkInfo** list = nullptr;
    std::uint16_t count = 0;
    bool tooMany = false;
    ASSERT_EQ(convertLinks(*root, l.linkFiles(), &list, &count, nullptr, nullptr, &tooMany),
              OLD_DB::physDbSuccess);
    EXPECT_EQ(markLinkFields(list, count, compact), OLD_DB::physDbSuccess);
    // Marking writes into the files' own records, so the list can go before the results are
    // checked.
    freeLinkList(list, count);

    const PreQEDataFileInfo& a = l.files[0].info;
    EXPECT_EQ(+a.secondaryBufferLength, 12);
    EXPECT_EQ(+a.linkFieldCount, 2);
    EXPECT_EQ(l.files[0].field(0, compact)->linkField, 0);
    EXPECT_EQ(l.files[0].field(1, compact)->linkField, 1);
    EXPECT_EQ(l.files[0].field(1, compact)->secondaryOffset, 0);
    EXPECT_EQ(l.files[0].field(2, compact)->linkField, 1);
    EXPECT_EQ(l.files[0].field(2, compact)->secondaryOffset, 4);
    EXPECT_EQ(+l.files[1].info.secondaryBufferLength, 2);
    EXPECT_EQ(+l.files[1].info.linkFieldCount, 1);
    EXPECT_EQ(l.files[1].field(0, compact)->linkField, 1);
    EXPECT_EQ(+l.files[2].info.secondaryBufferLength, 0) << "to-fields are not marked";
    EXPECT_EQ(+l.files[2].info.linkFieldCount, 0);
  }

  // Records that name no file, and positions a file has no record for, are
  // passed over.
  PreQELinkInfo empty{};
  PreQEDataFileInfo noFields{};
  PreQELinkInfo outside{};
  outside.fromFile = &noFields;
  outside.pairCount = 1;
  // One entry for each case: a null record, a record without a from-file, and a record whose one
  // pair names position 0 of a file with no fields.
  PreQELinkInfo* list[] = {nullptr, &empty, &outside};
  EXPECT_EQ(markLinkFields(list, 3, true), OLD_DB::physDbSuccess);
  EXPECT_EQ(+noFields.secondaryBufferLength, 0);
}

TEST(LinkConversionTest, RunningOutOfMemoryAtAnyAllocationGivesTwoAndLeavesNothing) {
  Links l;
  DbJoinTree* inner = l.joinAB(1, l.link(4, l.f(0, u"x"), l.f(1, u"y")));
  DbJoinTree* root = l.join(1, inner, l.tableLeaf(2), l.link(4, l.f(1, u"z"), l.f(2, u"x")));
  const long live = hostAllocationCounts().live;
  bool reachedSuccess = false;
  // Each round lets n allocations succeed and fails just the next one, until the conversion needs
  // no more than n. The limit of 10 stops the loop if success never comes.
  for (long n = 0; n < 10 && !reachedSuccess; ++n) {
    SCOPED_TRACE(::testing::Message() << "allocation " << n << " fails");
    PreQELinkInfo** list = nullptr;
    std::uint16_t count = 0;
    bool tooMany = false;
    failHostAllocationAfter(n, true);
    LegacyResult result =
        convertLinks(*root, l.linkFiles(), &list, &count, nullptr, nullptr, &tooMany);
    // Switched off before anything is checked or freed, so the failure hits nothing but the
    // conversion.
    failHostAllocationAfter(-1);
    if (result.ok()) {
      reachedSuccess = true;
      EXPECT_EQ(count, 2);
      freeLinkList(list, count);
    } else {
      EXPECT_EQ(result, OLD_DB::physDbOutOfMemory);
      EXPECT_EQ(list, nullptr);
    }
    EXPECT_EQ(hostAllocationCounts().live, live);
  }
  // Without this check, a conversion that failed in all ten rounds would pass unnoticed.
  EXPECT_TRUE(reachedSuccess);
}

}  // namespace
}  // namespace vldb::testing
