// The entry points both legacy drivers export, over the library's
// LegacyDriver (legacy_driver.h).
//
// Each entry point is a thin guard around the driver: nothing is thrown
// across the interface, and each definition is checked against the function
// type the interface header gives for its name (entry_point.h). The answers
// to the driver-level questions that differ between databases (capabilities,
// join options, database name, thread safety) are each driver's own and are
// listed in the README; a driver's own entry points (stored procedures, work
// counters) are in its own folder.

#include <cstdint>

#include "entry_point.h"

using vldb::legacy_driver::guarded;
using vldb::legacy_driver::legacyDriver;
using vldb::legacy_driver::report;

namespace {

// The two results that this file names itself. Other results come back from the driver's methods,
// or from guarded when something is thrown.
constexpr OLD_DB::PhysDbError codeSuccess = OLD_DB::physDbSuccess;
constexpr OLD_DB::PhysDbError codeInvalidRequest = OLD_DB::physDbInvalidRequest;

// Interface version 1.52: the newest the driver accepts with full field
// records, whose third text carries each column's declared type.
constexpr uint16_t kVersionMajor = 1;
// Major and minor are handed over as separate 16-bit whole numbers, so the host receives 1 and 52
// and must compare them in that order, not as a decimal fraction.
constexpr uint16_t kVersionMinor = 52;

// Join option codes, the links' lookup types: 3 equal (inner) join; 4, 5, 6
// left, right and full outer join; 7 greater, 8 less, 9 greater-or-equal,
// 10 less-or-equal, 11 not-equal joins. Each driver says which it runs.
int16_t kJoinOptions[] = {3, 4, 5, 6, 7, 8, 9, 10, 11};

// Handed out by address and never freed: the answer is a constant.
char kQuote[] = "\"";

}  // namespace

// ---- Initialisation and driver-level questions ------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL PhysSQLVersionNumber(uint16_t* major, uint16_t* minor,
                                                               char16_t* errorText) {
  // Both pointers are checked before either is written, so a refused call leaves the one valid
  // target as it was.
  if (major == nullptr || minor == nullptr) {
    return report(errorText, codeInvalidRequest, "the version needs two answers");
  }
  *major = kVersionMajor;
  *minor = kVersionMinor;
  return codeSuccess;
}
// An extern "C" symbol carries no parameter types, so a signature that drifted from the interface
// would still link, and the host's arguments would be misread at run time. This line turns such a
// drift into a compile error. It must follow the definition whose address type it takes, and a new
// entry point needs its own.
P2S_CHECK_TYPE(PhysSQLVersionNumber);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLInitPhysicalDatabase(char16_t* errorText) {
  // The error buffer goes two ways: initialise() gets it to describe a failure it returns itself,
  // and guarded gets it to describe one that is thrown. Capturing by reference is enough here and
  // below, because guarded runs the body before it returns and keeps nothing of it.
  return guarded(errorText, [&] { return legacyDriver().initialise(errorText); });
}
P2S_CHECK_TYPE(SQLInitPhysicalDatabase);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLTermPhysicalDatabase(char16_t* errorText) {
  // Nothing that terminate() might give back is looked at: the host gets success unless something
  // is thrown, which guarded turns into a failure result. The body therefore has to name its own
  // success code.
  return guarded(errorText, [&] {
    legacyDriver().terminate();
    return codeSuccess;
  });
}
P2S_CHECK_TYPE(SQLTermPhysicalDatabase);

// Differs in shape from the other entry points: it has no error buffer and answers a plain
// int32_t, so there is nowhere to put a message. The language is set on the codec reached through
// legacyDriver(), not on a connection.
P2S_EXPORT int32_t OLDDB_CALL SetPLangCode(const char* languageCode) {
  legacyDriver().codec().setLanguage(languageCode);
  // The answer is 0 whatever code was passed, so the host cannot learn from it whether the
  // language was recognised.
  return 0;
}
P2S_CHECK_TYPE(SetPLangCode);

// The two unnamed pointers are there to match the interface's function type. They are not read, so
// the mode is an answer for the driver as a whole and cannot vary with what the host passes in
// them.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetThreadSafeModeForDriver(void*, void*, int16_t* mode,
                                                                        char16_t* errorText) {
  if (mode == nullptr) return report(errorText, codeInvalidRequest, "the mode needs an answer");
  // The registries are locked; each connection is used by one caller at a
  // time, and the database's client library serialises what they share.
  *mode = legacyDriver().threadSafeMode();
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLGetThreadSafeModeForDriver);

