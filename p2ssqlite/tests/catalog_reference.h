// What SQLite itself says about links between tables, for the tests of
// link paths through the legacy interface and through the driver.

#ifndef P2SSQLITE_TESTS_CATALOG_REFERENCE_H_
#define P2SSQLITE_TESTS_CATALOG_REFERENCE_H_

#include <string>
#include <vector>

#include "sqlite_reference.h"

namespace vldb::sqlite::testing {

// One link: the declaring table, the referenced table, then "from=to" for
// each pair of columns.
using Link = std::vector<std::string>;

// What SQLite lists: the foreign keys of `first` referencing `second` and
// the other way round; with one table, every key declared in it or
// referencing it. Keys that name no columns of the referenced table pair
// with its primary key; keys to no table are left out.
inline std::vector<Link> linksSqliteLists(SqliteReference& sqlite, const char* first,
                                   const char* second) {
  std::string where;
  if (first != nullptr && second != nullptr) {
    where = "(m.name = ?1 AND f.\"table\" = ?2 COLLATE NOCASE) OR "
            "(m.name = ?2 AND f.\"table\" = ?1 COLLATE NOCASE)";
  } else {
    where = "m.name = ?1 OR f.\"table\" = ?1 COLLATE NOCASE";
  }
  const std::string one = first != nullptr ? first : second;
  auto rows = sqlite.rows(
      "SELECT m.name, f.id, t.name, f.\"from\", coalesce(f.\"to\", (SELECT k.name FROM "
      "pragma_table_info(t.name) k WHERE k.pk = f.seq + 1)) "
      "FROM sqlite_schema m, pragma_foreign_key_list(m.name) f "
      "JOIN sqlite_schema t ON t.name = f.\"table\" COLLATE NOCASE AND t.type = 'table' "
      "WHERE m.type = 'table' AND (" + where + ") ORDER BY m.name, f.id, f.seq",
      first != nullptr && second != nullptr ? std::vector<std::string>{first, second}
                                            : std::vector<std::string>{one});
  std::vector<Link> links;
  std::string key;
  for (const auto& row : rows) {
    if (row[0] + "/" + row[1] != key) {
      key = row[0] + "/" + row[1];
      links.push_back({row[0], row[2]});
    }
    links.back().push_back(row[3] + "=" + row[4]);
  }
  return links;
}

}  // namespace vldb::sqlite::testing

#endif  // P2SSQLITE_TESTS_CATALOG_REFERENCE_H_
