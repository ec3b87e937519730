// The exported entry points of the PostgreSQL legacy driver.
//
// Each entry point is a thin guard around PgDriver: nothing is thrown
// across the interface (out of memory becomes result 2, anything else result
// 1 with a message), and each definition is checked against the function type
// the interface header gives for its name. The answers to the driver-level
// questions (version, capabilities, join options, quote characters, database
// name, thread safety) are this file's own and are listed in the README.
//
// Query execution and record reading are not offered yet: their entry points
// are absent, which callers treat as "not supported". Stored procedures'
// parameters come in both forms, extended and plain.

#include <libpq-fe.h>
#include <olddb/olddb.h>

#include <cstdio>
#include <new>
#include <type_traits>

#include "pg_driver.h"

using vldb::pg::PgDriver;
using vldb::pg::codeFailed;
using vldb::pg::codeInvalidRequest;
using vldb::pg::codeOutOfMemory;
using vldb::pg::codeSuccess;
using vldb::pg::report;
#define P2S_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <class Body>
OLD_DB::PhysDbError guarded(char16_t* errorText, Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return report(errorText, codeOutOfMemory, "out of memory");
  } catch (...) {
    return report(errorText, codeFailed, "unexpected failure in the PostgreSQL driver");
  }
}

// Interface version 1.52: the newest the driver accepts with full field
// records, whose third text carries each column's declared type.
constexpr uint16_t kVersionMajor = 1;
constexpr uint16_t kVersionMinor = 52;

// Capability numbers and their answers (1 yes, 0 no). They describe the SQL
// that PostgreSQL runs; numbers not listed are answered 0.
int32_t capabilityAnswer(int32_t capability) {
  switch (capability) {
    case 1:   // the server sorts records
    case 2:   // the server selects records
    case 3:   // the server groups records and computes summaries
    case 6:   // outer joins
    case 8:   // SQL expressions in selections and fields
    case 9:   // DISTINCT
    case 10:  // subqueries
    case 11:  // quoted names are compared case-sensitively
    case 12:  // table aliases (a table joined to itself)
    case 5:   // stored procedures
    case 15:  // a running query can be cancelled (on the server)
      return 1;
    case 13:  // writing to the database (this driver only reads)
    case 14:  // transactions
    default:
      return 0;
  }
}

// Join option codes: 3 equal (inner) join; 4, 5, 6 left, right and full
// outer join; 7 not-equal, 8 greater, 9 less, 10 greater-or-equal, 11
// less-or-equal joins.
int16_t kJoinOptions[] = {3, 4, 5, 6, 7, 8, 9, 10, 11};

// Handed out by address and never freed: the answers are constants.
char kQuote[] = "\"";
char kDatabaseName[] = "PostgreSQL";

}  // namespace

#define P2S_CHECK_TYPE(name)                                                   \
  static_assert(std::is_same_v<decltype(&name), OLD_DB::name##Proc>,           \
                #name " must have the interface's function type")

// ---- Initialisation and driver-level questions ------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL PhysSQLVersionNumber(uint16_t* major, uint16_t* minor,
                                                               char16_t* errorText) {
  if (major == nullptr || minor == nullptr) {
    return report(errorText, codeInvalidRequest, "the version needs two answers");
  }
  *major = kVersionMajor;
  *minor = kVersionMinor;
  return codeSuccess;
}
P2S_CHECK_TYPE(PhysSQLVersionNumber);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLInitPhysicalDatabase(char16_t* errorText) {
  (void)errorText;
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLInitPhysicalDatabase);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLTermPhysicalDatabase(char16_t* errorText) {
  return guarded(errorText, [&] {
    PgDriver::instance().terminate();
    return codeSuccess;
  });
}
P2S_CHECK_TYPE(SQLTermPhysicalDatabase);

