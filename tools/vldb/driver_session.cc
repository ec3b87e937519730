// Result codes in words, DbInitialize/DbTerminate, and the logon.
//
// The logon values are built the way any host builds them: a
// PropertyCollection of string properties in the host's own memory, inside
// a LogonInfo. The driver copies what it keeps, so everything here is freed
// (and the password wiped) when the logon call returns.

#include "driver_session.h"

#include <olddb/logon.h>

#include <deque>
#include <iostream>
#include <vector>

#include "driver/server_handle.h"
#include "platform/platform.h"
#include "process_text.h"
#include "support/code_pages.h"
#include "support/secrets.h"
#include "support/wide_string.h"
#include "terminal.h"

namespace vldbtool {

// Turns driver result codes into sentences and runs a host's two nested scopes, initialization and
// logon. A failing code passes through errorMeaning and takeMessage into explainFailure, and
// failWith or the DriverSession constructor throws the text as a ToolError. DriverSession comes
// first, since its constructor sets the process language whose code page governs narrow
// conversions; Connection then checks the names, obtains the password, gathers all values in
// LogonValues and logs on. Either constructor undoes its own driver call before it throws, because
// C++ runs no destructor for an object whose constructor failed.
std::string errorMeaning(DbError code, Request request) {
  switch (code) {
    case 0: return "success";
    case 1: return "the legacy driver reported its code 9";
    case 10: return "out of memory";
    case 11: return "the request failed";
    case 12: return "invalid argument: the driver lacks a value it needs";
    case 13:
      return "not supported: the legacy library lacks an entry point this needs, or the legacy "
             "driver does not support it; vldb inspect names the missing entry points";
    case 20: return "the legacy driver reported its code 17";
    case 30: return "the legacy driver names no database type";
    case 100: return "no value: the driver has no answer to this question";
    case 202:
      return "the legacy driver reported its code 6 or 12 (the SQLite legacy driver: the file "
             "may not be read; the PostgreSQL legacy driver: authentication failed, or no "
             "privilege)";
    case 210: return "the legacy driver reported its code 10";
    // The one code whose wording depends on the request: 220 after Request::table reads "no such
    // table or view", after Request::logon "no such server or database". Requests without a case
    // of their own, tableList and other, get the plain "not found".
    case 220:
      switch (request) {
        case Request::initialize:
          return "not found: the legacy library cannot be loaded, or the legacy driver did not find "
                 "what it needs to start; vldb inspect shows where the legacy library was looked for";
        case Request::logon: return "not found: no such server or database";
        case Request::table:
        case Request::fields: return "no such table or view";
        case Request::procedure: return "no such stored procedure";
        default: return "not found";
      }
    case 221:
      return "the legacy driver reported its code 5 (the SQLite legacy driver: the file is not a "
             "database, or it is damaged; the PostgreSQL legacy driver: the server did not answer "
             "in time, or the statement was cancelled)";
    case 222:
      return "the legacy driver reported its code 4 (the SQLite legacy driver: the database is "
             "locked by another program; the PostgreSQL legacy driver: no server answers at that "
             "address)";
    case 300: return "the legacy driver reported its code 15";
    case 500: return "no more records";
    case 501: return "no record read in this read mode";
    case 701: return "the legacy driver reported no group of server functions";
    default: return "a code the driver does not document";
  }
}

std::string utf8(const char16_t* text) { return vldb::utf8FromWide(vldb::wideView(text)); }
std::u16string wide(const std::string& utf8Text) { return vldb::wideFromUtf8(utf8Text); }

namespace {

// The driver's message from the record, which is freed.
std::string takeMessage(const DriverExports& driver, ErrorInfo*& error) {
  std::string message;
  if (error) {
    // A null record, a null message and an empty message all come out as an empty string, which
    // the callers take as "no message".
    if (error->message && error->message[0]) message = utf8(error->message);
    // The export is tested because a library may load without it, and describing a failure must
    // still work then.
    if (driver.DbFreeErrorInfo) driver.DbFreeErrorInfo(error);
    // The pointer is the caller's own, passed by reference; clearing it keeps a later "if (error)"
    // from freeing the record twice.
    error = nullptr;
  }
  return message;
}

}  // namespace

// Combines meaning and message without saying the same thing twice. For code 500, the message "no
// more records in T" gives "no more records in T (code 500)", since it starts with the meaning;
// the message "T is closed" gives "no more records: T is closed (code 500)"; no message gives "no
// more records (code 500)".
std::string explainFailure(const DriverExports& driver, DbError code, ErrorInfo*& error,
                           Request request) {
  std::string message = takeMessage(driver, error);
  std::string meaning = errorMeaning(code, request);
  // A message that begins with the meaning's own words says it all.
  std::string text = message.rfind(meaning, 0) == 0 ? message
                     : message.empty()              ? meaning
                                                    : meaning + ": " + message;
  return text + " (code " + std::to_string(code) + ")";
}

// Puts the code first and always keeps the meaning, even if the message repeats it: code 220 for
// Request::table without a message gives "220 (no such table or view)".
std::string describeAnswer(const DriverExports& driver, DbError code, ErrorInfo*& error,
                           Request request) {
  std::string message = takeMessage(driver, error);
  return std::to_string(code) + " (" + errorMeaning(code, request) + ")" +
         (message.empty() ? "" : ": " + message);
}

// The text is complete, and the driver's record freed, before the exception leaves, so callers
// have nothing to clean up after it.
void failWith(ExitStatus status, const std::string& what, const DriverExports& driver, DbError code,
              ErrorInfo*& error, Request request) {
  throw ToolError(status, what + " failed: " + explainFailure(driver, code, error, request));
}

void warn(const std::string& text) { std::cerr << "vldb: warning: " << text << std::endl; }

DriverSession::DriverSession(const DriverExports& driver, const std::u16string& language)
    : driver_(driver), language_(language) {
  // Must precede DbInitialize: the calls below use these pointers without a null test, and a throw
  // here leaves no initialization to balance.
  driver.require({"DbInitialize", "DbTerminate", "DbFetchDatabaseType", "DbFreeString",
                  "DbFreeErrorInfo"});
  DbInitInfo info{0, 0, 0};
  ErrorInfo* error = nullptr;
  DbError result = driver.DbInitialize(&info, language_.c_str(), &error);
  if (result != 0) {
    // The message is taken before DbTerminate runs, and that call gets a separate record pointer,
    // so the error reported is the one from DbInitialize.
    std::string text = explainFailure(driver, result, error, Request::initialize);
    ErrorInfo* ignored = nullptr;
    driver.DbTerminate(language_.c_str(), &ignored);  // the failed call is counted too
    if (ignored) driver.DbFreeErrorInfo(ignored);
    throw ToolError(exitInitializeFailed, "DbInitialize failed: " + text);
  }
  char16_t* type = nullptr;
  error = nullptr;
  // Success with a null type is possible as far as this code is concerned; databaseType_ then
  // stays empty and overSqlite() is false.
  if (driver.DbFetchDatabaseType(language_.c_str(), &type, &error) == 0 && type) {
    databaseType_ = utf8(type);
    driver.DbFreeString(type);
  }
  // Freed whatever the result was; the failure itself is dropped, as the session works without a
  // type name.
  if (error) driver.DbFreeErrorInfo(error);
}

DriverSession::~DriverSession() {
  ErrorInfo* error = nullptr;
  // Passes the same language as DbInitialize did, which is why the session keeps its own copy. A
  // failure is not reported, since a destructor must not throw.
  if (driver_.DbTerminate(language_.c_str(), &error) != 0 && error) driver_.DbFreeErrorInfo(error);
}

namespace {

// The password: VLDB_PASSWORD when set (even empty), else a prompt when the
// standard input is a terminal, else none.
std::u16string readPassword() {
  std::string text;
  if (auto value = environmentText("VLDB_PASSWORD")) {
    text = *value;
    // Each intermediate copy is wiped as soon as the next one exists, because a string's
    // destructor releases its memory without clearing it.
    vldb::wipe(*value);
  } else if (stdinIsTerminal()) {
    auto line = readSecretLine("Password: ");
    if (!line) throw ToolError(exitLogonFailed, "no password could be read from the terminal");
    text = *line;
    vldb::wipe(*line);
  }
  // With neither a variable nor a terminal the text is empty, and LogonValues::add then leaves the
  // Password property out altogether.
  std::u16string password = wide(text);
  vldb::wipe(text);
  return password;
}

// A host-built logon: string properties over texts this object owns.
class LogonValues {
 public:
  // Adds one property as a chain of records: property to name and value, value to text. The
  // targets are stored first because the later records take their addresses. The text is copied,
  // so the caller may wipe its own afterwards.
  void add(const char16_t* name, const std::u16string& text) {
    if (text.empty()) return;  // the driver ignores empty values anyway
    texts_.push_back(text);
    names_.push_back(name);
    values_.push_back(DbValue{sizeof(DbValue), kindSingle, stringValue, &texts_.back()[0]});
    DbProperty property{};
    property.size = sizeof(DbProperty);
    property.name = &names_.back()[0];
    property.valueType = stringValue;
    property.value = &values_.back();
    properties_.push_back(property);
  }

