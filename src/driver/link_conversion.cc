// Links towards the legacy driver (see link_conversion.h).

#include "driver/link_conversion.h"

#include <vldb/records.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "model/join_tree.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/logging.h"

namespace vldb {
namespace {

// Turns a join tree into legacy link records. convertLinks walks the joins and passes each to
// convertJoin, which walks that join's conditions and lets convertLink add the field pairs to a
// single record. Local holders own the records until the last step, so a failure on the way frees
// them and hands out no list. markLinkFields works on finished records and lays out the secondary
// buffers of their from-files.
constexpr const char* kSource = "dbcomponents\\dbdll\\vldb2preQE\\convert";

// What a comparison gives: the lookup type it sets under each join type, and
// the assertion recorded when a record's earlier pairs compare otherwise.
struct Comparison {
  std::int32_t operatorCode;
  OLD_DB::LookupType lookupType;  // under join type 1
  bool outerJoins;                // also under join types 2, 4 and 8
  const char* assertion;
};

// Equality alone may stand in an outer join. The other rows carry false, and convertLink answers 8
// for them unless the join type is 1.
constexpr Comparison kComparisons[] = {
    {LinkOperator_Equal, OLD_DB::lookupEqual, true,
     "linkInfo->lookupType == OLD_DB::lookupEqual"},
    {LinkOperator_NotEqual, OLD_DB::lookupNotEqual, false,
     "linkInfo->lookupType == OLD_DB::lookupNotEqual"},
    {LinkOperator_LessThan, OLD_DB::lookupLessThan, false,
     "linkInfo->lookupType == OLD_DB::lookupLessThan"},
    {LinkOperator_LessOrEqual, OLD_DB::lookupLessOrEqual, false,
     "linkInfo->lookupType == OLD_DB::lookupLessOrEqual"},
    {LinkOperator_GreaterThan, OLD_DB::lookupGreaterThan, false,
     "linkInfo->lookupType == OLD_DB::lookupGreaterThan"},
    {LinkOperator_GreaterOrEqual, OLD_DB::lookupGreaterOrEqual, false,
     "linkInfo->lookupType == OLD_DB::lookupGreaterOrEqual"},
};

// The pattern operators of the host, which no link can express.
bool unsupportedOperator(std::int32_t code) {
  // These codes are kept apart from unknown ones: they refuse the query with 8, while a code found
  // neither here nor in kComparisons is skipped.
  return code == 256 || code == 512 || code == 1024 || code == 2048 || code == 4096;
}

const Comparison* findComparison(std::int32_t code) {
  for (const Comparison& comparison : kComparisons)
    if (comparison.operatorCode == code) return &comparison;
  // Null tells convertLink that the node adds no pair; it is not an error.
  return nullptr;
}

// The lookup type of an equal link under each join type.
std::optional<std::int16_t> equalLookupType(std::int32_t joinType) {
  // The accepted join types are these four. For another value convertLink gets nullopt and answers
  // 8.
  switch (joinType) {
    case 1: return OLD_DB::lookupEqual;
    case 2: return OLD_DB::lookupEqualJoinType2;
    case 4: return OLD_DB::lookupEqualJoinType4;
    case 8: return OLD_DB::lookupEqualJoinType8;
    default: return std::nullopt;
  }
}

// Records the assertion and hands the result back, so a check can log and return in one statement.
// The result may be success, as for a link that is skipped.
LegacyResult assertion(LegacyResult result, const char* expression = "FALSE") {
  VLDB_RECORD_ASSERTION(kSource, expression);
  return result;
}

// An end of a link, through `field`: 0 with the field it refers to (which
// may be null), or with nullopt for an end that is no field reference; 7
// for a missing end.
LegacyResult linkEnd(const DbJoinCondition& link, ChildSide side,
                     std::optional<FieldInfo*>* field) {
  *field = std::nullopt;
  ConditionChildKind kind = noChild;
  // A failed lookup, noChild and emptyChild are treated alike: the link lacks an end and cannot be
  // converted.
  if (childKind(link, side, &kind) != DbError_Success || kind == noChild || kind == emptyChild)
    return assertion(OLD_DB::physDbInvalidRequest);
  // Another kind of end is no error here. `*field` stays nullopt and convertLink skips the link.
  if (kind != fieldLeafChild) return OLD_DB::physDbSuccess;
  DbValue* value = nullptr;
  if ((side == ChildSide::left ? leftLeafValue(link, &value) : rightLeafValue(link, &value)) !=
          DbError_Success ||
      value == nullptr)
    return assertion(OLD_DB::physDbInvalidRequest);
  *field = static_cast<FieldInfo*>(value->data);
  return OLD_DB::physDbSuccess;
}

// The position of the record of `file` whose name is `name`, or 0.
std::int16_t fieldNumber(const PreQEDataFileInfo& file, const char16_t* name,
                         const LinkFiles& files) {
  if (file.fields == nullptr || name == nullptr) return 0;
  const std::u16string_view wanted(name);
  for (std::int16_t j = 0; j < file.fieldCount; ++j) {
    // Records lie 32 or 36 bytes apart depending on the layout, so fieldInfoAt finds the address;
    // plain array indexing could use the wrong stride.
    const PreQEFieldInfo* record = OLD_DB::fieldInfoAt(file.fields, j, files.compactFieldInfo);
    if (record->name == nullptr) continue;
    // The legacy name is widened before it is compared, and the match is exact, case included. A
    // name that does not convert is passed over, and the first match ends the search.
    std::optional<std::u16string> wide = wideFromNarrow(record->name, files.codePage);
    if (wide && *wide == wanted) return j;
  }
  return 0;
}

// A field without a table, or whose table has no alias, matches no file, which convertLink later
// reports as 7.
bool aliasIs(const FieldInfo& field, const std::u16string& alias) {
  return field.table != nullptr && field.table->alias != nullptr && alias == field.table->alias;
}

// Lets unique_ptr own blocks of the host allocator, which must go back through hostFree and not
// through delete.
struct HostDeleter {
  void operator()(void* block) const { hostFree(block); }
};

}  // namespace

// Skips and refusals are settled before the record is touched. The file search comes later and may
// set one file pointer before it fails with 7, so a caller must discard the record on failure, as
// convertJoin does.
LegacyResult convertLink(DbJoinCondition* link, std::int32_t joinType, const LinkFiles& files,
                         PreQELinkInfo* record, std::uint16_t* fromIndex, std::uint16_t* toIndex,
                         bool* full) {
  if (link == nullptr || files.fileInfos == nullptr || files.tableAliases == nullptr ||
      record == nullptr)
    return assertion(OLD_DB::physDbInvalidRequest);
  // Tested before the operator, so an unsupported join type refuses the query even when the node
  // itself would have been skipped.
  const std::optional<std::int16_t> equalType = equalLookupType(joinType);
  if (!equalType) return OLD_DB::physDbNotSupported;
  const std::int32_t code = link->operatorCode;
  if (unsupportedOperator(code)) return OLD_DB::physDbNotSupported;
  const Comparison* comparison = findComparison(code);
  if (comparison == nullptr) return OLD_DB::physDbSuccess;
  // A less-than comparison under join type 2 stops here with 8; the same comparison under join
  // type 1 goes on.
  if (!comparison->outerJoins && joinType != 1) return OLD_DB::physDbNotSupported;

  std::optional<FieldInfo*> fromEnd;
  std::optional<FieldInfo*> toEnd;
  LegacyResult result = linkEnd(*link, ChildSide::left, &fromEnd);
  if (result.ok()) result = linkEnd(*link, ChildSide::right, &toEnd);
  if (!result.ok()) return result;
  // An empty optional means the end is no field reference, and the link is skipped with success. A
  // null pointer inside a filled optional is a reference without its field, which the next check
  // rejects.
  if (!fromEnd || !toEnd) return assertion(OLD_DB::physDbSuccess);  // skipped
  FieldInfo* from = *fromEnd;
  FieldInfo* to = *toEnd;
  if (from == nullptr || to == nullptr) {
    VLDB_RECORD_ASSERTION(kSource, "fromField != NULL && toField != NULL");
    return assertion(OLD_DB::physDbInvalidRequest);
  }
  if (from->fieldKind == FieldKind_Expression || to->fieldKind == FieldKind_Expression)
    return OLD_DB::physDbNotSupported;

  // The pair goes at position pairCount, which must exist.
  if (record->pairCount >= OLD_DB::maxLinkFieldPairs) {
    // Reached only by a link that would add a pair, so a full record followed by skipped nodes
    // does not set `full`.
    if (full != nullptr) *full = true;
    return OLD_DB::physDbSuccess;
  }

  const std::vector<std::u16string>& aliases = *files.tableAliases;
  // The loop indexes both the files and the aliases with `i`, so the shorter of the two sets its
  // end.
  const std::uint16_t fileCount =
      static_cast<std::uint16_t>(std::min<std::size_t>(files.fileCount, aliases.size()));
  bool fromPlaced = false;
  bool toPlaced = false;
  // One pass places both ends, each at the first file whose table alias matches. Both may land on
  // the same file, and the loop stops early once both are placed.
  for (std::uint16_t i = 0; i < fileCount && !(fromPlaced && toPlaced); ++i) {
    PreQEDataFileInfo* file = files.fileInfos[i];
    if (!fromPlaced && aliasIs(*from, aliases[i])) {
      if (record->pairCount > 0 && record->fromFile != file)
        VLDB_RECORD_ASSERTION(kSource, "linkInfo->fromFile == fileInfo[i]");
      if (fromIndex != nullptr) *fromIndex = i;
      record->fromFile = file;
      fromPlaced = true;
    }
    if (!toPlaced && aliasIs(*to, aliases[i])) {
      if (record->pairCount > 0 && record->toFile != file)
        VLDB_RECORD_ASSERTION(kSource, "linkInfo->toFile == fileInfo[i]");
      if (toIndex != nullptr) *toIndex = i;
      record->toFile = file;
      toPlaced = true;
    }
  }
  // A field of a table that is not among the query's files: the record
  // would name no file on that side.
  if (!fromPlaced || !toPlaced || record->fromFile == nullptr || record->toFile == nullptr)
    return assertion(OLD_DB::physDbInvalidRequest);

  // The next free slot. The check against maxLinkFieldPairs above keeps it inside both field
  // arrays.
  const std::int16_t position = record->pairCount;
  record->fromFields[position] = fieldNumber(*record->fromFile, from->fieldName, files);
  record->toFields[position] = fieldNumber(*record->toFile, to->fieldName, files);

  // Equality depends on the join type: under type 4 it stores lookupEqualJoinType4. The other
  // comparisons get this far only under type 1, so the value in the table applies to them.
  const std::int16_t lookupType =
      code == LinkOperator_Equal ? *equalType : static_cast<std::int16_t>(comparison->lookupType);
  if (record->pairCount > 0 && record->lookupType != comparison->lookupType)
    VLDB_RECORD_ASSERTION(kSource, comparison->assertion);
  record->lookupType = lookupType;
  ++record->pairCount;
  return OLD_DB::physDbSuccess;
}

LegacyResult convertJoin(DbJoinTree* join, const LinkFiles& files, PreQELinkInfo** record,
                         std::uint16_t* fromIndex, std::uint16_t* toIndex, bool* tooMany) {
  *record = nullptr;
  if (join == nullptr || files.fileInfos == nullptr) return assertion(OLD_DB::physDbInvalidRequest);
  DbJoinCondition* conditions = join->conditions;
  // A join without a condition is a success with a null record, and convertLinks then adds nothing
  // for it.
  if (conditions == nullptr) return OLD_DB::physDbSuccess;
  const std::int32_t joinType = join->joinType;
  DbJoinCondition* link = nullptr;
  // A condition tree that exists must yield a first node; otherwise the walk is reported as an
  // invalid request.
  if (firstCondition(*conditions, &link) != DbError_Success || link == nullptr)
    return OLD_DB::physDbInvalidRequest;

  // `made` frees the record on each early return below. The block must come zeroed, because
  // convertLink reads pairCount before anything here sets it.
  std::unique_ptr<PreQELinkInfo, HostDeleter> made(hostAllocArray<PreQELinkInfo>(1));
  if (made == nullptr) return OLD_DB::physDbOutOfMemory;
  bool full = false;
  for (;;) {
    LegacyResult result =
        convertLink(link, joinType, files, made.get(), fromIndex, toIndex, &full);
    if (!result.ok()) return result;
    if (full) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      *tooMany = true;
      break;
    }
    const DbError next = nextCondition(*conditions, &link);
    // The regular end of the walk. Another answer that is not success means the tree could not be
    // walked, and the record is dropped.
    if (next == DbError_NoMoreNodes) break;
    if (next != DbError_Success || link == nullptr) return OLD_DB::physDbInvalidRequest;
  }
  *record = made.release();
  return OLD_DB::physDbSuccess;
}

