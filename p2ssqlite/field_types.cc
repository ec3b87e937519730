// Declared types, the check of stored values and the settled legacy field
// type.
//
// The order of the rules in classifyDeclaredType is SQLite's order for
// affinities (INT, then CHAR/CLOB/TEXT, then BLOB, then REAL/FLOA/DOUB), so a
// column is never given a type its affinity contradicts; the names of dates,
// times, booleans and currencies refine what SQLite calls NUMERIC affinity.

#include "field_types.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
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

// The decimal digits text[0..count), or -1 when one is not a digit.
int digits(const unsigned char* text, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// "YYYY-MM-DD" of a day that exists (years 0000 to 9999, as SQLite writes
// them).
bool isDate(const unsigned char* text) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (text[4] != '-' || text[7] != '-') return false;
  const int year = digits(text, 4), month = digits(text + 5, 2), day = digits(text + 8, 2);
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  return day <= kDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
}

// "HH:MM:SS" of a time of day, without fractions of a second.
bool isTime(const unsigned char* text) {
  if (text[2] != ':' || text[5] != ':') return false;
  const int hours = digits(text, 2), minutes = digits(text + 3, 2), seconds = digits(text + 6, 2);
  return hours >= 0 && hours < 24 && minutes >= 0 && minutes < 60 && seconds >= 0 && seconds < 60;
}

// A currency holds ten-thousandths in 64 bits; the limit keeps the count
// well inside them.
constexpr double kLargestCurrency = 900000000000000.0;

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

bool valueFits(LegacyFieldType type, int storage, sqlite3_stmt* row, int column) {
  if (storage == SQLITE_NULL) return true;
  switch (type) {
    case fieldInt64:
      return storage == SQLITE_INTEGER;
    case fieldNumber: {
      if (storage == SQLITE_FLOAT) return true;
      if (storage != SQLITE_INTEGER) return false;
      // Integers beyond 2^53 have no exact double.
      const sqlite3_int64 value = sqlite3_column_int64(row, column);
      return value >= -9007199254740992LL && value <= 9007199254740992LL;
    }
    case fieldCurrency: {
      if (storage == SQLITE_INTEGER) {
        const sqlite3_int64 value = sqlite3_column_int64(row, column);
        return value >= -900000000000000LL && value <= 900000000000000LL;
      }
      if (storage != SQLITE_FLOAT) return false;
      const double value = sqlite3_column_double(row, column);
      if (!(value >= -kLargestCurrency && value <= kLargestCurrency)) return false;
      return static_cast<double>(std::llround(value * 10000.0)) / 10000.0 == value;
    }
    case fieldBoolean: {
      if (storage != SQLITE_INTEGER) return false;
      const sqlite3_int64 value = sqlite3_column_int64(row, column);
      return value == 0 || value == 1;
    }
    case fieldDate:
    case fieldTime:
    case fieldDateTime: {
      if (storage != SQLITE_TEXT) return false;
      const unsigned char* text = sqlite3_column_text(row, column);
      const int bytes = sqlite3_column_bytes(row, column);
      if (type == fieldDate) return bytes == 10 && isDate(text);
      if (type == fieldTime) return bytes == 8 && isTime(text);
      return bytes == 19 && isDate(text) && (text[10] == ' ' || text[10] == 'T') &&
             isTime(text + 11);
    }
    case fieldString:
    case fieldMemo:
      return storage != SQLITE_BLOB;
    case fieldBlob:
      return true;
  }
  return false;
}

std::int64_t textFormBytes(int storage, sqlite3_stmt* row, int column) {
  switch (storage) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER: {
      // The decimal digits and the sign, without making the text.
      const sqlite3_int64 value = sqlite3_column_int64(row, column);
      std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                          : static_cast<std::uint64_t>(value);
      std::int64_t length = value < 0 ? 2 : 1;
      while (magnitude >= 10) {
        magnitude /= 10;
        ++length;
      }
      return length;
    }
    case SQLITE_FLOAT:
      // SQLite's own text of a real; asked for rarely (a real in a text
      // column, or in a column being widened).
      sqlite3_column_text(row, column);
      return sqlite3_column_bytes(row, column);
    default:
      return sqlite3_column_bytes(row, column);
  }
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
