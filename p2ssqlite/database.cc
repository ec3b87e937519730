// Opening a database read-only, and reading its catalog.
//
// The catalog comes from SQLite itself: sqlite_schema of each attached
// schema for the objects, and the pragma table functions (table_xinfo,
// index_list, index_info) for columns and indexes, each with the object's
// schema passed as a bound argument.

#include "database.h"

#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>

namespace vldb::sqlite {
namespace {

// Compiles `sql`, counted.
int prepare(sqlite3* db, const std::string& sql, sqlite3_stmt** stmt) {
  workCounters().statementsPrepared.fetch_add(1, std::memory_order_relaxed);
  return sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), stmt, nullptr);
}

// A prepared statement for one use: one of its own, finalized at the end, or
// one the connection keeps, reset and unbound at the end for its next use
// (a statement left unreset would keep its read transaction open).
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : owned_(true) {
    result_ = prepare(db, sql, &stmt_);
  }
  Statement(sqlite3_stmt* kept, int result) : stmt_(kept), result_(result), owned_(false) {}
  ~Statement() {
    if (owned_) {
      sqlite3_finalize(stmt_);
    } else if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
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
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int result_ = SQLITE_OK;
  bool owned_;
};

constexpr const char* kNotInternal = "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'";

bool sameNameNoCase(const std::string& a, const std::string& b) {
  return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
}

// The name with ASCII letters in lower case: names SQLite takes for the same
// one (it folds no other letters) fold alike.
std::string foldedName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// What a file that is not a regular file is, for the message.
const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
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

WorkCounters& workCounters() {
  static WorkCounters counters;
  return counters;
}

Catalog::Catalog(std::vector<std::string> schemas, std::vector<CatalogObject> objects)
    : schemas_(std::move(schemas)), objects_(std::move(objects)) {
  auto ascii = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  };
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    CatalogObject& object = objects_[i];
    object.qualified = object.schema + "." + object.name;
    object.ascii = ascii(object.schema) && ascii(object.name) && ascii(object.sql);
    byName_[object.schema].emplace(foldedName(object.name), i);
    byListedName_.emplace(object.qualified, i);
  }
}

std::vector<const CatalogObject*> Catalog::select(const ListFilter& filter) const {
  // sqlite3_strlike is SQL's LIKE without an escape character.
  auto matches = [](const std::string& pattern, const std::string& text) {
    return pattern.empty() || sqlite3_strlike(pattern.c_str(), text.c_str(), 0) == 0;
  };
  std::vector<const CatalogObject*> selected;
  for (const CatalogObject& object : objects_) {
    if ((object.isView ? filter.views : filter.tables) &&
        matches(filter.schemaPattern, object.schema) && matches(filter.namePattern, object.name)) {
      selected.push_back(&object);
    }
  }
  return selected;
}

const CatalogObject* Catalog::findIn(const std::string& schema, const std::string& name) const {
  auto names = byName_.find(schema);
  if (names == byName_.end()) return nullptr;
  auto it = names->second.find(foldedName(name));
  return it == names->second.end() ? nullptr : &objects_[it->second];
}

