// The server's own SQL: DbGetServerFunctionInfo, DbFreeServerFunctionInfo
// and DbParseExpressionOnServer.
//
// The legacy driver lists the server's functions in six groups; the host
// receives them as named categories (conversion, numeric, system, string,
// date/time, aggregate, in that order, without the groups the legacy driver
// does not list), named by the driver's resource strings in the
// connection's language. An expression travels in a FieldInfo: the legacy
// driver checks it against the tables given and reports the type and size
// of its result, which are written into the same record.

#ifndef VLDB_DRIVER_SERVER_FUNCTIONS_H_
#define VLDB_DRIVER_SERVER_FUNCTIONS_H_

#include <vldb/records.h>

#include <cstdint>

namespace vldb {

class Driver;
class ServerHandle;

// `kind` 1 to 3 selects which functions the server lists.
DbError getServerFunctionInfo(Driver& driver, ServerHandle* server, std::int32_t kind,
                              ServerFunctionInfo** info, ErrorInfo** error);
// Frees the categories with their functions, then the record; null does
// nothing. Always 0.
DbError freeServerFunctionInfo(ServerFunctionInfo* info);

// The tables are passed to the legacy driver by qualified name and alias.
DbError parseExpressionOnServer(Driver& driver, ServerHandle* server, FieldInfo* expression,
                                std::uint32_t nTables, TableInfo** tables, ErrorInfo** error);

}  // namespace vldb

#endif  // VLDB_DRIVER_SERVER_FUNCTIONS_H_
