// Links from the foreign keys SQLite lists for a schema.

#include "catalog_links.h"

#include <sqlite3.h>

#include <algorithm>

namespace vldb::sqlite {
namespace {

// The comparison ignores the case of ASCII letters, as SQLite does for names, because a foreign
// key may spell the table it references in a different case from the table's own name.
bool sameName(const std::string& a, const std::string& b) {
  return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
}

}  // namespace

// Reads all foreign keys of the schema at once, then groups, filters and resolves them. Links are
// appended to what `links` already holds, and those added before a failed column read stay there.
bool declaredLinks(Database& database, const CatalogObject* first, const CatalogObject* second,
                   std::vector<DeclaredLink>* links, Failure* failure) {
  const CatalogObject* given = first != nullptr ? first : second;
  if (given == nullptr) return true;
  // A foreign key references a table of its own schema.
  if (first != nullptr && second != nullptr && first->schema != second->schema) return true;
  std::vector<ForeignKeyColumn> keys;
  if (!database.foreignKeys(given->schema, &keys, failure)) return false;

  auto is = [](const CatalogObject* object, const std::string& name) {
    return object != nullptr && sameName(object->name, name);
  };
  auto wanted = [&](const ForeignKeyColumn& key) {
    if (first != nullptr && second != nullptr) {
      return (is(first, key.table) && is(second, key.referenced)) ||
             (is(second, key.table) && is(first, key.referenced));
    }
    return is(given, key.table) || is(given, key.referenced);
  };

  // The rows come ordered by table, key and position, so the columns of one key are adjacent: a
  // two-column key at row 3 gives begin 3 and end 5. The table is compared too, since key numbers
  // repeat between tables.
  for (std::size_t begin = 0; begin < keys.size();) {
    std::size_t end = begin;
    while (end < keys.size() && keys[end].table == keys[begin].table &&
           keys[end].key == keys[begin].key) {
      ++end;
    }
    const ForeignKeyColumn& key = keys[begin];
    if (wanted(key)) {
      // The referenced table by its own name; a key that references no
      // table of the database links nothing.
      Failure missing;
      // The schema prefix matters: a bare name would be searched in temp first.
      std::shared_ptr<const CatalogObject> referenced =
          database.findObject(given->schema + "." + key.referenced, &missing);
      if (referenced) {
        DeclaredLink link{key.table, referenced->name, {}, {}};
        std::vector<CatalogColumn> primaryKey;
        bool paired = true;
        if (!key.to) {
          if (!database.columns(*referenced, false, &primaryKey, failure)) return false;
          primaryKey.erase(std::remove_if(primaryKey.begin(), primaryKey.end(),
                                          [](const CatalogColumn& c) { return c.keyPosition == 0; }),
                           primaryKey.end());
          // Columns arrive in table order, which may differ from key order: for columns a, b with
          // PRIMARY KEY (b, a), sorting gives b, a.
          std::sort(primaryKey.begin(), primaryKey.end(),
                    [](const CatalogColumn& a, const CatalogColumn& b) {
                      return a.keyPosition < b.keyPosition;
                    });
          // Without a primary key to pair with, SQLite refuses the key too.
          paired = primaryKey.size() == end - begin;
        }
        // `paired` also keeps primaryKey[i - begin] within bounds.
        for (std::size_t i = begin; paired && i < end; ++i) {
          link.firstFields.push_back(keys[i].from);
          link.secondFields.push_back(keys[i].to ? *keys[i].to : primaryKey[i - begin].name);
        }
        if (paired) links->push_back(std::move(link));
      }
    }
    begin = end;
  }
  return true;
}

}  // namespace vldb::sqlite
