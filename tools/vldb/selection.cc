// The record selection language: reading, the host's tree, evaluation.

#include "selection.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/value_conversion.h"
#include "support/wide_string.h"

namespace vldbtool {
namespace {

// Reads selection text into an expression tree, then either builds the host's condition tree from
// it or evaluates it against a record's values in three-valued logic. parseSelection runs Parser,
// which pulls one Token at a time from Lexer and passes typed constants to readTypedConstant.
// selectionTree and matches walk the finished tree and reach fields only through the callback they
// are given. The way back, from tree to text, uses the same table of type words as the reading.
bool isNameByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c >= 0x80;
}

// Only ASCII letters change, so the bytes of UTF-8 sequences pass through untouched and the result
// does not depend on the locale.
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The default kind is end, so a Token nobody filled in means the end of the text. For the quoted
// kinds, text is the content without its quotes and with doubled quotes already reduced; hexText
// still holds unchecked digits.
struct Token {
  enum Kind { end, word, quotedName, textConstant, hexText, number, symbol } kind = end;
  std::string text;  // the word as written, the name, the text's content, the symbol
  // The place of the token's first character, counted from 1; errors about the token report this
  // place even when the trouble shows up later.
  int line = 1;
  int column = 1;
};

// Holds a reference to the source, not a copy, so the string must outlive the lexer. Offset, line
// and column move together in advance().
class Lexer {
 public:
  explicit Lexer(const std::string& source) : source_(source) {}

  // The first byte decides the kind, and the order of the tests matters: a digit or the x of x'..'
  // is also a name byte, so both must be tried before the word branch.
  Token next() {
    skipSpace();
    Token token;
    token.line = line_;
    token.column = column_;
    // The offset stays at the end, so further calls keep returning an end token.
    if (at_ >= source_.size()) return token;
    const unsigned char c = source_[at_];
    if (c == '\'' ) {
      token.kind = Token::textConstant;
      token.text = quoted('\'', token);
    } else if (c == '"') {
      token.kind = Token::quotedName;
      token.text = quoted('"', token);
      // Only names are refused when empty; '' is a valid text constant.
      if (token.text.empty()) throw SelectionError(token.line, token.column, "a name in quotes is empty");
    } else if ((c == 'x' || c == 'X') && at_ + 1 < source_.size() && source_[at_ + 1] == '\'') {
      // Steps over the x so that quoted() starts on the opening quote, as it requires.
      advance();
      token.kind = Token::hexText;
      token.text = quoted('\'', token);
    } else if ((c >= '0' && c <= '9') ||
               (c == '-' && at_ + 1 < source_.size() && source_[at_ + 1] >= '0' &&
                source_[at_ + 1] <= '9') ||
               (c == '.' && at_ + 1 < source_.size() && source_[at_ + 1] >= '0' &&
                source_[at_ + 1] <= '9')) {
      // The scan is loose: any run of digits and points is taken, so "1.2.3" becomes one token and
      // is refused later, when constant() converts it. A minus is part of the number only directly
      // before a digit.
      token.kind = Token::number;
      std::size_t start = at_;
      if (c == '-') advance();
      while (at_ < source_.size() && ((source_[at_] >= '0' && source_[at_] <= '9') || source_[at_] == '.')) advance();
      if (at_ < source_.size() && (source_[at_] == 'e' || source_[at_] == 'E')) {
        advance();
        if (at_ < source_.size() && (source_[at_] == '+' || source_[at_] == '-')) advance();
        while (at_ < source_.size() && source_[at_] >= '0' && source_[at_] <= '9') advance();
      }
      token.text = source_.substr(start, at_ - start);
      // Without this check "12abc" would split into the number 12 and the word abc, and the error
      // would turn up at a confusing place.
      if (at_ < source_.size() && isNameByte(static_cast<unsigned char>(source_[at_])))
        throw SelectionError(token.line, token.column, "\"" + token.text + source_[at_] + "...\" is not a number");
    } else if (isNameByte(c)) {
      token.kind = Token::word;
      std::size_t start = at_;
      while (at_ < source_.size() && isNameByte(static_cast<unsigned char>(source_[at_]))) advance();
      token.text = source_.substr(start, at_ - start);
    } else {
      token.kind = Token::symbol;
      // The first match wins, so the two-character symbols stand first; otherwise "<=" would be
      // read as "<" followed by "=".
      static const char* const kSymbols[] = {"<>", "<=", ">=", "!=", "=", "<", ">", "(", ")", ",", "."};
      for (const char* symbol : kSymbols)
        if (source_.compare(at_, std::strlen(symbol), symbol) == 0) {
          token.text = symbol;
          for (std::size_t i = 0; i < token.text.size(); ++i) advance();
          return token;
        }
      std::size_t length = 1;
      while (at_ + length < source_.size() && (static_cast<unsigned char>(source_[at_ + length]) & 0xC0) == 0x80) ++length;
      throw SelectionError(token.line, token.column, "unexpected \"" + source_.substr(at_, length) + "\"");
    }
    return token;
  }

 private:
  // Requires an offset inside the source. Columns count characters, not bytes: UTF-8 continuation
  // bytes leave the column alone, so in "é=" the equals sign is in column 2 although it is the
  // third byte.
  void advance() {
    const unsigned char c = source_[at_++];
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column_;
    }
  }
  void skipSpace() {
    while (at_ < source_.size() && (source_[at_] == ' ' || source_[at_] == '\t' ||
                                    source_[at_] == '\n' || source_[at_] == '\r'))
      advance();
  }
  // The content between two `quote`s, a doubled quote standing for one.
  std::string quoted(char quote, const Token& token) {
    // The offset must be on the opening quote here; on return it is just past the closing one.
    advance();
    std::string content;
    for (;;) {
      // A missing quote is noticed only at the end of the source, so the error names the token's
      // start, where the text was opened.
      if (at_ >= source_.size())
        throw SelectionError(token.line, token.column, std::string("the text has no closing ") + quote);
      if (source_[at_] == quote) {
        // Two quotes in a row are content, not the end: 'it''s' gives it's.
        if (at_ + 1 < source_.size() && source_[at_ + 1] == quote) {
          content += quote;
          advance();
          advance();
          continue;
        }
        advance();
        return content;
      }
      content += source_[at_];
      advance();
    }
  }

  const std::string& source_;
  std::size_t at_ = 0;
  int line_ = 1;
  int column_ = 1;
};

