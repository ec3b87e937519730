// The host tool's command line: global options, the command and its own
// options and arguments, and the help texts, all from one table per command
// so that what --help shows is exactly what the parser accepts. The parsing
// and the help layout are CLI11's; this file says what there is to parse.
//
//   vldb [global options] COMMAND [command options] [arguments]
//
// Global options may also follow the command; a command's options only
// follow it. Values go in the next argument or after '=' (--server=x); "--"
// ends the options, so that a table may be named "-x". Numbers are decimal
// and range-checked. The password is never an option: it comes from
// VLDB_PASSWORD or a prompt (see terminal.h). The arguments are UTF-8.

#ifndef VLDB_TOOLS_VLDB_COMMAND_LINE_H_
#define VLDB_TOOLS_VLDB_COMMAND_LINE_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "report.h"
#include "tool_error.h"

namespace vldbtool {

struct OptionSpec {
  const char* name;     // without the leading "--"
  const char* argument; // name of its value in the help, null for a flag
  const char* help;
  // A value of decimal numbers: how many, separated by commas (0: any
  // text), and the smallest and the largest each may be.
  int numbers = 0;
  std::int64_t least = 0;
  std::int64_t most = 0;
  // May be given more than once; every value counts, in order.
  bool repeated = false;
};

struct CommandSpec {
  const char* name;
  const char* arguments; // positional arguments in the help, e.g. "TABLE"
  int argumentCount;     // exactly this many
  const char* summary;
  std::vector<OptionSpec> options;
};

// The most table names one `tables --capacity` may ask for.
constexpr std::int64_t kMostTableListCapacity = 1000000;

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
  const CommandSpec* command = nullptr; // null with --help or --version and no command
  bool help = false;
  bool version = false;
  std::vector<std::string> arguments;
  std::map<std::string, std::string> options; // command options; flags map to ""
  std::map<std::string, std::vector<std::string>> lists; // every value of a repeated option

  bool has(const std::string& option) const { return options.count(option) != 0; }
  std::string value(const std::string& option, const std::string& otherwise = "") const;
  // Every value of a repeated option, in the order given.
  std::vector<std::string> values(const std::string& option) const;
  // The numbers of a numeric option (checked by the parser), or `otherwise`
  // when the option was not given.
  std::vector<std::int64_t> numbers(const std::string& option,
                                    const std::vector<std::int64_t>& otherwise = {}) const;
};

const std::vector<CommandSpec>& commands();

// A wrong command line: the reason, and the form the user asked the output
// in (JSON-mode errors are a JSON object on stdout).
class UsageError : public ToolError {
 public:
  UsageError(const std::string& message, Format format)
      : ToolError(exitUsage, message), format_(format) {}
  Format format() const { return format_; }

 private:
  Format format_;
};

// Throws UsageError for an invalid command line.
Invocation parseCommandLine(const std::vector<std::string>& args);

// The general help, or that of one command.
std::string helpText(const CommandSpec* command);

// "vldb <version>".
std::string versionText();

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_COMMAND_LINE_H_
