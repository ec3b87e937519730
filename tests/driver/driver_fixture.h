// A Driver over the scripted legacy library, which is also its Env, for tests
// of the exports' behaviour. Logging is off: the scripted Env has no
// "CommonFiles" setting.

#ifndef VLDB_TESTS_DRIVER_FIXTURE_H_
#define VLDB_TESTS_DRIVER_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>

#include "driver/driver.h"
#include "driver/scripted/scripted_legacy.h"

namespace vldb::testing {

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
