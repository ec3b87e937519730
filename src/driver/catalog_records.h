// Pieces of the host's catalog records made from what the legacy driver
// hands out, shared by the table list and the table information.
//
// The legacy driver's text is narrow in the current code page and may be
// null; the host's is UTF-16 and owned by its record. Each conversion here
// makes exactly the one allocation the host receives, and tells an
// unconvertible or missing text (null, not a failure) from exhausted memory.

#ifndef VLDB_DRIVER_CATALOG_RECORDS_H_
#define VLDB_DRIVER_CATALOG_RECORDS_H_

#include <olddb/catalog.h>
#include <olddb/types.h>
#include <vldb/records.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "driver/export_frame.h"
#include "driver/hand_outs.h"

namespace vldb {

class ServerHandle;

// Where the catalog's assertions say they come from.
inline constexpr const char* kCatalogAssertionSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";

// The legacy table information of `name` (narrow, as the legacy driver
// knows it) into `record`: SQLGetTableInfo with `kind` and `flag` when the
// library has it, else SQLGetTableInfoFromFullTableName (8 when it has
// neither).
LegacyResult fetchLegacyTableInfo(ExportFrame& frame, const ServerHandle& server,
                                  const char* name, std::int32_t kind, std::int32_t flag,
                                  TableInfoRecord& record);

// Describes a table from its legacy table information: fetches it as above,
// hands it to `fill` (false: memory is short) and gives it back. A failing
// fetch is converted; a null record answers 11; `fill` failing answers 10.
template <typename Fill>
DbError describeFromLegacyTableInfo(ExportFrame& frame, const ServerHandle& server,
                                    const char* name, std::int32_t kind, std::int32_t flag,
                                    Fill&& fill) {
  TableInfoRecord record(frame.legacy());
  const LegacyResult result = fetchLegacyTableInfo(frame, server, name, kind, flag, record);
  if (!result.ok()) return frame.finish(result);
  if (!record) return DbError_GeneralFailure;
  const bool filled = fill(*record.get());
  record.release(frame.text());  // its result is of no use to the host
  return filled ? DbError_Success : DbError_OutOfMemory;
}

// The host's tableType of a legacy table type (0 table, 1 table, 2 stored
// procedure, 3 view; anything else unknown) and whether it is the legacy
// type 0, which the host record marks with legacyTypeZero.
std::int32_t tableTypeOf(std::int16_t legacyType);
inline std::uint16_t legacyTypeZeroOf(std::int16_t legacyType) { return legacyType == 0; }

// A host copy of narrow `text` in `codePage` through `out`: null for a null
// or unconvertible text. False only when memory is short (`out` then null).
bool hostTextFromLegacy(const char* text, std::uint32_t codePage, char16_t** out);
// The narrow text of a conversion for the legacy driver: null for none.
inline const char* legacyText(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}
// A host copy of `text`, which must not be null. False when memory is short.
bool hostTextCopy(std::u16string_view text, char16_t** out);

// Gives `table` the one qualifier in front of the first occurrence of
// `searchText` in its qualifiedName, without the separator before it
// (dbo.orders with orders gives dbo); no qualifier when the text is missing
// or occurs at the start. False when memory is short.
bool splitQualifier(TableInfo& table, std::u16string_view searchText);

// The qualifiers of a legacy table-information record, converted. A null
// array or a negative count gives none. False when memory is short (the
// table then has none).
bool copyQualifiers(TableInfo& table, const PreQETableInfo& record, std::uint32_t codePage);

// The host's value type and size of a legacy field type and size.
struct FieldValueShape {
  std::uint32_t valueType;
  std::uint32_t valueSize;
};
FieldValueShape fieldValueShape(std::int16_t legacyType, std::uint16_t legacySize);

}  // namespace vldb

#endif  // VLDB_DRIVER_CATALOG_RECORDS_H_
