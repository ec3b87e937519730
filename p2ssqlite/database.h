// One SQLite database opened read-only, and what its catalog says.
//
// Everything here speaks UTF-8, SQLite's own text; the entry points convert
// to and from the caller's code page. Names that come from outside (table
// names, list patterns) reach SQL only as bound parameters or as identifiers
// quoted by quoteIdentifier, never pasted in as they are.
//
// The catalog (which tables and views there are) is read once and kept
// for the connection: each request first asks SQLite for the schema versions
// of the attached schemas (which schemas there are is asked once: nothing on
// the connection attaches another), one cheap statement each, and reads the catalog
// again only when one of them changed, so another program's changes are seen
// and an unchanged database is never read twice. The catalog statements are
// prepared once per connection and kept.
//
// A Database is used by one thread at a time (the connection it belongs to
// is the caller's); SQLite's own locking covers several connections to one
// file.

#ifndef VLDB_P2SSQLITE_DATABASE_H_
#define VLDB_P2SSQLITE_DATABASE_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "field_types.h"
#include "read_only_authorizer.h"
#include "sqlite_errors.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vldb::sqlite {

// "name" with every '"' doubled: an identifier SQLite reads literally.
std::string quoteIdentifier(const std::string& name);

// A table or view.
struct CatalogObject {
  std::string schema;  // "main", or the name of an attached database
  std::string name;
  bool isView = false;
  std::string sql;     // the CREATE statement SQLite keeps for it
  // Set by the Catalog that holds the object:
  std::string qualified;  // the name as listed: schema, '.', name
  bool ascii = false;     // schema, name and statement are all ASCII

  const std::string& qualifiedName() const { return qualified; }
};

// Which objects a table list asks for. Patterns are SQL LIKE patterns
// (case-insensitive for ASCII); an empty pattern matches everything.
struct ListFilter {
  bool tables = true;
  bool views = true;
  std::string namePattern;
  std::string schemaPattern;
};

// The tables and views of every schema at one moment. Lists and lookups are
// answered from it without asking SQLite again.
class Catalog {
 public:
  // `objects` in listing order: by schema in SQLite's order, then by name.
  Catalog(std::vector<std::string> schemas, std::vector<CatalogObject> objects);

  // The objects the filter selects, in listing order.
  std::vector<const CatalogObject*> select(const ListFilter& filter) const;

  // A listed name ("schema.name") or a bare name, found as SQLite finds
  // names: case-insensitively (ASCII letters), a bare name in temp, main and
  // then the attached schemas. Null when there is no such table or view.
  const CatalogObject* find(const std::string& name) const;

 private:
  const CatalogObject* findIn(const std::string& schema, const std::string& name) const;

  std::vector<std::string> schemas_;  // in SQLite's order
  std::vector<CatalogObject> objects_;
  // Per schema: the name with ASCII letters in lower case -> index in objects_.
  std::map<std::string, std::unordered_map<std::string, std::size_t>> byName_;
  // The listed name exactly as listed -> index in objects_: the names a
  // table list gives back are found without folding.
  std::unordered_map<std::string, std::size_t> byListedName_;
};

// What the driver has done since it was loaded (see counters.h).
struct WorkCounters {
  std::atomic<std::uint64_t> schemaReads{0};
  std::atomic<std::uint64_t> statementsPrepared{0};
  std::atomic<std::uint64_t> rowsScanned{0};
};
WorkCounters& workCounters();

// The field types of a view are settled on at most this many of its rows,
// never on the whole view: a view may join without end. Tables are scanned
// whole.
constexpr int kViewRowsLookedAt = 100;

struct CatalogColumn {
  std::string name;
  std::string declaredType;
  bool notNull = false;
  bool primaryKey = false;
  int keyPosition = 0;  // 1-based place in the primary key; 0 outside it
  FieldType type;
};

// One column of a declared foreign key, as SQLite lists it.
struct ForeignKeyColumn {
  std::string table;       // the table that declares the key
  int key = 0;             // the key's number within its table
  std::string referenced;  // the referenced table, as the declaration names it
  std::string from;
  std::optional<std::string> to;  // none: the referenced table's primary key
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

  // The catalog as it is now: the one kept, while SQLite's schema versions
  // are those it was read at; otherwise read again (and kept). Null with
  // `failure` filled when SQLite cannot be read.
  std::shared_ptr<const Catalog> catalog(Failure* failure);

  // Catalog::find on the catalog as it is now; the object keeps its catalog.
  // Null with failure code 3 when there is no such table or view.
  std::shared_ptr<const CatalogObject> findObject(const std::string& name, Failure* failure);

  // The columns in declaration order. With `settleTypes` each gets its
  // settled type, which scans the table (or the first kViewRowsLookedAt rows
  // of the view) once, and once more when some column's values do not fit
  // its declared type. What was learned is kept: while no other connection
  // changes the database (SQLite's data version), the same object is
  // described again from what was kept, at the cost of one pragma.
  bool columns(const CatalogObject& object, bool settleTypes,
               std::vector<CatalogColumn>* columns, Failure* failure);

  // The columns of every foreign key declared in `schema`, by table name,
  // key and place in the key.
  bool foreignKeys(const std::string& schema, std::vector<ForeignKeyColumn>* columns,
                   Failure* failure);

  // The primary key first, then the other indexes by name; partial indexes
  // and indexes that start with an expression are left out.
  // `fieldNames` are the names of the fields the positions count.
  bool indexes(const CatalogObject& object, const std::vector<std::string>& fieldNames,
               std::vector<CatalogIndex>* indexes, Failure* failure);

  sqlite3* handle() const { return db_; }

  // The connection's read-only authorizer: SQL text from the host is
  // prepared through it (ReadOnlyAuthorizer::prepare, or under a Scope).
  ReadOnlyAuthorizer& readOnly() { return *authorizer_; }

 private:
  using SchemaVersions = std::vector<std::pair<std::string, std::int64_t>>;

  explicit Database(sqlite3* db) : db_(db), authorizer_(std::make_unique<ReadOnlyAuthorizer>(db)) {}
  Failure failureFromSqlite(int result) const;
  // The statement for `sql` from the connection's own, prepared on first use.
  sqlite3_stmt* cachedStatement(const std::string& sql, int* result);
  // Every attached schema in SQLite's order with its schema version.
  bool schemaVersions(SchemaVersions* versions, Failure* failure);
  // SQLite's data version of `schema`: it changes whenever another
  // connection changes the database.
  bool dataVersion(const std::string& schema, std::int64_t* version, Failure* failure);
  // Settles the type of each of `columns` from the stored values.
  bool settle(const CatalogObject& object, const std::vector<DeclaredType>& declared,
              std::vector<CatalogColumn>* columns, Failure* failure);

  // What the connection learned of a table or view, at a data version.
  struct Description {
    std::int64_t dataVersion = 0;
    bool settled = false;  // the columns' types were settled from the values
    std::vector<CatalogColumn> columns;
  };

  sqlite3* db_;
  std::unique_ptr<ReadOnlyAuthorizer> authorizer_;  // removed before the connection closes
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::shared_ptr<const Catalog> catalog_;
  SchemaVersions catalogVersions_;  // what catalog_ was read at
  std::vector<std::string> schemas_;  // the attached schemas, asked for once
  // By qualified name: the columns last described, kept while the data
  // version of the object's schema stays the same.
  std::unordered_map<std::string, Description> described_;
};

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_DATABASE_H_