LegacyResult convertLinks(DbJoinTree& root, const LinkFiles& files, PreQELinkInfo*** links,
                          std::uint16_t* count, std::vector<std::uint16_t>* fromIndexes,
                          std::vector<std::uint16_t>* toIndexes, bool* tooMany) {
  *tooMany = false;
  // What is made so far, given back unless handed out.
  struct Made {
    std::vector<PreQELinkInfo*> records;
    ~Made() {
      for (PreQELinkInfo* record : records) hostFree(record);
    }
  } made;
  // Both grow in step with made.records, so entry i belongs to record i. The caller's vectors are
  // replaced only on success.
  std::vector<std::uint16_t> froms;
  std::vector<std::uint16_t> tos;

  DbJoinTree* join = nullptr;
  DbError walk = firstJoin(root, &join);
  // Even an end-of-walk answer fails at this first step, so the tree must hold at least one join.
  if (walk != DbError_Success) return OLD_DB::physDbInvalidRequest;
  while (walk == DbError_Success) {
    PreQELinkInfo* record = nullptr;
    std::uint16_t from = 0;
    std::uint16_t to = 0;
    LegacyResult result = convertJoin(join, files, &record, &from, &to, tooMany);
    if (!result.ok()) return result;
    if (record != nullptr) {
      // Owns the record until push_back has stored it, since push_back may throw when memory runs
      // out. After that `made` is the owner and `held` lets go.
      std::unique_ptr<PreQELinkInfo, HostDeleter> held(record);
      // At most 32767 records are kept; the next one is refused. This keeps the cast of the count
      // to 16 bits exact.
      if (made.records.size() >= std::numeric_limits<std::int16_t>::max())
        return assertion(OLD_DB::physDbInvalidRequest);
      made.records.push_back(record);
      held.release();
      froms.push_back(from);
      tos.push_back(to);
    }
    walk = nextJoin(root, &join);
  }
  if (walk != DbError_NoMoreNodes) return OLD_DB::physDbInvalidRequest;

  PreQELinkInfo** list = nullptr;
  // Without records the list stays null and the count 0, which is still a success.
  if (!made.records.empty()) {
    list = hostAllocArray<PreQELinkInfo*>(made.records.size());
    if (list == nullptr) return OLD_DB::physDbOutOfMemory;
    for (std::size_t i = 0; i < made.records.size(); ++i) list[i] = made.records[i];
  }
  // The last step that could fail, the allocation of the list, is behind, so the outputs are set
  // together.
  if (fromIndexes != nullptr) *fromIndexes = std::move(froms);
  if (toIndexes != nullptr) *toIndexes = std::move(tos);
  *links = list;
  *count = static_cast<std::uint16_t>(made.records.size());
  // The records now belong to the list handed out. Without this the destructor of `made` would
  // free them under the caller.
  made.records.clear();
  return OLD_DB::physDbSuccess;
}