// Recursive descent with one token of lookahead in token_. Each rule starts with token_ on its
// first token and leaves it on the first token after its part. The chain any, all, unary,
// comparison makes "not" bind tighter than "and", and "and" tighter than "or".
class Parser {
 public:
  explicit Parser(const std::string& source) : lexer_(source) { take(); }

  SelectionExpression selection() {
    if (token_.kind == Token::end) fail("the selection is empty");
    SelectionExpression result = any();
    // any() simply stops at a token it cannot use. Without this test "c.a = 1 c.b = 2" would be
    // accepted and its second half dropped.
    if (token_.kind != Token::end) fail("expected \"and\", \"or\" or the end, not " + shown());
    return result;
  }

 private:
  // Reports the place of the current token, so a rule must call it before take() moves on. Errors
  // about a token already taken are thrown with a saved copy instead.
  [[noreturn]] void fail(const std::string& reason) { throw SelectionError(token_.line, token_.column, reason); }

  std::string shown() const {
    switch (token_.kind) {
      case Token::end: return "the end";
      case Token::textConstant: return "'" + token_.text + "'";
      case Token::quotedName: return "\"" + token_.text + "\"";
      default: return "\"" + token_.text + "\"";
    }
  }
  void take() { token_ = lexer_.next(); }
  // Compares without case, so `word` must be given in lower case. A quoted name has another kind
  // and never matches, which lets "and" in quotes serve as a name.
  bool isWord(const char* word) const { return token_.kind == Token::word && lower(token_.text) == word; }
  bool isSymbol(const char* symbol) const { return token_.kind == Token::symbol && token_.text == symbol; }
  void expectWord(const char* word, const std::string& where) {
    if (!isWord(word)) fail("expected \"" + std::string(word) + "\" " + where + ", not " + shown());
    take();
  }

  // A single part is returned as it is, so a group node made here has at least two children and
  // plain comparisons are not wrapped.
  SelectionExpression combined(SelectionExpression::Kind kind, std::vector<SelectionExpression> parts) {
    if (parts.size() == 1) return std::move(parts.front());
    SelectionExpression node;
    node.kind = kind;
    node.children = std::move(parts);
    return node;
  }
  // Since each part is a whole "and" chain, "a.x = 1 or a.y = 2 and a.z = 3" becomes any(a.x = 1,
  // all(a.y = 2, a.z = 3)).
  SelectionExpression any() {
    std::vector<SelectionExpression> parts;
    parts.push_back(all());
    while (isWord("or")) {
      take();
      parts.push_back(all());
    }
    return combined(SelectionExpression::Kind::any, std::move(parts));
  }
  SelectionExpression all() {
    std::vector<SelectionExpression> parts;
    parts.push_back(unary());
    while (isWord("and")) {
      take();
      parts.push_back(unary());
    }
    return combined(SelectionExpression::Kind::all, std::move(parts));
  }
  SelectionExpression unary() {
    if (isWord("not")) {
      take();
      SelectionExpression node;
      node.kind = SelectionExpression::Kind::negation;
      // The operand is another unary, not a whole "and" chain: "not a.x = 1 and a.y = 2" negates
      // only the first comparison, and "not not" nests.
      node.children.push_back(unary());
      return node;
    }
    if (isSymbol("(")) {
      take();
      // Parentheses leave no node of their own; the grouping survives only in the shape of the
      // tree, and textOf() puts them back where needed.
      SelectionExpression inner = any();
      if (!isSymbol(")")) fail("expected \")\", not " + shown());
      take();
      return inner;
    }
    return comparison();
  }

  // The name keeps the case it was written in, unlike keywords. `what` is used only in the
  // message.
  std::string name(const char* what) {
    if (token_.kind != Token::word && token_.kind != Token::quotedName)
      fail("expected " + std::string(what) + ", not " + shown());
    std::string text = token_.text;
    take();
    return text;
  }

  SelectionExpression comparison() {
    SelectionExpression node;
    // Taken before name() moves on, so later messages about the field can point at its alias.
    node.field.line = token_.line;
    node.field.column = token_.column;
    if (token_.kind == Token::end) fail("expected a comparison (alias.field ...), not the end");
    if (token_.kind != Token::word && token_.kind != Token::quotedName)
      fail("expected a comparison (alias.field ...), not " + shown());
    node.field.alias = name("a table's alias");
    if (!isSymbol(".")) fail("expected \".\" and a field after the alias \"" + node.field.alias +
                             "\" (fields are written alias.field), not " + shown());
    take();
    node.field.field = name("a field name");
    static const std::pair<const char*, Operator> kSymbols[] = {
        {"=", Operator::equal}, {"<>", Operator::notEqual}, {"!=", Operator::notEqual},
        {"<", Operator::less}, {"<=", Operator::lessOrEqual}, {">", Operator::greater},
        {">=", Operator::greaterOrEqual}};
    // The symbols are tried before "not", so "c.x not = 1" is refused: after "not" only the word
    // operators are left.
    for (const auto& [symbol, op] : kSymbols)
      if (isSymbol(symbol)) {
        take();
        node.op = op;
        node.values.push_back(constant());
        return node;
      }
    if (isWord("not")) {
      node.negated = true;
      take();
    }
    if (isWord("between")) {
      take();
      node.op = Operator::between;
      node.values.push_back(constant());
      // This "and" is consumed as part of the comparison, so all() does not take it for a
      // connective. In "c.x between 1 and 5 and c.y = 2" only the second "and" joins two
      // conditions.
      expectWord("and", "between the bounds of \"between\"");
      node.values.push_back(constant());
    } else if (isWord("in")) {
      take();
      node.op = Operator::in;
      if (!isSymbol("(")) fail("expected \"(\" after \"in\", not " + shown());
      take();
      // The first entry is read unconditionally, so "in ()" fails and the list has at least one
      // value; treeOf() relies on that when it reads the front entry.
      node.values.push_back(constant());
      while (isSymbol(",")) {
        take();
        node.values.push_back(constant());
      }
      if (!isSymbol(")")) fail("expected \",\" or \")\" in the list of \"in\", not " + shown());
      take();
    } else if (isWord("like")) {
      take();
      node.op = Operator::like;
      node.values.push_back(textConstant("like"));
    } else if (isWord("starts")) {
      take();
      expectWord("with", "after \"starts\"");
      node.op = Operator::startsWith;
      node.values.push_back(textConstant("starts with"));
    } else {
      fail("expected a comparison (=, <>, <, <=, >, >=, between, in, like, starts with) after " +
           node.field.alias + "." + node.field.field + ", not " + shown());
    }
    return node;
  }