const CatalogObject* Catalog::find(const std::string& name) const {
  // A name with one '.' names its schema alone (schema names differ in more
  // than case), so a name exactly as listed is that object.
  if (std::count(name.begin(), name.end(), '.') == 1) {
    auto listed = byListedName_.find(name);
    if (listed != byListedName_.end()) return &objects_[listed->second];
  }
  // "schema.name" for each schema the text starts with, then the bare name
  // in every schema, in SQLite's search order.
  for (const std::string& schema : schemas_) {
    if (name.size() > schema.size() + 1 && name[schema.size()] == '.' &&
        sameNameNoCase(name.substr(0, schema.size()), schema)) {
      if (const CatalogObject* object = findIn(schema, name.substr(schema.size() + 1))) {
        return object;
      }
    }
  }
  std::vector<std::string> searchOrder = schemas_;
  auto temp = std::find(searchOrder.begin(), searchOrder.end(), "temp");
  if (temp != searchOrder.end()) std::rotate(searchOrder.begin(), temp, temp + 1);
  for (const std::string& schema : searchOrder) {
    if (const CatalogObject* object = findIn(schema, name)) return object;
  }
  return nullptr;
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
  // Only a regular file is opened: opening a named pipe waits for a writer
  // without end, and a directory or a device is no database. A missing file
  // is left to SQLite, which says so.
  struct stat info {};
  if (::stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    *failure = {codeNotADatabase,
                path + " is " + kindOfFile(info.st_mode) +
                    ", not a database file: only regular files are opened"};
    return nullptr;
  }

  sqlite3* db = nullptr;
  int result = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (db != nullptr) {
    sqlite3_extended_result_codes(db, 1);
    // Nothing run on the connection may load code into the process, or
    // install a full-text tokenizer from an address.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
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

Database::~Database() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  authorizer_.reset();
  sqlite3_close_v2(db_);
}

Failure Database::failureFromSqlite(int result) const {
  return {legacyCodeForSqlite(result, sqlite3_system_errno(db_)), sqlite3_errmsg(db_)};
}

sqlite3_stmt* Database::cachedStatement(const std::string& sql, int* result) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) {
    *result = SQLITE_OK;
    return it->second;
  }
  sqlite3_stmt* stmt = nullptr;
  *result = prepare(db_, sql, &stmt);
  if (*result != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

bool Database::schemaVersions(SchemaVersions* versions, Failure* failure) {
  int result = SQLITE_OK;
  if (schemas_.empty()) {
    // The pragma lists the schemas in SQLite's order (by seq); a sort would
    // cost more than the rest of the check. They are asked for once: only
    // the connection itself could attach another, and nothing run on it
    // does (the driver never attaches, and host SQL may not).
    Statement list(cachedStatement("SELECT name FROM pragma_database_list", &result), result);
    std::vector<std::string> schemas;
    while (list.step()) schemas.push_back(list.text(0));
    result = list.ok() ? SQLITE_OK : list.result();
    if (result == SQLITE_OK) schemas_ = std::move(schemas);
  }
  for (const std::string& schema : schemas_) versions->emplace_back(schema, 0);
  for (auto& [schema, version] : *versions) {
    if (result != SQLITE_OK) break;
    Statement read(cachedStatement("PRAGMA " + quoteIdentifier(schema) + ".schema_version", &result),
                   result);
    if (read.step()) version = read.integer(0);
    result = read.ok() ? SQLITE_OK : read.result();
  }
  if (result != SQLITE_OK) {
    *failure = failureFromSqlite(result);
    return false;
  }
  return true;
}

std::shared_ptr<const Catalog> Database::catalog(Failure* failure) {
  SchemaVersions versions;
  if (!schemaVersions(&versions, failure)) return nullptr;
  if (catalog_ && versions == catalogVersions_) return catalog_;

  // Read after the versions: a change in between shows as a newer version
  // next time, and the catalog is read once more then.
  std::vector<std::string> schemas;
  std::vector<CatalogObject> objects;
  for (const auto& [schema, version] : versions) {
    int result = SQLITE_OK;
    Statement list(cachedStatement("SELECT name, type, sql FROM " + quoteIdentifier(schema) +
                                       ".sqlite_schema WHERE type IN ('table', 'view') AND " +
                                       kNotInternal + " ORDER BY name",
                                   &result),
                   result);
    workCounters().schemaReads.fetch_add(1, std::memory_order_relaxed);
    while (list.step()) {
      CatalogObject object;
      object.schema = schema;
      object.name = list.text(0);
      object.isView = list.text(1) == "view";
      object.sql = list.text(2);
      objects.push_back(std::move(object));
    }
    if (!list.ok()) {
      *failure = failureFromSqlite(list.result());
      return nullptr;
    }
    schemas.push_back(schema);
  }
  catalog_ = std::make_shared<const Catalog>(std::move(schemas), std::move(objects));
  catalogVersions_ = std::move(versions);
  return catalog_;
}

std::shared_ptr<const CatalogObject> Database::findObject(const std::string& name,
                                                         Failure* failure) {
  std::shared_ptr<const Catalog> now = catalog(failure);
  if (!now) return nullptr;
  if (const CatalogObject* object = now->find(name)) return {now, object};
  *failure = {codeNotFound, "no such table or view: " + name};
  return nullptr;
}

bool Database::dataVersion(const std::string& schema, std::int64_t* version, Failure* failure) {
  int result = SQLITE_OK;
  Statement read(cachedStatement("PRAGMA " + quoteIdentifier(schema) + ".data_version", &result),
                 result);
  if (read.step()) *version = read.integer(0);
  if (!read.ok()) {
    *failure = failureFromSqlite(read.result());
    return false;
  }
  return true;
}

bool Database::columns(const CatalogObject& object, bool settleTypes,
                       std::vector<CatalogColumn>* columns, Failure* failure) {
  // Read before the columns: a change in between shows as a newer version
  // next time, and the table is described once more then.
  std::int64_t version = 0;
  if (!dataVersion(object.schema, &version, failure)) return false;
  auto known = described_.find(object.qualifiedName());
  if (known != described_.end() && known->second.dataVersion == version &&
      (known->second.settled || !settleTypes)) {
    *columns = known->second.columns;
    return true;
  }

  std::vector<CatalogColumn> described;
  std::vector<DeclaredType> declared;
  {
    // Hidden columns of virtual tables cannot be read like the others.
    int result = SQLITE_OK;
    Statement info(cachedStatement("SELECT name, type, \"notnull\", pk FROM "
                                   "pragma_table_xinfo(?1, ?2) WHERE hidden <> 1 ORDER BY cid",
                                   &result),
                   result);
    info.bind(1, object.name);
    info.bind(2, object.schema);
    while (info.step()) {
      CatalogColumn column;
      column.name = info.text(0);
      column.declaredType = info.text(1);
      column.notNull = info.integer(2) != 0;
      column.keyPosition = static_cast<int>(info.integer(3));
      column.primaryKey = column.keyPosition != 0;
      declared.push_back(classifyDeclaredType(column.declaredType));
      described.push_back(std::move(column));
    }
    if (!info.ok()) {
      *failure = failureFromSqlite(info.result());
      return false;
    }
  }
  if (settleTypes && !described.empty() && !settle(object, declared, &described, failure)) {
    return false;
  }
  *columns = described;
  described_[object.qualifiedName()] =
      Description{version, settleTypes || described.empty(), std::move(described)};
  return true;
}

bool Database::settle(const CatalogObject& object, const std::vector<DeclaredType>& declared,
                      std::vector<CatalogColumn>* columns, Failure* failure) {
  // One pass reads each stored value once and checks it in C against its
  // column's declared type, measuring the strings, whose size is their
  // longest value. Only a column whose values do not fit, holds no blob and
  // was not measured on the way needs more: its longest text form, measured
  // by a second pass over those columns alone, which tables whose values
  // keep to their declarations never pay for. A view is never run whole:
  // both passes look at its first kViewRowsLookedAt rows. Blob columns take
  // every value and are not read at all.
  const std::string source = quoteIdentifier(object.schema) + "." + quoteIdentifier(object.name);
  const std::string rows =
      object.isView ? "(SELECT * FROM " + source + " LIMIT " + std::to_string(kViewRowsLookedAt) + ")"
                    : source;
  std::vector<ValueProfile> profiles(columns->size());
  // Runs one pass over the columns `read`, handing each stored value to
  // `look` with its column's index.
  auto pass = [&](const std::vector<std::size_t>& read, auto look) {
    std::string sql = "SELECT ";
    for (std::size_t k = 0; k < read.size(); ++k) {
      sql += (k == 0 ? "" : ", ") + quoteIdentifier((*columns)[read[k]].name);
    }
    Statement scan(db_, sql + " FROM " + rows);
    sqlite3_stmt* row = scan.get();
    std::uint64_t count = 0;
    while (scan.step()) {
      ++count;
      for (std::size_t k = 0; k < read.size(); ++k) {
        look(read[k], sqlite3_column_type(row, static_cast<int>(k)), row, static_cast<int>(k));
      }
    }
    workCounters().rowsScanned.fetch_add(count, std::memory_order_relaxed);
    if (!scan.ok()) *failure = failureFromSqlite(scan.result());
    return scan.ok();
  };

  std::vector<std::size_t> read;
  for (std::size_t i = 0; i < columns->size(); ++i) {
    if (declared[i].type != fieldBlob) read.push_back(i);
  }
  if (!read.empty() &&
      !pass(read, [&](std::size_t i, int storage, sqlite3_stmt* row, int column) {
        ValueProfile& profile = profiles[i];
        if (storage == SQLITE_BLOB) profile.hasBlob = true;
        if (profile.conforms && !valueFits(declared[i].type, storage, row, column)) {
          profile.conforms = false;
        }
        if (declared[i].type == fieldString) {
          profile.longestBytes =
              std::max(profile.longestBytes, textFormBytes(storage, row, column));
        }
      })) {
    return false;
  }

  std::vector<std::size_t> misfits;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (!profiles[i].conforms && !profiles[i].hasBlob && declared[i].type != fieldString) {
      misfits.push_back(i);
    }
  }
  if (!misfits.empty() &&
      !pass(misfits, [&](std::size_t i, int storage, sqlite3_stmt* row, int column) {
        profiles[i].longestBytes =
            std::max(profiles[i].longestBytes, textFormBytes(storage, row, column));
      })) {
    return false;
  }
  for (std::size_t i = 0; i < columns->size(); ++i) {
    (*columns)[i].type = settleFieldType(declared[i], profiles[i]);
  }
  return true;
}

