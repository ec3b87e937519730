// One table's description and its fields: DbFetchTableInfoEx,
// DbFetchTableInfo, DbFreeTableInfo, DbFetchTableFields and DbFreeFieldList.
//
// A description comes from SQLGetTableInfo when the legacy library has it,
// otherwise from the table's data-file information; fields always come from
// the data-file information, whose field records lie 32 or 36 bytes apart
// as the legacy interface version says.

#ifndef VLDB_DRIVER_TABLE_INFO_H_
#define VLDB_DRIVER_TABLE_INFO_H_

#include <vldb/records.h>
#include <vldb/values.h>

#include <cstdint>

namespace vldb {

class Driver;
class ServerHandle;

DbError fetchTableInfo(Driver& driver, ServerHandle* server, const char16_t* tableName,
                       const TableInfoOptions* options, TableInfo** table, ErrorInfo** error);
DbError freeTableInfo(TableInfo* table);

// The parameter descriptions and values are read for a stored procedure only.
DbError fetchTableFields(Driver& driver, ServerHandle* server, TableInfo* table,
                         std::uint32_t nParameters, ParameterInfo** parameters,
                         DbValue** parameterValues, std::uint32_t* fieldCount,
                         FieldInfo*** fields, ErrorInfo** error);
DbError freeFieldList(std::uint32_t count, FieldInfo** list);

}  // namespace vldb

#endif  // VLDB_DRIVER_TABLE_INFO_H_
