// Checking an SQL expression of the host against tables, and the type of
// its result.
//
// The expression is compiled by SQLite as the one result column of
// SELECT (expression) FROM the tables, each under its alias, with the
// read-only authorizer checking it: an expression that SQLite rejects, that
// is more than one expression, or that would do anything but read, is
// refused with SQLite's message or the refusal. Its result type is settled
// as a field's is (field_types.h) on the values it gives: for every row of
// one table, for the first kViewRowsLookedAt rows of a view or of several
// tables (never more: they are joined without a condition). The declared type of the column it names, if it
// names one, confirmed by those values; else the values' own: integers alone
// are 64-bit integers, with reals numbers, text (also with numbers) strings
// of the longest length seen, blobs blobs. Text longer than a string holds,
// and an expression with no value to look at, is a memo. The length
// reported is the size a field of that type gets.

#ifndef VLDB_P2SSQLITE_CATALOG_EXPRESSIONS_H_
#define VLDB_P2SSQLITE_CATALOG_EXPRESSIONS_H_

#include <string>
#include <vector>

#include "database.h"

namespace vldb::sqlite {

// A table the expression may name, and its alias ("" for none: the table's
// own name).
struct ExpressionTable {
  std::shared_ptr<const CatalogObject> object;
  std::string alias;
};

// UTF-8 throughout. False with `failure` filled when the expression is
// refused or SQLite fails.
bool checkExpression(Database& database, const std::string& expression,
                     const std::vector<ExpressionTable>& tables, FieldType* type,
                     Failure* failure);

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_CATALOG_EXPRESSIONS_H_
