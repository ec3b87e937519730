// Logon values between the host's property collection and the legacy logon
// record.
//
// The host names its logon values ("Server", "Database", "User ID",
// "Password", ...); the legacy driver takes four fixed narrow names and a
// separate password. Each value belongs to one of five key groups, recognised
// by its name without regard to case; within a group the last non-empty value
// wins. After a successful logon the names as the legacy driver left them
// replace the host's values of their groups in the returned collection.
//
// The password is a secret: every buffer here that holds it, narrow or wide,
// is wiped before it is given back.

#ifndef VLDB_DRIVER_LOGON_PROPERTIES_H_
#define VLDB_DRIVER_LOGON_PROPERTIES_H_

#include <olddb/logon.h>
#include <vldb/records.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vldb {

// ---- The conversion -------------------------------------------------------------

// The key groups in the order their names are tried.
enum class LogonKey { serverType, serverName, database, user, password, none };

// The group whose accepted names include `name` (compared without regard to
// case), or LogonKey::none.
LogonKey logonKeyOf(const char16_t* name);

// The host's logon values into `destination` and `password`. All four names
// are written (empty ones as empty strings), each cut with boundedCopy
// (support/fixed_fields.h) to its field in `codePage`. Nothing changes when
// `info`, its collection or `destination` is null.
void logonValuesToRecord(const LogonInfo* info, PreQELogonInfo* destination,
                         std::u16string& password, std::uint32_t codePage);

// Completes the collection of `returned` from the names of `source` and the
// narrow `password` (a fixed buffer of `passwordCapacity` bytes, or null) as
// the legacy driver left them: appends one string property per non-empty
// value, then keeps only the last non-empty property of each group and drops
// every property with an empty value. False when a property could not be
// appended for lack of memory.
bool recordToLogonValues(const PreQELogonInfo* source, const char* password,
                         std::size_t passwordCapacity, LogonInfo* returned,
                         std::uint32_t codePage);

// DbMatchLogonInfo: whether two logons name the same server and database
// (and, when the options' credentials option is set, the same user and
// password). 12 for a null record, collection, options or result; else 0.
DbError matchLogonInfo(const LogonInfo* first, const LogonInfo* second,
                       const LogonOptions* options, std::int16_t* matches,
                       std::uint32_t codePage);

}  // namespace vldb

#endif  // VLDB_DRIVER_LOGON_PROPERTIES_H_
