/* The 57 entry points of a legacy driver library.
 *
 * The driver looks each one up by its exact name, in the order of
 * OLDDB_ENTRY_POINTS, and keeps it in one table; none is mandatory, and every
 * caller tests for presence before it calls (an absent entry point makes the
 * operation answer "not supported"). OLDDB_ENTRY_POINTS is the single list the
 * whole project derives from: the function-pointer types, the table indexes,
 * the names to look up, and the scripted legacy driver of the tests.
 *
 * Every entry point uses OLDDB_CALL and, except SetPLangCode, returns an
 * OLD_DB::PhysDbError. Those that report errors take the zero-filled UTF-16
 * message buffer (OLD_DB::errorTextLength units) as their last argument.
 * Narrow text is in the caller's current code page. Lists and records a
 * legacy driver hands out stay its own and come back, with the same pointer
 * and count, through the partner entry point whose name begins with SQLFree.
 *
 * Five entry points are bound but no operation of the driver calls them:
 * SQLServerCompatible, SQLLogOnSQLServerWithPrivateInfo, SQLExecuteQuery,
 * SQLFetchTableParamInfo and SQLFreeTableParamInfo. Their signatures here
 * follow the pattern of their neighbours; nothing depends on them.
 */
#ifndef OLDDB_ENTRY_POINTS_H_
#define OLDDB_ENTRY_POINTS_H_

#include <olddb/types.h>

/* The records the entry points exchange; defined in <olddb/records.h>. */
struct PreQELogonInfo;
struct PreQELogonOptions;
struct PreQETableListOptions;
struct PreQETableInfo;
struct PreQEDataFileInfo;
struct PreQEFieldInfo;
struct PreQEIndexInfo;
struct PreQEParamArray;
struct PreQEExtParamInfo;
struct PreQELinkPathInfo;
struct PreQEFunctionInfo;
struct PreQERangeInfo;
struct PreQELinkInfo;
struct PreQESortInfo;
struct PreQEGroupInfo;
struct PreQEFieldDescriptor;
struct PreQEExpression;
struct PreQEQueryOptions;
struct PreQECommandText;
struct PreQEReadInfo;

