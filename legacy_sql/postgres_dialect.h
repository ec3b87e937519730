// PostgreSQL's dialect: double-quoted identifiers, numbered "$n" markers,
// LIKE with an ESCAPE clause (case-sensitive, as PostgreSQL's LIKE is; the
// session reads '\' literally with standard_conforming_strings), every join
// kind, casts to text. Date-times are compared by type: the server reads a
// bound text as the column's type, so no normal form is needed.

#ifndef VLDB_LEGACY_SQL_POSTGRES_DIALECT_H_
#define VLDB_LEGACY_SQL_POSTGRES_DIALECT_H_

#include "dialect.h"

namespace vldb::legacy_sql {

class PostgresDialect : public Dialect {
 public:
  std::string quoteIdentifier(const std::string& name) const override;
  std::string placeholder(int number) const override;
  bool supportsJoin(JoinKind) const override { return true; }
  std::string textCast(const std::string& expression) const override;
};

}  // namespace vldb::legacy_sql

#endif  // VLDB_LEGACY_SQL_POSTGRES_DIALECT_H_
