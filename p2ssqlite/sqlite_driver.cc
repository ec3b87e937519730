// Connections, data files and catalog records of the SQLite legacy driver.

#include "sqlite_driver.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "catalog_expressions.h"
#include "catalog_functions.h"
#include "catalog_links.h"
#include "support/fixed_fields.h"

namespace vldb::sqlite {
namespace {

constexpr int16_t kTableType = OLD_DB::plainTable;
constexpr int16_t kViewType = OLD_DB::viewTable;

int16_t tableTypeOf(const CatalogObject& object) {
  return object.isView ? kViewType : kTableType;
}

constexpr const char* kNoProcedures = "SQLite databases have no stored procedures";

// What the six selection values of the table-list options ask for:
// value 0 lists tables, value 1 lists views; all six 0 lists both. Values 2
// to 5 ask for system tables, synonyms, stored procedures and nothing in
// particular; SQLite has none to give (its own sqlite_ tables are never
// listed).
ListFilter filterFromOptions(const PreQETableListOptions* options) {
  // With no options the filter goes back as ListFilter builds it. listTables later puts the name
  // and schema patterns into this same filter, so this function settles just the two kind
  // switches.
  ListFilter filter;
  if (options == nullptr) return filter;
  const int16_t* values = options->selectionValues;
  // One non-zero value switches from the default to an explicit choice. {1,0,0,0,0,0} gives tables
  // without views; {0,0,1,0,0,0} asks for system tables alone, so both switches turn false and
  // neither kind is selected. Any non-zero value counts, not just 1.
  if (std::any_of(values, values + 6, [](int16_t v) { return v != 0; })) {
    filter.tables = values[0] != 0;
    filter.views = values[1] != 0;
  }
  return filter;
}

}  // namespace

// The instance is built on the first call, and the language guarantees that concurrent first calls
// still build it once.
SqliteDriver& SqliteDriver::instance() {
  // Destroyed when the library is unloaded, with whatever a caller left
  // behind: a host that loads and unloads the library repeatedly leaks
  // nothing.
  static SqliteDriver driver;
  return driver;
}

// ---- Driver-level answers -------------------------------------------------

const char* SqliteDriver::unexpectedFailure() const {
  return "unexpected failure in the SQLite driver";
}

OLD_DB::PhysDbError SqliteDriver::initialise(char16_t* errorText) {
  // Calling sqlite3_initialize again after it has succeeded does nothing, so a host may initialise
  // the driver repeatedly.
  return sqlite3_initialize() == SQLITE_OK
             ? codeSuccess
             : report(errorText, codeFailed, "SQLite could not be initialised");
}

// Capability numbers and their answers (1 yes, 0 no). They describe the SQL
// that SQLite runs; numbers not listed are answered 0.
int32_t SqliteDriver::capability(int32_t capability) const {
  // The cases that answer 0 share the default's branch; they are listed to record what the numbers
  // mean. Moving one up to the first group is enough to change its answer.
  switch (capability) {
    case 1:   // the server sorts records
    case 2:   // the server selects records
    case 3:   // the server groups records and computes summaries
    case 6:   // outer joins
    case 8:   // SQL expressions in selections and fields
    case 9:   // DISTINCT
    case 10:  // subqueries
    case 12:  // table aliases (a table joined to itself)
    case 15:  // a running query can be cancelled
      return 1;
    case 5:   // stored procedures
    case 11:  // names are compared case-sensitively
    case 13:  // writing to the database (always opened read-only)
    case 14:  // transactions
    default:
      return 0;
  }
}

// Right and full outer joins (5, 6) need SQLite 3.39.
bool SqliteDriver::hasJoinOption(int16_t code) const {
  // The version number is major * 1000000 + minor * 1000 + patch, so 3.39.0 is 3039000. It is
  // asked of the library that is running, not taken from the header, so the answer is right even
  // when the two differ. Any other code is answered true, unknown ones included.
  if (code == 5 || code == 6) return sqlite3_libversion_number() >= 3039000;
  return true;
}

char* SqliteDriver::databaseName() {
  // A writable array because the signature returns char*. Callers share this one static buffer: it
  // must not be freed, and a write to it would change later answers.
  static char name[] = "SQLite";
  return name;
}

void SqliteDriver::describeVersion(char* buffer) const {
  // The caller's buffer must hold at least 64 bytes. A longer text would be cut there and still be
  // terminated.
  std::snprintf(buffer, 64, "SQLite %s", sqlite3_libversion());
}

// The registries are locked; each connection is used by one caller at a
// time, and SQLite serialises what connections share.
int16_t SqliteDriver::threadSafeMode() const { return sqlite3_threadsafe() != 0 ? 1 : 0; }

// Looks first in the catalog that an unfreed table list still holds, then asks the database. A
// name picked from a list is thus resolved against the catalog it came from. An expired hold and a
// name the held catalog lacks both fall through to the database.
std::shared_ptr<const CatalogObject> SqliteDriver::findObject(Connection& connection,
                                                             const std::string& name,
                                                             Failure* failure) {
  if (std::shared_ptr<const Catalog> held = connection.heldList.lock()) {
    // The braces build an aliasing pointer: it points at the object but shares ownership of the
    // whole catalog, so the object stays valid after the list is freed.
    if (const CatalogObject* object = held->find(name)) return {held, object};
  }
  return connection.database->findObject(name, failure);
}

// ---- Logon -------------------------------------------------------------------

OLD_DB::PhysDbError SqliteDriver::logOn(PreQELogonInfo* logon, const char*,
                                        OLD_DB::ConnectionHandle* connection,
                                        char16_t* errorText) {
  // Both pointers are checked before anything is opened. The handle is written at the very end, so
  // a failed logon leaves it untouched.
  if (logon == nullptr || connection == nullptr) {
    return invalid(errorText, "the logon needs a logon record and a connection handle");
  }
  // The server name is the database file. User and password mean nothing to
  // SQLite and are not looked at.
  const std::string server = fixedFieldText(logon->serverName, sizeof logon->serverName);
  // The path is converted from the host's code page to UTF-8 before the open. Bytes that do not
  // convert are refused here rather than leading to some other file name.
  std::optional<std::string> path = codec_.toUtf8(server.c_str());
  if (!path) {
    return invalid(errorText, "the database file name cannot be read in code page " +
                                  std::to_string(codec_.codePage()));
  }
  Failure failure;
  std::unique_ptr<Database> database = Database::open(*path, &failure);
  if (!database) return report(errorText, failure);

  // Shared ownership matters here: openDataFile puts a pointer to the same Connection into its
  // DataFile, so the database stays open while such a file exists, whatever happens to the handle.
  auto opened = std::make_shared<Connection>();
  opened->database = std::move(database);
  *connection = addConnection(std::move(opened));
  return codeSuccess;
}

// ---- Table list ----------------------------------------------------------------

OLD_DB::PhysDbError SqliteDriver::listTables(OLD_DB::ConnectionHandle connection, char** names,
                                             char** descriptions, int16_t* tableTypes,
                                             int32_t capacity, int32_t* count,
                                             const PreQETableListOptions* options,
                                             char16_t* errorText) {
  // The schemas are "main" and the attached databases.
  std::shared_ptr<Connection> open;
  // The filter is filled in two steps: the kinds from the options here, the patterns by listInput
  // below, which also sets `open`. Nothing may use `open` before the check on `started`.
  ListFilter filter = filterFromOptions(options);
  const OLD_DB::PhysDbError started =
      listInput(connection, names, tableTypes, count, options, &open, &filter.namePattern,
                &filter.schemaPattern, errorText);
  if (started != codeSuccess) return started;

  Failure failure;
  std::shared_ptr<const Catalog> catalog = open->database->catalog(&failure);
  if (!catalog) return report(errorText, failure);
  // The lists' strings share a hold on the catalog they were made from; an
  // aliasing pointer, so that the hold ends with the last of them even
  // while the database keeps the catalog itself. Lists of one catalog share
  // one hold.
  std::shared_ptr<const Catalog> held = open->heldList.lock();
  // Compares addresses. An expired hold gives null and a catalog read anew has another address;
  // both get a new hold. While `held` is alive its catalog cannot be freed, so an equal address
  // really means the same catalog. Lists made from an older catalog keep their own hold.
  if (held.get() != catalog.get()) {
    // The hold is a heap-allocated shared_ptr with a reference count of its own. A weak pointer to
    // it expires with the last list string, whereas one to the catalog's own count would last as
    // long as the database kept the catalog.
    auto hold = std::make_shared<std::shared_ptr<const Catalog>>(catalog);
    held = std::shared_ptr<const Catalog>(hold, hold->get());
  }

  // The strings are registered together at the end, under one lock. Text
  // that needs no conversion is handed out as the catalog keeps it.
  const bool asItIs = codec_.keepsAscii();
  // Holding the strings through unique_ptr keeps their addresses fixed while the vector grows. The
  // pointers already written to `names` and `descriptions` depend on that.
  std::vector<std::unique_ptr<HandedOutString>> strings;
  auto keep = [&](std::string text) {
    strings.push_back(std::make_unique<HandedOutString>(std::move(text), held));
    return strings.back()->text();
  };
  std::vector<char*> shared;
  // Gives out the address of the string passed in, without a copy, so that string must live in the
  // catalog that `held` keeps. A temporary would leave the host with a dangling pointer.
  auto share = [&](const std::string& text) {
    // The caller only reads the strings of a list.
    shared.push_back(const_cast<char*>(text.data()));
    return shared.back();
  };
  // Counts the slots written, not the objects visited, as some objects are skipped. The caller's
  // count is set from it once the strings are registered.
  int32_t filled = 0;
  for (const CatalogObject* object : catalog->select(filter)) {
    // Objects beyond the capacity are dropped without an error, so a count equal to the capacity
    // may mean that there are more. A capacity of 0 gives an empty list.
    if (filled >= capacity) break;
    // Both conditions are needed: the object's text must be plain ASCII and the code page must
    // write ASCII unchanged. Only then are the catalog's UTF-8 bytes also the right narrow bytes.
    if (asItIs && object->ascii) {
      names[filled] = share(object->qualifiedName());
      if (descriptions != nullptr) {
        descriptions[filled] = object->sql.empty() ? nullptr : share(object->sql);
      }
    } else {
      // A name the code page cannot write could not be asked for again;
      // such objects are left out of the list.
      std::optional<std::string> name = codec_.toNarrow(object->qualifiedName());
      // Skipping before anything is written leaves no gap. With objects A, X and B, where X cannot
      // be written, names[0] is A, names[1] is B and the count is 2.
      if (!name) continue;
      names[filled] = keep(std::move(*name));
      if (descriptions != nullptr) {
        // Unlike the name, a description that cannot be converted does not cost the object its
        // place; the slot gets null, as it does for empty SQL.
        std::optional<std::string> description = codec_.toNarrow(object->sql);
        descriptions[filled] =
            description && !description->empty() ? keep(std::move(*description)) : nullptr;
      }
    }
    tableTypes[filled] = tableTypeOf(*object);
    ++filled;
  }
  handOutStrings(strings, [&] {
    // Reserves the most that can be needed, which avoids rehashing in the loop. Texts already in
    // the map add no entry.
    catalogTexts_.reserve(catalogTexts_.size() + shared.size());
    for (char* text : shared) {
      // Entries are keyed by address, not by content. If two live lists share one catalog, a
      // table's name has one entry with handOuts 2, and the hold is stored on the first hand-out
      // alone. Freeing one list brings it to 1, so the text stays valid for the other.
      HandedOutCatalogText& out = catalogTexts_[text];
      if (out.handOuts++ == 0) out.list = held;
    }
  });
  *count = filled;
  // The connection keeps no ownership through this: heldList has to be locked before use. If
  // nothing was listed, no string took a share in `held`, and a hold made by this call expires on
  // return.
  open->heldList = held;
  return codeSuccess;
}

// Undoes listTables for both sorts of string. The lambda claims the texts that came straight from
// a catalog; for the others it answers false and leaves them to Registries.
OLD_DB::PhysDbError SqliteDriver::freeTableList(char** names, char** descriptions,
                                                int32_t count, char16_t* errorText) {
  // Holds that end go after the registries' lock.
  std::vector<std::shared_ptr<const void>> released;
  return Registries::freeTableList(names, descriptions, count, errorText, [&](const char* text) {
    auto it = catalogTexts_.find(text);
    if (it == catalogTexts_.end()) return false;
    // Lists of the same catalog hand out the same address, so the entry goes when the last
    // hand-out is returned: 2 becomes 1 and stays, 1 becomes 0 and is erased.
    if (--it->second.handOuts == 0) {
      // Dropping the last hold may destroy a whole catalog. Moving it into `released` puts that
      // off until this method returns, since erasing the entry would otherwise do it here.
      released.push_back(std::move(it->second.list));
      catalogTexts_.erase(it);
    }
    return true;
  });
}

// ---- Table information ------------------------------------------------------------

OLD_DB::PhysDbError SqliteDriver::tableInfo(OLD_DB::ConnectionHandle connection,
                                            const char* name, int32_t kind,
                                            PreQETableInfo** info, char16_t* errorText) {
  // The arguments, the connection and the kind are checked before the catalog is consulted, and
  // the record pointer is written on success alone.
  if (name == nullptr || info == nullptr) {
    return invalid(errorText, "the table information needs a name and a record pointer");
  }
  // The shared pointer keeps the connection alive for this call, even if its handle is removed in
  // the meantime.
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  if (kind == 5) return report(errorText, codeNotSupported, kNoProcedures);
  if (kind != 0 && kind != 1) {
    return invalid(errorText, "unknown kind of table information: " + std::to_string(kind));
  }
  std::optional<std::string> utf8 = codec_.toUtf8(name);
  if (!utf8) return invalid(errorText, "the table name cannot be read in the current code page");

  Failure failure;
  // Goes through the driver's own findObject, so a name from a list still held is answered from
  // that list's catalog.
  std::shared_ptr<const CatalogObject> object = findObject(*open, *utf8, &failure);
  if (!object) return report(errorText, failure);
  if (codec_.keepsAscii() && object->ascii) {
    const int16_t type = tableTypeOf(*object);
    // SQLite keeps no comments on tables; the description is the statement
    // that made the object, which is what SQLite itself says about it.
    *info = handOut(std::make_unique<TableInfoRecord>(object, object->name, object->sql,
                                                      object->qualifiedName(), object->schema,
                                                      type))
                ->record();
    return codeSuccess;
  }
  std::optional<std::string> ownName = codec_.toNarrow(object->name);
  std::optional<std::string> qualified = codec_.toNarrow(object->qualifiedName());
  std::optional<std::string> schema = codec_.toNarrow(object->schema);
  std::optional<std::string> description = codec_.toNarrow(object->sql);
  // The three names are required, because the host uses them to ask for the table again. The
  // description is not checked here: if it cannot be converted, it becomes an empty string below.
  if (!ownName || !qualified || !schema) {
    return invalid(errorText, "the name of " + object->qualifiedName() +
                                  " cannot be written in code page " +
                                  std::to_string(codec_.codePage()));
  }
  auto record = std::make_unique<TableInfoRecord>(
      std::move(*ownName), description.value_or(std::string()), std::move(*qualified),
      tableTypeOf(*object), std::vector<std::string>{std::move(*schema)});
  *info = handOut(std::move(record))->record();
  return codeSuccess;
}

// ---- Data files ---------------------------------------------------------------------

OLD_DB::PhysDbError SqliteDriver::openDataFile(OLD_DB::ConnectionHandle connection,
                                               const char* name, int32_t kind,
                                               OLD_DB::DataFileHandle* dataFile,
                                               char16_t* errorText) {
  if (name == nullptr || dataFile == nullptr) {
    return invalid(errorText, "opening a data file needs a name and a handle");
  }
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  if (kind == OLD_DB::storedProcedureDataFile) return report(errorText, codeNotSupported, kNoProcedures);
  std::optional<std::string> utf8 = codec_.toUtf8(name);
  if (!utf8) return invalid(errorText, "the table name cannot be read in the current code page");

  Failure failure;
  // Asks the database directly instead of the catalog a list may be holding, which is what
  // tableInfo tries first.
  std::shared_ptr<const CatalogObject> object = open->database->findObject(*utf8, &failure);
  if (!object) return report(errorText, failure);

  // The file takes over this call's share of the connection, so `open` is empty from here on. The
  // handle is stored beside it.
  auto file = std::make_shared<DataFile>(DataFile{connection, std::move(open), *object, nullptr, -1});
  *dataFile = addDataFile(std::move(file));
  return codeSuccess;
}

// Builds the field list from the table's columns in their order. fetchIndexInfo later counts
// fields in the record made here, so the order and number of fields must stay as the host sees
// them.
OLD_DB::PhysDbError SqliteDriver::fetchDataFileInfo(OLD_DB::DataFileHandle dataFile,
                                                    PreQEDataFileInfo** info,
                                                    char16_t* errorText) {
  if (info == nullptr) return invalid(errorText, "the data-file information needs a record pointer");
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, "not a data file of this driver: " + std::to_string(dataFile));

