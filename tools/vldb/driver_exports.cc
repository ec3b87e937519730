// Loading the driver library and binding its exports by name.

#include "driver_exports.h"

#include <filesystem>
#include <system_error>

#include "support/code_pages.h"
#include "support/wide_string.h"
#include "tool_error.h"

namespace vldbtool {

namespace {

[[noreturn]] void cannotLoad(const std::string& path, const std::string& why) {
  throw ToolError(exitDriverUnusable, "cannot load the driver library " + path + ": " + why);
}

}  // namespace

DriverExports::DriverExports(const std::string& path) : path_(path) {
  // A path, never a name to search for: "vldb_x.so" means the file in the
  // current directory, as it would for any other program's file argument.
  // The path is UTF-8 here and goes to the loader in the platform's file
  // name code page.
  std::error_code failed;
  std::filesystem::path file(vldb::wideFromUtf8(path));
  std::filesystem::path absolute = std::filesystem::absolute(file, failed);
  if (!failed) file = absolute;
  // Only a regular file (or a link to one) is handed to the loader: opening
  // a FIFO or a device would wait for a writer that never comes.
  auto status = std::filesystem::status(file, failed);
  if (status.type() == std::filesystem::file_type::not_found) cannotLoad(path, "no such file");
  if (failed) cannotLoad(path, "it cannot be examined: " + failed.message());
  if (status.type() == std::filesystem::file_type::directory)
    cannotLoad(path, "it is a directory, not a library file");
  if (status.type() != std::filesystem::file_type::regular)
    cannotLoad(path, "it is not a regular file (a FIFO, socket or device is never loaded)");
  auto narrow = vldb::narrowFromWide(file.u16string().c_str(), vldb::platform::conversionCodePage());
  if (!narrow)
    cannotLoad(path, "its name has characters that the system's code page for file names (" +
                         std::to_string(vldb::platform::conversionCodePage()) + ") cannot write");
  std::string reason;
  module_ = vldb::platform::loadLibraryWithReason(*narrow, reason);
  if (module_ == nullptr)
    cannotLoad(path, "the loader refused it: " +
                         (reason.empty() ? std::string("not a library for this platform, or a "
                                                       "library it needs is missing")
                                         : reason));
#define VLDB_TOOL_BIND_EXPORT(name, result, params)                                                    \
  name = reinterpret_cast<name##Proc>(vldb::platform::findSymbol(module_, #name));      \
  exports_.push_back(Export{#name, name != nullptr});
  VLDB_EXPORTS(VLDB_TOOL_BIND_EXPORT)
#undef VLDB_TOOL_BIND_EXPORT
}

DriverExports::~DriverExports() { vldb::platform::freeLibrary(module_); }

std::vector<std::string> DriverExports::missing() const {
  std::vector<std::string> names;
  for (const auto& entry : exports_)
    if (!entry.present) names.push_back(entry.name);
  return names;
}

std::string DriverExports::lacking(std::initializer_list<const char*> names) const {
  std::string absent;
  for (const char* name : names)
    for (const auto& entry : exports_)
      if (!entry.present && std::string(entry.name) == name)
        absent += (absent.empty() ? "" : ", ") + std::string(name);
  if (absent.empty()) return absent;
  // A library without a single export of the driver is most often the
  // legacy library named by mistake.
  if (missing().size() == exports_.size())
    return path_ + " exports none of the driver's functions; if it is a legacy library, "
                   "name the driver installed beside it as vldb_<its file name>";
  return "the driver library " + path_ + " lacks the export(s) " + absent;
}

void DriverExports::require(std::initializer_list<const char*> names) const {
  std::string absent = lacking(names);
  if (!absent.empty()) throw ToolError(exitDriverUnusable, absent);
}

bool DriverExports::has(const char* name) const {
  for (const auto& entry : exports_)
    if (entry.present && std::string(entry.name) == name) return true;
  return false;
}

std::string DriverExports::fileName() const { return vldb::platform::moduleFileName(module_); }

std::string DriverExports::fileNameText() const { return fileText(fileName()); }

std::string fileText(const std::string& narrow) {
  auto wide = vldb::wideFromNarrow(narrow.c_str(), vldb::platform::conversionCodePage());
  return wide ? vldb::utf8FromWide(*wide) : narrow;
}

}  // namespace vldbtool