P2S_EXPORT int32_t OLDDB_CALL SetPLangCode(const char* languageCode) {
  PgDriver::instance().codec().setLanguage(languageCode);
  return 0;
}
P2S_CHECK_TYPE(SetPLangCode);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetThreadSafeModeForDriver(void*, void*, int16_t* mode,
                                                                        char16_t* errorText) {
  if (mode == nullptr) return report(errorText, codeInvalidRequest, "the mode needs an answer");
  // The registries are locked; sessions run in parallel, each used by one
  // caller at a time (and locked against a second one), which libpq allows
  // when it is built thread-safe.
  *mode = PQisthreadsafe() != 0 ? 1 : 0;
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLGetThreadSafeModeForDriver);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLCanReadRangeOfValues(int16_t* canRead,
                                                                  char16_t* errorText) {
  if (canRead == nullptr) return report(errorText, codeInvalidRequest, "the question needs an answer");
  // Ranges of values become the query's conditions on the server.
  *canRead = 1;
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLCanReadRangeOfValues);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDatabaseNameVer17(char** names, int16_t capacity,
                                                                    int16_t* count, char* buffer,
                                                                    char16_t* errorText) {
  if (names == nullptr || count == nullptr) {
    return report(errorText, codeInvalidRequest, "the database name needs a list and a count");
  }
  *count = 0;
  if (capacity > 0) {
    names[0] = kDatabaseName;
    *count = 1;
  }
  if (buffer != nullptr) {
    // The 64-byte buffer tells the client library's version (the server's
    // is known only to a session).
    const int version = PQlibVersion();
    std::snprintf(buffer, 64, "PostgreSQL (libpq %d.%d)", version / 10000, version % 100);
  }
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFetchDatabaseNameVer17);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeDatabaseNameVer17(char** names, int16_t count,
                                                                   char16_t* errorText) {
  for (int16_t i = 0; names != nullptr && i < count; ++i) {
    if (names[i] != nullptr && names[i] != kDatabaseName) {
      return report(errorText, codeInvalidRequest, "a name given back was not handed out by this driver");
    }
  }
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFreeDatabaseNameVer17);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetCapability(PreQELogonInfo*, OLD_DB::ConnectionHandle,
                                                           int32_t capability, int32_t* answer,
                                                           char16_t* errorText) {
  if (answer == nullptr) return report(errorText, codeInvalidRequest, "the question needs an answer");
  *answer = capabilityAnswer(capability);
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLGetCapability);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetQuoteCharInfoFromServer(OLD_DB::ConnectionHandle,
                                                                        char** quote,
                                                                        char16_t* errorText) {
  if (quote == nullptr) return report(errorText, codeInvalidRequest, "the quote needs an answer");
  *quote = kQuote;
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLGetQuoteCharInfoFromServer);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeQuoteCharInfoFromServer(char* quote,
                                                                         char16_t* errorText) {
  if (quote != nullptr && quote != kQuote) {
    return report(errorText, codeInvalidRequest, "the quote given back was not handed out by this driver");
  }
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFreeQuoteCharInfoFromServer);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchJoinOptionInfo(int16_t** options, int16_t capacity,
                                                                 int16_t* count,
                                                                 char16_t* errorText) {
  if (options == nullptr || count == nullptr) {
    return report(errorText, codeInvalidRequest, "the join options need a list and a count");
  }
  int16_t filled = 0;
  for (int16_t& code : kJoinOptions) {
    if (filled < capacity) options[filled++] = &code;
  }
  *count = filled;
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFetchJoinOptionInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeJoinOptionInfo(int16_t** options, int16_t count,
                                                                char16_t* errorText) {
  const int16_t* first = kJoinOptions;
  const int16_t* last = kJoinOptions + sizeof kJoinOptions / sizeof kJoinOptions[0];
  for (int16_t i = 0; options != nullptr && i < count; ++i) {
    if (options[i] != nullptr && (options[i] < first || options[i] >= last)) {
      return report(errorText, codeInvalidRequest,
                    "a join option given back was not handed out by this driver");
    }
  }
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFreeJoinOptionInfo);

// ---- Logon ----------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLogOnSQLServerVer16(PreQELogonInfo* logon,
                                                                 OLD_DB::ConnectionHandle* connection,
                                                                 char* password, int32_t,
                                                                 char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().logOn(logon, password, connection, errorText);
  });
}
P2S_CHECK_TYPE(SQLLogOnSQLServerVer16);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLogOnSQLServerWithExtendableOptions(
    PreQELogonInfo* logon, OLD_DB::ConnectionHandle* connection, char* password, int32_t,
    PreQELogonOptions*, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().logOn(logon, password, connection, errorText);
  });
}
P2S_CHECK_TYPE(SQLLogOnSQLServerWithExtendableOptions);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLogOffSQLServer(OLD_DB::ConnectionHandle connection,
                                                             char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().logOff(connection, errorText); });
}
P2S_CHECK_TYPE(SQLLogOffSQLServer);

