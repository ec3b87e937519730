/* The exports of the vldb_p2s driver library.
 *
 * A host loads the driver library and either links against these
 * declarations or looks the 40 names up at run time (the function-pointer
 * type of an export Name is NameProc). VLDB_EXPORTS lists them all, in a fixed
 * order, with their results and parameters; hosts and tests walk it with a
 * macro of their own, for example to look every name up.
 *
 * Every export but IsThreadSafe returns a DbError. An export that fails with
 * a code that came through the legacy driver also hands out an ErrorInfo
 * through its last argument, which is written only for a non-zero result
 * (initialise it to null). Out pointers come last; records and strings the
 * driver hands out are freed through the matching Db...Free export.
 *
 * Handles are opaque to the host: a ServerHandle per connection (from
 * DbLogonServer to DbLogoffServer), a RowsetHandle per query (from
 * DbExecuteQuery to DbCloseRowset; close it before the connection) and a
 * FieldBinding per bound field (until DbFreeFieldBinding).
 *
 * Whether the host may call the driver from several threads at once is what
 * IsThreadSafe answers; it may be asked before DbInitialize.
 */
#ifndef VLDB_EXPORTS_H_
#define VLDB_EXPORTS_H_

#include <stdint.h>

#include <vldb/vldb.h>
#include <vldb/values.h>
#include <vldb/records.h>

/* The driver's build defines VLDB_BUILDING_DRIVER. On Windows the exports are
 * named, undecorated, by the library's export definitions instead. */
#if defined(VLDB_BUILDING_DRIVER) && !defined(_WIN32)
#define VLDB_EXPORT __attribute__((visibility("default")))
#else
#define VLDB_EXPORT
#endif

/* The handles; the host never looks inside them. */
namespace vldb {
class ServerHandle;
class RowsetHandle;
class FieldBinding;
}  // namespace vldb

