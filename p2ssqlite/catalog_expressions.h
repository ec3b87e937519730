// Checking an SQL expression of the host against tables, and the type of
// its result.
//
// The expression is compiled by SQLite as the one result column of
// SELECT (expression) FROM the tables, each under its alias, with the
// read-only authorizer checking it: an expression that SQLite rejects, that
// is more than one expression, or that would do anything but read, is
// refused with SQLite's message or the refusal. Its result type is settled
// as a field's is (field_types.h): the declared type of the column it
// names, if it names one, confirmed by the values it gives for the first
// kViewRowsLookedAt rows of the tables (never more: the tables are joined
// without a condition), or else the storage class of the first value that is
// not NULL, integers as 64-bit integers, reals as numbers, text as strings;
// text measured longer than a string holds, and an expression with no value
// to look at, is a memo. The length reported is the size a field of that
// type gets.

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
