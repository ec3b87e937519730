// The driver library's entry points.
//
// Each export is a one-line forwarder into the process's Driver inside a
// guard: nothing is thrown across the boundary, an exhausted allocator
// answers "out of memory" (10) and any other failure "general failure" (11).

#include <vldb/exports.h>

#include <new>

#include "driver/command_text.h"
#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/field_binding.h"
#include "driver/foreign_keys.h"
#include "driver/lookup_reading.h"
#include "driver/procedure_parameters.h"
#include "driver/record_reading.h"
#include "driver/rowset.h"
#include "driver/server_functions.h"
#include "driver/server_handle.h"
#include "driver/table_info.h"
#include "driver/table_list.h"
#include "model/property_collection.h"
#include "support/host_memory.h"

namespace {

// Gives the host a C interface over the driver's C++ functions. An export wraps its arguments in a
// lambda that captures them by reference; guard runs the lambda at once and returns its DbError
// unchanged unless an exception escapes. Calls that need process-wide state fetch the one Driver
// inside the lambda, so a throw from Driver::instance() is caught as well, while calls that work
// from a rowset, a binding or a record to be freed mostly do without it. Pointers are passed on
// unchecked, so what a null means is decided by the function called.
template <class Body>
DbError guard(Body&& body) noexcept {
  try {
    // The body has finished by the time guard returns, so the exports' lambdas can capture
    // parameters by reference without outliving them.
    return body();
  } catch (const std::bad_alloc&) {
    // Just the code is produced here: no ErrorInfo is built, and whatever the body stored through
    // its out parameters before the throw stays as it was.
    return DbError_OutOfMemory;
  } catch (...) {
    return DbError_GeneralFailure;
  }
}

// Call this inside a guard body or another try block, because a throw from instance() outside one
// would cross the C boundary.
vldb::Driver& driver() { return vldb::Driver::instance(); }

}  // namespace

// Every definition matches its declaration in <vldb/exports.h>.
#define VLDB_EXPORT_FN extern "C" VLDB_EXPORT

