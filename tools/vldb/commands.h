// The commands of the host tool. Each fills the report and answers the exit
// status; failures that end a command early are thrown as ToolError.

#ifndef VLDB_TOOLS_VLDB_COMMANDS_H_
#define VLDB_TOOLS_VLDB_COMMANDS_H_

#include "command_line.h"
#include "driver_exports.h"
#include "report.h"
#include "tool_error.h"

namespace vldbtool {

ExitStatus runInspect(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runTables(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runDescribe(const Invocation& invocation, DriverExports& driver, Report& report);

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_COMMANDS_H_