  // Accepts only a plain quoted text, not a typed one such as memo 'a%', so the pattern or prefix
  // is sure to be in the value's text when the tree is used.
  Value textConstant(const char* what) {
    if (token_.kind != Token::textConstant) fail("\"" + std::string(what) + "\" takes a text in quotes, not " + shown());
    return constant();
  }

  Value constant() {
    Value value;
    // A copy, because take() overwrites token_ while the text and place of the constant are still
    // needed for conversion and errors.
    const Token token = token_;
    std::string reason;
    switch (token.kind) {
      case Token::textConstant:
        take();
        value.valueType = stringValue;
        value.text = token.text;
        return value;
      case Token::hexText:
        take();
        if (!readTypedConstant(blobValue, token.text, &value, &reason))
          throw SelectionError(token.line, token.column, reason);
        return value;
      case Token::number: {
        take();
        const bool whole = token.text.find_first_of(".eE") == std::string::npos;
        if (whole) {
          // strtoll reports an overflow only through errno and does not clear it on success, so it
          // has to be zero beforehand.
          errno = 0;
          char* end = nullptr;
          long long n = std::strtoll(token.text.c_str(), &end, 10);
          if (errno == 0 && *end == 0) {
            // The smallest fitting of two types is chosen: 42 becomes an int32, 3000000000 an
            // int64. inFieldType() later adapts it to the field it is compared with.
            value.valueType = n >= INT32_MIN && n <= INT32_MAX ? int32sValue : int64sValue;
            value.integer = n;
            return value;
          }
          throw SelectionError(token.line, token.column, token.text + " is outside the 64-bit integers");
        }
        if (!readTypedConstant(numberValue, token.text, &value, &reason))
          throw SelectionError(token.line, token.column, reason);
        return value;
      }
      case Token::word: {
        const std::string word = lower(token.text);
        // These two words are constants by themselves, so they are handled before the type words,
        // which need a quoted text after them.
        if (word == "true" || word == "false") {
          take();
          value.valueType = booleanValue;
          value.integer = word == "true";
          return value;
        }
        const std::uint32_t type = valueTypeOfWord(word);
        // Fails before the word is taken, so the error points at the unknown word itself.
        if (type == notSetValue)
          fail("expected a constant (a number, 'text', true, false, x'hex' or TYPE 'text'), not " + shown());
        take();
        if (token_.kind != Token::textConstant)
          fail("expected the text of the " + word + " constant in quotes after \"" + token.text + "\", not " + shown());
        // A second copy, so that bad content, as in date '2023-02-30', is reported at the quoted
        // text and not at the type word.
        const Token text = token_;
        take();
        if (!readTypedConstant(type, text.text, &value, &reason))
          throw SelectionError(text.line, text.column, reason);
        return value;
      }
      default:
        fail("expected a constant (a number, 'text', true, false, x'hex' or TYPE 'text'), not " + shown());
    }
  }

  Lexer lexer_;
  Token token_;
};

// ---- Words, dates and numbers ----------------------------------------------------

const std::pair<const char*, std::uint32_t> kTypeWords[] = {
    {"int8", int8sValue},       {"uint8", int8uValue},       {"int16", int16sValue},
    {"uint16", int16uValue},    {"int32", int32sValue},      {"uint32", int32uValue},
    {"int64", int64sValue},     {"uint64", int64uValue},     {"number", numberValue},
    {"currency", currencyValue}, {"decimal", decimalValue},  {"boolean", booleanValue},
    {"date", dateValue},        {"time", timeValue},         {"datetime", dateTimeValue},
    {"string", stringValue},    {"memo", memoValue},         {"blob", blobValue}};

// Reads exactly `count` digits and, unlike the strto functions, accepts no sign or space. On
// failure *value may hold a partial number, so callers must look at the result first.
bool readDigits(const std::string& text, std::size_t at, std::size_t count, int* value) {
  if (at + count > text.size()) return false;
  *value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    *value = *value * 10 + (text[i] - '0');
  }
  return true;
}

// Before 1582 every fourth year is a leap year, afterwards the century rule applies: 1500 has a 29
// February, 1900 has none, 2000 has one. The month must already be within 1 to 12, as it indexes
// the table.
int daysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool julian = year < 1582;
  const bool leap = year % 4 == 0 && (julian || year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool readDate(const std::string& text, std::int32_t* day) {
  int year = 0, month = 0, dayOfMonth = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !readDigits(text, 0, 4, &year) ||
      !readDigits(text, 5, 2, &month) || !readDigits(text, 8, 2, &dayOfMonth))
    return false;
  // The month is tested before daysInMonth() is called, since that function indexes its table with
  // it.
  if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > daysInMonth(year, month)) return false;
  // The ten days the Gregorian calendar left out never were.
  if (year == 1582 && month == 10 && dayOfMonth > 4 && dayOfMonth < 15) return false;
  *day = dayNumberOf(year, month, dayOfMonth);
  return true;
}

// Takes HH:MM:SS with an optional point and one to nine places; the fraction is returned in
// billionths of a second.
bool readTime(const std::string& text, std::int32_t* seconds, std::uint32_t* fraction) {
  int hours = 0, minutes = 0, secs = 0;
  if (text.size() < 8 || text[2] != ':' || text[5] != ':' || !readDigits(text, 0, 2, &hours) ||
      !readDigits(text, 3, 2, &minutes) || !readDigits(text, 6, 2, &secs))
    return false;
  if (hours > 23 || minutes > 59 || secs > 59) return false;
  *fraction = 0;
  if (text.size() > 8) {
    // Length 9 would be a point without digits, and length 18 is the full nine places.
    if (text[8] != '.' || text.size() == 9 || text.size() > 18) return false;
    std::uint32_t nanos = 0;
    // Always runs nine rounds and fills absent places with zeros, so ".25" becomes 250000000 and
    // not 25.
    for (std::size_t i = 9; i < 18; ++i) {
      int digit = 0;
      if (i < text.size() && !readDigits(text, i, 1, &digit)) return false;
      nanos = nanos * 10 + static_cast<std::uint32_t>(i < text.size() ? digit : 0);
    }
    *fraction = nanos;
  }
  *seconds = hours * 3600 + minutes * 60 + secs;
  return true;
}

