// How the legacy driver names a stored procedure.
//
// The legacy driver lists and opens a stored procedure under its procedure
// form, owner.Proc(name), where the owner may itself be qualified
// (db.owner.Proc(name)) and the name may carry a number (Proc(p;1)). The
// host sees a procedure under its plain name. Every translation between the
// two forms is here: the form a data file is opened under, the own name and
// qualifier read out of a listed form, and the plain form the table list
// gives the host.

#ifndef VLDB_DRIVER_PROCEDURE_NAMES_H_
#define VLDB_DRIVER_PROCEDURE_NAMES_H_

#include <vldb/records.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vldb {

// The mark of the procedure form.
inline constexpr std::u16string_view kProcedureMark = u"Proc(";

// Whether `name` holds the mark anywhere: a name in its procedure form.
bool hasProcedureMark(std::u16string_view name);

// owner.name becomes owner.Proc(name) (a.owner.name: a.owner.Proc(name));
// a name with no dot or with three or more stays as it is.
std::u16string procedureForm(std::u16string_view name);

// The narrow name, in `codePage`, under which `table` is opened as a data
// file. A stored procedure whose narrow name lacks the mark is opened in its
// procedure form; the mark is sought in the narrow text the legacy driver
// receives, at character starts only, so that a trail byte never begins it.
// Every other name stays. Empty optional for a null or unconvertible name.
std::optional<std::string> dataFileName(const TableInfo& table, std::uint32_t codePage);

// A procedure's own name within its listed form: the text after the mark
// without the last character (dbo.Proc(p;1) gives p;1); the whole text when
// the mark is missing or begins it (Proc(p;1) stays).
std::u16string_view procedureOwnName(std::u16string_view listed);

// The plain form of a procedure form, in place: the first mark and the last
// character go (owner.Proc(p;1) becomes owner.p;1). A text without the mark,
// or null, stays.
void removeProcedureForm(char16_t* text);

}  // namespace vldb

#endif  // VLDB_DRIVER_PROCEDURE_NAMES_H_
