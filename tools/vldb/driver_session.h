// Talking to the driver as a host does: its result codes in words, the
// DbInitialize/DbTerminate pair, and a logon built from the tool's options.
//
// Every failure that a driver export reports becomes a ToolError whose
// message gives the code, its meaning and the ErrorInfo message (the record
// is freed with DbFreeErrorInfo as soon as it is read).

#ifndef VLDB_TOOLS_VLDB_DRIVER_SESSION_H_
#define VLDB_TOOLS_VLDB_DRIVER_SESSION_H_

#include <vldb/exports.h>

#include <string>

#include "command_line.h"
#include "driver_exports.h"
#include "tool_error.h"

namespace vldbtool {

// What a DbError code means, in a few words.
std::string errorMeaning(DbError code);

// "<code> (<meaning>)" followed by ": <message>" when the record has a
// non-empty message; frees the record and sets it to null.
std::string describeError(const DriverExports& driver, DbError code, ErrorInfo*& error);

// Throws ToolError(status, "<what> answered <description>").
[[noreturn]] void failWith(ExitStatus status, const std::string& what, const DriverExports& driver,
                           DbError code, ErrorInfo*& error);

std::string utf8(const char16_t* text);
std::u16string wide(const std::string& utf8Text);

// DbInitialize on construction, the matching DbTerminate on destruction (also
// after a failed DbInitialize, which the driver counts all the same).
class DriverSession {
 public:
  // Throws ToolError(exitInitializeFailed) when DbInitialize fails.
  DriverSession(const DriverExports& driver, const std::u16string& language);
  ~DriverSession();
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

 private:
  const DriverExports& driver_;
  std::u16string language_;
};

// A logon with "Server", "Database", "User ID" and "Password" from the
// options and VLDB_PASSWORD (or a prompt on a terminal), ended with
// DbLogoffServer. The password is wiped from every buffer the tool holds.
class Connection {
 public:
  // Throws ToolError(exitLogonFailed) when the logon fails.
  Connection(const DriverExports& driver, const GlobalOptions& options,
             const std::u16string& language);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  vldb::ServerHandle* server() const { return server_; }

 private:
  const DriverExports& driver_;
  vldb::ServerHandle* server_ = nullptr;
};

}  // namespace vldbtool

#endif  // VLDB_TOOLS_VLDB_DRIVER_SESSION_H_
