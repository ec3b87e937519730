// Legacy query records in, SQL text and bound values out: one table of cases
// per part of the statement, over two small files.

#include "query_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>

#include "sqlite_dialect.h"

namespace vldb::legacy_sql {
namespace {

// A file as a legacy driver hands it out, with its fields' records.
struct TestFile {
  // names_ is filled completely before the records take pointers into it, since a growing vector
  // moves its strings and short ones take their characters with them. The records come before
  // info_, which stores their address and count.
  TestFile(std::string alias, std::string table, std::vector<std::pair<std::string, int16_t>> fields)
      : alias_(std::move(alias)), table_(std::move(table)) {
    for (auto& f : fields) names_.push_back(f.first);
    records_.resize(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      records_[i].name = names_[i].data();
      records_[i].fieldType = fields[i].second;
      records_[i].size = 8;
    }
    info_.name = alias_.data();
    info_.fieldCount = static_cast<int16_t>(records_.size());
    info_.fields = records_.data();
  }
  void select(int field) { records_[field].selected = 1; }
  // Hands out the address of info_, so the TestFile has to stay where it is until the query is
  // built. Links made with info() hold the same address, which is how a case names this file.
  FileInput input() const { return FileInput{"main", table_, &info_, false, names_}; }
  PreQEDataFileInfo* info() { return &info_; }

  // Owners of the characters that info_ and records_ point to; changing or moving these strings
  // can leave the pointers behind.
  std::string alias_, table_;
  std::vector<std::string> names_;
  std::vector<PreQEFieldInfo> records_;
  PreQEDataFileInfo info_{};
};

// Records the cases build, kept alive for the build.
struct Records {
  // Deques, because the legacy records refer to each other by address and a deque's emplace_back
  // leaves the existing elements where they are. A vector here would move them when it grows.
  std::deque<std::string> texts;
  std::deque<double> numbers;
  std::deque<std::int32_t> ints;
  std::deque<PreQERangeValue> pairs;
  std::deque<PreQERangeInfo> ranges;
  // The lists of pointers may move while a case fills them: input() takes their addresses only
  // after the case is done.
  std::vector<PreQERangeInfo*> rangeList;
  std::deque<PreQESelectionNode> nodes;
  std::deque<std::vector<PreQESelectionNode*>> children;
  std::deque<PreQELinkInfo> links;
  std::vector<PreQELinkInfo*> linkList;
  std::vector<PreQESortEntry> sortEntries;
  PreQESortInfo sort{};
  std::vector<PreQEGroupEntry> groupEntries;
  PreQEGroupInfo group{};
  std::deque<PreQEFieldDescriptor> descriptors;
  std::vector<PreQEFieldDescriptor*> descriptorList;
  std::deque<PreQEExpression> expressions;
  std::vector<PreQEExpression*> expressionList;
  PreQEQueryOptions options{};
  // options is passed on only once override() was called; otherwise the builder gets a null
  // pointer.
  bool withOptions = false;
  const PreQESelectionNode* selection = nullptr;
  // -1 for an ordinary query; for lookup reading, the number of the key field, counted from 0.
  int lookupField = -1;

  char* text(const std::string& s) { return texts.emplace_back(s).data(); }
  // Numbers are held in their legacy form, a hundred times the value: number(12.5) stores 1250,
  // and the case expects 12.5 to be bound.
  void* number(double v) { return &numbers.emplace_back(v * 100); }
  void* integer(std::int32_t v) { return &ints.emplace_back(v); }

