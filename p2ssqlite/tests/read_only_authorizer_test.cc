// What SQL text from the host may do: read, and nothing else. Each refusal
// is shown on a database opened read-only as the driver opens it, and what
// reading needs is shown to pass.

#include "read_only_authorizer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace vldb::sqlite {
namespace {

using ::testing::HasSubstr;

// Checks which SQL statements the authorizer lets through, by compiling them against a small
// database. The fixture writes that database with an ordinary connection, closes it, and reopens
// it read-only with an authorizer attached. Its prepare() helper compiles without running
// anything, so results are those of compilation alone. The tests cover refusals with their
// reasons, statements that must pass, the scopes that switch checking on, and errors that come
// from SQLite itself.
std::string testDirectory() {
  const char* dir = std::getenv("TEST_TMPDIR");
  return dir != nullptr ? dir : "/tmp/";
}

// Any failure of stat counts as absence, not only a missing file.
bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class ReadOnlyAuthorizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = testDirectory() + "read_only_authorizer.db";
    // A file left by an interrupted run would make the CREATE TABLE below fail.
    std::remove(path_.c_str());
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer,
                           "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT);"
                           "CREATE INDEX tb ON t(b);"
                           "CREATE VIEW v AS SELECT a, b FROM t;"
                           "INSERT INTO t VALUES (1, 'x'), (2, 'y');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The writer is closed before the read-only connection opens, so the tests see a finished file
    // and no second connection holds it.
    sqlite3_close(writer);
    ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    authorizer_ = std::make_unique<ReadOnlyAuthorizer>(db_);
  }
  void TearDown() override {
    // The authorizer works on db_, so it has to go before the connection is closed. If SetUp
    // stopped early, both pointers may still be null, which reset() and sqlite3_close() accept.
    authorizer_.reset();
    sqlite3_close(db_);
    std::remove(path_.c_str());
  }

  // Prepares `sql` through the authorizer; the result code.
  int prepare(const std::string& sql) {
    // A successful result must come with a statement and a failed one without. SQL holding nothing
    // but a comment or blanks would break this, because SQLite reports success there and gives no
    // statement.
    sqlite3_stmt* stmt = nullptr;
    int result = authorizer_->prepare(sql, &stmt, nullptr);
    if (result == SQLITE_OK) {
      EXPECT_NE(stmt, nullptr) << sql;
    } else {
      EXPECT_EQ(stmt, nullptr) << sql;
    }
    // Finalizing a null statement does nothing, so both outcomes can share this line.
    sqlite3_finalize(stmt);
    return result;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<ReadOnlyAuthorizer> authorizer_;
};

TEST_F(ReadOnlyAuthorizerTest, EverythingButReadingIsRefusedWithItsReason) {
  const std::string copy = testDirectory() + "read_only_authorizer_copy.db";
  // Removing an earlier copy makes the check at the end of the test speak for this run only.
  std::remove(copy.c_str());
  struct Case {
    // An owned string, because two of the cases splice the path of the copy into their SQL.
    std::string sql;
    // Matched as a substring, so a case may give only the start of the reason, as the one for
    // case_sensitive_like does.
    const char* reason;
  } cases[] = {
      {"ATTACH '" + copy + "' AS other", "attaching a database is not allowed"},
      // VACUUM INTO writes a new file even from a read-only connection.
      {"VACUUM INTO '" + copy + "'", "writing is not allowed"},
      {"DETACH other", "detaching a database is not allowed"},
      {"INSERT INTO t VALUES (3, 'z')", "writing is not allowed"},
      {"INSERT INTO t VALUES (3, 'z') RETURNING a", "writing is not allowed"},
      {"UPDATE t SET b = 'w'", "writing is not allowed"},
      {"DELETE FROM t", "writing is not allowed"},
      {"REPLACE INTO t VALUES (1, 'q')", "writing is not allowed"},
      {"CREATE TABLE u(x)", "writing is not allowed"},
      {"CREATE TEMP TABLE u(x)", "writing is not allowed"},
      {"CREATE TEMP VIEW w AS SELECT 1", "writing is not allowed"},
      {"CREATE TEMP TRIGGER r AFTER INSERT ON t BEGIN SELECT 1; END", "writing is not allowed"},
      {"CREATE INDEX ta ON t(a)", "writing is not allowed"},
      {"DROP TABLE t", "writing is not allowed"},
      {"DROP VIEW v", "writing is not allowed"},
      {"ALTER TABLE t ADD COLUMN c", "writing is not allowed"},
      {"ALTER TABLE t RENAME TO s", "writing is not allowed"},
      {"ANALYZE", "writing is not allowed"},
      {"REINDEX", "writing is not allowed"},  // asks the authorizer nothing
      {"VACUUM", "writing is not allowed"},
      {"BEGIN", "transactions are not allowed"},
      {"COMMIT", "transactions are not allowed"},
      {"SAVEPOINT s", "transactions are not allowed"},
      {"PRAGMA user_version = 7", "PRAGMA user_version with a value is not allowed"},
      {"PRAGMA writable_schema = ON", "PRAGMA writable_schema with a value is not allowed"},
      {"PRAGMA query_only = 0", "PRAGMA query_only with a value is not allowed"},
      {"PRAGMA case_sensitive_like = 1", "PRAGMA case_sensitive_like with a value"},
      {"PRAGMA journal_mode", "PRAGMA journal_mode is not allowed"},
      {"PRAGMA cache_size = 10", "PRAGMA cache_size with a value is not allowed"},
      {"PRAGMA optimize", "PRAGMA optimize is not allowed"},
      {"PRAGMA shrink_memory", "PRAGMA shrink_memory is not allowed"},
      {"PRAGMA wal_checkpoint", "PRAGMA wal_checkpoint is not allowed"},
      {"SELECT load_extension('libnothing.so')", "the function load_extension is not allowed"},
      {"SELECT a FROM t WHERE a = LOAD_EXTENSION('x', 'y')",
       "the function load_extension is not allowed"},
      // The address of a tokenizer's code, and installing one from an address.
      {"SELECT fts3_tokenizer('simple')", "the function fts3_tokenizer is not allowed"},
      {"SELECT fts3_tokenizer('mine', X'0000000000000000')",
       "the function fts3_tokenizer is not allowed"},
      {"SELECT * FROM pragma_table_info('t')", "writing is not allowed"},
  };
  for (const Case& c : cases) {
    // The exact code matters: a syntax error or a missing object would also fail to compile, but
    // with a different result, and would prove nothing about the authorizer.
    EXPECT_EQ(prepare(c.sql), SQLITE_AUTH) << c.sql;
    EXPECT_THAT(authorizer_->refusal(), HasSubstr(c.reason)) << c.sql;
    // message() is expected to carry the same reason as refusal(), behind a fixed prefix.
    EXPECT_THAT(authorizer_->message(), HasSubstr(std::string("not authorized: ") + c.reason))
        << c.sql;
  }
  // Both ATTACH and VACUUM INTO named this path, and either could have created the file.
  EXPECT_FALSE(fileExists(copy));
}

