// The read-only authorizer's rules: a short list of what reading needs,
// everything else refused with a reason.

#include "read_only_authorizer.h"

#include <sqlite3.h>


namespace vldb::sqlite {
namespace {

bool sameName(const char* a, const char* b) {
  return a != nullptr && sqlite3_stricmp(a, b) == 0;
}

template <std::size_t N>
bool listed(const char* name, const char* const (&names)[N]) {
  for (const char* candidate : names) {
    if (sameName(name, candidate)) return true;
  }
  return false;
}

// Pragmas that only report, run without a value.
const char* const kReportingPragmas[] = {
    "application_id", "collation_list", "compile_options", "data_version",
    "database_list",  "encoding",       "foreign_keys",    "freelist_count",
    "function_list",  "module_list",    "page_count",      "page_size",
    "pragma_list",    "schema_version", "user_version",
};

// Pragmas whose one argument names what they describe (a table or index)
// rather than a value to set.
const char* const kDescribingPragmas[] = {
    "foreign_key_list", "index_info", "index_list", "index_xinfo",
    "table_info",       "table_list", "table_xinfo",
};

// Functions that load code into the process, or hand out or take the
// address of code: fts3_tokenizer gives a tokenizer's address with one
// argument and installs one from an address with two.
const char* const kLoadingFunctions[] = {"load_extension", "fts3_tokenizer"};

std::string named(const char* what, const char* name) {
  return name != nullptr ? std::string(what) + " " + name : std::string(what);
}

}  // namespace

ReadOnlyAuthorizer::ReadOnlyAuthorizer(sqlite3* db) : db_(db) {
  sqlite3_set_authorizer(db_, &ReadOnlyAuthorizer::check, this);
}

ReadOnlyAuthorizer::~ReadOnlyAuthorizer() { sqlite3_set_authorizer(db_, nullptr, nullptr); }

ReadOnlyAuthorizer::Scope::Scope(ReadOnlyAuthorizer& authorizer) : authorizer_(authorizer) {
  if (authorizer_.scopes_++ == 0) authorizer_.refusal_.clear();
}

ReadOnlyAuthorizer::Scope::~Scope() { --authorizer_.scopes_; }

int ReadOnlyAuthorizer::prepare(const std::string& sql, sqlite3_stmt** stmt, const char** tail) {
  Scope scope(*this);
  refusal_.clear();
  int result = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), stmt, tail);
  if (result == SQLITE_OK && *stmt != nullptr && !sqlite3_stmt_readonly(*stmt)) {
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    refusal_ = "writing is not allowed: the database is only read";
    return SQLITE_AUTH;
  }
  return result != SQLITE_OK && !refusal_.empty() ? SQLITE_AUTH : result;
}

std::string ReadOnlyAuthorizer::message() const {
  if (refusal_.empty()) return sqlite3_errmsg(db_);
  return "not authorized: " + refusal_;
}

int ReadOnlyAuthorizer::check(void* self, int action, const char* first, const char* second,
                              const char*, const char*) {
  auto* authorizer = static_cast<ReadOnlyAuthorizer*>(self);
  if (authorizer->scopes_ == 0) return SQLITE_OK;
  return authorizer->decide(action, first, second);
}

int ReadOnlyAuthorizer::decide(int action, const char* first, const char* second) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      // The function's name is the second argument.
      if (!listed(second, kLoadingFunctions)) return SQLITE_OK;
      refusal_ = named("the function", second) + " is not allowed: it loads code";
      return SQLITE_DENY;
    case SQLITE_PRAGMA:
      // The pragma's name is the first argument, its value or argument the
      // second.
      if (second == nullptr ? listed(first, kReportingPragmas) || listed(first, kDescribingPragmas)
                            : listed(first, kDescribingPragmas)) {
        return SQLITE_OK;
      }
      refusal_ = named("PRAGMA", first) +
                 (second != nullptr ? " with a value is not allowed: only pragmas that read are run"
                                    : " is not allowed: only pragmas that read are run");
      return SQLITE_DENY;
    case SQLITE_ATTACH:
      refusal_ = "attaching a database is not allowed";
      return SQLITE_DENY;
    case SQLITE_DETACH:
      refusal_ = "detaching a database is not allowed";
      return SQLITE_DENY;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      refusal_ = "transactions are not allowed: the database is only read";
      return SQLITE_DENY;
    default:
      // INSERT, UPDATE, DELETE, every CREATE, DROP and ALTER (temporary
      // objects too), REINDEX, ANALYZE, and anything SQLite adds later.
      refusal_ = "writing is not allowed: the database is only read";
      return SQLITE_DENY;
  }
}

}  // namespace vldb::sqlite
