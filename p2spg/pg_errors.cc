// libpq failures to legacy codes, and messages into the caller's buffer.

#include "pg_errors.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "error_text.h"

namespace vldb::pg {
namespace {

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// libpq's messages end with a newline; a message of several lines keeps
// them apart with "; ".
std::string tidy(std::string message) {
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  std::string out;
  for (char c : message) {
    if (c == '\n') {
      out += "; ";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

OLD_DB::PhysDbError legacyCodeForState(const std::string& sqlState) {
  if (sqlState == "53200") return codeOutOfMemory;
  // 3D000 no such database, 42P01 no such table, 42883 no such function,
  // 3F000 no such schema, 42602 a name that can name nothing.
  if (sqlState == "3D000" || sqlState == "42P01" || sqlState == "42883" ||
      sqlState == "3F000" || sqlState == "42602") {
    return codeNotFound;
  }
  // Class 28: invalid authorisation; 42501: insufficient privilege.
  if (sqlState.rfind("28", 0) == 0 || sqlState == "42501") return codeAccessDenied;
  // 57014: the statement was cancelled or ran out of its time.
  if (sqlState == "57014") return codeTimedOut;
  // Class 08: the connection failed.
  if (sqlState.rfind("08", 0) == 0) return codeUnreachable;
  return codeFailed;
}

Failure logonFailure(const PGconn* connection) {
  Failure failure;
  failure.message = tidy(PQerrorMessage(connection));
  const std::string& m = failure.message;
  if (contains(m, "out of memory")) {
    failure.code = codeOutOfMemory;
  } else if (PQconnectionNeedsPassword(connection) || contains(m, "authentication failed") ||
             contains(m, "no password supplied") || contains(m, "no pg_hba.conf entry") ||
             contains(m, "permission denied")) {
    failure.code = codeAccessDenied;
  } else if (contains(m, "database \"") && contains(m, "does not exist")) {
    failure.code = codeNotFound;
  } else if (contains(m, "role \"") && contains(m, "does not exist")) {
    // An unknown role is an authentication failure to the user.
    failure.code = codeAccessDenied;
  } else if (contains(m, "timeout expired")) {
    failure.code = codeTimedOut;
  } else if (contains(m, "Connection refused") || contains(m, "No such file or directory") ||
             contains(m, "could not translate host name") || contains(m, "Network is unreachable") ||
             contains(m, "No route to host") || contains(m, "could not connect")) {
    failure.code = codeUnreachable;
  }
  return failure;
}

Failure statementFailure(const PGconn* connection, const PGresult* result) {
  Failure failure;
  if (result == nullptr) {
    failure.message = tidy(PQerrorMessage(connection));
    failure.code = PQstatus(connection) == CONNECTION_BAD ? codeUnreachable : codeOutOfMemory;
    if (failure.message.empty()) failure.message = "out of memory";
    return failure;
  }
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  failure.code = state != nullptr ? legacyCodeForState(state) : codeFailed;
  failure.message = tidy(PQresultErrorMessage(result));
  if (failure.message.empty()) failure.message = tidy(PQerrorMessage(connection));
  return failure;
}

}  // namespace vldb::pg
