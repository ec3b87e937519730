// The command text a legacy driver built for a query, as the host sees it:
// the parts of a PreQECommandText joined into one text, with the host's
// clause overrides applied to the first three clauses, and the export
// DbBuildCommand that builds a query only to return that text.

#ifndef VLDB_DRIVER_COMMAND_TEXT_H_
#define VLDB_DRIVER_COMMAND_TEXT_H_

#include <olddb/query.h>
#include <vldb/records.h>

#include <vldb/vldb.h>

#include <cstdint>
#include <string>

namespace vldb {

class Driver;
class ServerHandle;

// The command of `parts`: the two opening parts, then (unless they are the
// whole statement) the first, second and third clause with `overrides`
// (null: none) and the closing clause. Absent texts add nothing. With a
// group's replace flag set, its text A stands for the clause's own text; the
// first clause's keyword always comes, the second's and third's only with a
// text A that is not empty. Without the flag, text A and text B surround the
// clause's text, and the second and third clause come only when the legacy
// driver gave their text. The overrides are converted to narrow text and
// the whole to UTF-16 in `codePage`.
std::u16string composeCommandText(const PreQECommandText& parts, const ClauseOverrides* overrides,
                                  std::uint32_t codePage);

// DbBuildCommand: builds the query of the host's `request` with `options`
// on a rowset that lives for this call only, handing the legacy driver the
// non-zero `buildOnly`, and hands out through `commandText` the command the
// legacy driver built (a new text the host frees with DbFreeString),
// whatever the build's result. 12 for a missing server, request, first
// table, options or text pointer, 13 for a `buildOnly` of 0; then no legacy
// call is made and the text is null. The host's request is read and never
// changed: the link conversion walks a copy of its join tree.
DbError buildCommand(Driver& driver, ServerHandle* server, const QueryRequest* request,
                     const QueryOptions* options, std::int16_t buildOnly,
                     char16_t** commandText, ErrorInfo** error);

}  // namespace vldb

#endif  // VLDB_DRIVER_COMMAND_TEXT_H_
