// Record selection towards the legacy driver: tables of host selection trees
// against the range lists and expression trees they must give (every
// operator, ranges, lists, negation, all-of and any-of mixes, fields of
// several tables, expression fields, time conditions), the legacy layout of
// every value type byte by byte, selections that cannot be walked, and
// running out of memory at every allocation of either allocator.

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver/selection_conversion.h"
#include "driver/standard_allocations.h"
#include "model/query_request.h"
#include "query_host.h"
#include "support/host_memory.h"

namespace vldb::testing {
namespace {

// Text bounds are converted to this code page. u"abc" becomes the bytes abc and a terminator,
// while the character U+65E5 has no form in it and is refused with 11.
constexpr std::uint32_t kCodePage = 1252;

// A host's tables T and U and fields of every kind the conversion treats
// apart.
struct Selection {
  // The host must stay the first member: members are initialised in the order they are declared,
  // and the tables and fields below are obtained by calls on it.
  QueryHost host;
  TableInfo* t = host.table(u"T");
  TableInfo* u = host.table(u"U", u"Other");
  TableInfo* unnamed = host.table(u"");
  FieldInfo* a = host.field(t, u"A");
  FieldInfo* b = host.field(u, u"B");
  FieldInfo* s = host.field(t, u"S", stringValue, 40);
  FieldInfo* n = host.field(t, u"N", numberValue, 8);
  FieldInfo* c = host.field(t, u"C", currencyValue, 8);
  // E belongs to T, yet its condition is expected as "-.E": for an expression field the conversion
  // leaves the alias null even when a table is present.
  FieldInfo* e = host.field(t, u"E", int32sValue, 4, FieldKind_Expression);
  FieldInfo* m = host.field(t, u"M", timeValue, 12);
  FieldInfo* x = host.field(nullptr, u"X");
  FieldInfo* y = host.field(unnamed, u"Y");

  // Operators are passed as plain numbers, so the table can also hold numbers that must be
  // refused, such as 0 and 13.
  SelectionNode* is(FieldInfo* f, std::int32_t op, std::int32_t v) {
    return host.term(f, op, host.int32(v));
  }
  // Compares a field with field B instead of with a value. Such a term gives no range. An all-of
  // can drop it and still select every wanted record, but an any-of cannot: "A = 5 or reference"
  // reduced to "A = 5" would lose the records that satisfy the reference alone.
  SelectionNode* reference(FieldInfo* f) {
    return host.term(f, Comparison_Equal, host.fieldReference(b));
  }
};

std::string boundText(const void* bound, std::int16_t type) {
  if (bound == nullptr) return "*";
  switch (type) {
    case numberValue:
    case currencyValue: {
      double d;
      std::memcpy(&d, bound, sizeof d);
      // std::to_string prints six decimals, and the cut keeps one of them: 1250.0 is printed as
      // "1250.000000", the point is at index 4, and the first 6 characters are "1250.0".
      return std::to_string(d).substr(0, std::to_string(d).find('.') + 2);
    }
    case stringValue: return static_cast<const char*>(bound);
    default: {
      std::int32_t i;
      // Reads the first four bytes whatever the length of the bound. For a reduced time this is
      // the time of day; for a time record left whole it is the leading member, -1 when there is
      // no date, which is how "=-1" comes about in the time list case.
      std::memcpy(&i, bound, sizeof i);
      return std::to_string(i);
    }
  }
}

// "alias.name type size include pairs", a pair "=v" for a single value,
// otherwise "[lo..hi)" with its inclusion marks, "*" for a missing bound.
std::string rangesText(PreQERangeInfo** ranges, std::uint32_t count) {
  std::string text;
  for (std::uint32_t i = 0; i < count; ++i) {
    const PreQERangeInfo& r = *ranges[i];
    const PreQERangeCondition c = r.condition;
    if (i != 0) text += "; ";
    // A condition "A equals 5" comes out as "T.A 4 4 1 =5": alias and field, value type 4, value
    // size 4, include 1, then its pairs. A null alias is printed as "-".
    text += std::string(r.alias ? r.alias : "-") + "." + c.fieldName + " " +
            std::to_string(c.valueType) + " " + std::to_string(c.valueSize) + " " +
            std::to_string(c.include);
    for (std::int16_t j = 0; j < c.valueCount; ++j) {
      const PreQERangeValue p = c.values[j];
      // The pointers are compared, not the values behind them: a single value is recognised by
      // both bounds sharing one block. A pair of two missing bounds also has equal pointers, so
      // the null check sends it to the bracket form and gives "[*..*]".
      if (p.lower != nullptr && p.lower == p.upper && p.lowerIncluded && p.upperIncluded) {
        text += " =" + boundText(p.lower, c.valueType);
      } else {
        text += std::string(" ") + (p.lowerIncluded ? "[" : "(") + boundText(p.lower, c.valueType) +
                ".." + boundText(p.upper, c.valueType) + (p.upperIncluded ? "]" : ")");
      }
    }
  }
  return text;
}

// Writes the tree recursively as one line. The numbers in a result such as
// "all(0,any(1,all(2,3)))" are positions in the range list printed by rangesText.
std::string expressionText(const PreQESelectionNode* node) {
  if (node == nullptr) return "-";
  // In a leaf the count is not a number of children but the index of a range in the list handed
  // out beside the tree.
  if (node->nodeKind == OLD_DB::rangeLeafNode) return std::to_string(node->count);
  std::string text = node->nodeKind == OLD_DB::allOfNode ? "all(" : "any(";
  for (std::int16_t i = 0; i < node->count; ++i)
    text += (i ? "," : "") + expressionText(node->children[i]);
  return text + ")";
}

// One conversion, everything it handed out given back when done.
struct Converted {
  DbError result = -1;
  // The outputs start with values the conversion would not produce by itself, the address of a
  // static and a count of 77. An output that still holds them was not written, which a null or a 0
  // could not show.
  PreQERangeInfo** ranges = reinterpret_cast<PreQERangeInfo**>(&sentinel);
  std::uint32_t count = 77;
  PreQESelectionNode* expression = reinterpret_cast<PreQESelectionNode*>(&sentinel);
  static inline int sentinel = 0;