// ---- Table lists and table information ----------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchTableNameListVer19(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, char** names, int16_t* tableTypes,
    int32_t capacity, int32_t* count, PreQETableListOptions* options, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().listTables(connection, names, nullptr, tableTypes, capacity,
                                               count, options, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchTableNameListVer19);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeTableNameList(char** names, int32_t count,
                                                               char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().freeTableList(names, nullptr, count, errorText);
  });
}
P2S_CHECK_TYPE(SQLFreeTableNameList);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchTableNameListWithDescriptions(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, char** names, char** descriptions,
    int16_t* tableTypes, int32_t capacity, int32_t* count, PreQETableListOptions* options,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    if (descriptions == nullptr) {
      return report(errorText, codeInvalidRequest, "the list with descriptions needs its array");
    }
    return PgDriver::instance().listTables(connection, names, descriptions, tableTypes,
                                               capacity, count, options, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchTableNameListWithDescriptions);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeTableNameListWithDescriptions(
    char** names, char** descriptions, int32_t count, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().freeTableList(names, descriptions, count, errorText);
  });
}
P2S_CHECK_TYPE(SQLFreeTableNameListWithDescriptions);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetTableInfo(OLD_DB::ConnectionHandle connection,
                                                          const char* tableName, int32_t kind,
                                                          int32_t, int32_t*,
                                                          PreQETableInfo** info,
                                                          char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().tableInfo(connection, tableName, kind, info, errorText);
  });
}
P2S_CHECK_TYPE(SQLGetTableInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetTableInfoFromFullTableName(
    OLD_DB::ConnectionHandle connection, const char* tableName, PreQETableInfo** info,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().tableInfo(connection, tableName, 0, info, errorText);
  });
}
P2S_CHECK_TYPE(SQLGetTableInfoFromFullTableName);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeTableInfo(PreQETableInfo** info,
                                                           char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().freeTableInfo(info, errorText); });
}
P2S_CHECK_TYPE(SQLFreeTableInfo);