  // One range entry; pairs of (lower, lowerIncluded, upper, upperIncluded).
  PreQERangeInfo* range(const char* alias, const char* field, int16_t type, int16_t include,
                        std::vector<PreQERangeValue> values) {
    PreQERangeInfo& r = ranges.emplace_back();
    r.alias = alias ? text(alias) : nullptr;
    r.condition.fieldName = text(field);
    r.condition.valueType = type;
    r.condition.include = include;
    r.condition.valueCount = static_cast<int16_t>(values.size());
    r.condition.values = nullptr;
    if (!values.empty()) {
      for (auto& v : values) pairs.push_back(v);
      r.condition.values = &pairs[pairs.size() - values.size()];
    }
    rangeList.push_back(&r);
    return &r;
  }
  // The same value as both ends, both included: the cases expect it as = and not as a pair of
  // comparisons.
  PreQERangeValue single(void* v) { return {v, 1, v, 1}; }
  // Node kind 4 refers to an entry by its position in rangeList, so the leaves count the range()
  // calls of the case from 0.
  PreQESelectionNode* leaf(int index) { return &nodes.emplace_back(PreQESelectionNode{4, static_cast<int16_t>(index), nullptr}); }
  // Kind 1 joins its children with AND and kind 2 with OR. The node keeps the address of the child
  // list, so the list is first moved into children, where it lives as long as the node. A child
  // may be null.
  PreQESelectionNode* inner(int16_t kind, std::vector<PreQESelectionNode*> kids) {
    auto& list = children.emplace_back(std::move(kids));
    return &nodes.emplace_back(PreQESelectionNode{kind, static_cast<int16_t>(list.size()), list.data()});
  }
  // Each pair is a field number in the from file and one in the to file. The cases show the types:
  // 3 inner, 4 left, 5 right, 6 full outer, 7 an inner join that compares with >.
  void link(PreQEDataFileInfo* from, PreQEDataFileInfo* to, int16_t type,
            std::vector<std::pair<int16_t, int16_t>> fieldPairs) {
    PreQELinkInfo& l = links.emplace_back();
    l = PreQELinkInfo{};
    l.fromFile = from;
    l.toFile = to;
    for (std::size_t i = 0; i < fieldPairs.size(); ++i) {
      l.fromFields[i] = fieldPairs[i].first;
      l.toFields[i] = fieldPairs[i].second;
    }
    l.pairCount = static_cast<int16_t>(fieldPairs.size());
    l.lookupType = type;
    linkList.push_back(&l);
  }
  // Aggregate 0 takes the field as it is; in the cases 1 becomes SUM and 6 COUNT(DISTINCT). With
  // expression 1 the name is that of an entry made by expression(), and no alias is given.
  PreQEFieldDescriptor* descriptor(const char* alias, const char* name, int16_t aggregate,
                                   int16_t expression) {
    PreQEFieldDescriptor& d = descriptors.emplace_back();
    d = PreQEFieldDescriptor{};
    d.size = 44;
    d.fieldName = text(name);
    d.alias = alias ? text(alias) : nullptr;
    d.aggregateCode = aggregate;
    d.isExpression = expression;
    descriptorList.push_back(&d);
    return &d;
  }
  void expression(const char* name, const char* sql) {
    expressions.push_back(PreQEExpression{10, text(name), text(sql)});
    expressionList.push_back(&expressions.back());
  }
  // In the cases clause 0 is the FROM text, 1 the selection and 2 the grouping. With replace 0, a
  // goes before the built text and b after it; with replace 1, a takes its place.
  void override(int clause, int16_t replace, const char* a, const char* b) {
    withOptions = true;
    options.clauses[clause] = PreQEClauseOverride{replace, a ? text(a) : nullptr, b ? text(b) : nullptr};
  }
};

// Three files for the cases to link. The type numbers recur in the range entries, where they
// decide how a value is read: 11 text, 9 a day number, 15 a day number with seconds, 6 and 7
// legacy numbers, 17 a 64-bit integer.
class QueryBuilderTest : public testing::Test {
 protected:
  QueryBuilderTest()
      : c_("C", "customers", {{"id", 17}, {"name", 11}, {"since", 9}, {"balance", 7}, {"seen", 15}}),
        o_("O", "orders", {{"id", 17}, {"customer", 17}, {"total", 6}}),
        p_("P", "products", {{"id", 17}, {"order", 17}}) {}

