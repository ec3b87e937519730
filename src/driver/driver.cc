// Driver lifecycle, the driver-level questions and the end of every export.

#include "driver/driver.h"

#include <string>

#include "driver/export_frame.h"
#include "driver/hand_outs.h"
#include "driver/server_handle.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr const char* kSource = "vldb_p2s";
constexpr const char* kConvertSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";

// Logging starts at the level the logging library is set to; with this level
// a start that failed is not tried again.
constexpr int kLoggingLevelAsSet = -1;

// The info types DbGetInfo answers without a capability question.
constexpr std::int32_t kInfoTypeJoinOptions16 = 16;
constexpr std::int32_t kInfoTypeJoinOptions17 = 17;
constexpr std::int32_t kInfoTypeQuoteCharacters = 18;

// Info types answered from the legacy driver's capabilities.
std::int32_t legacyCapability(std::int32_t infoType) {
  switch (infoType) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 8;
    case 4: return 9;
    case 5: return 10;
    case 6: return 5;
    case 7: return 6;
    case 8: return 12;
    case 9: return 14;
    case 11: return 11;
    case 13: return 15;
    case 22: return 13;
    case 25: return 1;
    default: return 0;
  }
}

}  // namespace

Driver::Driver(platform::ModuleHandle module, Env& env)
    : module_(module), env_(env), logging_(env), legacy_(env, processLanguage_) {}

// The instance of the exports is destroyed while the driver library is
// unloaded (a host that unloads it, or ends, without the last DbTerminate).
// The system's loader lock is held then: freeing a library or waiting for
// another thread could deadlock the host. So the legacy driver is not called
// and neither library is given back; both are left to the system, which frees
// them with the process. The last DbTerminate releases both.
Driver::~Driver() { logging_.leaveLibraryLoaded(); }

Driver& Driver::instance() {
  static Driver driver(platform::currentModule(), Env::Default());
  return driver;
}

std::int32_t Driver::useCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return useCount_;
}

DbError Driver::initialize(const DbInitInfo* info, const char16_t* languageCode,
                           ErrorInfo** error) {
  if (info == nullptr) return DbError_InvalidArgument;
  std::lock_guard<std::mutex> guard(lock_);
  logonOption_.store(info->logonOption, std::memory_order_relaxed);
  if (++useCount_ != 1) return DbError_Success;

  logging_.start(kLoggingLevelAsSet, 0);
  if (!resources_) {
    resources_.reset(new (std::nothrow) ResDllMgr(env_));
    if (!resources_) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return DbError_GeneralFailure;
    }
  }
  resources_->initialize(u"VLDB_P2S", module_);

  LegacyErrorText text;
  const LegacyResult result(legacy_.initialize(module_, text, languageCode));
  if (result.ok()) return DbError_Success;
  return finish(result, text, error);
}

DbError Driver::terminate(const char16_t* languageCode, ErrorInfo** error) {
  // The last DbTerminate must end the driver even when the language step has
  // no memory for its conversion; that step is then left out.
  ExportFrame frame(*this, languageCode, error, LanguageStepShortOfMemory::leftOut);
  LegacyResult result;
  std::lock_guard<std::mutex> guard(lock_);
  // An unmatched DbTerminate changes nothing: the count never goes below
  // zero, so the next DbInitialize initialises the driver again.
  if (useCount_ <= 0) return DbError_Success;
  if (--useCount_ == 0) {
    if (legacy_.has(OLD_DB::SQLTermPhysicalDatabaseIndex))
      result = frame.call<OLD_DB::SQLTermPhysicalDatabaseIndex>();
    legacy_.unload();
    if (resources_) {
      resources_->terminate();
      resources_.reset();
    }
    processLanguage_.replace(nullptr);
    logging_.stop();
  }
  return frame.finish(result);
}

std::int32_t Driver::isThreadSafe() {
  LegacyErrorText text;
  if (legacy_.load(module_, text) != OLD_DB::physDbSuccess) return 0;
  std::int16_t threadSafeMode = 0;
  // Without the entry point the mode stays 0: not thread-safe.
  legacy_.call<OLD_DB::SQLGetThreadSafeModeForDriverIndex>(nullptr, nullptr, &threadSafeMode,
                                                           text.data());
  return threadSafeMode == 1 ? 1 : 0;
}

DbError Driver::getInfo(ServerHandle* server, std::int32_t infoType, std::int32_t* value,
                        ErrorInfo** error) {
  if (value == nullptr) return DbError_InvalidArgument;
  if (!legacy_.has(OLD_DB::SQLGetCapabilityIndex)) return DbError_NotSupported;
  ExportFrame frame(*this, server, error);
  if (infoType == kInfoTypeJoinOptions16 || infoType == kInfoTypeJoinOptions17) {
    JoinOptions options;
    LegacyResult result = frame.fetchJoinOptions(options);
    if (!result.ok()) return frame.finish(result);
    *value = infoType == kInfoTypeJoinOptions16 ? options.type16 : options.type17;
    return DbError_Success;
  }
  if (infoType == kInfoTypeQuoteCharacters) return quoteCharacters(frame, server, value);
  return capability(frame, server, infoType, value);
}

