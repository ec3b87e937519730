// Builds the bundled sample database from its SQL script.
//
// make_sample_db <script.sql> <database file>
//
// The script is run on a new, empty file next to the target, which then
// replaces the target, so that an interrupted build never leaves a half
// written database behind and a rebuild never appends to an old one. The
// script alone decides the content: the same script and SQLite version give
// the same file.

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <script.sql> <database file>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream script;
  script << in.rdbuf();

  const std::string target = argv[2];
  const std::string fresh = target + ".new";
  std::remove(fresh.c_str());

  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(fresh.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  char* message = nullptr;
  if (rc == SQLITE_OK) {
    rc = sqlite3_exec(db, script.str().c_str(), nullptr, nullptr, &message);
  }
  if (rc != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1],
                 message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close(db);
    std::remove(fresh.c_str());
    return 1;
  }
  if (sqlite3_close(db) != SQLITE_OK ||
      std::rename(fresh.c_str(), target.c_str()) != 0) {
    std::fprintf(stderr, "cannot write %s\n", target.c_str());
    std::remove(fresh.c_str());
    return 1;
  }
  return 0;
}