  std::vector<CatalogColumn> columns;
  Failure failure;
  if (!file->connection->database->columns(file->object, true, &columns, &failure)) {
    return report(errorText, failure);
  }
  std::vector<FieldDescription> fields;
  for (CatalogColumn& column : columns) {
    FieldDescription field;
    // One column name that cannot be written fails the whole call. Leaving the column out, as
    // listTables does with objects, would shift the numbers of the fields after it.
    std::optional<std::string> name = codec_.toNarrow(column.name);
    if (!name) {
      return invalid(errorText, "the column " + column.name + " of " +
                                    file->object.qualifiedName() +
                                    " cannot be written in code page " +
                                    std::to_string(codec_.codePage()));
    }
    field.name = std::move(*name);
    // The UTF-8 name is kept next to the converted one because fetchIndexInfo passes it back to
    // the database to match index columns.
    field.utf8Name = column.name;
    // The declared type is descriptive, so one that cannot be converted becomes empty rather than
    // failing the call.
    field.declaredType = codec_.toNarrow(column.declaredType).value_or(std::string());
    field.fieldType = static_cast<int16_t>(column.type.type);
    field.size = column.type.size;
    // The flags are separate bits joined with OR: a column that is both a primary key and NOT NULL
    // carries primaryKeyField and notNullField together.
    field.flags = static_cast<int16_t>((column.primaryKey ? primaryKeyField : 0) |
                                       (column.notNull ? notNullField : 0) |
                                       (column.type.widened ? widenedField : 0));
    fields.push_back(std::move(field));
  }
  std::optional<std::string> name = codec_.toNarrow(file->object.name);
  if (!name) return invalid(errorText, "the table name cannot be written in the current code page");
  auto record = std::make_unique<DataFileInfoRecord>(std::move(*name), tableTypeOf(file->object),
                                                     std::move(fields));
  *info = handOut(std::move(record))->record();
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::fetchIndexInfo(OLD_DB::DataFileHandle dataFile,
                                                 PreQEDataFileInfo* info,
                                                 PreQEIndexInfo** indexInfo,
                                                 char16_t* errorText) {
  if (indexInfo == nullptr) return invalid(errorText, "the index information needs a record pointer");
  std::shared_ptr<DataFile> file = findDataFile(dataFile);
  if (!file) return invalid(errorText, "not a data file of this driver: " + std::to_string(dataFile));

  // Field numbers count the fields of the information the caller holds;
  // without one they count the table's columns.
  std::vector<std::string> fieldNames;
  Failure failure;
  if (info != nullptr) {
    // The caller's pointer is looked up among the records handed out before it is used; null means
    // it is not one of them. The names are copied inside the callback, so the record is not
    // touched after it ends.
    const bool ours = withHandedOut<DataFileInfoRecord>(info, [&](DataFileInfoRecord* owner) {
      if (owner == nullptr) return false;
      for (const FieldDescription& field : owner->fields()) fieldNames.push_back(field.utf8Name);
      return true;
    });
    if (!ours) return invalid(errorText, "the data-file information was not handed out by this driver");
  } else {
    std::vector<CatalogColumn> columns;
    if (!file->connection->database->columns(file->object, false, &columns, &failure)) {
      return report(errorText, failure);
    }
    for (const CatalogColumn& column : columns) fieldNames.push_back(column.name);
  }
  // The position of a name in fieldNames is what gives a field its number, so the list must go in
  // unsorted and complete.
  std::vector<CatalogIndex> indexes;
  if (!file->connection->database->indexes(file->object, fieldNames, &indexes, &failure)) {
    return report(errorText, failure);
  }
  *indexInfo = handOut(std::make_unique<IndexInfoRecord>(indexes))->record();
  return codeSuccess;
}

// ---- Links, functions and expressions ----------------------------------------------

OLD_DB::PhysDbError SqliteDriver::linkPath(OLD_DB::ConnectionHandle connection,
                                           const char* secondTable, const char* firstTable,
                                           PreQELinkPathInfo** linkPath, char16_t* errorText) {
  if (linkPath == nullptr || (firstTable == nullptr && secondTable == nullptr)) {
    return invalid(errorText, "the link path needs a record pointer and at least one table");
  }
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  Failure failure;
  std::shared_ptr<const CatalogObject> objects[2];
  // The parameters arrive second table first; the array restores the order, so index 0 is the
  // first table and index 1 the second for declaredLinks below.
  const char* names[2] = {firstTable, secondTable};
  for (int i = 0; i < 2; ++i) {
    // A missing table leaves its object null, and declaredLinks gets that null. The check at the
    // top ensures that at least one of the two is set.
    if (names[i] == nullptr) continue;
    std::optional<std::string> utf8 = codec_.toUtf8(names[i]);
    if (!utf8) return invalid(errorText, "the table name cannot be read in the current code page");
    objects[i] = open->database->findObject(*utf8, &failure);
    if (!objects[i]) return report(errorText, failure);
  }
  std::vector<DeclaredLink> links;
  if (!declaredLinks(*open->database, objects[0].get(), objects[1].get(), &links, &failure)) {
    return report(errorText, failure);
  }
  for (DeclaredLink& link : links) {
    // The links are converted in place, which is fine as they belong to this call. A name that
    // fails returns before any record is handed out, so the host never gets a half-converted path.
    for (std::string* text : {&link.firstTable, &link.secondTable}) {
      std::optional<std::string> narrow = codec_.toNarrow(*text);
      if (!narrow) {
        return invalid(errorText, "the table name " + *text + " cannot be written in code page " +
                                      std::to_string(codec_.codePage()));
      }
      *text = std::move(*narrow);
    }
    // This `names` hides the array of table names above; here it is one side's list of column
    // names.
    for (auto* names : {&link.firstFields, &link.secondFields}) {
      for (std::string& name : *names) {
        std::optional<std::string> narrow = codec_.toNarrow(name);
        if (!narrow) {
          return invalid(errorText, "the column name " + name + " cannot be written in code page " +
                                        std::to_string(codec_.codePage()));
        }
        name = std::move(*narrow);
      }
    }
  }
  *linkPath = handOut(std::make_unique<LinkPathRecord>(std::move(links)))->record();
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::functionInfo(OLD_DB::ConnectionHandle connection, int32_t kind,
                                               PreQEFunctionInfo** functions,
                                               char16_t* errorText) {
  if (functions == nullptr) return invalid(errorText, "the function information needs a record pointer");
  if (kind < 0 || kind > 2) {
    return invalid(errorText, "unknown kind of function information: " + std::to_string(kind));
  }
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  std::vector<const CoreFunction*> available;
  Failure failure;
  if (!availableFunctions(*open->database, &available, &failure)) return report(errorText, failure);
  *functions =
      handOut(std::make_unique<FunctionInfoRecord>(serverFunctions(available, codec_)))->record();
  return codeSuccess;
}

// expressionInput checks the arguments, sets `open` and `text`, and calls the lambda for the
// tables. The lambda reads `open` by reference, so it relies on `open` being set before it is
// first called.
OLD_DB::PhysDbError SqliteDriver::parseExpression(OLD_DB::ConnectionHandle connection,
                                                  const char* expression, int32_t tableCount,
                                                  char** tableNames, char** tableAliases,
                                                  int32_t* resultType, int16_t* resultLength,
                                                  char16_t* errorText) {
  std::shared_ptr<Connection> open;
  std::string text;
  Failure failure;
  std::vector<ExpressionTable> tables;
  const OLD_DB::PhysDbError started = expressionInput(
      connection, expression, tableCount, tableNames, tableAliases, resultType, resultLength, &open,
      &text, errorText, [&](std::string name, std::string alias) {
        std::shared_ptr<const CatalogObject> object = open->database->findObject(name, &failure);
        if (!object) return report(errorText, failure);
        // The shared pointer keeps the object alive until checkExpression has used it, even if the
        // database replaces its catalog meanwhile.
        tables.push_back({std::move(object), std::move(alias)});
        // The type is spelled out because a lambda with no declared return type needs its return
        // statements to agree.
        return OLD_DB::PhysDbError{codeSuccess};
      });
  if (started != codeSuccess) return started;
  FieldType type;
  // The result type and length are written after this succeeds, so a refused expression leaves
  // both as expressionInput left them.
  if (!checkExpression(*open->database, text, tables, &type, &failure)) {
    return report(errorText, failure);
  }
  *resultType = type.type;
  *resultLength = static_cast<int16_t>(type.size);
  return codeSuccess;
}

void SqliteDriver::terminate() {
  // The swap empties the map at once and the old entries go back to `clear` as the return value.
  // The catalog holds therefore do not end inside this lambda, much as freeTableList puts off
  // their release.
  clear([&] {
    std::unordered_map<const void*, HandedOutCatalogText> catalogTexts;
    catalogTexts.swap(catalogTexts_);
    return catalogTexts;
  });
}

}  // namespace vldb::sqlite
