// Driver lifecycle, the driver-level questions and the end of every export.

#include "driver/driver.h"

#include <string>

#include "driver/server_handle.h"
#include "support/host_memory.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr const char* kSource = "vldb_p2s";
constexpr const char* kConvertSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";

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

// Which join-option value a legacy join-option code sets, and the bit.
struct JoinOptionBit {
  bool forType17;
  std::int32_t bit;
};

bool joinOptionBit(std::int16_t code, JoinOptionBit& out) {
  switch (code) {
    case 3: out = {true, 0x04}; return true;
    case 4: out = {false, 0x02}; return true;
    case 5: out = {false, 0x04}; return true;
    case 6: out = {false, 0x08}; return true;
    case 7: out = {true, 0x40}; return true;
    case 8: out = {true, 0x10}; return true;
    case 9: out = {true, 0x80}; return true;
    case 10: out = {true, 0x20}; return true;
    case 11: out = {true, 0x08}; return true;
    default: return false;
  }
}

}  // namespace

Driver::Driver(platform::ModuleHandle module, LibraryLoader& loader, Logging::System loggingSystem)
    : module_(module), logging_(std::move(loggingSystem)), legacy_(loader, processLanguage_) {}

// Unloading the driver library destroys the binding without calling the
// legacy driver.
Driver::~Driver() = default;

Driver& Driver::instance() {
  static Driver driver(platform::currentModule(), LibraryLoader::system());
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

  logging_.start(-1, 0);
  if (!resources_) {
    resources_.reset(new (std::nothrow) ResDllMgr());
    if (!resources_) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return DbError_GeneralFailure;
    }
  }
  resources_->initialize(u"VLDB_P2S", module_);

  LegacyErrorText text;
  OLD_DB::PhysDbError result = legacy_.initialize(module_, text, languageCode);
  if (result == 0) return DbError_Success;
  return finish(result, text, error);
}

DbError Driver::terminate(const char16_t* languageCode, ErrorInfo** error) {
  languageStep(languageCode);
  LegacyErrorText text;
  OLD_DB::PhysDbError result = 0;
  std::lock_guard<std::mutex> guard(lock_);
  // An unmatched DbTerminate changes nothing: the count never goes below
  // zero, so the next DbInitialize initialises the driver again.
  if (useCount_ <= 0) return DbError_Success;
  if (--useCount_ == 0) {
    if (auto term = legacy_.get<OLD_DB::SQLTermPhysicalDatabaseIndex>()) result = term(text.data());
    legacy_.unload();
    if (resources_) {
      resources_->terminate();
      resources_.reset();
    }
    processLanguage_.replace(nullptr);
    logging_.stop();
  }
  return finish(result, text, error);
}

std::int32_t Driver::isThreadSafe() {
  LegacyErrorText text;
  if (legacy_.load(module_, text) != 0) return 0;
  auto mode = legacy_.get<OLD_DB::SQLGetThreadSafeModeForDriverIndex>();
  if (mode == nullptr) return 0;
  std::int16_t threadSafeMode = 0;
  mode(nullptr, nullptr, &threadSafeMode, text.data());
  return threadSafeMode == 1 ? 1 : 0;
}

DbError Driver::getInfo(ServerHandle* server, std::int32_t infoType, std::int32_t* value,
                        ErrorInfo** error) {
  if (value == nullptr) return DbError_InvalidArgument;
  if (!legacy_.has(OLD_DB::SQLGetCapabilityIndex)) return DbError_NotSupported;
  languageStepFor(server);
  LegacyErrorText text;
  if (infoType == 16 || infoType == 17) {
    std::int32_t joinOptions17 = 0, joinOptions16 = 0;
    OLD_DB::PhysDbError result = fetchJoinOptions(joinOptions17, joinOptions16, text);
    if (result != 0 && result != 8) return finish(result, text, error);
    *value = infoType == 16 ? joinOptions16 : joinOptions17;
    return DbError_Success;
  }
  if (infoType == 18) return quoteCharacters(server, value, error);
  return capability(server, infoType, value, error);
}

DbError Driver::quoteCharacters(ServerHandle* server, std::int32_t* value, ErrorInfo** error) {
  auto getQuotes = legacy_.get<OLD_DB::SQLGetQuoteCharInfoFromServerIndex>();
  if (getQuotes == nullptr) return DbError_NoValue;
  LegacyErrorText text;
  char* quotes = nullptr;
  OLD_DB::PhysDbError result =
      getQuotes(server ? server->connectionHandle() : 0, &quotes, text.data());
  if (result != 0) return finish(result, text, error);
  if (quotes == nullptr) return DbError_NoValue;
  // Each quote byte is sign-extended to 16 bits, as the host expects.
  auto extend = [](char byte) {
    return static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(byte)));
  };
  std::uint16_t opening = extend(quotes[0]);
  std::uint16_t closing = quotes[0] != '\0' && quotes[1] != '\0' ? extend(quotes[1]) : opening;
  *value = static_cast<std::int32_t>((static_cast<std::uint32_t>(closing) << 16) | opening);
  if (auto freeQuotes = legacy_.get<OLD_DB::SQLFreeQuoteCharInfoFromServerIndex>())
    freeQuotes(quotes, text.data());
  return DbError_Success;
}

