// Loading the driver library and binding its exports by name.

#include "driver_exports.h"

#include "tool_error.h"

namespace vldbtool {

DriverExports::DriverExports(const std::string& path) : path_(path) {
  module_ = vldb::platform::loadLibrary(path);
  if (module_ == nullptr)
    throw ToolError(exitDriverUnusable, "cannot load the driver library " + path);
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
  if (!absent.empty())
    throw ToolError(exitDriverUnusable,
                    "the driver library " + path_ + " lacks the export(s) " + absent);
}

std::string DriverExports::fileName() const { return vldb::platform::moduleFileName(module_); }

}  // namespace vldbtool
