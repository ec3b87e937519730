// Parsing the host tool's command line against the command table with
// CLI11, and the help texts CLI11 builds from the same table.
//
// CLI11 reads the options, their values, "--", --help and --version; what
// it leaves over is explained here in the tool's terms (an unknown command,
// an option before its command, arguments a command does not take), and its
// numbers are not used: they would take 010 as octal and 0x1 as hex.

#include "command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <sstream>

namespace vldbtool {
namespace {

// The group names do two jobs: make_help picks the options to print by them, and prints them as
// headings. An option put in any other group, such as the empty one, does not show up in the help.
const char* const kGlobalGroup = "global options";
const char* const kCommandGroup = "options";
// An option given twice takes its last value, as a later --server overrides
// one set earlier by a script.
const CLI::MultiOptionPolicy kLastWins = CLI::MultiOptionPolicy::TakeLast;

// Parser adds each entry with add_option, so each needs an argument name; there is no branch for a
// flag here. A new entry also needs its own line in parseCommandLine, which copies the values into
// invocation.global name by name.
const std::vector<OptionSpec>& globalOptions() {
  // Built once and kept until the program ends, so the references handed out stay valid.
  static const std::vector<OptionSpec> options = {
      {"driver", "PATH", "the driver library to load (e.g. bin/vldb_p2ssqlite.so)"},
      {"server", "NAME", "logon value \"Server\""},
      {"database", "NAME", "logon value \"Database\""},
      {"user", "NAME", "logon value \"User ID\""},
      {"language", "CODE", "language code handed to the driver (e.g. en, de, ja)"},
      {"format", "text|csv|json", "output form: aligned text (default), CSV or JSON, in any case"},
  };
  return options;
}

// Changes only A to Z, whatever the locale; the bytes of UTF-8 letters pass through. The lambda
// takes unsigned char so that bytes above 127 do not turn negative.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

// On an unknown name *format keeps what the caller put there. Parser::format() counts on this for
// its default of text.
bool readFormat(const std::string& text, Format* format) {
  const std::string name = lowered(text);
  if (name == "text") *format = Format::text;
  else if (name == "csv") *format = Format::csv;
  else if (name == "json") *format = Format::json;
  else return false;
  return true;
}

// One decimal number: an optional '-' and digits without a leading zero
// (so that 010 is not taken for octal), within [least, most].
bool readDecimal(const std::string& text, std::int64_t least, std::int64_t most, std::int64_t* value) {
  // A lone "-" is not taken as a sign: at stays 0, and the digit check below then refuses it.
  std::size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
  const std::size_t digits = text.size() - at;
  // At most 18 digits are read, which an int64 holds with room to spare, so the sum below cannot
  // overflow. The last part refuses 010 and also -0, while a plain 0 passes.
  if (digits == 0 || digits > 18 || (text[at] == '0' && (digits > 1 || at == 1))) return false;
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    // For "-120" the loop starts at index 1 and magnitude goes 1, 12, 120; the sign is put on
    // afterwards, giving -120.
    magnitude = magnitude * 10 + (text[at] - '0');
  }
  *value = text[0] == '-' ? -magnitude : magnitude;
  return *value >= least && *value <= most;
}

// The value of a numeric option as its numbers, or false when it is not
// exactly declared.numbers decimal numbers in range separated by commas.
bool readNumbers(const std::string& text, const OptionSpec& declared, std::vector<std::int64_t>* numbers) {
  // Numbers read before a failure stay in the vector, so the result counts only when true comes
  // back.
  numbers->clear();
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::int64_t value = 0;
    // Without a further comma, comma is npos and substr runs to the end of the text. An empty
    // piece, as in "1,,2" or after the comma of "1,", has no digits and is refused.
    if (!readDecimal(text.substr(start, comma - start), declared.least, declared.most, &value)) return false;
    numbers->push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // With --pass-on, which declares two numbers, "3,4" passes, while "3" and "3,4,5" are read to
  // the end and then refused by their count.
  return numbers->size() == static_cast<std::size_t>(declared.numbers);
}

// Words the same rule that readNumbers checks, so the two must change together. For --kind it
// gives "a number from 1 to 3 (decimal, without leading zeros)".
std::string numbersRule(const OptionSpec& declared) {
  std::string range = " from " + std::to_string(declared.least) + " to " + std::to_string(declared.most);
  const char* decimal = " (decimal, without leading zeros)";
  if (declared.numbers == 1) return "a number" + range + decimal;
  return std::to_string(declared.numbers) + " numbers" + range + ", separated by commas" + decimal;
}

// Gives "links takes TABLE TABLE" or "tables takes no arguments". Both leftOver, for too many
// arguments, and parseCommandLine, for a wrong count, build their message on it.
std::string argumentsRule(const CommandSpec& command) {
  return std::string(command.name) +
         (command.argumentCount ? " takes " + std::string(command.arguments) : " takes no arguments");
}

// The name CLI11 knows a command's arguments by (without spaces).
std::string positionalName(const CommandSpec& command) {
  std::string name = command.arguments;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

// The pointer leads into the static table of commands(), so it may be kept and compared by
// address, as leftOver does. The match is exact, including case; an unknown name gives null.
const CommandSpec* commandNamed(const std::string& name) {
  for (const auto& command : commands())
    if (name == command.name) return &command;
  return nullptr;
}

// Text broken into lines of at most `width` characters at spaces.
std::string wrapped(const std::string& text, std::size_t width) {
  // Reading word by word turns each run of white space, line breaks included, into one space.
  std::istringstream words(text);
  std::string word, line, out;
  while (words >> word) {
    // The 1 stands for the space before the word. With width 10, "read the" has 8 characters and
    // "table" would make 14, so "table" starts a new line. A word longer than width gets a line to
    // itself, and the check for an empty line keeps a blank line from appearing before it.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + '\n';
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  // The last line comes back without a line break; the caller adds it.
  return out + line;
}

// Shown only in the program's own help: the branch of make_help for a command returns before it
// gets to the footer.
const char* const kHelpFooter =
    "The password is read from the environment variable VLDB_PASSWORD or, on a\n"
    "terminal, asked for without echo; it is never an option. Numbers are decimal.\n"
    "In JSON form an error is also written to stdout, as {\"error\": {...}}.\n\n"
    "exit status:\n"
    "  0  success\n"
    "  1  a catalog request or query failed, or an expression was refused (the driver's code and\n"
    "     message are shown)\n"
    "  2  the command line is wrong\n"
    "  3  the driver library cannot be loaded or lacks an export the command needs\n"
    "  4  the driver could not be initialised (e.g. the legacy library is missing)\n"
    "  5  the logon failed\n"
    "  6  the output could not be written (e.g. the disk is full)\n"
    "  7  the query was cancelled (Ctrl-C)\n\n"
    "vldb COMMAND --help shows a command's options.\n";

// The help layout: the usage line, what the program or command does, the
// commands, the command's options and the global options.
class HelpFormatter : public CLI::Formatter {
 public:
  // Sets the width of the left column for the option groups; the list of commands in make_help
  // passes its own width, 18.
  HelpFormatter() { column_width(32); }

  // CLI11 calls this for the program and for each command alike, and the parent tells them apart:
  // the program has none. The name and mode CLI11 passes are ignored, since the usage line is
  // written from the command table.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
    std::ostringstream out;
    const CLI::App* root = app->get_parent();
    if (const CommandSpec* command = root ? commandNamed(app->get_name()) : nullptr) {
      out << "usage: vldb [global options] " << command->name;
      if (!command->options.empty()) out << " [options]";
      if (*command->arguments) out << ' ' << command->arguments;
      out << "\n\n" << wrapped(std::string(command->summary) + ".", 78) << '\n';
      // The global options belong to the root, so they are fetched from there to appear in a
      // command's help as well.
      out << group(app, kCommandGroup) << group(root, kGlobalGroup);
      return out.str();
    }
    out << "usage: vldb [global options] COMMAND [options] [arguments]\n\n"
        << app->get_description() << "\n\ncommands:\n";
    for (const auto& entry : commands()) {
      std::string left = std::string(entry.name) + (*entry.arguments ? " " : "") + entry.arguments;
      std::string summary = entry.summary;
      // The list shows a summary only up to its first colon: for query that is "log on and run a
      // report". Without a colon find gives npos and the whole summary is shown. The text before
      // the colon must therefore make sense alone.
      CLI::detail::format_help(out, left, summary.substr(0, summary.find(':')), 18);
    }
    out << group(app, kGlobalGroup) << '\n' << app->get_footer();
    return out.str();
  }

 private:
  // Arguments are left out here because the usage line already shows them. A command without
  // options gives an empty text, so no bare heading is printed.
  std::string group(const CLI::App* app, const std::string& name) const {
    auto options = app->get_options([&name](const CLI::Option* option) {
      return option->get_group() == name && option->nonpositional();
    });
    return options.empty() ? std::string() : make_group(name, false, options);
  }
};

// The command line as CLI11 sees it: the program with its global options,
// a subcommand per command.
class Parser {
 public:
  Parser() : app_("Loads a driver library as a host does and drives it through its exports.", "vldb") {
    // Subcommands copy the formatter, the help flag and the Windows-style setting from their
    // parent when they are created. These calls therefore have to come before the loop that adds
    // the commands; further down, get_help_ptr() would otherwise be null.
    app_.formatter(std::make_shared<HelpFormatter>());
    app_.allow_windows_style_options(false);  // "/x" is a path, also on Windows
    app_.require_subcommand(0, 1);            // so that a table may be called "tables"
    app_.set_help_flag("-h,--help", "show this help (after a command: the command's help)")
        ->group(kGlobalGroup);
    app_.set_version_flag("--version", versionText(), "show the tool's version")->group(kGlobalGroup);
    for (const auto& declared : globalOptions()) {
      CLI::Option* option = app_.add_option(std::string("--") + declared.name, declared.help);
      option->type_name(declared.argument)->group(kGlobalGroup)->multi_option_policy(kLastWins);
      if (std::string(declared.name) == "format")
        option->check(CLI::Validator(
            [](std::string& value) {
              Format format = Format::text;
              return readFormat(value, &format) ? std::string()
                                                : "\"" + value + "\" is not text, csv or json";
            },
            "", "format"));
    }
    for (const auto& command : commands()) {
      CLI::App* sub = app_.add_subcommand(command.name, command.summary);
      // Lets a command hand options it does not know to the program, so global options may also
      // follow the command: vldb tables --server NAME.
      sub->fallthrough();
      sub->get_help_ptr()->group("");  // the global options list it
      for (const auto& declared : command.options) {
        const std::string name = std::string("--") + declared.name;
        if (!declared.argument) {
          // A null argument in the table marks a flag. Without the override, --probe=1 is an error
          // that plainMismatch words as "--probe takes no value".
          sub->add_flag(name, declared.help)->group(kCommandGroup)->disable_flag_override();
          continue;
        }
        CLI::Option* option = sub->add_option(name, declared.help);
        option->type_name(declared.argument)->group(kCommandGroup)
            ->multi_option_policy(declared.repeated ? CLI::MultiOptionPolicy::TakeAll : kLastWins);
        // Each occurrence takes one value only. Otherwise "check --table a EXPRESSION" could lose
        // its expression to --table.
        if (declared.repeated) option->allow_extra_args(false);
        // Checks the value during the parse, so that Invocation::numbers can later read it again
        // without an error path. The lambda holds a reference to declared, which stays valid
        // because it lies in the static table of commands().
        if (declared.numbers)
          option->check(CLI::Validator(
              [&declared](std::string& value) {
                std::vector<std::int64_t> numbers;
                return readNumbers(value, declared, &numbers)
                           ? std::string()
                           : "\"" + value + "\" is not " + numbersRule(declared);
              },
              "", "numbers"));
      }
      // All arguments of a command share one positional option that expects argumentCount values:
      // links gets TABLE_TABLE with two. The empty group hides it from the help. It is not marked
      // as required, so parseCommandLine checks the count itself.
      if (command.argumentCount)
        sub->add_option(positionalName(command), "")->expected(command.argumentCount)->group("");
    }
    app_.footer(kHelpFooter);
  }

  CLI::App& app() { return app_; }

  // The command given, or null.
  const CommandSpec* command() const {
    // At most one command can be chosen, by require_subcommand above, so the first is the only
    // one.
    auto chosen = app_.get_subcommands();
    return chosen.empty() ? nullptr : commandNamed(chosen.front()->get_name());
  }

  const CLI::App* commandApp() const {
    auto chosen = app_.get_subcommands();
    return chosen.empty() ? nullptr : chosen.front();
  }

  // The format asked for, as far as it can be read (also from a command
  // line that is wrong otherwise).
  Format format() const {
    Format format = Format::text;
    const CLI::Option* option = app_.get_option("--format");
    // Reads the raw results, so it also works after a parse that threw. The last value counts, as
    // under kLastWins, and an unreadable one leaves the format at text.
    if (!option->results().empty()) readFormat(option->results().back(), &format);
    return format;
  }

  // Why the arguments CLI11 left over are wrong, in the tool's terms.
  std::string leftOver() const {
    std::vector<std::string> extra;
    // Passing true also collects what was left over inside the command, not just before it.
    for (const auto& arg : app_.remaining(true))
      if (arg != "--") extra.push_back(arg);
    const CommandSpec* given = command();
    if (extra.empty()) return "unexpected arguments";
    const std::string& first = extra.front();
    // A lone "-" counts as an argument, not as an option.
    if (first.size() > 1 && first[0] == '-') {
      // Cuts off a value written with "=", so that --capacity=5 is looked up as --capacity.
      const std::string name = first.substr(0, first.find('='));
      const CommandSpec* owner = nullptr;
      for (const auto& command : commands())
        for (const auto& option : command.options)
          if (name == std::string("--") + option.name) owner = &command;
      if (owner && (!given || owner == given))
        return name + " is an option of " + owner->name + ": options follow their command (vldb " +
               "[global options] " + owner->name + " " + name + (first.size() > name.size() ? "=...)" : ")");
      // Here given cannot be null: an owner without a given command has already returned above.
      // For "query --capacity 5" the answer names query as the wrong command and tables as the
      // owner.
      if (owner) return "unknown option " + name + " for " + given->name + " (it is an option of " +
                        owner->name + ")";
      return "unknown option " + name;
    }
    if (!given) return "unknown command \"" + first + "\"";
    return argumentsRule(*given) + ", not also \"" + first + "\"";
  }

 private:
  CLI::App app_;
};

// CLI11's words for a value missing ("--capacity: 1 required N missing")
// or given to a flag ("--probe was given a disallowed flag override"), in
// the tool's; other mismatches as CLI11 says them.
std::string plainMismatch(const std::string& what) {
  static const std::pair<const char*, const char*> kPlain[] = {
      {" missing", " needs a value"}, {" was given a disallowed flag override", " takes no value"}};
  // Cuts at the first colon or space: "--capacity: 1 required N missing" gives "--capacity", and
  // the message becomes "--capacity needs a value".
  std::string name = what.substr(0, what.find_first_of(": "));
  if (name.compare(0, 1, "-") != 0) name = "--" + name;  // a flag is named without its dashes
  for (const auto& [ending, plain] : kPlain) {
    const std::string tail = ending;
    // The size is compared first because the subtraction is unsigned and would wrap around for a
    // text shorter than the ending.
    if (what.size() > tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0)
      return name + plain;
  }
  return what;
}

// Carries the output format along, so that the error can be written in the form the user asked
// for. It never returns, which the code after each call relies on, such as the use of
// invocation.command once it has been found not null.
[[noreturn]] void usage(const std::string& message, Format format) {
  throw UsageError(message + " (see vldb --help)", format);
}

}  // namespace

// For a repeated option this is its last value; values() gives them all. A flag that was given has
// an empty text, not otherwise.
std::string Invocation::value(const std::string& option, const std::string& otherwise) const {
  auto it = options.find(option);
  return it == options.end() ? otherwise : it->second;
}

// Looks in lists first, where parseCommandLine puts repeated options, and falls back to a single
// value as a list of one. An option that was not given yields an empty list.
std::vector<std::string> Invocation::values(const std::string& option) const {
  auto it = lists.find(option);
  if (it != lists.end()) return it->second;
  auto single = options.find(option);
  return single == options.end() ? std::vector<std::string>() : std::vector<std::string>{single->second};
}

// The options of a report (query and sql take the same).
std::vector<OptionSpec> reportOptions(bool query) {
  // In these entries a null argument makes a flag, and the three zeros say that the value is text,
  // not numbers with a range. The final true marks an option that may be repeated, whose values
  // are all kept.
  std::vector<OptionSpec> options = {
      {"request", "FILE", "read the report from a request file (JSON); flags given too are added to it"},
      {"table", "[ALIAS=]NAME", "a table of the report, with the alias its fields are written with "
                                "(default: the name); repeat for each table", 0, 0, 0, true},
      {"procedure", "[ALIAS=]NAME", "a stored procedure of the report (its values: --parameter)", 0, 0, 0, true},
      {"field", "FIELD", "a field the report shows: alias.field, or an aggregate of one "
                         "(sum, avg, min, max, count, count_distinct: sum(l.quantity)); repeat", 0, 0, 0, true},
      {"expression", "NAME[:TYPE[:AGGREGATE]]=TEXT", "a field the server computes from TEXT, shown as NAME "
                                                      "and read as TYPE (e.g. number); repeat", 0, 0, 0, true},
      {"join", "[KIND:]a.x=b.y", "join the table of b to the tables before it (KIND inner, left, right, "
                                 "full; also <>, <, <=, >, >=); repeat per table", 0, 0, 0, true},
      {"where", "SELECTION", "the record selection, in the selection language (README): e.g. "
                             "\"o.status = 'offen' and c.city in ('Paris', 'Köln')\""},
      {"sort", "FIELD[:asc|:desc]", "sort by a shown field or expression; repeat", 0, 0, 0, true},
      {"group", "FIELD", "group by a shown field or expression; repeat", 0, 0, 0, true},
      {"parameter", "NAME=VALUE", "a value of the stored procedure's parameter NAME (a constant of the "
                                  "selection language); repeat", 0, 0, 0, true},
      {"replace-clause", "N=TEXT", "TEXT replaces clause N (1 to 3) of the command", 0, 0, 0, true},
      {"clause-before", "N=TEXT", "TEXT goes before clause N of the command", 0, 0, 0, true},
      {"clause-after", "N=TEXT", "TEXT goes after clause N of the command", 0, 0, 0, true},
  };
  // sql stops here; the options below concern reading records, which only query offers.
  if (!query) return options;
  const std::vector<OptionSpec> reading = {
      {"lookup", "FIELD", "lookup reading: the records whose FIELD (alias.field) equals each --key"},
      {"key", "VALUE", "a key of lookup reading (a constant); repeat", 0, 0, 0, true},
      {"bind", "name|position", "bind the fields by name (default) or by position"},
      {"client-buffers", nullptr, "read fixed-size values into the tool's own buffers (DbBindToFieldEx, "
                                  "DbReadRecordEx)"},
      {"blobs", "base64|size", "show blobs as base64 (default) or as their size"},
      {"print-request", nullptr, "write the request the flags make as a request file and run nothing"},
  };
  options.insert(options.end(), reading.begin(), reading.end());
  return options;
}

// The value was checked during the parse, so reading it again succeeds and gives exactly the
// declared count. Callers index the result on that basis: runTables takes values[0] to values[5]
// of --selection. An option that was given but is not declared as numeric yields an empty list,
// not otherwise.
std::vector<std::int64_t> Invocation::numbers(const std::string& option,
                                              const std::vector<std::int64_t>& otherwise) const {
  auto it = options.find(option);
  if (it == options.end() || !command) return otherwise;
  std::vector<std::int64_t> numbers;
  for (const auto& declared : command->options)
    if (option == declared.name && declared.numbers) readNumbers(it->second, declared, &numbers);
  return numbers;
}

// The one table behind parsing, help and error messages. It is static because Invocation::command,
// the validators and leftOver keep pointers or references into it. The ranges also protect later
// casts: runTables narrows the --selection and --pass-on values to 16 bits, so their limits must
// not go beyond -32768 and 32767.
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
           {"selection", "N,N,N,N,N,N",
            "the six selection values (-32768 to 32767), passed to the legacy driver unchanged", 6,
            -32768, 32767},
           {"capacity", "N",
            "fetch at most N names (0 to 1000000; 0: the driver's 5000), in one list, and warn "
            "when it is full; by default every name is fetched",
            1, 0, kMostTableListCapacity},
           {"selection-text", "TEXT", "the first selection text"},
           {"second-selection-text", "TEXT", "the second selection text"},
           {"pass-on", "N,N", "the two further 16-bit values passed on (-32768 to 32767)", 2, -32768,
            32767},
           {"probe", nullptr, "only ask whether the driver can list tables (answer 0 or 13)"},
       }},
      {"query", "", 0,
       "log on and run a report: tables, joins, fields and expressions, a record selection, sort, "
       "grouping, stored-procedure values, lookup keys (DbExecuteQuery, DbReadRecord); the tool "
       "evaluates the whole selection on every record it reads; Ctrl-C cancels (DbCancelQuery)",
       reportOptions(true)},
      {"sql", "", 0,
       "log on and show the command text the legacy driver would run for a report, with the clause "
       "overrides (DbBuildCommand)",
       reportOptions(false)},
      {"links", "TABLE TABLE", 2,
       "log on and show the links (foreign keys) between two tables: each link's field pairs "
       "(DbGetForeignKeyInfo)",
       {}},
      {"functions", "", 0,
       "log on and list the server's functions by category, in the connection's language "
       "(DbGetServerFunctionInfo)",
       {{"kind", "N", "only this kind of function list (1 to 3; default: each)", 1, 1, 3}}},
      {"check", "EXPRESSION", 1,
       "log on and have the server check an expression over tables: accepted or refused, the "
       "result's value type and size (DbParseExpressionOnServer)",
       {{"table", "[ALIAS=]NAME", "a table the expression uses; repeat", 0, 0, 0, true}}},
      {"parameters", "PROCEDURE", 1,
       "log on and show a stored procedure's parameters (DbFetchTableParameters)",
       {}},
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