// ---- Data files -------------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLOpenDataFileIfRecognizedVer19(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, const char* fileName, int32_t kind,
    char**, int32_t*, OLD_DB::DataFileHandle* dataFile, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().openDataFile(connection, fileName, kind, dataFile, errorText);
  });
}
P2S_CHECK_TYPE(SQLOpenDataFileIfRecognizedVer19);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLCloseDataFile(OLD_DB::ConnectionHandle connection,
                                                           OLD_DB::DataFileHandle* dataFile,
                                                           char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().closeDataFile(connection, dataFile, errorText);
  });
}
P2S_CHECK_TYPE(SQLCloseDataFile);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDataFileInfo(OLD_DB::DataFileHandle dataFile,
                                                               int32_t, PreQEDataFileInfo** info,
                                                               char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().fetchDataFileInfo(dataFile, info, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchDataFileInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDataFileInfoVer70(OLD_DB::DataFileHandle dataFile,
                                                                    int32_t,
                                                                    PreQEDataFileInfo** info,
                                                                    PreQEParamArray** parameters,
                                                                    char16_t* errorText) {
  return guarded(errorText, [&] {
    // A procedure's plain parameters with the caller's values; tables and
    // views take none.
    return PgDriver::instance().fetchDataFileInfoWithValues(
        dataFile, info, parameters != nullptr ? *parameters : nullptr, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchDataFileInfoVer70);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeDataFileInfo(PreQEDataFileInfo** info,
                                                              char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().freeDataFileInfo(info, errorText); });
}
P2S_CHECK_TYPE(SQLFreeDataFileInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDataFileIndexInfo(OLD_DB::DataFileHandle dataFile,
                                                                    PreQEDataFileInfo*,
                                                                    PreQEIndexInfo** indexInfo,
                                                                    char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().fetchIndexInfo(dataFile, indexInfo, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchDataFileIndexInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeDataFileIndexInfo(PreQEIndexInfo** indexInfo,
                                                                   char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().freeIndexInfo(indexInfo, errorText); });
}
P2S_CHECK_TYPE(SQLFreeDataFileIndexInfo);

// ---- Stored procedures -------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchStdProcParamInfoEx(OLD_DB::DataFileHandle dataFile,
                                                                     PreQEDataFileInfo** info,
                                                                     PreQEExtParamInfo** parameters,
                                                                     char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().fetchProcedureParameters(dataFile, info, parameters, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchStdProcParamInfoEx);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeStdProcParamInfoEx(PreQEExtParamInfo** parameters,
                                                                    char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().freeProcedureParameters(parameters, errorText);
  });
}
P2S_CHECK_TYPE(SQLFreeStdProcParamInfoEx);

// The plain parameter form, from the same description as the extended one:
// for a caller without the extended form.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchStdProcParamInfo(OLD_DB::DataFileHandle dataFile,
                                                                   PreQEDataFileInfo** info,
                                                                   PreQEParamArray** parameters,
                                                                   char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().fetchProcedureParameters(dataFile, info, parameters, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchStdProcParamInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeStdProcParamInfo(PreQEParamArray** parameters,
                                                                  char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().freeProcedureParameters(parameters, errorText);
  });
}
P2S_CHECK_TYPE(SQLFreeStdProcParamInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDataFileInfoVer70Ex(
    OLD_DB::DataFileHandle dataFile, int32_t, PreQEDataFileInfo** info,
    PreQEExtParamInfo** parameters, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().fetchDataFileInfoWithValues(
        dataFile, info, parameters != nullptr ? *parameters : nullptr, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchDataFileInfoVer70Ex);

// ---- Server functions ----------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetFunctionInfoFromServer(
    OLD_DB::ConnectionHandle connection, PreQEFunctionInfo** functions, int32_t kind,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    if (kind < 0 || kind > 2) {
      return report(errorText, codeInvalidRequest, "unknown kind of functions: " + std::to_string(kind));
    }
    return PgDriver::instance().functionInfo(connection, functions, errorText);
  });
}
P2S_CHECK_TYPE(SQLGetFunctionInfoFromServer);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeFunctionInfoFromServer(PreQEFunctionInfo* functions,
                                                                        char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().freeFunctionInfo(functions, errorText); });
}
P2S_CHECK_TYPE(SQLFreeFunctionInfoFromServer);

// ---- Link paths ------------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetTableLinkPathInfo(
    OLD_DB::ConnectionHandle connection, const char* secondTable, const char* firstTable, int32_t,
    int32_t, PreQELinkPathInfo** linkPath, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().linkPath(connection, secondTable, firstTable, linkPath, errorText);
  });
}
P2S_CHECK_TYPE(SQLGetTableLinkPathInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeTableLinkPathInfo(PreQELinkPathInfo** linkPath,
                                                                   char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().freeLinkPath(linkPath, errorText); });
}
P2S_CHECK_TYPE(SQLFreeTableLinkPathInfo);

