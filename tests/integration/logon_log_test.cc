// Logons through the driver's exports, with the real logging library
// writing the log file: a failed and a successful logon leave their traces
// (the call around the legacy logon, the result with the names the legacy
// driver settled, the error handed to the host), and the password appears
// in none of them, in no letter case.
//
// The driver keeps its logging state for the life of the process, so each
// test here runs in a process of its own (see CMakeLists.txt).

#include <vldb/exports.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "integration/installed_driver.h"
#include "integration/logging_settings.h"
#include "model/db_value.h"
#include "model/property_collection.h"
#include "platform/platform.h"

namespace vldb {
namespace {

using testing::anyLineHas;
using testing::Answer;
using testing::applyLogSettings;
using testing::freshLogFile;
using testing::InstalledDriver;
using testing::LoggingSettingsTest;
using testing::LogSettings;
using testing::programDirectory;
using testing::readLines;
using testing::setCommonFiles;

// The legacy library accepts only the first; neither may reach the log.
constexpr char16_t kAcceptedPassword[] = u"Open-Sesame42";
constexpr char16_t kRefusedPassword[] = u"Wrong-Guess17";
const char* const kPasswords[] = {"open-sesame42", "wrong-guess17"};

// A host-made logon: the collection is the test's, the driver only reads it.
class HostLogon {
 public:
  explicit HostLogon(const char16_t* password) {
    info_.size = sizeof(LogonInfo);
    info_.logonProperties = createPropertyCollection();
    add(u"Server", u"asked-server");
    add(u"Database", u"sales");
    add(u"User ID", u"clerk");
    add(u"Password", password);
  }
  ~HostLogon() { freePropertyCollection(info_.logonProperties); }
  const LogonInfo* info() const { return &info_; }

 private:
  void add(const char16_t* name, const char16_t* text) {
    DbProperty property;
    constructProperty(&property);
    property.name = const_cast<char16_t*>(name);
    property.valueType = stringValue;
    setStringValue(&property, text);
    addCopy(info_.logonProperties, &property);
    property.name = nullptr;  // borrowed
    destroyValue(property.value);
  }

  LogonInfo info_{};
};

// The driver installed over the tests' legacy library "logonlegacy".
class LogonDriver : public InstalledDriver {
 public:
  LogonDriver()
      : InstalledDriver(programDirectory() + platform::sharedLibraryName("vldb_logonlegacy")) {}

  bool ready() const {
    return loaded() && get<DbLogonServerProc>("DbLogonServer") &&
           get<DbLogoffServerProc>("DbLogoffServer") &&
           get<DbFreeLogonInfoProc>("DbFreeLogonInfo");
  }

  // Logs on and off again; what the logon answered.
  Answer logOnAndOff(const char16_t* password) const {
    HostLogon logon(password);
    LogonInfo* returned = nullptr;
    ServerHandle* server = nullptr;
    const Answer answered = answer([&](ErrorInfo** error) {
      return get<DbLogonServerProc>("DbLogonServer")(logon.info(), &returned, nullptr, 0,
                                                     u"en-US", &server, error);
    });
    get<DbFreeLogonInfoProc>("DbFreeLogonInfo")(returned);
    get<DbLogoffServerProc>("DbLogoffServer")(server, nullptr);
    return answered;
  }
};

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The lines, in order, that contain `part`.
std::vector<std::string> linesWith(const std::vector<std::string>& lines,
                                   const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) found.push_back(line);
  return found;
}

constexpr char kNames[] = "serverName=asked-server,databaseName=sales,userID=clerk";
constexpr char kSettledNames[] = "serverName=settled-server,databaseName=sales,userID=clerk";

class LogonLogTest : public LoggingSettingsTest {
 protected:
  // A failed, then a successful logon with logging at `level`; the log.
  std::vector<std::string> logOnTwice(const std::string& logName, int level) {
    const std::string file = freshLogFile(logName);
    EXPECT_TRUE(setCommonFiles(programDirectory()));
    applyLogSettings(LogSettings{file, level, true});
    {
      LogonDriver driver;
      EXPECT_TRUE(driver.ready());
      if (!driver.ready()) return {};
      EXPECT_EQ(driver.initialize().code, 0);
      EXPECT_EQ(driver.logOnAndOff(kRefusedPassword), (Answer{220, u"logon refused"}));
      EXPECT_EQ(driver.logOnAndOff(kAcceptedPassword), (Answer{0, std::nullopt}));
      EXPECT_EQ(driver.terminate().code, 0);
    }
    const std::vector<std::string> lines = readLines(file);
    std::vector<std::string> lowered;
    for (const std::string& line : lines) lowered.push_back(lowerCase(line));
    for (const char* password : kPasswords)
      EXPECT_FALSE(anyLineHas(lowered, password)) << ::testing::PrintToString(lines);
    return lines;
  }
};

TEST_F(LogonLogTest, CallTracingShowsBothLogonsButNeverThePassword) {
  const std::vector<std::string> lines = logOnTwice("logon_log_calls", 20);
  const std::vector<std::string> calls =
      linesWith(lines, "SQLLogOnSQLServerWithExtendableOptions");
  ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(lines);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_NE(calls[i].find(" level=20 vldb_p2s:"), std::string::npos) << calls[i];
    EXPECT_NE(calls[i].find(i % 2 == 0 ? " Entering SQLLogOnSQLServerWithExtendableOptions"
                                       : " Leaving SQLLogOnSQLServerWithExtendableOptions"),
              std::string::npos)
        << calls[i];
  }

  const std::vector<std::string> results = linesWith(lines, " serverhandle:");
  ASSERT_EQ(results.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(results[0].find(" level=1 serverhandle:"), std::string::npos) << results[0];
  EXPECT_NE(results[0].find(std::string(" failed: ") + kNames), std::string::npos)
      << results[0];
  EXPECT_NE(results[1].find(" level=10 serverhandle:"), std::string::npos) << results[1];
  EXPECT_NE(results[1].find(std::string(" succeeded: ") + kSettledNames), std::string::npos)
      << results[1];

  const std::vector<std::string> errors = linesWith(lines, " Error: message=");
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_NE(errors[0].find("Error: message=logon refused, DbError=220"), std::string::npos)
      << errors[0];
}

TEST_F(LogonLogTest, AtLevelOneOnlyTheFailureIsTraced) {
  const std::vector<std::string> lines = logOnTwice("logon_log_errors", 1);
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_NE(lines[0].find(std::string(" level=1 serverhandle:")), std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(std::string(" failed: ") + kNames), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Error: message=logon refused, DbError=220"), std::string::npos)
      << lines[1];
}

}  // namespace
}  // namespace vldb
