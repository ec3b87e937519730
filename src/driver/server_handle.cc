// The server handle, the logon and the connection exports (see
// server_handle.h). The legacy data-file operations live in data_files.cc.

#include "driver/server_handle.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "driver/driver.h"
#include "driver/export_frame.h"
#include "driver/logon_properties.h"
#include "model/host_records.h"
#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/fixed_fields.h"
#include "support/host_memory.h"
#include "support/secrets.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr const char* kExportSource = "vldb_p2s";
constexpr const char* kHandleSource = "serverhandle";
constexpr std::size_t kMaxPasswordUnits = ServerHandle::kPasswordCapacity - 1;

struct LogonInfoRelease {
  void operator()(LogonInfo* record) const { releaseLogonInfo(record); }
};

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

// ---- The table list's arrays ---------------------------------------------------

TableListArrays::TableListArrays(std::uint32_t capacity)
    : names_(hostAllocArray<char*>(capacity)),
      descriptions_(hostAllocArray<char*>(capacity)),
      types_(hostAllocArray<std::int16_t>(capacity)),
      capacity_(capacity) {
  if (names_ == nullptr || descriptions_ == nullptr || types_ == nullptr) free();
}

TableListArrays& TableListArrays::operator=(TableListArrays&& other) noexcept {
  if (this != &other) {
    free();
    names_ = std::exchange(other.names_, nullptr);
    descriptions_ = std::exchange(other.descriptions_, nullptr);
    types_ = std::exchange(other.types_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

TableListArrays::~TableListArrays() { free(); }

void TableListArrays::clear(std::uint32_t entries) {
  if (!allocated()) return;
  entries = std::min(entries, capacity_);
  std::fill_n(names_, entries, nullptr);
  std::fill_n(descriptions_, entries, nullptr);
  std::fill_n(types_, entries, std::int16_t{0});
}

void TableListArrays::free() {
  hostFree(names_);
  hostFree(descriptions_);
  hostFree(types_);
  names_ = descriptions_ = nullptr;
  types_ = nullptr;
  capacity_ = 0;
}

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
  if (!driver_.legacy().has(OLD_DB::SQLLogOffSQLServerIndex)) return;
  LegacyErrorText dropped;  // a logoff has no one to report to
  driver_.legacy().call<OLD_DB::SQLLogOffSQLServerIndex>(connection, dropped.data());
}

void ServerHandle::setLanguageCode(const char16_t* languageCode) {
  languageCode_ = LegacyLanguageCode(languageCode);
}

LegacyResult ServerHandle::logOn(char* password, const LogonOptions* options,
                                 char16_t* errorText) {
  const bool logonOptionIsOne = driver_.logonOption() == 1;
  const std::int32_t useDefaultOption = logonOptionIsOne ? 0 : 1;
  Logging& log = driver_.logging();
  LegacyResult result;
  if (auto extendable = driver_.legacy().get<OLD_DB::SQLLogOnSQLServerWithExtendableOptionsIndex>()) {
    PreQELogonOptions legacyOptions{};
    legacyOptions.size = sizeof(PreQELogonOptions);
    if (options != nullptr) {
      legacyOptions.logonOptionIsOne = logonOptionIsOne ? 1 : 0;
      legacyOptions.hostOption = static_cast<std::int16_t>(options->credentialsOption);
    }
    log.trace(kExportSource, __LINE__, u"Entering SQLLogOnSQLServerWithExtendableOptions",
              kLevelCalls);
    result = LegacyResult(extendable(&logonRecord_, &connectionHandle_, password,
                                     useDefaultOption, &legacyOptions, errorText));
    log.trace(kExportSource, __LINE__, u"Leaving SQLLogOnSQLServerWithExtendableOptions",
              kLevelCalls);
  } else if (auto ver16 = driver_.legacy().get<OLD_DB::SQLLogOnSQLServerVer16Index>()) {
    log.trace(kExportSource, __LINE__, u"Entering SQLLogOnSQLServerVer16", kLevelCalls);
    result = LegacyResult(
        ver16(&logonRecord_, &connectionHandle_, password, useDefaultOption, errorText));
    log.trace(kExportSource, __LINE__, u"Leaving SQLLogOnSQLServerVer16", kLevelCalls);
  } else {
    return OLD_DB::physDbNotSupported;
  }
  logLogonResult(result);
  return result;
}

void ServerHandle::logLogonResult(LegacyResult result) {
  const int level = result.ok() ? kLevelLogon : kLevelError;
  Logging& log = driver_.logging();
  if (!log.levelEnabled(level)) return;
  const std::uint32_t codePage = driver_.currentCodePage();
  // A trace without memory for its text is left out: the logon's outcome
  // (and the logoff of a connection it replaces) must not depend on it.
  try {
    std::u16string text = result.ok() ? u"succeeded: " : u"failed: ";
    text += u"serverName=" + fieldText(logonRecord_.serverName, codePage);
    text += u",databaseName=" + fieldText(logonRecord_.databaseName, codePage);
    text += u",userID=" + fieldText(logonRecord_.userID, codePage);
    log.trace(kHandleSource, __LINE__, text.c_str(), level);
  } catch (const std::bad_alloc&) {
  }
}

// ---- The connection exports ------------------------------------------------------

DbError logonServer(Driver& driver, const LogonInfo* logonInfo, LogonInfo** returnedLogonInfo,
                    const LogonOptions* options, const char16_t* languageCode,
                    ServerHandle** server, ErrorInfo** error) {
  // The language reaches the legacy driver even when the arguments are bad.
  ExportFrame frame(driver, languageCode, error);
  const std::uint32_t codePage = frame.codePage();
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
  const LegacyResult result = handle.logOn(password.bytes, options, errorText);

  if (!result.ok()) {
    // The handle goes without a logoff of what this logon left in it; a live
    // connection it held before would be lost with it, with nothing left to
    // end it, so that one is logged off.
    if (previous != 0) handle.logOff(previous);
    handle.forgetConnection();
    ServerHandle::destroy(&handle);
    *server = nullptr;
    // The whole message of the wide buffer reaches the host.
    return frame.finish(result, fromFixedField(errorText, ServerHandle::kLogonErrorUnits));
  }
  // A new connection replaces the one the handle held, which would
  // otherwise stay open with nothing left to end it.
  if (previous != 0 && previous != handle.connectionHandle()) handle.logOff(previous);

  // Owned until handed out: completing it may run out of memory (also as a
  // std::bad_alloc), and no half-made record is handed out.
  bool complete = false;
  std::unique_ptr<LogonInfo, LogonInfoRelease> returned(copyLogonInfo(logonInfo, &complete));
  if (returned != nullptr && returned->logonProperties != nullptr && complete &&
      recordToLogonValues(handle.logonRecord(), password.bytes, sizeof password.bytes,
                          returned.get(), codePage)) {
    *returnedLogonInfo = returned.release();
    return DbError_Success;
  }
  // The connection stays open in the handle.
  return DbError_OutOfMemory;
}

DbError logoffServer(Driver& driver, ServerHandle* server) {
  // DbLogoffServer never fails: its language step needs no memory (the
  // connection's code was converted at logon), and the handle always goes.
  ExportFrame frame(driver, server, nullptr);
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