// ---- Queries ---------------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLBuildAndExecSQLQueryVer70Ex(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, OLD_DB::DataFileHandle* dataFiles,
    PreQEDataFileInfo** fileInfos, PreQEExtParamInfo**, PreQESortInfo* sortInfo, int32_t,
    PreQEIndexInfo** indexInfos, int16_t fileCount, PreQERangeInfo** ranges, int32_t rangeCount,
    PreQELinkInfo** links, int16_t linkCount, int16_t sequentialRead, int16_t buildOnly,
    PreQEQueryOptions* options, PreQECommandText* commandText, int32_t,
    PreQEFieldDescriptor** fieldDescriptors, int16_t fieldCount, PreQEGroupInfo* groupInfo,
    PreQEExpression** expressions, int32_t expressionCount, PreQEReadInfo* readInfo,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().buildAndExecute(
        {connection, dataFiles, fileInfos, sortInfo, indexInfos, fileCount, ranges, rangeCount,
         links, linkCount, sequentialRead, buildOnly, options, commandText, fieldDescriptors,
         fieldCount, groupInfo, expressions, expressionCount, readInfo},
        errorText);
  });
}
P2S_CHECK_TYPE(SQLBuildAndExecSQLQueryVer70Ex);

// Queries read tables and views, never procedures: the plain parameter
// array has nothing to apply to, and the query is the same as Ver70Ex's.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLBuildAndExecSQLQueryVer70(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo* logon, OLD_DB::DataFileHandle* dataFiles,
    PreQEDataFileInfo** fileInfos, PreQEParamArray**, PreQESortInfo* sortInfo, int32_t reserved1,
    PreQEIndexInfo** indexInfos, int16_t fileCount, PreQERangeInfo** ranges, int32_t rangeCount,
    PreQELinkInfo** links, int16_t linkCount, int16_t sequentialRead, int16_t buildOnly,
    PreQEQueryOptions* options, PreQECommandText* commandText, int32_t reserved2,
    PreQEFieldDescriptor** fieldDescriptors, int16_t fieldCount, PreQEGroupInfo* groupInfo,
    PreQEExpression** expressions, int32_t expressionCount, PreQEReadInfo* readInfo,
    char16_t* errorText) {
  return SQLBuildAndExecSQLQueryVer70Ex(connection, logon, dataFiles, fileInfos, nullptr, sortInfo,
                                        reserved1, indexInfos, fileCount, ranges, rangeCount, links,
                                        linkCount, sequentialRead, buildOnly, options, commandText,
                                        reserved2, fieldDescriptors, fieldCount, groupInfo,
                                        expressions, expressionCount, readInfo, errorText);
}
P2S_CHECK_TYPE(SQLBuildAndExecSQLQueryVer70);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLBuildAndExecSQLQueryVer20(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, OLD_DB::DataFileHandle* dataFiles,
    PreQEDataFileInfo** fileInfos, void*, PreQESortInfo* sortInfo, int32_t,
    PreQEIndexInfo** indexInfos, int16_t fileCount, PreQERangeInfo** ranges, int32_t rangeCount,
    PreQELinkInfo** links, int16_t linkCount, int16_t sequentialRead, int16_t buildOnly,
    PreQEQueryOptions* options, PreQECommandText* commandText, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().buildAndExecute(
        {connection, dataFiles, fileInfos, sortInfo, indexInfos, fileCount, ranges, rangeCount,
         links, linkCount, sequentialRead, buildOnly, options, commandText},
        errorText);
  });
}
P2S_CHECK_TYPE(SQLBuildAndExecSQLQueryVer20);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLBuildAndExecSQLQueryVer110(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, OLD_DB::DataFileHandle* dataFiles,
    PreQEDataFileInfo** fileInfos, void*, PreQEIndexInfo** indexInfos, int16_t fileCount,
    PreQERangeInfo** ranges, int32_t rangeCount, PreQELinkInfo** links, int16_t linkCount,
    int16_t sequentialRead, int16_t buildOnly, PreQEQueryOptions* options,
    PreQECommandText* commandText, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().buildAndExecute(
        {connection, dataFiles, fileInfos, nullptr, indexInfos, fileCount, ranges, rangeCount,
         links, linkCount, sequentialRead, buildOnly, options, commandText},
        errorText);
  });
}
P2S_CHECK_TYPE(SQLBuildAndExecSQLQueryVer110);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLCancelExecution(OLD_DB::ConnectionHandle connection,
                                                             PreQELogonInfo*, OLD_DB::DataFileHandle*,
                                                             PreQEDataFileInfo**, int16_t, int32_t,
                                                             char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().cancel(connection, errorText); });
}
P2S_CHECK_TYPE(SQLCancelExecution);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLTermDataFileForReading(OLD_DB::DataFileHandle dataFile,
                                                                    char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().endReading(dataFile, errorText); });
}
P2S_CHECK_TYPE(SQLTermDataFileForReading);