// Rewrites the arguments for CLI11, lets it parse them, turns its exceptions into the tool's own
// messages and then copies the results out. The copying matters because the Parser and its options
// end with this function. What comes back without help or version set has a command, the right
// number of arguments and a driver path.
Invocation parseCommandLine(const std::vector<std::string>& args) {
  Invocation invocation;
  Parser parser;
  // CLI11 takes the arguments last first, and reads "--name=" as "--name"
  // waiting for its value: the empty value is meant.
  std::vector<std::string> reversed;
  // From "--" on, everything is an argument and passes unchanged, even if it ends in "=".
  bool optionsEnded = false;
  for (const auto& arg : args) {
    optionsEnded = optionsEnded || arg == "--";
    // Only a first "=" at the very end counts: --user= becomes "--user" and an empty text, while
    // --where=a= already has a value and stays whole.
    if (!optionsEnded && arg.size() > 3 && arg.compare(0, 2, "--") == 0 && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      reversed.push_back(arg.substr(0, arg.size() - 1));
      reversed.push_back("");
    } else {
      reversed.push_back(arg);
    }
  }
  std::reverse(reversed.begin(), reversed.end());
  try {
    // CLI11 reports help and version as exceptions too. ExtrasError and ArgumentMismatch are kinds
    // of ParseError, so their handlers must stand before the general one.
    parser.app().parse(reversed);
  } catch (const CLI::CallForHelp&) {
    invocation.help = true;
    // Null when no command was given, which helpText takes as a request for the program's help.
    // Returning here skips the checks below, so help needs no --driver.
    invocation.command = parser.command();
    return invocation;
  } catch (const CLI::CallForVersion&) {
    invocation.version = true;
    return invocation;
  } catch (const CLI::ExtrasError&) {
    usage(parser.leftOver(), parser.format());
  } catch (const CLI::ArgumentMismatch& failure) {
    usage(plainMismatch(failure.what()), parser.format());
  } catch (const CLI::ParseError& failure) {
    usage(failure.what(), parser.format());
  }

  invocation.global.format = parser.format();
  const CLI::App& app = parser.app();
  // back() needs at least one result, so each use first checks that count() is not 0.
  auto text = [](const CLI::Option* option) { return option->results().back(); };
  for (const auto& declared : globalOptions()) {
    const CLI::Option* option = app.get_option(std::string("--") + declared.name);
    // An option that was not given leaves the default in invocation.global alone.
    if (option->count() == 0) continue;
    const std::string name = declared.name;
    // There is no branch for "format" because parser.format() has already set it above.
    if (name == "driver") invocation.global.driver = text(option);
    else if (name == "server") invocation.global.server = text(option);
    else if (name == "database") invocation.global.database = text(option);
    else if (name == "user") invocation.global.user = text(option);
    else if (name == "language") invocation.global.language = text(option);
  }

  invocation.command = parser.command();
  if (!invocation.command) usage("no command given", invocation.global.format);
  const CLI::App* sub = parser.commandApp();
  for (const auto& declared : invocation.command->options) {
    const CLI::Option* option = sub->get_option(std::string("--") + declared.name);
    // A flag is entered with an empty text: its presence in the map shows that it was given.
    if (option->count() != 0) invocation.options[declared.name] = declared.argument ? text(option) : "";
    // A repeated option is in both maps: for --table a --table b, options holds "b" and lists
    // holds both in the order given.
    if (option->count() != 0 && declared.repeated) invocation.lists[declared.name] = option->results();
  }
  // Must use the same positionalName as the Parser constructor, or get_option will not find the
  // arguments.
  if (invocation.command->argumentCount) invocation.arguments = sub->get_option(positionalName(*invocation.command))->results();
  if (static_cast<int>(invocation.arguments.size()) != invocation.command->argumentCount)
    usage(argumentsRule(*invocation.command), invocation.global.format);
  // An empty path, as from --driver=, counts as missing too.
  if (invocation.global.driver.empty()) usage("--driver PATH is required", invocation.global.format);
  return invocation;
}

std::string helpText(const CommandSpec* command) {
  Parser parser;
  // This parser has read no command line, so no command is chosen; CLI11 would otherwise give that
  // command's help in place of the program's.
  if (!command) return parser.app().help();
  // get_subcommand throws for a name it does not know, so command has to come from commands().
  return parser.app().get_subcommand(command->name)->help(command->name);
}

std::string versionText() { return std::string("vldb ") + VLDB_VERSION; }

}  // namespace vldbtool
