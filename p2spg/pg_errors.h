// The legacy results this driver reports, and how libpq's failures map to them.
//
// The legacy interface fixes only a few results (0 success, 2 out of memory,
// 3 not found, 8 not supported); the others are this driver's own choice and
// are listed in the README. Server errors are classified by their SQLSTATE;
// a failed logon carries none, so it is classified by what libpq says about
// the connection (whether the server asked for a password, whether it was
// reached at all) and by the server's English message texts.

#ifndef VLDB_P2SPG_PG_ERRORS_H_
#define VLDB_P2SPG_PG_ERRORS_H_

#include <olddb/types.h>

#include <string>

#include "error_text.h"

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace vldb::pg {

enum LegacyCode : OLD_DB::PhysDbError {
  codeSuccess = 0,
  codeFailed = 1,          // any other failure, with the server's message
  codeOutOfMemory = 2,
  codeNotFound = 3,        // no such database, table, view or procedure
  codeUnreachable = 4,     // no server answers at that address
  codeTimedOut = 5,        // the server did not answer in time
  codeAccessDenied = 6,    // authentication failed, or no privilege
  codeInvalidRequest = 7,  // a null argument, or a handle or record not ours
  codeNotSupported = 8,    // a request this driver does not offer
};

// A failure on its way to the caller's error text.
using legacy_driver::Failure;

// The failure of a logon that `connection` (not null) could not complete.
Failure logonFailure(const PGconn* connection);
// The failure a statement's result reports (`result` may be null: libpq ran
// out of memory or lost the connection).
Failure statementFailure(const PGconn* connection, const PGresult* result);
// The legacy code for an SQLSTATE.
OLD_DB::PhysDbError legacyCodeForState(const std::string& sqlState);

// Writes `message` (UTF-8) into the caller's zero-filled error buffer, cut to
// fit and terminated; a null buffer is skipped. Returns `code`.
using legacy_driver::invalid;
using legacy_driver::report;

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_ERRORS_H_