/* X(name, result type, (parameters)), in binding order. */
#define OLDDB_ENTRY_POINTS(X)                                                  \
  /* capability number -> *answer (1 = yes); logonRecord may be null with   \
     connection 0 when asked before any logon */                               \
  X(SQLGetCapability, OLD_DB::PhysDbError,                                     \
    (PreQELogonInfo * logonRecord, OLD_DB::ConnectionHandle connection,        \
     int32_t capability, int32_t * answer, char16_t * errorText))              \
  /* not called by the driver: whether the server of a logon is compatible */  \
  X(SQLServerCompatible, OLD_DB::PhysDbError,                                  \
    (PreQELogonInfo * logonRecord, OLD_DB::ConnectionHandle connection,        \
     int16_t * compatible, char16_t * errorText))                              \
  X(SQLInitPhysicalDatabase, OLD_DB::PhysDbError, (char16_t * errorText))      \
  X(SQLTermPhysicalDatabase, OLD_DB::PhysDbError, (char16_t * errorText))      \
  /* interface version; 1.0 when absent */                                     \
  X(PhysSQLVersionNumber, OLD_DB::PhysDbError,                                 \
    (uint16_t * major, uint16_t * minor, char16_t * errorText))                \
  /* fills up to capacity name pointers and *count; `buffer` has 64 bytes */   \
  X(SQLFetchDatabaseNameVer17, OLD_DB::PhysDbError,                            \
    (char** names, int16_t capacity, int16_t* count, char* buffer,             \
     char16_t* errorText))                                                     \
  X(SQLFreeDatabaseNameVer17, OLD_DB::PhysDbError,                             \
    (char** names, int16_t count, char16_t* errorText))                        \
  /* `password` is a 512-byte buffer; useDefaultOption is 1 unless the host's  \
     logon option is 1. The driver may update the names and the password. */  \
  X(SQLLogOnSQLServerVer16, OLD_DB::PhysDbError,                               \
    (PreQELogonInfo * logonRecord, OLD_DB::ConnectionHandle * connection,      \
     char* password, int32_t useDefaultOption, char16_t* errorText))           \
  X(SQLLogOnSQLServerWithExtendableOptions, OLD_DB::PhysDbError,               \
    (PreQELogonInfo * logonRecord, OLD_DB::ConnectionHandle * connection,      \
     char* password, int32_t useDefaultOption, PreQELogonOptions* options,     \
     char16_t* errorText))                                                     \
  /* not called by the driver: a logon with a block of driver-private data */  \
  X(SQLLogOnSQLServerWithPrivateInfo, OLD_DB::PhysDbError,                     \
    (PreQELogonInfo * logonRecord, OLD_DB::ConnectionHandle * connection,      \
     char* password, int32_t useDefaultOption, void* privateInfo,              \
     int32_t privateInfoLength, char16_t* errorText))                          \
  X(SQLLogOffSQLServer, OLD_DB::PhysDbError,                                   \
    (OLD_DB::ConnectionHandle connection, char16_t * errorText))               \
  /* fills the first *count entries of the name and table-type arrays */       \
  X(SQLFetchTableNameListVer19, OLD_DB::PhysDbError,                           \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     char** names, int16_t* tableTypes, int32_t capacity, int32_t* count,      \
     PreQETableListOptions* options, char16_t* errorText))                     \
  X(SQLFreeTableNameList, OLD_DB::PhysDbError,                                 \
    (char** names, int32_t count, char16_t* errorText))                        \
  X(SQLFetchTableNameListWithDescriptions, OLD_DB::PhysDbError,                \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     char** names, char** descriptions, int16_t* tableTypes,                   \
     int32_t capacity, int32_t* count, PreQETableListOptions* options,         \
     char16_t* errorText))                                                     \
  X(SQLFreeTableNameListWithDescriptions, OLD_DB::PhysDbError,                 \
    (char** names, char** descriptions, int32_t count, char16_t* errorText))   \
  /* kind: 1 table, 2 stored procedure; *buffer points to 256 bytes */         \
  X(SQLOpenDataFileIfRecognizedVer19, OLD_DB::PhysDbError,                     \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     const char* fileName, int32_t kind, char** buffer, int32_t* value,        \
     OLD_DB::DataFileHandle* dataFile, char16_t* errorText))                   \
  X(SQLCloseDataFile, OLD_DB::PhysDbError,                                     \
    (OLD_DB::ConnectionHandle connection, OLD_DB::DataFileHandle * dataFile,   \
     char16_t * errorText))                                                    \
  /* not called by the driver: runs a command text, opening its result */      \
  X(SQLExecuteQuery, OLD_DB::PhysDbError,                                      \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     const char* commandText, OLD_DB::DataFileHandle* dataFile,                \
     char16_t* errorText))                                                     \
  X(SQLBuildAndExecSQLQueryVer20, OLD_DB::PhysDbError,                         \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     OLD_DB::DataFileHandle * dataFiles, PreQEDataFileInfo * *fileInfos,       \
     void* reserved1, PreQESortInfo* sortInfo, int32_t reserved2,              \
     PreQEIndexInfo** indexInfos, int16_t fileCount, PreQERangeInfo** ranges,  \
     int32_t rangeCount, PreQELinkInfo** links, int16_t linkCount,             \
     int16_t sequentialRead, int16_t buildOnly, PreQEQueryOptions* options,    \
     PreQECommandText* commandText, char16_t* errorText))                      \
  X(SQLBuildAndExecSQLQueryVer70, OLD_DB::PhysDbError,                         \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     OLD_DB::DataFileHandle * dataFiles, PreQEDataFileInfo * *fileInfos,       \
     PreQEParamArray * *parameters, PreQESortInfo * sortInfo,                  \
     int32_t reserved1, PreQEIndexInfo** indexInfos, int16_t fileCount,        \
     PreQERangeInfo** ranges, int32_t rangeCount, PreQELinkInfo** links,       \
     int16_t linkCount, int16_t sequentialRead, int16_t buildOnly,             \
     PreQEQueryOptions* options, PreQECommandText* commandText,                \
     int32_t reserved2, PreQEFieldDescriptor** fieldDescriptors,               \
     int16_t fieldCount, PreQEGroupInfo* groupInfo,                            \
     PreQEExpression** expressions, int32_t expressionCount,                   \
     PreQEReadInfo* readInfo, char16_t* errorText))                            \
  X(SQLBuildAndExecSQLQueryVer70Ex, OLD_DB::PhysDbError,                       \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     OLD_DB::DataFileHandle * dataFiles, PreQEDataFileInfo * *fileInfos,       \
     PreQEExtParamInfo * *parameters, PreQESortInfo * sortInfo,                \
     int32_t reserved1, PreQEIndexInfo** indexInfos, int16_t fileCount,        \
     PreQERangeInfo** ranges, int32_t rangeCount, PreQELinkInfo** links,       \
     int16_t linkCount, int16_t sequentialRead, int16_t buildOnly,             \
     PreQEQueryOptions* options, PreQECommandText* commandText,                \
     int32_t reserved2, PreQEFieldDescriptor** fieldDescriptors,               \
     int16_t fieldCount, PreQEGroupInfo* groupInfo,                            \
     PreQEExpression** expressions, int32_t expressionCount,                   \
     PreQEReadInfo* readInfo, char16_t* errorText))                            \
  X(SQLBuildAndExecSQLQueryVer110, OLD_DB::PhysDbError,                        \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     OLD_DB::DataFileHandle * dataFiles, PreQEDataFileInfo * *fileInfos,       \
     void* reserved, PreQEIndexInfo** indexInfos, int16_t fileCount,           \
     PreQERangeInfo** ranges, int32_t rangeCount, PreQELinkInfo** links,       \
     int16_t linkCount, int16_t sequentialRead, int16_t buildOnly,             \
     PreQEQueryOptions* options, PreQECommandText* commandText,                \
     char16_t* errorText))                                                     \
  X(SQLCancelExecution, OLD_DB::PhysDbError,                                   \
    (OLD_DB::ConnectionHandle connection, PreQELogonInfo * logonRecord,        \
     OLD_DB::DataFileHandle * dataFiles, PreQEDataFileInfo * *fileInfos,       \
     int16_t fileCount, int32_t reserved, char16_t* errorText))                \
  /* *found 0: no further record; fills the record buffer and field states */  \
  X(SQLReadNextRecurringRecord20, OLD_DB::PhysDbError,                         \
    (OLD_DB::ConnectionHandle connection, OLD_DB::DataFileHandle dataFile,     \
     uint8_t * recordBuffer, int16_t * fieldStates, uint8_t * secondaryBuffer, \
     int16_t * fieldFlags, int16_t * found, int32_t * value,                   \
     PreQEFieldDescriptor * *fieldDescriptors, int16_t fieldCount,             \
     PreQEReadInfo * readInfo, char16_t * errorText))                          \
  X(SQLReadNextRecurringRecord, OLD_DB::PhysDbError,                           \
    (OLD_DB::ConnectionHandle connection, OLD_DB::DataFileHandle dataFile,     \
     uint8_t * recordBuffer, int16_t * fieldStates, uint8_t * secondaryBuffer, \
     int16_t * fieldFlags, int16_t * found, int32_t * value,                   \
     char16_t * errorText))                                                    \
  /* memoReference: the field's bytes in the record buffer; *text receives    \
     the memo text or blob block, or stays null */                             \
  X(SQLFetchPersistentMemoField, OLD_DB::PhysDbError,                          \
    (OLD_DB::DataFileHandle dataFile, uint8_t * memoReference, char** text,    \
     char16_t* errorText))                                                     \
  X(SQLFreePersistentMemoField, OLD_DB::PhysDbError,                           \
    (OLD_DB::DataFileHandle dataFile, char** text, char16_t* errorText))       \
  /* `reserved` is 1 */                                                        \
  X(SQLFetchDataFileInfo, OLD_DB::PhysDbError,                                 \
    (OLD_DB::DataFileHandle dataFile, int32_t reserved,                        \
     PreQEDataFileInfo * *info, char16_t * errorText))                         \
  /* the information with the parameter values of the plain record applied */ \
  X(SQLFetchDataFileInfoVer70, OLD_DB::PhysDbError,                            \
    (OLD_DB::DataFileHandle dataFile, int32_t reserved,                        \
     PreQEDataFileInfo * *info, PreQEParamArray * *parameters,                 \
     char16_t * errorText))                                                    \
  X(SQLFreeDataFileInfo, OLD_DB::PhysDbError,                                  \
    (PreQEDataFileInfo * *info, char16_t * errorText))                         \
  X(SQLFetchDataFileInfoVer70Ex, OLD_DB::PhysDbError,                          \
    (OLD_DB::DataFileHandle dataFile, int32_t reserved,                        \
     PreQEDataFileInfo * *info, PreQEExtParamInfo * *parameters,               \
     char16_t * errorText))                                                    \
  /* *indexInfo receives the file's index information or stays null */        \
  X(SQLFetchDataFileIndexInfo, OLD_DB::PhysDbError,                            \
    (OLD_DB::DataFileHandle dataFile, PreQEDataFileInfo * info,                \
     PreQEIndexInfo * *indexInfo, char16_t * errorText))                       \
  X(SQLFreeDataFileIndexInfo, OLD_DB::PhysDbError,                             \
    (PreQEIndexInfo * *indexInfo, char16_t * errorText))                       \
  /* not called by the driver: the parameters of a table */                    \
  X(SQLFetchTableParamInfo, OLD_DB::PhysDbError,                               \
    (OLD_DB::DataFileHandle dataFile, PreQEParamArray * *parameters,           \
     char16_t * errorText))                                                    \
  X(SQLFreeTableParamInfo, OLD_DB::PhysDbError,                                \
    (PreQEParamArray * *parameters, char16_t * errorText))                     \
  X(SQLFetchStdProcParamInfoEx, OLD_DB::PhysDbError,                           \
    (OLD_DB::DataFileHandle dataFile, PreQEDataFileInfo * *info,               \
     PreQEExtParamInfo * *parameters, char16_t * errorText))                   \
  X(SQLFreeStdProcParamInfoEx, OLD_DB::PhysDbError,                            \
    (PreQEExtParamInfo * *parameters, char16_t * errorText))                   \
  X(SQLFetchStdProcParamInfo, OLD_DB::PhysDbError,                             \
    (OLD_DB::DataFileHandle dataFile, PreQEDataFileInfo * *info,               \
     PreQEParamArray * *parameters, char16_t * errorText))                     \
  X(SQLFreeStdProcParamInfo, OLD_DB::PhysDbError,                              \
    (PreQEParamArray * *parameters, char16_t * errorText))                     \
  /* note the order: the second table's name comes first; either may be null */\
  X(SQLGetTableLinkPathInfo, OLD_DB::PhysDbError,                              \
    (OLD_DB::ConnectionHandle connection, const char* secondTable,             \
     const char* firstTable, int32_t reserved1, int32_t reserved2,             \
     PreQELinkPathInfo** linkPath, char16_t* errorText))                       \
  X(SQLFreeTableLinkPathInfo, OLD_DB::PhysDbError,                             \
    (PreQELinkPathInfo * *linkPath, char16_t * errorText))                     \
  /* kind 0 to 2 */                                                            \
  X(SQLGetFunctionInfoFromServer, OLD_DB::PhysDbError,                         \
    (OLD_DB::ConnectionHandle connection, PreQEFunctionInfo * *functions,      \
     int32_t kind, char16_t * errorText))                                      \
  /* takes the record itself, not its address */                               \
  X(SQLFreeFunctionInfoFromServer, OLD_DB::PhysDbError,                        \
    (PreQEFunctionInfo * functions, char16_t * errorText))                     \
  /* *resultType: the caller reads its low 16 bits, the legacy field type */   \
  X(SQLParseSQLExpressionOnServer, OLD_DB::PhysDbError,                        \
    (OLD_DB::ConnectionHandle connection, const char* expression,              \
     int32_t tableCount, char** tableNames, char** tableAliases,               \
     int32_t* resultType, int16_t* resultLength, char16_t* errorText))         \
  X(SQLTermDataFileForReading, OLD_DB::PhysDbError,                            \
    (OLD_DB::DataFileHandle dataFile, char16_t * errorText))                   \
  X(SQLGetTableInfoFromFullTableName, OLD_DB::PhysDbError,                     \
    (OLD_DB::ConnectionHandle connection, const char* tableName,               \
     PreQETableInfo** info, char16_t* errorText))                              \
  X(SQLFreeTableInfo, OLD_DB::PhysDbError,                                     \
    (PreQETableInfo * *info, char16_t * errorText))                            \
  /* fills up to capacity pointers, each to a 16-bit join option code */       \
  X(SQLFetchJoinOptionInfo, OLD_DB::PhysDbError,                               \
    (int16_t * *options, int16_t capacity, int16_t * count,                    \
     char16_t * errorText))                                                    \
  X(SQLFreeJoinOptionInfo, OLD_DB::PhysDbError,                                \
    (int16_t * *options, int16_t count, char16_t * errorText))                 \
  /* reads the records of one key value; *lookupState is 1 until a key value  \
     is set, restart 1 after a new one */                                      \
  X(SQLLookupMatchingRecurringRecord, OLD_DB::PhysDbError,                     \
    (OLD_DB::ConnectionHandle connection, OLD_DB::DataFileHandle dataFile,     \
     uint8_t * lookupKey, int16_t * lookupState, int16_t lookupKeyLength,      \
     int16_t restart, uint8_t * recordBuffer, int16_t * fieldStates,           \
     uint8_t * secondaryBuffer, int16_t * fieldFlags, int16_t * found,         \
     char16_t * errorText))                                                    \
  /* converts a key value of the legacy value layout into the file's native   \
     layout in nativeKey */                                                    \
  X(ConvertTessel2Native, OLD_DB::PhysDbError,                                 \
    (OLD_DB::DataFileHandle dataFile, void* value, int16_t fieldType,          \
     int16_t fieldSize, PreQEFieldInfo* field, uint8_t* nativeKey,             \
     char16_t* errorText))                                                     \
  /* *quote: opening and, when longer than one byte, closing quote */          \
  X(SQLGetQuoteCharInfoFromServer, OLD_DB::PhysDbError,                        \
    (OLD_DB::ConnectionHandle connection, char** quote, char16_t* errorText))  \
  X(SQLFreeQuoteCharInfoFromServer, OLD_DB::PhysDbError,                       \
    (char* quote, char16_t* errorText))                                        \
  /* listing: kind 0, flag 0; one table by name: kind 1 (5 for a stored      \
     procedure), flag 1; *value is 4 on the call */                            \
  X(SQLGetTableInfo, OLD_DB::PhysDbError,                                      \
    (OLD_DB::ConnectionHandle connection, const char* tableName,               \
     int32_t kind, int32_t flag, int32_t* value, PreQETableInfo** info,        \
     char16_t* errorText))                                                     \
  /* *mode 1: the driver may be called from several threads at once; the     \
     caller passes null for both reserved pointers */                          \
  X(SQLGetThreadSafeModeForDriver, OLD_DB::PhysDbError,                        \
    (void* reserved1, void* reserved2, int16_t* mode, char16_t* errorText))    \
  X(SQLCanReadRangeOfValues, OLD_DB::PhysDbError,                              \
    (int16_t * canRead, char16_t * errorText))                                 \
  /* the connection's language code, narrow; the result is not used */        \
  X(SetPLangCode, int32_t, (const char* languageCode))

