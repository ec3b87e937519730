// A Driver over the scripted legacy library, which is also its Env, for tests
// of the exports' behaviour. Logging is off: the scripted Env has no
// "CommonFiles" setting.

#ifndef VLDB_TESTS_DRIVER_FIXTURE_H_
#define VLDB_TESTS_DRIVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/errors.h"
#include "driver/scripted/scripted_legacy.h"
#include "driver/standard_allocations.h"
#include "platform/env.h"
#include "support/wide_string.h"

namespace vldb::testing {

// The scripted library with a logging library beside it: the registry names
// the directory "/log/", and the logging library loaded from there writes at
// level 20 into `lines` ("source:level:text") and counts how often it is
// loaded and given back. Every other call goes on to the target. One
// LoggingEnv at a time.
class LoggingEnv : public EnvWrapper {
 public:
  explicit LoggingEnv(Env& target) : EnvWrapper(target) { current() = this; }
  ~LoggingEnv() override { current() = nullptr; }

  std::vector<std::string> lines;
  int loggerLoads = 0;
  int loggerFrees = 0;

  std::optional<std::u16string> machineRegistryString(const char16_t*, const char16_t*) override {
    return u"/log/";
  }
  platform::ModuleHandle loadLibrary(const std::string& path) override {
    if (path != "/log/" + platform::sharedLibraryName("vllogger"))
      return EnvWrapper::loadLibrary(path);
    ++loggerLoads;
    return logger();
  }
  void* findSymbol(platform::ModuleHandle module, const char* name) override {
    if (module != logger()) return EnvWrapper::findSymbol(module, name);
    if (std::strcmp(name, "InitializeLogger") == 0) return reinterpret_cast<void*>(&initialize);
    if (std::strcmp(name, "GetLoggingLevel") == 0) return reinterpret_cast<void*>(&loggingLevel);
    if (std::strcmp(name, "RuntimeInfoToLogfile") == 0) return reinterpret_cast<void*>(&trace);
    return nullptr;
  }
  void freeLibrary(platform::ModuleHandle module) override {
    if (module != logger()) return EnvWrapper::freeLibrary(module);
    ++loggerFrees;
  }

 private:
  static LoggingEnv*& current() {
    static LoggingEnv* env = nullptr;
    return env;
  }
  static platform::ModuleHandle logger() {
    static int token;
    return &token;
  }
  static int VLLOGGER_CDECL initialize(std::uint8_t* flag, std::int32_t, std::int32_t) {
    *flag = 0;
    return 1;
  }
  static std::int32_t VLLOGGER_API loggingLevel() { return 20; }
  static void VLLOGGER_API trace(const char* source, std::int32_t, const char16_t* text,
                                 std::int32_t level) {
    UncountedAllocations logger;  // the logging library's own
    current()->lines.push_back(std::string(source) + ":" + std::to_string(level) + ":" +
                               utf8FromWide(wideView(text)));
  }
};

// An export's call as a host makes it, in a test that keeps its own
// allocations uncounted: a std::bad_alloc from inside is answered with 10,
// as the export's guard does. The error record, if any, is given back.
template <class Body>
DbError asExport(ErrorInfo*& error, Body body) {
  DbError answer;
  try {
    CountedAllocations exportCall;
    answer = body();
  } catch (const std::bad_alloc&) {
    answer = DbError_OutOfMemory;
  }
  freeErrorInfo(error);
  error = nullptr;
  return answer;
}

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() : driver(std::make_unique<Driver>(nullptr, legacy)) {}
  ~DriverTest() override { freeErrorInfo(error); }

  DbError initialize(std::int32_t logonOption = 0, const char16_t* language = nullptr) {
    DbInitInfo info{0, 0, logonOption};
    return driver->initialize(&info, language, &error);
  }

  // The message of the error record, which is then given back.
  std::u16string takeMessage() {
    std::u16string message = error && error->message ? error->message : u"(no record)";
    freeErrorInfo(error);
    error = nullptr;
    return message;
  }

  ScriptedLegacy legacy;
  std::unique_ptr<Driver> driver;
  ErrorInfo* error = nullptr;
};

}  // namespace vldb::testing

#endif  // VLDB_TESTS_DRIVER_FIXTURE_H_
