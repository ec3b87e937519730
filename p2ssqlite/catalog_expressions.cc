// The expression compiled against its tables, and its values looked at.

#include "catalog_expressions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vldb::sqlite {
namespace {

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

bool onlySpace(const char* text) {
  while (text != nullptr && *text != '\0') {
    if (!std::isspace(static_cast<unsigned char>(*text++))) return false;
  }
  return true;
}

}  // namespace

bool checkExpression(Database& database, const std::string& expression,
                     const std::vector<ExpressionTable>& tables, FieldType* type,
                     Failure* failure) {
  std::string sql = "SELECT (" + expression + ")";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    const CatalogObject& object = *tables[i].object;
    sql += (i == 0 ? " FROM " : ", ") + quoteIdentifier(object.schema) + "." +
           quoteIdentifier(object.name);
    if (!tables[i].alias.empty()) sql += " AS " + quoteIdentifier(tables[i].alias);
  }

  ReadOnlyAuthorizer& authorizer = database.readOnly();
  ReadOnlyAuthorizer::Scope scope(authorizer);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int result = authorizer.prepare(sql, &raw, &tail);
  std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
  if (result != SQLITE_OK) {
    *failure = {codeFailed, "the expression cannot be used: " + authorizer.message()};
    return false;
  }
  if (!onlySpace(tail) || sqlite3_column_count(raw) != 1) {
    *failure = {codeFailed, "the expression cannot be used: it is not one expression"};
    return false;
  }

  // What the first rows' values say: whether each fits the declared type,
  // and which storage classes there are.
  const char* declaredText = sqlite3_column_decltype(raw, 0);
  const DeclaredType declared = classifyDeclaredType(declaredText ? declaredText : "");
  bool declaredFits = true;
  bool numberFits = true;
  bool seen[SQLITE_NULL + 1] = {};
  ValueProfile profile;
  int step = SQLITE_ROW;
  // One table is read whole, as its fields are; a view, or tables joined
  // without a condition, only for their first rows.
  const bool whole = tables.empty() || (tables.size() == 1 && !tables[0].object->isView);
  for (std::int64_t row = 0; (whole || row < kViewRowsLookedAt) && (step = sqlite3_step(raw)) == SQLITE_ROW;
       ++row) {
    const int storage = sqlite3_column_type(raw, 0);
    seen[storage] = true;
    declaredFits = declaredFits && valueFits(declared.type, storage, raw, 0);
    numberFits = numberFits && valueFits(fieldNumber, storage, raw, 0);
    profile.longestBytes = std::max(profile.longestBytes, textFormBytes(storage, raw, 0));
  }
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    *failure = {codeFailed, std::string("the expression cannot be used: ") +
                                sqlite3_errmsg(database.handle())};
    return false;
  }
  profile.hasBlob = seen[SQLITE_BLOB];

  if (declaredText != nullptr) {
    profile.conforms = declaredFits;
    *type = settleFieldType(declared, profile);
    return true;
  }
  const bool numbers = seen[SQLITE_INTEGER] || seen[SQLITE_FLOAT];
  const bool others = seen[SQLITE_TEXT] || seen[SQLITE_BLOB];
  if (!numbers && !others) {
    *type = FieldType{fieldMemo, 0, false};
  } else if (numbers && !others) {
    // Integers alone are integers; with reals, numbers (an integer a double
    // cannot hold exactly makes the result text).
    *type = settleFieldType(
        DeclaredType{seen[SQLITE_FLOAT] ? fieldNumber : fieldInt64, 0},
        ValueProfile{!seen[SQLITE_FLOAT] || numberFits, profile.longestBytes, false});
  } else {
    // Text, and numbers with text, are text; blobs with anything else are
    // blobs, as a field's values make them.
    *type = settleFieldType(DeclaredType{seen[SQLITE_TEXT] || numbers ? fieldString : fieldBlob, 0},
                            ValueProfile{!profile.hasBlob || !(seen[SQLITE_TEXT] || numbers),
                                         profile.longestBytes, profile.hasBlob});
  }
  return true;
}

}  // namespace vldb::sqlite
