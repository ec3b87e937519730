// The host tool's command line: global options, the command and its own
// options and arguments, and the help texts, all from one table per command
// so that what --help shows is exactly what the parser accepts.
//
//   vldb [global options] COMMAND [command options] [arguments]
//
// Global options may also follow the command. Values go in the next argument
// or after '=' (--server=x). The password is never an option: it comes from
// VLDB_PASSWORD or a prompt (see terminal.h).

#ifndef VLDB_TOOLS_VLDB_COMMAND_LINE_H_
#define VLDB_TOOLS_VLDB_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

#include "report.h"

namespace vldbtool {

struct OptionSpec {
  const char* name;     // without the leading "--"
  const char* argument; // name of its value in the help, null for a flag
  const char* help;
};

struct CommandSpec {
  const char* name;
  const char* arguments; // positional arguments in the help, e.g. "TABLE"
  int argumentCount;     // exactly this many
  const char* summary;
  std::vector<OptionSpec> options;
};

struct GlobalOptions {
  std::string driver;
  std::string server;
  std::string database;
  std::string user;
  std::string language;
  Format format = Format::text;
};

struct Invocation {
  GlobalOptions global;
  const CommandSpec* command = nullptr; // null with --help and no command
  bool help = false;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> options; // command options; flags map to ""

  bool has(const std::string& option) const { return options.count(option) != 0; }
  std::string value(const std::string& option, const std::string& otherwise = "") const;
};

const std::vector<CommandSpec>& commands();

// Throws ToolError(exitUsage) with the reason for an invalid command line.
Invocation parseCommandLine(const std::vector<std::string>& args);

// The general help, or that of one command.
std::string helpText(const CommandSpec* command);

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_COMMAND_LINE_H_