// ---- Reading ----------------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLReadNextRecurringRecord20(
    OLD_DB::ConnectionHandle, OLD_DB::DataFileHandle dataFile, uint8_t* recordBuffer,
    int16_t* fieldStates, uint8_t*, int16_t*, int16_t* found, int32_t*, PreQEFieldDescriptor**,
    int16_t, PreQEReadInfo* readInfo, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().readNext(dataFile, {recordBuffer, fieldStates}, readInfo, found,
                                             errorText);
  });
}
P2S_CHECK_TYPE(SQLReadNextRecurringRecord20);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLReadNextRecurringRecord(
    OLD_DB::ConnectionHandle, OLD_DB::DataFileHandle dataFile, uint8_t* recordBuffer,
    int16_t* fieldStates, uint8_t*, int16_t*, int16_t* found, int32_t*, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().readNext(dataFile, {recordBuffer, fieldStates}, nullptr, found,
                                             errorText);
  });
}
P2S_CHECK_TYPE(SQLReadNextRecurringRecord);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLookupMatchingRecurringRecord(
    OLD_DB::ConnectionHandle, OLD_DB::DataFileHandle dataFile, uint8_t* lookupKey,
    int16_t* lookupState, int16_t, int16_t restart, uint8_t* recordBuffer, int16_t* fieldStates,
    uint8_t*, int16_t*, int16_t* found, char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().lookUp(dataFile, lookupKey, lookupState, restart,
                                           {recordBuffer, fieldStates}, found, errorText);
  });
}
P2S_CHECK_TYPE(SQLLookupMatchingRecurringRecord);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL ConvertTessel2Native(OLD_DB::DataFileHandle dataFile,
                                                               void* value, int16_t fieldType,
                                                               int16_t, PreQEFieldInfo* field,
                                                               uint8_t* nativeKey,
                                                               char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().convertKey(dataFile, value, fieldType, field, nativeKey,
                                               errorText);
  });
}
P2S_CHECK_TYPE(ConvertTessel2Native);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchPersistentMemoField(OLD_DB::DataFileHandle dataFile,
                                                                      uint8_t* memoReference,
                                                                      char** text,
                                                                      char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().fetchMemo(dataFile, memoReference, text, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchPersistentMemoField);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreePersistentMemoField(OLD_DB::DataFileHandle,
                                                                     char** text,
                                                                     char16_t* errorText) {
  return guarded(errorText, [&] { return PgDriver::instance().freeMemo(text, errorText); });
}
P2S_CHECK_TYPE(SQLFreePersistentMemoField);

// ---- Expressions ----------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLParseSQLExpressionOnServer(
    OLD_DB::ConnectionHandle connection, const char* expression, int32_t tableCount,
    char** tableNames, char** tableAliases, int32_t* resultType, int16_t* resultLength,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    return PgDriver::instance().parseExpression(connection, expression, tableCount, tableNames,
                                                    tableAliases, resultType, resultLength,
                                                    errorText);
  });
}
P2S_CHECK_TYPE(SQLParseSQLExpressionOnServer);