// Answered by a constant instead of a question to legacyDriver(), so both drivers give the same
// answer. A driver that had to differ would need a method of its own, as threadSafeMode() is for
// the thread mode.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLCanReadRangeOfValues(int16_t* canRead,
                                                                  char16_t* errorText) {
  if (canRead == nullptr) return report(errorText, codeInvalidRequest, "the question needs an answer");
  // Selections, patterns included, run in the database.
  *canRead = 1;
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLCanReadRangeOfValues);

// The host supplies the array of name slots and its capacity, and gets back pointers, not text
// copied into its own memory. The version text is the exception: it is written into the host's
// buffer, which may be null when the host does not want it. No size is passed for that buffer, so
// its length is a fixed agreement.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDatabaseNameVer17(char** names, int16_t capacity,
                                                                    int16_t* count, char* buffer,
                                                                    char16_t* errorText) {
  if (names == nullptr || count == nullptr) {
    return report(errorText, codeInvalidRequest, "the database name needs a list and a count");
  }
  *count = 0;
  // A capacity of 0 or less is no error: names[0] stays untouched and the answer is success with a
  // count of 0. A larger capacity changes nothing either, since a driver has one name: capacity 5
  // still gives a count of 1. The version text is written in both cases.
  if (capacity > 0) {
    // The slot receives the driver's own pointer. SQLFreeDatabaseNameVer17 recognises the name by
    // this address, so databaseName() has to give the same pointer at every call.
    names[0] = legacyDriver().databaseName();
    *count = 1;
  }
  // The 64-byte buffer tells the version of the database's software.
  if (buffer != nullptr) legacyDriver().describeVersion(buffer);
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFetchDatabaseNameVer17);

// Releases nothing, because the name stays the driver's. The call just confirms that what comes
// back is what SQLFetchDatabaseNameVer17 gave out.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeDatabaseNameVer17(char** names, int16_t count,
                                                                   char16_t* errorText) {
  // A null list or a count of 0 or less skips the loop and succeeds. The null test stands in the
  // loop condition so that names[i] is not reached through a null list.
  for (int16_t i = 0; names != nullptr && i < count; ++i) {
    // Compares addresses, not characters: a copy of the same name made by the host is refused.
    // Null entries are passed over, so a list that was cleared beforehand is accepted.
    if (names[i] != nullptr && names[i] != legacyDriver().databaseName()) {
      return report(errorText, codeInvalidRequest, "a name given back was not handed out by this driver");
    }
  }
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFreeDatabaseNameVer17);

// The logon record and the connection are not read, so the answer depends on the capability number
// alone. The number is passed on unchecked and the result is success for any of them: a capability
// the driver does not know has to show in *answer, not in the result code.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetCapability(PreQELogonInfo*, OLD_DB::ConnectionHandle,
                                                           int32_t capability, int32_t* answer,
                                                           char16_t* errorText) {
  if (answer == nullptr) return report(errorText, codeInvalidRequest, "the question needs an answer");
  *answer = legacyDriver().capability(capability);
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLGetCapability);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetQuoteCharInfoFromServer(OLD_DB::ConnectionHandle,
                                                                        char** quote,
                                                                        char16_t* errorText) {
  // The host gets a pointer to the one shared kQuote array, the same for any connection. The array
  // is not const because the interface hands it out as char*; a host that wrote through the
  // pointer would change the quote for all later callers.
  if (quote == nullptr) return report(errorText, codeInvalidRequest, "the quote needs an answer");
  *quote = kQuote;
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLGetQuoteCharInfoFromServer);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeQuoteCharInfoFromServer(char* quote,
                                                                         char16_t* errorText) {
  // Nothing is released. Null is accepted, and any other pointer must be the address of kQuote
  // itself, so a host's own string holding the same character is refused.
  if (quote != nullptr && quote != kQuote) {
    return report(errorText, codeInvalidRequest, "the quote given back was not handed out by this driver");
  }
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFreeQuoteCharInfoFromServer);

