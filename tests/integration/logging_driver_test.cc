// The driver library as a host loads it, with logging found (or not) through
// the "CommonFiles" value: error traces reach the log file while logging is
// on, nothing after the last DbTerminate, and a missing value or logging
// library leaves the driver working with logging off for good.
//
// The driver keeps its logging state for the life of the process, so each
// test here runs in a process of its own (see CMakeLists.txt).

#include <gtest/gtest.h>
#include <vldb/exports.h>

#include <string>
#include <vector>

#include "integration/logging_settings.h"
#include "platform/platform.h"

namespace vldb {
namespace {

using namespace testing;  // the settings of logging_settings.h

constexpr char kConvertTrace[] =
    " level=1 dbcomponents\\dbdll\\vldb2preQE\\convert:";

// The driver installed over the tests' legacy library "loglegacy".
class InstalledDriver {
 public:
  InstalledDriver() {
    module_ = platform::loadLibrary(programDirectory() +
                                    platform::sharedLibraryName("vldb_loglegacy"));
    if (module_ == nullptr) return;
    initialize_ = reinterpret_cast<DbInitializeProc>(
        platform::findSymbol(module_, "DbInitialize"));
    terminate_ = reinterpret_cast<DbTerminateProc>(
        platform::findSymbol(module_, "DbTerminate"));
    getInfo_ = reinterpret_cast<DbGetInfoProc>(
        platform::findSymbol(module_, "DbGetInfo"));
    freeErrorInfo_ = reinterpret_cast<DbFreeErrorInfoProc>(
        platform::findSymbol(module_, "DbFreeErrorInfo"));
  }
  ~InstalledDriver() { platform::freeLibrary(module_); }

  bool ready() const {
    return initialize_ && terminate_ && getInfo_ && freeErrorInfo_;
  }

  DbError initialize() {
    DbInitInfo info{};
    ErrorInfo* error = nullptr;
    DbError code = initialize_(&info, u"", &error);
    freeErrorInfo_(error);
    return code;
  }

  // Result and message of a capability question, which the tests' legacy
  // driver always fails.
  std::pair<DbError, std::u16string> capability() {
    int32_t value = 0;
    return withError([&](ErrorInfo** e) { return getInfo_(nullptr, 1, &value, e); });
  }

  std::pair<DbError, std::u16string> terminate() {
    return withError([&](ErrorInfo** e) { return terminate_(u"", e); });
  }

 private:
  template <typename Call>
  std::pair<DbError, std::u16string> withError(Call call) {
    ErrorInfo* error = nullptr;
    DbError code = call(&error);
    std::u16string message =
        error != nullptr && error->message != nullptr ? error->message : u"";
    freeErrorInfo_(error);
    return {code, message};
  }

  platform::ModuleHandle module_ = nullptr;
  DbInitializeProc initialize_ = nullptr;
  DbTerminateProc terminate_ = nullptr;
  DbGetInfoProc getInfo_ = nullptr;
  DbFreeErrorInfoProc freeErrorInfo_ = nullptr;
};

const std::pair<DbError, std::u16string> kCapabilityFailed{220, u"capability failed"};
const std::pair<DbError, std::u16string> kTerminateFailed{220, u"terminate failed"};

class LoggingDriverTest : public LoggingSettingsTest {
 protected:
  // The driver works as usual when logging is off, and logging stays off
  // once the library can be found.
  void expectWorkingWithoutLogging(const std::string& logName) {
    const std::string file = freshLogFile(logName);
    applyLogSettings(LogSettings{file, 20, true});
    {
      InstalledDriver driver;
      ASSERT_TRUE(driver.ready());
      EXPECT_EQ(driver.initialize(), 0);
      EXPECT_EQ(driver.capability(), kCapabilityFailed);

      ASSERT_TRUE(setCommonFiles(programDirectory()));
      EXPECT_EQ(driver.terminate(), kTerminateFailed);
      EXPECT_EQ(driver.initialize(), 0);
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
    InstalledDriver driver;
    ASSERT_TRUE(driver.ready());
    EXPECT_EQ(driver.initialize(), 0);
    EXPECT_EQ(driver.initialize(), 0);
    EXPECT_EQ(driver.capability(), kCapabilityFailed);            // traced
    EXPECT_EQ(driver.terminate(), (std::pair<DbError, std::u16string>{0, u""}));
    EXPECT_EQ(driver.capability(), kCapabilityFailed);            // traced
    // The last DbTerminate stops logging before its own failure is
    // converted: that one is reported to the host but not traced.
    EXPECT_EQ(driver.terminate(), kTerminateFailed);

    // A later DbInitialize binds again.
    EXPECT_EQ(driver.initialize(), 0);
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

}  // namespace
}  // namespace vldb
