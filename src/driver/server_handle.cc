// The server handle, the logon and the connection exports (see
// server_handle.h). The legacy data-file operations live in data_files.cc.

#include "driver/server_handle.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "driver/driver.h"
#include "driver/logon_properties.h"
#include "model/host_records.h"
#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr const char* kExportSource = "vldb_p2s";
constexpr const char* kHandleSource = "serverhandle";
constexpr std::size_t kMaxPasswordUnits = ServerHandle::kPasswordCapacity - 1;

// The narrow password handed to the legacy logon, wiped when it goes.
struct PasswordBuffer {
  char bytes[ServerHandle::kPasswordCapacity] = {};
  ~PasswordBuffer() { wipe(bytes, sizeof bytes); }
};

// A UTF-16 form of a narrow name field, read within its field.
std::u16string fieldText(const char* field, std::uint32_t codePage) {
  std::optional<std::u16string> wide =
      wideFromNarrow(fixedFieldText(field, OLD_DB::logonNameCapacity).c_str(), codePage);
  return wide ? *wide : std::u16string();
}

}  // namespace

// ---- The handle ----------------------------------------------------------------

ServerHandle* ServerHandle::create(Driver& driver) {
  void* block = hostAlloc(sizeof(ServerHandle));
  if (block == nullptr) return nullptr;
  return new (block) ServerHandle(driver);
}

void ServerHandle::destroy(ServerHandle* handle) {
  if (handle == nullptr) return;
  handle->~ServerHandle();
  hostFree(handle);
}

ServerHandle::ServerHandle(Driver& driver) : driver_(driver) {
  std::memset(&logonRecord_, 0, sizeof logonRecord_);
  logonRecord_.extension = &logonExtension_;
  logonRecord_.processHandle = platform::currentProcess();
  std::copy(std::begin(OLD_DB::logonExtensionValues), std::end(OLD_DB::logonExtensionValues),
            logonExtension_.values);
}

ServerHandle::~ServerHandle() {
  if (connectionHandle_ != 0) logOff(connectionHandle_);
}

void ServerHandle::logOff(OLD_DB::ConnectionHandle connection) {
  auto logOffServer = driver_.legacy().get<OLD_DB::SQLLogOffSQLServerIndex>();
  if (logOffServer == nullptr) return;
  LegacyErrorText ignored;
  logOffServer(connection, ignored.data());
}

void ServerHandle::setLanguageCode(const char16_t* languageCode) {
  languageCode_ = LegacyLanguageCode(languageCode);
}

OLD_DB::PhysDbError ServerHandle::logOn(char* password, const LogonOptions* options,
                                        char16_t* errorText) {
  const bool logonOptionIsOne = driver_.logonOption() == 1;
  const std::int32_t useDefaultOption = logonOptionIsOne ? 0 : 1;
  Logging& log = driver_.logging();
  OLD_DB::PhysDbError result;
  if (auto extendable = driver_.legacy().get<OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex>()) {
    PreQELogonOptions legacyOptions{};
    legacyOptions.size = sizeof(PreQELogonOptions);
    if (options != nullptr) {
      legacyOptions.logonOptionIsOne = logonOptionIsOne ? 1 : 0;
      legacyOptions.hostOption = static_cast<std::int16_t>(options->credentialsOption);
    }
    log.trace(kExportSource, __LINE__, u"Entering SQLLogOnSQLServerWithExtendableOptions", 20);
    result = extendable(&logonRecord_, &connectionHandle_, password, useDefaultOption,
                        &legacyOptions, errorText);
    log.trace(kExportSource, __LINE__, u"Leaving SQLLogOnSQLServerWithExtendableOptions", 20);
  } else if (auto ver16 = driver_.legacy().get<OLD_DB::SQLLogOnSQLServerVer16Index>()) {
    log.trace(kExportSource, __LINE__, u"Entering SQLLogOnSQLServerVer16", 20);
    result = ver16(&logonRecord_, &connectionHandle_, password, useDefaultOption, errorText);
    log.trace(kExportSource, __LINE__, u"Leaving SQLLogOnSQLServerVer16", 20);
  } else {
    return OLD_DB::physDbNotSupported;
  }
  logLogonResult(result);
  return result;
}

