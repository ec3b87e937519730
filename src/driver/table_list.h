// The table list of a connection: DbFetchTableList and DbFreeTableList.
//
// The legacy driver lists names with their legacy table types (and, when it
// can, descriptions); each entry is completed either from the legacy
// table-information entry points or, when the library has neither, by
// opening the table as a data file and splitting the listed name here.

#ifndef VLDB_DRIVER_TABLE_LIST_H_
#define VLDB_DRIVER_TABLE_LIST_H_

#include <vldb/records.h>

#include <cstdint>

namespace vldb {

class Driver;
class ServerHandle;

// The capacity used when the host's options say 0.
inline constexpr std::uint32_t kDefaultTableListCapacity = 5000;

DbError fetchTableList(Driver& driver, ServerHandle* server, const TableListOptions* options,
                       std::int16_t probe, TableInfo*** list, std::uint32_t* count,
                       ErrorInfo** error);
// Frees the first *count entries and the list; a null count frees the array
// alone. Always 0.
DbError freeTableList(const std::uint32_t* count, TableInfo** list);

}  // namespace vldb

#endif  // VLDB_DRIVER_TABLE_LIST_H_
