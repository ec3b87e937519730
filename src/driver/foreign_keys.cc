// DbGetForeignKeyInfo and DbFreeForeignKeyInfoList (see foreign_keys.h).
//
// The tables go to the legacy driver by their own names (tableName, not the
// qualified one), the second table's name first. The link path goes back to
// the legacy driver on every path once it was handed out.

#include "driver/foreign_keys.h"

#include <optional>
#include <string>

#include "driver/catalog_records.h"
#include "driver/driver.h"
#include "driver/export_frame.h"
#include "driver/hand_outs.h"
#include "driver/server_handle.h"
#include "model/host_records.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

// The table's own name in narrow text; none for a table left out (or a name
// without a form in the code page).
std::optional<std::string> legacyTableName(const TableInfo* table, std::uint32_t codePage) {
  if (table == nullptr) return std::nullopt;
  return narrowFromWide(table->tableName, codePage);
}

// `count` names of a legacy array (null: every name stays null) into the
// host array `out`. False when memory is short.
bool fillNames(char* const* names, std::uint32_t count, std::uint32_t codePage,
               char16_t** out) {
  if (names == nullptr) return true;
  for (std::uint32_t i = 0; i < count; ++i)
    if (!hostTextFromLegacy(names[i], codePage, &out[i])) return false;
  return true;
}

// The host's field pairs of one legacy link. False when memory is short;
// what was made stays with `fields` and goes with it.
bool fillLink(ForeignKeyFields& fields, const PreQETableLink& link, std::uint32_t codePage) {
  if (!hostTextFromLegacy(link.firstTable, codePage, &fields.firstTable) ||
      !hostTextFromLegacy(link.secondTable, codePage, &fields.secondTable))
    return false;
  if (link.fieldCount <= 0) return true;
  const auto pairs = static_cast<std::uint32_t>(link.fieldCount);
  // The pair count comes with both arrays or not at all, so that it never
  // counts names the host could not read.
  auto* firstFields = hostAllocArray<char16_t*>(pairs);
  auto* secondFields = hostAllocArray<char16_t*>(pairs);
  if (firstFields == nullptr || secondFields == nullptr) {
    hostFree(firstFields);
    hostFree(secondFields);
    return false;
  }
  fields.firstFields = firstFields;
  fields.secondFields = secondFields;
  fields.nFields = pairs;
  return fillNames(link.firstFields, pairs, codePage, firstFields) &&
         fillNames(link.secondFields, pairs, codePage, secondFields);
}

// One ForeignKeyInfo with its ForeignKeyFields per link, through `list`.
DbError buildList(const PreQELinkPathInfo& path, std::uint32_t count, std::uint32_t codePage,
                  ForeignKeyInfo*** list) {
  if (createRecordList<ForeignKeyInfo>(static_cast<std::int32_t>(count), list) !=
      DbError_Success)
    return DbError_OutOfMemory;
  for (std::uint32_t i = 0; i < count; ++i) {
    ForeignKeyInfo& key = *(*list)[i];
    key.fields = createRecord<ForeignKeyFields>();
    if (key.fields == nullptr || !fillLink(*key.fields, path.links[i], codePage))
      return DbError_OutOfMemory;
  }
  return DbError_Success;
}

}  // namespace

DbError getForeignKeyInfo(Driver& driver, ServerHandle* server, const TableInfo* first,
                          const TableInfo* second, std::uint32_t* count, ForeignKeyInfo*** list,
                          ErrorInfo** error) {
  if (server == nullptr || (first == nullptr && second == nullptr))
    return DbError_InvalidArgument;
  // Checked before the language step: without them nothing is asked.
  if (!driver.legacy().has(OLD_DB::SQLGetTableLinkPathInfoIndex) ||
      !driver.legacy().has(OLD_DB::SQLFreeTableLinkPathInfoIndex))
    return DbError_NotSupported;
  ExportFrame frame(driver, server, error);
  *list = nullptr;

  LinkPathRecord path(frame.legacy());
  {
    const std::optional<std::string> firstName = legacyTableName(first, frame.codePage());
    const std::optional<std::string> secondName = legacyTableName(second, frame.codePage());
    const LegacyResult result = path.keepIf(frame.call<OLD_DB::SQLGetTableLinkPathInfoIndex>(
        server->connectionHandle(), legacyText(secondName), legacyText(firstName), 0, 0,
        path.receive()));
    if (!result.ok()) return frame.finish(result);
  }
  if (!path) {
    VLDB_RECORD_ASSERTION(kCatalogAssertionSource, "FALSE");
    return DbError_InvalidArgument;
  }
  // A negative count, or links without their array, list nothing.
  std::uint32_t links = path->linkCount > 0 ? static_cast<std::uint32_t>(path->linkCount) : 0;
  if (links > 0 && path->links == nullptr) {
    VLDB_RECORD_ASSERTION(kCatalogAssertionSource, "FALSE");
    links = 0;
  }
  *count = links;
  if (links > 0) {
    // On failure the link path goes back without a word.
    const DbError built = buildList(*path.get(), links, frame.codePage(), list);
    if (built != DbError_Success) return built;
  }
  return frame.finish(path.release(frame.text()));
}

DbError freeForeignKeyInfoList(std::uint32_t count, ForeignKeyInfo** list) {
  return freeRecordList(count, list);
}

}  // namespace vldb
