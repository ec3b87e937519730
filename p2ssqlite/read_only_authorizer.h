// The read-only authorizer: what SQL text the host supplies may do.
//
// Some SQL comes from the host itself rather than from this driver: the
// expression of an expression field, the clause overrides of a query, an
// expression to be checked. Running it is the job, but it is held to
// reading. While a Scope is open, every statement prepared on the
// connection is checked by SQLite's authorizer, and a statement that would
// do anything other than read is refused when it is prepared, before it
// runs:
//   - no ATTACH or DETACH (no other file is opened or let go);
//   - no writes of any kind, temporary objects included: no INSERT, UPDATE,
//     DELETE, CREATE, DROP, ALTER, REINDEX or ANALYZE, no transactions or
//     savepoints;
//   - only PRAGMAs that read, and those only in their reading form (see
//     read_only_authorizer.cc); a pragma given a value is refused;
//   - no extension loading: the function load_extension is refused (and the
//     connection never enables extension loading in the first place), and
//     so is fts3_tokenizer, which hands out and installs the addresses of
//     code.
// Reading tables and views, functions, subqueries and common table
// expressions are allowed. The pragma table functions (pragma_table_info(...)
// and the like) are refused, because SQLite compiles their first use on a
// connection as an update of the schema table; the catalog is the driver's
// to describe.
//
// The authorizer is installed once, for the connection's life, and checks
// nothing outside a Scope: the driver's own statements are read-only by
// construction (the database is opened read-only) and some of them use the
// pragma table functions. Installing it once also means opening a Scope
// never makes SQLite recompile the connection's kept statements, as
// installing an authorizer does.
//
// SQLite checks a statement when it is prepared, and again whenever it
// prepares it anew (after a change of schema): a statement prepared under a
// Scope was found to read only, and the same text read against a changed
// schema still only reads. Used by one thread at a time, like the
// connection.

#ifndef VLDB_P2SSQLITE_READ_ONLY_AUTHORIZER_H_
#define VLDB_P2SSQLITE_READ_ONLY_AUTHORIZER_H_

#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace vldb::sqlite {

class ReadOnlyAuthorizer {
 public:
  // Installs the authorizer on `db`, checking nothing until a Scope opens.
  // The connection must have no other authorizer.
  explicit ReadOnlyAuthorizer(sqlite3* db);
  // Removes it from the connection.
  ~ReadOnlyAuthorizer();
  ReadOnlyAuthorizer(const ReadOnlyAuthorizer&) = delete;
  ReadOnlyAuthorizer& operator=(const ReadOnlyAuthorizer&) = delete;

  // While a Scope lives, statements prepared on the connection may only
  // read. A refused statement fails to prepare (SQLite answers SQLITE_AUTH,
  // or SQLITE_ERROR for a refused function); refusal() then says why.
  // Scopes may nest.
  class Scope {
   public:
    explicit Scope(ReadOnlyAuthorizer& authorizer);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    ReadOnlyAuthorizer& authorizer_;
  };

  // Prepares `sql` under a Scope, as sqlite3_prepare_v2 does. Besides what
  // the authorizer refuses, a statement SQLite finds would write
  // (sqlite3_stmt_readonly; REINDEX asks the authorizer nothing) is refused
  // too. Every refusal answers SQLITE_AUTH, with no statement and
  // refusal() set.
  int prepare(const std::string& sql, sqlite3_stmt** stmt, const char** tail);

  // Why the last refused statement was refused, e.g. "attaching a database
  // is not allowed"; empty when nothing was refused since the outermost
  // Scope opened.
  const std::string& refusal() const { return refusal_; }

  // The message for a statement that failed to prepare under a Scope:
  // "not authorized: " and the refusal when it was refused, else SQLite's
  // own message.
  std::string message() const;

 private:
  static int check(void* self, int action, const char* first, const char* second,
                   const char* schema, const char* trigger);
  int decide(int action, const char* first, const char* second);

  sqlite3* db_;
  int scopes_ = 0;
  std::string refusal_;
};

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_READ_ONLY_AUTHORIZER_H_
