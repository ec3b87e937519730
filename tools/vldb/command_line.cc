// Parsing the host tool's command line against the command table, and the
// help texts built from the same table.

#include "command_line.h"

#include <sstream>

#include "tool_error.h"

namespace vldbtool {
namespace {

const std::vector<OptionSpec>& globalOptions() {
  static const std::vector<OptionSpec> options = {
      {"driver", "PATH", "the driver library to load (e.g. bin/vldb_p2ssqlite.so)"},
      {"server", "NAME", "logon value \"Server\""},
      {"database", "NAME", "logon value \"Database\""},
      {"user", "NAME", "logon value \"User ID\""},
      {"language", "CODE", "language code handed to the driver (e.g. en, de, ja)"},
      {"format", "text|csv|json", "output form: aligned text (default), CSV or JSON"},
      {"help", nullptr, "show this help (after a command: the command's help)"},
  };
  return options;
}

const OptionSpec* findOption(const std::vector<OptionSpec>& options, const std::string& name) {
  for (const auto& option : options)
    if (name == option.name) return &option;
  return nullptr;
}

[[noreturn]] void usage(const std::string& message) {
  throw ToolError(exitUsage, message + " (see vldb --help)");
}

void setGlobal(GlobalOptions& global, const std::string& name, const std::string& value) {
  if (name == "driver") global.driver = value;
  else if (name == "server") global.server = value;
  else if (name == "database") global.database = value;
  else if (name == "user") global.user = value;
  else if (name == "language") global.language = value;
  else if (name == "format") {
    if (value == "text") global.format = Format::text;
    else if (value == "csv") global.format = Format::csv;
    else if (value == "json") global.format = Format::json;
    else usage("--format takes text, csv or json, not \"" + value + "\"");
  }
}

void describeOptions(std::ostringstream& out, const std::vector<OptionSpec>& options) {
  for (const auto& option : options) {
    std::string left = std::string("--") + option.name;
    if (option.argument) left += std::string(" ") + option.argument;
    out << "  " << left;
    for (std::size_t n = left.size(); n < 28; ++n) out << ' ';
    out << ' ' << option.help << '\n';
  }
}

// Text broken into lines of at most `width` characters at spaces.
std::string wrapped(const std::string& text, std::size_t width) {
  std::istringstream words(text);
  std::string word, line, out;
  while (words >> word) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line;
}

}  // namespace

std::string Invocation::value(const std::string& option, const std::string& otherwise) const {
  auto it = options.find(option);
  return it == options.end() ? otherwise : it->second;
}

const std::vector<CommandSpec>& commands() {
  static const std::vector<CommandSpec> table = {
      {"inspect", "", 0,
       "report on the driver and the legacy library behind it: the legacy library's file, "
       "its entry points, interface version and field-information stride, the entry points "
       "the driver will choose, for each export that needs the legacy driver whether it answers "
       "13 and which entry points it lacks, IsThreadSafe, every DbGetInfo answer and "
       "DbFetchDatabaseType; no logon",
       {}},
      {"tables", "", 0,
       "log on and list the tables, views and stored procedures (DbFetchTableList)",
       {
           {"selection", "N,N,N,N,N,N", "the six selection values, passed to the legacy driver unchanged"},
           {"capacity", "N", "fetch at most N names, in one list (0: the driver's 5000), and warn "
                             "when it is full; by default every name is fetched"},
           {"selection-text", "TEXT", "the first selection text"},
           {"second-selection-text", "TEXT", "the second selection text"},
           {"pass-on", "N,N", "the two further 16-bit values passed on"},
           {"probe", nullptr, "only ask whether the driver can list tables (answer 0 or 13)"},
       }},
      {"describe", "TABLE", 1,
       "log on and describe one table: its table information (DbFetchTableInfoEx) with the "
       "description the table list gives it, and its fields (DbFetchTableFields) with value "
       "types, host sizes, declared types and the legacy driver's field value and flags; no "
       "export hands out indexes",
       {
           {"procedure", nullptr, "describe TABLE as a stored procedure"},
       }},
  };
  return table;
}

Invocation parseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      std::string name = arg.substr(2);
      std::string value;
      bool inlineValue = false;
      if (auto eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inlineValue = true;
      }
      const OptionSpec* option = findOption(globalOptions(), name);
      bool global = option != nullptr;
      if (!option && invocation.command) option = findOption(invocation.command->options, name);
      if (!option) usage("unknown option --" + name);
      if (option->argument && !inlineValue) {
        if (i + 1 >= args.size()) usage("--" + name + " needs a value");
        value = args[++i];
      } else if (!option->argument && inlineValue) {
        usage("--" + name + " takes no value");
      }
      if (name == "help") invocation.help = true;
      else if (global) setGlobal(invocation.global, name, value);
      else invocation.options[name] = value;
    } else if (arg == "-h") {
      invocation.help = true;
    } else if (!invocation.command) {
      for (const auto& command : commands())
        if (arg == command.name) invocation.command = &command;
      if (!invocation.command) usage("unknown command \"" + arg + "\"");
    } else {
      invocation.arguments.push_back(arg);
    }
  }
  if (invocation.help) return invocation;
  if (!invocation.command) usage("no command given");
  if (static_cast<int>(invocation.arguments.size()) != invocation.command->argumentCount)
    usage(std::string(invocation.command->name) +
          (invocation.command->argumentCount ? " takes " + std::string(invocation.command->arguments)
                                             : " takes no arguments"));
  if (invocation.global.driver.empty()) usage("--driver PATH is required");
  return invocation;
}

std::string helpText(const CommandSpec* command) {
  std::ostringstream out;
  if (command) {
    out << "usage: vldb [global options] " << command->name;
    if (!command->options.empty()) out << " [options]";
    if (*command->arguments) out << ' ' << command->arguments;
    out << "\n\n" << wrapped(std::string(command->summary) + ".", 78) << '\n';
    if (!command->options.empty()) {
      out << "\noptions:\n";
      describeOptions(out, command->options);
    }
    out << "\nglobal options:\n";
    describeOptions(out, globalOptions());
    return out.str();
  }
  out << "usage: vldb [global options] COMMAND [options] [arguments]\n\n"
         "Loads a driver library as a host does and drives it through its exports.\n\n"
         "commands:\n";
  for (const auto& entry : commands()) {
    std::string left = std::string(entry.name) + (*entry.arguments ? " " : "") + entry.arguments;
    out << "  " << left;
    for (std::size_t n = left.size(); n < 16; ++n) out << ' ';
    std::string summary = entry.summary;
    out << ' ' << summary.substr(0, summary.find(':')) << '\n';
  }
  out << "\nglobal options:\n";
  describeOptions(out, globalOptions());
  out << "\nThe password is read from the environment variable VLDB_PASSWORD or, on a\n"
         "terminal, asked for without echo; it is never an option.\n\n"
         "exit status:\n"
         "  0  success\n"
         "  1  a catalog request failed (the driver's code and message are shown)\n"
         "  2  the command line is wrong\n"
         "  3  the driver library cannot be loaded or lacks an export the command needs\n"
         "  4  the driver could not be initialised (e.g. the legacy library is missing)\n"
         "  5  the logon failed\n\n"
         "vldb COMMAND --help shows a command's options.\n";
  return out.str();
}

}  // namespace vldbtool
