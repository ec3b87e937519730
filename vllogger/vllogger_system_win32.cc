// Settings, process and thread ids of the logging library on Windows.

#include "vllogger_system.h"

#include <windows.h>

namespace vllogger {

std::optional<std::string> environment(const char* name) {
  char small[512];
  DWORD size = GetEnvironmentVariableA(name, small, sizeof small);
  if (size == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  if (size < sizeof small) return std::string(small, size);
  std::string value(size, '\0');  // size counts the terminator here
  size = GetEnvironmentVariableA(name, &value[0], size);
  value.resize(size);
  return value;
}

std::uint64_t processId() { return GetCurrentProcessId(); }
std::uint64_t threadId() { return GetCurrentThreadId(); }

}  // namespace vllogger