  // Call it after the case has filled r, and build at once: the result points into r and into the
  // fixture's files, so entries added later could leave it with stale addresses. The count takes
  // the first one, two or three files.
  QueryInput input(Records& r, int files) {
    QueryInput in;
    in.files.push_back(c_.input());
    if (files > 1) in.files.push_back(o_.input());
    if (files > 2) in.files.push_back(p_.input());
    in.ranges = r.rangeList.data();
    in.rangeCount = static_cast<int32_t>(r.rangeList.size());
    in.selection = r.selection;
    in.links = r.linkList.data();
    in.linkCount = static_cast<int16_t>(r.linkList.size());
    if (!r.sortEntries.empty()) {
      r.sort = PreQESortInfo{r.sortEntries.data(), static_cast<int16_t>(r.sortEntries.size())};
      in.sort = &r.sort;
    }
    if (!r.groupEntries.empty()) {
      r.group = PreQEGroupInfo{8, r.groupEntries.data(), static_cast<int16_t>(r.groupEntries.size())};
      in.group = &r.group;
    }
    in.descriptors = r.descriptorList.data();
    in.descriptorCount = static_cast<int16_t>(r.descriptorList.size());
    in.expressions = r.expressionList.data();
    in.expressionCount = static_cast<int32_t>(r.expressionList.size());
    in.options = r.withOptions ? &r.options : nullptr;
    in.lookupField = r.lookupField;
    in.toUtf8 = [](const char* s) -> std::optional<std::string> {
      if (s == nullptr) return std::nullopt;
      return std::string(s);
    };
    return in;
  }

