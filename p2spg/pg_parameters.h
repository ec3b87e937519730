// Parameters of functions and procedures in the extended parameter form:
// the SQL type the driver converts each value to, and the server text of the
// bytes it writes.
//
// The driver converts a host value to the parameter's SQL type, except that
// a string stays the narrow text it is, whatever the type: bytes of the
// type's exact binary length are read as that binary form unless they are a
// NUL-terminated text of printable characters. Every numeric type is
// described as numeric (SQL type 2), so that numbers always arrive as text
// and keep their digits.

#ifndef VLDB_P2SPG_PG_PARAMETERS_H_
#define VLDB_P2SPG_PG_PARAMETERS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "pg_session.h"

namespace vldb::pg {

struct SqlTarget {
  int16_t sqlType = 12;
  int32_t precision = 0;
  int16_t scale = 0;
};

// The SQL type a parameter's values are converted to.
SqlTarget sqlTargetFor(const Parameter& parameter);

// The text form of the value bytes written for a parameter of `sqlType`:
// UTF-8 for the server; text from the caller is narrow and read by
// `toUtf8`. Null when the bytes are no value of that type.
template <class ToUtf8>
std::optional<std::string> parameterText(int16_t sqlType, const std::uint8_t* bytes,
                                         std::uint16_t length, ToUtf8 toUtf8);

// The binary forms; the text form is the caller's.
std::optional<std::string> binaryParameterText(int16_t sqlType, const std::uint8_t* bytes,
                                               std::uint16_t length);
// Whether the bytes are a NUL-terminated text of printable characters.
bool isNarrowText(const std::uint8_t* bytes, std::uint16_t length);

template <class ToUtf8>
std::optional<std::string> parameterText(int16_t sqlType, const std::uint8_t* bytes,
                                         std::uint16_t length, ToUtf8 toUtf8) {
  if (bytes == nullptr) return std::nullopt;
  if (std::optional<std::string> binary = binaryParameterText(sqlType, bytes, length)) {
    return binary;
  }
  if (length == 0 || bytes[length - 1] != 0) return std::nullopt;
  return toUtf8(reinterpret_cast<const char*>(bytes));
}

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_PARAMETERS_H_
