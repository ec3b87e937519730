// The sort, group and clause parts of a legacy query (see query_clauses.h).

#include "driver/query_clauses.h"

#include <optional>
#include <string>

#include "model/strings.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

constexpr const char* kSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";
// The record sizes the legacy driver reads: those of the 32-bit layout,
// whatever the build.
constexpr std::uint16_t kGroupInfoSize = 8;
constexpr std::uint16_t kGroupEntrySize = 10;

// A new narrow copy of `text`: true with the copy (null for a null text or
// one without a form in the code page), false when memory is short.
bool legacyCopy(const char16_t* text, std::uint32_t codePage, char** copy) {
  *copy = nullptr;
  if (text == nullptr) return true;
  const std::optional<std::string> narrow = narrowFromWide(text, codePage);
  if (!narrow) return true;
  *copy = duplicateNarrow(narrow->c_str());
  return *copy != nullptr;
}

// The name and alias of the field of a sort or group entry into `entry`
// (packed: written whole, never through a pointer to a member): false when
// memory is short (both then null).
template <class Entry>
bool entryTexts(const FieldInfo& field, std::uint32_t codePage, Entry& entry) {
  char* name = nullptr;
  char* alias = nullptr;
  if (!legacyCopy(field.fieldName, codePage, &name)) return false;
  if (field.fieldKind != FieldKind_Expression && field.table != nullptr &&
      !legacyCopy(field.table->alias, codePage, &alias)) {
    hostFree(name);
    return false;
  }
  entry.fieldName = name;
  entry.alias = alias;
  return true;
}

}  // namespace

PreQESortInfo* createSortInfo(std::uint32_t count) {
  PreQESortInfo* info = hostAllocArray<PreQESortInfo>(1);
  if (info == nullptr || count == 0) return info;
  info->entries = hostAllocArray<PreQESortEntry>(count);
  if (info->entries == nullptr) {
    hostFree(info);
    return nullptr;
  }
  info->count = static_cast<std::int16_t>(count);
  for (std::uint32_t i = 0; i < count; ++i) info->entries[i].sortCode = 1;
  return info;
}

void convertSortFields(std::uint32_t count, SortField* const* sortFields, PreQESortInfo& info,
                       std::uint32_t codePage) {
  if (count != 0 && sortFields == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
    return;
  }
  for (std::uint32_t i = 0; i < count && info.entries != nullptr; ++i) {
    const SortField* sort = sortFields[i];
    PreQESortEntry& entry = info.entries[i];
    if (sort == nullptr || sort->field == nullptr ||
        !entryTexts(*sort->field, codePage, entry)) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return;
    }
    entry.sortCode = static_cast<std::int16_t>(sort->sortCode);
  }
}

void freeSortInfo(PreQESortInfo* info) {
  if (info == nullptr) return;
  for (std::int16_t i = 0; info->entries != nullptr && i < info->count; ++i) {
    hostFree(info->entries[i].fieldName);
    hostFree(info->entries[i].alias);
  }
  hostFree(info->entries);
  hostFree(info);
}

PreQEGroupInfo* createGroupInfo(std::uint32_t count) {
  PreQEGroupInfo* info = hostAllocArray<PreQEGroupInfo>(1);
  if (info == nullptr) return nullptr;
  info->size = kGroupInfoSize;
  if (count == 0) return info;
  info->entries = hostAllocArray<PreQEGroupEntry>(count);
  if (info->entries == nullptr) {
    hostFree(info);
    return nullptr;
  }
  info->count = static_cast<std::int16_t>(count);
  for (std::uint32_t i = 0; i < count; ++i) info->entries[i].size = kGroupEntrySize;
  return info;
}

void convertGroupFields(std::uint32_t count, GroupField* const* groupFields, PreQEGroupInfo& info,
                        std::uint32_t codePage) {
  if (count != 0 && groupFields == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
    return;
  }
  for (std::uint32_t i = 0; i < count && info.entries != nullptr; ++i) {
    const GroupField* group = groupFields[i];
    PreQEGroupEntry& entry = info.entries[i];
    if (group == nullptr || group->field == nullptr ||
        !entryTexts(*group->field, codePage, entry)) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      return;
    }
    entry.size = kGroupEntrySize;
  }
}

void freeGroupInfo(PreQEGroupInfo* info) {
  if (info == nullptr) return;
  for (std::int16_t i = 0; info->entries != nullptr && i < info->count; ++i) {
    hostFree(info->entries[i].fieldName);
    hostFree(info->entries[i].alias);
  }
  hostFree(info->entries);
  hostFree(info);
}

LegacyResult convertClauseOverrides(const ClauseOverrides* overrides, PreQEQueryOptions& options,
                                    std::uint32_t codePage) {
  if (overrides == nullptr) return OLD_DB::physDbSuccess;
  for (int g = 0; g < 3; ++g) {
    const ClauseOverride& from = overrides->clauses[g];
    PreQEClauseOverride& to = options.clauses[g];
    to.replace = from.replace;
    char* textA = nullptr;
    char* textB = nullptr;
    const bool copied = legacyCopy(from.textA, codePage, &textA) &&
                        legacyCopy(from.textB, codePage, &textB);
    to.textA = textA;
    to.textB = textB;
    if (!copied) {
      freeQueryOptionTexts(options);
      return OLD_DB::physDbOutOfMemory;
    }
  }
  return OLD_DB::physDbSuccess;
}

void freeQueryOptionTexts(PreQEQueryOptions& options) {
  for (PreQEClauseOverride& clause : options.clauses) {
    hostFree(clause.textA);
    hostFree(clause.textB);
    clause.textA = nullptr;
    clause.textB = nullptr;
  }
}

}  // namespace vldb
