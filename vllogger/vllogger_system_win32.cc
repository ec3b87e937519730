// Process and thread ids of the logging library on Windows.

#include "vllogger_system.h"

#include <windows.h>

namespace vllogger {

std::uint64_t processId() { return GetCurrentProcessId(); }
std::uint64_t threadId() { return GetCurrentThreadId(); }

}  // namespace vllogger
