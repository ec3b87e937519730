// PostgreSQL's built-in types to legacy field types (the README's table).

#include "pg_types.h"

namespace vldb::pg {
namespace {

// The fixed object identifiers of the built-in types (pg_type.dat).
enum BuiltInType : std::uint32_t {
  boolOid = 16,
  byteaOid = 17,
  charOid = 18,
  nameOid = 19,
  int8Oid = 20,
  int2Oid = 21,
  int4Oid = 23,
  textOid = 25,
  oidOid = 26,
  float4Oid = 700,
  float8Oid = 701,
  moneyOid = 790,
  bpcharOid = 1042,
  varcharOid = 1043,
  dateOid = 1082,
  timeOid = 1083,
  timestampOid = 1114,
  timestamptzOid = 1184,
  numericOid = 1700,
  uuidOid = 2950,
};

// A field of a fixed-size type, or a memo.
FieldType fixed(LegacyFieldType type) { return {type, legacySize(type)}; }

// Text of at most `characters` characters: a string, or a memo when longer
// than a string may be.
FieldType text(std::int64_t characters) {
  if (characters <= 0 || characters > kLongestString) return fixed(fieldMemo);
  return {fieldString, static_cast<std::uint16_t>(characters + 1)};
}

}  // namespace

FieldType fieldTypeFor(std::uint32_t typeOid, std::int32_t typeModifier, bool isArray) {
  if (isArray) return fixed(fieldMemo);
  switch (typeOid) {
    case int2Oid:
    case int4Oid:
    case int8Oid:
    case oidOid:
      return fixed(fieldInt64);
    case float4Oid:
    case float8Oid:
      return fixed(fieldNumber);
    case moneyOid:
      // Two decimals (the usual monetary locales) and at most 9.2·10^16:
      // every value that fits in the currency's range below 9·10^14.
      return fixed(fieldCurrency);
    case boolOid:
      return fixed(fieldBoolean);
    case dateOid:
      return fixed(fieldDate);
    case timeOid:
      return fixed(fieldTime);
    case timestampOid:
    case timestamptzOid:
      // With a time zone: in the session's zone, which the logon sets to UTC.
      return fixed(fieldDateTime);
    case byteaOid:
      return fixed(fieldBlob);
    case uuidOid:
      return text(36);
    case charOid:
      return text(1);
    case nameOid:
      return text(63);
    case bpcharOid:
    case varcharOid:
      // The modifier is the length plus 4; none: no limit.
      return typeModifier >= 4 ? text(typeModifier - 4) : fixed(fieldMemo);
    case numericOid: {
      if (typeModifier < 4) return fixed(fieldMemo);  // any precision
      const std::int32_t packed = typeModifier - 4;
      const std::int32_t precision = (packed >> 16) & 0xffff;
      // An 11-bit signed scale: negative scales round to tens, hundreds...
      const std::int32_t scale = ((packed & 0x7ff) ^ 1024) - 1024;
      // Whole numbers of up to 18 digits are 64-bit integers; up to four
      // decimals below 9·10^14 are currency; anything else is exact only
      // as text: sign, leading zero, decimal point and digits.
      if (scale <= 0 && precision - scale <= 18) return fixed(fieldInt64);
      if (scale <= 4 && precision - scale <= 14) return fixed(fieldCurrency);
      const std::int32_t digits =
          scale < 0 ? precision - scale : (precision > scale ? precision : scale);
      return text(digits + 3);
    }
    case textOid:
    default:
      // time with time zone, interval, json, xml, enums, network types and
      // the rest: their text form, of no bounded length.
      return fixed(fieldMemo);
  }
}

}  // namespace vldb::pg
