// The scripted legacy library's Env side, its call log and its entry-point
// registry.

#include "driver/scripted/scripted_legacy.h"

#include <algorithm>
#include <stdexcept>

namespace vldb::testing {
namespace {

// Answers the driver's Env calls from the members of the current ScriptedLegacy and routes symbol
// lookups to plain functions. A permitted load hands out the address of a static token; findSymbol
// accepts only that token, turns a name into its index and reads the table, which is filled once
// on the first lookup. The functions found there reach their model through the file-wide pointer
// and report to enter(), which logs the call and decides whether it is scripted to fail.
ScriptedLegacy* currentScript = nullptr;

// The one library handle the scripted library hands out.
int libraryToken;

void* entryPoints[OLD_DB::entryPointCount] = {};

}  // namespace

void registerScriptedEntryPoint(OLD_DB::EntryPointIndex index, void* function) {
  entryPoints[index] = function;
}

void* scriptedEntryPoint(OLD_DB::EntryPointIndex index) {
  // A function-local static runs its initialiser once per process, and concurrent first lookups
  // wait for it, so the table is filled before it is read here. Later ScriptedLegacy instances
  // share it.
  static const bool registered = [] {
    registerReadingEntryPoints();
    registerFrameEntryPoints();
    registerCatalogEntryPoints();
    registerDataFileEntryPoints();
    registerLogonEntryPoints();
    registerServerCatalogEntryPoints();
    registerQueryEntryPoints();
    return true;
  }();
  (void)registered;
  return entryPoints[index];
}

std::string show(const char* text) { return text ? std::string(text) : std::string("(null)"); }
std::string show(std::int64_t value) { return std::to_string(value); }

std::string ScriptedLegacy::installedPath(const std::string& stem) {
  return std::string("/drivers") + platform::pathSeparator() + platform::sharedLibraryName(stem);
}

ScriptedLegacy::ScriptedLegacy() : EnvWrapper(Env::Default()) { currentScript = this; }

ScriptedLegacy::~ScriptedLegacy() {
  // A newer instance may have made itself current in the meantime; the check keeps the end of an
  // older one from unsetting it.
  if (currentScript == this) currentScript = nullptr;
}

ScriptedLegacy& ScriptedLegacy::current() {
  if (currentScript == nullptr) throw std::logic_error("no scripted legacy library");
  return *currentScript;
}

// The loader's work is the library's too: its allocations are never failed.

platform::ModuleHandle ScriptedLegacy::loadLibrary(const std::string& path) {
  UncountedAllocations library;
  std::lock_guard<std::mutex> guard(logLock);
  // Logged before the path is checked, so refused paths show up here too, while `loads` counts
  // only successes.
  loadAttempts.push_back(path);
  if (loadablePaths.count(path) == 0) return nullptr;
  ++loads;
  return &libraryToken;
}

void* ScriptedLegacy::findSymbol(platform::ModuleHandle module, const char* name) {
  UncountedAllocations library;
  if (module != &libraryToken) return nullptr;
  for (int i = 0; i < OLD_DB::entryPointCount; ++i) {
    if (std::string(OLD_DB::entryPointNames[i]) != name) continue;
    // Removal acts at lookup only: a pointer fetched earlier still works.
    if (removed.count(i) != 0) return nullptr;
    return scriptedEntryPoint(static_cast<OLD_DB::EntryPointIndex>(i));
  }
  return nullptr;
}

void ScriptedLegacy::freeLibrary(platform::ModuleHandle module) {
  if (module == &libraryToken) ++unloads;
}

std::string ScriptedLegacy::moduleFileName(platform::ModuleHandle) {
  UncountedAllocations library;
  return driverFileName;
}

std::optional<std::string> ScriptedLegacy::environmentVariable(const char* name) {
  UncountedAllocations library;
  auto found = environment.find(name);
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

std::optional<std::u16string> ScriptedLegacy::machineRegistryString(const char16_t*,
                                                                    const char16_t*) {
  return std::nullopt;
}

int ScriptedLegacy::count(const std::string& name) const {
  return static_cast<int>(
      std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
}

std::vector<std::string> ScriptedLegacy::names() const {
  std::vector<std::string> result;
  for (const auto& call : calls) result.push_back(call.name);
  return result;
}

// The pointer aims into `calls`, so logging another call may invalidate it.
const ScriptedLegacy::Call* ScriptedLegacy::last(const std::string& name) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

bool ScriptedLegacy::enter(OLD_DB::EntryPointIndex index, std::vector<std::string> arguments,
                           char16_t* errorText, OLD_DB::PhysDbError& result) {
  std::lock_guard<std::mutex> guard(logLock);
  calls.push_back({OLD_DB::entryPointNames[index], std::move(arguments)});
  // Failing calls count too. With fromCall 3, calls 1 and 2 return false and leave `result`
  // untouched; call 3 and later ones fail.
  const int nth = ++callsMade[index];
  auto failure = failures.find(index);
  if (failure == failures.end() || nth < failure->second.fromCall) return false;
  // Nothing here limits the copy: the buffer must hold the message's size plus one unit.
  if (errorText != nullptr) {
    std::copy(failure->second.message.begin(), failure->second.message.end(), errorText);
    errorText[failure->second.message.size()] = u'\0';
  }
  result = failure->second.result;
  return true;
}

}  // namespace vldb::testing
