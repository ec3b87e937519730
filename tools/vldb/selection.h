// The record selection language of `vldb query`, the selection tree it
// becomes for the driver, and the tool's own evaluation of it on every
// record read.
//
//   selection  := any
//   any        := all ("or" all)*
//   all        := unary ("and" unary)*
//   unary      := "not" unary | "(" any ")" | comparison
//   comparison := field ( ("=" | "<>" | "<" | "<=" | ">" | ">=") constant
//                       | ["not"] "between" constant "and" constant
//                       | ["not"] "in" "(" constant ("," constant)* ")"
//                       | ["not"] "like" constant
//                       | ["not"] "starts" "with" constant )
//   field      := name "." name            (alias.field; a name may be "quoted")
//   constant   := 42 | -7 | 3.25 | 1e-3 | 'text' ('' inside is one ')
//               | true | false | x'89504E47'
//               | TYPE 'text'   TYPE: int8 uint8 int16 uint16 int32 uint32
//                                int64 uint64 number currency decimal boolean
//                                date time datetime string memo blob (hex)
//
// Words are case-insensitive. Dates are 'YYYY-MM-DD', times 'HH:MM:SS[.f]',
// date-times 'YYYY-MM-DD HH:MM:SS[.f]' (or with a T). A whole number is an
// int32 constant when it fits, int64 otherwise; one with a point or exponent
// a number.
//
// The driver hands the legacy driver only the comparisons it can convert,
// so the tool evaluates the whole selection on every record it reads
// (matches()), with SQL's three-valued logic: a comparison with a field
// that has no value is unknown, and an unknown selection does not select.
// "not" is written into the tree as the negated comparison codes (pushed
// through "and" and "or" as De Morgan's laws say, which also hold for
// unknown), so the tree the driver gets selects exactly what matches() does.
// A "like" pattern goes into the tree in the host's pattern form (* for any
// run, ? for one character); a * or ? the pattern means literally then
// selects more there, never less, and the tool's own check keeps the rows
// exact.

#ifndef VLDB_TOOLS_VLDB_SELECTION_H_
#define VLDB_TOOLS_VLDB_SELECTION_H_

#include <vldb/query_host.h>
#include <vldb/records.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vldbtool {

// A constant of the language, or a value read from a record: its value
// type and the member that holds it (integers in `integer` or `unsignedInteger`,
// number and currency in their own, dates and times in `when`, texts in
// UTF-8 and blobs as bytes in `text`, a decimal in `decimal`).
struct Value {
  std::uint32_t valueType = notSetValue;  // notSetValue: no value (a null field)
  std::int64_t integer = 0;               // signed integers, currency (ten-thousandths), boolean
  std::uint64_t unsignedInteger = 0;      // int64u
  double number = 0;
  DbDateTime when{-1, -1, 0};
  DbDecimal decimal{};
  std::string text;

  bool isNull() const { return valueType == notSetValue; }
};

enum class Operator { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual,
                      between, in, like, startsWith };

struct FieldReference {
  std::string alias;
  std::string field;
  int line = 1;
  int column = 1;
};

struct SelectionExpression {
  enum class Kind { all, any, negation, comparison } kind = Kind::comparison;
  std::vector<SelectionExpression> children;  // all, any: two or more; negation: one
  FieldReference field;
  Operator op = Operator::equal;
  bool negated = false;                       // "not between", "not in", "not like", ...
  std::vector<Value> values;                  // between: two; in: one or more; else one
};

// A selection that cannot be read: the place (line and column, counted in
// characters from 1) and the reason.
class SelectionError : public std::runtime_error {
 public:
  SelectionError(int line, int column, const std::string& reason);
  int line() const { return line_; }
  int column() const { return column_; }
  const std::string& reason() const { return reason_; }

 private:
  int line_;
  int column_;
  std::string reason_;
};

// Throws SelectionError.
SelectionExpression parseSelection(const std::string& text);

// Every field the selection compares, in the order they come, each once.
std::vector<FieldReference> referencedFields(const SelectionExpression& selection);

// The host's selection tree for `selection`, built in `host`; `fieldOf`
// gives the FieldInfo of a reference (and throws for an unknown one).
SelectionNode* selectionTree(const SelectionExpression& selection, vldb::QueryHost& host,
                             const std::function<FieldInfo*(const FieldReference&)>& fieldOf);

// A constant in the value type of the field it is compared with, as a host
// builds it, when that type holds it exactly (a whole number for a 64-bit,
// floating or currency field, a date for a date-time one); otherwise as it
// is. The tree's values are made so.
Value inFieldType(const Value& value, std::uint32_t fieldType);

// A constant as a host value, built in `host`.
DbValue* hostValue(const Value& value, vldb::QueryHost& host);

// Whether a record whose fields have the values `valueOf` gives selects it.
bool matches(const SelectionExpression& selection,
             const std::function<const Value&(const FieldReference&)>& valueOf);

// Comparisons of a record's value with a constant: negative, 0 or positive,
// nothing when they cannot be compared (a null, or kinds that do not meet).
std::optional<int> compareValues(const Value& a, const Value& b);

// SQL's LIKE: % any run, _ one character, ASCII letters without case.
bool likePattern(const std::string& text, const std::string& pattern);

// The selection written back in the language (one form for each tree, so
// a request file keeps what was parsed).
std::string selectionText(const SelectionExpression& selection);

// A value in the language's constant form ("date '2021-01-04'", "42", ...).
std::string constantText(const Value& value);

// The value type of a TYPE word, or notSetValue.
std::uint32_t valueTypeOfWord(const std::string& lowerCaseWord);
// The TYPE word of a value type ("int32", "date", ...), or "".
std::string wordOfValueType(std::uint32_t valueType);

// A constant of `valueType` from its text (the form inside TYPE '...');
// false when the text is not one.
bool readTypedConstant(std::uint32_t valueType, const std::string& text, Value* value,
                       std::string* reason);

// Days and ISO forms of the host's dates and times.
std::int32_t dayNumberOf(int year, int month, int day);
std::string isoDate(std::int32_t dayNumber);
std::string isoTime(std::int32_t seconds, std::uint32_t fraction);

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_SELECTION_H_