  TestFile c_, o_, p_;
  // 3040001 is SQLite 3.40.1, recent enough for the right and full joins of the cases.
  SqliteDialect dialect_{3040001};
};

BoundValue real(double v) {
  BoundValue b;
  b.kind = BoundValue::real;
  b.realValue = v;
  return b;
}
BoundValue text(std::string v) {
  BoundValue b;
  b.kind = BoundValue::text;
  b.textValue = std::move(v);
  return b;
}
BoundValue integer(std::int64_t v) {
  BoundValue b;
  b.kind = BoundValue::integer;
  b.integerValue = v;
  return b;
}

// What each selection case starts with: one file, and name as its single selected field.
const char* kFrom = "SELECT \"C\".\"name\" FROM \"main\".\"customers\" AS \"C\"";

struct SelectionCase {
  const char* what;
  std::function<void(Records&)> make;
  std::string where;  // after " WHERE "
  std::vector<BoundValue> binds;
};

TEST_F(QueryBuilderTest, RangesBecomeConditionsWithBoundValues) {
  const SelectionCase cases[] = {
      {"equal", [](Records& r) { r.range("C", "name", 11, 1, {r.single(r.text("Smith"))}); },
       "\"C\".\"name\" = ?", {text("Smith")}},
      {"not equal keeps records without a value",
       [](Records& r) { r.range("C", "balance", 7, 0, {r.single(r.number(12.5))}); },
       "(\"C\".\"balance\" IS NULL OR NOT ((\"C\".\"balance\" = ?)))", {real(12.5)}},
      {"less than",
       [](Records& r) { r.range("C", "balance", 7, 1, {{nullptr, 0, r.number(0.07), 0}}); },
       "\"C\".\"balance\" < ?", {real(0.07)}},
      {"not less than",
       [](Records& r) { r.range("C", "balance", 7, 1, {{r.number(3), 1, nullptr, 0}}); },
       "\"C\".\"balance\" >= ?", {real(3)}},
      {"a range with one end open",
       [](Records& r) { r.range("C", "balance", 6, 1, {{r.number(1), 1, r.number(10), 0}}); },
       "\"C\".\"balance\" >= ? AND \"C\".\"balance\" < ?", {real(1), real(10)}},
      {"a list of values",
       [](Records& r) {
         r.range("C", "id", 17, 0, {r.single(new (&r.numbers.emplace_back()) double), r.single(nullptr)});
         r.rangeList.clear();
         r.ranges.clear();
         // Static, as the range keeps only their addresses and is read after this function has
         // returned.
         static std::int64_t one = 1, two = 2;
         r.range("C", "id", 17, 0, {r.single(&one), r.single(&two)});
       },
       "(\"C\".\"id\" IS NULL OR NOT ((\"C\".\"id\" = ?) OR (\"C\".\"id\" = ?)))",
       {integer(1), integer(2)}},
      {"like", [](Records& r) { r.range("C", "name", 11, 1, {r.single(r.text("VELORA_LIKESm?th*"))}); },
       "\"C\".\"name\" LIKE ? ESCAPE '\\'", {text("Sm_th%")}},
      {"starts with, % literal",
       [](Records& r) { r.range("C", "name", 11, 1, {r.single(r.text("VELORA_STARTWITH100%"))}); },
       "\"C\".\"name\" LIKE ? ESCAPE '\\'", {text("100\\%%")}},
      {"not like",
       [](Records& r) { r.range("C", "name", 11, 0, {r.single(r.text("VELORA_LIKE*a"))}); },
       "(\"C\".\"name\" IS NULL OR NOT ((\"C\".\"name\" LIKE ? ESCAPE '\\')))", {text("%a")}},
      {"a pair without bounds",
       [](Records& r) { r.range("C", "name", 11, 1, {{nullptr, 1, nullptr, 1}}); },
       "\"C\".\"name\" IS NOT NULL", {}},
      {"a date as its text",
       [](Records& r) {
         static std::int32_t date[3] = {2451544, -1, 0};
         r.range("C", "since", 9, 1, {r.single(date)});
       },
       "\"C\".\"since\" = ?", {text("2000-01-01")}},
      {"a date-time in one form",
       [](Records& r) {
         // Day number, then seconds of the day: 3723 is 01:02:03. The column goes through
         // datetime(), so both sides have the form with a space.
         static std::int32_t stamp[3] = {2451544, 3723, 0};
         r.range("C", "seen", 15, 1, {{stamp, 0, nullptr, 0}});
       },
       "datetime(\"C\".\"seen\") > ?", {text("2000-01-01 01:02:03")}},
      {"every entry holds without a tree",
       [](Records& r) {
         r.range("C", "name", 11, 1, {r.single(r.text("a"))});
         r.range("C", "balance", 7, 1, {{nullptr, 0, r.number(5), 1}});
       },
       "\"C\".\"name\" = ? AND \"C\".\"balance\" <= ?", {text("a"), real(5)}},
      {"the tree: any of, all of",
       [](Records& r) {
         r.range("C", "name", 11, 1, {r.single(r.text("a"))});
         r.range("C", "name", 11, 1, {r.single(r.text("b"))});
         r.range("C", "balance", 7, 1, {{nullptr, 0, r.number(5), 1}});
         // Leaves 0 and 1 are the two names, joined by OR; leaf 2 is the balance. The binds follow
         // the order in which the conditions stand in the text.
         r.selection = r.inner(1, {r.inner(2, {r.leaf(0), r.leaf(1)}), r.leaf(2)});
       },
       "((\"C\".\"name\" = ? OR \"C\".\"name\" = ?) AND \"C\".\"balance\" <= ?)",
       {text("a"), text("b"), real(5)}},
      {"a child left out adds no condition; entries outside the tree are not used",
       [](Records& r) {
         r.range("C", "name", 11, 1, {r.single(r.text("a"))});
         r.range("C", "name", 11, 1, {r.single(r.text("b"))});
         // The null child drops out of the AND, and entry 1, which no leaf refers to, puts neither
         // a condition nor a bind into the statement.
         r.selection = r.inner(1, {r.leaf(0), nullptr});
       },
       "\"C\".\"name\" = ?", {text("a")}},
      {"an any-of node with a child left out holds always",
       [](Records& r) {
         r.range("C", "name", 11, 1, {r.single(r.text("a"))});
         // Here the null child counts as true, and true OR anything is true, so the whole WHERE
         // goes, together with the bind of leaf 0.
         r.selection = r.inner(2, {r.leaf(0), nullptr});
       },
       "", {}},
      {"an expression field by its name",
       [](Records& r) {
         r.expression("Expr1001", "length(\"C\".\"name\")");
         static std::int32_t three = 3;
         r.range(nullptr, "Expr1001", 4, 1, {r.single(&three)});
       },
       "(length(\"C\".\"name\")) = ?", {integer(3)}},
  };
  c_.select(1);
  for (const SelectionCase& c : cases) {
    Records r;
    c.make(r);
    BuildFailure failure;
    auto built = buildQuery(input(r, 1), dialect_, &failure);
    // ASSERT and not EXPECT, since the next lines dereference the result.
    ASSERT_TRUE(built) << c.what << ": " << failure.message;
    // An empty where means that the keyword must be missing too, not just the condition behind it.
    EXPECT_EQ(built->sql, std::string(kFrom) + (c.where.empty() ? "" : " WHERE " + c.where)) << c.what;
    EXPECT_EQ(built->binds, c.binds) << c.what;
  }
}

struct StatementCase {
  const char* what;
  int files;
  std::function<void(Records&, TestFile&, TestFile&, TestFile&)> make;
  std::string sql;
};

TEST_F(QueryBuilderTest, LinksSortGroupComputedFieldsAndOverrides) {
  // The parameters c, o and p of the lambdas are the files and hide these strings, which serve the
  // expected SQL.
  const std::string c = "\"main\".\"customers\" AS \"C\"";
  const std::string o = "\"main\".\"orders\" AS \"O\"";
  const std::string p = "\"main\".\"products\" AS \"P\"";
  const StatementCase cases[] = {
      {"inner join", 2,
       [](Records& r, TestFile& c, TestFile& o, TestFile&) { r.link(c.info(), o.info(), 3, {{0, 1}}); },
       "SELECT \"C\".\"name\", \"O\".\"total\" FROM " + c + " INNER JOIN " + o +
           " ON \"C\".\"id\" = \"O\".\"customer\""},
      {"left, then right over three tables", 3,
       [](Records& r, TestFile& c, TestFile& o, TestFile& p) {
         r.link(c.info(), o.info(), 4, {{0, 1}});
         r.link(o.info(), p.info(), 5, {{0, 1}});
       },
       "SELECT \"C\".\"name\", \"O\".\"total\" FROM " + c + " LEFT OUTER JOIN " + o +
           " ON \"C\".\"id\" = \"O\".\"customer\" RIGHT OUTER JOIN " + p +
           " ON \"O\".\"id\" = \"P\".\"order\""},
      {"a link from a file not yet joined runs backwards", 3,
       [](Records& r, TestFile& c, TestFile& o, TestFile& p) {
         // When this link comes up, neither P nor O is in the statement, which starts with C. The
         // second link brings in O, and then this one is used from O's side: P LEFT JOIN O becomes
         // O RIGHT JOIN P. The ON condition keeps the link's own order of fields.
         r.link(p.info(), o.info(), 4, {{1, 0}});
         r.link(c.info(), o.info(), 6, {{0, 1}});
       },
       "SELECT \"C\".\"name\", \"O\".\"total\" FROM " + c + " FULL OUTER JOIN " + o +
           " ON \"C\".\"id\" = \"O\".\"customer\" RIGHT OUTER JOIN " + p +
           " ON \"P\".\"order\" = \"O\".\"id\""},
      {"comparison links and a file without links", 3,
       [](Records& r, TestFile& c, TestFile& o, TestFile&) {
         // Both pairs are compared with > and joined by AND. P has no link, so it comes in by a
         // CROSS JOIN.
         r.link(c.info(), o.info(), 7, {{0, 1}, {0, 0}});
       },
       "SELECT \"C\".\"name\", \"O\".\"total\" FROM " + c + " INNER JOIN " + o +
           " ON \"C\".\"id\" > \"O\".\"customer\" AND \"C\".\"id\" > \"O\".\"id\" CROSS JOIN " + p},
      {"sort and group", 1,
       [](Records& r, TestFile&, TestFile&, TestFile&) {
         // Sort code 2 is descending and 1 ascending, and the entries keep their order.
         r.sortEntries.push_back({r.text("balance"), r.text("C"), 2});
         r.sortEntries.push_back({r.text("name"), r.text("C"), 1});
         r.groupEntries.push_back({10, r.text("name"), r.text("C")});
       },
       "SELECT \"C\".\"name\" FROM " + c + " GROUP BY \"C\".\"name\" ORDER BY \"C\".\"balance\" DESC, \"C\".\"name\" ASC"},
      {"aggregates and an expression, in descriptor order", 1,
       [](Records& r, TestFile&, TestFile&, TestFile&) {
         // The descriptors decide the SELECT list and its order; name is also marked as selected
         // in the file, yet it appears once.
         r.descriptor("C", "name", 0, 0);
         r.descriptor("C", "balance", 1, 0);
         r.descriptor(nullptr, "Expr1001", 0, 1);
         r.descriptor("C", "id", 6, 0);
         r.expression("Expr1001", "upper(\"C\".\"name\")");
       },
       "SELECT \"C\".\"name\", SUM(\"C\".\"balance\"), (upper(\"C\".\"name\")), COUNT(DISTINCT \"C\".\"id\") FROM " + c},
      {"overrides before, after and instead", 1,
       [](Records& r, TestFile&, TestFile&, TestFile&) {
         r.range("C", "name", 11, 1, {r.single(r.text("a"))});
         r.groupEntries.push_back({10, r.text("name"), r.text("C")});
         r.override(0, 0, nullptr, " AS x");
         r.override(1, 0, "(", ") OR 1");
         // With replace 1 the name field of the group record is not used: id stands in its place.
         r.override(2, 1, "\"C\".\"id\"", nullptr);
       },
       "SELECT \"C\".\"name\" FROM " + c + " AS x WHERE (\"C\".\"name\" = ?) OR 1 GROUP BY \"C\".\"id\""},
      {"an override that replaces the selection drops its values", 1,
       [](Records& r, TestFile&, TestFile&, TestFile&) {
         r.range("C", "name", 11, 1, {r.single(r.text("a"))});
         // An empty replacement leaves no condition, and the WHERE keyword goes with it.
         r.override(1, 1, "", nullptr);
       },
       "SELECT \"C\".\"name\" FROM " + c},
      {"lookup reading compares the key field with one value", 1,
       [](Records& r, TestFile&, TestFile&, TestFile&) {
         r.range("C", "name", 11, 1, {r.single(r.text("a"))});
         // Field 0 of the file is id; the range on name has no part in the statement.
         r.lookupField = 0;
       },
       "SELECT \"C\".\"name\" FROM " + c + " WHERE \"C\".\"id\" = ?"},
  };
  for (const StatementCase& sc : cases) {
    TestFile cf("C", "customers", {{"id", 17}, {"name", 11}, {"since", 9}, {"balance", 7}, {"seen", 15}});
    TestFile of("O", "orders", {{"id", 17}, {"customer", 17}, {"total", 6}});
    TestFile pf("P", "products", {{"id", 17}, {"order", 17}});
    cf.select(1);
    of.select(2);
    std::swap(c_, cf);
    std::swap(o_, of);
    std::swap(p_, pf);
    // The swap moves the members. A short alias is usually stored inside its string object, so
    // after the move the pointer in info_ would still lead to the object it came from; the lines
    // below set the pointers to the fixture's own members.
    c_.info_.name = c_.alias_.data();
    o_.info_.name = o_.alias_.data();
    p_.info_.name = p_.alias_.data();
    c_.info_.fields = c_.records_.data();
    o_.info_.fields = o_.records_.data();
    p_.info_.fields = p_.records_.data();
    for (std::size_t i = 0; i < c_.records_.size(); ++i) c_.records_[i].name = c_.names_[i].data();
    for (std::size_t i = 0; i < o_.records_.size(); ++i) o_.records_[i].name = o_.names_[i].data();
    for (std::size_t i = 0; i < p_.records_.size(); ++i) p_.records_[i].name = p_.names_[i].data();
    Records r;
    // Only now, as the links take the addresses of the fixture's info records, the ones input()
    // passes on.
    sc.make(r, c_, o_, p_);
    BuildFailure failure;
    auto built = buildQuery(input(r, sc.files), dialect_, &failure);
    ASSERT_TRUE(built) << sc.what << ": " << failure.message;
    EXPECT_EQ(built->sql, sc.sql) << sc.what;
  }
}

TEST_F(QueryBuilderTest, TheCommandPartsAreWhatRuns) {
  Records r;
  c_.select(1);
  r.range("C", "name", 11, 1, {r.single(r.text("a"))});
  r.sortEntries.push_back({r.text("name"), r.text("C"), 1});
  auto built = buildQuery(input(r, 1), dialect_, nullptr);
  ASSERT_TRUE(built);
  const CommandParts& parts = built->parts;
  // Only the joined text is checked, so it does not matter where the SELECT text is divided
  // between the two.
  EXPECT_EQ(parts.opening1 + parts.opening2, "SELECT \"C\".\"name\"");
  EXPECT_EQ(parts.firstKeyword + parts.firstText, " FROM \"main\".\"customers\" AS \"C\"");
  EXPECT_EQ(parts.secondKeyword + parts.secondText, " WHERE \"C\".\"name\" = ?");
  EXPECT_EQ(parts.thirdText, "");
  EXPECT_EQ(parts.closingKeyword + parts.closingText, " ORDER BY \"C\".\"name\" ASC");
  ASSERT_EQ(built->columns.size(), 1u);
  EXPECT_EQ(built->columns[0].file, 0);
  // file and field are positions: file 0 is customers, and field 1 is its name.
  EXPECT_EQ(built->columns[0].field, 1);
}

TEST_F(QueryBuilderTest, NamesAreQuotedAndNeverSpliced) {
  // Quotes inside a name are doubled, so we"ird is written "we""ird" and a name cannot end its own
  // quotes.
  TestFile odd("a\"b", "we\"ird", {{"x\" OR 1 --", 11}});
  odd.select(0);
  Records r;
  r.range("a\"b", "x\" OR 1 --", 11, 1, {r.single(r.text("'; DROP TABLE t; --"))});
  // input() sets up customers; the odd file then takes its place, and the range above names it by
  // its alias.
  QueryInput in = input(r, 1);
  in.files[0] = odd.input();
  auto built = buildQuery(in, dialect_, nullptr);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->sql,
            "SELECT \"a\"\"b\".\"x\"\" OR 1 --\" FROM \"main\".\"we\"\"ird\" AS \"a\"\"b\" "
            "WHERE \"a\"\"b\".\"x\"\" OR 1 --\" = ?");
  // The value goes through a ? marker and reaches the binds unchanged, with its quote and
  // semicolons.
  EXPECT_EQ(built->binds, std::vector<BoundValue>{text("'; DROP TABLE t; --")});
}

TEST_F(QueryBuilderTest, WhatCannotBeExpressedIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    std::function<void(Records&)> make;
    // 7 where the records refer to something that is not there, 8 where they ask for what the
    // builder or the dialect does not support.
    std::int32_t code;
    const char* message;
  } cases[] = {
      {"an unknown lookup type", [this](Records& r) { r.link(c_.info(), o_.info(), 12, {{0, 1}}); }, 8,
       "links of lookup type 12 are not supported"},
      {"outer links of two kinds between one pair",
       [this](Records& r) {
         r.link(c_.info(), o_.info(), 4, {{0, 1}});
         r.link(c_.info(), o_.info(), 6, {{0, 0}});
       },
       8, "links of different kinds between the same files are not supported"},
      {"a link to a file not in the query",
       [](Records& r) {
         // A record of no file in the query, static because the link keeps its address.
         static PreQEDataFileInfo stranger{};
         r.link(&stranger, &stranger, 3, {{0, 0}});
       },
       7, "a link names a file that is not one of the query's"},
      {"a field number beyond the file", [this](Records& r) { r.link(c_.info(), o_.info(), 3, {{9, 1}}); }, 7,
       "field number 9 is not a field of file 0"},
      {"an unknown field", [](Records& r) { r.range("C", "nope", 11, 1, {r.single(r.text("a"))}); }, 7,
       "no field nope in table C"},
      {"an unknown aggregate", [](Records& r) { r.descriptor("C", "balance", 9, 0); }, 8,
       "aggregate code 9 is not supported"},
      {"an unknown sort code", [](Records& r) { r.sortEntries.push_back({r.text("name"), r.text("C"), 7}); }, 8,
       "sort code 7 is not supported"},
      {"a pattern as a bound",
       [](Records& r) { r.range("C", "name", 11, 1, {{r.text("VELORA_LIKEa"), 1, nullptr, 0}}); }, 8,
       "a pattern as the bound of a range"},
      {"a blob value", [](Records& r) { r.range("C", "name", 14, 1, {r.single(r.integer(1))}); }, 8,
       "selections on values of type 14 are not supported"},
  };
  c_.select(1);
  for (const Case& c : cases) {
    Records r;
    c.make(r);
    BuildFailure failure;
    EXPECT_FALSE(buildQuery(input(r, 2), dialect_, &failure)) << c.what;
    EXPECT_EQ(failure.code, c.code) << c.what;
    EXPECT_EQ(failure.message, c.message) << c.what;
  }
}

TEST_F(QueryBuilderTest, RightAndFullJoinsNeedAnSqliteThatRunsThem) {
  Records r;
  c_.select(1);
  r.link(c_.info(), o_.info(), 6, {{0, 1}});
  // 3038000 is SQLite 3.38.0, one minor version before the first with full joins; the statement is
  // refused when it is built, not when it runs.
  SqliteDialect older(3038000);
  BuildFailure failure;
  EXPECT_FALSE(buildQuery(input(r, 2), older, &failure));
  EXPECT_EQ(failure.code, 8);
  EXPECT_EQ(failure.message, "FULL OUTER JOIN is not supported by this database");
}

}  // namespace
}  // namespace vldb::legacy_sql
