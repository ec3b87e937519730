// Host catalog records from legacy ones: table types, names, qualifiers and
// field value shapes (see catalog_records.h).

#include "driver/catalog_records.h"

#include <cstdint>
#include <cstring>

#include "driver/server_handle.h"
#include "support/code_pages.h"
#include "support/host_memory.h"

namespace vldb {

// Fetches a table's legacy information and turns its pieces into host values. hostTextFromLegacy
// and hostTextCopy allocate the host strings; splitQualifier and copyQualifiers build a table's
// qualifier array from them, the first by cutting the table's own name, the second from the legacy
// record. The bool results report only memory: a null or unconvertible text still gives true.
LegacyResult fetchLegacyTableInfo(ExportFrame& frame, const ServerHandle& server,
                                  const char* name, std::int32_t kind, std::int32_t flag,
                                  TableInfoRecord& record) {
  if (frame.has(OLD_DB::SQLGetTableInfoIndex)) {
    std::int32_t value = 4;
    return record.keepIf(frame.call<OLD_DB::SQLGetTableInfoIndex>(
        server.connectionHandle(), name, kind, flag, &value, record.receive()));
  }
  // This entry point takes neither kind nor flag, so both are ignored on this path.
  return record.keepIf(frame.call<OLD_DB::SQLGetTableInfoFromFullTableNameIndex>(
      server.connectionHandle(), name, record.receive()));
}

std::int32_t tableTypeOf(std::int16_t legacyType) {
  switch (legacyType) {
    case OLD_DB::typeZeroTable:
    case OLD_DB::plainTable:
      return TableType_Table;
    case OLD_DB::storedProcedureTable:
      return TableType_StoredProcedure;
    case OLD_DB::viewTable:
      return TableType_View;
    default:
      return TableType_Unknown;
  }
}

bool hostTextFromLegacy(const char* text, std::uint32_t codePage, char16_t** out) {
  *out = nullptr;
  if (text == nullptr) return true;
  // The conversion writes the text and its NUL: the buffer needs no zeroing.
  const std::size_t units = wideBufferUnits(std::strlen(text));
  // Without this check the byte count below could wrap and give a buffer too small for the
  // conversion.
  if (units > SIZE_MAX / sizeof(char16_t)) return false;
  auto* buffer = static_cast<char16_t*>(hostAlloc(units * sizeof(char16_t)));
  if (buffer == nullptr) return false;
  if (wideFromNarrow(buffer, text, units, codePage) == nullptr) {
    hostFree(buffer);  // unconvertible: the member stays null
    return true;
  }
  *out = buffer;
  return true;
}

bool hostTextCopy(std::u16string_view text, char16_t** out) {
  *out = hostDuplicateWide(text.data(), text.size());
  return *out != nullptr;
}

bool splitQualifier(TableInfo& table, std::u16string_view searchText) {
  if (table.qualifiedName == nullptr || searchText.empty()) return true;
  const std::u16string_view name(table.qualifiedName);
  const std::size_t position = name.find(searchText);
  // A match at 0 has nothing in front of it; ruling it out also keeps position - 1 from wrapping.
  if (position == std::u16string_view::npos || position == 0) return true;
  auto* qualifiers = hostAllocArray<char16_t*>(1);
  if (qualifiers == nullptr) return false;
  // For dbo.orders and orders the position is 4, so three units, dbo, are copied. The unit before
  // the match is dropped whatever it is.
  if (!hostTextCopy(name.substr(0, position - 1), &qualifiers[0])) {
    // The table does not hold the array yet, so it must be freed here.
    hostFree(qualifiers);
    return false;
  }
  table.qualifiers = qualifiers;
  table.nQualifiers = 1;
  return true;
}

bool copyQualifiers(TableInfo& table, const PreQETableInfo& record, std::uint32_t codePage) {
  // This must come before the cast, which would turn a count of -1 into 4294967295.
  if (record.nQualifiers <= 0 || record.qualifiers == nullptr) return true;
  const auto count = static_cast<std::uint32_t>(record.nQualifiers);
  auto* qualifiers = hostAllocArray<char16_t*>(count);
  if (qualifiers == nullptr) return false;
  // Owned by the table from here on, so that a failure half way is freed
  // with it.
  table.qualifiers = qualifiers;
  table.nQualifiers = count;
  // A null or unconvertible entry stays in its place as null, so the indexes match the legacy
  // array.
  for (std::uint32_t i = 0; i < count; ++i)
    if (!hostTextFromLegacy(record.qualifiers[i], codePage, &qualifiers[i])) return false;
  return true;
}

FieldValueShape fieldValueShape(std::int16_t legacyType, std::uint16_t legacySize) {
  const std::uint32_t size = legacySize;
  // Going through 16 unsigned bits avoids sign extension: -1 becomes 65535, not 4294967295.
  const std::uint32_t type = static_cast<std::uint16_t>(legacyType);
  switch (type) {
    case OLD_DB::dateField:
    case OLD_DB::timeField:
    case OLD_DB::dateTimeField:
      return {type, 12};  // the host's date-time triple, whatever the legacy size
    case OLD_DB::stringField:
      return {type, 2 * size};
    case OLD_DB::persistentMemoField:
      return {OLD_DB::memoField, size};
    case OLD_DB::extendedStringField:
      // A legacy size of 10 gives 42 here but 20 for a plain string. The largest, 65535, gives
      // 262142, which fits 32 bits.
      return {OLD_DB::stringField, 4 * size + 2};
    default:
      return {type, size};
  }
}

}  // namespace vldb
