// The links between tables: the foreign keys the database declares.
//
// A link goes from the table that declares a foreign key to the table it
// references, with the pairs of columns that join them in the order of the
// key; a foreign key that names no columns of the referenced table pairs its
// columns with that table's primary key, as SQLite does. Between two tables
// the links are the foreign keys of either that reference the other (a
// table's own when both are one table); with one table they are the foreign
// keys it declares and those of every other table that reference it.

#ifndef VLDB_P2SSQLITE_CATALOG_LINKS_H_
#define VLDB_P2SSQLITE_CATALOG_LINKS_H_

#include <olddb/records.h>

#include <string>
#include <vector>

#include "database.h"
#include "handed_out.h"

namespace vldb::sqlite {

// One declared foreign key. Names are UTF-8; the tables' own names.
using DeclaredLink = legacy_driver::LinkDescription;
// The link path record over the links, their names narrow.
using legacy_driver::LinkPathRecord;

// The links of `first` and `second` (either may be null, not both), in the
// order SQLite lists the declaring tables' keys, the declaring tables by name.
bool declaredLinks(Database& database, const CatalogObject* first, const CatalogObject* second,
                   std::vector<DeclaredLink>* links, Failure* failure);

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_CATALOG_LINKS_H_
