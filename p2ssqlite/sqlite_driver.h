// The SQLite legacy driver: its connections and data files in the shared
// registries (legacy_driver/registry.h), and the catalog operations over
// them. The SQLite work runs outside the registries' lock, on a connection
// that a shared pointer keeps alive for the call, so several connections
// work at the same time.
//
// Every operation returns a legacy result and writes its message into the
// caller's error buffer (which may be null).

#ifndef VLDB_P2SSQLITE_SQLITE_DRIVER_H_
#define VLDB_P2SSQLITE_SQLITE_DRIVER_H_

#include <olddb/records.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "database.h"
#include "legacy_driver.h"
#include "query_execution.h"
#include "text_codec.h"

namespace vldb::sqlite {

using legacy_driver::TextCodec;

using legacy_driver::DataFileInfoRecord;
using legacy_driver::FieldDescription;
using legacy_driver::FunctionInfoRecord;
using legacy_driver::HandedOut;
using legacy_driver::HandedOutString;
using legacy_driver::IndexInfoRecord;
using legacy_driver::notNullField;
using legacy_driver::primaryKeyField;
using legacy_driver::TableInfoRecord;

// This driver's bit of PreQEFieldInfo::fieldValue beside the shared ones
// (legacy_driver/handed_out.h).
constexpr int16_t widenedField = 0x04;  // the stored values overruled the declared type

// A text of the catalog handed out as the catalog keeps it (it needs no
// conversion), with the hold of the lists that handed it out on the
// catalog. Lists made from one catalog hand out the same address: the text
// counts its hand-outs until each has come back.
struct HandedOutCatalogText {
  std::shared_ptr<const void> list;
  int handOuts = 0;
};

// An open database.
struct Connection {
  std::unique_ptr<Database> database;
  // The catalog the last table list was made from, while any of its
  // strings is still handed out. The table information that completes the
  // list's entries is answered from it without asking SQLite again.
  std::weak_ptr<const Catalog> heldList;
};

// A table or view opened on a connection.
struct DataFile {
  OLD_DB::ConnectionHandle connectionHandle;
  std::shared_ptr<Connection> connection;
  CatalogObject object;
  // The query this file takes part in, and its place among the query's
  // files (query_execution.h); null when it reads nothing.
  std::shared_ptr<Query> query;
  int queryFile = -1;
};

class SqliteDriver : public legacy_driver::DriverBase<SqliteDriver, Connection, DataFile> {
 public:
  static SqliteDriver& instance();

  // ---- The driver-level answers (listed in the README) ----
  const char* unexpectedFailure() const override;
  OLD_DB::PhysDbError initialise(char16_t* errorText) override;
  int32_t capability(int32_t capability) const override;
  bool hasJoinOption(int16_t code) const override;
  char* databaseName() override;
  void describeVersion(char* buffer) const override;
  int16_t threadSafeMode() const override;

  // The server name is the database file; user and password mean nothing
  // to SQLite and are not looked at.
  OLD_DB::PhysDbError logOn(PreQELogonInfo* logon, const char* password,
                            OLD_DB::ConnectionHandle* connection, char16_t* errorText) override;

  OLD_DB::PhysDbError listTables(OLD_DB::ConnectionHandle connection, char** names,
                                 char** descriptions, int16_t* tableTypes,
                                 int32_t capacity, int32_t* count,
                                 const PreQETableListOptions* options,
                                 char16_t* errorText) override;
  // Also takes back the catalog texts a list handed out as they are.
  OLD_DB::PhysDbError freeTableList(char** names, char** descriptions, int32_t count,
                                    char16_t* errorText) override;

  // kind 0: a name as listed; 1: a table or view by name; 5: a stored
  // procedure (SQLite has none).
  OLD_DB::PhysDbError tableInfo(OLD_DB::ConnectionHandle connection, const char* name,
                                int32_t kind, PreQETableInfo** info,
                                char16_t* errorText) override;

  OLD_DB::PhysDbError openDataFile(OLD_DB::ConnectionHandle connection, const char* name,
                                   int32_t kind, OLD_DB::DataFileHandle* dataFile,
                                   char16_t* errorText) override;
  OLD_DB::PhysDbError fetchDataFileInfo(OLD_DB::DataFileHandle dataFile,
                                        PreQEDataFileInfo** info, char16_t* errorText) override;
  OLD_DB::PhysDbError fetchIndexInfo(OLD_DB::DataFileHandle dataFile,
                                     PreQEDataFileInfo* info, PreQEIndexInfo** indexInfo,
                                     char16_t* errorText) override;

  // ---- Queries and reading (query_execution.cc, reading.cc) ----
  OLD_DB::PhysDbError buildAndExecute(const BuildRequest& request,
                                      char16_t* errorText) override;
  OLD_DB::PhysDbError cancel(OLD_DB::ConnectionHandle connection, char16_t* errorText) override;
  // The declared foreign keys between two tables, or of one (catalog_links.h).
  OLD_DB::PhysDbError linkPath(OLD_DB::ConnectionHandle connection, const char* secondTable,
                               const char* firstTable, PreQELinkPathInfo** linkPath,
                               char16_t* errorText) override;
  // SQLite's core functions by category (catalog_functions.h); every kind
  // (0 to 2) is answered alike.
  OLD_DB::PhysDbError functionInfo(OLD_DB::ConnectionHandle connection, int32_t kind,
                                   PreQEFunctionInfo** functions, char16_t* errorText) override;
  // Checks an expression against tables and gives its legacy type and size
  // (catalog_expressions.h).
  OLD_DB::PhysDbError parseExpression(OLD_DB::ConnectionHandle connection, const char* expression,
                                      int32_t tableCount, char** tableNames, char** tableAliases,
                                      int32_t* resultType, int16_t* resultLength,
                                      char16_t* errorText) override;

  void terminate() override;

 private:
  friend DriverBase;
  // The rows of a query, for the shared reading (reading.cc).
  OLD_DB::PhysDbError nextRow(Query& query, PreQEReadInfo* readInfo, int16_t* found,
                              char16_t* errorText);
  OLD_DB::PhysDbError fillFile(Query& query, int file, const ReadBuffers& buffers,
                               char16_t* errorText);
  void bindKey(Query& query, legacy_sql::BoundValue value);
  OLD_DB::PhysDbError memoValue(Query& query, const QueryColumn& column, char** text,
                                char16_t* errorText);

  // `name` (UTF-8) in the catalog of the connection's held list, else in the
  // catalog as it is now.
  std::shared_ptr<const CatalogObject> findObject(Connection& connection, const std::string& name,
                                                  Failure* failure);

  // The catalog texts handed out as the catalog keeps them (under the
  // registries' lock).
  std::unordered_map<const void*, HandedOutCatalogText> catalogTexts_;
};

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_SQLITE_DRIVER_H_
