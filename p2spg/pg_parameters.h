// Parameters of functions and procedures: the one description of a
// procedure's input parameters that both parameter records are made from
// (the extended form, PreQEExtParamInfo, and the plain form,
// PreQEParamArray), the SQL type the driver converts each value to, and the
// server text of the bytes it writes.
//
// The driver converts a host value to the parameter's SQL type, except that
// a string stays the narrow text it is, whatever the type: bytes of the
// type's exact binary length are read as that binary form unless they are a
// NUL-terminated text of printable characters. Every numeric type is
// described as numeric (SQL type 2), so that numbers always arrive as text
// and keep their digits.

#ifndef VLDB_P2SPG_PG_PARAMETERS_H_
#define VLDB_P2SPG_PG_PARAMETERS_H_

#include <olddb/records.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pg_records.h"
#include "pg_session.h"

namespace vldb::pg {

struct SqlTarget {
  int16_t sqlType = 12;
  int32_t precision = 0;
  int16_t scale = 0;
};

// The SQL type a parameter's values are converted to.
SqlTarget sqlTargetFor(const Parameter& parameter);

// How a parameter is named to the caller: its name, "$n" (from 1 among the
// inputs) for an unnamed one.
std::string parameterLabel(const Parameter& parameter, std::size_t input);

// Narrow text for the caller; false with `failure` when `utf8` has none.
using NarrowText =
    std::function<bool(const std::string& utf8, const char* what, std::string* out, Failure*)>;

// The input parameters (IN, INOUT, VARIADIC) of `procedure` in order, with
// their texts narrow.
bool describeParameters(const Procedure& procedure, const NarrowText& narrow,
                        std::vector<ParameterDescription>* out, Failure* failure);

// The legacy field type of a plain parameter whose values are converted to
// `sqlType`: the value type the host is told, the same one the extended
// form's SQL type gives it.
int16_t plainFieldType(int16_t sqlType);

// A PreQEParamArray. The caller writes each parameter's value bytes, length
// and no-value indicator; the value bytes are the caller's, never this
// record's. Until written, every parameter has no value.
class PlainParamRecord : public HandedOut {
 public:
  // `procedure`: the object identifier of the procedure described.
  PlainParamRecord(std::uint32_t procedure, std::vector<ParameterDescription> parameters);
  PreQEParamArray* record() { return &record_; }
  std::uint32_t procedure() const { return procedure_; }
  const void* address() const override { return &record_; }

 private:
  PreQEParamArray record_{};
  std::uint32_t procedure_;
  std::vector<ParameterDescription> descriptions_;
  std::vector<PreQEParam> params_;
  std::vector<PreQEParam*> pointers_;
};

// The text form of the value bytes written for a parameter of `sqlType`:
// UTF-8 for the server; text from the caller is narrow and read by
// `toUtf8`. Null when the bytes are no value of that type.
template <class ToUtf8>
std::optional<std::string> parameterText(int16_t sqlType, const std::uint8_t* bytes,
                                         std::uint32_t length, ToUtf8 toUtf8);

// The binary forms; the text form is the caller's.
std::optional<std::string> binaryParameterText(int16_t sqlType, const std::uint8_t* bytes,
                                               std::uint32_t length);
// Whether the bytes are a NUL-terminated text of printable characters.
bool isNarrowText(const std::uint8_t* bytes, std::uint32_t length);

template <class ToUtf8>
std::optional<std::string> parameterText(int16_t sqlType, const std::uint8_t* bytes,
                                         std::uint32_t length, ToUtf8 toUtf8) {
  if (bytes == nullptr) return std::nullopt;
  if (std::optional<std::string> binary = binaryParameterText(sqlType, bytes, length)) {
    return binary;
  }
  if (length == 0 || bytes[length - 1] != 0) return std::nullopt;
  return toUtf8(reinterpret_cast<const char*>(bytes));
}

}  // namespace vldb::pg

#endif  // VLDB_P2SPG_PG_PARAMETERS_H_
