// The driver as a whole: process-wide state and the driver-level exports.
//
// One Driver holds everything the process shares: the use count of
// DbInitialize/DbTerminate, the logon option, the legacy binding, the
// process language with its code page, logging and the resource strings.
// The exports reach one static instance; each test builds its own Driver over
// a scripted legacy library, so tests never share hidden state.
//
// Locks: the driver lock is held through DbInitialize and DbTerminate and
// while DbFetchDatabaseType replaces the process language. Everything else
// runs without it; whether the host may call in from several threads at once
// is what IsThreadSafe answers from the legacy driver.

#ifndef VLDB_DRIVER_DRIVER_H_
#define VLDB_DRIVER_DRIVER_H_

#include <vldb/vldb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "driver/errors.h"
#include "driver/preqe_dll.h"
#include "platform/env.h"
#include "platform/platform.h"
#include "support/code_pages.h"
#include "support/logging.h"
#include "support/resource_strings.h"

namespace vldb {

class ExportFrame;
class ServerHandle;

class Driver {
 public:
  // `module` is the driver library's own module (it names the legacy
  // library); `env`, which outlives the driver, reaches libraries, the
  // environment and the registry for both the legacy and the logging binding.
  Driver(platform::ModuleHandle module, Env& env);
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  // Runs while the driver library is unloaded: frees no library and waits for
  // no lock (see driver.cc).
  ~Driver();

  // The instance the exports use.
  static Driver& instance();

  DbError initialize(const DbInitInfo* info, const char16_t* languageCode, ErrorInfo** error);
  DbError terminate(const char16_t* languageCode, ErrorInfo** error);
  std::int32_t isThreadSafe();
  DbError getInfo(ServerHandle* server, std::int32_t infoType, std::int32_t* value,
                  ErrorInfo** error);
  DbError fetchDatabaseType(const char16_t* languageCode, char16_t** databaseType,
                            ErrorInfo** error);

  // ---- What the frame of every export uses (export_frame.h) ----

  // The language step: hands the connection's language code to the legacy
  // driver (an empty or null code causes no legacy call).
  void languageStep(const char16_t* languageCode) { legacy_.setLanguageCode(languageCode); }
  // The same with the language code of a connection, converted when it was
  // set; a null server causes no legacy call.
  void languageStepFor(const ServerHandle* server);

  // The conversion that ends every export (with its level-1 trace).
  DbError finish(LegacyResult result, const LegacyErrorText& text, ErrorInfo** error);
  // The same for the message of a wider buffer (the logon's).
  DbError finish(LegacyResult result, std::u16string_view message, ErrorInfo** error);

  // The code page of all narrow text crossing the legacy boundary.
  std::uint32_t currentCodePage() const { return processLanguage_.currentCodePage(); }

  PreQEDll& legacy() { return legacy_; }
  const PreQEDll& legacy() const { return legacy_; }
  Logging& logging() { return logging_; }
  ResDllMgr* resources() { return resources_.get(); }
  std::int32_t logonOption() const { return logonOption_.load(std::memory_order_relaxed); }
  std::int32_t useCount() const;

 private:
  DbError capability(ExportFrame& frame, ServerHandle* server, std::int32_t infoType,
                     std::int32_t* value);
  DbError quoteCharacters(ExportFrame& frame, ServerHandle* server, std::int32_t* value);

  platform::ModuleHandle module_;
  Env& env_;
  mutable std::mutex lock_;  // the driver lock
  std::int32_t useCount_ = 0;
  std::atomic<std::int32_t> logonOption_{0};
  ProcessLanguage processLanguage_;
  Logging logging_;
  std::unique_ptr<ResDllMgr> resources_;
  PreQEDll legacy_;
};

}  // namespace vldb

#endif  // VLDB_DRIVER_DRIVER_H_
