// PostgreSQL's spellings.

#include "postgres_dialect.h"

namespace vldb::legacy_sql {

std::string PostgresDialect::quoteIdentifier(const std::string& name) const {
  // A '"' is doubled; every other byte (UTF-8 included) stands as it is.
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string PostgresDialect::placeholder(int number) const { return "$" + std::to_string(number); }

std::string PostgresDialect::textCast(const std::string& expression) const {
  return "CAST(" + expression + " AS text)";
}

}  // namespace vldb::legacy_sql
