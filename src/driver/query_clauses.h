// The sort, group and clause parts of a legacy query: the request's sort
// fields and group fields as PreQESortInfo and PreQEGroupInfo, and the
// host's clause overrides in the legacy query options (layouts in
// <olddb/query.h>).
//
// Records and arrays come from the host allocator and are freed by the
// matching free call once the query has been built; their texts are narrow
// copies in the code page given, owned by the OwnedTexts the conversion is
// handed (which throws std::bad_alloc when memory is short). The alias of an
// entry is its field's table's alias, left null for an expression field and
// a field without table. Assertions are recorded with the source
// "dbcomponents\dbdll\vldb2preQE\convert".

#ifndef VLDB_DRIVER_QUERY_CLAUSES_H_
#define VLDB_DRIVER_QUERY_CLAUSES_H_

#include <olddb/query.h>
#include <vldb/records.h>

#include <cstdint>

#include "driver/errors.h"
#include "driver/query_assembly.h"

namespace vldb {

// ---- Sort ------------------------------------------------------------------

// A record of `count` entries, each with null texts and sort code 1; null
// when memory is short.
PreQESortInfo* createSortInfo(std::uint32_t count);
// Fills the entries of `info` from the first `count` sort fields in order,
// the texts in `texts`. A null array, or a null entry or field, records
// "FALSE" and stops there: the query goes on with the entries filled so far.
void convertSortFields(std::uint32_t count, SortField* const* sortFields, PreQESortInfo& info,
                       OwnedTexts& texts, std::uint32_t codePage);
// Frees the entries and the record. Null does nothing.
void freeSortInfo(PreQESortInfo* info);

// ---- Group -----------------------------------------------------------------

// A record of size 8 with `count` entries of size 10 and null texts; null
// when memory is short.
PreQEGroupInfo* createGroupInfo(std::uint32_t count);
// As convertSortFields, for the group fields.
void convertGroupFields(std::uint32_t count, GroupField* const* groupFields, PreQEGroupInfo& info,
                        OwnedTexts& texts, std::uint32_t codePage);
void freeGroupInfo(PreQEGroupInfo* info);

// ---- Clause overrides ------------------------------------------------------

// Copies the three groups of `overrides` (null: nothing) into the first three
// clause groups of `options`, the texts in `texts`; the fourth group stays
// as it was. Always 0.
LegacyResult convertClauseOverrides(const ClauseOverrides* overrides, PreQEQueryOptions& options,
                                    OwnedTexts& texts, std::uint32_t codePage);

}  // namespace vldb

#endif  // VLDB_DRIVER_QUERY_CLAUSES_H_