// The host's array is filled with pointers into kJoinOptions, not with the codes themselves, so
// reading a code takes one more step. The entries stay valid while the library is loaded.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchJoinOptionInfo(int16_t** options, int16_t capacity,
                                                                 int16_t* count,
                                                                 char16_t* errorText) {
  if (options == nullptr || count == nullptr) {
    return report(errorText, codeInvalidRequest, "the join options need a list and a count");
  }
  // Counts the slots filled so far and is also the next free index, which keeps the answer without
  // gaps when the driver lacks an option in the middle of the table. Slots beyond the final count
  // are left as the host had them.
  int16_t filled = 0;
  // The loop variable must be a reference. With a plain int16_t, &code below would be the address
  // of a local copy that is gone after the call, and SQLFreeJoinOptionInfo would not find it
  // inside the table.
  for (int16_t& code : kJoinOptions) {
    // The room is tested first, so a full array is not written past its end and a capacity of 0 or
    // less gives an empty answer. Options that do not fit are dropped without an error: if a
    // driver runs all nine and capacity is 4, the host gets 3, 4, 5 and 6 with a count of 4. A
    // count equal to the capacity may thus mean a shortened list.
    if (filled < capacity && legacyDriver().hasJoinOption(code)) options[filled++] = &code;
  }
  *count = filled;
  return codeSuccess;
}
P2S_CHECK_TYPE(SQLFetchJoinOptionInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeJoinOptionInfo(int16_t** options, int16_t count,
                                                                char16_t* errorText) {
  // The two pointers bound the table as a half-open range: with nine codes, last is first + 9 and
  // is itself no entry. The length is worked out from the array, so adding a code to kJoinOptions
  // needs no change here.
  const int16_t* first = kJoinOptions;
  const int16_t* last = kJoinOptions + sizeof kJoinOptions / sizeof kJoinOptions[0];
  for (int16_t i = 0; options != nullptr && i < count; ++i) {
    // Nothing is freed, and null entries are passed over. Only the address is tested, so the
    // entries may come back in another order or more than once; the first one outside the table
    // ends the walk with a refusal.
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
  // The password travels beside the logon record, not in it, and logOn takes it after the record
  // although the interface puts it after the connection. The unnamed number is ignored.
  return guarded(errorText,
                 [&] { return legacyDriver().logOn(logon, password, connection, errorText); });
}
P2S_CHECK_TYPE(SQLLogOnSQLServerVer16);

// Makes the same logOn call as SQLLogOnSQLServerVer16. The extendable options are accepted to
// match the interface but not read, so a host gains nothing by setting them.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLogOnSQLServerWithExtendableOptions(
    PreQELogonInfo* logon, OLD_DB::ConnectionHandle* connection, char* password, int32_t,
    PreQELogonOptions*, char16_t* errorText) {
  return guarded(errorText,
                 [&] { return legacyDriver().logOn(logon, password, connection, errorText); });
}
P2S_CHECK_TYPE(SQLLogOnSQLServerWithExtendableOptions);

// The handle comes by value, so the host's own variable keeps its old value after the logoff.
// Dropping it is the host's task.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLogOffSQLServer(OLD_DB::ConnectionHandle connection,
                                                             char16_t* errorText) {
  return guarded(errorText, [&] { return legacyDriver().logOff(connection, errorText); });
}
P2S_CHECK_TYPE(SQLLogOffSQLServer);

