// Making the bad database files and asking SQLite about them. The lock is
// an open transaction on a connection of the test's own, so it lasts until
// that connection rolls back, whatever the test does meanwhile.

#include "bad_database_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vldb::sqlite::testing {

// Makes on disk the paths a logon has to fail on, and offers helpers that create, change and
// question databases over short connections of their own. The constructor clears or overwrites
// what an earlier run left under the same prefix, then ends by taking the lock, whose outcome is
// kept in holdsLock_ for the tests to check. The holder connection stays open from there until
// releaseLock or the destructor.
BadDatabaseFiles::BadDatabaseFiles(const std::string& prefix, const std::string& sample)
    : missing(prefix + "missing.db"),
      text(prefix + "not_a_database.db"),
      locked(prefix + "locked.db"),
      pipe(prefix + "pipe.db"),
      directory(prefix + "directory.db") {
  std::remove(missing.c_str());
  // mkfifo fails on a path that exists, so a leftover pipe has to go first; remove_all accepts a
  // path that is not there.
  std::filesystem::remove_all(pipe);
  mkfifo(pipe.c_str(), 0600);
  std::filesystem::create_directories(directory);
  {
    std::ofstream out(text, std::ios::trunc);
    out << "This is a text file, not a database. It is long enough to hold a header.\n";
  }
  std::filesystem::copy_file(sample, locked,
                             std::filesystem::copy_options::overwrite_existing);
  // BEGIN EXCLUSIVE takes the lock at once, where a plain BEGIN would wait for the first statement
  // that needs one.
  holdsLock_ = sqlite3_open(locked.c_str(), &holder_) == SQLITE_OK &&
               sqlite3_exec(holder_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
}

BadDatabaseFiles::~BadDatabaseFiles() { releaseLock(); }

// May run twice, from a test and then from the destructor: the second time the flag is false and
// the handle null, which sqlite3_close accepts.
void BadDatabaseFiles::releaseLock() {
  if (holdsLock_) sqlite3_exec(holder_, "ROLLBACK", nullptr, nullptr, nullptr);
  holdsLock_ = false;
  sqlite3_close(holder_);
  holder_ = nullptr;
}

bool changeDatabase(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ran = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
             sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  // Closed after a failed open too, since SQLite usually hands back a handle even then.
  sqlite3_close(db);
  return ran;
}

bool makeDatabase(const std::string& path, const std::string& sql) {
  std::remove(path.c_str());
  return changeDatabase(path, sql);
}

void makeDatabaseOfTables(const std::string& path, int count) {
  std::string sql = "BEGIN;";
  for (int i = 0; i < count; ++i) {
    sql += "CREATE TABLE table_" + std::to_string(i) +
           "(id INTEGER PRIMARY KEY, name TEXT, amount REAL);";
  }
  makeDatabase(path, sql + "COMMIT;");
}

std::pair<int, std::string> sqliteSays(const std::string& path) {
  sqlite3* db = nullptr;
  int result = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (result == SQLITE_OK) {
    // Opening alone does not read the file; the query makes SQLite read the header, so a text file
    // is found out here.
    result = sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
  }
  // The message belongs to the connection, so it is copied into the pair before the close.
  std::pair<int, std::string> said{result & 0xff, sqlite3_errmsg(db)};
  sqlite3_close(db);
  return said;
}

}  // namespace vldb::sqlite::testing
