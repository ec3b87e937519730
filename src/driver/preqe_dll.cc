// Loading, binding, version check and initialisation of the legacy library.

#include "driver/preqe_dll.h"

#include <olddb/driver_needs.h>

#include <algorithm>

#include "driver/search_path.h"
#include "support/code_pages.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kSource = "dbcomponents\\dbdll\\vldb2preQE\\preqedll";

}  // namespace

void DriverLibrary::checkVersion(std::uint16_t major, std::uint16_t minor) {
  // No case clears the flag, so once a compact version has been seen it stays set for this object.
  switch (OLD_DB::fieldInfoRecords(major, minor)) {
    case OLD_DB::compactFieldInfoRecords: versionFlag_ = true; break;
    case OLD_DB::fullFieldInfoRecords: break;  // the flag stays as it was
    case OLD_DB::unknownInterfaceVersion: VLDB_RECORD_ASSERTION(kSource, "FALSE"); break;
  }
}

PreQEDll::PreQEDll(Env& env, const ProcessLanguage& codePage) : env_(env), codePage_(codePage) {}

OLD_DB::PhysDbError PreQEDll::load(platform::ModuleHandle module, LegacyErrorText&) {
  // The acquire load in loaded() pairs with the release store at the end of load: a thread that
  // sees true here also sees the filled entry-point table, without taking the lock.
  if (loaded()) return OLD_DB::physDbSuccess;
  std::lock_guard<std::mutex> guard(loadLock_);
  // Another thread may have loaded the library while this one waited.
  if (loaded_.load(std::memory_order_relaxed)) return OLD_DB::physDbSuccess;
  std::uint32_t codePage = codePage_.currentCodePage();
  LegacyLibraryName library = deriveLegacyLibraryName(env_.moduleFileName(module), codePage);
  platform::ModuleHandle handle = loadLegacyLibrary(library, env_, codePage);
  // Nothing has been stored yet, so a later call can try to load again.
  if (handle == nullptr) return OLD_DB::physDbNotLoaded;
  libraryHandle_ = handle;
  // A symbol that is not found leaves null in its slot, which is what has() and get() test.
  for (int i = 0; i < OLD_DB::entryPointCount; ++i)
    entryPoints_[i] = env_.findSymbol(handle, OLD_DB::entryPointNames[i]);
  if (has(OLD_DB::SQLFetchTableNameListWithDescriptionsIndex)) hasTableListWithDescriptions_ = true;
  // This must stay the last write; setting it earlier would let another thread use a table that is
  // still being filled.
  loaded_.store(true, std::memory_order_release);
  return OLD_DB::physDbSuccess;
}

OLD_DB::PhysDbError PreQEDll::initialize(platform::ModuleHandle module, LegacyErrorText& error) {
  return initialize(module, error, nullptr);
}

OLD_DB::PhysDbError PreQEDll::initialize(platform::ModuleHandle module, LegacyErrorText& error,
                                         const char16_t* languageCode) {
  if (!loaded()) {
    OLD_DB::PhysDbError result = load(module, error);
    if (result != OLD_DB::physDbSuccess) return result;
  }
  // The language is handed over before the other legacy calls of this method, the initialisation
  // included.
  setLanguageCode(languageCode);

  std::uint16_t major = 1, minor = 0;
  if (auto version = get<OLD_DB::PhysSQLVersionNumberIndex>()) {
    // A failed call may already have written to the two numbers, so both go back to 1.0 before the
    // version check.
    if (version(&major, &minor, error.data()) != OLD_DB::physDbSuccess) major = 1, minor = 0;
  }
  checkVersion(major, minor);
  compactFieldInfo_ = usesCompactFieldInfo();

  canReadRangeOfValues_ = 0;
  if (auto canRead = get<OLD_DB::SQLCanReadRangeOfValuesIndex>()) {
    // As with the version, a failed call may have left a value behind; 0 is restored.
    if (canRead(&canReadRangeOfValues_, error.data()) != OLD_DB::physDbSuccess)
      canReadRangeOfValues_ = 0;
  }

  auto init = get<OLD_DB::SQLInitPhysicalDatabaseIndex>();
  if (init == nullptr) {
    // Without its initialisation entry point the legacy driver cannot be used.
    error.set(u"The legacy driver library has no SQLInitPhysicalDatabase.");
    return OLD_DB::physDbNotSupported;
  }
  // A failure here does not unload the library: loaded() stays true, and the next initialize skips
  // load but repeats the version check and this call.
  return init(error.data());
}

OLD_DB::PhysDbError PreQEDll::unload() {
  std::lock_guard<std::mutex> guard(loadLock_);
  if (libraryHandle_ != nullptr) env_.freeLibrary(libraryHandle_);
  libraryHandle_ = nullptr;
  // With the table cleared, has() answers false and call() answers "not supported" instead of
  // jumping into a library that has been freed.
  std::fill(std::begin(entryPoints_), std::end(entryPoints_), nullptr);
  loaded_.store(false, std::memory_order_release);
  return OLD_DB::physDbSuccess;
}

LegacyLanguageCode::LegacyLanguageCode(const char16_t* code) {
  if (code == nullptr || code[0] == u'\0') return;
  wide_ = code;
  // An empty code returns above, so `narrow_` stays unset and no conversion is made for it.
  narrow_ = narrowFromWide(code, platform::conversionCodePage());
}

void PreQEDll::setLanguageCode(const char16_t* languageCode) {
  if (languageCode == nullptr || languageCode[0] == u'\0') return;
  // Every export comes through here: without SetPLangCode there is nothing
  // to convert the code for.
  if (!has(OLD_DB::SetPLangCodeIndex)) return;
  // The temporary makes the narrow form for this one call; callers that keep a LegacyLanguageCode
  // use the other overload and convert once.
  setLanguageCode(LegacyLanguageCode(languageCode));
}

void PreQEDll::setLanguageCode(const LegacyLanguageCode& languageCode) {
  if (languageCode.empty()) return;
  if (auto setCode = get<OLD_DB::SetPLangCodeIndex>()) setCode(languageCode.narrow());
}

}  // namespace vldb
