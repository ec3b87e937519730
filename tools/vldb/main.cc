// vldb: a host for the driver on the command line.
//
// It loads a driver library by path as a query engine does, drives it
// through its exports only, and shows what came back as text, CSV or JSON.
// The exit status says what failed (tool_error.h); errors go to stderr with
// the driver's code, its meaning and the driver's message, and in JSON form
// also to stdout as a JSON object. Output that cannot be written all is a
// failure of its own (exit 6), never a silent success.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "driver_exports.h"
#include "process_text.h"
#include "report.h"
#include "standard_output.h"
#include "tool_error.h"

namespace {

using namespace vldbtool;

// Everything written so far delivered, or ToolError(exitOutputFailed).
void finishOutput() {
  errno = 0;
  std::cout.flush();
  if (std::cout && std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  const int reason = errno;
  throw ToolError(exitOutputFailed, std::string("cannot write the output") +
                                        (reason ? std::string(": ") + std::strerror(reason) : ""));
}

// The failure on stderr and, in JSON form, as a JSON object on stdout
// (unless stdout is what failed); answers the exit status.
int fail(int status, const std::string& message, Format format) {
  std::cerr << "vldb: " << message << '\n';
  if (format == Format::json && status != exitOutputFailed) {
    writeJsonError(std::cout, status, message);
    std::cout.flush();
  }
  return status;
}

int run(const std::vector<std::string>& args, Format& format) {
  Invocation invocation = parseCommandLine(args);
  format = invocation.global.format;
  if (invocation.help || invocation.version) {
    std::cout << (invocation.help ? helpText(invocation.command) : versionText() + "\n");
    finishOutput();
    return exitSuccess;
  }
  DriverExports driver(invocation.global.driver);
  Report report;
  ExitStatus status = exitSuccess;
  std::string name = invocation.command->name;
  if (name == "inspect") status = runInspect(invocation, driver, report);
  else if (name == "tables") status = runTables(invocation, driver, report);
  else if (name == "describe") status = runDescribe(invocation, driver, report);
  else if (name == "links") status = runLinks(invocation, driver, report);
  else if (name == "functions") status = runFunctions(invocation, driver, report);
  else if (name == "check") status = runCheck(invocation, driver, report);
  else if (name == "parameters") status = runParameters(invocation, driver, report);
  else if (name == "query") status = runQuery(invocation, driver, report);
  else if (name == "sql") status = runSql(invocation, driver, report);
  // A command that wrote its own document (query --print-request) leaves
  // the report empty.
  if (!report.empty()) report.write(std::cout, invocation.global.format);
  finishOutput();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = vldbtool::commandArguments(argc, argv);
  writeStandardOutputAsBytes();
  Format format = Format::text;
  try {
    return run(args, format);
  } catch (const UsageError& failure) {
    return fail(failure.status(), failure.what(), failure.format());
  } catch (const ToolError& failure) {
    return fail(failure.status(), failure.what(), format);
  } catch (const std::exception& failure) {
    return fail(exitRequestFailed, failure.what(), format);
  }
}
