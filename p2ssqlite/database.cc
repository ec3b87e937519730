// Opening a database read-only, and reading its catalog.
//
// The catalog comes from SQLite itself: sqlite_schema of each attached
// schema for the objects, and the pragma table functions (table_xinfo,
// index_list, index_info) for columns and indexes, each with the object's
// schema passed as a bound argument.

#include "database.h"

#include <sqlite3.h>

#include <algorithm>

namespace vldb::sqlite {
namespace {

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    result_ = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()),
                                 &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return result_ == SQLITE_OK || result_ == SQLITE_ROW || result_ == SQLITE_DONE; }
  int result() const { return result_; }

  void bind(int index, const std::string& text) {
    if (result_ == SQLITE_OK) {
      result_ = sqlite3_bind_text(stmt_, index, text.data(),
                                  static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }

  // True while there is a row; afterwards ok() tells a failure from the end.
  bool step() {
    if (!ok() || result_ == SQLITE_DONE) return false;
    result_ = sqlite3_step(stmt_);
    return result_ == SQLITE_ROW;
  }

  std::string text(int column) const {
    const unsigned char* value = sqlite3_column_text(stmt_, column);
    int bytes = sqlite3_column_bytes(stmt_, column);
    return value ? std::string(reinterpret_cast<const char*>(value), bytes) : std::string();
  }
  sqlite3_int64 integer(int column) const { return sqlite3_column_int64(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int result_ = SQLITE_OK;
};

constexpr const char* kNotInternal = "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

// The longest value of column `c` (a quoted identifier) in the UTF-8 bytes
// of its text form, as an aggregate.
std::string longestTextForm(const std::string& c) {
  return "coalesce(max(length(CAST(" + c + " AS BLOB))), 0)";
}

bool sameNameNoCase(const std::string& a, const std::string& b) {
  return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

std::string quoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::unique_ptr<Database> Database::open(const std::string& path, Failure* failure) {
  if (path.empty()) {
    *failure = {codeNotFound, "no database file was named"};
    return nullptr;
  }
  // The name is a file name and nothing else: a name that SQLite would read
  // as a URI or as an in-memory database is made a relative path.
  std::string fileName = path;
  if (fileName.rfind("file:", 0) == 0 || fileName[0] == ':') fileName = "./" + fileName;

  sqlite3* db = nullptr;
  int result = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (db != nullptr) {
    sqlite3_extended_result_codes(db, 1);
    // A database another program is writing to is waited for a moment
    // before the logon gives up.
    sqlite3_busy_timeout(db, 1000);
  }
  std::unique_ptr<Database> database;
  if (result == SQLITE_OK) {
    database.reset(new Database(db));
    // Opening is lazy: the first read finds out whether the file is a
    // database at all and whether it can be read now.
    Statement check(db, "SELECT count(*) FROM sqlite_schema");
    check.step();
    result = check.ok() ? SQLITE_OK : check.result();
  }
  if (result != SQLITE_OK) {
    int systemError = db ? sqlite3_system_errno(db) : 0;
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(result);
    *failure = {legacyCodeForSqlite(result, systemError), message + ": " + path};
    if (!database) sqlite3_close(db);
    return nullptr;
  }
  return database;
}

Database::~Database() { sqlite3_close_v2(db_); }

Failure Database::failureFromSqlite(int result) const {
  return {legacyCodeForSqlite(result, sqlite3_system_errno(db_)), sqlite3_errmsg(db_)};
}

std::vector<std::string> Database::schemas(const std::string& pattern, Failure* failure) {
  std::vector<std::string> names;
  Statement list(db_,
                 "SELECT name FROM pragma_database_list "
                 "WHERE ?1 = '' OR name LIKE ?1 ORDER BY seq");
  list.bind(1, pattern);
  while (list.step()) names.push_back(list.text(0));
  if (!list.ok()) *failure = failureFromSqlite(list.result());
  return names;
}

bool Database::listObjects(const ListFilter& filter, std::vector<CatalogObject>* objects,
                           Failure* failure) {
  Failure schemaFailure;
  schemaFailure.code = codeSuccess;
  std::vector<std::string> names = schemas(filter.schemaPattern, &schemaFailure);
  if (schemaFailure.code != codeSuccess) {
    *failure = schemaFailure;
    return false;
  }
  for (const std::string& schema : names) {
    Statement list(db_, "SELECT name, type, sql FROM " + quoteIdentifier(schema) +
                            ".sqlite_schema WHERE type IN ('table', 'view') AND " +
                            kNotInternal +
                            " AND (?1 = '' OR name LIKE ?1) ORDER BY name");
    list.bind(1, filter.namePattern);
    while (list.step()) {
      CatalogObject object{schema, list.text(0), list.text(1) == "view", list.text(2)};
      if (object.isView ? filter.views : filter.tables) objects->push_back(std::move(object));
    }
    if (!list.ok()) {
      *failure = failureFromSqlite(list.result());
      return false;
    }
  }
  return true;
}

std::optional<CatalogObject> Database::findObject(const std::string& name,
                                                  Failure* failure) {
  Failure schemaFailure;
  schemaFailure.code = codeSuccess;
  std::vector<std::string> all = schemas(std::string(), &schemaFailure);
  if (schemaFailure.code != codeSuccess) {
    *failure = schemaFailure;
    return std::nullopt;
  }
  // Candidates: "schema.name" for each schema the text starts with, then the
  // bare name in every schema, in SQLite's search order.
  std::vector<std::pair<std::string, std::string>> candidates;
  for (const std::string& schema : all) {
    if (name.size() > schema.size() + 1 && name[schema.size()] == '.' &&
        sameNameNoCase(name.substr(0, schema.size()), schema)) {
      candidates.emplace_back(schema, name.substr(schema.size() + 1));
    }
  }
  std::vector<std::string> searchOrder = all;
  auto temp = std::find(searchOrder.begin(), searchOrder.end(), "temp");
  if (temp != searchOrder.end()) std::rotate(searchOrder.begin(), temp, temp + 1);
  for (const std::string& schema : searchOrder) candidates.emplace_back(schema, name);

  for (const auto& [schema, objectName] : candidates) {
    Statement find(db_, "SELECT name, type, sql FROM " + quoteIdentifier(schema) +
                            ".sqlite_schema WHERE type IN ('table', 'view') AND " +
                            kNotInternal + " AND name = ?1 COLLATE NOCASE");
    find.bind(1, objectName);
    if (find.step()) {
      return CatalogObject{schema, find.text(0), find.text(1) == "view", find.text(2)};
    }
    if (!find.ok()) {
      *failure = failureFromSqlite(find.result());
      return std::nullopt;
    }
  }
  *failure = {codeNotFound, "no such table or view: " + name};
  return std::nullopt;
}

template <class Read>
bool Database::scanOnce(const std::string& sql, Failure* failure, Read read) {
  Statement scan(db_, sql);
  if (!scan.step()) {
    *failure = failureFromSqlite(scan.ok() ? SQLITE_ERROR : scan.result());
    return false;
  }
  read(scan);
  return true;
}

bool Database::columns(const CatalogObject& object, bool settleTypes,
                       std::vector<CatalogColumn>* columns, Failure* failure) {
  std::vector<DeclaredType> declared;
  {
    // Hidden columns of virtual tables cannot be read like the others.
    Statement info(db_,
                   "SELECT name, type, \"notnull\", pk FROM pragma_table_xinfo(?1, ?2) "
                   "WHERE hidden <> 1 ORDER BY cid");
    info.bind(1, object.name);
    info.bind(2, object.schema);
    while (info.step()) {
      CatalogColumn column;
      column.name = info.text(0);
      column.declaredType = info.text(1);
      column.notNull = info.integer(2) != 0;
      column.primaryKey = info.integer(3) != 0;
      declared.push_back(classifyDeclaredType(column.declaredType));
      columns->push_back(std::move(column));
    }
    if (!info.ok()) {
      *failure = failureFromSqlite(info.result());
      return false;
    }
  }
  if (!settleTypes || columns->empty()) return true;

  // One scan checks every column against its declared type and measures
  // the strings, whose size is their longest value. Only a column whose
  // values do not fit needs more: its longest text form and whether it holds
  // blobs, measured by a second scan of those columns alone, which tables
  // whose values keep to their declarations never pay for.
  const std::string table = quoteIdentifier(object.schema) + "." + quoteIdentifier(object.name);
  std::vector<ValueProfile> profiles(columns->size());
  std::string sql = "SELECT ";
  for (std::size_t i = 0; i < columns->size(); ++i) {
    const std::string c = quoteIdentifier((*columns)[i].name);
    const std::string condition = conformanceCondition(declared[i], c);
    if (i > 0) sql += ", ";
    sql += condition.empty() ? "0" : "coalesce(max(NOT (" + condition + ")), 0)";
    sql += declared[i].type == fieldString ? ", " + longestTextForm(c) : ", 0";
  }
  if (!scanOnce(sql + " FROM " + table, failure, [&](const Statement& scan) {
        for (std::size_t i = 0; i < profiles.size(); ++i) {
          profiles[i].conforms = scan.integer(static_cast<int>(2 * i)) == 0;
          profiles[i].longestBytes = scan.integer(static_cast<int>(2 * i + 1));
        }
      })) {
    return false;
  }

  std::vector<std::size_t> misfits;
  sql = "SELECT ";
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (profiles[i].conforms) continue;
    const std::string c = quoteIdentifier((*columns)[i].name);
    if (!misfits.empty()) sql += ", ";
    sql += longestTextForm(c) + ", coalesce(max(typeof(" + c + ") = 'blob'), 0)";
    misfits.push_back(i);
  }
  if (!misfits.empty() &&
      !scanOnce(sql + " FROM " + table, failure, [&](const Statement& scan) {
        for (std::size_t k = 0; k < misfits.size(); ++k) {
          profiles[misfits[k]].longestBytes = scan.integer(static_cast<int>(2 * k));
          profiles[misfits[k]].hasBlob = scan.integer(static_cast<int>(2 * k + 1)) != 0;
        }
      })) {
    return false;
  }
  for (std::size_t i = 0; i < columns->size(); ++i) {
    (*columns)[i].type = settleFieldType(declared[i], profiles[i]);
  }
  return true;
}

bool Database::indexes(const CatalogObject& object, const std::vector<std::string>& fieldNames,
                       std::vector<CatalogIndex>* indexes, Failure* failure) {
  if (object.isView) return true;
  auto fieldOf = [&](const std::string& columnName) {
    for (std::size_t i = 0; i < fieldNames.size(); ++i) {
      if (fieldNames[i] == columnName) return static_cast<int>(i);
    }
    return -1;
  };

  bool havePrimaryKey = false;
  std::vector<CatalogIndex> others;
  Statement list(db_,
                 "SELECT l.name, l.\"unique\", l.origin, "
                 "(SELECT i.name FROM pragma_index_info(l.name, ?2) i WHERE i.seqno = 0) "
                 "FROM pragma_index_list(?1, ?2) l WHERE l.partial = 0 ORDER BY l.name");
  list.bind(1, object.name);
  list.bind(2, object.schema);
  while (list.step()) {
    // A null first column name is an expression or the rowid.
    int field = fieldOf(list.text(3));
    if (field < 0) continue;
    CatalogIndex index{list.text(0), field, list.integer(1) != 0};
    if (list.text(2) == "pk") {
      havePrimaryKey = true;
      indexes->push_back(std::move(index));
    } else {
      others.push_back(std::move(index));
    }
  }
  if (!list.ok()) {
    *failure = failureFromSqlite(list.result());
    return false;
  }
  // The INTEGER PRIMARY KEY of a rowid table is the rowid itself and has no
  // index of its own in SQLite's list.
  if (!havePrimaryKey) {
    Statement key(db_, "SELECT name FROM pragma_table_xinfo(?1, ?2) WHERE pk = 1");
    key.bind(1, object.name);
    key.bind(2, object.schema);
    if (key.step()) {
      int field = fieldOf(key.text(0));
      if (field >= 0) indexes->insert(indexes->begin(), CatalogIndex{"", field, true});
    }
    if (!key.ok()) {
      *failure = failureFromSqlite(key.result());
      return false;
    }
  }
  indexes->insert(indexes->end(), others.begin(), others.end());
  return true;
}

}  // namespace vldb::sqlite
