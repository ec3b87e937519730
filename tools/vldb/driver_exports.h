// The driver library as the host tool sees it: loaded by path with the
// platform's loader, every export looked up by name, as a host does.
//
// A missing export is not an error at load time (a report on a broken
// installation is exactly what the tool is for); a command names the exports
// it needs, and require() fails with the missing names.

#ifndef VLDB_TOOLS_VLDB_DRIVER_EXPORTS_H_
#define VLDB_TOOLS_VLDB_DRIVER_EXPORTS_H_

#include <vldb/exports.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vldbtool {

class DriverExports {
 public:
  // Loads the library at `path` (UTF-8), which must be a regular file;
  // throws ToolError(exitDriverUnusable) with the reason (the loader's own
  // when it refused the file) when it cannot be loaded.
  explicit DriverExports(const std::string& path);
  ~DriverExports();
  DriverExports(const DriverExports&) = delete;
  DriverExports& operator=(const DriverExports&) = delete;

  // One pointer per export, null when the library lacks it.
#define VLDB_TOOL_EXPORT_MEMBER(name, result, params) name##Proc name = nullptr;
  VLDB_EXPORTS(VLDB_TOOL_EXPORT_MEMBER)
#undef VLDB_TOOL_EXPORT_MEMBER

  // Every export name, in the order of the list, and whether it was found.
  struct Export {
    const char* name;
    bool present;
  };
  const std::vector<Export>& exports() const { return exports_; }
  std::vector<std::string> missing() const;

  bool has(const char* name) const;

  // The message naming every export of `names` the library lacks; empty when
  // it has them all.
  std::string lacking(std::initializer_list<const char*> names) const;

  // Throws ToolError(exitDriverUnusable) with lacking(names) unless it is empty.
  void require(std::initializer_list<const char*> names) const;

  const std::string& path() const { return path_; }
  // The library's full file name as the platform reports it (what the driver
  // itself derives the legacy library's name from), in the platform's file
  // name code page; fileNameText() is the same name in UTF-8, for people.
  std::string fileName() const;
  std::string fileNameText() const;

 private:
  std::string path_;
  vldb::platform::ModuleHandle module_ = nullptr;
  std::vector<Export> exports_;
};

// A file name in the platform's file name code page (as the loader and the
// driver's search take it) in UTF-8; as it is when it does not convert.
std::string fileText(const std::string& narrow);

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_DRIVER_EXPORTS_H_
