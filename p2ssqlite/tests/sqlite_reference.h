// SQLite asked directly, for tests that compare what the legacy driver (or
// the driver over it) answers with what SQLite itself says about the same
// database.

#ifndef P2SSQLITE_TESTS_SQLITE_REFERENCE_H_
#define P2SSQLITE_TESTS_SQLITE_REFERENCE_H_

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace vldb::sqlite::testing {

class SqliteReference {
 public:
  explicit SqliteReference(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
  }
  ~SqliteReference() { sqlite3_close(db_); }

  // Rows of text columns (NULL becomes "<null>").
  std::vector<std::vector<std::string>> rows(const std::string& sql,
                                             const std::vector<std::string>& args = {}) {
    std::vector<std::vector<std::string>> out;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
    for (std::size_t i = 0; i < args.size(); ++i) {
      sqlite3_bind_text(stmt, static_cast<int>(i + 1), args[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        const unsigned char* text = sqlite3_column_text(stmt, c);
        row.push_back(text ? reinterpret_cast<const char*>(text) : "<null>");
      }
      out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }
  std::string value(const std::string& sql, const std::vector<std::string>& args = {}) {
    auto r = rows(sql, args);
    return r.empty() || r[0].empty() ? std::string() : r[0][0];
  }
  // Whether SQLite compiles `sql` against this database.
  bool accepts(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    int result = sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr);
    sqlite3_finalize(stmt);
    return result == SQLITE_OK;
  }

  struct Object {
    std::string name, type, sql;
  };
  // Tables and views of the main schema, SQLite's internal ones left out,
  // in the order of their names.
  std::vector<Object> objects(const std::string& where = "1") {
    std::vector<Object> out;
    for (auto& row : rows("SELECT name, type, sql FROM sqlite_schema WHERE type IN "
                          "('table','view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND (" +
                          where + ") ORDER BY name")) {
      out.push_back({row[0], row[1], row[2]});
    }
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// `name` as an SQL identifier, '"' doubled.
inline std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace vldb::sqlite::testing

#endif  // P2SSQLITE_TESTS_SQLITE_REFERENCE_H_
