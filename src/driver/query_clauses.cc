// The sort, group and clause parts of a legacy query (see query_clauses.h).

#include "driver/query_clauses.h"

#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";
// The record sizes the legacy driver reads: those of the 32-bit layout,
// whatever the build.
constexpr std::uint16_t kGroupInfoSize = 8;
constexpr std::uint16_t kGroupEntrySize = 10;

// The name and alias of the field of a sort or group entry into `entry`
// (packed: written whole, never through a pointer to a member).
template <class Entry>
void entryTexts(const FieldInfo& field, OwnedTexts& texts, std::uint32_t codePage, Entry& entry) {
  entry.fieldName = texts.add(field.fieldName, codePage);
  // The tests run left to right, so the table's alias is read only once `table` is known not to be
  // null.
  entry.alias = field.fieldKind != FieldKind_Expression && field.table != nullptr
                    ? texts.add(field.table->alias, codePage)
                    : nullptr;
}

}  // namespace

// With a count of 0 the record comes back without an entry array, a case convertSortFields tests
// for. Only the sort code is written per entry; the null texts rest on hostAllocArray handing out
// zeroed memory.
PreQESortInfo* createSortInfo(std::uint32_t count) {
  PreQESortInfo* info = hostAllocArray<PreQESortInfo>(1);
  if (info == nullptr || count == 0) return info;
  info->entries = hostAllocArray<PreQESortEntry>(count);
  // The record is released here because a caller that gets null has nothing left to free.
  if (info->entries == nullptr) {
    hostFree(info);
    return nullptr;
  }
  info->count = static_cast<std::int16_t>(count);
  for (std::uint32_t i = 0; i < count; ++i) info->entries[i].sortCode = 1;
  return info;
}

void convertSortFields(std::uint32_t count, SortField* const* sortFields, PreQESortInfo& info,
                       OwnedTexts& texts, std::uint32_t codePage) {
  if (count != 0 && sortFields == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
    return;
  }
  // `info` must have been created with at least `count` entries: the loop checks that the array
  // exists but does not look at info.count.
  for (std::uint32_t i = 0; i < count && info.entries != nullptr; ++i) {
    const SortField* sort = sortFields[i];
    PreQESortEntry& entry = info.entries[i];
    // Stopping leaves info.count as it was: with 3 entries and a null at index 1, entry 0 is
    // filled while entries 1 and 2 keep null texts and sort code 1.
    if (sort == nullptr || sort->field == nullptr) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return;
    }
    entryTexts(*sort->field, texts, codePage, entry);
    entry.sortCode = static_cast<std::int16_t>(sort->sortCode);
  }
}

// The entry array goes first because its pointer is read from the record. The texts belong to the
// OwnedTexts and are not freed here.
void freeSortInfo(PreQESortInfo* info) {
  if (info == nullptr) return;
  hostFree(info->entries);
  hostFree(info);
}

PreQEGroupInfo* createGroupInfo(std::uint32_t count) {
  PreQEGroupInfo* info = hostAllocArray<PreQEGroupInfo>(1);
  if (info == nullptr) return nullptr;
  // Set before the early return so that a record without entries carries its size as well.
  info->size = kGroupInfoSize;
  if (count == 0) return info;
  info->entries = hostAllocArray<PreQEGroupEntry>(count);
  if (info->entries == nullptr) {
    hostFree(info);
    return nullptr;
  }
  info->count = static_cast<std::int16_t>(count);
  // convertGroupFields can stop early, so each entry gets its size here and not only when it is
  // filled.
  for (std::uint32_t i = 0; i < count; ++i) info->entries[i].size = kGroupEntrySize;
  return info;
}

void convertGroupFields(std::uint32_t count, GroupField* const* groupFields, PreQEGroupInfo& info,
                        OwnedTexts& texts, std::uint32_t codePage) {
  if (count != 0 && groupFields == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
    return;
  }
  for (std::uint32_t i = 0; i < count && info.entries != nullptr; ++i) {
    const GroupField* group = groupFields[i];
    PreQEGroupEntry& entry = info.entries[i];
    if (group == nullptr || group->field == nullptr) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return;
    }
    entryTexts(*group->field, texts, codePage, entry);
    entry.size = kGroupEntrySize;
  }
}

void freeGroupInfo(PreQEGroupInfo* info) {
  if (info == nullptr) return;
  hostFree(info->entries);
  hostFree(info);
}

LegacyResult convertClauseOverrides(const ClauseOverrides* overrides, PreQEQueryOptions& options,
                                    OwnedTexts& texts, std::uint32_t codePage) {
  if (overrides == nullptr) return OLD_DB::physDbSuccess;
  // `replace` is copied even when both texts are null. The pointers stored in `options` are valid
  // only until `texts` is cleared or destroyed.
  for (int g = 0; g < 3; ++g) {
    const ClauseOverride& from = overrides->clauses[g];
    PreQEClauseOverride& to = options.clauses[g];
    to.replace = from.replace;
    to.textA = texts.add(from.textA, codePage);
    to.textB = texts.add(from.textB, codePage);
  }
  return OLD_DB::physDbSuccess;
}

}  // namespace vldb