// ---- Table lists and table information ----------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchTableNameListVer19(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, char** names, int16_t* tableTypes,
    int32_t capacity, int32_t* count, PreQETableListOptions* options, char16_t* errorText) {
  return guarded(errorText, [&] {
    // One driver method serves both table lists. The null in the third place stands for the
    // descriptions and asks for names and types alone. The logon record is not used; the
    // connection says where to look.
    return legacyDriver().listTables(connection, names, nullptr, tableTypes, capacity,
                                               count, options, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchTableNameListVer19);

// The counterpart of the list without descriptions, and so passes null for them. A list fetched
// with descriptions must go back through SQLFreeTableNameListWithDescriptions, since this call has
// no way to hand the descriptions over.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeTableNameList(char** names, int32_t count,
                                                               char16_t* errorText) {
  return guarded(errorText, [&] {
    return legacyDriver().freeTableList(names, nullptr, count, errorText);
  });
}
P2S_CHECK_TYPE(SQLFreeTableNameList);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchTableNameListWithDescriptions(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, char** names, char** descriptions,
    int16_t* tableTypes, int32_t capacity, int32_t* count, PreQETableListOptions* options,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    // A null array would otherwise reach listTables, where it means the plain list, and the host
    // would get success without the descriptions it asked for. The test sits inside the guarded
    // body, whose two returns must have the same type for the lambda to compile.
    if (descriptions == nullptr) {
      return report(errorText, codeInvalidRequest, "the list with descriptions needs its array");
    }
    return legacyDriver().listTables(connection, names, descriptions, tableTypes,
                                               capacity, count, options, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchTableNameListWithDescriptions);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeTableNameListWithDescriptions(
    char** names, char** descriptions, int32_t count, char16_t* errorText) {
  // Unlike the fetch, this does not refuse null descriptions: with null the call to the driver is
  // the same as the one SQLFreeTableNameList makes.
  return guarded(errorText, [&] {
    return legacyDriver().freeTableList(names, descriptions, count, errorText);
  });
}
P2S_CHECK_TYPE(SQLFreeTableNameListWithDescriptions);

// The unnamed number and int32_t pointer are ignored. Nothing is written through that pointer, so
// a host must not read an answer from it. The result is the record put in *info.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetTableInfo(OLD_DB::ConnectionHandle connection,
                                                          const char* tableName, int32_t kind,
                                                          int32_t, int32_t*,
                                                          PreQETableInfo** info,
                                                          char16_t* errorText) {
  return guarded(errorText, [&] {
    return legacyDriver().tableInfo(connection, tableName, kind, info, errorText);
  });
}
P2S_CHECK_TYPE(SQLGetTableInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetTableInfoFromFullTableName(
    OLD_DB::ConnectionHandle connection, const char* tableName, PreQETableInfo** info,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    // Kind is fixed at 0 because this signature has none. The call equals SQLGetTableInfo with
    // kind 0, so a change to how the driver treats that kind reaches both.
    return legacyDriver().tableInfo(connection, tableName, 0, info, errorText);
  });
}
P2S_CHECK_TYPE(SQLGetTableInfoFromFullTableName);

// Takes the address of the host's pointer, as the fetch does, so the driver can reach the host's
// variable as well as the record.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeTableInfo(PreQETableInfo** info,
                                                           char16_t* errorText) {
  return guarded(errorText, [&] { return legacyDriver().freeTableInfo(info, errorText); });
}
P2S_CHECK_TYPE(SQLFreeTableInfo);

// ---- Data files -------------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLOpenDataFileIfRecognizedVer19(
    OLD_DB::ConnectionHandle connection, PreQELogonInfo*, const char* fileName, int32_t kind,
    char**, int32_t*, OLD_DB::DataFileHandle* dataFile, char16_t* errorText) {
  // The handle returned through dataFile is what the later calls on this file need. The unnamed
  // char** and int32_t* are not written, so they hold no answer after the call.
  return guarded(errorText, [&] {
    return legacyDriver().openDataFile(connection, fileName, kind, dataFile, errorText);
  });
}
P2S_CHECK_TYPE(SQLOpenDataFileIfRecognizedVer19);

