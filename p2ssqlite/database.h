// One SQLite database opened read-only, and what its catalog says.
//
// Everything here speaks UTF-8, SQLite's own text; the entry points convert
// to and from the caller's code page. Names that come from outside (table
// names, list patterns) reach SQL only as bound parameters or as identifiers
// quoted by quoteIdentifier, never pasted in as they are.
//
// A Database is used by one thread at a time (the connection it belongs to
// is the caller's); SQLite's own locking covers several connections to one
// file.

#ifndef VLDB_P2SSQLITE_DATABASE_H_
#define VLDB_P2SSQLITE_DATABASE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "field_types.h"
#include "sqlite_errors.h"

struct sqlite3;

namespace vldb::sqlite {

// "name" with every '"' doubled: an identifier SQLite reads literally.
std::string quoteIdentifier(const std::string& name);

// A table or view.
struct CatalogObject {
  std::string schema;  // "main", or the name of an attached database
  std::string name;
  bool isView = false;
  std::string sql;     // the CREATE statement SQLite keeps for it

  // The name as listed: schema, '.', name.
  std::string qualifiedName() const { return schema + "." + name; }
};

// Which objects a table list asks for. Patterns are SQL LIKE patterns
// (case-insensitive for ASCII); an empty pattern matches everything.
struct ListFilter {
  bool tables = true;
  bool views = true;
  std::string namePattern;
  std::string schemaPattern;
};

struct CatalogColumn {
  std::string name;
  std::string declaredType;
  bool notNull = false;
  bool primaryKey = false;
  FieldType type;
};

// An index usable for looking records up by its first key column.
struct CatalogIndex {
  std::string name;  // "" for the primary key of a rowid table
  int firstField = 0;  // position of the first key column in the columns
  bool unique = false;
};

class Database {
 public:
  // Opens `path` read-only and checks that it is a readable database.
  // Null with `failure` filled when it is missing, not a database, locked
  // or unreadable.
  static std::unique_ptr<Database> open(const std::string& path, Failure* failure);

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool listObjects(const ListFilter& filter, std::vector<CatalogObject>* objects,
                   Failure* failure);

  // Resolves a listed name ("schema.name") or a bare name (looked for in
  // the schemas in SQLite's order). An empty optional with failure code 3
  // when there is no such table or view.
  std::optional<CatalogObject> findObject(const std::string& name, Failure* failure);

  // The columns in declaration order. With `settleTypes` each gets its
  // settled type, which scans the table (or runs the view) once, and once
  // more when some column's values do not fit its declared type.
  bool columns(const CatalogObject& object, bool settleTypes,
               std::vector<CatalogColumn>* columns, Failure* failure);

  // The primary key first, then the other indexes by name; partial indexes
  // and indexes that start with an expression are left out.
  // `fieldNames` are the names of the fields the positions count.
  bool indexes(const CatalogObject& object, const std::vector<std::string>& fieldNames,
               std::vector<CatalogIndex>* indexes, Failure* failure);

  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  Failure failureFromSqlite(int result) const;
  std::vector<std::string> schemas(const std::string& pattern, Failure* failure);
  // Runs `sql`, an aggregate query of one row, and hands the row to `read`.
  template <class Read>
  bool scanOnce(const std::string& sql, Failure* failure, Read read);

  sqlite3* db_;
};

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_DATABASE_H_
