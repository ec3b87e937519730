// Stored procedures' parameters: DbFetchTableParameters and
// DbFreeParametersList, which describe them to the host, and the other
// direction, fetchProcedureInfo, which hands the host's values to the legacy
// driver in a procedure's parameter record and fetches the procedure's
// data-file information with them applied.
//
// The legacy driver has two parameter records: the extended one
// (SQLFetchStdProcParamInfoEx), used whenever the library has it, and the
// plain one (SQLFetchStdProcParamInfo). The value bytes and value entries
// attached to them are the driver's own (host allocator) and are removed
// again before a record goes back to the legacy driver.
//
// A parameter receives the value the host gave, converted by value to the
// parameter's SQL type: a value its type cannot hold is refused with a
// message, never changed.

#ifndef VLDB_DRIVER_PROCEDURE_PARAMETERS_H_
#define VLDB_DRIVER_PROCEDURE_PARAMETERS_H_

#include <olddb/catalog.h>
#include <vldb/records.h>
#include <vldb/values.h>

#include <cstdint>
#include <optional>
#include <string>

#include "driver/errors.h"
#include "driver/hand_outs.h"

namespace vldb {

class Driver;
class ExportFrame;
class ServerHandle;

DbError fetchTableParameters(Driver& driver, ServerHandle* server, const TableInfo* table,
                             std::uint32_t* count, ParameterInfo*** list, ErrorInfo** error);
DbError freeParametersList(std::uint32_t count, ParameterInfo** list);

// The value type a parameter of ODBC SQL type `sqlType` has for the host;
// 255 for a type without one.
std::uint32_t parameterValueType(std::int16_t sqlType);

// Why a value could not become parameter bytes.
enum class ParameterRefusal {
  none,
  unsupported,  // no conversion from the value's type to the parameter's
  outOfRange,   // the parameter's type cannot hold the value
  noText,       // text without a form in the code page
};

// The bytes handed to the legacy driver for a single value `value` (host
// layout of its own valueType) sent to a parameter of ODBC SQL type
// `sqlType` with `size` digits and `scale` decimals (numeric targets).
// Empty with `refusal` set when it cannot be converted.
std::optional<std::string> parameterBytes(const DbValue& value, std::int16_t sqlType,
                                          std::int32_t size, std::int16_t scale,
                                          std::uint32_t codePage, ParameterRefusal& refusal);

// Removes the value entries and value bytes the driver attached to a
// parameter record. Null does nothing.
void removeParameterValues(PreQEExtParamInfo* record);
void removeParameterValues(PreQEParamArray* record);

// Fetches the information of the procedure open in `file` with the `n`
// values `values` (described by `descriptions`) applied, into `file`. The
// parameter record stays in `extended` or `plain`; with `release` the
// values are removed again and the record is given back (the result is
// then that of the give-back); without it the caller removes them before
// the record goes. On failure nothing stays attached. Neither parameter
// entry point: 0 without information.
LegacyResult fetchProcedureInfo(ExportFrame& frame, DataFile& file, std::uint32_t n,
                                ParameterInfo* const* descriptions, DbValue* const* values,
                                bool release, ExtParamInfoRecord& extended,
                                ParamArrayRecord& plain);

}  // namespace vldb

#endif  // VLDB_DRIVER_PROCEDURE_PARAMETERS_H_
