// What the logging library needs from the operating system beyond the C++
// library: its settings and the ids it writes into every line. One backend
// file per platform.

#ifndef VLLOGGER_VLLOGGER_SYSTEM_H_
#define VLLOGGER_VLLOGGER_SYSTEM_H_

#include <cstdint>
#include <optional>
#include <string>

namespace vllogger {

// The process environment variable `name`, read from the operating system's
// environment block (on Windows the C library keeps a copy of its own that
// changes made after start-up do not reach).
std::optional<std::string> environment(const char* name);

std::uint64_t processId();
std::uint64_t threadId();

}  // namespace vllogger

#endif  // VLLOGGER_VLLOGGER_SYSTEM_H_
