// Declared types, conformance conditions and the settled legacy field type.
//
// The order of the rules in classifyDeclaredType is SQLite's order for
// affinities (INT, then CHAR/CLOB/TEXT, then BLOB, then REAL/FLOA/DOUB), so a
// column is never given a type its affinity contradicts; the names of dates,
// times, booleans and currencies refine what SQLite calls NUMERIC affinity.

#include "field_types.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace vldb::sqlite {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// The numbers between the parentheses of "DECIMAL(12, 2)"; empty without.
std::vector<std::int64_t> typeArguments(const std::string& type) {
  std::vector<std::int64_t> args;
  std::size_t open = type.find('(');
  if (open == std::string::npos) return args;
  const char* p = type.c_str() + open + 1;
  while (*p && *p != ')') {
    while (*p == ' ' || *p == ',' || *p == '\t') ++p;
    char* end = nullptr;
    long long value = std::strtoll(p, &end, 10);
    if (end == p) break;
    args.push_back(value);
    p = end;
  }
  return args;
}

// NULL, or text that equals one of the `normalised` forms exactly. CASE
// evaluates its branches lazily, unlike AND and OR outside a WHERE clause,
// so the date functions run for text values only and the second form only
// when the first does not match: they are the costly part of a scan.
std::string textMatching(const std::string& c, std::initializer_list<std::string> normalised) {
  std::string sql = "CASE WHEN " + c + " IS NULL THEN 1 WHEN typeof(" + c + ") <> 'text' THEN 0";
  for (const std::string& form : normalised) sql += " WHEN " + form + " IS " + c + " THEN 1";
  return sql + " ELSE 0 END";
}

}  // namespace

DeclaredType classifyDeclaredType(std::string_view declared) {
  const std::string type = upper(trim(declared));
  const std::string base = trim(type.substr(0, type.find('(')));
  const std::vector<std::int64_t> args = typeArguments(type);
  auto is = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const char* name) { return base == name; });
  };

  if (type.empty()) return {fieldString, 0};
  if (is({"BOOLEAN", "BOOL", "BIT"})) return {fieldBoolean, 0};
  if (contains(type, "INT")) return {fieldInt64, 0};
  if (contains(type, "CHAR") || contains(type, "CLOB") || contains(type, "TEXT")) {
    if (!args.empty() && args[0] > 0) return {fieldString, args[0]};
    return {fieldMemo, 0};
  }
  if (contains(type, "BLOB") || contains(type, "BINARY") ||
      is({"IMAGE", "BYTEA", "RAW"})) {
    return {fieldBlob, 0};
  }
  if (contains(type, "REAL") || contains(type, "FLOA") || contains(type, "DOUB")) {
    return {fieldNumber, 0};
  }
  if (is({"DATE"})) return {fieldDate, 0};
  if (is({"TIME"})) return {fieldTime, 0};
  if (is({"DATETIME", "TIMESTAMP", "SMALLDATETIME", "DATETIME2"})) {
    return {fieldDateTime, 0};
  }
  if (is({"MONEY", "SMALLMONEY", "CURRENCY"})) return {fieldCurrency, 0};
  if (is({"DECIMAL", "NUMERIC", "NUMBER", "DEC"}) && !args.empty()) {
    const std::int64_t scale = args.size() > 1 ? args[1] : 0;
    if (scale == 0) return {fieldInt64, 0};
    // The currency type keeps four decimals exactly.
    return {scale <= 4 ? fieldCurrency : fieldNumber, 0};
  }
  // NUMERIC affinity without a scale, and names SQLite gives no meaning:
  // any value may be stored, so only text holds them all.
  return {fieldString, 0};
}

std::string conformanceCondition(const DeclaredType& declared,
                                 const std::string& c) {
  // Dates and times are compared with SQLite's normalised form ("+0 days"
  // makes it compute the day): date('2023-02-29') alone gives the text back.
  switch (declared.type) {
    case fieldInt64:
      return "typeof(" + c + ") IN ('integer','null')";
    case fieldNumber:
      // Integers beyond 2^53 have no exact double.
      return "typeof(" + c + ") = 'real' OR " + c + " IS NULL OR (typeof(" + c +
             ") = 'integer' AND " + c +
             " BETWEEN -9007199254740992 AND 9007199254740992)";
    case fieldCurrency:
      return c + " IS NULL OR (typeof(" + c + ") IN ('integer','real') AND " + c +
             " BETWEEN -900000000000000 AND 900000000000000 AND round(" + c +
             ", 4) = " + c + ")";
    case fieldBoolean:
      return c + " IS NULL OR (typeof(" + c + ") = 'integer' AND " + c +
             " IN (0, 1))";
    case fieldDate:
      return textMatching(c, {"date(" + c + ", '+0 days')"});
    case fieldTime:
      return textMatching(c, {"time(" + c + ", '+0 days')"});
    case fieldDateTime:
      return textMatching(c, {"datetime(" + c + ", '+0 days')",
                              "strftime('%Y-%m-%dT%H:%M:%S', " + c + ", '+0 days')"});
    case fieldString:
    case fieldMemo:
      return "typeof(" + c + ") <> 'blob'";
    case fieldBlob:
      return std::string();
  }
  return std::string();
}

std::uint16_t legacySize(LegacyFieldType type) {
  switch (type) {
    case fieldInt64:
    case fieldNumber:
    case fieldCurrency:
    case fieldDateTime:
      return 8;
    case fieldBoolean:
      return 2;
    case fieldDate:
    case fieldTime:
    case fieldBlob:
      return 4;
    case fieldString:
    case fieldMemo:
      return 0;
  }
  return 0;
}

FieldType settleFieldType(const DeclaredType& declared,
                          const ValueProfile& profile) {
  FieldType result;
  LegacyFieldType type = declared.type;
  std::int64_t length = declared.length;
  if (!profile.conforms) {
    result.widened = true;
    type = profile.hasBlob ? fieldBlob : fieldString;
    length = 0;
  }
  if (type == fieldString) {
    length = std::max<std::int64_t>({length, profile.longestBytes, 1});
    if (length > kLongestString) type = fieldMemo;
  }
  result.type = type;
  result.size = type == fieldString ? static_cast<std::uint16_t>(length + 1)
                                    : legacySize(type);
  return result;
}

}  // namespace vldb::sqlite