  Converted(const SelectionNode* root, bool withExpression = true, std::uint16_t cap = 1) {
    result = convertSelection(root, &ranges, &count, cap, withExpression ? &expression : nullptr,
                              kCodePage);
  }
  ~Converted() {
    if (result != 0) return;
    freeRangeList(ranges, count);
    // The sentinel remains here when no expression was asked for. Without this check the address
    // of a static integer would be freed.
    if (expression != reinterpret_cast<PreQESelectionNode*>(&sentinel))
      freeSelectionExpression(expression);
  }
  // A failed conversion leaves the range list and the count unwritten but sets the expression to
  // null. The check therefore holds only for conversions asked for an expression, so a failing
  // case in the table must not use "none".
  bool handedOutNothing() const {
    return ranges == reinterpret_cast<PreQERangeInfo**>(&sentinel) && count == 77 &&
           expression == nullptr;
  }
  std::string text() const { return rangesText(ranges, count); }
};

// When result is not 0, the expected ranges are not compared. The name becomes part of the test's
// name and must stay unique after other characters have turned into underscores.
struct Case {
  const char* name;
  std::function<SelectionNode*(Selection&)> build;
  DbError result;
  const char* ranges;
  const char* expression;  // "none" for a conversion asked for no expression
  // Passed to convertSelection as it is. The two rows that set it to 0 expect their pattern terms
  // to disappear without an error.
  std::uint16_t cap = 1;
};

// Negation takes two forms. Equality, pattern and unbounded operators keep their pairs and set
// include to 0. The order comparisons turn into the opposite range with include 1: "not less than"
// 5 is "[5..*)". A refused root, term or value answers 11, a null child or one of a wrong kind 12.
const Case kCases[] = {
    // Every comparison of a single value.
    {"equal", [](Selection& q) { return q.is(q.a, 1, 5); }, 0, "T.A 4 4 1 =5", "0"},
    {"not equal", [](Selection& q) { return q.is(q.a, 2, 5); }, 0, "T.A 4 4 0 =5", "0"},
    {"less than", [](Selection& q) { return q.is(q.a, 3, 5); }, 0, "T.A 4 4 1 (*..5)", "0"},
    {"not less than", [](Selection& q) { return q.is(q.a, 4, 5); }, 0, "T.A 4 4 1 [5..*)", "0"},
    {"greater than", [](Selection& q) { return q.is(q.a, 5, 5); }, 0, "T.A 4 4 1 (5..*)", "0"},
    {"not greater than", [](Selection& q) { return q.is(q.a, 6, 5); }, 0, "T.A 4 4 1 (*..5]", "0"},
    {"unbounded", [](Selection& q) { return q.is(q.a, 11, 5); }, 0, "T.A 4 4 1 [*..*]", "0"},
    {"not unbounded", [](Selection& q) { return q.host.term(q.a, 12, nullptr); }, 0,
     "T.A 4 4 0 [*..*]", "0"},
    // Patterns, which need a legacy driver that reads ranges of values.
    {"like", [](Selection& q) { return q.host.term(q.s, 7, q.host.string(u"Sm")); }, 0,
     "T.S 11 20 1 =VELORA_LIKESm", "0"},
    {"not like", [](Selection& q) { return q.host.term(q.s, 8, q.host.string(u"Sm")); }, 0,
     "T.S 11 20 0 =VELORA_LIKESm", "0"},
    {"starts with", [](Selection& q) { return q.host.term(q.s, 9, q.host.string(u"Sm")); }, 0,
     "T.S 11 20 1 =VELORA_STARTWITHSm", "0"},
    {"not starts with", [](Selection& q) { return q.host.term(q.s, 10, q.host.string(u"Sm")); },
     0, "T.S 11 20 0 =VELORA_STARTWITHSm", "0"},
    {"pattern of a number", [](Selection& q) { return q.host.term(q.s, 9, q.host.int32(-5)); },
     0, "T.S 11 20 1 =VELORA_STARTWITH-5", "0"},
    {"like a list",
     [](Selection& q) {
       return q.host.term(q.s, 7, q.host.list({q.host.string(u"a"), q.host.string(u"b")}));
     },
     0, "T.S 11 20 1 =VELORA_LIKEa =VELORA_LIKEb", "0"},
    {"starts with, ranges not read",
     [](Selection& q) { return q.host.term(q.s, 9, q.host.string(u"Sm")); }, 0, "", "-", 0},
    // Ranges and lists.
    {"range",
     [](Selection& q) { return q.host.term(q.a, 1, q.host.range(q.host.int32(1), 1, q.host.int32(10), 0)); },
     0, "T.A 4 4 1 [1..10)", "0"},
    {"range without a lower bound",
     [](Selection& q) { return q.host.term(q.a, 1, q.host.range(nullptr, 1, q.host.int32(10), 1)); },
     0, "T.A 4 4 1 [*..10]", "0"},
    {"range without bounds",
     [](Selection& q) { return q.host.term(q.a, 2, q.host.range(nullptr, 0, nullptr, 0)); }, 0,
     "T.A 4 4 0 (*..*)", "0"},
    {"not in a list",
     [](Selection& q) {
       return q.host.term(q.a, 2, q.host.list({q.host.int32(1), q.host.int32(2), q.host.int32(3)}));
     },
     0, "T.A 4 4 0 =1 =2 =3", "0"},
    {"list of a value and a range",
     [](Selection& q) {
       return q.host.term(q.a, 1, q.host.list({q.host.int32(1),
                                               q.host.range(q.host.int32(5), 1, q.host.int32(9), 0)}));
     },
     0, "T.A 4 4 1 =1 [5..9)", "0"},
    {"empty list", [](Selection& q) { return q.host.term(q.a, 1, q.host.list({})); }, 0, "T.A 4 4 1",
     "0"},
    // Values in the legacy layout and fields of several kinds.
    {"number", [](Selection& q) { return q.host.term(q.n, 1, q.host.single(numberValue, 12.5)); },
     0, "T.N 6 8 1 =1250.0", "0"},
    {"currency",
     [](Selection& q) {
       // The host's currency is an integer with four implied decimals, the legacy one a double in
       // hundredths: 125000 stands for 12.5 and becomes 1250.0, the same as the number 12.5 in the
       // row above.
       return q.host.term(q.c, 1, q.host.single(currencyValue, std::int64_t{125000}));
     },
     0, "T.C 7 8 1 =1250.0", "0"},
    {"string", [](Selection& q) { return q.host.term(q.s, 1, q.host.string(u"abc")); }, 0,
     "T.S 11 20 1 =abc", "0"},
    {"expression field", [](Selection& q) { return q.is(q.e, 1, 5); }, 0, "-.E 4 4 1 =5", "0"},
    {"field without table", [](Selection& q) { return q.is(q.x, 1, 5); }, 0, "-.X 4 4 1 =5", "0"},
    {"table without alias", [](Selection& q) { return q.is(q.y, 1, 5); }, 0, "-.Y 4 4 1 =5", "0"},
    // Time conditions keep the time of day of their first pair.
    {"time", [](Selection& q) { return q.host.term(q.m, 1, q.host.time(3600)); }, 0,
     "T.M 10 12 1 =3600", "0"},
    {"time range",
     [](Selection& q) { return q.host.term(q.m, 1, q.host.range(q.host.time(60), 1, q.host.time(120), 0)); },
     0, "T.M 10 12 1 [60..120)", "0"},
    {"time after",
     [](Selection& q) { return q.host.term(q.m, 5, q.host.time(60)); }, 0, "T.M 10 12 1 (60..*)", "0"},
    {"time list: the first pair only",
     [](Selection& q) { return q.host.term(q.m, 1, q.host.list({q.host.time(1), q.host.time(2)})); },
     0, "T.M 10 12 1 =1 =-1", "0"},
    {"time unbounded", [](Selection& q) { return q.host.term(q.m, 11, nullptr); }, 0,
     "T.M 10 12 1 [*..*]", "0"},
    {"time with a number is left out", [](Selection& q) { return q.is(q.m, 1, 5); }, 0, "", "-"},
    {"time with no pair is left out", [](Selection& q) { return q.host.term(q.m, 1, q.host.list({})); },
     0, "", "-"},
    // All-of and any-of.
    {"all-of with a reference",
     [](Selection& q) { return q.host.allOf({q.is(q.a, 1, 5), q.reference(q.b)}); }, 0,
     "T.A 4 4 1 =5", "all(0)"},
    {"any-of of two tables",
     [](Selection& q) { return q.host.anyOf({q.is(q.a, 1, 5), q.is(q.b, 3, 7)}); }, 0,
     "T.A 4 4 1 =5; U.B 4 4 1 (*..7)", "any(0,1)"},
    {"any-of with a reference is left out",
     [](Selection& q) { return q.host.anyOf({q.is(q.a, 1, 5), q.reference(q.b)}); }, 0, "", "-"},
    {"any-of with a reference, no expression",
     [](Selection& q) { return q.host.anyOf({q.is(q.a, 1, 5), q.reference(q.b)}); }, 0,
     "T.A 4 4 1 =5", "none"},
    {"all-of over a partial any-of",
     [](Selection& q) {
       // The range on A is in the list at index 0, but the expression refers to index 1 alone,
       // because the any-of around A also holds a reference and cannot be reduced to A = 1.
       // Whoever reads the list must follow the expression and not take every range as a
       // condition.
       return q.host.allOf({q.host.anyOf({q.is(q.a, 1, 1), q.reference(q.b)}), q.is(q.b, 1, 7)});
     },
     0, "T.A 4 4 1 =1; U.B 4 4 1 =7", "all(1)"},
    {"nested mix",
     [](Selection& q) {
       // Ranges are numbered in the order a depth-first walk meets their terms: A = 1 is 0, B is
       // 1, the second condition on A is 2 and the pattern is 3. Two conditions on the same field
       // stay separate.
       return q.host.allOf(
           {q.is(q.a, 1, 1),
            q.host.anyOf({q.is(q.b, 2, 2), q.host.allOf({q.is(q.a, 4, 3),
                                                         q.host.term(q.s, 9, q.host.string(u"x"))})})});
     },
     0, "T.A 4 4 1 =1; U.B 4 4 0 =2; T.A 4 4 1 [3..*); T.S 11 20 1 =VELORA_STARTWITHx",
     "all(0,any(1,all(2,3)))"},
    {"pattern left out of an all-of", [](Selection& q) {
       // The pattern is dropped before it takes an index, so the condition on A is range 0 and not
       // 1.
       return q.host.allOf({q.host.term(q.s, 7, q.host.string(u"x")), q.is(q.a, 1, 2)});
     }, 0, "T.A 4 4 1 =2", "all(0)", 0},
    {"all-of without children", [](Selection& q) { return q.host.allOf({}); }, 0, "", "all()"},
    {"root of kind 4", [](Selection& q) { return q.host.node(4); }, 0, "", "-"},
    {"root of kind 9", [](Selection& q) { return q.host.node(9); }, 0, "", "-"},
    // Selections that cannot be walked hand out nothing.
    {"null root", [](Selection&) { return nullptr; }, 11, "", "-"},
    {"root of kind 0", [](Selection& q) { return q.host.node(0); }, 11, "", "-"},
    {"root of kind 5", [](Selection& q) { return q.host.node(5); }, 11, "", "-"},
    {"child of kind 0", [](Selection& q) { return q.host.allOf({q.is(q.a, 1, 1), q.host.node(0)}); },
     12, "", "-"},
    {"child of kind 4", [](Selection& q) { return q.host.anyOf({q.is(q.a, 1, 1), q.host.node(4)}); },
     12, "", "-"},
    {"null child", [](Selection& q) { return q.host.allOf({q.is(q.a, 1, 1), nullptr}); }, 12, "", "-"},
    {"term node without term", [](Selection& q) { return q.host.node(3); }, 11, "", "-"},
    {"term without field", [](Selection& q) { return q.host.term(nullptr, 1, q.host.int32(1)); },
     11, "", "-"},
    {"unknown operator part way",
     [](Selection& q) { return q.host.allOf({q.is(q.a, 1, 1), q.is(q.b, 1, 2), q.is(q.a, 13, 3)}); },
     11, "", "-"},
    {"operator 0", [](Selection& q) { return q.is(q.a, 0, 3); }, 11, "", "-"},
    {"less than a range",
     [](Selection& q) { return q.host.term(q.a, 3, q.host.range(q.host.int32(1), 1, nullptr, 0)); },
     11, "", "-"},
    {"equal to nothing", [](Selection& q) { return q.host.term(q.a, 1, nullptr); }, 11, "", "-"},
    {"list with a null entry",
     [](Selection& q) { return q.host.term(q.a, 1, q.host.list({q.host.int32(1), nullptr})); }, 11,
     "", "-"},
    {"list in a list",
     [](Selection& q) { return q.host.term(q.a, 1, q.host.list({q.host.list({q.host.int32(1)})})); },
     11, "", "-"},
    {"like a range",
     [](Selection& q) { return q.host.term(q.s, 7, q.host.range(q.host.int32(1), 1, nullptr, 0)); },
     11, "", "-"},
    {"range without its record",
     [](Selection& q) { return q.host.term(q.a, 1, q.host.value(kindRange, int32sValue, nullptr)); },
     11, "", "-"},
    {"list without its record",
     [](Selection& q) { return q.host.term(q.a, 1, q.host.value(kindMultiple, int32sValue, nullptr)); },
     11, "", "-"},
    {"value of an unknown type",
     [](Selection& q) { return q.host.term(q.a, 1, q.host.single(19, std::int32_t{1})); }, 11, "", "-"},
    {"value of type 12",
     [](Selection& q) { return q.host.term(q.a, 1, q.host.single(12, std::int32_t{1})); }, 11, "", "-"},
    {"value not set",
     [](Selection& q) { return q.host.term(q.a, 4, q.host.single(notSetValue, std::int32_t{1})); }, 11,
     "", "-"},
    {"text without a form in the code page",
     [](Selection& q) { return q.host.term(q.s, 1, q.host.string(u"\u65e5")); }, 11, "", "-"},
};

class SelectionConversionTest : public ::testing::TestWithParam<Case> {};

TEST_P(SelectionConversionTest, GivesItsRangesAndExpression) {
  const Case& c = GetParam();
  Selection q;
  const SelectionNode* root = c.build(q);
  // The tree is built before this count is taken, and q outlives the last check, so blocks
  // belonging to the host's records stay out of the balance.
  const long live = hostAllocationCounts().live;
  {
    const bool withExpression = std::string(c.expression) != "none";
    Converted converted(root, withExpression, c.cap);
    ASSERT_EQ(converted.result, c.result);
    if (c.result != 0) {
      EXPECT_TRUE(converted.handedOutNothing());
    } else {
      EXPECT_EQ(converted.text(), c.ranges);
      // An empty result must be a null list, and a null list must come with a count of 0; an
      // allocated list of no entries would fail here.
      EXPECT_EQ(converted.ranges == nullptr, converted.count == 0);
      if (withExpression) {
        EXPECT_EQ(expressionText(converted.expression), c.expression);
      }
    }
  }
  EXPECT_EQ(hostAllocationCounts().live, live) << "everything given back";
}

INSTANTIATE_TEST_SUITE_P(Trees, SelectionConversionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names.
                           // "starts with, ranges not read" becomes
                           // "starts_with__ranges_not_read", one underscore for the comma and one
                           // for the blank. The cast is needed because std::isalnum is undefined
                           // for negative char values.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// ---- The legacy layout of every value type ---------------------------------------

struct LayoutCase {
  std::uint32_t type;
  std::vector<std::uint8_t> data;      // the host layout
  std::vector<std::uint8_t> expected;  // the legacy value's bytes
};

// Copies the object as it lies in memory. For a literal such as u"ab" T is an array of three
// characters, so the terminator is included and the result is 6 bytes.
template <class T>
std::vector<std::uint8_t> bytesOf(const T& value) {
  std::vector<std::uint8_t> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Three rows differ between the two columns: a number is multiplied by 100, a currency integer
// becomes a double after division by 100 (-125000 to -1250.0), and a string is narrowed to the
// code page. The other rows must come through byte for byte, including memo text, which stays in
// 16-bit characters.
std::vector<LayoutCase> layoutCases() {
  // Each record marks the part it lacks with -1: the date has no time of day, the time no day; the
  // stamp has both.
  const DbDateTime date{2451544, -1, 0}, time{-1, 3600, 0}, stamp{2451544, 60, 0};
  const DbDecimal decimal{14, 2, 0x80, 1, 12345};
  void* handle = reinterpret_cast<void*>(std::uintptr_t{0x1234});
  return {
      {int8sValue, {0xFE}, {0xFE}},
      {int8uValue, {0xFE}, {0xFE}},
      {int16sValue, bytesOf(std::int16_t{-2}), bytesOf(std::int16_t{-2})},
      {int16uValue, bytesOf(std::uint16_t{65534}), bytesOf(std::uint16_t{65534})},
      {int32sValue, bytesOf(std::int32_t{-70000}), bytesOf(std::int32_t{-70000})},
      {int32uValue, bytesOf(std::uint32_t{4000000000u}), bytesOf(std::uint32_t{4000000000u})},
      {numberValue, bytesOf(12.5), bytesOf(1250.0)},
      {currencyValue, bytesOf(std::int64_t{-125000}), bytesOf(-1250.0)},
      {booleanValue, bytesOf(std::int16_t{-1}), bytesOf(std::int16_t{-1})},
      {dateValue, bytesOf(date), bytesOf(date)},
      {timeValue, bytesOf(time), bytesOf(time)},  // a time value of a field of another type
      {stringValue, bytesOf(u"ab"), {'a', 'b', 0}},
      {memoValue, bytesOf(u"ab"), bytesOf(u"ab")},
      {blobValue, bytesOf(handle), bytesOf(handle)},  // the slot: no new block
      {dateTimeValue, bytesOf(stamp), bytesOf(stamp)},
      {decimalValue, bytesOf(decimal), bytesOf(decimal)},
      {int64sValue, bytesOf(std::int64_t{-5}), bytesOf(std::int64_t{-5})},
      {int64uValue, bytesOf(std::uint64_t{5}), bytesOf(std::uint64_t{5})},
      {opaqueValue, bytesOf(std::uint32_t{0xA1B2C3D4}), bytesOf(std::uint32_t{0xA1B2C3D4})},
      {interfaceValue, bytesOf(handle), bytesOf(handle)},  // the pointer: no new reference
  };
}

TEST(SelectionLegacyLayoutTest, EveryValueTypeByteByByte) {
  for (const LayoutCase& c : layoutCases()) {
    SCOPED_TRACE("value type " + std::to_string(c.type));
    QueryHost host;
    TableInfo* table = host.table(u"T");
    // The field's type says how the legacy driver reads the bound; a time
    // field would reduce it, so a time value is compared on a date-time field.
    FieldInfo* field = host.field(table, u"F", c.type == timeValue ? dateTimeValue : c.type, 8);
    std::vector<std::uint8_t> data = c.data;
    data.resize(data.size() + 8, 0);
    SelectionTerm term{sizeof(SelectionTerm), field, Comparison_Equal,
                       host.value(kindSingle, c.type, data.data())};
    PreQERangeCondition* condition = nullptr;
    char* alias = nullptr;
    ASSERT_EQ(convertTerm(&term, &condition, &alias, 1, kCodePage), 0);
    ASSERT_NE(condition, nullptr);
    EXPECT_STREQ(alias, "T");
    ASSERT_EQ(condition->valueCount, 1);
    // The pair is byte-packed: its members are read into variables.
    const void* lower = condition->values[0].lower;
    const void* upper = condition->values[0].upper;
    // A single value shares one block between lower and upper, so code that frees a condition must
    // release it once.
    EXPECT_EQ(lower, upper);
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(lower, static_cast<void*>(data.data())) << "a copy of its own";
    EXPECT_EQ(std::memcmp(lower, c.expected.data(), c.expected.size()), 0);
    freeRangeCondition(condition);
    hostFree(alias);
  }
}

// A bound given in another value type than its field's reaches the legacy
// driver in the field's layout (the legacy driver reads it as the condition's
// type, which is the field's), or the term is refused when the field's type
// cannot hold it exactly.
TEST(SelectionLegacyLayoutTest, BoundsOfAnotherTypeTakeTheFieldsLayoutOrAreRefused) {
  struct Case {
    std::uint32_t fieldType;
    std::uint32_t valueType;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> expected;  // empty: refused
  };
  // Worked values: 3 in a number field becomes 300.0; currency 15000 is 1.5 and becomes 150.0.
  // Refused are 2 to the power 40, too large for 32 bits, 1.5, which is not whole, and the text
  // "12", although its digits would form a number.
  const Case cases[] = {
      {int64sValue, int32sValue, bytesOf(std::int32_t{-7}), bytesOf(std::int64_t{-7})},
      {int64uValue, int16uValue, bytesOf(std::uint16_t{65535}), bytesOf(std::uint64_t{65535})},
      {int32sValue, int64sValue, bytesOf(std::int64_t{1234567}), bytesOf(std::int32_t{1234567})},
      {numberValue, int32sValue, bytesOf(std::int32_t{3}), bytesOf(300.0)},
      {currencyValue, int32sValue, bytesOf(std::int32_t{2}), bytesOf(200.0)},
      {numberValue, currencyValue, bytesOf(std::int64_t{15000}), bytesOf(150.0)},
      {int32sValue, int64sValue, bytesOf(std::int64_t{1} << 40), {}},
      {int32sValue, numberValue, bytesOf(1.5), {}},
      {int64sValue, stringValue, bytesOf(u"12"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("field type " + std::to_string(c.fieldType) + ", value type " +
                 std::to_string(c.valueType));
    QueryHost host;
    FieldInfo* field = host.field(host.table(u"T"), u"F", c.fieldType, 8);
    std::vector<std::uint8_t> data = c.data;
    SelectionTerm term{sizeof(SelectionTerm), field, Comparison_Equal,
                       host.value(kindSingle, c.valueType, data.data())};
    PreQERangeCondition* condition = nullptr;
    char* alias = nullptr;
    const DbError result = convertTerm(&term, &condition, &alias, 1, kCodePage);
    if (c.expected.empty()) {
      EXPECT_NE(result, 0);
    } else {
      ASSERT_EQ(result, 0);
      ASSERT_NE(condition, nullptr);
      EXPECT_EQ(condition->valueType, static_cast<std::int16_t>(c.fieldType));
      const void* lower = condition->values[0].lower;
      ASSERT_NE(lower, nullptr);
      EXPECT_EQ(std::memcmp(lower, c.expected.data(), c.expected.size()), 0);
    }
    freeRangeCondition(condition);
    hostFree(alias);
  }
}

// ---- Depth and loops ------------------------------------------------------------

SelectionNode* chain(Selection& q, std::uint32_t depth) {
  // The term itself counts as level 1, and the loop adds depth - 1 nodes around it: depth 3 gives
  // all(all(term)).
  SelectionNode* node = q.is(q.a, 1, 5);
  for (std::uint32_t level = 1; level < depth; ++level) node = q.host.allOf({node});
  return node;
}

TEST(SelectionDepthTest, TreesDeeperThanTheLimitAreRefused) {
  Selection q;
  {
    // The limit is inclusive: a tree exactly kMaxSelectionDepth levels deep still converts, one
    // level more answers 11. The two scopes pin both sides of the boundary.
    Converted deepest(chain(q, kMaxSelectionDepth));
    EXPECT_EQ(deepest.result, 0);
    EXPECT_EQ(deepest.text(), "T.A 4 4 1 =5");
  }
  {
    Converted tooDeep(chain(q, kMaxSelectionDepth + 1));
    EXPECT_EQ(tooDeep.result, 11);
    EXPECT_TRUE(tooDeep.handedOutNothing());
  }
  for (std::int32_t kind : {SelectionNode_AllOf, SelectionNode_AnyOf}) {
    // A node cannot name itself while it is being created, so the second child is left null and
    // set to the node afterwards. A walk down that child never reaches a leaf, and the expected
    // answer is the one for a tree that is too deep.
    SelectionNode* loop = q.host.node(kind, {q.is(q.a, 1, 5), nullptr});
    loop->children[1] = loop;
    Converted looped(loop);
    EXPECT_EQ(looped.result, 11);
    EXPECT_TRUE(looped.handedOutNothing());
  }
}

// ---- Running out of memory ---------------------------------------------------------

SelectionNode* everyKind(Selection& q) {
  // Mixes forms that differ in what has to be built: text values and a text range in one list, a
  // reduced time, a pattern, a converted number, fields without alias and a term without bounds.
  return q.host.allOf(
      {q.host.term(q.s, 1, q.host.list({q.host.string(u"a"),
                                        q.host.range(q.host.string(u"b"), 1, q.host.string(u"c"), 0)})),
       q.host.anyOf({q.host.term(q.m, 1, q.host.time(5)), q.host.term(q.s, 9, q.host.string(u"p")),
                     q.host.term(q.n, 3, q.host.single(numberValue, 1.5))}),
       q.host.allOf({q.is(q.e, 1, 1), q.is(q.x, 12, 0)})});
}

TEST(SelectionMemoryTest, EveryHostAllocationFailingAnswersTenAndLosesNothing) {
  Selection q;
  SelectionNode* root = everyKind(q);
  std::string whole;
  {
    Converted converted(root);
    ASSERT_EQ(converted.result, 0);
    whole = converted.text() + " / " + expressionText(converted.expression);
  }
  // Two ways of failing: a single allocation fails and later ones succeed, which shows up code
  // that overlooks the failure; or it and everything later fail, which shows whether the way back
  // needs memory.
  for (bool onlyOne : {true, false}) {
    for (long n = 0;; ++n) {
      SCOPED_TRACE("allocation " + std::to_string(n) + (onlyOne ? " alone" : " and later"));
      const long live = hostAllocationCounts().live;
      const long failures = hostAllocationFailuresOnThisThread();
      failHostAllocationAfter(n, onlyOne);
      DbError result;
      std::string text;
      {
        Converted converted(root);
        failHostAllocationAfter(-1);
        result = converted.result;
        if (result == 0) {
          text = converted.text() + " / " + expressionText(converted.expression);
        } else {
          EXPECT_TRUE(converted.handedOutNothing());
        }
      }
      EXPECT_EQ(hostAllocationCounts().live, live);
      // An unchanged failure count means the conversion finished before allocation n came up. That
      // run must answer 0 with the full text, and it ends the loop. A run in which a failure did
      // occur must answer 10, even if the result could have been completed without that block.
      if (hostAllocationFailuresOnThisThread() == failures) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(text, whole);
        break;
      }
      EXPECT_EQ(result, 10);
    }
  }
}

TEST(SelectionMemoryTest, EveryStandardAllocationFailingAnswersTenAndLosesNothing) {
  Selection q;
  SelectionNode* root = everyKind(q);
  for (long n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    const long live = hostAllocationCounts().live;
    // Armed after the trace message is built and switched off before the first check, since
    // strings and GoogleTest use the standard allocator too and could otherwise take the failure
    // meant for the conversion.
    failStandardAllocationAfter(n, true);
    DbError result;
    {
      Converted converted(root);
      failStandardAllocationAfter(-1);
      result = converted.result;
      if (result != 0) {
        EXPECT_TRUE(converted.handedOutNothing());
      }
    }
    EXPECT_EQ(hostAllocationCounts().live, live);
    if (result == 0) break;
    EXPECT_EQ(result, 10);
  }
}

}  // namespace
}  // namespace vldb::testing
