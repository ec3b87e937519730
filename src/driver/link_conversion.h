// Links towards the legacy driver: the join tree of a request (the joins of
// <vldb/join_tree.h>, each with its link condition) becomes one
// PreQELinkInfo per join, naming the two legacy files and the positions of
// the compared fields in them, with at most OLD_DB::maxLinkFieldPairs pairs
// and one lookup type per record (layout in <olddb/query.h>).
//
// A link is one comparison node of a join's condition whose two ends refer
// to fields. The operator nodes that join comparisons, and comparisons the
// links do not express (an unknown operator, an end that is a constant),
// are skipped and hold no pair. Comparisons the legacy driver cannot take
// (the pattern operators, an ordering comparison in an outer join, an
// expression field at either end) refuse the query with 8.
//
// Results are legacy results: 0; 2 when memory runs out; 7 for a join tree
// that cannot be walked or a link without its ends; 8 as above. The walks
// keep their state in the tree's visited marks, so the tree is changed in
// them and nothing else.
//
// Records and the list come from the host allocator and are freed with
// freeLinkList. Assertions are recorded with the source
// "dbcomponents\dbdll\vldb2preQE\convert".

#ifndef VLDB_DRIVER_LINK_CONVERSION_H_
#define VLDB_DRIVER_LINK_CONVERSION_H_

#include <olddb/catalog.h>
#include <olddb/query.h>
#include <vldb/join_tree.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/errors.h"

namespace vldb {

// The legacy files of a query, as the rowset holds them: per file its
// information and the alias of its table, in request order.
struct LinkFiles {
  PreQEDataFileInfo* const* fileInfos = nullptr;
  std::uint16_t fileCount = 0;
  const std::vector<std::u16string>* tableAliases = nullptr;
  // Field records 32 bytes apart (else 36).
  bool compactFieldInfo = true;
  // Of the legacy field names.
  std::uint32_t codePage = 0;
};

// The links of the tree `root`: through `links` a new list of `*count`
// records, one per join with a link condition, in the order of the walk
// (post-order). `fromIndexes` and `toIndexes`, when not null, receive each
// record's file indexes. `*tooMany` is set when a join links more than
// maxLinkFieldPairs pairs of fields; its record then holds the first ten
// and the query is to be refused. On failure nothing is handed out.
LegacyResult convertLinks(DbJoinTree& root, const LinkFiles& files, PreQELinkInfo*** links,
                          std::uint16_t* count, std::vector<std::uint16_t>* fromIndexes,
                          std::vector<std::uint16_t>* toIndexes, bool* tooMany);

// One join: through `record` a new record of its links, or null when the
// join has no condition; `fromIndex` and `toIndex` as the last link placed
// them. On failure nothing is handed out.
LegacyResult convertJoin(DbJoinTree* join, const LinkFiles& files, PreQELinkInfo** record,
                         std::uint16_t* fromIndex, std::uint16_t* toIndex, bool* tooMany);

// Adds the pair of `link` (a join of `joinType`) to `record`: 0 with the
// pair added, or with the record unchanged for a skipped link; 7 or 8 as
// above. When `record` holds maxLinkFieldPairs pairs already and the link
// would add one, `*full` is set instead and the record stays unchanged.
LegacyResult convertLink(DbJoinCondition* link, std::int32_t joinType, const LinkFiles& files,
                         PreQELinkInfo* record, std::uint16_t* fromIndex, std::uint16_t* toIndex,
                         bool* full);

// Marks every from-field of the list as a link field of its file: its
// offset in the file's secondary buffer is the buffer's length so far, which
// grows by the field's size; the file counts its link fields. Always 0.
LegacyResult markLinkFields(PreQELinkInfo* const* links, std::uint16_t count,
                            bool compactFieldInfo);

// Frees the first `count` records of a list and the list. Null does nothing.
void freeLinkList(PreQELinkInfo** links, std::uint16_t count);

}  // namespace vldb

#endif  // VLDB_DRIVER_LINK_CONVERSION_H_