LegacyResult markLinkFields(PreQELinkInfo* const* links, std::uint16_t count,
                            bool compactFieldInfo) {
  // A null list ends the loop at once, whatever `count` says.
  for (std::uint16_t i = 0; links != nullptr && i < count; ++i) {
    PreQELinkInfo* record = links[i];
    // A record that names no usable from-file is recorded and passed over; the remaining records
    // are still marked.
    if (record == nullptr || record->fromFile == nullptr || record->fromFile->fields == nullptr) {
      VLDB_RECORD_ASSERTION(kSource, "FALSE");
      continue;
    }
    PreQEDataFileInfo& file = *record->fromFile;
    for (std::int16_t pair = 0; pair < record->pairCount && pair < OLD_DB::maxLinkFieldPairs;
         ++pair) {
      const std::int16_t number = record->fromFields[pair];
      // Numbers come from this file's own records; a file without records
      // has none to mark.
      if (number < 0 || number >= file.fieldCount) {
        VLDB_RECORD_ASSERTION(kSource, "FALSE");
        continue;
      }
      PreQEFieldInfo* field = OLD_DB::fieldInfoAt(file.fields, number, compactFieldInfo);
      field->linkField = 1;
      // The offset is taken before the buffer grows. With a length of 10 and an alternateSize of
      // 4, the field starts at 10 and the length becomes 14, where the next link field of this
      // file starts.
      field->secondaryOffset = file.secondaryBufferLength;
      file.secondaryBufferLength =
          static_cast<std::uint16_t>(file.secondaryBufferLength + field->alternateSize);
      ++file.linkFieldCount;
    }
  }
  return OLD_DB::physDbSuccess;
}

void freeLinkList(PreQELinkInfo** links, std::uint16_t count) {
  if (links == nullptr) return;
  // The records go first, because the list holds their only addresses here.
  for (std::uint16_t i = 0; i < count; ++i) hostFree(links[i]);
  hostFree(links);
}

}  // namespace vldb
