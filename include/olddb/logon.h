/* Legacy logon records.
 *
 * A connection is described to the legacy driver by one PreQELogonInfo: four
 * fixed narrow names and a pointer to a small extension record. The driver
 * embeds both in its server handle, hands the logon record to the logon entry
 * points (which may update the names) and afterwards to every call that takes
 * the server record. The password never travels in the record; it is a
 * separate argument. PreQELogonOptions adds the logon options of the
 * extendable logon entry point.
 *
 * All records are byte-packed: a legacy driver built by any compiler reads
 * them at the same offsets.
 */
#ifndef OLDDB_LOGON_H_
#define OLDDB_LOGON_H_

#include <olddb/types.h>

namespace OLD_DB {

/* Capacity of each name field, NUL included: at most 254 bytes of text. */
enum { logonNameCapacity = 255 };

}  // namespace OLD_DB

#pragma pack(push, 1)

struct PreQELogonExtension;

/* The logon record. Names are narrow, NUL-terminated, in the current code
 * page. */
struct PreQELogonInfo {
  char serverType[OLD_DB::logonNameCapacity];
  char serverName[OLD_DB::logonNameCapacity];
  char databaseName[OLD_DB::logonNameCapacity];
  char userID[OLD_DB::logonNameCapacity];
  uint16_t reserved;       /* never written by the driver */
  int16_t logonValue1;     /* 0 */
  int16_t logonValue2;     /* 0 */
  PreQELogonExtension* extension;
  void* processHandle;     /* the calling process (the platform's pseudo-handle) */
};

/* Set once when the server handle is made: 2, 0, -1. */
struct PreQELogonExtension {
  int16_t values[3];
};

/* Options of SQLLogOnSQLServerWithExtendableOptions. */
struct PreQELogonOptions {
  uint16_t size;             /* 12 */
  int32_t reserved1;         /* 0 */
  int16_t logonOptionIsOne;  /* 1 when the host's logon option is 1 */
  int16_t hostOption;        /* the 16-bit field at offset 4 of the host's LogonOptions */
  int16_t reserved2;         /* 0 */
};

#pragma pack(pop)

namespace OLD_DB {

/* What the driver puts into every extension record. */
inline constexpr int16_t logonExtensionValues[3] = {2, 0, -1};

}  // namespace OLD_DB

static_assert(sizeof(PreQELogonExtension) == 6, "PreQELogonExtension layout");
static_assert(offsetof(PreQELogonOptions, reserved1) == 2, "PreQELogonOptions layout");
static_assert(offsetof(PreQELogonOptions, logonOptionIsOne) == 6, "PreQELogonOptions layout");
static_assert(offsetof(PreQELogonOptions, hostOption) == 8, "PreQELogonOptions layout");
static_assert(offsetof(PreQELogonOptions, reserved2) == 10, "PreQELogonOptions layout");
static_assert(sizeof(PreQELogonOptions) == 12, "PreQELogonOptions layout");
static_assert(offsetof(PreQELogonInfo, serverName) == 255, "PreQELogonInfo layout");
static_assert(offsetof(PreQELogonInfo, databaseName) == 510, "PreQELogonInfo layout");
static_assert(offsetof(PreQELogonInfo, userID) == 765, "PreQELogonInfo layout");
static_assert(offsetof(PreQELogonInfo, reserved) == 1020, "PreQELogonInfo layout");
static_assert(offsetof(PreQELogonInfo, logonValue1) == 1022, "PreQELogonInfo layout");
static_assert(offsetof(PreQELogonInfo, logonValue2) == 1024, "PreQELogonInfo layout");
static_assert(offsetof(PreQELogonInfo, extension) == 1026, "PreQELogonInfo layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(PreQELogonInfo, processHandle) == 1030, "PreQELogonInfo layout");
static_assert(sizeof(PreQELogonInfo) == 1034, "PreQELogonInfo layout");
#endif

#endif /* OLDDB_LOGON_H_ */