DbError Driver::quoteCharacters(ExportFrame& frame, ServerHandle* server, std::int32_t* value) {
  if (!legacy_.has(OLD_DB::SQLGetQuoteCharInfoFromServerIndex)) return DbError_NoValue;
  char* quotes = nullptr;
  LegacyResult result = frame.call<OLD_DB::SQLGetQuoteCharInfoFromServerIndex>(
      server ? server->connectionHandle() : 0, &quotes);
  if (!result.ok()) return frame.finish(result);
  if (quotes == nullptr) return DbError_NoValue;
  // Given back when present; its result is of no use to the host.
  LegacyHandOut<OLD_DB::SQLFreeQuoteCharInfoFromServerIndex, char*> handedOut(legacy_);
  handedOut.hold(quotes);
  // Each quote byte is sign-extended to 16 bits, as the host expects.
  auto extend = [](char byte) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(byte)));
  };
  std::uint16_t opening = extend(quotes[0]);
  std::uint16_t closing = quotes[0] != '\0' && quotes[1] != '\0' ? extend(quotes[1]) : opening;
  *value = static_cast<std::int32_t>((static_cast<std::uint32_t>(closing) << 16) | opening);
  handedOut.release(frame.text());
  return DbError_Success;
}

DbError Driver::capability(ExportFrame& frame, ServerHandle* server, std::int32_t infoType,
                           std::int32_t* value) {
  std::int32_t answer = 0;
  LegacyResult result = frame.call<OLD_DB::SQLGetCapabilityIndex>(
      server ? server->logonRecord() : nullptr, server ? server->connectionHandle() : 0,
      legacyCapability(infoType), &answer);
  if (!result.ok()) return frame.finish(result);
  if (answer == 1) {
    *value = 1;
    return DbError_Success;
  }
  *value = 0;
  return DbError_NoValue;
}

DbError Driver::fetchDatabaseType(const char16_t* languageCode, char16_t** databaseType,
                                  ErrorInfo** error) {
  if (databaseType == nullptr) return DbError_InvalidArgument;
  {
    std::lock_guard<std::mutex> guard(lock_);
    processLanguage_.replace(languageCode);
  }
  if (!legacy_.has(OLD_DB::SQLFetchDatabaseNameVer17Index) ||
      !legacy_.has(OLD_DB::SQLFreeDatabaseNameVer17Index))
    return DbError_NotSupported;
  ExportFrame frame(*this, languageCode, error);
  constexpr std::int16_t kCapacity = 10;
  char* names[kCapacity] = {};
  std::int16_t count = 0;
  char buffer[64] = {};
  LegacyResult result =
      frame.call<OLD_DB::SQLFetchDatabaseNameVer17Index>(names, kCapacity, &count, buffer);
  if (!result.ok()) return frame.finish(result);
  if (count == 0) return DbError_NoDatabaseName;
  LegacyHandOut<OLD_DB::SQLFreeDatabaseNameVer17Index, char**, std::int16_t> handedOut(legacy_);
  handedOut.hold(names, count);
  auto wide = wideFromNarrow(names[0], frame.codePage());
  char16_t* copy = wide ? hostDuplicateWide(wide->data(), wide->size()) : nullptr;
  if (wide && copy == nullptr) {
    handedOut.release(frame.text());
    return DbError_OutOfMemory;
  }
  result = handedOut.release(frame.text());
  // A host does not free what comes with a failure: the name is handed
  // over only with success.
  if (mapLegacyResult(result) != DbError_Success) {
    hostFree(copy);
  } else {
    *databaseType = copy;
  }
  return frame.finish(result);
}

void Driver::languageStepFor(const ServerHandle* server) {
  if (server != nullptr) legacy_.setLanguageCode(server->legacyLanguageCode());
}

DbError Driver::finish(LegacyResult result, const LegacyErrorText& text, ErrorInfo** error) {
  return finish(result, std::u16string_view(text.data(), text.length()), error);
}

DbError Driver::finish(LegacyResult result, std::u16string_view message, ErrorInfo** error) {
  DbError code = mapLegacyResult(result);
  if (code != DbError_Success && logging_.levelEnabled(kLevelError)) {
    std::u16string trace = u"Error: message=" + std::u16string(message) + u", DbError=" +
                           wideFromUtf8(std::to_string(code));
    logging_.trace(kConvertSource, __LINE__, trace.c_str(), kLevelError);
  }
  return convertLegacyResult(result, message, error);
}

}  // namespace vldb
