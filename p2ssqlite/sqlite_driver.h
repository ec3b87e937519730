// The process-wide state of the SQLite legacy driver: its connections, open
// data files and handed-out records, and the catalog operations over them.
//
// Handles are small numbers from registries, never addresses, so a handle
// that is not ours (or no longer ours) is found missing and refused with an
// error instead of being followed. The same holds for records given back:
// only an address this driver handed out and has not yet taken back is
// freed. One mutex guards the registries; the SQLite work itself runs outside
// it, on a connection that a shared pointer keeps alive for the call, so
// several connections work at the same time.
//
// Every operation returns a legacy result and writes its message into the
// caller's error buffer (which may be null).

#ifndef VLDB_P2SSQLITE_SQLITE_DRIVER_H_
#define VLDB_P2SSQLITE_SQLITE_DRIVER_H_

#include <olddb/records.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "database.h"
#include "handed_out_records.h"
#include "query_execution.h"
#include "text_codec.h"

namespace vldb::sqlite {

class SqliteDriver {
 public:
  static SqliteDriver& instance();

  TextCodec& codec() { return codec_; }

  OLD_DB::PhysDbError logOn(PreQELogonInfo* logon, OLD_DB::ConnectionHandle* connection,
                            char16_t* errorText);
  OLD_DB::PhysDbError logOff(OLD_DB::ConnectionHandle connection, char16_t* errorText);

  // Fills names (and descriptions when not null) and types of the tables and
  // views the options select, at most `capacity` of them.
  OLD_DB::PhysDbError listTables(OLD_DB::ConnectionHandle connection, char** names,
                                 char** descriptions, int16_t* tableTypes,
                                 int32_t capacity, int32_t* count,
                                 const PreQETableListOptions* options, char16_t* errorText);
  // Takes back the strings of a list (either array may be null).
  OLD_DB::PhysDbError freeTableList(char** names, char** descriptions, int32_t count,
                                    char16_t* errorText);

  // kind 0: a name as listed; 1: a table or view by name; 5: a stored
  // procedure (SQLite has none).
  OLD_DB::PhysDbError tableInfo(OLD_DB::ConnectionHandle connection, const char* name,
                                int32_t kind, PreQETableInfo** info, char16_t* errorText);
  OLD_DB::PhysDbError freeTableInfo(PreQETableInfo** info, char16_t* errorText);

  OLD_DB::PhysDbError openDataFile(OLD_DB::ConnectionHandle connection, const char* name,
                                   int32_t kind, OLD_DB::DataFileHandle* dataFile,
                                   char16_t* errorText);
  OLD_DB::PhysDbError closeDataFile(OLD_DB::ConnectionHandle connection,
                                    OLD_DB::DataFileHandle* dataFile, char16_t* errorText);
  OLD_DB::PhysDbError fetchDataFileInfo(OLD_DB::DataFileHandle dataFile,
                                        PreQEDataFileInfo** info, char16_t* errorText);
  OLD_DB::PhysDbError freeDataFileInfo(PreQEDataFileInfo** info, char16_t* errorText);
  OLD_DB::PhysDbError fetchIndexInfo(OLD_DB::DataFileHandle dataFile,
                                     PreQEDataFileInfo* info, PreQEIndexInfo** indexInfo,
                                     char16_t* errorText);
  OLD_DB::PhysDbError freeIndexInfo(PreQEIndexInfo** indexInfo, char16_t* errorText);

