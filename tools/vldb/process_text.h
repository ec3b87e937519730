// The tool's own input as UTF-8: its arguments and its environment.
//
// Everything the tool reads from its command line or environment is UTF-8
// inside the tool. On posix that is what the process receives. On Windows
// the narrow argv and the narrow environment are in the ANSI code page and
// lose every character it cannot write, so the command line and the
// environment are read as UTF-16 and converted once, here. One file per
// platform (process_text_posix.cc, process_text_win32.cc), chosen by the build.

#ifndef VLDB_TOOLS_VLDB_PROCESS_TEXT_H_
#define VLDB_TOOLS_VLDB_PROCESS_TEXT_H_

#include <optional>
#include <string>
#include <vector>

namespace vldbtool {

// The arguments after the program's name. Posix: argv as it is. Windows: the
// process's UTF-16 command line split as the C runtime splits it (argc and
// argv are not used).
std::vector<std::string> commandArguments(int argc, char** argv);

// The environment variable `name` (ASCII), or an empty optional when it is
// not set.
std::optional<std::string> environmentText(const char* name);

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_PROCESS_TEXT_H_
