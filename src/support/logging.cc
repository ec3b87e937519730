// The logging binding: finding, loading and releasing the logging library,
// the level test, and forwarding traces and assertion records to it.

#include "support/logging.h"

#include "support/code_pages.h"
#include "support/wide_string.h"

namespace vldb {

namespace {

constexpr char16_t kRegistryKey[] =
    u"Software\\Norvane\\Suite 12.0\\Velora Reports\\";
constexpr char16_t kRegistryValue[] = u"CommonFiles";

// The setting is read into a 260-byte buffer, terminator included; a longer
// value does not fit and counts as missing.
constexpr std::size_t kValueBufferBytes = 260;

// Traces and level questions promise to take no lock: the flags and entry
// points they read must be lock-free atomics on every target.
static_assert(std::atomic<bool>::is_always_lock_free &&
                  std::atomic<GetLoggingLevelFn>::is_always_lock_free &&
                  std::atomic<RuntimeInfoToLogfileFn>::is_always_lock_free,
              "the trace path must not lock");

// The Logging registered as the process's assertion sink.
std::atomic<const Logging*> gSink{nullptr};

template <typename Fn>
Fn symbol(Env& env, platform::ModuleHandle library, const char* name) {
  return reinterpret_cast<Fn>(env.findSymbol(library, name));
}

}  // namespace

namespace logging_internal {

std::atomic<bool> assertionsOn{false};

void forwardAssertion(const char* source, int line, const char* expression) {
  const Logging* sink = gSink.load(std::memory_order_acquire);
  if (sink != nullptr && sink->assertionsEnabled())
    sink->assertion(source, line, expression);
}

}  // namespace logging_internal

Logging::Logging(Env& env) : env_(env) {}

Logging::~Logging() {
  stop();
  // A sink that never stopped (still registered after a failed start, say)
  // must not outlive this object.
  const Logging* self = this;
  if (gSink.compare_exchange_strong(self, nullptr))
    logging_internal::assertionsOn.store(false);
}

void Logging::start(int level, int second) {
  auto settled = [&] { return (bound() || failed()) && level < 0; };
  if (settled()) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (settled()) return;
  bindLocked(level, second);
}

void Logging::bindLocked(int level, int second) {
  std::optional<std::u16string> directory =
      env_.machineRegistryString(kRegistryKey, kRegistryValue);
  if (!directory || (directory->size() + 1) * sizeof(char16_t) >
                        kValueBufferBytes) {
    failed_.store(true, std::memory_order_release);
    return;
  }

  // The directory, then the file name; a directory stored without its
  // trailing separator gets one.
  std::optional<std::string> path =
      narrowFromWide(withTrailingSeparator(*directory).c_str(), platform::conversionCodePage());
  if (!path) {
    failed_.store(true, std::memory_order_release);
    return;
  }
  *path += platform::sharedLibraryName("vllogger");

  library_ = env_.loadLibrary(*path);
  if (library_ != nullptr) {
    initializeLogger_ = symbol<InitializeLoggerFn>(env_, library_, "InitializeLogger");
    assertToLogfile_ = symbol<AssertToLogfileFn>(env_, library_, "AssertToLogfile");
    runtimeInfoToLogfile_ = symbol<RuntimeInfoToLogfileFn>(env_, library_, "RuntimeInfoToLogfile");
    runtimeInfoToLogfileA_ =
        symbol<RuntimeInfoToLogfileAFn>(env_, library_, "RuntimeInfoToLogfileA");
    runtimeInfoToLogfileBinary_ =
        symbol<RuntimeInfoToLogfileBinaryFn>(env_, library_, "RuntimeInfoToLogfileBinary");
    runtimeInfoToLogfileArglist_ =
        symbol<RuntimeInfoToLogfileArglistFn>(env_, library_, "RuntimeInfoToLogfileArglist");
    getLoggingLevel_ = symbol<GetLoggingLevelFn>(env_, library_, "GetLoggingLevel");
    setLoggingLevel_ = symbol<SetLoggingLevelFn>(env_, library_, "SetLoggingLevel");
  }

  InitializeLoggerFn initialize = initializeLogger_.load();
  if (library_ == nullptr || initialize == nullptr) {
    // Failed for good: stop() never runs for a failed binding, so a library
    // without InitializeLogger is given back here rather than left loaded.
    clearEntryPoints();
    if (library_ != nullptr) env_.freeLibrary(library_);
    library_ = nullptr;
    failed_.store(true, std::memory_order_release);
    return;
  }

  std::uint8_t flag = 0;
  initialize(&flag, level, second);
  assertionFlag_.store(flag != 0, std::memory_order_release);
  bound_.store(true, std::memory_order_release);

  gSink.store(this, std::memory_order_release);
  logging_internal::assertionsOn.store(flag != 0, std::memory_order_release);
}

void Logging::stop() {
  if (!bound() || failed()) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (!bound() || failed()) return;

  switchOffLocked();
  env_.freeLibrary(library_);
  library_ = nullptr;
}

void Logging::leaveLibraryLoaded() {
  if (!bound() || failed()) return;
  switchOffLocked();
  library_ = nullptr;
}

// REQUIRES: lock_ held, or no other thread using this binding.
void Logging::switchOffLocked() {
  // Traces and assertions read these without the lock: switch them off
  // before the library goes away.
  const Logging* self = this;
  if (gSink.compare_exchange_strong(self, nullptr))
    logging_internal::assertionsOn.store(false, std::memory_order_release);
  bound_.store(false, std::memory_order_release);
  assertionFlag_.store(false, std::memory_order_release);
  clearEntryPoints();
}

void Logging::clearEntryPoints() {
  initializeLogger_ = nullptr;
  assertToLogfile_ = nullptr;
  runtimeInfoToLogfile_ = nullptr;
  runtimeInfoToLogfileA_ = nullptr;
  runtimeInfoToLogfileBinary_ = nullptr;
  runtimeInfoToLogfileArglist_ = nullptr;
  getLoggingLevel_ = nullptr;
  setLoggingLevel_ = nullptr;
}

int Logging::effectiveLevel() const {
  GetLoggingLevelFn getLevel = getLoggingLevel_.load();
  const int level = getLevel != nullptr ? getLevel() : 0;
  return level < kLevelCap ? level : kLevelCap;
}

bool Logging::levelEnabled(int level) const {
  if (!bound() || failed()) return false;
  return level <= effectiveLevel();
}

void Logging::trace(const char* source, int line, const char16_t* text,
                    int level) const {
  if (!levelEnabled(level)) return;
  RuntimeInfoToLogfileFn write = runtimeInfoToLogfile_.load();
  if (write != nullptr) write(source, line, text, level);
}

void Logging::assertion(const char* source, int line,
                        const char* expression) const {
  AssertToLogfileFn write = assertToLogfile_.load();
  if (write != nullptr) write(source, line, expression);
}

}  // namespace vldb
