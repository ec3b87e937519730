// Talking to the driver as a host does: its result codes in words, the
// DbInitialize/DbTerminate pair with the process language set in between,
// and a logon built from the tool's options.
//
// Every failure that a driver export reports becomes a ToolError whose
// message says what the code means for the user, then the driver's message
// from the ErrorInfo (freed with DbFreeErrorInfo as soon as it is read), and
// the code last.

#ifndef VLDB_TOOLS_VLDB_DRIVER_SESSION_H_
#define VLDB_TOOLS_VLDB_DRIVER_SESSION_H_

#include <vldb/exports.h>

#include <cstdint>
#include <optional>
#include <string>

#include "command_line.h"
#include "driver_exports.h"
#include "tool_error.h"

namespace vldbtool {

// What an export was asked for. A code's meaning for the user depends on it:
// "not found" after a table lookup is a table that is not there, after
// DbInitialize most often a legacy library that cannot be loaded.
enum class Request { initialize, logon, tableList, table, procedure, fields, other };

// What `code` means after `request`, in a few words. The DbError codes that
// only pass on a legacy driver's own code are worded as such, with the
// meaning the SQLite legacy driver gives that code: the tool cannot know
// which legacy driver it runs over.
std::string errorMeaning(DbError code, Request request);

// "<meaning>: <the driver's message> (code N)", the message left out when the
// record has none; frees the record and sets it to null.
std::string explainFailure(const DriverExports& driver, DbError code, ErrorInfo*& error,
                           Request request);

// "N (<meaning>): <the driver's message>": the form of an answer in a report,
// the code first for scripts; frees the record and sets it to null.
std::string describeAnswer(const DriverExports& driver, DbError code, ErrorInfo*& error,
                           Request request = Request::other);

// Throws ToolError(status, "<what> failed: <explainFailure>").
[[noreturn]] void failWith(ExitStatus status, const std::string& what, const DriverExports& driver,
                           DbError code, ErrorInfo*& error, Request request);

// Writes "vldb: warning: <text>" to stderr.
void warn(const std::string& text);

std::string utf8(const char16_t* text);
std::u16string wide(const std::string& utf8Text);

// DbInitialize on construction, then DbFetchDatabaseType with the same
// language, as a host sets its process language before it works with names
// (the driver converts narrow text in the code page of the process language,
// while every call hands the legacy driver the language of its connection;
// both must select the same code page). The matching DbTerminate on
// destruction (also after a failed DbInitialize, which the driver counts all
// the same).
class DriverSession {
 public:
  // Throws ToolError(exitInitializeFailed) when DbInitialize fails. A failing
  // DbFetchDatabaseType is no failure: the driver has taken the process
  // language before it asks the legacy driver for the type.
  DriverSession(const DriverExports& driver, const std::u16string& language);
  ~DriverSession();
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  // The database type the driver named, empty when it named none.
  const std::string& databaseType() const { return databaseType_; }
  // True when the driver runs over the SQLite legacy driver (by the type it
  // names), whose codes and field flags the README documents.
  bool overSqlite() const { return databaseType_.rfind("SQLite", 0) == 0; }

 private:
  const DriverExports& driver_;
  std::u16string language_;
  std::string databaseType_;
};

// A logon with "Server", "Database", "User ID" and "Password" from the
// options and VLDB_PASSWORD (or a prompt on a terminal), ended with
// DbLogoffServer. The password is wiped from every buffer the tool holds.
//
// The legacy logon record holds each name in a fixed field (at most 254
// bytes in the code page of the call) and the password in 511 bytes; the
// driver cuts what is longer, and a value without a form in that code page
// reaches the legacy driver empty. The tool logs on only to what the user
// typed: such a value is refused before the logon (exit 2).
class Connection {
 public:
  // Throws ToolError(exitUsage) for a logon value that does not fit,
  // ToolError(exitLogonFailed) when the logon fails.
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
