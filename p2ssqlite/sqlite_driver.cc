// Connections, data files and catalog records of the SQLite legacy driver.

#include "sqlite_driver.h"

#include <algorithm>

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

OLD_DB::PhysDbError invalid(char16_t* errorText, const std::string& message) {
  return report(errorText, codeInvalidRequest, message);
}

constexpr const char* kNoProcedures = "SQLite databases have no stored procedures";

// What the six selection values of the table-list options ask for:
// value 0 lists tables, value 1 lists views; all six 0 lists both. Values 2
// to 5 ask for system tables, synonyms, stored procedures and nothing in
// particular; SQLite has none to give (its own sqlite_ tables are never
// listed).
ListFilter filterFromOptions(const PreQETableListOptions* options) {
  ListFilter filter;
  if (options == nullptr) return filter;
  const int16_t* values = options->selectionValues;
  if (std::any_of(values, values + 6, [](int16_t v) { return v != 0; })) {
    filter.tables = values[0] != 0;
    filter.views = values[1] != 0;
  }
  return filter;
}

}  // namespace

SqliteDriver& SqliteDriver::instance() {
  // Destroyed when the library is unloaded, with whatever a caller left
  // behind: a host that loads and unloads the library repeatedly leaks
  // nothing.
  static SqliteDriver driver;
  return driver;
}

uint32_t SqliteDriver::newHandle() {
  // 0 means "no handle"; numbers are not reused until 2^32 handles later.
  if (++lastHandle_ == 0) ++lastHandle_;
  return lastHandle_;
}

std::shared_ptr<SqliteDriver::Connection> SqliteDriver::findConnection(
    OLD_DB::ConnectionHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = connections_.find(handle);
  return it == connections_.end() ? nullptr : it->second;
}

std::shared_ptr<SqliteDriver::DataFile> SqliteDriver::findDataFile(
    OLD_DB::DataFileHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = dataFiles_.find(handle);
  return it == dataFiles_.end() ? nullptr : it->second;
}

template <class Owner>
Owner* SqliteDriver::handOut(std::unique_ptr<Owner> owner) {
  Owner* raw = owner.get();
  std::lock_guard<std::mutex> lock(mutex_);
  handedOut_.emplace(raw->address(), std::move(owner));
  return raw;
}

template <class Owner>
std::unique_ptr<HandedOut> SqliteDriver::takeBack(const void* address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handedOut_.find(address);
  if (it == handedOut_.end() || dynamic_cast<Owner*>(it->second.get()) == nullptr) {
    return nullptr;
  }
  std::unique_ptr<HandedOut> owner = std::move(it->second);
  handedOut_.erase(it);
  return owner;
}

std::shared_ptr<const CatalogObject> SqliteDriver::findObject(Connection& connection,
                                                             const std::string& name,
                                                             Failure* failure) {
  if (std::shared_ptr<const Catalog> held = connection.heldList.lock()) {
    if (const CatalogObject* object = held->find(name)) return {held, object};
  }
  return connection.database->findObject(name, failure);
}

// ---- Logon -------------------------------------------------------------------

OLD_DB::PhysDbError SqliteDriver::logOn(PreQELogonInfo* logon,
                                        OLD_DB::ConnectionHandle* connection,
                                        char16_t* errorText) {
  if (logon == nullptr || connection == nullptr) {
    return invalid(errorText, "the logon needs a logon record and a connection handle");
  }
  // The server name is the database file. User and password mean nothing to
  // SQLite and are not looked at.
  const std::string server = fixedFieldText(logon->serverName, sizeof logon->serverName);
  std::optional<std::string> path = codec_.toUtf8(server.c_str());
  if (!path) {
    return invalid(errorText, "the database file name cannot be read in code page " +
                                  std::to_string(codec_.codePage()));
  }
  Failure failure;
  std::unique_ptr<Database> database = Database::open(*path, &failure);
  if (!database) return report(errorText, failure);

  auto opened = std::make_shared<Connection>();
  opened->database = std::move(database);
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t handle = newHandle();
  connections_.emplace(handle, std::move(opened));
  *connection = handle;
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::logOff(OLD_DB::ConnectionHandle connection,
                                         char16_t* errorText) {
  std::shared_ptr<Connection> ending;
  std::vector<std::shared_ptr<DataFile>> files;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) {
      return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
    }
    ending = std::move(it->second);
    connections_.erase(it);
    // The connection's data files end with it.
    for (auto file = dataFiles_.begin(); file != dataFiles_.end();) {
      if (file->second->connectionHandle == connection) {
        files.push_back(std::move(file->second));
        file = dataFiles_.erase(file);
      } else {
        ++file;
      }
    }
  }
  return codeSuccess;  // the database closes when the last user lets go
}

// ---- Table list ----------------------------------------------------------------

