// Result codes in words, DbInitialize/DbTerminate, and the logon.
//
// The logon values are built the way any host builds them: a
// PropertyCollection of string properties in the host's own memory, inside
// a LogonInfo. The driver copies what it keeps, so everything here is freed
// (and the password wiped) when the logon call returns.

#include "driver_session.h"

#include <deque>
#include <vector>

#include "platform/platform.h"
#include "support/secrets.h"
#include "support/wide_string.h"
#include "terminal.h"

namespace vldbtool {

std::string errorMeaning(DbError code) {
  switch (code) {
    case 0: return "success";
    case 1: return "the legacy driver reported code 9";
    case 10: return "out of memory";
    case 11: return "general failure";
    case 12: return "invalid argument";
    case 13:
      return "not supported: the legacy library lacks an entry point this needs, or the legacy "
             "driver reported code 8; vldb inspect names the missing entry points";
    case 20: return "the legacy driver reported code 17";
    case 30: return "the legacy driver returned no database name";
    case 100: return "no value: the driver has no answer to this question";
    case 202: return "the legacy driver reported code 6 or 12";
    case 210: return "the legacy driver reported code 10";
    case 220: return "not found: the legacy driver reported code 3, or the legacy library cannot be loaded";
    case 221: return "the legacy driver reported code 5";
    case 222: return "the legacy driver reported code 4";
    case 300: return "the legacy driver reported code 15";
    case 500: return "no more records";
    case 501: return "no record read in this read mode";
    case 701: return "the legacy driver reported no group of server functions";
    default: return "unknown code";
  }
}

std::string utf8(const char16_t* text) { return vldb::utf8FromWide(vldb::wideView(text)); }
std::u16string wide(const std::string& utf8Text) { return vldb::wideFromUtf8(utf8Text); }

std::string describeError(const DriverExports& driver, DbError code, ErrorInfo*& error) {
  std::string text = std::to_string(code) + " (" + errorMeaning(code) + ")";
  if (error) {
    if (error->message && error->message[0]) text += ": " + utf8(error->message);
    if (driver.DbFreeErrorInfo) driver.DbFreeErrorInfo(error);
    error = nullptr;
  }
  return text;
}

void failWith(ExitStatus status, const std::string& what, const DriverExports& driver, DbError code,
              ErrorInfo*& error) {
  throw ToolError(status, what + " answered " + describeError(driver, code, error));
}

DriverSession::DriverSession(const DriverExports& driver, const std::u16string& language)
    : driver_(driver), language_(language) {
  driver.require({"DbInitialize", "DbTerminate", "DbFreeErrorInfo"});
  DbInitInfo info{0, 0, 0};
  ErrorInfo* error = nullptr;
  DbError result = driver.DbInitialize(&info, language_.c_str(), &error);
  if (result != 0) {
    std::string text = describeError(driver, result, error);
    ErrorInfo* ignored = nullptr;
    driver.DbTerminate(language_.c_str(), &ignored);  // the failed call is counted too
    if (ignored) driver.DbFreeErrorInfo(ignored);
    if (result == DbError_NotFound)
      text += "; vldb inspect shows where the legacy library was looked for";
    throw ToolError(exitInitializeFailed, "DbInitialize answered " + text);
  }
}

DriverSession::~DriverSession() {
  ErrorInfo* error = nullptr;
  if (driver_.DbTerminate(language_.c_str(), &error) != 0 && error) driver_.DbFreeErrorInfo(error);
}

namespace {

// The password: VLDB_PASSWORD when set (even empty), else a prompt when the
// standard input is a terminal, else none.
std::u16string readPassword() {
  std::string text;
  if (auto value = vldb::platform::environmentVariable("VLDB_PASSWORD")) {
    text = *value;
    vldb::wipe(*value);
  } else if (stdinIsTerminal()) {
    auto line = readSecretLine("Password: ");
    if (!line) throw ToolError(exitLogonFailed, "no password could be read from the terminal");
    text = *line;
    vldb::wipe(*line);
  }
  std::u16string password = wide(text);
  vldb::wipe(text);
  return password;
}

// A host-built logon: string properties over texts this object owns.
class LogonValues {
 public:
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
    for (auto& text : texts_) vldb::wipe(text);
  }

 private:
  // Deques: adding never moves what earlier records point to.
  std::deque<std::u16string> texts_;
  std::deque<std::u16string> names_;
  std::deque<DbValue> values_;
  std::deque<DbProperty> properties_;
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
    if (!vldb::equalsNoCase(vldb::wideView(property->name), u"Password")) continue;
    if (property->value->valueType == stringValue && property->value->data) {
      auto* text = static_cast<char16_t*>(property->value->data);
      vldb::wipe(text, vldb::wideLength(text) * sizeof(char16_t));
    }
  }
}

}  // namespace

Connection::Connection(const DriverExports& driver, const GlobalOptions& options,
                       const std::u16string& language)
    : driver_(driver) {
  driver.require({"DbLogonServer", "DbLogoffServer", "DbFreeLogonInfo", "DbFreeErrorInfo"});
  LogonValues values;
  values.add(u"Server", wide(options.server));
  values.add(u"Database", wide(options.database));
  values.add(u"User ID", wide(options.user));
  std::u16string password = readPassword();
  values.add(u"Password", password);
  vldb::wipe(password);

  LogonInfo* returned = nullptr;
  ErrorInfo* error = nullptr;
  DbError result = driver.DbLogonServer(values.logonInfo(), &returned, nullptr, 0, language.c_str(),
                                        &server_, &error);
  wipeReturnedPassword(returned);
  driver.DbFreeLogonInfo(returned);
  if (result != 0) {
    if (server_) driver.DbLogoffServer(server_, nullptr);
    server_ = nullptr;
    failWith(exitLogonFailed, "DbLogonServer (server \"" + options.server + "\")", driver, result, error);
  }
}

Connection::~Connection() {
  ErrorInfo* error = nullptr;
  if (server_) driver_.DbLogoffServer(server_, &error);
}

}  // namespace vldbtool
