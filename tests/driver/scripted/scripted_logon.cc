// The scripted library's connection entry points: the two logons it offers
// and the logoff. Each logon records the record's bytes, the options record
// and the password it received, and may write names and a password back.

#include <olddb/records.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {
namespace {

using OLD_DB::PhysDbError;

// Plays the connection side of the library: both logon entry points pass their arguments to logOn,
// which differs for them only in the index and the options. It first stores what it received in
// the model, then asks enter() whether to fail, and only on success hands out a connection handle
// and writes names or a password back. The logoff takes the handle out of the open set again.
constexpr std::size_t kLogonErrorUnits = 2 * OLD_DB::errorTextLength;

ScriptedLegacy& script() { return ScriptedLegacy::current(); }

// A name may fill its field without a NUL, so the search stops at the field's capacity and the
// whole field is taken when none is found.
std::string field(const char* text) {
  const void* end = std::memchr(text, '\0', OLD_DB::logonNameCapacity);
  return std::string(text, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text)
                                      : std::size_t{OLD_DB::logonNameCapacity});
}

// Zeroing first clears the rest of a longer old text. A text of `capacity` bytes or more is cut
// there and gets no NUL.
void writeBack(char* destination, const std::string& text, std::size_t capacity) {
  std::memset(destination, 0, capacity);
  std::memcpy(destination, text.data(), std::min(text.size(), capacity));
}

PhysDbError logOn(OLD_DB::EntryPointIndex index, PreQELogonInfo* record,
                  OLD_DB::ConnectionHandle* connection, char* password,
                  std::int32_t useDefaultOption, const PreQELogonOptions* options,
                  char16_t* errorText) {
  ScriptedLegacy::Logon logon;
  logon.entryPoint = OLD_DB::entryPointNames[index];
  const auto* bytes = reinterpret_cast<const unsigned char*>(record);
  // Copied as bytes before any write-back below, which changes this same record.
  logon.record.assign(bytes, bytes + sizeof(PreQELogonInfo));
  logon.serverName = field(record->serverName);
  logon.databaseName = field(record->databaseName);
  logon.userID = field(record->userID);
  logon.password = std::string(password, strnlen(password, 512));
  logon.useDefaultOption = useDefaultOption;
  if (options != nullptr) {
    const auto* optionBytes = reinterpret_cast<const unsigned char*>(options);
    logon.options.emplace(optionBytes, optionBytes + sizeof(PreQELogonOptions));
  }
  // Stored before enter() is asked, so refused logons are listed as well.
  script().logons.push_back(logon);
  PhysDbError result = 0;
  // The password is not part of the call log. The logon's message buffer is
  // 1022 units: a message of that length or more fills it without a NUL.
  auto failure = script().failures.find(index);
  // enter() copies without a limit, so it gets a buffer that fits the scripted message and its
  // NUL, not the caller's.
  std::vector<char16_t> message(
      failure == script().failures.end() ? 1 : failure->second.message.size() + 1);
  if (script().enter(index, {logon.serverName, logon.userID, show(useDefaultOption)},
                     message.data(), result)) {
    // A 3-unit message copies 4 units with its NUL; one of 1022 units copies 1022 and loses the
    // NUL.
    std::copy_n(message.data(), std::min(message.size(), kLogonErrorUnits), errorText);
    return result;
  }
  *connection = script().nextConnection++;
  // Reached on success only. Handles count up from 100 and are not reused.
  script().openConnections.insert(*connection);
  if (script().serverNameAfterLogon)
    writeBack(record->serverName, *script().serverNameAfterLogon, OLD_DB::logonNameCapacity);
  if (script().userIDAfterLogon)
    writeBack(record->userID, *script().userIDAfterLogon, OLD_DB::logonNameCapacity);
  // The caller's password buffer must be writable for all 512 bytes, whatever the text's length.
  if (script().passwordAfterLogon) writeBack(password, *script().passwordAfterLogon, 512);
  return 0;
}

PhysDbError OLDDB_CALL logOnVer16(PreQELogonInfo* record, OLD_DB::ConnectionHandle* connection,
                                  char* password, std::int32_t useDefaultOption,
                                  char16_t* errorText) {
  return logOn(OLD_DB::SQLLogOnSQLServerVer16Index, record, connection, password,
               useDefaultOption, nullptr, errorText);
}

PhysDbError OLDDB_CALL logOnExtendable(PreQELogonInfo* record,
                                       OLD_DB::ConnectionHandle* connection, char* password,
                                       std::int32_t useDefaultOption, PreQELogonOptions* options,
                                       char16_t* errorText) {
  return logOn(OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex, record, connection,
               password, useDefaultOption, options, errorText);
}

PhysDbError OLDDB_CALL logOff(OLD_DB::ConnectionHandle connection, char16_t* errorText) {
  PhysDbError result = 0;
  // Erased before the scripted result is known, so a failing logoff closes the connection in the
  // model too.
  script().openConnections.erase(connection);
  script().enter(OLD_DB::SQLLogOffSQLServerIndex, {show(connection)}, errorText, result);
  return result;
}

}  // namespace

void registerLogonEntryPoints() {
  scripted<OLD_DB::SQLLogOnSQLServerVer16Index>(logOnVer16);
  scripted<OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex>(logOnExtendable);
  scripted<OLD_DB::SQLLogOffSQLServerIndex>(logOff);
}

}  // namespace vldb::testing