OLD_DB::PhysDbError SqliteDriver::listTables(OLD_DB::ConnectionHandle connection, char** names,
                                             char** descriptions, int16_t* tableTypes,
                                             int32_t capacity, int32_t* count,
                                             const PreQETableListOptions* options,
                                             char16_t* errorText) {
  if (names == nullptr || tableTypes == nullptr || count == nullptr) {
    return invalid(errorText, "the table list needs its arrays and a count");
  }
  *count = 0;
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));

  ListFilter filter = filterFromOptions(options);
  if (options != nullptr) {
    // The first selection text is a LIKE pattern for the names, the second
    // one for the schemas ("main" or an attached database).
    std::optional<std::string> namePattern = codec_.toUtf8(
        fixedFieldText(options->selectionText1, sizeof options->selectionText1).c_str());
    std::optional<std::string> schemaPattern = codec_.toUtf8(
        fixedFieldText(options->selectionText2, sizeof options->selectionText2).c_str());
    if (!namePattern || !schemaPattern) {
      return invalid(errorText, "a selection text cannot be read in code page " +
                                    std::to_string(codec_.codePage()));
    }
    filter.namePattern = *namePattern;
    filter.schemaPattern = *schemaPattern;
  }

  Failure failure;
  std::shared_ptr<const Catalog> catalog = open->database->catalog(&failure);
  if (!catalog) return report(errorText, failure);
  // The lists' strings share a hold on the catalog they were made from; an
  // aliasing pointer, so that the hold ends with the last of them even
  // while the database keeps the catalog itself. Lists of one catalog share
  // one hold.
  std::shared_ptr<const Catalog> held = open->heldList.lock();
  if (held.get() != catalog.get()) {
    auto hold = std::make_shared<std::shared_ptr<const Catalog>>(catalog);
    held = std::shared_ptr<const Catalog>(hold, hold->get());
  }

  // The strings are registered together at the end, under one lock. Text
  // that needs no conversion is handed out as the catalog keeps it.
  const bool asItIs = codec_.keepsAscii();
  std::vector<std::unique_ptr<HandedOutString>> strings;
  auto keep = [&](std::string text) {
    strings.push_back(std::make_unique<HandedOutString>(std::move(text), held));
    return strings.back()->text();
  };
  std::vector<char*> shared;
  auto share = [&](const std::string& text) {
    // The caller only reads the strings of a list.
    shared.push_back(const_cast<char*>(text.data()));
    return shared.back();
  };
  int32_t filled = 0;
  for (const CatalogObject* object : catalog->select(filter)) {
    if (filled >= capacity) break;
    if (asItIs && object->ascii) {
      names[filled] = share(object->qualifiedName());
      if (descriptions != nullptr) {
        descriptions[filled] = object->sql.empty() ? nullptr : share(object->sql);
      }
    } else {
      // A name the code page cannot write could not be asked for again;
      // such objects are left out of the list.
      std::optional<std::string> name = codec_.toNarrow(object->qualifiedName());
      if (!name) continue;
      names[filled] = keep(std::move(*name));
      if (descriptions != nullptr) {
        std::optional<std::string> description = codec_.toNarrow(object->sql);
        descriptions[filled] =
            description && !description->empty() ? keep(std::move(*description)) : nullptr;
      }
    }
    tableTypes[filled] = tableTypeOf(*object);
    ++filled;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handedOut_.reserve(handedOut_.size() + strings.size());
    for (auto& string : strings) handedOut_.emplace(string->address(), std::move(string));
    catalogTexts_.reserve(catalogTexts_.size() + shared.size());
    for (char* text : shared) {
      HandedOutCatalogText& out = catalogTexts_[text];
      if (out.handOuts++ == 0) out.list = held;
    }
  }
  *count = filled;
  open->heldList = held;
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::freeTableList(char** names, char** descriptions,
                                                int32_t count, char16_t* errorText) {
  int foreign = 0;
  // Taken back under one lock, freed after it.
  std::vector<std::unique_ptr<HandedOut>> freed;
  std::vector<std::shared_ptr<const void>> released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (char** list : {names, descriptions}) {
      if (list == nullptr) continue;
      for (int32_t i = 0; i < count; ++i) {
        if (list[i] == nullptr) continue;
        auto text = catalogTexts_.find(list[i]);
        if (text != catalogTexts_.end()) {
          if (--text->second.handOuts == 0) {
            released.push_back(std::move(text->second.list));
            catalogTexts_.erase(text);
          }
          continue;
        }
        auto it = handedOut_.find(list[i]);
        if (it == handedOut_.end() || dynamic_cast<HandedOutString*>(it->second.get()) == nullptr) {
          ++foreign;
          continue;
        }
        freed.push_back(std::move(it->second));
        handedOut_.erase(it);
      }
    }
  }
  if (foreign > 0) {
    return invalid(errorText, std::to_string(foreign) +
                                  " strings given back were not handed out by this driver");
  }
  return codeSuccess;
}

