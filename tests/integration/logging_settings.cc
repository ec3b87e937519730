// Preparing the settings of the logging integration tests. Windows keeps
// "CommonFiles" in the registry, which the tests change with the system's
// own reg tool; posix reads it from VLDB_COMMONFILES.

#include "integration/logging_settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/platform.h"

namespace vldb::testing {

namespace {

constexpr char kRegistryKey[] =
    "HKLM\\Software\\Norvane\\Suite 12.0\\Velora Reports";

bool windows() { return platform::pathSeparator() == '\\'; }

}  // namespace

bool setCommonFiles(const std::optional<std::string>& directory) {
  if (!windows())
    return platform::setEnvironmentVariable(
        "VLDB_COMMONFILES", directory ? directory->c_str() : nullptr);

  std::string command = std::string("reg ") + (directory ? "add" : "delete") +
                        " \"" + kRegistryKey + "\" /v CommonFiles /f";
  if (directory) {
    // A backslash before the closing quote would escape it: double it.
    std::string value = *directory;
    if (!value.empty() && value.back() == '\\') value += '\\';
    command += " /t REG_SZ /d \"" + value + "\"";
  }
  command += " >NUL 2>&1";
  const int status = std::system(command.c_str());
  // Deleting a value that is not there fails, and leaves what we want.
  return status == 0 || !directory;
}

std::string programDirectory() {
  const std::string file = platform::moduleFileName(nullptr);
  return file.substr(0, file.find_last_of(platform::pathSeparator()) + 1);
}

std::string freshLogFile(const std::string& name) {
  const std::string file = programDirectory() + name + ".log";
  std::remove(file.c_str());
  return file;
}

void applyLogSettings(const std::optional<LogSettings>& settings) {
  const std::string level = settings ? std::to_string(settings->level) : "";
  platform::setEnvironmentVariable(
      "VLLOGGER_FILE", settings ? settings->file.c_str() : nullptr);
  platform::setEnvironmentVariable("VLLOGGER_LEVEL",
                                   settings ? level.c_str() : nullptr);
  platform::setEnvironmentVariable(
      "VLLOGGER_ASSERTIONS",
      settings && settings->assertions ? "1" : nullptr);
}

std::vector<std::string> readLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool anyLineHas(const std::vector<std::string>& lines,
                const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace vldb::testing
