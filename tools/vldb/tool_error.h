// How a command of the host tool fails: a message for the user and the exit
// status that tells scripts what went wrong.
//
// The statuses are part of the tool's interface (the README lists them); a
// command throws a ToolError and main() prints its message and exits with
// its status. Nothing of this crosses the driver's exports: every driver call
// answers a DbError, which the tool turns into a ToolError itself.

#ifndef VLDB_TOOLS_VLDB_TOOL_ERROR_H_
#define VLDB_TOOLS_VLDB_TOOL_ERROR_H_

#include <stdexcept>
#include <string>

namespace vldbtool {

enum ExitStatus : int {
  exitSuccess = 0,
  exitRequestFailed = 1,    // a catalog export answered an error (e.g. unknown table)
  exitUsage = 2,            // bad command line
  exitDriverUnusable = 3,   // driver library not loadable, or an export it needs is missing
  exitInitializeFailed = 4, // DbInitialize failed (legacy library missing, not initialised)
  exitLogonFailed = 5,      // DbLogonServer failed, or no password could be read
  exitOutputFailed = 6,     // the output could not be written whole (e.g. a full disk)
  exitCancelled = 7         // the query was cancelled (Ctrl-C) through DbCancelQuery
};

class ToolError : public std::runtime_error {
 public:
  ToolError(ExitStatus status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  ExitStatus status() const { return status_; }

 private:
  ExitStatus status_;
};

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_TOOL_ERROR_H_
