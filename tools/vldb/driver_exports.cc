// Loading the driver library and binding its exports by name.

#include "driver_exports.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "tool_error.h"

namespace vldbtool {

DriverExports::DriverExports(const std::string& path) : path_(path) {
  // A path, never a name to search for: "vldb_x.so" means the file in the
  // current directory, as it would for any other program's file argument.
  std::error_code failed;
  std::filesystem::path absolute = std::filesystem::absolute(path, failed);
  module_ = vldb::platform::loadLibrary(failed ? path : absolute.string());
  if (module_ == nullptr) {
    // The loader gives no reason of its own; whether the file is there at
    // all is what a user needs to know first.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file) std::fclose(file);
    throw ToolError(exitDriverUnusable,
                    "cannot load the driver library " + path +
                        (file ? ": the file is there but the loader refused it (not a library for "
                                "this platform, or a library it needs is missing)"
                              : ": no such file"));
  }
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

void DriverExports::require(std::initializer_list<const char*> names) const {
  std::string absent;
  for (const char* name : names)
    for (const auto& entry : exports_)
      if (!entry.present && std::string(entry.name) == name)
        absent += (absent.empty() ? "" : ", ") + std::string(name);
  if (absent.empty()) return;
  // A library without a single export of the driver is most often the
  // legacy library named by mistake.
  if (missing().size() == exports_.size())
    throw ToolError(exitDriverUnusable,
                    path_ + " exports none of the driver's functions; if it is a legacy library, "
                            "name the driver installed beside it as vldb_<its file name>");
  throw ToolError(exitDriverUnusable, "the driver library " + path_ + " lacks the export(s) " + absent);
}

std::string DriverExports::fileName() const { return vldb::platform::moduleFileName(module_); }

}  // namespace vldbtool
