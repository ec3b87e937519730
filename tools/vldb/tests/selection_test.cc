// The record selection language: texts against the selection trees they
// give the driver, the errors with their places, the tool's own evaluation
// and the written form read back.

#include "selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "support/wide_string.h"

namespace vldbtool {
namespace {

// A host tree in a compact form: all[...], any[...], and each term as
// "alias.field CODE value", values as type:data, ranges as [a..b] with the
// bounds' flags, lists as {a,b}.
std::string valueForm(const DbValue* v) {
  // A null pointer is written out, so that a missing value or range bound shows in the comparison
  // instead of crashing the test.
  if (v == nullptr) return "null";
  // The flags stand right against the bounds without a separator: "between 1 and 3" gives
  // [int32:11..1int32:3], where the second 1 of "11" is the start flag and the 1 after the dots is
  // the end flag.
  if (v->kind == kindRange) {
    const auto* r = static_cast<const DbRange*>(v->data);
    return "[" + valueForm(r->startValue) + std::to_string(r->startFlag) + ".." +
           std::to_string(r->endFlag) + valueForm(r->endValue) + "]";
  }
  if (v->kind == kindMultiple) {
    const auto* l = static_cast<const DbValueList*>(v->data);
    std::string s = "{";
    for (std::uint32_t i = 0; i < l->count; ++i) s += (i ? "," : "") + valueForm(l->values[i]);
    return s + "}";
  }
  // Tested before the switch, so that data is not read for a value of this kind.
  if (v->kind == kindNone) return "none";
  const void* d = v->data;
  switch (v->valueType) {
    // The cast in each case has to match the width the type is stored in; a wider one would read
    // past the value.
    case int8sValue: return "int8:" + std::to_string(*static_cast<const std::int8_t*>(d));
    case int16sValue: return "int16:" + std::to_string(*static_cast<const std::int16_t*>(d));
    case int32sValue: return "int32:" + std::to_string(*static_cast<const std::int32_t*>(d));
    case int32uValue: return "uint32:" + std::to_string(*static_cast<const std::uint32_t*>(d));
    case int64sValue: return "int64:" + std::to_string(*static_cast<const std::int64_t*>(d));
    case int64uValue: return "uint64:" + std::to_string(*static_cast<const std::uint64_t*>(d));
    // Currency shows as its stored integer, in ten-thousandths: 12.5 appears as 125000.
    case currencyValue: return "currency:" + std::to_string(*static_cast<const std::int64_t*>(d));
    case booleanValue: return "boolean:" + std::to_string(*static_cast<const std::int16_t*>(d));
    case numberValue: {
      char b[32];
      // %g keeps six significant digits, enough for the numbers in these cases; 1e3 prints as
      // 1000. Expected values with more digits would be rounded here.
      std::snprintf(b, sizeof b, "%g", *static_cast<const double*>(d));
      return std::string("number:") + b;
    }
    case stringValue: return "string:" + vldb::utf8FromWide(vldb::wideView(static_cast<const char16_t*>(d)));
    // The three types share one structure, so the type code goes into the text to tell them apart.
    // A part the type does not have is -1: a date reads when9:day/-1/0, and the time 08:30:00.25
    // reads when10:-1/30600/250000000, with 8 * 3600 + 30 * 60 = 30600 seconds and the fraction in
    // nanoseconds.
    case dateValue: case timeValue: case dateTimeValue: {
      const auto* t = static_cast<const DbDateTime*>(d);
      return "when" + std::to_string(v->valueType) + ":" + std::to_string(t->dayNumber) + "/" +
             std::to_string(t->seconds) + "/" + std::to_string(t->fraction);
    }
    case decimalValue: {
      // The scale is kept as it was written, so -12.50 shows as -1250e-2 and not as -125e-1.
      const auto* x = static_cast<const DbDecimal*>(d);
      return "decimal:" + std::string(x->sign ? "-" : "") + std::to_string(x->low) + "e-" +
             std::to_string(x->scale);
    }
    // Other types show only their code, so two different values of such a type look the same in
    // this form.
    default: return "type" + std::to_string(v->valueType);
  }
}

// Walks the tree depth first and keeps the order of the children, so an expected text also fixes
// the order of the operands. The comparison appears as its numeric code.
std::string treeForm(const SelectionNode* n) {
  if (n->nodeKind == SelectionNode_Term) {
    const SelectionTerm* t = n->term;
    return vldb::utf8FromWide(vldb::wideView(t->field->table->alias)) + "." +
           vldb::utf8FromWide(vldb::wideView(t->field->fieldName)) + " " +
           std::to_string(t->comparison) + " " + valueForm(t->value);
  }
  // Whatever is neither a term nor AllOf is written as any[.
  std::string s = n->nodeKind == SelectionNode_AllOf ? "all[" : "any[";
  for (std::uint32_t i = 0; i < n->nChildren; ++i) s += (i ? ", " : "") + treeForm(n->children[i]);
  return s + "]";
}

// Parses a text, builds the driver's tree from it and returns its compact form. The host and the
// tables are members, so they outlast the tree while it is being written out; callers get only a
// string.
class Tree {
 public:
  // Fields named as a value type word (a.int64, a.number, ...) have that
  // type; every other field is a 32-bit integer.
  std::string of(const std::string& text) {
    SelectionExpression e = parseSelection(text);
    // The callback supplies the field for a reference in the text. The type given to the field
    // here matters, because constants are converted to it where they fit exactly.
    SelectionNode* root = selectionTree(e, host_, [this](const FieldReference& ref) {
      // A reference into the map: a new alias gives a null slot, which the next line fills, so
      // terms with the same alias share one table.
      TableInfo*& table = tables_[ref.alias];
      if (!table) table = host_.table(vldb::wideFromUtf8(ref.alias).c_str(), u"T");
      // A field name that is no type word answers notSetValue, which becomes int32 below.
      const std::uint32_t type = valueTypeOfWord(ref.field);
      return host_.field(table, vldb::wideFromUtf8(ref.field).c_str(),
                         type == notSetValue ? int32sValue : type);
    });
    return treeForm(root);
  }

