// The standard spellings a dialect starts from, and SQLite's own.

#include "dialect.h"

#include "sqlite_dialect.h"

namespace vldb::legacy_sql {

// The ESCAPE clause names the character from likeEscape(), so the pattern bound at `marker` must
// have its literal wildcards escaped with that same character.
std::string Dialect::likeCondition(const std::string& expression,
                                   const std::string& marker) const {
  const char escape = likeEscape();
  // A quote inside an SQL literal is written twice, so a quote as escape becomes four quotes; the
  // default gives '\'.
  std::string quotedEscape = escape == '\'' ? "''''" : std::string("'") + escape + "'";
  return expression + " LIKE " + marker + " ESCAPE " + quotedEscape;
}

std::string Dialect::joinKeyword(JoinKind kind) const {
  switch (kind) {
    case JoinKind::inner:
      return "INNER JOIN";
    case JoinKind::leftOuter:
      return "LEFT OUTER JOIN";
    case JoinKind::rightOuter:
      return "RIGHT OUTER JOIN";
    case JoinKind::fullOuter:
      return "FULL OUTER JOIN";
  }
  // Reached only by a value outside the enumerators.
  return "INNER JOIN";
}

// The legacy aggregate codes: 1 sum, 2 average, 3 minimum, 4 maximum,
// 5 count of values, 6 count of distinct values. 7 to 10 (variances and
// standard deviations) have no standard spelling.
std::string Dialect::aggregate(int code, const std::string& expression) const {
  switch (code) {
    case 1:
      return "SUM(" + expression + ")";
    case 2:
      return "AVG(" + expression + ")";
    case 3:
      return "MIN(" + expression + ")";
    case 4:
      return "MAX(" + expression + ")";
    case 5:
      return "COUNT(" + expression + ")";
    case 6:
      return "COUNT(DISTINCT " + expression + ")";
    default:
      return std::string();
  }
}

// Doubling an embedded quote keeps it from ending the identifier: a"b becomes "a""b".
std::string SqliteDialect::quoteIdentifier(const std::string& name) const {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A bare ? is numbered by its position in the statement, so values must be bound in the order
// their markers appear.
std::string SqliteDialect::placeholder(int) const { return "?"; }

bool SqliteDialect::supportsJoin(JoinKind kind) const {
  // SQLite runs right and full joins from 3.39.0, which its version number writes as 3 * 1000000 +
  // 39 * 1000.
  if (kind == JoinKind::rightOuter || kind == JoinKind::fullOuter) return version_ >= 3039000;
  return true;
}

std::string SqliteDialect::textCast(const std::string& expression) const {
  return "CAST(" + expression + " AS TEXT)";
}

// SQLite's datetime() yields "YYYY-MM-DD HH:MM:SS" for both the space and the T form, and NULL for
// text it can't read.
std::string SqliteDialect::normalisedDateTime(const std::string& expression) const {
  return "datetime(" + expression + ")";
}

}  // namespace vldb::legacy_sql
