// What a database's SQL looks like, as far as the query builder needs to know.
//
// The builder (query_builder.h) writes standard SELECT statements; the few
// places where databases differ are asked of a Dialect: how an identifier is
// quoted, how a parameter marker is written, how a LIKE pattern escapes its
// wildcards, which joins the database runs, how a value is made text and how
// an aggregate is spelled. SQLite's answers are in sqlite_dialect.h; a
// dialect for another database derives from Dialect and overrides what
// differs.

#ifndef VLDB_LEGACY_SQL_DIALECT_H_
#define VLDB_LEGACY_SQL_DIALECT_H_

#include <string>

namespace vldb::legacy_sql {

enum class JoinKind { inner, leftOuter, rightOuter, fullOuter };

class Dialect {
 public:
  virtual ~Dialect() = default;

  // `name` (UTF-8) as an identifier the database reads literally.
  virtual std::string quoteIdentifier(const std::string& name) const = 0;
  // The marker of the `number`th bound value, counted from 1.
  virtual std::string placeholder(int number) const = 0;
  // The character that makes the next pattern character literal.
  virtual char likeEscape() const { return '\\'; }
  // A condition: `expression` matches the LIKE pattern bound at `marker`.
  virtual std::string likeCondition(const std::string& expression,
                                    const std::string& marker) const;
  // Whether the database runs joins of `kind`.
  virtual bool supportsJoin(JoinKind kind) const = 0;
  virtual std::string joinKeyword(JoinKind kind) const;
  // `expression` as text.
  virtual std::string textCast(const std::string& expression) const = 0;
  // A date-time `expression` in one text form, whichever form it is kept in.
  virtual std::string normalisedDateTime(const std::string& expression) const {
    return expression;
  }
  // Aggregate `code` of `expression` (the legacy aggregate codes, see
  // query_builder.h); empty when the database has no such aggregate.
  virtual std::string aggregate(int code, const std::string& expression) const;
};

}  // namespace vldb::legacy_sql

#endif  // VLDB_LEGACY_SQL_DIALECT_H_
