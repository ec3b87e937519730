// The PostgreSQL legacy driver's own entry points: the library's driver for
// the shared entry points (legacy_driver/entry_points.cc), whose
// driver-level answers are PgDriver's, and those of stored procedures,
// which the SQLite legacy driver has none of. Stored procedures' parameters
// come in both forms, extended and plain.

#include "entry_point.h"
#include "pg_driver.h"

using vldb::legacy_driver::guarded;
using vldb::pg::PgDriver;

vldb::legacy_driver::LegacyDriver& vldb::legacy_driver::legacyDriver() {
  return PgDriver::instance();
}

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
// for a caller without the extended form. Its values are applied by the
// shared SQLFetchDataFileInfoVer70 (PgDriver::fetchDataFileInfoWithParameters).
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
