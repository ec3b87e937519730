// SQLite results to legacy codes, and messages into the caller's buffer.

#include "sqlite_errors.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include "error_text.h"

namespace vldb::sqlite {

// Reduces an SQLite result to one of the driver's legacy codes by its primary code, and looks at
// the system error only when the file could not be opened.
OLD_DB::PhysDbError legacyCodeForSqlite(int result, int systemError) {
  // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT is 517, which masks to 5, SQLITE_BUSY,
  // and so is reported as locked.
  switch (result & 0xff) {
    case SQLITE_OK:
      return codeSuccess;
    case SQLITE_NOMEM:
      return codeOutOfMemory;
    case SQLITE_CANTOPEN:
      return systemError == EACCES || systemError == EPERM ? codeAccessDenied
                                                           : codeNotFound;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return codeLocked;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return codeNotADatabase;
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_READONLY:
      return codeAccessDenied;
    default:
      return codeFailed;
  }
}

}  // namespace vldb::sqlite
