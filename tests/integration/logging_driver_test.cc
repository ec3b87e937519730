// The driver library as a host loads it, with logging found (or not) through
// the "CommonFiles" value: error traces reach the log file while logging is
// on, nothing after the last DbTerminate, a missing value or logging library
// leaves the driver working with logging off for good, and a host that
// unloads the driver without the last DbTerminate ends normally.
//
// The driver keeps its logging state for the life of the process, so each
// test here runs in a process of its own (see CMakeLists.txt).

#include <gtest/gtest.h>
#include <vldb/exports.h>
#include <vllogger/vllogger.h>

#include <string>
#include <vector>

#include "integration/installed_driver.h"
#include "integration/logging_settings.h"
#include "platform/platform.h"

namespace vldb {
namespace {

using namespace testing;  // the settings and the installed driver

constexpr char kConvertTrace[] =
    " level=1 dbcomponents\\dbdll\\vldb2preQE\\convert:";

// The driver installed over the tests' legacy library "loglegacy".
class LoggingDriver : public InstalledDriver {
 public:
  LoggingDriver()
      : InstalledDriver(programDirectory() + platform::sharedLibraryName("vldb_loglegacy")) {}

  bool ready() const { return loaded() && get<DbGetInfoProc>("DbGetInfo"); }

  // A capability question, which the tests' legacy driver always fails.
  Answer capability() const {
    int32_t value = 0;
    return answer([&](ErrorInfo** e) {
      return get<DbGetInfoProc>("DbGetInfo")(nullptr, 1, &value, e);
    });
  }
};

const Answer kCapabilityFailed{220, u"capability failed"};
const Answer kTerminateFailed{220, u"terminate failed"};

class LoggingDriverTest : public LoggingSettingsTest {
 protected:
  // The driver works as usual when logging is off, and logging stays off
  // once the library can be found.
  void expectWorkingWithoutLogging(const std::string& logName) {
    const std::string file = freshLogFile(logName);
    applyLogSettings(LogSettings{file, 20, true});
    {
      LoggingDriver driver;
      ASSERT_TRUE(driver.ready());
      EXPECT_EQ(driver.initialize().code, 0);
      EXPECT_EQ(driver.capability(), kCapabilityFailed);

      ASSERT_TRUE(setCommonFiles(programDirectory()));
      EXPECT_EQ(driver.terminate(), kTerminateFailed);
      EXPECT_EQ(driver.initialize().code, 0);
      EXPECT_EQ(driver.capability(), kCapabilityFailed);
      EXPECT_EQ(driver.terminate(), kTerminateFailed);
    }
    EXPECT_TRUE(readLines(file).empty());
  }
};

TEST_F(LoggingDriverTest, ErrorsAreTracedUntilTheLastTerminate) {
  ASSERT_TRUE(setCommonFiles(programDirectory()));
  const std::string file = freshLogFile("logging_driver_traces");
  applyLogSettings(LogSettings{file, 50, true});
  {
    LoggingDriver driver;
    ASSERT_TRUE(driver.ready());
    EXPECT_EQ(driver.initialize().code, 0);
    EXPECT_EQ(driver.initialize().code, 0);
    EXPECT_EQ(driver.capability(), kCapabilityFailed);            // traced
    EXPECT_EQ(driver.terminate(), (Answer{0, std::nullopt}));
    EXPECT_EQ(driver.capability(), kCapabilityFailed);            // traced
    // The last DbTerminate stops logging before its own failure is
    // converted: that one is reported to the host but not traced.
    EXPECT_EQ(driver.terminate(), kTerminateFailed);

    // A later DbInitialize binds again.
    EXPECT_EQ(driver.initialize().code, 0);
    EXPECT_EQ(driver.capability(), kCapabilityFailed);            // traced
    EXPECT_EQ(driver.terminate(), kTerminateFailed);
  }

  const std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    const std::size_t at = line.find(kConvertTrace);
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NE(line.find(" Error: message=capability failed, DbError=220", at),
              std::string::npos)
        << line;
    // Line ends with the text: nothing after the code.
    EXPECT_EQ(line.substr(line.size() - 4), "=220") << line;
  }
}

TEST_F(LoggingDriverTest, WithoutTheCommonFilesValueTheDriverWorks) {
  ASSERT_TRUE(setCommonFiles(std::nullopt));
  expectWorkingWithoutLogging("logging_driver_no_value");
}

TEST_F(LoggingDriverTest, WithoutTheLoggingLibraryTheDriverWorks) {
  ASSERT_TRUE(setCommonFiles(programDirectory() + "no-such-directory" +
                             platform::pathSeparator()));
  expectWorkingWithoutLogging("logging_driver_no_library");
}

// Unloading the driver runs its static destructors under the system's
// loader lock, where freeing a library could deadlock the host: the logging
// library is left loaded, so it keeps the settings it read when the driver
// loaded it (one loaded afresh would read the new ones). The process then
// ends with the driver still initialised (ctest checks the exit status and
// a time limit).
TEST_F(LoggingDriverTest, UnloadedWithoutTerminateTheLoggingLibraryStaysLoaded) {
  ASSERT_TRUE(setCommonFiles(programDirectory()));
  const std::string file = freshLogFile("logging_driver_unload");
  applyLogSettings(LogSettings{file, 20, false});
  {
    LoggingDriver driver;
    ASSERT_TRUE(driver.ready());
    EXPECT_EQ(driver.initialize().code, 0);
    EXPECT_EQ(driver.capability(), kCapabilityFailed);  // traced
  }

  applyLogSettings(LogSettings{file, 5, false});
  platform::ModuleHandle logger =
      platform::loadLibrary(programDirectory() + platform::sharedLibraryName("vllogger"));
  ASSERT_NE(logger, nullptr);
  auto level = reinterpret_cast<GetLoggingLevelFn>(platform::findSymbol(logger, "GetLoggingLevel"));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level(), 20);
  platform::freeLibrary(logger);
  EXPECT_EQ(readLines(file).size(), 1u);
}

}  // namespace
}  // namespace vldb
