// Database files a logon must fail on, made for the tests of the SQLite
// legacy driver and of the driver over it: one that is missing, one that is
// a text file, and a copy of the sample that another connection holds under
// an exclusive lock. What SQLite itself says about each is what the tests
// expect the drivers to pass on. Beside them, names that are no regular
// file: a named pipe (opening it would wait for a writer) and a directory.

#ifndef P2SSQLITE_TESTS_BAD_DATABASE_FILES_H_
#define P2SSQLITE_TESTS_BAD_DATABASE_FILES_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>

namespace vldb::sqlite::testing {

class BadDatabaseFiles {
 public:
  // The files are `prefix` followed by missing.db, not_a_database.db,
  // locked.db, pipe.db and directory.db; the locked one is a copy of the
  // database at `sample`.
  BadDatabaseFiles(const std::string& prefix, const std::string& sample);
  // Releases the lock.
  ~BadDatabaseFiles();
  BadDatabaseFiles(const BadDatabaseFiles&) = delete;
  BadDatabaseFiles& operator=(const BadDatabaseFiles&) = delete;

  // Whether the locked copy is held under its lock; the tests assert it.
  bool holdsLock() const { return holdsLock_; }
  // Ends the lock, so that the locked copy opens again.
  void releaseLock();

  const std::string missing;
  const std::string text;
  const std::string locked;
  const std::string pipe;
  const std::string directory;

 private:
  sqlite3* holder_ = nullptr;
  bool holdsLock_ = false;
};

// Makes a database at `path` (replacing any) by running `sql`; true when
// every statement ran.
bool makeDatabase(const std::string& path, const std::string& sql);

// Makes a database at `path` (replacing any) of `count` tables table_0,
// table_1, ... of three columns each, and no rows.
void makeDatabaseOfTables(const std::string& path, int count);

// Runs `sql` on the database at `path` over a connection of its own, as
// another program would; true when every statement ran.
bool changeDatabase(const std::string& path, const std::string& sql);

// One list of a test that changes the database between lists: what another
// program changes first (null: nothing), then how many tables the list
// holds and what it costs.
struct ListRound {
  const char* what;
  const char* change;
  std::size_t tables;
  std::uint64_t schemaReads;
  std::uint64_t mostStatementsPrepared;
};

// What SQLite answers when the file at `path` is opened read-only and read:
// its primary result code and its message.
std::pair<int, std::string> sqliteSays(const std::string& path);

}  // namespace vldb::sqlite::testing

#endif  // P2SSQLITE_TESTS_BAD_DATABASE_FILES_H_
