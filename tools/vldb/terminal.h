// The little the host tool needs of a terminal: asking for the password
// without echo. The platform layer has no terminal, so this lives with the
// tool, one file per platform (terminal_posix.cc, terminal_win32.cc), chosen
// by the build.

#ifndef VLDB_TOOLS_VLDB_TERMINAL_H_
#define VLDB_TOOLS_VLDB_TERMINAL_H_

#include <optional>
#include <string>

namespace vldbtool {

// True when the standard input is an interactive terminal.
bool stdinIsTerminal();

// True when the standard error is an interactive terminal (where a long
// read shows its progress line).
bool stderrIsTerminal();

// Shows `prompt` on the terminal, reads one line with echo switched off and
// answers it (UTF-8, without the line end); empty when nothing can be read.
// REQUIRES: stdinIsTerminal().
std::optional<std::string> readSecretLine(const char* prompt);

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_TERMINAL_H_