// ---- Table information ------------------------------------------------------------

OLD_DB::PhysDbError SqliteDriver::tableInfo(OLD_DB::ConnectionHandle connection,
                                            const char* name, int32_t kind,
                                            PreQETableInfo** info, char16_t* errorText) {
  if (name == nullptr || info == nullptr) {
    return invalid(errorText, "the table information needs a name and a record pointer");
  }
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  if (kind == 5) return report(errorText, codeNotSupported, kNoProcedures);
  if (kind != 0 && kind != 1) {
    return invalid(errorText, "unknown kind of table information: " + std::to_string(kind));
  }
  std::optional<std::string> utf8 = codec_.toUtf8(name);
  if (!utf8) return invalid(errorText, "the table name cannot be read in the current code page");

  Failure failure;
  std::shared_ptr<const CatalogObject> object = findObject(*open, *utf8, &failure);
  if (!object) return report(errorText, failure);
  if (codec_.keepsAscii() && object->ascii) {
    const int16_t type = tableTypeOf(*object);
    *info = handOut(std::make_unique<TableInfoRecord>(std::move(object), type))->record();
    return codeSuccess;
  }
  std::optional<std::string> ownName = codec_.toNarrow(object->name);
  std::optional<std::string> qualified = codec_.toNarrow(object->qualifiedName());
  std::optional<std::string> schema = codec_.toNarrow(object->schema);
  std::optional<std::string> description = codec_.toNarrow(object->sql);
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

OLD_DB::PhysDbError SqliteDriver::freeTableInfo(PreQETableInfo** info, char16_t* errorText) {
  if (info == nullptr || *info == nullptr) return codeSuccess;
  if (!takeBack<TableInfoRecord>(*info)) {
    return invalid(errorText, "the table information given back was not handed out by this driver");
  }
  *info = nullptr;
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
  std::shared_ptr<const CatalogObject> object = open->database->findObject(*utf8, &failure);
  if (!object) return report(errorText, failure);

  auto file = std::make_shared<DataFile>(DataFile{connection, std::move(open), *object, nullptr, -1});
  std::lock_guard<std::mutex> lock(mutex_);
  uint32_t handle = newHandle();
  dataFiles_.emplace(handle, std::move(file));
  *dataFile = handle;
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::closeDataFile(OLD_DB::ConnectionHandle connection,
                                                OLD_DB::DataFileHandle* dataFile,
                                                char16_t* errorText) {
  if (dataFile == nullptr) return invalid(errorText, "closing a data file needs its handle");
  std::shared_ptr<DataFile> closing;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = dataFiles_.find(*dataFile);
    if (it == dataFiles_.end() || it->second->connectionHandle != connection) {
      return invalid(errorText, "not a data file of this connection: " + std::to_string(*dataFile));
    }
    closing = std::move(it->second);
    dataFiles_.erase(it);
  }
  *dataFile = 0;
  return codeSuccess;
}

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
    std::optional<std::string> name = codec_.toNarrow(column.name);
    if (!name) {
      return invalid(errorText, "the column " + column.name + " of " +
                                    file->object.qualifiedName() +
                                    " cannot be written in code page " +
                                    std::to_string(codec_.codePage()));
    }
    field.name = std::move(*name);
    field.utf8Name = column.name;
    field.declaredType = codec_.toNarrow(column.declaredType).value_or(std::string());
    field.type = column.type;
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

OLD_DB::PhysDbError SqliteDriver::freeDataFileInfo(PreQEDataFileInfo** info, char16_t* errorText) {
  if (info == nullptr || *info == nullptr) return codeSuccess;
  if (!takeBack<DataFileInfoRecord>(*info)) {
    return invalid(errorText, "the data-file information given back was not handed out by this driver");
  }
  *info = nullptr;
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
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handedOut_.find(info);
    auto* owner = it == handedOut_.end() ? nullptr
                                         : dynamic_cast<DataFileInfoRecord*>(it->second.get());
    if (owner == nullptr) {
      return invalid(errorText, "the data-file information was not handed out by this driver");
    }
    for (const FieldDescription& field : owner->fields()) fieldNames.push_back(field.utf8Name);
  } else {
    std::vector<CatalogColumn> columns;
    if (!file->connection->database->columns(file->object, false, &columns, &failure)) {
      return report(errorText, failure);
    }
    for (const CatalogColumn& column : columns) fieldNames.push_back(column.name);
  }
  std::vector<CatalogIndex> indexes;
  if (!file->connection->database->indexes(file->object, fieldNames, &indexes, &failure)) {
    return report(errorText, failure);
  }
  *indexInfo = handOut(std::make_unique<IndexInfoRecord>(indexes))->record();
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::freeIndexInfo(PreQEIndexInfo** indexInfo, char16_t* errorText) {
  if (indexInfo == nullptr || *indexInfo == nullptr) return codeSuccess;
  if (!takeBack<IndexInfoRecord>(*indexInfo)) {
    return invalid(errorText, "the index information given back was not handed out by this driver");
  }
  *indexInfo = nullptr;
  return codeSuccess;
}

// ---- Links, functions and expressions ----------------------------------------------

OLD_DB::PhysDbError SqliteDriver::linkPath(OLD_DB::ConnectionHandle connection,
                                           const char* firstTable, const char* secondTable,
                                           PreQELinkPathInfo** linkPath, char16_t* errorText) {
  if (linkPath == nullptr || (firstTable == nullptr && secondTable == nullptr)) {
    return invalid(errorText, "the link path needs a record pointer and at least one table");
  }
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  Failure failure;
  std::shared_ptr<const CatalogObject> objects[2];
  const char* names[2] = {firstTable, secondTable};
  for (int i = 0; i < 2; ++i) {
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
    for (std::string* text : {&link.firstTable, &link.secondTable}) {
      std::optional<std::string> narrow = codec_.toNarrow(*text);
      if (!narrow) {
        return invalid(errorText, "the table name " + *text + " cannot be written in code page " +
                                      std::to_string(codec_.codePage()));
      }
      *text = std::move(*narrow);
    }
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

OLD_DB::PhysDbError SqliteDriver::freeLinkPath(PreQELinkPathInfo** linkPath, char16_t* errorText) {
  if (linkPath == nullptr || *linkPath == nullptr) return codeSuccess;
  if (!takeBack<LinkPathRecord>(*linkPath)) {
    return invalid(errorText, "the link path given back was not handed out by this driver");
  }
  *linkPath = nullptr;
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
  *functions = handOut(std::make_unique<FunctionInfoRecord>(available, codec_))->record();
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::freeFunctionInfo(PreQEFunctionInfo* functions,
                                                   char16_t* errorText) {
  if (functions == nullptr) return codeSuccess;
  if (!takeBack<FunctionInfoRecord>(functions)) {
    return invalid(errorText, "the function information given back was not handed out by this driver");
  }
  return codeSuccess;
}

OLD_DB::PhysDbError SqliteDriver::parseExpression(OLD_DB::ConnectionHandle connection,
                                                  const char* expression, int32_t tableCount,
                                                  char** tableNames, char** tableAliases,
                                                  int32_t* resultType, int16_t* resultLength,
                                                  char16_t* errorText) {
  if (expression == nullptr || resultType == nullptr || resultLength == nullptr ||
      tableCount < 0 || (tableCount > 0 && tableNames == nullptr)) {
    return invalid(errorText, "the expression check needs an expression, its tables and two answers");
  }
  std::shared_ptr<Connection> open = findConnection(connection);
  if (!open) return invalid(errorText, "not a connection of this driver: " + std::to_string(connection));
  std::optional<std::string> text = codec_.toUtf8(expression);
  if (!text) return invalid(errorText, "the expression cannot be read in the current code page");
  Failure failure;
  std::vector<ExpressionTable> tables;
  for (int32_t i = 0; i < tableCount; ++i) {
    if (tableNames[i] == nullptr) return invalid(errorText, "a table of the expression has no name");
    std::optional<std::string> name = codec_.toUtf8(tableNames[i]);
    std::optional<std::string> alias =
        codec_.toUtf8(tableAliases != nullptr && tableAliases[i] != nullptr ? tableAliases[i] : "");
    if (!name || !alias) {
      return invalid(errorText, "a table name or alias cannot be read in the current code page");
    }
    std::shared_ptr<const CatalogObject> object = open->database->findObject(*name, &failure);
    if (!object) return report(errorText, failure);
    tables.push_back({std::move(object), std::move(*alias)});
  }
  FieldType type;
  if (!checkExpression(*open->database, *text, tables, &type, &failure)) {
    return report(errorText, failure);
  }
  *resultType = type.type;
  *resultLength = static_cast<int16_t>(type.size);
  return codeSuccess;
}

void SqliteDriver::terminate() {
  std::map<uint32_t, std::shared_ptr<Connection>> connections;
  std::map<uint32_t, std::shared_ptr<DataFile>> dataFiles;
  std::unordered_map<const void*, std::unique_ptr<HandedOut>> handedOut;
  std::unordered_map<const void*, HandedOutCatalogText> catalogTexts;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
    dataFiles.swap(dataFiles_);
    handedOut.swap(handedOut_);
    catalogTexts.swap(catalogTexts_);
  }
}

}  // namespace vldb::sqlite
