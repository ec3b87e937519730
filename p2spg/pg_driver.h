// The process-wide state of the PostgreSQL legacy driver: its sessions, open
// data files and handed-out records, and the catalog operations over them.
//
// Handles are small numbers from registries, never addresses, so a handle
// that is not ours (or no longer ours) is found missing and refused with an
// error instead of being followed; the same holds for records given back.
// One mutex guards the registries; the server work runs outside it, on a
// session that a shared pointer keeps alive for the call, so several
// sessions work at the same time.
//
// Every operation returns a legacy result and writes its message into the
// caller's error buffer (which may be null).

#ifndef VLDB_P2SPG_PG_DRIVER_H_
#define VLDB_P2SPG_PG_DRIVER_H_

#include <olddb/records.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "p2ssqlite/text_codec.h"
#include "pg_query.h"
#include "pg_records.h"
#include "pg_session.h"

namespace vldb::pg {

using TextCodec = vldb::sqlite::TextCodec;

class PgDriver {
 public:
  static PgDriver& instance();

  TextCodec& codec() { return codec_; }

  // `password` is only read, for the logon.
  OLD_DB::PhysDbError logOn(PreQELogonInfo* logon, const char* password,
                            OLD_DB::ConnectionHandle* connection, char16_t* errorText);
  OLD_DB::PhysDbError logOff(OLD_DB::ConnectionHandle connection, char16_t* errorText);
  // The server version of a session, for the database name's buffer.
  std::string serverVersion(OLD_DB::ConnectionHandle connection);

  OLD_DB::PhysDbError listTables(OLD_DB::ConnectionHandle connection, char** names,
                                 char** descriptions, int16_t* tableTypes, int32_t capacity,
                                 int32_t* count, const PreQETableListOptions* options,
                                 char16_t* errorText);
  OLD_DB::PhysDbError freeTableList(char** names, char** descriptions, int32_t count,
                                    char16_t* errorText);

  // kind 0: a name as listed; 1: a table or view by name; 5: a stored
  // procedure (not offered).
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
                                     PreQEIndexInfo** indexInfo, char16_t* errorText);
  OLD_DB::PhysDbError freeIndexInfo(PreQEIndexInfo** indexInfo, char16_t* errorText);

  // A procedure's fields and its parameters, in the extended or the plain
  // form (pg_parameters.h: one description makes either).
  OLD_DB::PhysDbError fetchProcedureParameters(OLD_DB::DataFileHandle dataFile,
                                               PreQEDataFileInfo** info,
                                               PreQEExtParamInfo** parameters,
                                               char16_t* errorText);
  OLD_DB::PhysDbError fetchProcedureParameters(OLD_DB::DataFileHandle dataFile,
                                               PreQEDataFileInfo** info,
                                               PreQEParamArray** parameters,
                                               char16_t* errorText);
  OLD_DB::PhysDbError freeProcedureParameters(PreQEExtParamInfo** parameters,
                                              char16_t* errorText);
  OLD_DB::PhysDbError freeProcedureParameters(PreQEParamArray** parameters,
                                              char16_t* errorText);
  // The data-file information with the values the caller wrote into
  // `parameters` (handed out for this data file) applied: the server checks
  // each against its parameter's type, and the data file keeps them.
  OLD_DB::PhysDbError fetchDataFileInfoWithValues(OLD_DB::DataFileHandle dataFile,
                                                  PreQEDataFileInfo** info,
                                                  PreQEExtParamInfo* parameters,
                                                  char16_t* errorText);
  OLD_DB::PhysDbError fetchDataFileInfoWithValues(OLD_DB::DataFileHandle dataFile,
                                                  PreQEDataFileInfo** info,
                                                  PreQEParamArray* parameters,
                                                  char16_t* errorText);

  // The foreign keys between the two tables (either may be null).
  OLD_DB::PhysDbError linkPath(OLD_DB::ConnectionHandle connection, const char* secondTable,
                               const char* firstTable, PreQELinkPathInfo** linkPath,
                               char16_t* errorText);
  OLD_DB::PhysDbError freeLinkPath(PreQELinkPathInfo** linkPath, char16_t* errorText);

  // The server functions by group; every kind gets the same answer.
  OLD_DB::PhysDbError functionInfo(OLD_DB::ConnectionHandle connection,
                                   PreQEFunctionInfo** functions, char16_t* errorText);
  OLD_DB::PhysDbError freeFunctionInfo(PreQEFunctionInfo* functions, char16_t* errorText);