  // Builds the outer records over the properties added so far. The result points into this object,
  // so it is good only while the object lives and until the next call. With just a server and a
  // database given, the collection has a count of 2.
  LogonInfo* logonInfo() {
    pointers_.clear();
    for (auto& property : properties_) pointers_.push_back(&property);
    collection_ = PropertyCollection{sizeof(PropertyCollection),
                                     static_cast<uint32_t>(pointers_.size()),
                                     pointers_.empty() ? nullptr : pointers_.data()};
    logon_ = LogonInfo{};
    logon_.size = sizeof(LogonInfo);
    logon_.logonProperties = &collection_;
    return &logon_;
  }

  ~LogonValues() {
    // Covers every text, not just the password, and also runs when a failed logon throws.
    for (auto& text : texts_) vldb::wipe(text);
  }

 private:
  // Deques: adding never moves what earlier records point to.
  std::deque<std::u16string> texts_;
  std::deque<std::u16string> names_;
  std::deque<DbValue> values_;
  std::deque<DbProperty> properties_;
  // A vector is enough here: logonInfo() fills it completely before taking data(), so no growth
  // can leave the collection with a stale address.
  std::vector<DbProperty*> pointers_;
  PropertyCollection collection_{};
  LogonInfo logon_{};
};

// Wipes the password the driver handed back before the record is freed.
void wipeReturnedPassword(LogonInfo* returned) {
  if (!returned || !returned->logonProperties) return;
  const PropertyCollection* collection = returned->logonProperties;
  for (uint32_t i = 0; i < collection->count; ++i) {
    DbProperty* property = collection->properties[i];
    if (!property || !property->name || !property->value) continue;
    // The name is compared without regard to case, so the spelling in the driver's record need not
    // match the one sent.
    if (!vldb::equalsNoCase(vldb::wideView(property->name), u"Password")) continue;
    if (property->value->valueType == stringValue && property->value->data) {
      auto* text = static_cast<char16_t*>(property->value->data);
      // The size is in bytes: a password of 8 UTF-16 units clears 16 bytes. The terminator is not
      // counted.
      vldb::wipe(text, vldb::wideLength(text) * sizeof(char16_t));
    }
  }
}

// The code page of a call, for people: the driver converts in the code page
// of the process language, which the session set to this language.
std::string codePageText(std::uint32_t codePage, const std::u16string& language) {
  // Code page 1252 with the language "x" reads: code page 1252 (language "x").
  return (codePage == 0 ? std::string("the system's default code page")
                        : "code page " + std::to_string(codePage)) +
         (language.empty() ? std::string(" (no language given)")
                           : " (language \"" + utf8(language.c_str()) + "\")");
}

// Refuses a value that the legacy logon would not receive as typed: one
// longer than its field, or one without a form in the code page of the call.
void checkFits(const std::string& what, const std::u16string& value, std::size_t mostBytes,
               const std::u16string& language) {
  if (value.empty()) return;  // not passed on at all
  std::uint32_t codePage = vldb::codePageForLanguage(language.c_str());
  auto narrow = vldb::narrowFromWide(value.c_str(), codePage);
  if (!narrow)
    throw ToolError(exitUsage, what + " has characters without a form in " +
                                   codePageText(codePage, language) +
                                   ", so the driver would pass it on empty");
  // The limit counts converted bytes, not characters: in UTF-8 a name of 200 "é" takes 400. A
  // value of exactly mostBytes passes.
  std::size_t bytes = narrow->size();
  // Wiped before the length test can throw, since the value may be the password.
  vldb::wipe(*narrow);
  if (bytes > mostBytes)
    throw ToolError(exitUsage, what + " takes " + std::to_string(bytes) + " bytes in " +
                                   codePageText(codePage, language) +
                                   "; the legacy logon takes at most " + std::to_string(mostBytes) +
                                   " bytes of it, and the driver would cut the rest");
}

}  // namespace

Connection::Connection(const DriverExports& driver, const GlobalOptions& options,
                       const std::u16string& language)
    : driver_(driver) {
  // Fails before any prompt, and allows the calls below and in the destructor to go without null
  // tests.
  driver.require({"DbLogonServer", "DbLogoffServer", "DbFreeLogonInfo", "DbFreeErrorInfo"});
  // Checked before the password is asked for: a wrong name should not cost
  // the user a prompt.
  const std::size_t mostNameBytes = OLD_DB::logonNameCapacity - 1;
  const std::pair<const char*, const std::string*> names[] = {
      {"server", &options.server}, {"database", &options.database}, {"user", &options.user}};
  for (const auto& [option, value] : names)
    checkFits("--" + std::string(option) + " \"" + *value + "\"", wide(*value), mostNameBytes,
              language);
  // Has to outlive DbLogonServer, which reads the records through pointers into it.
  LogonValues values;
  values.add(u"Server", wide(options.server));
  values.add(u"Database", wide(options.database));
  values.add(u"User ID", wide(options.user));
  std::u16string password = readPassword();
  try {
    checkFits("the password", password, vldb::ServerHandle::kPasswordCapacity - 1, language);
  } catch (...) {
    // The password's destructor would not clear it, so a refused password is wiped before the
    // exception goes on. Its text is not in the message.
    vldb::wipe(password);
    throw;
  }
  values.add(u"Password", password);
  vldb::wipe(password);

  LogonInfo* returned = nullptr;
  ErrorInfo* error = nullptr;
  DbError result = driver.DbLogonServer(values.logonInfo(), &returned, nullptr, 0, language.c_str(),
                                        &server_, &error);
  // Done before the result is looked at, so the returned password is cleared after a failed logon
  // too.
  wipeReturnedPassword(returned);
  driver.DbFreeLogonInfo(returned);
  if (result != 0) {
    // A failed logon may still leave a handle, and ~Connection will not run after the throw.
    // Logging off with a null error pointer leaves the logon's own error record for failWith to
    // report.
    if (server_) driver.DbLogoffServer(server_, nullptr);
    server_ = nullptr;
    failWith(exitLogonFailed, "DbLogonServer (server \"" + options.server + "\")", driver, result, error,
             Request::logon);
  }
}

Connection::~Connection() {
  ErrorInfo* error = nullptr;
  if (server_) driver_.DbLogoffServer(server_, &error);
}

}  // namespace vldbtool
