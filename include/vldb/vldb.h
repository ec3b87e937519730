/* The host interface of the vldb_p2s database driver.
 *
 * A host (a query engine or the vldb host tool) loads the driver library and
 * calls its exports. This header gives what every export shares: the calling
 * convention, the result codes, the error record handed back with a failure
 * and the record passed to DbInitialize. Values and records live in
 * <vldb/values.h> and <vldb/records.h>; the exports in <vldb/exports.h>.
 *
 * Text towards the host is NUL-terminated UTF-16 (char16_t). Every record the
 * driver hands to the host is given back through the matching Db...Free
 * export; records the host passes in stay the host's.
 */
#ifndef VLDB_VLDB_H_
#define VLDB_VLDB_H_

#include <stddef.h>
#include <stdint.h>

/* The platform's standard calling convention: the callee removes the
 * arguments. Only 32-bit Windows distinguishes it. */
#if defined(_WIN32) && !defined(_WIN64)
#define VLDB_CALL __stdcall
#else
#define VLDB_CALL
#endif

/* Result of every export (32-bit signed). */
typedef int32_t DbError;

/* The codes an export answers. Codes named "LegacyCodeN" carry the legacy
 * driver's result N to the host unchanged in meaning: what they mean is each
 * legacy driver's own (a legacy driver documents its codes). */
enum DbErrorCode {
  DbError_Success = 0,
  DbError_LegacyCode9 = 1,
  /* an allocation for the host failed; also the legacy driver's code 2 */
  DbError_OutOfMemory = 10,
  /* a needed object cannot be made; every legacy code without its own */
  DbError_GeneralFailure = 11,
  /* a handle or pointer the export needs is null; nothing else was done */
  DbError_InvalidArgument = 12,
  /* an entry point the operation needs is absent; legacy code 8 */
  DbError_NotSupported = 13,
  DbError_LegacyCode17 = 20,
  /* DbFetchDatabaseType: the legacy driver named no database */
  DbError_NoDatabaseName = 30,
  /* DbGetInfo: no answer to the question */
  DbError_NoValue = 100,
  DbError_LegacyCode6Or12 = 202,
  DbError_LegacyCode10 = 210,
  /* the legacy library cannot be found or loaded (legacy code 3), or a
   * stored procedure has no description */
  DbError_NotFound = 220,
  DbError_LegacyCode5 = 221,
  DbError_LegacyCode4 = 222,
  /* legacy code 15; a query answering it keeps its rowset */
  DbError_LegacyCode15 = 300,
  /* DbReadRecord: no further record */
  DbError_NoMoreRecords = 500,
  /* a walk over a join tree or a link condition has given every node */
  DbError_NoMoreNodes = 500,
  /* DbReadRecord: a sequential read in the read mode it does not serve */
  DbError_ReadRecordCase = 501,
  /* DbGetServerFunctionInfo: the legacy driver reported no function group */
  DbError_NoServerFunctions = 701,
  /* a join tree node is not what the operation expects: not a join, a child
   * that is neither a join nor a table, or a table where one is added */
  DbError_MalformedJoinTree = 801,
  /* the same for a node of a join's link condition */
  DbError_MalformedJoinCondition = 802,
  /* a link condition's value is neither a field reference nor a constant */
  DbError_BadConditionValue = 803
};

/* Handed to the host with a non-zero result that came through the legacy
 * driver; freed with DbFreeErrorInfo, which frees a whole chain. */
struct ErrorInfo {
  ErrorInfo* next;    /* always null from the driver */
  int32_t code;       /* the DbError value */
  char16_t* message;  /* the legacy driver's message, never null when set */
  int32_t reserved;   /* 0 */
};

/* Passed to DbInitialize. Only logonOption is read: it tells the legacy
 * logon whether the option value equals 1. */
struct DbInitInfo {
  int32_t reserved0;
  int32_t reserved1;
  int32_t logonOption;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(ErrorInfo, next) == 0, "ErrorInfo layout");
static_assert(offsetof(ErrorInfo, code) == 4, "ErrorInfo layout");
static_assert(offsetof(ErrorInfo, message) == 8, "ErrorInfo layout");
static_assert(offsetof(ErrorInfo, reserved) == 12, "ErrorInfo layout");
static_assert(sizeof(ErrorInfo) == 16, "ErrorInfo layout");
#endif
static_assert(offsetof(DbInitInfo, logonOption) == 8, "DbInitInfo layout");
static_assert(sizeof(DbInitInfo) == 12, "DbInitInfo layout");

#endif /* VLDB_VLDB_H_ */