// A decimal text (optional '-', digits, optional point and digits) as a
// magnitude and scale.
bool readDecimalText(const std::string& text, bool* negative, std::uint64_t* magnitude, int* scale) {
  std::size_t at = 0;
  *negative = !text.empty() && text[0] == '-';
  if (*negative) ++at;
  *magnitude = 0;
  *scale = 0;
  // `digits` records that at least one digit was seen, `point` that later digits count towards the
  // scale. "12.50" gives magnitude 1250 and scale 2, keeping the trailing zero.
  bool digits = false, point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    // Tested before the multiplication: below this bound, ten times the magnitude plus 9 still
    // fits in 64 bits, so the sum cannot wrap.
    if (*magnitude > (UINT64_MAX - 9) / 10) return false;
    *magnitude = *magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    digits = true;
    if (point) ++*scale;
  }
  // Refuses "", "-" and ".", which pass the loop without a digit.
  return digits && *scale <= 28;
}

// Brings a value of the numeric family to one scale for comparisons that are not purely between
// integers. A currency amount is stored in ten-thousandths, hence the division.
long double numericOf(const Value& v) {
  switch (v.valueType) {
    case int64uValue: return static_cast<long double>(v.unsignedInteger);
    case numberValue: return v.number;
    case currencyValue: return static_cast<long double>(v.integer) / 10000.0L;
    case decimalValue: {
      // The unscaled decimal is high times 2 to the 64th plus low; the scale then moves the point,
      // so low 1250 with scale 2 gives 12.5.
      long double magnitude = static_cast<long double>(v.decimal.low) +
                              std::ldexp(static_cast<long double>(v.decimal.high), 64);
      magnitude /= std::pow(10.0L, v.decimal.scale);
      return v.decimal.sign == DbDecimal_Negative ? -magnitude : magnitude;
    }
    default: return static_cast<long double>(v.integer);
  }
}

// Values are comparable only within one family; none marks types that compare with nothing.
enum class Family { none, numeric, text, when, bytes };

Family familyOf(std::uint32_t type) {
  switch (type) {
    case int8sValue: case int8uValue: case int16sValue: case int16uValue: case int32sValue:
    // Booleans count as numbers, so a boolean compares with an integer through its stored integer.
    case int32uValue: case numberValue: case currencyValue: case booleanValue: case decimalValue:
    case int64sValue: case int64uValue:
      return Family::numeric;
    case stringValue: case memoValue: return Family::text;
    case dateValue: case timeValue: case dateTimeValue: return Family::when;
    case blobValue: return Family::bytes;
    default: return Family::none;
  }
}

template <class T>
int order(const T& a, const T& b) { return a < b ? -1 : (b < a ? 1 : 0); }

// ---- The host's tree ------------------------------------------------------------

std::int32_t comparisonCode(Operator op, bool negated) {
  // A negation is expressed by the complementary code, so the term needs no separate "not". That
  // is why a negated "<" and a plain ">=" share one code.
  switch (op) {
    // "between" and "in" use the equality codes because the range or list sits in the value handed
    // over with the term.
    case Operator::equal: case Operator::between: case Operator::in:
      return negated ? Comparison_NotEqual : Comparison_Equal;
    case Operator::notEqual: return negated ? Comparison_Equal : Comparison_NotEqual;
    case Operator::less: return negated ? Comparison_NotLessThan : Comparison_LessThan;
    case Operator::greaterOrEqual: return negated ? Comparison_LessThan : Comparison_NotLessThan;
    case Operator::greater: return negated ? Comparison_NotGreaterThan : Comparison_GreaterThan;
    case Operator::lessOrEqual: return negated ? Comparison_GreaterThan : Comparison_NotGreaterThan;
    case Operator::like: return negated ? Comparison_NotLike : Comparison_Like;
    case Operator::startsWith: return negated ? Comparison_NotStartsWith : Comparison_StartsWith;
  }
  return Comparison_Equal;
}

}  // namespace

// Converts a constant to the field's type only where nothing is lost. Otherwise the constant comes
// back with its own type, so callers must read valueType from the result rather than assume the
// field's.
Value inFieldType(const Value& v, std::uint32_t fieldType) {
  if (v.valueType == fieldType) return v;
  // A range test on the type codes: it relies on the small integer types lying together from
  // int8sValue to int32uValue.
  const bool wholeConstant = v.valueType >= int8sValue && v.valueType <= int32uValue;
  const bool signedConstant = wholeConstant || v.valueType == int64sValue;
  Value converted = v;
  converted.valueType = fieldType;
  switch (fieldType) {
    case int64sValue:
      if (signedConstant) return converted;
      break;
    case numberValue:
      // Up to 2 to the 53rd a double holds each whole number exactly; beyond it the conversion
      // could change the constant, so it is left alone.
      if (signedConstant && v.integer >= -(std::int64_t{1} << 53) && v.integer <= (std::int64_t{1} << 53)) {
        converted.number = static_cast<double>(v.integer);
        return converted;
      }
      break;
    case int32sValue:
      if (v.valueType == int64sValue && v.integer >= INT32_MIN && v.integer <= INT32_MAX) return converted;
      break;
    case currencyValue:
      // The bounds are checked first so that the multiplication cannot overflow. The constant 12
      // becomes 120000 ten-thousandths.
      if (signedConstant && v.integer >= INT64_MIN / 10000 && v.integer <= INT64_MAX / 10000) {
        converted.integer = v.integer * 10000;
        return converted;
      }
      break;
    case dateTimeValue:
      if (v.valueType == dateValue) {
        // A date compared with a date-time field stands for its midnight.
        converted.when.seconds = 0;
        return converted;
      }
      break;
    default: break;
  }
  return v;
}