  // ---- Queries and reading (query_execution.cc, reading.cc) ----
  OLD_DB::PhysDbError buildAndExecute(const BuildRequest& request, char16_t* errorText);
  // Interrupts what runs on the connection; safe from any thread.
  OLD_DB::PhysDbError cancel(OLD_DB::ConnectionHandle connection, char16_t* errorText);
  OLD_DB::PhysDbError endReading(OLD_DB::DataFileHandle dataFile, char16_t* errorText);
  OLD_DB::PhysDbError readNext(OLD_DB::DataFileHandle dataFile, const ReadBuffers& buffers,
                               PreQEReadInfo* readInfo, int16_t* found, char16_t* errorText);
  OLD_DB::PhysDbError lookUp(OLD_DB::DataFileHandle dataFile, const uint8_t* key,
                             const int16_t* lookupState, int16_t restart,
                             const ReadBuffers& buffers, int16_t* found, char16_t* errorText);
  OLD_DB::PhysDbError convertKey(OLD_DB::DataFileHandle dataFile, const void* value,
                                 int16_t fieldType, const PreQEFieldInfo* field,
                                 uint8_t* nativeKey, char16_t* errorText);
  OLD_DB::PhysDbError fetchMemo(OLD_DB::DataFileHandle dataFile, const uint8_t* reference,
                                char** text, char16_t* errorText);
  OLD_DB::PhysDbError freeMemo(char** text, char16_t* errorText);
  // The declared foreign keys between two tables, or of one (catalog_links.h).
  OLD_DB::PhysDbError linkPath(OLD_DB::ConnectionHandle connection, const char* firstTable,
                               const char* secondTable, PreQELinkPathInfo** linkPath,
                               char16_t* errorText);
  OLD_DB::PhysDbError freeLinkPath(PreQELinkPathInfo** linkPath, char16_t* errorText);
  // SQLite's core functions by category (catalog_functions.h); every kind
  // (0 to 2) is answered alike.
  OLD_DB::PhysDbError functionInfo(OLD_DB::ConnectionHandle connection, int32_t kind,
                                   PreQEFunctionInfo** functions, char16_t* errorText);
  OLD_DB::PhysDbError freeFunctionInfo(PreQEFunctionInfo* functions, char16_t* errorText);
  // Checks an expression against tables and gives its legacy type and size
  // (catalog_expressions.h).
  OLD_DB::PhysDbError parseExpression(OLD_DB::ConnectionHandle connection, const char* expression,
                                      int32_t tableCount, char** tableNames, char** tableAliases,
                                      int32_t* resultType, int16_t* resultLength,
                                      char16_t* errorText);

  // Ends every connection and frees everything still handed out.
  void terminate();

 private:
  struct Connection {
    std::unique_ptr<Database> database;
    // The catalog the last table list was made from, while any of its
    // strings is still handed out. The table information that completes the
    // list's entries is answered from it without asking SQLite again.
    std::weak_ptr<const Catalog> heldList;
  };
  struct DataFile {
    OLD_DB::ConnectionHandle connectionHandle;
    std::shared_ptr<Connection> connection;
    CatalogObject object;
    // The query this file takes part in, and its place among the query's
    // files (query_execution.h); null when it reads nothing.
    std::shared_ptr<Query> query;
    int queryFile = -1;
  };

  std::shared_ptr<Connection> findConnection(OLD_DB::ConnectionHandle handle);
  std::shared_ptr<DataFile> findDataFile(OLD_DB::DataFileHandle handle);
  // `name` (UTF-8) in the catalog of the connection's held list, else in the
  // catalog as it is now.
  std::shared_ptr<const CatalogObject> findObject(Connection& connection, const std::string& name,
                                                  Failure* failure);
  uint32_t newHandle();

  // Registers `owner`; the caller receives its record.
  template <class Owner>
  Owner* handOut(std::unique_ptr<Owner> owner);
  // Takes the owner of `address` back when it is one of ours of that type.
  template <class Owner>
  std::unique_ptr<HandedOut> takeBack(const void* address);

  std::mutex mutex_;
  uint32_t lastHandle_ = 0;
  std::map<uint32_t, std::shared_ptr<Connection>> connections_;
  std::map<uint32_t, std::shared_ptr<DataFile>> dataFiles_;
  std::unordered_map<const void*, std::unique_ptr<HandedOut>> handedOut_;
  std::unordered_map<const void*, HandedOutCatalogText> catalogTexts_;
  TextCodec codec_;
};

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_SQLITE_DRIVER_H_
