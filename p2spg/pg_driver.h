// The PostgreSQL legacy driver: its sessions and data files in the shared
// registries (legacy_driver/registry.h), and the catalog operations over
// them. The server work runs outside the registries' lock, on a session
// that a shared pointer keeps alive for the call, so several sessions work
// at the same time.
//
// Every operation returns a legacy result and writes its message into the
// caller's error buffer (which may be null).

#ifndef VLDB_P2SPG_PG_DRIVER_H_
#define VLDB_P2SPG_PG_DRIVER_H_

#include <olddb/records.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "legacy_driver.h"
#include "text_codec.h"
#include "pg_query.h"
#include "pg_records.h"
#include "pg_session.h"

namespace vldb::pg {

using legacy_driver::TextCodec;

// A table, view or stored procedure opened on a session.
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

class PgDriver : public legacy_driver::DriverBase<PgDriver, Session, DataFile> {
 public:
  static PgDriver& instance();

  // ---- The driver-level answers (listed in the README) ----
  const char* unexpectedFailure() const override;
  OLD_DB::PhysDbError initialise(char16_t* errorText) override;
  int32_t capability(int32_t capability) const override;
  bool hasJoinOption(int16_t code) const override;
  char* databaseName() override;
  void describeVersion(char* buffer) const override;
  int16_t threadSafeMode() const override;

  OLD_DB::PhysDbError logOn(PreQELogonInfo* logon, const char* password,
                            OLD_DB::ConnectionHandle* connection, char16_t* errorText) override;
  // The server version of a session, for the database name's buffer.
  std::string serverVersion(OLD_DB::ConnectionHandle connection);

  OLD_DB::PhysDbError listTables(OLD_DB::ConnectionHandle connection, char** names,
                                 char** descriptions, int16_t* tableTypes, int32_t capacity,
                                 int32_t* count, const PreQETableListOptions* options,
                                 char16_t* errorText) override;

  // kind 0: a name as listed; 1: a table or view by name; 5: a stored
  // procedure.
  OLD_DB::PhysDbError tableInfo(OLD_DB::ConnectionHandle connection, const char* name,
                                int32_t kind, PreQETableInfo** info,
                                char16_t* errorText) override;

  OLD_DB::PhysDbError openDataFile(OLD_DB::ConnectionHandle connection, const char* name,
                                   int32_t kind, OLD_DB::DataFileHandle* dataFile,
                                   char16_t* errorText) override;
  OLD_DB::PhysDbError fetchDataFileInfo(OLD_DB::DataFileHandle dataFile,
                                        PreQEDataFileInfo** info, char16_t* errorText) override;
  // Field numbers count the table's columns (`info` is not looked at).
  OLD_DB::PhysDbError fetchIndexInfo(OLD_DB::DataFileHandle dataFile, PreQEDataFileInfo* info,
                                     PreQEIndexInfo** indexInfo, char16_t* errorText) override;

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
  // The same with the plain record `*parameters` (a table's or view's
  // parameters are none).
  OLD_DB::PhysDbError fetchDataFileInfoWithParameters(OLD_DB::DataFileHandle dataFile,
                                                      PreQEDataFileInfo** info,
                                                      PreQEParamArray** parameters,
                                                      char16_t* errorText) override;

  // The foreign keys between the two tables (either may be null).
  OLD_DB::PhysDbError linkPath(OLD_DB::ConnectionHandle connection, const char* secondTable,
                               const char* firstTable, PreQELinkPathInfo** linkPath,
                               char16_t* errorText) override;

  // The server functions by group; every kind (0 to 2) gets the same answer.
  OLD_DB::PhysDbError functionInfo(OLD_DB::ConnectionHandle connection, int32_t kind,
                                   PreQEFunctionInfo** functions, char16_t* errorText) override;

  // Queries (pg_query.cc): built by the shared SQL builder, their rows
  // streamed from the server as the files' readers ask for them.
  OLD_DB::PhysDbError buildAndExecute(const BuildRequest& request,
                                      char16_t* errorText) override;
  // Made to be called from another thread while a file of the connection
  // is being read.
  OLD_DB::PhysDbError cancel(OLD_DB::ConnectionHandle connection, char16_t* errorText) override;
  // Checks an expression over the named tables by preparing a statement
  // that selects it; the result type is the legacy type of its value.
  OLD_DB::PhysDbError parseExpression(OLD_DB::ConnectionHandle connection, const char* expression,
                                      int32_t tableCount, char** tableNames, char** tableAliases,
                                      int32_t* resultType, int16_t* resultLength,
                                      char16_t* errorText) override;

  void terminate() override;

 private:
  friend DriverBase;
  // The rows of a query streamed from the server, for the shared reading
  // (pg_query.cc).
  OLD_DB::PhysDbError nextRow(Query& query, PreQEReadInfo* readInfo, int16_t* found,
                              char16_t* errorText);
  OLD_DB::PhysDbError fillFile(Query& query, int file, const ReadBuffers& buffers,
                               char16_t* errorText);
  void bindKey(Query& query, legacy_sql::BoundValue value);
  OLD_DB::PhysDbError memoValue(Query& query, const QueryColumn& column, char** text,
                                char16_t* errorText);

  // The fields of a data file's table or procedure, for the caller.
  OLD_DB::PhysDbError dataFileInfo(const DataFile& file, PreQEDataFileInfo** info,
                                   char16_t* errorText);
  // The parameter record `Owner` of a procedure's data file, handed out
  // with the fields.
  template <class Owner, class Record>
  OLD_DB::PhysDbError handOutParameters(OLD_DB::DataFileHandle dataFile,
                                        PreQEDataFileInfo** info, Record** parameters,
                                        char16_t* errorText);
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

  std::shared_ptr<Session> findSession(OLD_DB::ConnectionHandle handle) {
    return findConnection(handle);
  }
  // UTF-8 of a narrow text from the caller; null when it has none.
  std::optional<std::string> utf8(const char* narrow) const { return codec_.toUtf8(narrow); }
  // Narrow text for the caller; a failure naming `what` when it has none.
  bool narrow(const std::string& utf8, const char* what, std::string* out, Failure* failure) const;
};

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_DRIVER_H_
