// The legacy results this driver reports, and how SQLite's results map to them.
//
// The legacy interface fixes only a few results (0 success, 2 out of memory,
// 3 not found, 8 not supported); the others are this driver's own choice and
// are listed in the README. The host driver turns each into its own code, so
// the choice decides what a user is told: a missing database file is "not
// found" (3), a database another program holds locked is "locked" (4).

#ifndef VLDB_P2SSQLITE_SQLITE_ERRORS_H_
#define VLDB_P2SSQLITE_SQLITE_ERRORS_H_

#include <olddb/types.h>

#include <string>

#include "error_text.h"

namespace vldb::sqlite {

enum LegacyCode : OLD_DB::PhysDbError {
  codeSuccess = 0,
  codeFailed = 1,          // any other SQLite failure
  codeOutOfMemory = 2,
  codeNotFound = 3,        // no such database file, table or view
  codeLocked = 4,          // the database is locked by another connection
  codeNotADatabase = 5,    // the file is not an SQLite database, or damaged
  codeAccessDenied = 6,    // the file may not be read
  codeInvalidRequest = 7,  // a null argument, or a handle or record not ours
  codeNotSupported = 8,    // nothing of that kind in SQLite (procedures)
};

using legacy_driver::Failure;

// The legacy code for an SQLite result (extended codes accepted).
// `systemError` is sqlite3_system_errno's answer, which tells an unreadable
// file from a missing one.
OLD_DB::PhysDbError legacyCodeForSqlite(int result, int systemError);

// Writes `message` (UTF-8) into the caller's error buffer (error_text.h).
using legacy_driver::invalid;
using legacy_driver::report;

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_SQLITE_ERRORS_H_