namespace OLD_DB {

#define OLDDB_PROC_TYPEDEF(name, result, params) \
  typedef result(OLDDB_CALL* name##Proc) params;
OLDDB_ENTRY_POINTS(OLDDB_PROC_TYPEDEF)
#undef OLDDB_PROC_TYPEDEF

/* Position of each entry point in the binding table. */
enum EntryPointIndex {
#define OLDDB_INDEX(name, result, params) name##Index,
  OLDDB_ENTRY_POINTS(OLDDB_INDEX)
#undef OLDDB_INDEX
  entryPointCount
};
static_assert(entryPointCount == 57, "the legacy interface has 57 entry points");

/* The exported names, looked up exactly as written. */
inline constexpr const char* entryPointNames[entryPointCount] = {
#define OLDDB_NAME(name, result, params) #name,
    OLDDB_ENTRY_POINTS(OLDDB_NAME)
#undef OLDDB_NAME
};

/* Type and name of one entry point, by index. */
template <EntryPointIndex I>
struct EntryPoint;

#define OLDDB_ENTRY_POINT(entryPoint, result, params) \
  template <>                                         \
  struct EntryPoint<entryPoint##Index> {              \
    using Proc = entryPoint##Proc;                    \
    static constexpr const char* name = #entryPoint;  \
  };
OLDDB_ENTRY_POINTS(OLDDB_ENTRY_POINT)
#undef OLDDB_ENTRY_POINT

}  // namespace OLD_DB

#endif /* OLDDB_ENTRY_POINTS_H_ */