 private:
  vldb::QueryHost host_;
  std::map<std::string, TableInfo*> tables_;
};

// The codes run in pairs that negate each other: 1 and 2 (=, <>), 3 and 4 (<, >=), 5 and 6 (>,
// <=), 7 and 8 (like), 9 and 10 (starts with). So "not (a.x = 1 and b.y < 2)" becomes any[...]
// with codes 2 and 4, and the tree needs no node for "not". In like patterns % turns into * and _
// into ?. An integer that does not fit 32 bits, such as 3000000000, becomes an int64.
TEST(SelectionLanguage, TextsGiveTheseTrees) {
  // Computed with the tool's own function, so these cases do not prove the numbering itself;
  // DatesAndLike checks it against fixed numbers.
  const std::int32_t jan4 = dayNumberOf(2021, 1, 4);
  const std::string d = "when9:" + std::to_string(jan4) + "/-1/0";
  struct Case {
    const char* text;
    std::string tree;
  } cases[] = {
      {"c.id = 5", "c.id 1 int32:5"},
      {"c.id <> -5", "c.id 2 int32:-5"},
      {"c.id != 5", "c.id 2 int32:5"},
      {"c.id < 5", "c.id 3 int32:5"},
      {"c.id >= 5", "c.id 4 int32:5"},
      {"c.id > 5", "c.id 5 int32:5"},
      {"c.id <= 5", "c.id 6 int32:5"},
      {"c.id = 3000000000", "c.id 1 int64:3000000000"},
      {"c.x = 2.5", "c.x 1 number:2.5"},
      {"c.x = 1e3", "c.x 1 number:1000"},
      {"c.n like 'M%'", "c.n 7 string:M*"},
      {"c.n not like 'M_x%'", "c.n 8 string:M?x*"},
      {"c.n starts with 'Mü'", "c.n 9 string:Mü"},
      {"c.n NOT STARTS WITH 'it''s'", "c.n 10 string:it's"},
      {"c.id between 1 and 3", "c.id 1 [int32:11..1int32:3]"},
      {"c.id not between 1 and 3", "c.id 2 [int32:11..1int32:3]"},
      {"c.id in (1, 2, 3)", "c.id 1 {int32:1,int32:2,int32:3}"},
      {"c.id not in (1)", "c.id 2 {int32:1}"},
      {"c.ok = true", "c.ok 1 boolean:1"},
      {"c.ok = FALSE", "c.ok 1 boolean:0"},
      {"c.d = date '2021-01-04'", "c.d 1 " + d},
      {"c.t = time '08:30:00.25'", "c.t 1 when10:-1/30600/250000000"},
      {"c.w >= datetime '2000-01-01T00:00:01'", "c.w 4 when15:2451544/1/0"},
      {"c.m = currency '12.5'", "c.m 1 currency:125000"},
      {"c.m = decimal '-12.50'", "c.m 1 decimal:-1250e-2"},
      {"c.i = int8 '-7'", "c.i 1 int8:-7"},
      {"c.i = uint32 '4000000000'", "c.i 1 uint32:4000000000"},
      {"c.i = uint64 '18446744073709551615'", "c.i 1 uint64:18446744073709551615"},
      {"c.i = int16 '300'", "c.i 1 int16:300"},
      {"c.s = string 'x'", "c.s 1 string:x"},
      {"\"commandes détaillées\".\"straße\" = 'a'", "commandes détaillées.straße 1 string:a"},
      {"a.x = 1 and b.y = 2", "all[a.x 1 int32:1, b.y 1 int32:2]"},
      {"a.x = 1 or b.y = 2 and a.z = 3", "any[a.x 1 int32:1, all[b.y 1 int32:2, a.z 1 int32:3]]"},
      {"(a.x = 1 or b.y = 2) and a.z = 3", "all[any[a.x 1 int32:1, b.y 1 int32:2], a.z 1 int32:3]"},
      // not goes into the negated codes, through and/or by De Morgan.
      {"not a.x = 1", "a.x 2 int32:1"},
      {"not a.x < 1", "a.x 4 int32:1"},
      {"not a.x >= 1", "a.x 3 int32:1"},
      {"not a.x > 1", "a.x 6 int32:1"},
      {"not a.x <= 1", "a.x 5 int32:1"},
      {"not a.x <> 1", "a.x 1 int32:1"},
      {"not a.n like 'x'", "a.n 8 string:x"},
      {"not a.n not like 'x'", "a.n 7 string:x"},
      {"not not a.x = 1", "a.x 1 int32:1"},
      {"not a.x in (1, 2)", "a.x 2 {int32:1,int32:2}"},
      {"not (a.x = 1 and b.y < 2)", "any[a.x 2 int32:1, b.y 4 int32:2]"},
      {"not (a.x = 1 or not b.y between 1 and 2)", "all[a.x 2 int32:1, b.y 1 [int32:11..1int32:2]]"},
  };
  for (const auto& c : cases) {
    // A new host and table map for every case, so no table from an earlier text is reused.
    Tree tree;
    EXPECT_EQ(tree.of(c.text), c.tree) << c.text;
  }
}

// Constants go into the tree in the type of the field they are compared
// with, where that type holds them exactly.
TEST(SelectionLanguage, ConstantsTakeTheirFieldsType) {
  // The field names are type words, which gives the fields those types in Tree. 9007199254740993
  // is 2^53 + 1, which a double cannot hold, so it stays an int64 against a number field;
  // 3000000000 likewise stays an int64 against an int32 field. A number compared with a string
  // field is not turned into text.
  struct Case {
    const char* text;
    const char* tree;
  } cases[] = {
      {"a.int64 = 1", "a.int64 1 int64:1"},
      {"a.int64 in (1, -2)", "a.int64 1 {int64:1,int64:-2}"},
      {"a.int64 between 1 and 3000000000", "a.int64 1 [int64:11..1int64:3000000000]"},
      {"a.number > 3", "a.number 5 number:3"},
      {"a.number > 3.5", "a.number 5 number:3.5"},
      {"a.number = 9007199254740993", "a.number 1 int64:9007199254740993"},
      {"a.currency < 20", "a.currency 3 currency:200000"},
      {"a.int32 = int64 '7'", "a.int32 1 int32:7"},
      {"a.int32 = 3000000000", "a.int32 1 int64:3000000000"},
      {"a.string = 5", "a.string 1 int32:5"},
  };
  for (const auto& c : cases) {
    Tree tree;
    EXPECT_EQ(tree.of(c.text), c.tree) << c.text;
  }
  Value date;
  std::string reason;
  ASSERT_TRUE(readTypedConstant(dateValue, "2021-01-04", &date, &reason));
  // Widening a date to a date and time keeps the day and sets the time to midnight, 0 seconds,
  // where a plain date carries -1 in the tree.
  const Value stamp = inFieldType(date, dateTimeValue);
  EXPECT_EQ(stamp.valueType, dateTimeValue);
  EXPECT_EQ(stamp.when.dayNumber, date.when.dayNumber);
  EXPECT_EQ(stamp.when.seconds, 0);
}

// Lines and columns count from 1, and columns count characters, not bytes: in the second line of
// the ü case the tab and the ü take one column each, which puts the 5 at column 13. Where the text
// ends too early the place is one past its end, so "c.id =" with six characters gives column 7. A
// bad typed constant is reported at its quoted text, not at the type word.
TEST(SelectionLanguage, ErrorsPointAtTheirPlace) {
  struct Case {
    const char* text;
    int line, column;
    const char* reason;  // a part of the reason
  } cases[] = {
      {"", 1, 1, "empty"},
      {"c.id =", 1, 7, "expected a constant"},
      {"c.id = 5 and", 1, 13, "expected a comparison"},
      {"id = 5", 1, 4, "alias.field"},
      {"c.id == 5", 1, 7, "expected a constant"},
      {"c.id = 'abc", 1, 8, "no closing '"},
      {"c.id = 5)", 1, 9, "expected \"and\", \"or\" or the end"},
      {"(c.id = 5", 1, 10, "expected \")\""},
      {"c.id in 1", 1, 9, "\"(\""},
      {"c.id in (1 2)", 1, 12, "\",\" or \")\""},
      {"c.id between 1 or 2", 1, 16, "\"and\""},
      {"c.n like 5", 1, 10, "text in quotes"},
      {"c.n starts 'x'", 1, 12, "\"with\""},
      {"c.id is 5", 1, 6, "expected a comparison (=,"},
      {"c.d = date '2021-02-30'", 1, 12, "a date"},
      {"c.d = time '24:00:00'", 1, 12, "a time"},
      {"c.i = int8 '200'", 1, 12, "within int8"},
      {"c.i = uint8 '-1'", 1, 13, "within uint8"},
      {"c.m = currency '1.23456'", 1, 16, "four places"},
      {"c.b = x'ABC'", 1, 7, "pairs"},
      {"c.b = blob 'zz'", 1, 12, "pairs"},
      {"c.i = 99999999999999999999", 1, 7, "64-bit"},
      {"c.i = 12ab", 1, 7, "not a number"},
      {"c.id = 5 and\n  d.x ~ 1", 2, 7, "unexpected \"~\""},
      {"c.n = 'ü' and\n\tü.x = date 5", 2, 13, "in quotes"},
      {"\"\".x = 1", 1, 1, "empty"},
      {"c.id = date", 1, 12, "in quotes"},
  };
  for (const auto& c : cases) {
    try {
      parseSelection(c.text);
      // Reached only when no error was thrown; the loop then goes on with the next text.
      ADD_FAILURE() << c.text << " was read";
    } catch (const SelectionError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text << ": " << e.what();
      EXPECT_EQ(e.column(), c.column) << c.text << ": " << e.what();
      // Only a part of the reason is compared, so its wording can change around that part.
      EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.text << ": " << e.what();
    }
  }
}

// A 32-bit integer constant; the value itself sits in the 64-bit member integer.
Value number(std::int64_t n) {
  Value v;
  v.valueType = int32sValue;
  v.integer = n;
  return v;
}
Value text(const std::string& s) {
  Value v;
  v.valueType = stringValue;
  v.text = s;
  return v;
}

// The tool's evaluation follows SQL: unknown for a field without a value,
// and "not" of unknown is unknown, so neither a term nor its negation
// selects a record whose field has none.
TEST(SelectionLanguage, EvaluationOnARecord) {
  // c.none is in the record with an empty Value, which is how a field without a value is given to
  // the evaluation.
  std::map<std::string, Value> record = {
      {"c.id", number(7)}, {"c.n", text("Müller Feinkost")}, {"c.none", Value()}};
  {
    Value d;
    if (readTypedConstant(dateValue, "2021-01-04", &d, nullptr)) record["c.d"] = d;
    Value m;
    std::string reason;
    // 7.0001 lies just above 7, so "c.m > 7" holds only if the fourth decimal place takes part in
    // the comparison.
    ASSERT_TRUE(readTypedConstant(currencyValue, "7.0001", &m, &reason));
    record["c.m"] = m;
    Value big;
    // The largest unsigned 64-bit number. Taken as signed it would be -1, and "c.big > 1" would
    // fail.
    ASSERT_TRUE(readTypedConstant(int64uValue, "18446744073709551615", &big, &reason));
    record["c.big"] = big;
  }
  // The return type is spelled out because the lambda would otherwise return a copy instead of a
  // reference to the record's entry.
  auto valueOf = [&record](const FieldReference& ref) -> const Value& {
    // at() throws for a name that is not in the record, so a mistyped field fails the test instead
    // of passing as one without a value.
    return record.at(ref.alias + "." + ref.field);
  };
  // "not (c.none = 1 and c.id = 8)" is selected: unknown and false is false, and its negation is
  // true. With c.id = 7 it is unknown and true, which stays unknown, so the record is not
  // selected. A number against a text is unknown too, hence both "c.id = '7'" and its negation
  // give false. like ignores case for ASCII letters only, so 'mü%' matches Müller and 'MÜ%' does
  // not; starts with is exact. A date compares as its midnight.
  struct Case {
    const char* text;
    bool selected;
  } cases[] = {
      {"c.id = 7", true},          {"c.id <> 7", false},         {"c.id < 8", true},
      {"c.id <= 7", true},         {"c.id > 7", false},          {"c.id >= 7.5", false},
      {"c.id between 7 and 9", true}, {"c.id between 8 and 9", false},
      {"c.id not between 8 and 9", true}, {"c.id in (1, 7)", true}, {"c.id not in (1, 7)", false},
      {"c.n like 'mü%'", true},   {"c.n like 'MÜ%'", false},    {"c.n like 'm_ller%'", true},
      {"c.n like '%feinkost'", true}, {"c.n like '%Fein%t'", true}, {"c.n starts with 'Mü'", true},
      {"c.n starts with 'mü'", false}, {"c.n not starts with 'Mü'", false},
      {"c.none = 1", false},       {"not c.none = 1", false},    {"c.none <> 1", false},
      {"c.none = 1 or c.id = 7", true}, {"not (c.none = 1 and c.id = 8)", true},
      {"not (c.none = 1 and c.id = 7)", false}, {"c.none in (1, 2)", false},
      {"c.id = 7 and c.n = 'x'", false}, {"c.id = '7'", false}, {"not c.id = '7'", false},
      {"c.d = date '2021-01-04'", true}, {"c.d < datetime '2021-01-04 00:00:01'", true},
      {"c.d > date '2021-01-03'", true}, {"c.m > 7", true}, {"c.m = currency '7.0001'", true},
      {"c.big > 1", true}, {"c.big = uint64 '18446744073709551615'", true},
      {"c.big > int64 '9223372036854775807'", true}, {"c.id < uint64 '18446744073709551615'", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches(parseSelection(c.text), valueOf), c.selected) << c.text;
}

// The written form reads back to the same tree (a request file keeps what
// the command line said).
TEST(SelectionLanguage, WrittenFormReadsBackTheSame) {
  // Chosen for what writing could lose: parentheses around "or", a doubled quote, the type words
  // of typed constants, trailing zeros in a decimal, and a field named "and", which has to stay in
  // quotes.
  const char* texts[] = {
      "c.id = 5 and (c.n like 'a''b%' or not c.x between 1.5 and 2)",
      "not (a.x in (1, 3000000000, -2) or a.d >= date '1999-12-31')",
      "a.t = time '23:59:59.5' and a.w <> datetime '2021-01-04 08:00:00'",
      "a.m = currency '-0.0001' or a.k = decimal '0.010' or a.b = x'00FF' or a.o = true",
      "\"straße\".\"and\" not starts with 'Ä' and a.i = int8 '-3' and a.u = uint64 '5'",
      "a.f = number '0.1'",
  };
  for (const char* text : texts) {
    const std::string written = selectionText(parseSelection(text));
    Tree first, second;
    // Trees are compared and not texts, since the written form may differ from the input in
    // spelling.
    EXPECT_EQ(first.of(written), second.of(text)) << text << " written as " << written;
    // Writing what was read back must change nothing further, so a request saved repeatedly stays
    // the same.
    EXPECT_EQ(selectionText(parseSelection(written)), written);
  }
}

TEST(SelectionLanguage, DatesAndLike) {
  // Fixes the origin of the day count, on which the other date checks build.
  EXPECT_EQ(dayNumberOf(2000, 1, 1), 2451544);
  EXPECT_EQ(isoDate(2451544), "2000-01-01");
  // As the driver counts dates: Julian before 15 October 1582.
  EXPECT_EQ(dayNumberOf(1582, 10, 15), dayNumberOf(1582, 10, 4) + 1);
  // The day after 4 October 1582 is 15 October; the ten dates between do not exist, and 10 October
  // is refused below.
  EXPECT_EQ(isoDate(dayNumberOf(1582, 10, 4) + 1), "1582-10-15");
  // 1500 is a leap year in the Julian calendar, while 1900, under the Gregorian rule, is not.
  EXPECT_EQ(isoDate(dayNumberOf(1500, 2, 29)), "1500-02-29");
  EXPECT_THROW(parseSelection("a.d = date '1582-10-10'"), SelectionError);
  EXPECT_THROW(parseSelection("a.d = date '1900-02-29'"), SelectionError);
  EXPECT_THROW(parseSelection("a.d = date '0000-01-01'"), SelectionError);
  // Goes from day number to text and back, around the calendar change and elsewhere; 2451603, for
  // example, is 59 days after 1 January 2000, so 29 February. The substr positions rely on the
  // fixed YYYY-MM-DD form with leading zeros.
  for (std::int32_t day : {1721425, 2299160, 2299161, 2440587, 2451603, 2459218, 2488069})
    EXPECT_EQ(dayNumberOf(std::stoi(isoDate(day).substr(0, 4)), std::stoi(isoDate(day).substr(5, 2)),
                          std::stoi(isoDate(day).substr(8, 2))),
              day);
  // Trailing zeros of the fraction are dropped.
  EXPECT_EQ(isoTime(30600, 250000000), "08:30:00.25");
  EXPECT_TRUE(likePattern("", "%"));
  // An underscore needs exactly one character, while % also matches none.
  EXPECT_FALSE(likePattern("", "_"));
  EXPECT_TRUE(likePattern("abc", "a%%c"));
  EXPECT_TRUE(likePattern("aXbXc", "%x%x%"));
  // The pattern has to cover the whole text; a match of its beginning is not enough.
  EXPECT_FALSE(likePattern("abc", "ab"));
  // One character is meant, not one byte: ü takes two bytes in UTF-8.
  EXPECT_TRUE(likePattern("ü", "_"));
}

}  // namespace
}  // namespace vldbtool
