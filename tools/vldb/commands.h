// The commands of the host tool. Each fills the report and answers the exit
// status; failures that end a command early are thrown as ToolError.

#ifndef VLDB_TOOLS_VLDB_COMMANDS_H_
#define VLDB_TOOLS_VLDB_COMMANDS_H_

#include <vldb/records.h>

#include <cstdint>
#include <string>

#include "command_line.h"
#include "driver_exports.h"
#include "report.h"
#include "tool_error.h"

namespace vldbtool {

ExitStatus runInspect(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runTables(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runDescribe(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runLinks(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runFunctions(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runCheck(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runParameters(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runQuery(const Invocation& invocation, DriverExports& driver, Report& report);
ExitStatus runSql(const Invocation& invocation, DriverExports& driver, Report& report);

// A value type's name ("int32s", "date", ...), as describe shows it.
std::string valueTypeName(std::uint32_t valueType);

// One table's information from DbFetchTableInfoEx (as a stored procedure
// when asked), given back through DbFreeTableInfo; a failure throws
// ToolError(exitRequestFailed) naming the table.
class FetchedTable {
 public:
  FetchedTable(const DriverExports& driver, vldb::ServerHandle* server, const std::string& name,
               bool procedure);
  ~FetchedTable();
  FetchedTable(const FetchedTable&) = delete;
  FetchedTable& operator=(const FetchedTable&) = delete;
  TableInfo* get() const { return table_; }
  TableInfo* operator->() const { return table_; }

 private:
  const DriverExports& driver_;
  TableInfo* table_ = nullptr;
};

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_COMMANDS_H_