namespace {

// Builds the tree bottom-up and carries negations down to the leaves in `negated`, so the result
// holds only "all", "any" and terms. For example "not (A or B)" becomes all(not A, not B).
SelectionNode* treeOf(const SelectionExpression& e, bool negated, vldb::QueryHost& host,
                      const std::function<FieldInfo*(const FieldReference&)>& fieldOf) {
  using Kind = SelectionExpression::Kind;
  switch (e.kind) {
    // A negation adds no node, it only flips the flag, so a double "not" cancels out.
    case Kind::negation: return treeOf(e.children.front(), !negated, host, fieldOf);
    case Kind::all:
    case Kind::any: {
      std::vector<SelectionNode*> children;
      for (const auto& child : e.children) children.push_back(treeOf(child, negated, host, fieldOf));
      // Under a negation an "and" becomes an "or" of the negated parts.
      const bool all = (e.kind == Kind::all) != negated;
      return all ? host.allOf(std::move(children)) : host.anyOf(std::move(children));
    }
    case Kind::comparison: break;
  }
  // The field's type is read through this pointer below, so the callback must return a valid field
  // for each reference in the selection.
  FieldInfo* field = fieldOf(e.field);
  DbValue* value = nullptr;
  if (e.op == Operator::between) {
    // Each bound is converted on its own, and the range is labelled with the type the low bound
    // ended up with.
    const Value low = inFieldType(e.values[0], field->valueType), high = inFieldType(e.values[1], field->valueType);
    value = host.range(hostValue(low, host), 1, hostValue(high, host), 1, low.valueType);
  } else if (e.op == Operator::in) {
    std::vector<DbValue*> entries;
    for (const auto& v : e.values) entries.push_back(hostValue(inFieldType(v, field->valueType), host));
    value = host.list(std::move(entries), inFieldType(e.values.front(), field->valueType).valueType);
  } else if (e.op == Operator::like) {
    // The host's patterns write any run as * and one character as ?.
    Value pattern = e.values.front();
    for (char& c : pattern.text) c = c == '%' ? '*' : (c == '_' ? '?' : c);
    value = hostValue(pattern, host);
  } else {
    value = hostValue(inFieldType(e.values.front(), field->valueType), host);
  }
  // The "not" inside the comparison and the one inherited from above cancel when both are set,
  // hence the inequality.
  return host.term(field, comparisonCode(e.op, negated != e.negated), value);
}

// An empty result means unknown, as with a null field or types that do not compare. It is kept
// apart from false because a negation must leave unknown as it is.
std::optional<bool> evaluate(const SelectionExpression& e,
                             const std::function<const Value&(const FieldReference&)>& valueOf) {
  using Kind = SelectionExpression::Kind;
  switch (e.kind) {
    case Kind::negation: {
      auto inner = evaluate(e.children.front(), valueOf);
      return inner ? std::optional<bool>(!*inner) : std::nullopt;
    }
    case Kind::all:
    case Kind::any: {
      const bool all = e.kind == Kind::all;
      bool unknown = false;
      for (const auto& child : e.children) {
        auto part = evaluate(child, valueOf);
        // One false part settles an "and" and one true part an "or", even after unknown parts, so
        // the loop may return at once. Unknown counts only when nothing settled the group: null =
        // 1 or 2 = 2 is true.
        if (!part) unknown = true;
        else if (*part != all) return !all;
      }
      return unknown ? std::nullopt : std::optional<bool>(all);
    }
    case Kind::comparison: break;
  }
  const Value& field = valueOf(e.field);
  std::optional<bool> result;
  auto compared = [&](const Value& constant) { return compareValues(field, constant); };
  switch (e.op) {
    case Operator::equal: case Operator::notEqual: case Operator::less: case Operator::lessOrEqual:
    case Operator::greater: case Operator::greaterOrEqual: {
      auto c = compared(e.values.front());
      // Returning here also skips the negation at the end, so unknown is not turned into true.
      if (!c) return std::nullopt;
      switch (e.op) {
        case Operator::equal: result = *c == 0; break;
        case Operator::notEqual: result = *c != 0; break;
        case Operator::less: result = *c < 0; break;
        case Operator::lessOrEqual: result = *c <= 0; break;
        case Operator::greater: result = *c > 0; break;
        default: result = *c >= 0; break;
      }
      break;
    }
    case Operator::between: {
      auto low = compared(e.values[0]), high = compared(e.values[1]);
      if (!low || !high) return std::nullopt;
      // Both bounds belong to the range.
      result = *low >= 0 && *high <= 0;
      break;
    }
    case Operator::in: {
      bool unknown = false;
      result = false;
      for (const auto& v : e.values) {
        auto c = compared(v);
        // An entry that cannot be compared matters only if no other entry matches: 1 in (1, 'a')
        // is true, 2 in (1, 'a') is unknown.
        if (!c) unknown = true;
        else if (*c == 0) result = true;
      }
      if (!*result && unknown) return std::nullopt;
      break;
    }
    case Operator::like:
    case Operator::startsWith: {
      // There is no conversion to text: "like" or "starts with" on a number or date is unknown, so
      // such a record does not match.
      if (field.isNull() || familyOf(field.valueType) != Family::text) return std::nullopt;
      const std::string& pattern = e.values.front().text;
      // "like" ignores the case of ASCII letters, while "starts with" compares bytes exactly. A
      // text shorter than the prefix compares unequal.
      result = e.op == Operator::like ? likePattern(field.text, pattern)
                                      : field.text.compare(0, pattern.size(), pattern) == 0;
      break;
    }
  }
  return e.negated ? !*result : *result;
}

// Gathers fields in the order of their first mention, each pair of alias and name once. Names are
// compared with case, and the first mention's line and column are the ones kept.
void collect(const SelectionExpression& e, std::vector<FieldReference>* fields) {
  if (e.kind != SelectionExpression::Kind::comparison) {
    for (const auto& child : e.children) collect(child, fields);
    return;
  }
  for (const auto& known : *fields)
    if (known.alias == e.field.alias && known.field == e.field.field) return;
  fields->push_back(e.field);
}

// Quotes a name unless the lexer and parser would read it back as the same plain word. Keywords,
// type words and names with other characters therefore get quotes, with inner ones doubled.
std::string nameText(const std::string& name) {
  bool plain = !name.empty();
  for (unsigned char c : name) plain = plain && isNameByte(c);
  static const char* const kWords[] = {"and", "or", "not", "between", "in", "like", "starts", "with", "true", "false"};
  for (const char* word : kWords) plain = plain && lower(name) != word;
  if (plain && valueTypeOfWord(lower(name)) != notSetValue) plain = false;
  // A leading digit would make the lexer read a number, so a name like 2024 has to be quoted.
  if (plain && name[0] >= '0' && name[0] <= '9') plain = false;
  if (plain) return name;
  std::string quoted = "\"";
  for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string quotedText(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// `inner` tells that the expression is part of a larger one; a group then gets parentheses so that
// reading the text back gives the same nesting.
std::string textOf(const SelectionExpression& e, bool inner) {
  using Kind = SelectionExpression::Kind;
  switch (e.kind) {
    // The operand counts as inner: without parentheses "not (A and B)" would come out as "not A
    // and B", which negates only A.
    case Kind::negation: return "not " + textOf(e.children.front(), true);
    case Kind::all:
    case Kind::any: {
      std::string joined;
      for (const auto& child : e.children)
        joined += (joined.empty() ? "" : (e.kind == Kind::all ? " and " : " or ")) + textOf(child, true);
      return inner ? "(" + joined + ")" : joined;
    }
    case Kind::comparison: break;
  }
  std::string text = nameText(e.field.alias) + "." + nameText(e.field.field) + " ";
  // Used only for the word operators, as the parser accepts "not" after the field only before
  // those.
  const std::string no = e.negated ? "not " : "";
  switch (e.op) {
    case Operator::equal: return text + "= " + constantText(e.values[0]);
    case Operator::notEqual: return text + "<> " + constantText(e.values[0]);
    case Operator::less: return text + "< " + constantText(e.values[0]);
    case Operator::lessOrEqual: return text + "<= " + constantText(e.values[0]);
    case Operator::greater: return text + "> " + constantText(e.values[0]);
    case Operator::greaterOrEqual: return text + ">= " + constantText(e.values[0]);
    case Operator::between:
      return text + no + "between " + constantText(e.values[0]) + " and " + constantText(e.values[1]);
    case Operator::in: {
      std::string list;
      for (const auto& v : e.values) list += (list.empty() ? "" : ", ") + constantText(v);
      return text + no + "in (" + list + ")";
    }
    case Operator::like: return text + no + "like " + constantText(e.values[0]);
    case Operator::startsWith: return text + no + "starts with " + constantText(e.values[0]);
  }
  return text;
}

}  // namespace

// The message joins place and reason, while the parts are also kept apart for callers that word
// their own message.
SelectionError::SelectionError(int line, int column, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason),
      line_(line), column_(column), reason_(reason) {}

SelectionExpression parseSelection(const std::string& text) { return Parser(text).selection(); }

std::vector<FieldReference> referencedFields(const SelectionExpression& selection) {
  std::vector<FieldReference> fields;
  collect(selection, &fields);
  return fields;
}

// Starts without negation; treeOf() flips the flag on the way down.
SelectionNode* selectionTree(const SelectionExpression& selection, vldb::QueryHost& host,
                             const std::function<FieldInfo*(const FieldReference&)>& fieldOf) {
  return treeOf(selection, false, host, fieldOf);
}

// Stores the constant in the host's form. The casts give each integer the width and sign that
// belong to its type before it is handed over.
DbValue* hostValue(const Value& v, vldb::QueryHost& host) {
  switch (v.valueType) {
    case int8sValue: return host.single(v.valueType, static_cast<std::int8_t>(v.integer));
    case int8uValue: return host.single(v.valueType, static_cast<std::uint8_t>(v.integer));
    case int16sValue: case booleanValue: return host.single(v.valueType, static_cast<std::int16_t>(v.integer));
    case int16uValue: return host.single(v.valueType, static_cast<std::uint16_t>(v.integer));
    case int32sValue: return host.single(v.valueType, static_cast<std::int32_t>(v.integer));
    case int32uValue: return host.single(v.valueType, static_cast<std::uint32_t>(v.integer));
    case int64sValue: case currencyValue: return host.single(v.valueType, v.integer);
    case int64uValue: return host.single(v.valueType, v.unsignedInteger);
    case numberValue: return host.single(v.valueType, v.number);
    case dateValue: case timeValue: case dateTimeValue: return host.single(v.valueType, v.when);
    case decimalValue: return host.single(v.valueType, v.decimal);
    case stringValue: case memoValue: {
      // Texts are UTF-8 in this code but wide strings in the host, so they are converted here.
      DbValue* value = host.value(kindSingle, v.valueType, host.text(vldb::wideFromUtf8(v.text).c_str()));
      return value;
    }
    default:
      // A blob constant: the host's value slot would hold a global-memory
      // handle; the tool compares blobs itself and hands the driver none.
      return host.none();
  }
}

// A record is selected only when the result is known and true; unknown counts as no match. With a
// null field, both "c.x = 1" and "not c.x = 1" leave the record out.
bool matches(const SelectionExpression& selection,
             const std::function<const Value&(const FieldReference&)>& valueOf) {
  auto result = evaluate(selection, valueOf);
  return result && *result;
}

// Returns -1, 0 or 1, or nothing when a value is null or the families differ; evaluate() treats
// nothing as unknown.
std::optional<int> compareValues(const Value& a, const Value& b) {
  if (a.isNull() || b.isNull()) return std::nullopt;
  const Family family = familyOf(a.valueType);
  if (family == Family::none || family != familyOf(b.valueType)) return std::nullopt;
  switch (family) {
    case Family::numeric: {
      // Whole here means the value is held as an integer without a scale. Only then can the exact
      // path be taken; currency also sits in an integer, but in ten-thousandths.
      const bool aWhole = a.valueType != numberValue && a.valueType != decimalValue && a.valueType != currencyValue;
      const bool bWhole = b.valueType != numberValue && b.valueType != decimalValue && b.valueType != currencyValue;
      if (aWhole && bWhole) {
        // Exact for every pair of integers, also beyond a long double's 64 bits.
        const bool aBig = a.valueType == int64uValue && a.unsignedInteger > INT64_MAX;
        const bool bBig = b.valueType == int64uValue && b.unsignedInteger > INT64_MAX;
        // A uint64 above the int64 range is greater than any signed value, so if only one side is
        // that big its sign of the answer is fixed. Casting it to int64 instead would make it
        // negative.
        if (aBig || bBig) {
          if (aBig && bBig) return order(a.unsignedInteger, b.unsignedInteger);
          return aBig ? 1 : -1;
        }
        // Neither side is above INT64_MAX here, so the cast keeps the value.
        const std::int64_t x = a.valueType == int64uValue ? static_cast<std::int64_t>(a.unsignedInteger) : a.integer;
        const std::int64_t y = b.valueType == int64uValue ? static_cast<std::int64_t>(b.unsignedInteger) : b.integer;
        return order(x, y);
      }
      return order(numericOf(a), numericOf(b));
    }
    case Family::text:
    case Family::bytes: {
      // Compares byte by byte, so upper and lower case differ, and UTF-8 text is ordered by code
      // point.
      const int c = a.text.compare(b.text);
      return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Family::when: {
      // A missing part (a date's time, a time's date) counts as its start.
      auto key = [](const DbDateTime& t) {
        // The tuple orders by day, then second, then fraction. Negative parts are raised to zero
        // first, so they cannot sort before a real day or midnight.
        return std::make_tuple(t.dayNumber < 0 ? 0 : t.dayNumber, t.seconds < 0 ? 0 : t.seconds, t.fraction);
      };
      return order(key(a.when), key(b.when));
    }
    default: return std::nullopt;
  }
}

// Matches the whole text, with % for any run and _ for one character. It remembers only the last
// %, and after a mismatch lets that one swallow one more character. For "aab" and "%ab" the first
// try fails at the second a, then % takes one a and the rest matches.
bool likePattern(const std::string& text, const std::string& pattern) {
  // Characters are UTF-8 sequences; only ASCII letters match without case.
  auto length = [](const std::string& s, std::size_t at) {
    // Counts the lead byte and its continuation bytes, so _ consumes a whole character and a retry
    // never starts in the middle of one.
    std::size_t n = 1;
    while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80) ++n;
    return n;
  };
  auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      // Notes the pattern position after the % and lets it match nothing at first; starT marks
      // where its run currently ends.
      starP = ++p;
      starT = t;
      continue;
    }
    if (p < pattern.size()) {
      const std::size_t pl = length(pattern, p), tl = length(text, t);
      bool same = pattern[p] == '_';
      // Characters of different byte lengths cannot be equal, and the test keeps the byte loop
      // inside both of them.
      if (!same && pl == tl) {
        same = true;
        for (std::size_t i = 0; i < pl; ++i) same = same && folded(pattern[p + i]) == folded(text[t + i]);
      }
      if (same) {
        p += pl;
        t += tl;
        continue;
      }
    }
    // Without an earlier % there is nothing to extend, so the mismatch is final. This is also
    // reached when the pattern ends before the text.
    if (starP == std::string::npos) return false;
    starT += length(text, starT);
    t = starT;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  // The text is used up; only trailing % signs, skipped above, may be left in the pattern.
  return p == pattern.size();
}

std::string selectionText(const SelectionExpression& selection) { return textOf(selection, false); }

std::string constantText(const Value& v) {
  char buffer[64];
  switch (v.valueType) {
    case int32sValue: case int64sValue:
      // A plain whole number is read back as int32 if it fits and as int64 otherwise. So
      // 3000000000 can stand alone, while an int64 of 5 is written int64 '5' to keep its type.
      if (v.valueType == int32sValue || v.integer < INT32_MIN || v.integer > INT32_MAX)
        return std::to_string(v.integer);
      return "int64 '" + std::to_string(v.integer) + "'";
    case booleanValue: return v.integer ? "true" : "false";
    case stringValue: return quotedText(v.text);
    case blobValue: {
      std::string hex = "x'";
      for (unsigned char c : v.text) {
        std::snprintf(buffer, sizeof buffer, "%02X", c);
        hex += buffer;
      }
      return hex + "'";
    }
    // Seventeen significant digits are enough to read the same double back.
    case numberValue: std::snprintf(buffer, sizeof buffer, "number '%.17g'", v.number); return buffer;
    case int64uValue: return "uint64 '" + std::to_string(v.unsignedInteger) + "'";
    case currencyValue: {
      // The negation is done in unsigned arithmetic because the lowest int64 has no positive
      // counterpart. An amount stored as -12345 is written -1.2345.
      const std::uint64_t magnitude = v.integer < 0 ? 0 - static_cast<std::uint64_t>(v.integer)
                                                    : static_cast<std::uint64_t>(v.integer);
      std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", v.integer < 0 ? "-" : "",
                    static_cast<unsigned long long>(magnitude / 10000),
                    static_cast<unsigned long long>(magnitude % 10000));
      return "currency '" + std::string(buffer) + "'";
    }
    case decimalValue: {
      std::string digits = std::to_string(v.decimal.low);
      const std::size_t scale = v.decimal.scale;
      // Pads with zeros so that a digit remains before the point: 5 with scale 2 becomes 005 and
      // then 0.05.
      if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
      if (scale) digits.insert(digits.size() - scale, ".");
      return "decimal '" + std::string(v.decimal.sign == DbDecimal_Negative ? "-" : "") + digits + "'";
    }
    case dateValue: return "date '" + isoDate(v.when.dayNumber) + "'";
    case timeValue: return "time '" + isoTime(v.when.seconds, v.when.fraction) + "'";
    case dateTimeValue:
      return "datetime '" + isoDate(v.when.dayNumber) + " " + isoTime(v.when.seconds, v.when.fraction) + "'";
    default: return wordOfValueType(v.valueType) + " '" + std::to_string(v.integer) + "'";
  }
}

