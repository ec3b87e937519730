// The legacy field type of an SQLite column.
//
// SQLite stores any value in any column; the declared type only gives the
// column an affinity. A legacy field type, in contrast, is a promise to the
// reader: every value of the field fits it. The type of a column is therefore
// settled in two steps. The declared type proposes one (classifyDeclaredType,
// following SQLite's own affinity rules first and well-known type names
// second), and the values stored in the table confirm it: a single pass reads
// each stored value once and checks, in C, that the proposed type holds it
// unchanged (valueFits), measuring the longest text on the way. A column
// whose values do not all fit is widened to text (or to a blob when it holds
// blobs), so that reading never has to change a value to make it fit.

#ifndef VLDB_P2SSQLITE_FIELD_TYPES_H_
#define VLDB_P2SSQLITE_FIELD_TYPES_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "legacy_field_types.h"

struct sqlite3_stmt;

namespace vldb::sqlite {

// The legacy field types, their sizes and the longest string (the
// interface's, shared by the legacy drivers).
using namespace legacy_driver::field_types;

// What a declared type proposes.
struct DeclaredType {
  LegacyFieldType type = fieldString;
  // The length of a character type, e.g. 60 for VARCHAR(60); 0 when the
  // declaration gives none.
  std::int64_t length = 0;
};

DeclaredType classifyDeclaredType(std::string_view declared);

// Whether the value in `column` of the current row of `row`, of storage
// class `storage` (sqlite3_column_type's answer, asked once by the caller),
// is held unchanged by `type` (NULL always is). Reads the value at most once:
//   integers    any integer;
//   numbers     reals, and integers a double holds exactly (|v| <= 2^53);
//   currencies  integers and reals within +-9e14 whose count of
//               ten-thousandths gives the same value back;
//   booleans    the integers 0 and 1;
//   dates       text "YYYY-MM-DD", times "HH:MM:SS", date-times
//               "YYYY-MM-DD HH:MM:SS" or with a "T" between: exactly the forms
//               SQLite's date and time functions write, of real days;
//   strings     anything but a blob; blobs anything.
bool valueFits(LegacyFieldType type, int storage, sqlite3_stmt* row, int column);

// The length in UTF-8 bytes of the value's text form, as
// length(CAST(value AS BLOB)) gives it; 0 for NULL. `storage` as above;
// the value's storage class may change afterwards (a real made text).
std::int64_t textFormBytes(int storage, sqlite3_stmt* row, int column);

// What the scan found in one column.
struct ValueProfile {
  bool conforms = true;           // every value met the condition
  std::int64_t longestBytes = 0;  // longest text form in UTF-8 bytes
  bool hasBlob = false;
};

struct FieldType {
  LegacyFieldType type = fieldString;
  std::uint16_t size = 0;   // the size of the value in the legacy layout
  bool widened = false;     // the stored values overruled the declared type
};

// The type the column gets. UTF-8 bytes are never fewer than UTF-16 units,
// so a size measured in bytes always holds the text.
FieldType settleFieldType(const DeclaredType& declared,
                          const ValueProfile& profile);

}  // namespace vldb::sqlite

#endif  // VLDB_P2SSQLITE_FIELD_TYPES_H_
