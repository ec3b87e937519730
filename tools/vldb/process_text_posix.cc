// The tool's arguments and environment on posix: already UTF-8 (or whatever
// bytes the user's locale gave them), taken as they come.

#include "process_text.h"

#include "platform/platform.h"

namespace vldbtool {

std::vector<std::string> commandArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::optional<std::string> environmentText(const char* name) {
  return vldb::platform::environmentVariable(name);
}

}  // namespace vldbtool