void ServerHandle::logLogonResult(OLD_DB::PhysDbError result) {
  const int level = result == 0 ? 10 : 1;
  Logging& log = driver_.logging();
  if (!log.levelEnabled(level)) return;
  const std::uint32_t codePage = driver_.currentCodePage();
  std::u16string text = result == 0 ? u"succeeded: " : u"failed: ";
  text += u"serverName=" + fieldText(logonRecord_.serverName, codePage);
  text += u",databaseName=" + fieldText(logonRecord_.databaseName, codePage);
  text += u",userID=" + fieldText(logonRecord_.userID, codePage);
  log.trace(kHandleSource, __LINE__, text.c_str(), level);
}

// ---- The connection exports ------------------------------------------------------

DbError logonServer(Driver& driver, const LogonInfo* logonInfo, LogonInfo** returnedLogonInfo,
                    const LogonOptions* options, const char16_t* languageCode,
                    ServerHandle** server, ErrorInfo** error) {
  const std::uint32_t codePage = driver.currentCodePage();
  // The language reaches the legacy driver even when the arguments are bad.
  driver.languageStep(languageCode);
  if (logonInfo == nullptr || returnedLogonInfo == nullptr || server == nullptr)
    return DbError_InvalidArgument;
  *returnedLogonInfo = nullptr;
  if (*server == nullptr) {
    *server = ServerHandle::create(driver);
    if (*server == nullptr) return DbError_OutOfMemory;
  }
  ServerHandle& handle = **server;
  handle.setLanguageCode(languageCode);

  PasswordBuffer password;
  {
    SecretWide wide;
    logonValuesToRecord(logonInfo, handle.logonRecord(), wide.text, codePage);
    if (wide.text.size() > kMaxPasswordUnits) return DbError_InvalidArgument;
    std::optional<std::string> narrow = narrowFromWide(wide.text.c_str(), codePage);
    boundedCopy(password.bytes, narrow ? narrow->c_str() : "", sizeof password.bytes, codePage);
    if (narrow) wipe(*narrow);
  }

  char16_t errorText[ServerHandle::kLogonErrorUnits] = {};
  const OLD_DB::ConnectionHandle previous = handle.connectionHandle();
  OLD_DB::PhysDbError result = handle.logOn(password.bytes, options, errorText);

  if (result != 0) {
    // The handle goes without a logoff of what this logon left in it; a live
    // connection it held before would be lost with it, with nothing left to
    // end it, so that one is logged off.
    if (previous != 0) handle.logOff(previous);
    handle.forgetConnection();
    ServerHandle::destroy(&handle);
    *server = nullptr;
    // The whole message of the wide buffer reaches the host.
    return driver.finish(result, fromFixedField(errorText, ServerHandle::kLogonErrorUnits),
                         error);
  }
  // A new connection replaces the one the handle held, which would
  // otherwise stay open with nothing left to end it.
  if (previous != 0 && previous != handle.connectionHandle()) handle.logOff(previous);

  bool complete = false;
  LogonInfo* returned = copyLogonInfo(logonInfo, &complete);
  if (returned != nullptr && returned->logonProperties != nullptr && complete &&
      recordToLogonValues(handle.logonRecord(), password.bytes, sizeof password.bytes, returned,
                          codePage)) {
    *returnedLogonInfo = returned;
    return DbError_Success;
  }
  // The connection stays open in the handle; no half-made record is handed out.
  releaseLogonInfo(returned);
  return DbError_OutOfMemory;
}

DbError logoffServer(Driver& driver, ServerHandle* server) {
  driver.languageStepFor(server);
  ServerHandle::destroy(server);
  return DbError_Success;
}

DbError fetchServerName(Driver& driver, ServerHandle* server, char16_t** serverName) {
  if (server == nullptr || serverName == nullptr) return DbError_InvalidArgument;
  std::optional<std::u16string> name = wideFromNarrow(
      fixedFieldText(server->logonRecord()->serverName, OLD_DB::logonNameCapacity).c_str(),
      driver.currentCodePage());
  *serverName = nullptr;
  if (!name) return DbError_Success;
  *serverName = hostDuplicateWide(name->c_str(), name->size());
  return *serverName != nullptr ? DbError_Success : DbError_OutOfMemory;
}

DbError releaseLogonInfo(LogonInfo* record) {
  // Freeing the record's properties wipes the password's text first.
  freeLogonInfo(record);
  return DbError_Success;
}

DbError matchLogonInfo(Driver& driver, const LogonInfo* first, const LogonInfo* second,
                       const LogonOptions* options, std::int16_t* matches) {
  return matchLogonInfo(first, second, options, matches, driver.currentCodePage());
}

}  // namespace vldb
