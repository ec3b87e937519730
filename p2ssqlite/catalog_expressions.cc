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

  // What the first rows' values say. The proposals besides the declared
  // type are the storage classes a first value may have.
  const char* declaredText = sqlite3_column_decltype(raw, 0);
  const DeclaredType declared = classifyDeclaredType(declaredText ? declaredText : "");
  const LegacyFieldType byStorage[] = {fieldInt64, fieldNumber, fieldString, fieldBlob};
  bool declaredFits = true;
  bool storageFits[4] = {true, true, true, true};
  int firstStorage = SQLITE_NULL;
  ValueProfile profile;
  int step = SQLITE_ROW;
  for (int row = 0; row < kViewRowsLookedAt && (step = sqlite3_step(raw)) == SQLITE_ROW; ++row) {
    const int storage = sqlite3_column_type(raw, 0);
    if (firstStorage == SQLITE_NULL) firstStorage = storage;
    if (storage == SQLITE_BLOB) profile.hasBlob = true;
    declaredFits = declaredFits && valueFits(declared.type, storage, raw, 0);
    for (int k = 0; k < 4; ++k) {
      storageFits[k] = storageFits[k] && valueFits(byStorage[k], storage, raw, 0);
    }
    profile.longestBytes = std::max(profile.longestBytes, textFormBytes(storage, raw, 0));
  }
  if (step != SQLITE_ROW && step != SQLITE_DONE) {
    *failure = {codeFailed, std::string("the expression cannot be used: ") +
                                sqlite3_errmsg(database.handle())};
    return false;
  }

  if (declaredText != nullptr) {
    profile.conforms = declaredFits;
    *type = settleFieldType(declared, profile);
    return true;
  }
  // SQLite's storage classes are numbered 1 (integer) to 4 (blob).
  if (firstStorage == SQLITE_NULL) {
    *type = FieldType{fieldMemo, 0, false};
    return true;
  }
  const int k = firstStorage - SQLITE_INTEGER;
  profile.conforms = storageFits[k];
  *type = settleFieldType(DeclaredType{byStorage[k], 0}, profile);
  return true;
}

}  // namespace vldb::sqlite