TEST_F(ReadOnlyAuthorizerTest, ReadingIsAllowed) {
  const char* cases[] = {
      "SELECT a, lower(b), b || '!' FROM t WHERE a IN (SELECT a FROM v) ORDER BY 1",
      "SELECT count(*), max(length(b)) FROM t GROUP BY b HAVING count(*) > 0",
      "SELECT a, row_number() OVER (ORDER BY b) FROM t",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) SELECT * FROM n",
      "SELECT name FROM sqlite_schema",
      "SELECT date('now'), typeof(1.5), coalesce(NULL, 1)",
      "PRAGMA table_info(t)",
      "PRAGMA main.table_xinfo('t')",
      "PRAGMA index_list(t)",
      "PRAGMA foreign_key_list(t)",
      "PRAGMA user_version",
      "PRAGMA main.schema_version",
      "PRAGMA data_version",
      "PRAGMA Database_List",
  };
  for (const char* sql : cases) {
    EXPECT_EQ(prepare(sql), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    // An allowed statement must leave no reason behind, since a caller could take one for a
    // refusal.
    EXPECT_EQ(authorizer_->refusal(), "") << sql;
  }
}

TEST_F(ReadOnlyAuthorizerTest, ChecksOnlyInsideAScope) {
  // The driver's own statements, outside a scope, may use what host text
  // may not.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT name FROM pragma_table_info('t')", -1, &stmt, nullptr),
            SQLITE_OK);
  sqlite3_finalize(stmt);
  {
    ReadOnlyAuthorizer::Scope outer(*authorizer_);
    {
      // The scopes are nested to show that the end of the inner one does not switch checking off
      // for the outer one.
      ReadOnlyAuthorizer::Scope inner(*authorizer_);
      EXPECT_EQ(sqlite3_prepare_v2(db_, "ATTACH ':memory:' AS m", -1, &stmt, nullptr), SQLITE_AUTH);
    }
    // Still inside the outer scope.
    EXPECT_EQ(sqlite3_prepare_v2(db_, "DETACH m", -1, &stmt, nullptr), SQLITE_AUTH);
    // The reason is that of the latest refusal, and the one for the ATTACH before it is gone.
    EXPECT_EQ(authorizer_->refusal(), "detaching a database is not allowed");
  }
  // With both scopes closed, the statement refused above compiles. It is finalized without being
  // run, so nothing is attached.
  ASSERT_EQ(sqlite3_prepare_v2(db_, "ATTACH ':memory:' AS m", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_finalize(stmt);
}

TEST_F(ReadOnlyAuthorizerTest, OtherFailuresKeepSQLitesMessage) {
  // This refusal comes first on purpose, to leave a reason that the next statement's unrelated
  // error must clear.
  EXPECT_EQ(prepare("ATTACH ':memory:' AS m"), SQLITE_AUTH);
  EXPECT_EQ(prepare("SELECT missing FROM t"), SQLITE_ERROR);
  EXPECT_EQ(authorizer_->refusal(), "");
  // With no refusal recorded, message() gives SQLite's own text without the "not authorized"
  // prefix.
  EXPECT_EQ(authorizer_->message(), "no such column: missing");
}

}  // namespace
}  // namespace vldb::sqlite