VLDB_EXPORT_FN DbError VLDB_CALL DbInitialize(const DbInitInfo* info, const char16_t* languageCode,
                                              ErrorInfo** error) {
  return guard([&] { return driver().initialize(info, languageCode, error); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbTerminate(const char16_t* languageCode, ErrorInfo** error) {
  return guard([&] { return driver().terminate(languageCode, error); });
}

// The result is a plain number and not a DbError, so guard does not fit and the function has its
// own try block.
VLDB_EXPORT_FN int32_t VLDB_CALL IsThreadSafe() {
  try {
    return driver().isThreadSafe();
  } catch (...) {
    // A failure answers 0, the "no" answer. Codes such as 10 or 11 would read as "yes" to a host
    // that tests for non-zero.
    return 0;
  }
}

VLDB_EXPORT_FN DbError VLDB_CALL DbGetInfo(vldb::ServerHandle* server, int32_t infoType,
                                           int32_t* value, ErrorInfo** error) {
  return guard([&] { return driver().getInfo(server, infoType, value, error); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFetchDatabaseType(const char16_t* languageCode,
                                                     char16_t** databaseType, ErrorInfo** error) {
  return guard([&] { return driver().fetchDatabaseType(languageCode, databaseType, error); });
}

// Runs outside guard, so it relies on freeErrorInfo not throwing. The answer is success whatever
// the record held.
VLDB_EXPORT_FN DbError VLDB_CALL DbFreeErrorInfo(ErrorInfo* record) {
  vldb::freeErrorInfo(record);
  return DbError_Success;
}

// No value type is passed, so this gives back the block itself and nothing it may refer to.
// Compare freeData in the model code, which uses the type to release a blob's global block or an
// interface's reference before the slot.
VLDB_EXPORT_FN DbError VLDB_CALL DbFreeFieldValue(void* value) {
  vldb::hostFree(value);
  return DbError_Success;
}

// Text is one flat host block, so freeing the pointer is enough. It must come from the host
// allocator, not from the caller's own heap.
VLDB_EXPORT_FN DbError VLDB_CALL DbFreeString(char16_t* text) {
  vldb::hostFree(text);
  return DbError_Success;
}

// ---- Connections ----

VLDB_EXPORT_FN DbError VLDB_CALL DbLogonServer(const LogonInfo* logonInfo,
                                               LogonInfo** returnedLogonInfo,
                                               const LogonOptions* options, int32_t,
                                               const char16_t* languageCode,
                                               vldb::ServerHandle** server, ErrorInfo** error) {
  // The int32_t without a name ahead of the language code is part of the binary signature but has
  // no effect. The driver is passed along because logging on works with process-wide state as well
  // as with the arguments.
  return guard([&] {
    return vldb::logonServer(driver(), logonInfo, returnedLogonInfo, options, languageCode,
                             server, error);
  });
}

// The ErrorInfo** has no name and is not written, so the host learns of a failure from the return
// code alone and must not read an error record afterwards.
VLDB_EXPORT_FN DbError VLDB_CALL DbLogoffServer(vldb::ServerHandle* server, ErrorInfo**) {
  return guard([&] { return vldb::logoffServer(driver(), server); });
}

// As with logging off, the error pointer is left untouched. The name comes back through serverName
// and the return value carries just the status.
VLDB_EXPORT_FN DbError VLDB_CALL DbFetchServerName(vldb::ServerHandle* server,
                                                   char16_t** serverName, ErrorInfo**) {
  return guard([&] { return vldb::fetchServerName(driver(), server, serverName); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFreeLogonInfo(LogonInfo* logonInfo) {
  return guard([&] { return vldb::releaseLogonInfo(logonInfo); });
}

// The three unnamed numbers do not influence the comparison: the two records, the options and the
// driver are what matchLogonInfo gets to work with. Its answer travels through matches, separate
// from the returned status.
VLDB_EXPORT_FN DbError VLDB_CALL DbMatchLogonInfo(const LogonInfo* first, const LogonInfo* second,
                                                  int32_t, int32_t, int32_t,
                                                  const LogonOptions* options, int16_t* matches) {
  return guard([&] { return vldb::matchLogonInfo(driver(), first, second, options, matches); });
}

// ---- Catalog: tables and fields ----

VLDB_EXPORT_FN DbError VLDB_CALL DbFetchTableList(vldb::ServerHandle* server,
                                                  const TableListOptions* options, int32_t,
                                                  int16_t probe, TableInfo*** list,
                                                  uint32_t* count, ErrorInfo** error) {
  // The number between options and probe is dropped here. A successful list is to be handed back
  // through DbFreeTableList together with its count.
  return guard([&] { return vldb::fetchTableList(driver(), server, options, probe, list, count, error); });
}

// The count comes by pointer, unlike in the field, parameter and foreign key list calls, so that a
// null count can be told apart from a count of 0.
VLDB_EXPORT_FN DbError VLDB_CALL DbFreeTableList(uint32_t* count, TableInfo** list) {
  return guard([&] { return vldb::freeTableList(count, list); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFetchTableInfoEx(vldb::ServerHandle* server,
                                                    const char16_t* tableName,
                                                    const TableInfoOptions* options,
                                                    TableInfo** table, ErrorInfo** error) {
  // Shares its implementation with DbFetchTableInfo, so a change in fetchTableInfo reaches both
  // exports.
  return guard([&] { return vldb::fetchTableInfo(driver(), server, tableName, options, table, error); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFetchTableInfo(vldb::ServerHandle* server,
                                                  const char16_t* tableName, TableInfo** table,
                                                  ErrorInfo** error) {
  // The plain form is the extended one with null options, so fetchTableInfo has to keep accepting
  // a null there.
  return guard([&] { return vldb::fetchTableInfo(driver(), server, tableName, nullptr, table, error); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFreeTableInfo(TableInfo* table) {
  return guard([&] { return vldb::freeTableInfo(table); });
}

// The table record is not const here, unlike in DbFetchTableParameters, so a host must not assume
// that its TableInfo is unchanged after the call.
VLDB_EXPORT_FN DbError VLDB_CALL DbFetchTableFields(vldb::ServerHandle* server, TableInfo* table,
                                                    uint32_t nParameters,
                                                    ParameterInfo** parameters,
                                                    DbValue** parameterValues,
                                                    uint32_t* fieldCount, FieldInfo*** fields,
                                                    ErrorInfo** error) {
  return guard([&] {
    return vldb::fetchTableFields(driver(), server, table, nParameters, parameters,
                                  parameterValues, fieldCount, fields, error);
  });
}

// The array does not carry its own length, so the count must be the one that came with the list.
// The same holds for the parameter and foreign key lists below.
VLDB_EXPORT_FN DbError VLDB_CALL DbFreeFieldList(uint32_t count, FieldInfo** list) {
  return guard([&] { return vldb::freeFieldList(count, list); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFetchTableParameters(vldb::ServerHandle* server,
                                                        const TableInfo* table, uint32_t* count,
                                                        ParameterInfo*** list, ErrorInfo** error) {
  return guard([&] { return vldb::fetchTableParameters(driver(), server, table, count, list, error); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFreeParametersList(uint32_t count, ParameterInfo** list) {
  return guard([&] { return vldb::freeParametersList(count, list); });
}

// ---- Catalog: links, server functions and expressions ----

VLDB_EXPORT_FN DbError VLDB_CALL DbGetForeignKeyInfo(vldb::ServerHandle* server,
                                                     const TableInfo* first,
                                                     const TableInfo* second, uint32_t* count,
                                                     ForeignKeyInfo*** list, ErrorInfo** error) {
  // Both tables are looked up on the one server handle, and their order is kept: first and second
  // are passed on as given, not sorted.
  return guard([&] { return vldb::getForeignKeyInfo(driver(), server, first, second, count, list, error); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFreeForeignKeyInfoList(uint32_t count, ForeignKeyInfo** list) {
  return guard([&] { return vldb::freeForeignKeyInfoList(count, list); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbGetServerFunctionInfo(vldb::ServerHandle* server, int32_t kind,
                                                         ServerFunctionInfo** info,
                                                         ErrorInfo** error) {
  return guard([&] { return vldb::getServerFunctionInfo(driver(), server, kind, info, error); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFreeServerFunctionInfo(ServerFunctionInfo* info) {
  return guard([&] { return vldb::freeServerFunctionInfo(info); });
}

// The expression is taken as a mutable FieldInfo and there is no other result parameter besides
// the error, so the record itself is where the call can leave what it finds out.
VLDB_EXPORT_FN DbError VLDB_CALL DbParseExpressionOnServer(vldb::ServerHandle* server,
                                                           FieldInfo* expression,
                                                           uint32_t nTables, TableInfo** tables,
                                                           ErrorInfo** error) {
  return guard([&] {
    return vldb::parseExpressionOnServer(driver(), server, expression, nTables, tables, error);
  });
}

// Takes the collection alone, with no server or driver, so freeing it does not depend on a
// connection handle.
VLDB_EXPORT_FN DbError VLDB_CALL DbFreePropertyCollection(PropertyCollection* collection) {
  return guard([&] { return vldb::freePropertyCollection(collection); });
}

// ---- Queries: execution and lookup reading ----

VLDB_EXPORT_FN DbError VLDB_CALL DbExecuteQuery(vldb::ServerHandle* server, int32_t queryKind,
                                                const QueryRequest* request,
                                                const QueryOptions* options, int32_t, int32_t,
                                                vldb::RowsetHandle** rowset, int32_t,
                                                ErrorInfo** error) {
  // The two numbers before rowset and the one after it are ignored. The handle stored in rowset is
  // the one later passed to the binding, reading, filter and close calls.
  return guard([&] {
    return vldb::executeQuery(driver(), server, queryKind, request, options, rowset, error);
  });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbCancelQuery(vldb::ServerHandle* server,
                                               vldb::RowsetHandle* rowset, ErrorInfo** error) {
  // Needs the server as well as the rowset, while closing a rowset below needs just the rowset.
  return guard([&] { return vldb::cancelQuery(driver(), server, rowset, error); });
}

// The unnamed number selects nothing, and there is no error pointer, so the returned code is the
// full report.
VLDB_EXPORT_FN DbError VLDB_CALL DbCloseRowset(vldb::RowsetHandle* rowset, int32_t) {
  return guard([&] { return vldb::closeRowset(driver(), rowset); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbUpdateFilter(vldb::RowsetHandle* rowset,
                                                const SelectionNode* selection,
                                                ErrorInfo** error) {
  return guard([&] { return vldb::updateFilter(driver(), rowset, selection, error); });
}

// ---- Reading: field binding, records and values ----

VLDB_EXPORT_FN DbError VLDB_CALL DbBindToField(vldb::RowsetHandle* rowset,
                                               const FieldBindRequest* request,
                                               vldb::FieldBinding** binding, ErrorInfo**) {
  // Binding works from the rowset alone, without the driver, and leaves the error pointer
  // unwritten.
  return guard([&] { return vldb::bindToField(rowset, request, binding); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbBindToFieldEx(vldb::RowsetHandle* rowset,
                                                 const FieldBindRequest* request,
                                                 int16_t* usingClientBuffer,
                                                 vldb::FieldBinding** binding, ErrorInfo**) {
  // Differs from DbBindToField in the extra usingClientBuffer result. The binding from either call
  // is released with DbFreeFieldBinding.
  return guard([&] { return vldb::bindToFieldEx(rowset, request, usingClientBuffer, binding); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbFreeFieldBinding(vldb::FieldBinding* binding) {
  return guard([&] { return vldb::freeFieldBinding(binding); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbReadRecord(vldb::RowsetHandle* rowset, int32_t readMode,
                                              int32_t, const ReadOptions* options,
                                              ErrorInfo** error) {
  // The mode and the options are passed on, but not the unnamed number that stands between them in
  // the signature.
  return guard([&] { return vldb::readRecord(rowset, readMode, options, error); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbReadRecordEx(vldb::RowsetHandle* rowset, int32_t readMode,
                                                int32_t, const ReadOptions* options,
                                                vldb::FieldBinding** bindings, void* reserved1,
                                                void* reserved2, uint32_t count,
                                                int16_t* noValue, uint32_t* valueTypes,
                                                int32_t* ownerships, ErrorInfo** error) {
  // The two reserved pointers are still forwarded, unlike the unnamed number after readMode, so
  // readRecordEx can see what the host put there.
  return guard([&] {
    return vldb::readRecordEx(rowset, readMode, options, bindings, reserved1, reserved2, count,
                              noValue, valueTypes, ownerships, error);
  });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbReadFieldValue(vldb::RowsetHandle* rowset,
                                                  vldb::FieldBinding* binding, int32_t, int32_t,
                                                  void** value, uint32_t bufferSize,
                                                  int16_t* noValue, uint32_t* valueType,
                                                  int32_t* ownership, ErrorInfo** error) {
  // The two unnamed numbers after binding are skipped, so the argument positions of the export and
  // of readFieldValue differ. Keep this in mind when changing either one.
  return guard([&] {
    return vldb::readFieldValue(rowset, binding, value, bufferSize, noValue, valueType,
                                ownership, error);
  });
}

// Blobs have their own release path, because DbFreeFieldValue hands its pointer straight to the
// host allocator.
VLDB_EXPORT_FN DbError VLDB_CALL DbFreeBlob(void* blob) {
  return guard([&] { return vldb::freeBlob(blob); });
}

VLDB_EXPORT_FN DbError VLDB_CALL DbBuildCommand(vldb::ServerHandle* server,
                                                const QueryRequest* request,
                                                const QueryOptions* options, int16_t buildOnly,
                                                char16_t** commandText, ErrorInfo** error) {
  // Takes the same request and options records as DbExecuteQuery but yields text in place of a
  // rowset, so there is nothing to close afterwards.
  return guard([&] {
    return vldb::buildCommand(driver(), server, request, options, buildOnly, commandText, error);
  });
}
