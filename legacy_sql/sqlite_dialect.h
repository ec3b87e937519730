// SQLite's dialect: double-quoted identifiers, "?" markers, LIKE with an
// ESCAPE clause (case-insensitive for ASCII letters only, as SQLite's LIKE
// is), right and full outer joins from SQLite 3.39 on.

#ifndef VLDB_LEGACY_SQL_SQLITE_DIALECT_H_
#define VLDB_LEGACY_SQL_SQLITE_DIALECT_H_

#include "dialect.h"

namespace vldb::legacy_sql {

class SqliteDialect : public Dialect {
 public:
  // `libraryVersion`: sqlite3_libversion_number() of the SQLite that runs
  // the statements (e.g. 3040001).
  explicit SqliteDialect(int libraryVersion) : version_(libraryVersion) {}

  std::string quoteIdentifier(const std::string& name) const override;
  std::string placeholder(int number) const override;
  bool supportsJoin(JoinKind kind) const override;
  std::string textCast(const std::string& expression) const override;
  // datetime(): "YYYY-MM-DD HH:MM:SS" whether kept with a space or a "T".
  std::string normalisedDateTime(const std::string& expression) const override;

 private:
  int version_;
};

}  // namespace vldb::legacy_sql

#endif  // VLDB_LEGACY_SQL_SQLITE_DIALECT_H_