DbError Driver::capability(ServerHandle* server, std::int32_t infoType, std::int32_t* value,
                           ErrorInfo** error) {
  LegacyErrorText text;
  std::int32_t answer = 0;
  OLD_DB::PhysDbError result = legacy_.get<OLD_DB::SQLGetCapabilityIndex>()(
      server ? server->logonRecord() : nullptr, server ? server->connectionHandle() : 0,
      legacyCapability(infoType), &answer, text.data());
  if (result != 0) return finish(result, text, error);
  if (answer == 1) {
    *value = 1;
    return DbError_Success;
  }
  *value = 0;
  return DbError_NoValue;
}

OLD_DB::PhysDbError Driver::fetchJoinOptions(std::int32_t& joinOptions17,
                                             std::int32_t& joinOptions16,
                                             LegacyErrorText& text) {
  auto fetch = legacy_.get<OLD_DB::SQLFetchJoinOptionInfoIndex>();
  auto release = legacy_.get<OLD_DB::SQLFreeJoinOptionInfoIndex>();
  if (fetch == nullptr || release == nullptr) return 0;
  joinOptions17 = 0;
  joinOptions16 = 1;
  constexpr std::int16_t kCapacity = 10;
  std::int16_t* options[kCapacity] = {};
  std::int16_t count = 0;
  OLD_DB::PhysDbError result = fetch(options, kCapacity, &count, text.data());
  if (result != 0) return result;
  // The legacy driver's count is clamped to the array it was given.
  std::int16_t used = count < 0 ? 0 : (count > kCapacity ? kCapacity : count);
  for (std::int16_t i = 0; i < used; ++i) {
    JoinOptionBit bit;
    if (options[i] == nullptr || !joinOptionBit(*options[i], bit)) continue;
    (bit.forType17 ? joinOptions17 : joinOptions16) |= bit.bit;
  }
  return release(options, count, text.data());
}

DbError Driver::fetchDatabaseType(const char16_t* languageCode, char16_t** databaseType,
                                  ErrorInfo** error) {
  if (databaseType == nullptr) return DbError_InvalidArgument;
  {
    std::lock_guard<std::mutex> guard(lock_);
    processLanguage_.replace(languageCode);
  }
  std::uint32_t codePage = currentCodePage();
  auto fetch = legacy_.get<OLD_DB::SQLFetchDatabaseNameVer17Index>();
  auto release = legacy_.get<OLD_DB::SQLFreeDatabaseNameVer17Index>();
  if (fetch == nullptr || release == nullptr) return DbError_NotSupported;
  languageStep(languageCode);
  LegacyErrorText text;
  constexpr std::int16_t kCapacity = 10;
  char* names[kCapacity] = {};
  std::int16_t count = 0;
  char buffer[64] = {};
  OLD_DB::PhysDbError result = fetch(names, kCapacity, &count, buffer, text.data());
  if (result == 0 && count == 0) return DbError_NoDatabaseName;
  if (result == 0) {
    auto wide = wideFromNarrow(names[0], codePage);
    char16_t* copy = wide ? hostDuplicateWide(wide->data(), wide->size()) : nullptr;
    if (wide && copy == nullptr) {
      release(names, count, text.data());
      return DbError_OutOfMemory;
    }
    result = release(names, count, text.data());
    // A host does not free what comes with a failure: the name is handed
    // over only with success.
    if (mapLegacyResult(result) != 0) {
      hostFree(copy);
    } else {
      *databaseType = copy;
    }
  }
  return finish(result, text, error);
}

void Driver::languageStepFor(const ServerHandle* server) {
  if (server != nullptr) legacy_.setLanguageCode(server->legacyLanguageCode());
}

DbError Driver::finish(OLD_DB::PhysDbError result, const LegacyErrorText& text, ErrorInfo** error) {
  return finish(result, std::u16string_view(text.data(), text.length()), error);
}

DbError Driver::finish(OLD_DB::PhysDbError result, std::u16string_view message,
                       ErrorInfo** error) {
  DbError code = mapLegacyResult(result);
  if (code != 0 && logging_.levelEnabled(kLevelError)) {
    std::u16string trace = u"Error: message=" + std::u16string(message) + u", DbError=" +
                           wideFromUtf8(std::to_string(code));
    logging_.trace(kConvertSource, __LINE__, trace.c_str(), kLevelError);
  }
  return convertLegacyResult(result, message, error);
}

}  // namespace vldb
