// What the logging library needs from the operating system beyond the C++
// library: the ids it writes into every line. One backend file per platform.

#ifndef VLLOGGER_VLLOGGER_SYSTEM_H_
#define VLLOGGER_VLLOGGER_SYSTEM_H_

#include <cstdint>

namespace vllogger {

std::uint64_t processId();
std::uint64_t threadId();

}  // namespace vllogger

#endif  // VLLOGGER_VLLOGGER_SYSTEM_H_
