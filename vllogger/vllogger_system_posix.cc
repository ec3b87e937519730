// Settings, process and thread ids of the logging library on posix (Linux).

#include "vllogger_system.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace vllogger {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::uint64_t processId() { return static_cast<std::uint64_t>(getpid()); }

// The kernel's thread id, the one debuggers and /proc show.
std::uint64_t threadId() {
  return static_cast<std::uint64_t>(syscall(SYS_gettid));
}

}  // namespace vllogger