/* X(name, result, (parameters)). Unread arguments are named reserved. */
#define VLDB_EXPORTS(X)                                                        \
  /* ---- driver lifecycle and driver-level questions ---- */                  \
  X(DbInitialize, DbError,                                                     \
    (const DbInitInfo* info, const char16_t* languageCode, ErrorInfo** error)) \
  X(DbTerminate, DbError, (const char16_t* languageCode, ErrorInfo** error))   \
  /* 1: the host may call the driver from several threads at once */           \
  X(IsThreadSafe, int32_t, ())                                                 \
  /* server may be null */                                                     \
  X(DbGetInfo, DbError,                                                        \
    (vldb::ServerHandle * server, int32_t infoType, int32_t * value,           \
     ErrorInfo * *error))                                                      \
  /* sets the process language; free the type with DbFreeString */            \
  X(DbFetchDatabaseType, DbError,                                              \
    (const char16_t* languageCode, char16_t** databaseType,                    \
     ErrorInfo** error))                                                       \
  X(DbFreeErrorInfo, DbError, (ErrorInfo * record))                            \
  /* ---- connections ---- */                                                  \
  /* *server null: a new handle; non-null: logs on again on it */              \
  X(DbLogonServer, DbError,                                                    \
    (const LogonInfo* logonInfo, LogonInfo** returnedLogonInfo,                \
     const LogonOptions* options, int32_t reserved,                            \
     const char16_t* languageCode, vldb::ServerHandle** server,                \
     ErrorInfo** error))                                                       \
  X(DbLogoffServer, DbError, (vldb::ServerHandle * server, ErrorInfo * *error))\
  X(DbFetchServerName, DbError,                                                \
    (vldb::ServerHandle * server, char16_t * *serverName,                      \
     ErrorInfo * *error))                                                      \
  X(DbFreeLogonInfo, DbError, (LogonInfo * logonInfo))                         \
  /* *matches 1 when the two logons name the same server and database */      \
  X(DbMatchLogonInfo, DbError,                                                 \
    (const LogonInfo* first, const LogonInfo* second, int32_t reserved1,       \
     int32_t reserved2, int32_t reserved3, const LogonOptions* options,        \
     int16_t* matches))                                                        \
  /* ---- catalog ---- */                                                      \
  /* probe non-zero: only asks whether listing is supported */                 \
  X(DbFetchTableList, DbError,                                                 \
    (vldb::ServerHandle * server, const TableListOptions* options,             \
     int32_t reserved, int16_t probe, TableInfo*** list, uint32_t* count,      \
     ErrorInfo** error))                                                       \
  /* takes the count by address, unlike the other list frees */                \
  X(DbFreeTableList, DbError, (uint32_t * count, TableInfo * *list))           \
  X(DbFetchTableInfoEx, DbError,                                               \
    (vldb::ServerHandle * server, const char16_t* tableName,                   \
     const TableInfoOptions* options, TableInfo** table, ErrorInfo** error))   \
  X(DbFetchTableInfo, DbError,                                                 \
    (vldb::ServerHandle * server, const char16_t* tableName,                   \
     TableInfo** table, ErrorInfo** error))                                    \
  X(DbFreeTableInfo, DbError, (TableInfo * table))                             \
  /* the parameters are read only for a stored procedure; each field points   \
     back to `table` */                                                        \
  X(DbFetchTableFields, DbError,                                               \
    (vldb::ServerHandle * server, TableInfo * table, uint32_t nParameters,     \
     ParameterInfo * *parameters, DbValue * *parameterValues,                  \
     uint32_t * fieldCount, FieldInfo * **fields, ErrorInfo * *error))         \
  X(DbFreeFieldList, DbError, (uint32_t count, FieldInfo * *list))             \
  X(DbFetchTableParameters, DbError,                                           \
    (vldb::ServerHandle * server, const TableInfo* table, uint32_t* count,     \
     ParameterInfo*** list, ErrorInfo** error))                                \
  X(DbFreeParametersList, DbError, (uint32_t count, ParameterInfo * *list))    \
  /* either table may be null, not both */                                     \
  X(DbGetForeignKeyInfo, DbError,                                              \
    (vldb::ServerHandle * server, const TableInfo* first,                      \
     const TableInfo* second, uint32_t* count, ForeignKeyInfo*** list,         \
     ErrorInfo** error))                                                       \
  X(DbFreeForeignKeyInfoList, DbError,                                         \
    (uint32_t count, ForeignKeyInfo * *list))                                  \
  /* kind 1 to 3 */                                                            \
  X(DbGetServerFunctionInfo, DbError,                                          \
    (vldb::ServerHandle * server, int32_t kind, ServerFunctionInfo * *info,    \
     ErrorInfo * *error))                                                      \
  X(DbFreeServerFunctionInfo, DbError, (ServerFunctionInfo * info))            \
  /* the expression is expressionText; its result type and size are written  \
     into the same record */                                                   \
  X(DbParseExpressionOnServer, DbError,                                        \
    (vldb::ServerHandle * server, FieldInfo * expression, uint32_t nTables,    \
     TableInfo * *tables, ErrorInfo * *error))                                 \
  /* ---- queries ---- */                                                      \
  /* queryKind 2, 4 or 5; a rowset comes back with the results 0 and 300 */    \
  X(DbExecuteQuery, DbError,                                                   \
    (vldb::ServerHandle * server, int32_t queryKind,                           \
     const QueryRequest* request, const QueryOptions* options,                 \
     int32_t reserved1, int32_t reserved2, vldb::RowsetHandle** rowset,        \
     int32_t reserved3, ErrorInfo** error))                                    \
  X(DbCancelQuery, DbError,                                                    \
    (vldb::ServerHandle * server, vldb::RowsetHandle * rowset,                 \
     ErrorInfo * *error))                                                      \
  X(DbCloseRowset, DbError, (vldb::RowsetHandle * rowset, int32_t reserved))   \
  /* lookup reading only: the records of a new key value */                    \
  X(DbUpdateFilter, DbError,                                                   \
    (vldb::RowsetHandle * rowset, const SelectionNode* selection,              \
     ErrorInfo** error))                                                       \
  /* buildOnly non-zero; the command text comes back whatever the result */    \
  X(DbBuildCommand, DbError,                                                   \
    (vldb::ServerHandle * server, const QueryRequest* request,                 \
     const QueryOptions* options, int16_t buildOnly, char16_t** commandText,   \
     ErrorInfo** error))                                                       \
  /* ---- reading ---- */                                                      \
  X(DbBindToField, DbError,                                                    \
    (vldb::RowsetHandle * rowset, const FieldBindRequest* request,             \
     vldb::FieldBinding** binding, ErrorInfo** error))                         \
  X(DbBindToFieldEx, DbError,                                                  \
    (vldb::RowsetHandle * rowset, const FieldBindRequest* request,             \
     int16_t* usingClientBuffer, vldb::FieldBinding** binding,                 \
     ErrorInfo** error))                                                       \
  X(DbFreeFieldBinding, DbError, (vldb::FieldBinding * binding))               \
  /* 0: a record was read; 500: no more records */                             \
  X(DbReadRecord, DbError,                                                     \
    (vldb::RowsetHandle * rowset, int32_t readMode, int32_t reserved,          \
     const ReadOptions* options, ErrorInfo** error))                           \
  /* reads a record, then the fields bound with a client buffer */             \
  X(DbReadRecordEx, DbError,                                                   \
    (vldb::RowsetHandle * rowset, int32_t readMode, int32_t reserved,          \
     const ReadOptions* options, vldb::FieldBinding** bindings,                \
     void* reserved1, void* reserved2, uint32_t count, int16_t* noValue,       \
     uint32_t* valueTypes, int32_t* ownerships, ErrorInfo** error))            \
  /* *value: the host's buffer of bufferSize bytes, or replaced by a driver    \
     buffer (ownership ValueOwnership_Driver) */                               \
  X(DbReadFieldValue, DbError,                                                 \
    (vldb::RowsetHandle * rowset, vldb::FieldBinding * binding,                \
     int32_t reserved1, int32_t reserved2, void** value, uint32_t bufferSize,  \
     int16_t* noValue, uint32_t* valueType, int32_t* ownership,                \
     ErrorInfo** error))                                                       \
  X(DbFreeFieldValue, DbError, (void* value))                                  \
  X(DbFreeString, DbError, (char16_t * text))                                  \
  /* a block of the platform's global memory */                                \
  X(DbFreeBlob, DbError, (void* blob))                                         \
  X(DbFreePropertyCollection, DbError, (PropertyCollection * collection))

extern "C" {
#define VLDB_DECLARE_EXPORT(name, result, params) \
  VLDB_EXPORT result VLDB_CALL name params;
VLDB_EXPORTS(VLDB_DECLARE_EXPORT)
#undef VLDB_DECLARE_EXPORT
}

#define VLDB_EXPORT_PROC_TYPEDEF(name, result, params) \
  typedef result(VLDB_CALL* name##Proc) params;
VLDB_EXPORTS(VLDB_EXPORT_PROC_TYPEDEF)
#undef VLDB_EXPORT_PROC_TYPEDEF

/* The exported names, in the order of VLDB_EXPORTS. */
#define VLDB_EXPORT_NAME(name, result, params) #name,
inline constexpr const char* vldbExportNames[] = {VLDB_EXPORTS(VLDB_EXPORT_NAME)};
#undef VLDB_EXPORT_NAME
inline constexpr size_t vldbExportCount = sizeof(vldbExportNames) / sizeof(vldbExportNames[0]);
static_assert(vldbExportCount == 40, "39 Db exports and IsThreadSafe");

#endif /* VLDB_EXPORTS_H_ */
