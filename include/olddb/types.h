/* Basic types of the legacy physical driver interface (OLD_DB, "PreQE").
 *
 * A legacy driver library exports plain C entry points; this header gives
 * what all of them share: the calling convention, the 32-bit result, the
 * handles they pass around and the message buffer every entry point that
 * reports errors takes as its last argument. It is written for both sides:
 * the vldb_p2s driver that calls a legacy library, and the authors of legacy
 * libraries (our SQLite driver, the scripted driver of the tests).
 *
 * Narrow text crossing this interface is NUL-terminated and in the code page
 * the caller chose for the process language; the message buffer alone is
 * UTF-16. What a legacy driver allocates and hands out stays its own and
 * comes back through the partner entry point whose name begins with SQLFree.
 */
#ifndef OLDDB_TYPES_H_
#define OLDDB_TYPES_H_

#include <stddef.h>
#include <stdint.h>

/* The platform's standard calling convention: the callee removes the
 * arguments. Only 32-bit Windows distinguishes it. */
#if defined(_WIN32) && !defined(_WIN64)
#define OLDDB_CALL __stdcall
#else
#define OLDDB_CALL
#endif

namespace OLD_DB {

/* Result of every entry point but SetPLangCode. 0 is success; the driver maps
 * every other value onto its own result codes, so a legacy driver may return
 * codes of its own beyond those named here (they count as general failures). */
typedef int32_t PhysDbError;

/* The legacy results whose meaning the callers rely on. */
enum PhysDbErrorCode {
  physDbSuccess = 0,
  /* a failure whose message is in the error text */
  physDbFailed = 1,
  physDbOutOfMemory = 2,
  /* the legacy library cannot be found or loaded (produced by the loader) */
  physDbNotLoaded = 3,
  /* a request without the records or values it needs */
  physDbInvalidRequest = 7,
  /* the entry point is absent or the operation is not supported */
  physDbNotSupported = 8,
  /* a result that the caller reports as success */
  physDbSuccessWithInfo = 16
};

/* Connection handle written by a logon entry point; 0 when not connected. */
typedef uint32_t ConnectionHandle;

/* Handle of an open data file (a table or stored procedure); 0 when none. */
typedef uint32_t DataFileHandle;

/* Length in UTF-16 units of the message buffer that every entry point
 * reporting errors takes last. The caller zero-fills it; a legacy driver may
 * write a NUL-terminated message of at most errorTextLength - 1 units. */
enum { errorTextLength = 511 };

}  // namespace OLD_DB

#endif /* OLDDB_TYPES_H_ */