// Matches exactly, so callers pass the word in lower case; notSetValue means it is no type word.
std::uint32_t valueTypeOfWord(const std::string& word) {
  for (const auto& [name, type] : kTypeWords)
    if (word == name) return type;
  return notSetValue;
}

// The reverse of valueTypeOfWord(); a type missing from the table gives an empty string.
std::string wordOfValueType(std::uint32_t valueType) {
  for (const auto& [name, type] : kTypeWords)
    if (type == valueType) return name;
  return "";
}

// Checks and converts the text of a constant. On success *value holds the type and its content; on
// failure it returns false with *reason set, and *value may already be partly filled, so it must
// not be used.
bool readTypedConstant(std::uint32_t type, const std::string& text, Value* value, std::string* reason) {
  const std::string word = wordOfValueType(type);
  auto refuse = [&](const std::string& why) {
    *reason = "'" + text + "' is not " + why;
    return false;
  };
  *value = Value();
  value->valueType = type;
  switch (type) {
    case int8sValue: case int8uValue: case int16sValue: case int16uValue: case int32sValue:
    case int32uValue: case int64sValue: {
      static const std::pair<std::int64_t, std::int64_t> kRanges[] = {
          {INT8_MIN, INT8_MAX}, {0, UINT8_MAX}, {INT16_MIN, INT16_MAX}, {0, UINT16_MAX},
          {INT32_MIN, INT32_MAX}, {0, UINT32_MAX}};
      errno = 0;
      char* end = nullptr;
      const long long n = std::strtoll(text.c_str(), &end, 10);
      // strtoll itself skips a leading space and accepts a plus sign, so those are refused here;
      // an unread rest or a set errno refuses trailing characters and overflow.
      if (text.empty() || *end != 0 || errno != 0 || text[0] == '+' || text[0] == ' ')
        return refuse("a whole number for " + word);
      if (type != int64sValue) {
        // The type code is the index, so the rows must follow the order of the codes from
        // int8sValue to int32uValue; int64 needs no row as strtoll has checked it.
        const auto& [least, most] = kRanges[type];
        if (n < least || n > most)
          return refuse("within " + word + " (" + std::to_string(least) + " to " + std::to_string(most) + ")");
      }
      value->integer = n;
      return true;
    }
    case int64uValue: {
      errno = 0;
      char* end = nullptr;
      const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
      // The first character must be a digit because strtoull accepts a minus and wraps: "-1" would
      // become the largest uint64.
      if (text.empty() || *end != 0 || errno != 0 || text[0] < '0' || text[0] > '9')
        return refuse("a whole number from 0 for uint64");
      value->unsignedInteger = n;
      return true;
    }
    case numberValue: {
      errno = 0;
      char* end = nullptr;
      const double n = std::strtod(text.c_str(), &end);
      // strtod also understands words such as inf and nan, which the finite test keeps out.
      if (text.empty() || *end != 0 || errno != 0 || !std::isfinite(n) || text[0] == ' ')
        return refuse("a finite number");
      value->number = n;
      return true;
    }
    case currencyValue: {
      bool negative = false;
      std::uint64_t magnitude = 0;
      int scale = 0;
      if (!readDecimalText(text, &negative, &magnitude, &scale) || scale > 4)
        return refuse("a currency amount (at most four places after the point)");
      // Brings the amount to four places, checking before each step that ten times the magnitude
      // still fits: "12.5" is 125 with scale 1 and becomes 125000.
      for (; scale < 4; ++scale) {
        if (magnitude > static_cast<std::uint64_t>(INT64_MAX) / 10) return refuse("within the currency range");
        magnitude *= 10;
      }
      if (magnitude > static_cast<std::uint64_t>(INT64_MAX)) return refuse("within the currency range");
      value->integer = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
      return true;
    }
    case decimalValue: {
      bool negative = false;
      std::uint64_t magnitude = 0;
      int scale = 0;
      if (!readDecimalText(text, &negative, &magnitude, &scale))
        return refuse("a decimal number (at most 19 digits)");
      value->decimal.reserved = DbDecimal_Tag;
      value->decimal.scale = static_cast<std::uint8_t>(scale);
      value->decimal.sign = negative ? DbDecimal_Negative : 0;
      // Only the low 64 bits are set, since readDecimalText() delivers no more; high keeps its
      // value from the fresh Value.
      value->decimal.low = magnitude;
      return true;
    }
    case booleanValue: {
      const std::string w = lower(text);
      if (w != "true" && w != "false" && w != "1" && w != "0") return refuse("true or false");
      value->integer = w == "true" || w == "1";
      return true;
    }
    case dateValue:
      if (!readDate(text, &value->when.dayNumber)) return refuse("a date (YYYY-MM-DD)");
      return true;
    case timeValue:
      if (!readTime(text, &value->when.seconds, &value->when.fraction))
        return refuse("a time (HH:MM:SS, optionally with up to nine places after a point)");
      return true;
    case dateTimeValue:
      // The length is tested first, which makes the look at the separator and both substrings
      // valid.
      if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T') ||
          !readDate(text.substr(0, 10), &value->when.dayNumber) ||
          !readTime(text.substr(11), &value->when.seconds, &value->when.fraction))
        return refuse("a date and time (YYYY-MM-DD HH:MM:SS)");
      return true;
    case stringValue:
    case memoValue:
      value->text = text;
      return true;
    case blobValue: {
      // Two digits make one byte, so an odd count is refused; an empty text gives an empty blob.
      if (text.size() % 2) return refuse("hex digits in pairs");
      for (std::size_t i = 0; i < text.size(); i += 2) {
        int byte = 0;
        for (int k = 0; k < 2; ++k) {
          const char c = text[i + k];
          const int digit = c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : (c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1));
          if (digit < 0) return refuse("hex digits in pairs");
          // The first digit ends up as the high half: "4a" gives 4 * 16 + 10 = 74.
          byte = byte * 16 + digit;
        }
        value->text += static_cast<char>(byte);
      }
      return true;
    }
    default:
      *reason = "no constant has that type";
      return false;
  }
}