bool Database::foreignKeys(const std::string& schema, std::vector<ForeignKeyColumn>* columns,
                           Failure* failure) {
  int result = SQLITE_OK;
  Statement list(cachedStatement("SELECT m.name, f.id, f.\"table\", f.\"from\", f.\"to\" FROM " +
                                     quoteIdentifier(schema) + ".sqlite_schema m, "
                                     "pragma_foreign_key_list(m.name, ?1) f "
                                     "WHERE m.type = 'table' ORDER BY m.name, f.id, f.seq",
                                 &result),
                 result);
  list.bind(1, schema);
  while (list.step()) {
    ForeignKeyColumn column;
    column.table = list.text(0);
    column.key = static_cast<int>(list.integer(1));
    column.referenced = list.text(2);
    column.from = list.text(3);
    if (sqlite3_column_type(list.get(), 4) != SQLITE_NULL) column.to = list.text(4);
    columns->push_back(std::move(column));
  }
  if (!list.ok()) {
    *failure = failureFromSqlite(list.result());
    return false;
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
  int result = SQLITE_OK;
  Statement list(cachedStatement(
                     "SELECT l.name, l.\"unique\", l.origin, "
                     "(SELECT i.name FROM pragma_index_info(l.name, ?2) i WHERE i.seqno = 0) "
                     "FROM pragma_index_list(?1, ?2) l WHERE l.partial = 0 ORDER BY l.name",
                     &result),
                 result);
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
    Statement key(
        cachedStatement("SELECT name FROM pragma_table_xinfo(?1, ?2) WHERE pk = 1", &result),
        result);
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
