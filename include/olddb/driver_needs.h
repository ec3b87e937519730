/* What the driver needs of a legacy driver library.
 *
 * Two answers a legacy driver's author (and the host tool's inspect report)
 * can read without running the driver: which entry points each export of the
 * driver needs before it asks the legacy driver anything, and which form of
 * field-information records an interface version implies.
 *
 * exportNeeds is checked against the driver by the driver's own tests: for
 * every export listed, a library lacking what a row names makes the export
 * answer 13 (not supported), and a library having it does not.
 */
#ifndef OLDDB_DRIVER_NEEDS_H_
#define OLDDB_DRIVER_NEEDS_H_

#include <olddb/entry_points.h>

namespace OLD_DB {

/* ---- Field-information records by interface version ---- */

enum FieldInfoRecords {
  compactFieldInfoRecords,  /* 32 bytes apart, without the third text */
  fullFieldInfoRecords,     /* 36 bytes apart */
  unknownInterfaceVersion   /* a version the driver does not know */
};

/* The records of interface version major.minor (PhysSQLVersionNumber; 1.0
 * when the library lacks it or it fails): 1.0 to 1.51 compact, except 1.8;
 * 1.8 and 1.52 full; any other version unknown. */
inline constexpr FieldInfoRecords fieldInfoRecords(uint16_t major, uint16_t minor) {
  if (major != 1 || minor >= 53) return unknownInterfaceVersion;
  return minor == 8 || minor == 52 ? fullFieldInfoRecords : compactFieldInfoRecords;
}

/* ---- Entry points each export needs ---- */

enum { maxNeededEntryPoints = 5, maxNeedAlternatives = 4 };

/* One way for an export to work: all of these entry points. */
struct NeededEntryPoints {
  int count;
  EntryPointIndex entryPoints[maxNeededEntryPoints];
};

/* An export works when the library has every entry point of any one of its
 * alternatives, which the driver tries in this order; with none complete it
 * answers 13 (not supported). Entry points an export calls only when present
 * (the free of table information, the join options, the quote characters,
 * ...) are not needs. */
struct ExportNeeds {
  const char* exportName;
  int alternativeCount;
  NeededEntryPoints alternatives[maxNeedAlternatives];
};

/* A table's information read as a data file: opened, fetched, given back and
 * closed. */
#define OLDDB_DATA_FILE_NEEDS                                              \
  {4, {SQLOpenDataFileIfRecognizedVer19Index, SQLFetchDataFileInfoIndex,   \
       SQLFreeDataFileInfoIndex, SQLCloseDataFileIndex}}

/* A query built on its tables' data files by any of the build-and-execute
 * entry points. */
#define OLDDB_QUERY_NEEDS                                                            \
  {{3, {SQLBuildAndExecSQLQueryVer70ExIndex, SQLOpenDataFileIfRecognizedVer19Index,    \
        SQLFetchDataFileInfoIndex}},                                                 \
   {3, {SQLBuildAndExecSQLQueryVer70Index, SQLOpenDataFileIfRecognizedVer19Index,      \
        SQLFetchDataFileInfoIndex}},                                                 \
   {3, {SQLBuildAndExecSQLQueryVer20Index, SQLOpenDataFileIfRecognizedVer19Index,      \
        SQLFetchDataFileInfoIndex}},                                                 \
   {3, {SQLBuildAndExecSQLQueryVer110Index, SQLOpenDataFileIfRecognizedVer19Index,     \
        SQLFetchDataFileInfoIndex}}}

inline constexpr ExportNeeds exportNeeds[] = {
    {"DbInitialize", 1, {{1, {SQLInitPhysicalDatabaseIndex}}}},
    {"DbGetInfo", 1, {{1, {SQLGetCapabilityIndex}}}},
    {"DbFetchDatabaseType", 1,
     {{2, {SQLFetchDatabaseNameVer17Index, SQLFreeDatabaseNameVer17Index}}}},
    {"DbLogonServer", 2,
     {{1, {SQLLogOnSQLServerWithExtendableOptionsIndex}}, {1, {SQLLogOnSQLServerVer16Index}}}},
    {"DbFetchTableList", 1, {{1, {SQLFetchTableNameListVer19Index}}}},
    {"DbFetchTableInfoEx", 2, {{1, {SQLGetTableInfoIndex}}, OLDDB_DATA_FILE_NEEDS}},
    {"DbFetchTableInfo", 2, {{1, {SQLGetTableInfoIndex}}, OLDDB_DATA_FILE_NEEDS}},
    {"DbFetchTableFields", 1, {OLDDB_DATA_FILE_NEEDS}},
    {"DbFetchTableParameters", 2,
     {{5, {SQLOpenDataFileIfRecognizedVer19Index, SQLFetchStdProcParamInfoExIndex,
           SQLFreeStdProcParamInfoExIndex, SQLFreeDataFileInfoIndex, SQLCloseDataFileIndex}},
      {5, {SQLOpenDataFileIfRecognizedVer19Index, SQLFetchStdProcParamInfoIndex,
           SQLFreeStdProcParamInfoIndex, SQLFreeDataFileInfoIndex, SQLCloseDataFileIndex}}}},
    {"DbGetForeignKeyInfo", 1,
     {{2, {SQLGetTableLinkPathInfoIndex, SQLFreeTableLinkPathInfoIndex}}}},
    {"DbGetServerFunctionInfo", 1,
     {{2, {SQLGetFunctionInfoFromServerIndex, SQLFreeFunctionInfoFromServerIndex}}}},
    {"DbParseExpressionOnServer", 1, {{1, {SQLParseSQLExpressionOnServerIndex}}}},
    /* the tables opened with their information, then the first
     * build-and-execute entry point of these the library has (the files
     * are given back and closed when the library can) */
    {"DbExecuteQuery", 4, OLDDB_QUERY_NEEDS},
    /* the same road as DbExecuteQuery, on a rowset of its own */
    {"DbBuildCommand", 4, OLDDB_QUERY_NEEDS},
};

#undef OLDDB_DATA_FILE_NEEDS
#undef OLDDB_QUERY_NEEDS

inline constexpr int exportNeedsCount =
    static_cast<int>(sizeof exportNeeds / sizeof exportNeeds[0]);

}  // namespace OLD_DB

#endif /* OLDDB_DRIVER_NEEDS_H_ */