std::int32_t dayNumberOf(int year, int month, int day) {
  // The Julian day number minus one (1 January 2000 is 2451544), counted as
  // the driver counts dates: Gregorian from 15 October 1582, Julian before.
  const int a = (14 - month) / 12;
  // The year is shifted to begin in March, which puts the leap day at its end. January 2000
  // becomes month 10 of year 6799.
  const std::int64_t y = static_cast<std::int64_t>(year) + 4800 - a;
  const std::int64_t m = month + 12 * a - 3;
  const bool gregorian = year > 1582 || (year == 1582 && (month > 10 || (month == 10 && day >= 15)));
  // (153 * m + 2) / 5 is the number of days before month m, 306 for m = 10. The two constants make
  // the calendars join without a gap: 4 October 1582 gives 2299159 and 15 October 2299160.
  const std::int64_t julianDay = day + (153 * m + 2) / 5 + 365 * y + y / 4 +
                                 (gregorian ? -y / 100 + y / 400 - 32045 : -32083);
  return static_cast<std::int32_t>(julianDay - 1);
}

std::string isoDate(std::int32_t dayNumber) {
  const vldb::CalendarDate date = vldb::dayNumberToDate(dayNumber);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", static_cast<int>(date.year),
                static_cast<int>(date.month), static_cast<int>(date.day));
  return buffer;
}

// Writes the form readTime() accepts, with the fraction only when it is not zero.
std::string isoTime(std::int32_t seconds, std::uint32_t fraction) {
  char buffer[32];
  // A negative count of seconds is written as midnight, in line with compareValues().
  if (seconds < 0) seconds = 0;
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::string text = buffer;
  if (fraction) {
    // Nine padded places first, then the trailing zeros go: 500000000 becomes .500000000 and then
    // .5. The trimming stops before the point because a non-zero fraction has a non-zero digit.
    std::snprintf(buffer, sizeof buffer, ".%09u", static_cast<unsigned>(fraction));
    std::string digits = buffer;
    while (digits.back() == '0') digits.pop_back();
    text += digits;
  }
  return text;
}

}  // namespace vldbtool
