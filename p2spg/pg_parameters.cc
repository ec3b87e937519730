// The description of a procedure's parameters, the plain parameter record,
// SQL types of parameters and the server text of their value bytes.

#include "pg_parameters.h"

#include <cstdio>
#include <cstring>

namespace vldb::pg {
namespace {

// The built-in types whose values travel in a binary form.
enum : std::uint32_t {
  // PostgreSQL fixes these identifiers for its built-in types, so they can be compared without
  // asking the catalog.
  boolOid = 16,
  int8Oid = 20,
  int2Oid = 21,
  int4Oid = 23,
  float4Oid = 700,
  float8Oid = 701,
  moneyOid = 790,
  dateOid = 1082,
  timeOid = 1083,
  timestampOid = 1114,
  timestamptzOid = 1184,
  numericOid = 1700,
};

// ODBC SQL type codes.
enum : int16_t {
  // The date and time codes are those of ODBC 2 (9 to 11), not the 91 to 93 of ODBC 3.
  sqlBit = -7,
  sqlNumeric = 2,
  sqlDate = 9,
  sqlTime = 10,
  sqlTimestamp = 11,
  sqlVarchar = 12,
};

// Copies instead of casting, because the value bytes need not be aligned for T. The bytes are
// taken in the machine's own order, and the caller must have checked the length.
template <class T>
T read(const std::uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

SqlTarget sqlTargetFor(const Parameter& parameter) {
  if (parameter.isArray) return {sqlVarchar, 0, 0};
  switch (parameter.typeOid) {
    case int2Oid:
    case int4Oid:
    case int8Oid:
      // The largest int8, 9223372036854775807, has 19 digits, so one precision serves all three
      // widths.
      return {sqlNumeric, 19, 0};
    case numericOid:
    case float4Oid:
    case float8Oid:
      // Fifteen significant digits of a floating value, and up to ten
      // decimals of any value.
      return {sqlNumeric, 30, 10};
    case moneyOid:
      // An 8-byte count of hundredths: at most 92233720368547758.07, again 19 digits.
      return {sqlNumeric, 19, 2};
    case boolOid:
      return {sqlBit, 1, 0};
    case dateOid:
      return {sqlDate, 10, 0};
    case timeOid:
      return {sqlTime, 8, 0};
    case timestampOid:
    case timestamptzOid:
      // Precision is the length of the text form: 10 for the date, a blank, and 8 for the time.
      return {sqlTimestamp, 19, 0};
    default:
      return {sqlVarchar, 0, 0};
  }
}

// `input` counts from 0, so the first input, if unnamed, is "$1".
std::string parameterLabel(const Parameter& parameter, std::size_t input) {
  return parameter.name.empty() ? "$" + std::to_string(input + 1) : parameter.name;
}

bool describeParameters(const Procedure& procedure, const NarrowText& narrow,
                        std::vector<ParameterDescription>* out, Failure* failure) {
  out->clear();
  for (const Parameter& parameter : procedure.parameters) {
    if (!parameter.isInput()) continue;
    ParameterDescription description;
    // The size of `out` is the number of inputs taken so far, so output parameters use up no
    // number: an unnamed input after one OUT parameter is still "$1".
    if (!narrow(parameterLabel(parameter, out->size()), "parameter name", &description.name,
                failure) ||
        !narrow(parameter.declaredType, "type", &description.secondText, failure)) {
      return false;
    }
    const SqlTarget target = sqlTargetFor(parameter);
    description.sqlType = target.sqlType;
    description.precision = target.precision;
    description.scale = target.scale;
    // 'b' and 'v' are the catalog's letters for INOUT and VARIADIC.
    description.direction = parameter.mode == 'b' ? 2 : parameter.mode == 'v' ? 3 : 1;
    description.hasDefault = parameter.hasDefault;
    out->push_back(std::move(description));
  }
  return true;
}

int16_t plainFieldType(int16_t sqlType) {
  switch (sqlType) {
    case sqlBit: return OLD_DB::booleanField;
    case sqlNumeric: return OLD_DB::decimalField;
    case sqlDate: return OLD_DB::dateField;
    case sqlTime: return OLD_DB::timeField;
    case sqlTimestamp: return OLD_DB::dateTimeField;
    default: return OLD_DB::stringField;
  }
}

// The record points into this object's own vectors, so they are filled in order and none may
// change size afterwards.
PlainParamRecord::PlainParamRecord(std::uint32_t procedure,
                                   std::vector<ParameterDescription> parameters)
    : procedure_(procedure), descriptions_(std::move(parameters)) {
  params_.resize(descriptions_.size());
  for (std::size_t i = 0; i < descriptions_.size(); ++i) {
    ParameterDescription& description = descriptions_[i];
    PreQEParam& param = params_[i];
    param.sqlType = description.sqlType;
    param.name = description.name.data();
    param.precision = description.precision;
    param.scale = description.scale;
    // PostgreSQL keeps no length of a parameter's type: none is declared.
    param.length = 0;
    param.fieldType = plainFieldType(description.sqlType);
    param.mayHaveNoValue = description.hasDefault ? 1 : 0;
    param.noValue = 1;
  }
  for (PreQEParam& param : params_) pointers_.push_back(&param);
  // An empty vector's data() need not be null, so null is set explicitly.
  record_.params = pointers_.empty() ? nullptr : pointers_.data();
  record_.count = static_cast<int16_t>(pointers_.size());
}

// `length` includes the final NUL, so a single zero byte is the empty text. An inner NUL or
// control character fails the test, while bytes from 0x80 up pass as letters of the code page.
bool isNarrowText(const std::uint8_t* bytes, std::uint32_t length) {
  if (length == 0 || bytes[length - 1] != 0) return false;
  for (std::uint32_t i = 0; i + 1 < length; ++i) {
    if (bytes[i] < 0x20) return false;
  }
  return true;
}

std::optional<std::string> binaryParameterText(int16_t sqlType, const std::uint8_t* bytes,
                                               std::uint32_t length) {
  // Text is ruled out first because it can have a binary length: "1" with its NUL is two bytes,
  // like a boolean. A binary true (01 00) or false (00 00) fails the text test and goes on.
  if (isNarrowText(bytes, length)) return std::nullopt;
  char text[64];
  switch (sqlType) {
    case sqlBit:
      // The two bytes of a boolean.
      if (length != 2) return std::nullopt;
      return std::string(read<std::int16_t>(bytes) != 0 ? "true" : "false");
    case sqlDate:
      if (length != 6) return std::nullopt;
      // On a little-endian machine E8 07 03 00 05 00 gives 2024-03-05; the 07 keeps it from
      // passing as text.
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", read<std::int16_t>(bytes),
                    read<std::int16_t>(bytes + 2), read<std::int16_t>(bytes + 4));
      return std::string(text);
    case sqlTime:
      if (length != 6) return std::nullopt;
      // Same length as a date, so only `sqlType` tells them apart.
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", read<std::int16_t>(bytes),
                    read<std::int16_t>(bytes + 2), read<std::int16_t>(bytes + 4));
      return std::string(text);
    case sqlTimestamp:
      // Year, month, day, hour, minute, second and a fraction of 0.
      if (length != 16) return std::nullopt;
      // Six two-byte fields are read; the last four bytes count only towards the length.
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d",
                    read<std::int16_t>(bytes), read<std::int16_t>(bytes + 2),
                    read<std::int16_t>(bytes + 4), read<std::int16_t>(bytes + 6),
                    read<std::int16_t>(bytes + 8), read<std::int16_t>(bytes + 10));
      return std::string(text);
    // Numbers and strings have no binary form here, so parameterText goes on to read them as text.
    default:
      return std::nullopt;
  }
}

}  // namespace vldb::pg
