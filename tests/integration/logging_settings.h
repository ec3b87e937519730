// Settings the logging integration tests prepare before a load: the
// "CommonFiles" value that names the logging library's directory, and the
// logging library's own environment variables; and the fixture of those
// tests, which leaves neither behind.

#ifndef VLDB_TESTS_INTEGRATION_LOGGING_SETTINGS_H_
#define VLDB_TESTS_INTEGRATION_LOGGING_SETTINGS_H_

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vldb::testing {

// Sets (or, with an empty optional, removes) the machine-wide "CommonFiles"
// value: the registry of the Wine prefix on Windows, VLDB_COMMONFILES on
// posix. Returns false when it could not be changed.
bool setCommonFiles(const std::optional<std::string>& directory);

// The directory of the running test program with its trailing separator;
// the logging library and the driver are built into it.
std::string programDirectory();

// A fresh log file in the program directory (any old one removed) and the
// logging library's settings pointing at it.
struct LogSettings {
  std::string file;
  int level = 0;
  bool assertions = false;
};
std::string freshLogFile(const std::string& name);
void applyLogSettings(const std::optional<LogSettings>& settings);

// The lines of `file`; none when it does not exist.
std::vector<std::string> readLines(const std::string& file);

// Whether any of `lines` contains `part`.
bool anyLineHas(const std::vector<std::string>& lines, const std::string& part);

// Each test sets what it needs; the settings go when it ends, so that no
// test sees another's.
class LoggingSettingsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    applyLogSettings(std::nullopt);
    setCommonFiles(std::nullopt);
  }
};

}  // namespace vldb::testing

#endif  // VLDB_TESTS_INTEGRATION_LOGGING_SETTINGS_H_
