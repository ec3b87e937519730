// vldb: a host for the driver on the command line.
//
// It loads a driver library by path as a query engine does, drives it
// through its exports only, and shows what came back as text, CSV or JSON.
// The exit status says what failed (tool_error.h); errors go to stderr with
// the driver's code, its meaning and the driver's message.

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "driver_exports.h"
#include "process_text.h"
#include "report.h"
#include "tool_error.h"

namespace {

int run(const std::vector<std::string>& args) {
  using namespace vldbtool;
  Invocation invocation = parseCommandLine(args);
  if (invocation.help) {
    std::cout << helpText(invocation.command);
    return exitSuccess;
  }
  DriverExports driver(invocation.global.driver);
  Report report;
  ExitStatus status = exitSuccess;
  std::string name = invocation.command->name;
  if (name == "inspect") status = runInspect(invocation, driver, report);
  else if (name == "tables") status = runTables(invocation, driver, report);
  else if (name == "describe") status = runDescribe(invocation, driver, report);
  report.write(std::cout, invocation.global.format);
  std::cout.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = vldbtool::commandArguments(argc, argv);
  try {
    return run(args);
  } catch (const vldbtool::ToolError& failure) {
    std::cout.flush();
    std::cerr << "vldb: " << failure.what() << '\n';
    return failure.status();
  } catch (const std::exception& failure) {
    std::cerr << "vldb: " << failure.what() << '\n';
    return vldbtool::exitRequestFailed;
  }
}
