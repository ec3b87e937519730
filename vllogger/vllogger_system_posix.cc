// Process and thread ids of the logging library on posix (Linux).

#include "vllogger_system.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vllogger {

std::uint64_t processId() { return static_cast<std::uint64_t>(getpid()); }

// The kernel's thread id, the one debuggers and /proc show.
std::uint64_t threadId() {
  return static_cast<std::uint64_t>(syscall(SYS_gettid));
}

}  // namespace vllogger
