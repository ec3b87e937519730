// A Driver over the scripted legacy library, with logging switched off (no
// "CommonFiles" setting), for tests of the exports' behaviour.

#ifndef VLDB_TESTS_DRIVER_FIXTURE_H_
#define VLDB_TESTS_DRIVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>

#include "driver/driver.h"
#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {

inline Logging::System loggingSwitchedOff() {
  Logging::System system = Logging::platformSystem();
  system.registryString = [](const char16_t*, const char16_t*) {
    return std::optional<std::u16string>();
  };
  return system;
}

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() : driver(std::make_unique<Driver>(nullptr, legacy, loggingSwitchedOff())) {}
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
