// Conversion of one value between value types, the size tables of the value
// types, and the calendar arithmetic of day numbers.
//
// Sources and destinations are in the host layout of their value types
// (<vldb/values.h>). Results are the conversion codes below; a failure leaves
// the destination unwritten, except that a text destination may hold a
// partial text. Unrecognised types are recorded as assertions (source
// "dbconvert") and never stop the program.

#ifndef VLDB_MODEL_VALUE_CONVERSION_H_
#define VLDB_MODEL_VALUE_CONVERSION_H_

#include <cstdint>
#include <string>

#include <vldb/values.h>

namespace vldb {

// Result codes of the conversions.
constexpr DbError kConversionOk = 0;
constexpr DbError kConversionNoMemory = 10;
constexpr DbError kConversionBadArgument = 12;
constexpr DbError kConversionImpossible = 600;
constexpr DbError kConversionBufferTooSmall = 601;

// Source flags: a text source (types 11 and 13) is narrow text in the given
// code page rather than UTF-16.
constexpr std::uint32_t narrowSource = 1;

// Converts `source` of `sourceType` into `dest` (`destSize` bytes) as
// `destType`. `codePage` is only read for a narrow text source.
DbError convertValue(const void* source, std::uint32_t sourceType,
                     std::uint32_t sourceFlags, void* dest, std::uint32_t destType,
                     std::uint32_t destSize, std::uint32_t codePage = 0);

// The bytes a destination of `destType` needs: its host size when fixed;
// for text the source's own text size, or with `measure` the size of the
// converted text, or without it 128.
DbError convertedTextSize(const void* source, std::uint32_t sourceType,
                          std::uint32_t sourceFlags, std::uint32_t destType,
                          std::uint32_t* size, std::uint16_t measure,
                          std::uint32_t codePage = 0);

// Converts into a new buffer from the host allocator, freed with freeData
// (db_value.h) of `destType`. On failure `*dest` is null.
DbError convertToNewBuffer(const void* source, std::uint32_t sourceType,
                           std::uint32_t sourceFlags, void** dest,
                           std::uint32_t destType, std::uint32_t codePage = 0);

// Size tables. Blob slots (14) and interface pointers (101) are as wide as
// a pointer: 4 bytes in the 32-bit production build.
bool AIsFixedSizeValue(std::uint32_t valueType);
std::uint32_t hostValueSize(std::uint32_t valueType);
std::uint32_t legacyValueSize(std::uint32_t valueType);

// Field types of the legacy driver and value types.
std::uint32_t legacyToValueType(std::uint32_t fieldType);
std::uint32_t valueTypeToLegacy(std::uint32_t valueType);
// Bytes of `count` units of `valueType` (a legacy string length counts
// characters).
std::uint32_t byteLength(std::uint32_t count, std::uint32_t valueType);

// The calendar date of a day number: Gregorian from 15 October 1582 on,
// Julian before. Years before year 1 are negative, without a year 0. The
// members are wider than 16 bits so that no day number wraps.
struct CalendarDate {
  std::int32_t year;
  std::int32_t month;
  std::int32_t day;
};
CalendarDate dayNumberToDate(std::int32_t dayNumber);

// Hours (not wrapped at 24), minutes and seconds of the seconds member,
// dividing towards zero.
struct ClockTime {
  std::int32_t hours;
  std::int32_t minutes;
  std::int32_t seconds;
};
ClockTime secondsToTime(const DbDateTime& value);

}  // namespace vldb

#endif  // VLDB_MODEL_VALUE_CONVERSION_H_