// Takes the handle by address, unlike SQLTermDataFileForReading, and the connection along with it.
// Ending a read and closing the file are separate calls.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLCloseDataFile(OLD_DB::ConnectionHandle connection,
                                                           OLD_DB::DataFileHandle* dataFile,
                                                           char16_t* errorText) {
  return guarded(errorText, [&] {
    return legacyDriver().closeDataFile(connection, dataFile, errorText);
  });
}
P2S_CHECK_TYPE(SQLCloseDataFile);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDataFileInfo(OLD_DB::DataFileHandle dataFile,
                                                               int32_t, PreQEDataFileInfo** info,
                                                               char16_t* errorText) {
  // The form without parameters has its own driver method and does not go through
  // fetchDataFileInfoWithParameters, so a host that needs the parameter array must call
  // SQLFetchDataFileInfoVer70.
  return guarded(errorText, [&] {
    return legacyDriver().fetchDataFileInfo(dataFile, info, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchDataFileInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDataFileInfoVer70(OLD_DB::DataFileHandle dataFile,
                                                                    int32_t,
                                                                    PreQEDataFileInfo** info,
                                                                    PreQEParamArray** parameters,
                                                                    char16_t* errorText) {
  return guarded(errorText, [&] {
    return legacyDriver().fetchDataFileInfoWithParameters(dataFile, info, parameters,
                                                          errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchDataFileInfoVer70);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeDataFileInfo(PreQEDataFileInfo** info,
                                                              char16_t* errorText) {
  return guarded(errorText, [&] { return legacyDriver().freeDataFileInfo(info, errorText); });
}
P2S_CHECK_TYPE(SQLFreeDataFileInfo);

// The two records go in opposite directions: info is a plain pointer that the host already has
// from one of the data file info fetches, while indexInfo is an address for the driver's answer.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchDataFileIndexInfo(OLD_DB::DataFileHandle dataFile,
                                                                    PreQEDataFileInfo* info,
                                                                    PreQEIndexInfo** indexInfo,
                                                                    char16_t* errorText) {
  return guarded(errorText, [&] {
    return legacyDriver().fetchIndexInfo(dataFile, info, indexInfo, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchDataFileIndexInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeDataFileIndexInfo(PreQEIndexInfo** indexInfo,
                                                                   char16_t* errorText) {
  return guarded(errorText, [&] { return legacyDriver().freeIndexInfo(indexInfo, errorText); });
}
P2S_CHECK_TYPE(SQLFreeDataFileIndexInfo);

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
    // The braced list fills the driver's request by position, twenty values in all. Neighbours of
    // one type, such as sequentialRead and buildOnly, could be swapped without a compile error, so
    // the order must be kept in step with the request and the other query versions. The logon
    // record, the extended parameters and the two unnamed numbers are left out because they have
    // no effect.
    return legacyDriver().buildAndExecute(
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
  // Has no guard of its own, since the called entry point does its work inside one. The null takes
  // the place of the extended parameters. The logon record and the two reserved numbers are passed
  // along just to fill their places; Ver70Ex does not read them.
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
    // The list ends after commandText: this signature has no field descriptors, grouping,
    // expressions or read information, so the last six of Ver70Ex's twenty values are not given.
    return legacyDriver().buildAndExecute(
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
    // This signature has no sort information, and the null holds its place as the fourth value.
    // Leaving it out would shift every later value one place forward.
    return legacyDriver().buildAndExecute(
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
  // The connection alone says what to cancel. The data files and their records are ignored, so a
  // host cannot aim the call at one of several files.
  return guarded(errorText, [&] { return legacyDriver().cancel(connection, errorText); });
}
P2S_CHECK_TYPE(SQLCancelExecution);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLTermDataFileForReading(OLD_DB::DataFileHandle dataFile,
                                                                    char16_t* errorText) {
  return guarded(errorText, [&] { return legacyDriver().endReading(dataFile, errorText); });
}
P2S_CHECK_TYPE(SQLTermDataFileForReading);

// ---- Reading ----------------------------------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLReadNextRecurringRecord20(
    OLD_DB::ConnectionHandle, OLD_DB::DataFileHandle dataFile, uint8_t* recordBuffer,
    int16_t* fieldStates, uint8_t*, int16_t*, int16_t* found, int32_t*, PreQEFieldDescriptor**,
    int16_t, PreQEReadInfo* readInfo, char16_t* errorText) {
  return guarded(errorText, [&] {
    // The record buffer and the field states go to the driver as one pair, the same pair lookUp
    // takes. The file handle is enough to find the read, so the connection is not used. The
    // unnamed buffers and field descriptors are ignored, and nothing is written to them.
    return legacyDriver().readNext(dataFile, {recordBuffer, fieldStates}, readInfo, found,
                                             errorText);
  });
}
P2S_CHECK_TYPE(SQLReadNextRecurringRecord20);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLReadNextRecurringRecord(
    OLD_DB::ConnectionHandle, OLD_DB::DataFileHandle dataFile, uint8_t* recordBuffer,
    int16_t* fieldStates, uint8_t*, int16_t*, int16_t* found, int32_t*, char16_t* errorText) {
  return guarded(errorText, [&] {
    // The same read as SQLReadNextRecurringRecord20, with null for the read information this older
    // signature lacks. A change in readNext affects both, and it has to cope with that null.
    return legacyDriver().readNext(dataFile, {recordBuffer, fieldStates}, nullptr, found,
                                             errorText);
  });
}
P2S_CHECK_TYPE(SQLReadNextRecurringRecord);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLLookupMatchingRecurringRecord(
    OLD_DB::ConnectionHandle, OLD_DB::DataFileHandle dataFile, uint8_t* lookupKey,
    int16_t* lookupState, int16_t, int16_t restart, uint8_t* recordBuffer, int16_t* fieldStates,
    uint8_t*, int16_t*, int16_t* found, char16_t* errorText) {
  return guarded(errorText, [&] {
    // Key and state describe what to look for, and the pair in braces says where a matching record
    // goes. The unnamed number just before restart is ignored; both are int16_t, so take care not
    // to name the wrong one when editing the signature.
    return legacyDriver().lookUp(dataFile, lookupKey, lookupState, restart,
                                           {recordBuffer, fieldStates}, found, errorText);
  });
}
P2S_CHECK_TYPE(SQLLookupMatchingRecurringRecord);

// No argument gives the size of the nativeKey buffer, so the host must provide enough room for the
// converted key. The unnamed number after fieldType is not used.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL ConvertTessel2Native(OLD_DB::DataFileHandle dataFile,
                                                               void* value, int16_t fieldType,
                                                               int16_t, PreQEFieldInfo* field,
                                                               uint8_t* nativeKey,
                                                               char16_t* errorText) {
  return guarded(errorText, [&] {
    return legacyDriver().convertKey(dataFile, value, fieldType, field, nativeKey,
                                               errorText);
  });
}
P2S_CHECK_TYPE(ConvertTessel2Native);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFetchPersistentMemoField(OLD_DB::DataFileHandle dataFile,
                                                                      uint8_t* memoReference,
                                                                      char** text,
                                                                      char16_t* errorText) {
  // The reference goes in and the driver's pointer to the text comes out through text. The host
  // gives that text back with SQLFreePersistentMemoField and does not free it itself.
  return guarded(errorText, [&] {
    return legacyDriver().fetchMemo(dataFile, memoReference, text, errorText);
  });
}
P2S_CHECK_TYPE(SQLFetchPersistentMemoField);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreePersistentMemoField(OLD_DB::DataFileHandle,
                                                                     char** text,
                                                                     char16_t* errorText) {
  // The file handle is ignored, so the driver has to recognise the text from the host's pointer
  // alone.
  return guarded(errorText, [&] { return legacyDriver().freeMemo(text, errorText); });
}
P2S_CHECK_TYPE(SQLFreePersistentMemoField);

// ---- Links, functions and expressions ---------------------------------------------------

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetTableLinkPathInfo(
    OLD_DB::ConnectionHandle connection, const char* secondTable, const char* firstTable, int32_t,
    int32_t, PreQELinkPathInfo** linkPath, char16_t* errorText) {
  return guarded(errorText, [&] {
    // The second table comes before the first, here and in the interface. Both are const char*, so
    // putting them in the more usual order would compile and silently reverse the link.
    return legacyDriver().linkPath(connection, secondTable, firstTable, linkPath, errorText);
  });
}
P2S_CHECK_TYPE(SQLGetTableLinkPathInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeTableLinkPathInfo(PreQELinkPathInfo** linkPath,
                                                                   char16_t* errorText) {
  return guarded(errorText, [&] { return legacyDriver().freeLinkPath(linkPath, errorText); });
}
P2S_CHECK_TYPE(SQLFreeTableLinkPathInfo);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLGetFunctionInfoFromServer(
    OLD_DB::ConnectionHandle connection, PreQEFunctionInfo** functions, int32_t kind,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    // The driver takes kind before the place for the answer, the reverse of the interface's order.
    return legacyDriver().functionInfo(connection, kind, functions, errorText);
  });
}
P2S_CHECK_TYPE(SQLGetFunctionInfoFromServer);

// Takes the record itself, where the table, data file, index and link path records are freed
// through the address of the host's pointer. The host's variable therefore still holds the old
// address afterwards and must not be used again.
P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLFreeFunctionInfoFromServer(PreQEFunctionInfo* functions,
                                                                        char16_t* errorText) {
  return guarded(errorText,
                 [&] { return legacyDriver().freeFunctionInfo(functions, errorText); });
}
P2S_CHECK_TYPE(SQLFreeFunctionInfoFromServer);

P2S_EXPORT OLD_DB::PhysDbError OLDDB_CALL SQLParseSQLExpressionOnServer(
    OLD_DB::ConnectionHandle connection, const char* expression, int32_t tableCount,
    char** tableNames, char** tableAliases, int32_t* resultType, int16_t* resultLength,
    char16_t* errorText) {
  return guarded(errorText, [&] {
    // A single tableCount covers both arrays, so tableNames and tableAliases must run in parallel,
    // with the alias of a table at the same index as its name. The type and the length of the
    // expression's result come back through two separate pointers.
    return legacyDriver().parseExpression(connection, expression, tableCount, tableNames,
                                                    tableAliases, resultType, resultLength,
                                                    errorText);
  });
}
P2S_CHECK_TYPE(SQLParseSQLExpressionOnServer);
