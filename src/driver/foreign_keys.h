// The links between two tables of a connection: DbGetForeignKeyInfo and
// DbFreeForeignKeyInfoList.
//
// The legacy driver reports the link path between two tables (either may be
// left out) as links, each with its two tables and the pairs of fields that
// join them; the host receives one ForeignKeyInfo per link, each owning a
// ForeignKeyFields with the names in UTF-16.

#ifndef VLDB_DRIVER_FOREIGN_KEYS_H_
#define VLDB_DRIVER_FOREIGN_KEYS_H_

#include <vldb/records.h>

#include <cstdint>

namespace vldb {

class Driver;
class ServerHandle;

DbError getForeignKeyInfo(Driver& driver, ServerHandle* server, const TableInfo* first,
                          const TableInfo* second, std::uint32_t* count, ForeignKeyInfo*** list,
                          ErrorInfo** error);
// Frees the first `count` entries with their field pairs, then the list.
// Always 0.
DbError freeForeignKeyInfoList(std::uint32_t count, ForeignKeyInfo** list);

}  // namespace vldb

#endif  // VLDB_DRIVER_FOREIGN_KEYS_H_
