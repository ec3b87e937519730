// The binding of the logging library and the driver's assertion helper.
//
// `Logging` finds the logging library through the machine-wide setting
// "CommonFiles" (a directory, with or without its trailing separator), loads
// it, binds its eight entry points and forwards traces and assertion records
// to it. When the setting or the library is missing, logging is off for
// good: the failed state is never retried with the level -1 that the driver
// passes. The last DbTerminate gives the library back (stop); the driver's
// unload leaves it loaded (leaveLibraryLoaded).
//
// Thread safety: start() and stop() run under the logging lock. Traces,
// level questions and assertions take no lock; they read the flags and entry
// points, which are atomics, as they stand.
//
// Assertions: every part of the driver records a failed expression with
// VLDB_RECORD_ASSERTION(source, "FALSE") (or recordAssertion). The started
// Logging registers itself as the process's assertion sink, so model code
// needs no reference to the driver; when assertion logging is off an
// assertion costs one relaxed atomic load.

#ifndef VLDB_SUPPORT_LOGGING_H_
#define VLDB_SUPPORT_LOGGING_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <vllogger/vllogger.h>

#include "platform/env.h"
#include "platform/platform.h"

namespace vldb {

// Trace levels used by the driver.
constexpr int kLevelError = 1;
constexpr int kLevelLogon = 10;
constexpr int kLevelCalls = 20;

class Logging {
 public:
  // The levels above this one are never written, whatever the library says.
  static constexpr int kLevelCap = 20;

  // The registry value, the library and its entry points are reached through
  // `env`, which outlives this binding.
  explicit Logging(Env& env);
  Logging(const Logging&) = delete;
  Logging& operator=(const Logging&) = delete;
  ~Logging();  // stops

  // Binds the library unless bound, or failed with a negative level.
  void start(int level, int second);
  // Releases the library when bound.
  void stop();
  // Switches logging off and forgets the library without giving it back: the
  // library stays loaded until the process ends. For the driver library's
  // unload, when no lock may be waited for and no library freed.
  // REQUIRES: no other thread uses this binding.
  void leaveLibraryLoaded();

  bool levelEnabled(int level) const;
  void trace(const char* source, int line, const char16_t* text,
             int level) const;
  // REQUIRES: the caller has tested assertionsEnabled().
  void assertion(const char* source, int line, const char* expression) const;

  bool bound() const { return bound_.load(std::memory_order_acquire); }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  bool assertionsEnabled() const {
    return assertionFlag_.load(std::memory_order_acquire);
  }

 private:
  int effectiveLevel() const;
  void bindLocked(int level, int second);
  void clearEntryPoints();
  void switchOffLocked();

  Env& env_;
  std::mutex lock_;                    // the logging lock
  platform::ModuleHandle library_ = nullptr;  // under lock_
  std::atomic<bool> bound_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> assertionFlag_{false};

  std::atomic<InitializeLoggerFn> initializeLogger_{nullptr};
  std::atomic<AssertToLogfileFn> assertToLogfile_{nullptr};
  std::atomic<RuntimeInfoToLogfileFn> runtimeInfoToLogfile_{nullptr};
  std::atomic<RuntimeInfoToLogfileAFn> runtimeInfoToLogfileA_{nullptr};
  std::atomic<RuntimeInfoToLogfileBinaryFn> runtimeInfoToLogfileBinary_{
      nullptr};
  std::atomic<RuntimeInfoToLogfileArglistFn> runtimeInfoToLogfileArglist_{
      nullptr};
  std::atomic<GetLoggingLevelFn> getLoggingLevel_{nullptr};
  std::atomic<SetLoggingLevelFn> setLoggingLevel_{nullptr};
};

namespace logging_internal {
// True while a started Logging with assertion logging on is the sink.
extern std::atomic<bool> assertionsOn;
void forwardAssertion(const char* source, int line, const char* expression);
}  // namespace logging_internal

// Records a failed expression through the started logging binding; nothing
// happens when assertion logging is off. Execution always continues.
inline void recordAssertion(const char* source, int line,
                            const char* expression) {
  if (!logging_internal::assertionsOn.load(std::memory_order_relaxed)) return;
  logging_internal::forwardAssertion(source, line, expression);
}

}  // namespace vldb

#define VLDB_RECORD_ASSERTION(source, expression) \
  ::vldb::recordAssertion((source), __LINE__, (expression))

#endif  // VLDB_SUPPORT_LOGGING_H_