  // Queries (pg_query.cc): built by the shared SQL builder, their rows
  // streamed from the server as the files' readers ask for them.
  OLD_DB::PhysDbError buildAndExecute(const BuildRequest& request, char16_t* errorText);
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
  // Made to be called from another thread while a file of the connection
  // is being read.
  OLD_DB::PhysDbError cancel(OLD_DB::ConnectionHandle connection, char16_t* errorText);
  OLD_DB::PhysDbError endReading(OLD_DB::DataFileHandle dataFile, char16_t* errorText);
  // Checks an expression over the named tables by preparing a statement
  // that selects it; the result type is the legacy type of its value.
  OLD_DB::PhysDbError parseExpression(OLD_DB::ConnectionHandle connection, const char* expression,
                                      int32_t tableCount, char** tableNames, char** tableAliases,
                                      int32_t* resultType, int16_t* resultLength,
                                      char16_t* errorText);

  // Ends every session and frees everything still handed out.
  void terminate();

 private:
  struct DataFile {
    OLD_DB::ConnectionHandle connectionHandle;
    std::shared_ptr<Session> session;
    Relation relation;
    // A stored procedure's data file: the procedure, and the values last
    // applied to its input parameters (UTF-8; none: not given).
    std::optional<Procedure> procedure;
    std::vector<std::optional<std::string>> values;
    // The query the file takes part in, and its place among the query's files.
    std::shared_ptr<Query> query;
    int queryFile = -1;
  };
  // The fields of a data file's table or procedure, for the caller.
  OLD_DB::PhysDbError dataFileInfo(const DataFile& file, PreQEDataFileInfo** info,
                                   char16_t* errorText);
  // The parameter record `Owner` of a procedure's data file, handed out
  // with the fields.
  template <class Owner, class Record>
  OLD_DB::PhysDbError handOutParameters(OLD_DB::DataFileHandle dataFile,
                                        PreQEDataFileInfo** info, Record** parameters,
                                        char16_t* errorText);
  template <class Owner, class Record>
  OLD_DB::PhysDbError takeBackParameters(Record** parameters, char16_t* errorText);
  // One input parameter's value as the caller wrote it into a parameter
  // record: its bytes in the parameter's SQL type, or none.
  struct WrittenValue {
    bool given = false;
    bool single = true;  // false: several values or a range
    int16_t sqlType = 12;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
  };
  // The fields with `written` (one per input parameter, from a record of
  // type `Owner` at `record`) applied; `readValue(i)` reads input i.
  template <class Owner, class ReadValue>
  OLD_DB::PhysDbError applyValues(OLD_DB::DataFileHandle dataFile, PreQEDataFileInfo** info,
                                  const void* record, int16_t count, ReadValue readValue,
                                  char16_t* errorText);

  std::shared_ptr<Session> findSession(OLD_DB::ConnectionHandle handle);
  std::shared_ptr<DataFile> findDataFile(OLD_DB::DataFileHandle handle);
  uint32_t newHandle();
  // UTF-8 of a narrow text from the caller; null when it has none.
  std::optional<std::string> utf8(const char* narrow) const { return codec_.toUtf8(narrow); }
  // Narrow text for the caller; a failure naming `what` when it has none.
  bool narrow(const std::string& utf8, const char* what, std::string* out, Failure* failure) const;

  template <class Owner>
  Owner* handOut(std::unique_ptr<Owner> owner);
  // Takes the owner of `address` back when it is one of ours of that type.
  template <class Owner>
  std::unique_ptr<HandedOut> takeBack(const void* address);

  std::mutex mutex_;
  uint32_t lastHandle_ = 0;
  std::map<uint32_t, std::shared_ptr<Session>> sessions_;
  std::map<uint32_t, std::shared_ptr<DataFile>> dataFiles_;
  std::unordered_map<const void*, std::unique_ptr<HandedOut>> handedOut_;
  TextCodec codec_;
};

template <class Owner>
Owner* PgDriver::handOut(std::unique_ptr<Owner> owner) {
  Owner* raw = owner.get();
  std::lock_guard<std::mutex> lock(mutex_);
  handedOut_.emplace(raw->address(), std::move(owner));
  return raw;
}

template <class Owner>
std::unique_ptr<HandedOut> PgDriver::takeBack(const void* address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handedOut_.find(address);
  if (it == handedOut_.end() || dynamic_cast<Owner*>(it->second.get()) == nullptr) {
    return nullptr;
  }
  std::unique_ptr<HandedOut> owner = std::move(it->second);
  handedOut_.erase(it);
  return owner;
}

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_DRIVER_H_
