// Conversion of values between value types (see value_conversion.h).
//
// Each destination has one routine that reads the source in whatever type it
// has and either writes the destination or answers why it cannot. Decimal and
// currency arithmetic and texts live in decimal.cc.
//
// Text forms. They do not depend on the locale, read without surprise and
// parse back to the same value:
//
//   integers, opaque    decimal digits with a leading '-' when negative
//                       ("-5", "18446744073709551615")
//   boolean             "0" or "1"
//   number              the shortest text that reads back as the same double,
//                       fixed or with an exponent, whichever is shorter
//                       ("0.1", "1234.5", "1e+20", "-2.5e-07"); magnitudes
//                       below 1e-75 or above 1e75 (zero aside) have none
//   currency, decimal   digits, '.' and the fraction without trailing zeros,
//                       no grouping ("1.2345", "-0.5", "100")
//   date                YYYY-MM-DD, the year with at least four digits and a
//                       '-' before year 1 ("2000-01-01", "-0001-12-31");
//                       empty for day number -1 (no date)
//   time                HH:MM:SS, hours not wrapped at 24, with .mmm
//                       milliseconds only when the fraction has any
//                       ("01:02:05", "13:00:00.250"); empty for seconds -1
//   date-time           the date, a space and the time ("2000-01-01
//                       13:00:00"); a missing part is left out with its space
//
// Texts parsed: integers are an optional sign and decimal digits; numbers
// are what the shortest form above writes (any fixed or exponent form, an
// optional leading '+'); decimal and currency texts as decimal.h says. White
// space around the text is allowed.

#include "model/value_conversion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "model/db_value.h"
#include "model/decimal.h"
#include "model/strings.h"
#include "support/code_pages.h"
#include "support/host_memory.h"
#include "support/logging.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

constexpr const char* kSource = "dbconvert";

template <class T>
T read(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof value);
  return value;
}

template <class T>
void store(void* dest, T value) {
  std::memcpy(dest, &value, sizeof value);
}

bool isText(std::uint32_t type) { return type == stringValue || type == memoValue; }

// The value types whose data the host layout defines (text included).
bool hasDataLayout(std::uint32_t type) {
  return (type <= int64uValue && type != 12) || type == opaqueValue || type == interfaceValue;
}

// ---- Reading a source ------------------------------------------------------

// An interface pointer read as a number (as wide as a pointer).
std::uint64_t pointerNumber(const void* source) {
  return reinterpret_cast<std::uintptr_t>(read<void*>(source));
}

std::u16string_view trimmed(std::u16string_view text) {
  const auto white = [](char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return text;
}

// Calls parse (first, last) on an ASCII copy of the trimmed text; false for
// an empty text or one that holds anything else. Texts of numbers are
// short: they are copied onto the stack, only longer ones to the heap.
template <class Parse>
bool parseAscii(std::u16string_view text, Parse parse) {
  text = trimmed(text);
  if (text.empty()) return false;
  char local[64];
  std::string longer;
  char* narrow = local;
  if (text.size() > sizeof local) {
    longer.resize(text.size());
    narrow = &longer[0];
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] > 0x7F) return false;
    narrow[i] = static_cast<char>(text[i]);
  }
  return parse(static_cast<const char*>(narrow), static_cast<const char*>(narrow + text.size()));
}

bool parseInteger(std::u16string_view text, std::int64_t* out) {
  return parseAscii(text, [out](const char* first, const char* last) {
    if (*first == '+') ++first;
    const auto result = std::from_chars(first, last, *out);
    return result.ec == std::errc() && result.ptr == last;
  });
}

bool parseNumber(std::u16string_view text, double* out) {
  return parseAscii(text, [out](const char* first, const char* last) {
    if (*first == '+' && last - first > 1 && first[1] != '-') ++first;
    const auto result = std::from_chars(first, last, *out);
    return result.ec == std::errc() && result.ptr == last;
  });
}

// `x` rounded to a double. The 32-bit build computes on the x87 unit, whose
// wider intermediates would otherwise give other answers near halves and
// integers than every other platform does.
double rounded(double x) {
  volatile double stored = x;
  return stored;
}

// A double truncated towards zero, when the result is a 64-bit integer.
bool truncatedInteger(double value, std::int64_t* out) {
  const double t = std::trunc(value);
  if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return false;
  *out = static_cast<std::int64_t>(t);
  return true;
}

// The signed 64-bit value of a source for the integer, date and time
// destinations. The text source is UTF-16 here (narrow text was widened).
DbError integerOf(const void* source, std::uint32_t type, std::int64_t* v) {
  switch (type) {
    case int8sValue: *v = read<std::int8_t>(source); return kConversionOk;
    case int8uValue: *v = read<std::uint8_t>(source); return kConversionOk;
    case int16sValue: *v = read<std::int16_t>(source); return kConversionOk;
    case int16uValue: *v = read<std::uint16_t>(source); return kConversionOk;
    case int32sValue: *v = read<std::int32_t>(source); return kConversionOk;
    case int32uValue:
    case opaqueValue: *v = read<std::uint32_t>(source); return kConversionOk;
    case interfaceValue: *v = static_cast<std::int64_t>(pointerNumber(source)); return kConversionOk;
    case numberValue:
      return truncatedInteger(read<double>(source), v) ? kConversionOk : kConversionImpossible;
    case currencyValue: *v = read<std::int64_t>(source) / kCurrencyUnit; return kConversionOk;
    case booleanValue: *v = read<std::int16_t>(source) != 0 ? 1 : 0; return kConversionOk;
    case dateValue:
    case dateTimeValue: *v = read<DbDateTime>(source).dayNumber; return kConversionOk;
    case timeValue: *v = read<DbDateTime>(source).seconds; return kConversionOk;
    case stringValue:
      return parseInteger(wideView(static_cast<const char16_t*>(source)), v)
                 ? kConversionOk
                 : kConversionImpossible;
    case decimalValue:
      if (!decimalToInt64(read<DbDecimal>(source), v)) *v = 0;
      return kConversionOk;
    case int64sValue:
    case int64uValue: *v = read<std::int64_t>(source); return kConversionOk;
    case blobValue: return kConversionImpossible;
    default: VLDB_RECORD_ASSERTION(kSource, "FALSE"); return kConversionImpossible;
  }
}

// ---- Destinations ------------------------------------------------------------

// Stores `v` as a T when T holds it (T at most 32 bits wide).
template <class T>
DbError storeWithin(void* dest, std::int64_t v) {
  static_assert(sizeof(T) <= 4, "64-bit destinations are stored directly");
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
    return kConversionImpossible;
  store(dest, static_cast<T>(v));
  return kConversionOk;
}

DbError toInteger(const void* source, std::uint32_t sourceType, void* dest,
                  std::uint32_t destType) {
  std::int64_t v = 0;
  const DbError read = integerOf(source, sourceType, &v);
  if (read != kConversionOk) return read;
  // An unsigned value beyond the signed range is not the negative number
  // its bits would make; only a boolean holds it.
  if (sourceType == int64uValue && v < 0 && destType != booleanValue) return kConversionImpossible;
  switch (destType) {
    case int8sValue: return storeWithin<std::int8_t>(dest, v);
    case int8uValue: return storeWithin<std::uint8_t>(dest, v);
    case int16sValue: return storeWithin<std::int16_t>(dest, v);
    case int16uValue: return storeWithin<std::uint16_t>(dest, v);
    case int32sValue: return storeWithin<std::int32_t>(dest, v);
    case int32uValue: return storeWithin<std::uint32_t>(dest, v);
    case booleanValue: store(dest, static_cast<std::int16_t>(v != 0 ? 1 : 0)); return kConversionOk;
    case int64sValue: store(dest, v); return kConversionOk;
    case int64uValue:
      if (v < 0) return kConversionImpossible;
      store(dest, static_cast<std::uint64_t>(v));
      return kConversionOk;
    default: return kConversionImpossible;  // not reached: the caller dispatches
  }
}

DbError toNumber(const void* source, std::uint32_t sourceType, void* dest) {
  double d = 0;
  switch (sourceType) {
    case int8sValue: d = read<std::int8_t>(source); break;
    case int8uValue: d = read<std::uint8_t>(source); break;
    case int16sValue:
    case booleanValue: d = read<std::int16_t>(source); break;
    case int16uValue: d = read<std::uint16_t>(source); break;
    case int32sValue: d = read<std::int32_t>(source); break;
    case int32uValue: d = read<std::uint32_t>(source); break;
    case numberValue: d = read<double>(source); break;
    // Dividing gives the double nearest to the exact value, which a
    // multiplication by the inexact 0.0001 does not always.
    case currencyValue: d = static_cast<double>(read<std::int64_t>(source)) / kCurrencyUnit; break;
    case dateValue:
    case dateTimeValue: d = read<DbDateTime>(source).dayNumber; break;
    case timeValue: d = read<DbDateTime>(source).seconds; break;
    case opaqueValue: d = read<std::int32_t>(source); break;
    case interfaceValue: d = static_cast<double>(static_cast<std::intptr_t>(pointerNumber(source))); break;
    case stringValue:
      if (!parseNumber(wideView(static_cast<const char16_t*>(source)), &d)) return kConversionImpossible;
      break;
    case decimalValue:
      if (!decimalToDouble(read<DbDecimal>(source), &d)) return kConversionImpossible;
      break;
    case int64sValue: d = static_cast<double>(read<std::int64_t>(source)); break;
    case int64uValue: {
      const auto u = read<std::uint64_t>(source);
      if (u == UINT64_MAX) VLDB_RECORD_ASSERTION(kSource, "*(Int64u *) srcBuffer < MaxInt64u");
      d = static_cast<double>(u);
      break;
    }
    case blobValue: return kConversionImpossible;
    default: VLDB_RECORD_ASSERTION(kSource, "FALSE"); return kConversionImpossible;
  }
  store(dest, d);
  return kConversionOk;
}

// value * 10,000 as currency; false when it does not fit 64 bits.
bool scaledCurrency(std::int64_t value, std::int64_t* out) {
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kCurrencyUnit;
  if (value > kLimit || value < -kLimit) return false;
  *out = value * kCurrencyUnit;
  return true;
}

DbError toCurrency(const void* source, std::uint32_t sourceType, void* dest) {
  std::int64_t cy = 0;
  switch (sourceType) {
    case int8sValue:
    case int8uValue:
    case int16sValue:
    case int16uValue:
    case int32sValue:
    case int32uValue:
    case dateValue:
    case dateTimeValue:
    case timeValue:
    case int64sValue: {
      std::int64_t v = 0;
      integerOf(source, sourceType, &v);
      if (!scaledCurrency(v, &cy)) return kConversionImpossible;
      break;
    }
    case booleanValue:  // the 16-bit value as it stands, not made 0 or 1
      if (!scaledCurrency(read<std::int16_t>(source), &cy)) return kConversionImpossible;
      break;
    case opaqueValue:
    case interfaceValue:
      if (!scaledCurrency(read<std::int32_t>(source), &cy)) return kConversionImpossible;
      break;
    case int64uValue: {
      const auto u = read<std::uint64_t>(source);
      if (u > static_cast<std::uint64_t>(INT64_MAX) || !scaledCurrency(static_cast<std::int64_t>(u), &cy)) {
        return kConversionImpossible;
      }
      break;
    }
    case numberValue: {
      const double scaled = std::floor(rounded(rounded(read<double>(source) * kCurrencyUnit) + 0.5));
      if (!truncatedInteger(scaled, &cy)) return kConversionImpossible;
      break;
    }
    case currencyValue: cy = read<std::int64_t>(source); break;
    case stringValue:
      // A text that is no currency gives 0, and the conversion succeeds.
      if (!currencyFromText(wideView(static_cast<const char16_t*>(source)), &cy)) cy = 0;
      break;
    case decimalValue:
      if (!currencyFromDecimal(read<DbDecimal>(source), &cy)) return kConversionImpossible;
      break;
    case blobValue: return kConversionImpossible;
    default: VLDB_RECORD_ASSERTION(kSource, "FALSE"); return kConversionImpossible;
  }
  store(dest, cy);
  return kConversionOk;
}

// The day number or seconds that a numeric source sets in a date-time
// triple; `member` is not written for the sources that have none.
DbError dateTimeMember(const void* source, std::uint32_t sourceType, std::int32_t* member) {
  std::int64_t v = 0;
  switch (sourceType) {
    case int8sValue:
    case int8uValue:
    case int16sValue:
    case int16uValue:
    case int32sValue:
    case int32uValue:
    case currencyValue:
    case decimalValue:
    case int64sValue:
    case int64uValue:
      integerOf(source, sourceType, &v);
      *member = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));  // the low 32 bits
      return kConversionOk;
    case numberValue:
      if (!truncatedInteger(read<double>(source), &v) || v < INT32_MIN || v > INT32_MAX) {
        return kConversionImpossible;
      }
      *member = static_cast<std::int32_t>(v);
      return kConversionOk;
    case booleanValue:
    case stringValue:
    case blobValue:
    case opaqueValue:
    case interfaceValue: return kConversionImpossible;
    default: VLDB_RECORD_ASSERTION(kSource, "FALSE"); return kConversionImpossible;
  }
}

DbError toDateTime(const void* source, std::uint32_t sourceType, void* dest,
                   std::uint32_t destType) {
  DbDateTime t{-1, -1, 0};
  const bool triple = sourceType == dateValue || sourceType == timeValue || sourceType == dateTimeValue;
  if (destType == timeValue) {
    if (sourceType == dateValue) {
      t.seconds = 0;
    } else if (triple) {
      t = read<DbDateTime>(source);
      t.dayNumber = -1;
    } else {
      const DbError e = dateTimeMember(source, sourceType, &t.seconds);
      if (e != kConversionOk) return e;
    }
  } else {
    if (triple) {
      t = read<DbDateTime>(source);
    } else {
      const DbError e = dateTimeMember(source, sourceType, &t.dayNumber);
      if (e != kConversionOk) return e;
    }
    if (destType == dateValue) {
      t.seconds = -1;
      t.fraction = 0;
    }
  }
  store(dest, t);
  return kConversionOk;
}

DbError toDecimal(const void* source, std::uint32_t sourceType, void* dest) {
  DbDecimal d = zeroDecimal();
  switch (sourceType) {
    case int8sValue:
    case int16sValue:
    case int32sValue:
    case dateValue:
    case dateTimeValue:
    case timeValue:
    case int64sValue: {
      std::int64_t v = 0;
      integerOf(source, sourceType, &v);
      d = decimalFromInteger(v);
      break;
    }
    case booleanValue: d = decimalFromInteger(read<std::int16_t>(source)); break;
    case opaqueValue:
    case interfaceValue: d = decimalFromInteger(read<std::int32_t>(source)); break;
    case int8uValue: d = decimalFromUnsigned(read<std::uint8_t>(source)); break;
    case int16uValue: d = decimalFromUnsigned(read<std::uint16_t>(source)); break;
    case int32uValue: d = decimalFromUnsigned(read<std::uint32_t>(source)); break;
    case int64uValue: d = decimalFromUnsigned(read<std::uint64_t>(source)); break;
    // The double and text conversions give zero when they fail.
    case numberValue:
      if (!decimalFromDouble(read<double>(source), &d)) d = zeroDecimal();
      break;
    case currencyValue: d = decimalFromCurrency(read<std::int64_t>(source)); break;
    case stringValue:
      if (!decimalFromText(wideView(static_cast<const char16_t*>(source)), &d)) d = zeroDecimal();
      break;
    case decimalValue: d = read<DbDecimal>(source); break;
    case blobValue: return kConversionImpossible;
    default: VLDB_RECORD_ASSERTION(kSource, "FALSE"); return kConversionImpossible;
  }
  store(dest, d);
  return kConversionOk;
}

// ---- Texts -------------------------------------------------------------------

// A text form under construction. Every form is ASCII and short (the
// longest, a date-time far from today, is some 30 characters), so it is
// built on the stack: no allocation per converted value.
class TextForm {
 public:
  void put(char c) { text_[length_++] = c; }
  void put(const char* first, const char* last) {
    while (first != last) put(*first++);
  }
  // The shortest decimal form of a number (std::to_chars).
  template <class T>
  void putNumberChars(T value) {
    length_ = static_cast<std::size_t>(
        std::to_chars(text_ + length_, text_ + sizeof text_, value).ptr - text_);
  }
  // `value` with at least `width` digits, zeros in front.
  void putPadded(std::int64_t value, int width) {
    char digits[24];
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const char* last = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    if (value < 0) put('-');
    for (int n = static_cast<int>(last - digits); n < width; ++n) put('0');
    put(digits, last);
  }
  // Where more text goes, and the end of what was put there.
  char* end() { return text_ + length_; }
  void extendTo(const char* end) { length_ = static_cast<std::size_t>(end - text_); }
  bool empty() const { return length_ == 0; }

  // As much of the text as `destSize` bytes hold, with a NUL.
  // REQUIRES: destSize >= 2.
  void writeTo(void* dest, std::uint32_t destSize) const {
    const std::size_t units = std::min<std::size_t>(length_, destSize / 2 - 1);
    auto* out = static_cast<char16_t*>(dest);
    for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<unsigned char>(text_[i]);
    out[units] = u'\0';
  }

 private:
  char text_[80];
  std::size_t length_ = 0;
};

void putDate(TextForm& form, std::int32_t dayNumber) {
  if (dayNumber == -1) return;
  const CalendarDate date = dayNumberToDate(dayNumber);
  form.putPadded(date.year, 4);
  form.put('-');
  form.putPadded(date.month, 2);
  form.put('-');
  form.putPadded(date.day, 2);
}

void putTime(TextForm& form, const DbDateTime& value) {
  if (value.seconds < 0) return;
  const ClockTime time = secondsToTime(value);
  form.putPadded(time.hours, 2);
  form.put(':');
  form.putPadded(time.minutes, 2);
  form.put(':');
  form.putPadded(time.seconds, 2);
  const std::uint32_t milliseconds = value.fraction / 1000000;
  if (milliseconds != 0) {
    form.put('.');
    form.putPadded(milliseconds, 3);
  }
}

DbError putNumber(TextForm& form, double value) {
  const double magnitude = std::fabs(value);
  if (value != 0 && (magnitude < 1e-75 || magnitude > 1e75)) return kConversionImpossible;
  form.putNumberChars(value);  // the shortest text that reads back the same
  return kConversionOk;
}

void putDecimal(TextForm& form, const DbDecimal& value) {
  // An invalid decimal prints as nothing.
  form.extendTo(form.end() + decimalToChars(value, form.end()));
}

// The text form of a value that is not text itself.
DbError formText(const void* source, std::uint32_t sourceType, TextForm& form) {
  switch (sourceType) {
    case int8sValue: form.putNumberChars(read<std::int8_t>(source)); return kConversionOk;
    case int8uValue: form.putNumberChars(read<std::uint8_t>(source)); return kConversionOk;
    case int16sValue: form.putNumberChars(read<std::int16_t>(source)); return kConversionOk;
    case int16uValue: form.putNumberChars(read<std::uint16_t>(source)); return kConversionOk;
    case int32sValue: form.putNumberChars(read<std::int32_t>(source)); return kConversionOk;
    case int32uValue:
    case opaqueValue: form.putNumberChars(read<std::uint32_t>(source)); return kConversionOk;
    case interfaceValue: form.putNumberChars(pointerNumber(source)); return kConversionOk;
    case booleanValue: form.put(read<std::int16_t>(source) != 0 ? '1' : '0'); return kConversionOk;
    case int64sValue: form.putNumberChars(read<std::int64_t>(source)); return kConversionOk;
    case int64uValue: form.putNumberChars(read<std::uint64_t>(source)); return kConversionOk;
    case numberValue: return putNumber(form, read<double>(source));
    case currencyValue:
      putDecimal(form, decimalFromCurrency(read<std::int64_t>(source)));
      return kConversionOk;
    case decimalValue: putDecimal(form, read<DbDecimal>(source)); return kConversionOk;
    case dateValue: putDate(form, read<DbDateTime>(source).dayNumber); return kConversionOk;
    case timeValue: putTime(form, read<DbDateTime>(source)); return kConversionOk;
    case dateTimeValue: {
      const auto t = read<DbDateTime>(source);
      putDate(form, t.dayNumber);
      // The space only between two parts.
      if (!form.empty() && t.seconds >= 0) form.put(' ');
      putTime(form, t);
      return kConversionOk;
    }
    case blobValue: return kConversionImpossible;
    default: VLDB_RECORD_ASSERTION(kSource, "FALSE"); return kConversionImpossible;
  }
}

// Copies as much of `text` as the destination holds, with a NUL.
// REQUIRES: destSize >= 2.
void copyText(std::u16string_view text, void* dest, std::uint32_t destSize) {
  const std::size_t units = std::min<std::size_t>(text.size(), destSize / 2 - 1);
  auto* out = static_cast<char16_t*>(dest);
  std::memcpy(out, text.data(), units * sizeof(char16_t));
  out[units] = u'\0';
}

DbError toText(const void* source, std::uint32_t sourceType, void* dest, std::uint32_t destSize) {
  TextForm form;
  const DbError formed = formText(source, sourceType, form);
  if (formed != kConversionOk) return formed;
  form.writeTo(dest, destSize);
  return kConversionOk;
}

// The source as UTF-16: narrow text widened into a buffer the holder owns,
// on the stack for the short texts that values mostly are, else from the
// host allocator.
class WideSource {
 public:
  WideSource(const void* source, std::uint32_t sourceType, std::uint32_t flags,
             std::uint32_t codePage) : data_(source) {
    if (!isText(sourceType) || (flags & narrowSource) == 0) return;
    const auto* narrow = static_cast<const char*>(source);
    const std::size_t units = wideBufferUnits(std::strlen(narrow));
    char16_t* buffer = local_;
    if (units > kLocalUnits) buffer = heap_ = hostAllocArray<char16_t>(units);
    if (buffer != nullptr) wideFromNarrow(buffer, narrow, units, codePage);
    data_ = buffer;
  }
  ~WideSource() { hostFree(heap_); }
  WideSource(const WideSource&) = delete;
  WideSource& operator=(const WideSource&) = delete;

  const void* data() const { return data_; }  // null when out of memory

 private:
  static constexpr std::size_t kLocalUnits = 64;
  const void* data_;
  char16_t local_[kLocalUnits];
  char16_t* heap_ = nullptr;
};

}  // namespace

DbError convertValue(const void* source, std::uint32_t sourceType, std::uint32_t sourceFlags,
                     void* dest, std::uint32_t destType, std::uint32_t destSize,
                     std::uint32_t codePage) {
  if (source == nullptr || dest == nullptr || destType == blobValue || destType == notSetValue) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
    return kConversionBadArgument;
  }
  if (sourceType == memoValue) sourceType = stringValue;
  if (destType == memoValue) destType = stringValue;
  if (AIsFixedSizeValue(destType) && destSize < hostValueSize(destType)) {
    return kConversionBufferTooSmall;
  }
  // A text needs room for its NUL at least.
  if (destType == stringValue && destSize < sizeof(char16_t)) return kConversionBufferTooSmall;
  if (sourceType == stringValue && destType == stringValue && (sourceFlags & narrowSource) != 0 &&
      wideFromNarrow(static_cast<char16_t*>(dest), static_cast<const char*>(source), destSize / 2,
                     codePage) != nullptr) {
    return kConversionOk;  // straight into the destination: it fits
  }
  // Narrow text that does not fit (it is cut below) or is read as another
  // type goes through a wide copy.
  const WideSource wide(source, sourceType, sourceFlags, codePage);
  if (wide.data() == nullptr) return kConversionNoMemory;
  if (sourceType == destType) {
    if (destType == stringValue) {
      copyText(wideView(static_cast<const char16_t*>(wide.data())), dest, destSize);
      return kConversionOk;
    }
    if (!AIsFixedSizeValue(destType)) VLDB_RECORD_ASSERTION(kSource, "AIsFixedSizeValue (destType)");
    writeData(source, dest, destSize, destType);
    return kConversionOk;
  }
  source = wide.data();
  switch (destType) {
    case int8sValue:
    case int8uValue:
    case int16sValue:
    case int16uValue:
    case int32sValue:
    case int32uValue:
    case booleanValue:
    case int64sValue:
    case int64uValue: return toInteger(source, sourceType, dest, destType);
    case numberValue: return toNumber(source, sourceType, dest);
    case currencyValue: return toCurrency(source, sourceType, dest);
    case dateValue:
    case timeValue:
    case dateTimeValue: return toDateTime(source, sourceType, dest, destType);
    case stringValue: return toText(source, sourceType, dest, destSize);
    case decimalValue: return toDecimal(source, sourceType, dest);
    default: VLDB_RECORD_ASSERTION(kSource, "FALSE"); return kConversionImpossible;
  }
}

DbError convertedTextSize(const void* source, std::uint32_t sourceType, std::uint32_t sourceFlags,
                          std::uint32_t destType, std::uint32_t* size, std::uint16_t measure,
                          std::uint32_t codePage) {
  if (size == nullptr) return kConversionBadArgument;
  *size = 0;
  if (source == nullptr || destType == blobValue || destType == notSetValue) return kConversionBadArgument;
  *size = hostValueSize(destType);
  if (*size != 0) return kConversionOk;
  if (sourceType == memoValue) sourceType = stringValue;
  if (destType == memoValue) destType = stringValue;
  if (destType != stringValue) VLDB_RECORD_ASSERTION(kSource, "destType == stringValue");
  if (sourceType == stringValue) {
    const WideSource wide(source, sourceType, sourceFlags, codePage);
    if (wide.data() == nullptr) return kConversionNoMemory;
    *size = static_cast<std::uint32_t>(2 * wideLength(static_cast<const char16_t*>(wide.data())) + 2);
    return kConversionOk;
  }
  if (!measure) {
    *size = 128;
    return kConversionOk;
  }
  char16_t buffer[64] = {};
  const DbError converted = convertValue(source, sourceType, sourceFlags, buffer, destType,
                                         sizeof buffer, codePage);
  if (converted != kConversionOk) return converted;
  *size = static_cast<std::uint32_t>(2 * wideLength(buffer) + 2);
  return kConversionOk;
}

DbError convertToNewBuffer(const void* source, std::uint32_t sourceType, std::uint32_t sourceFlags,
                           void** dest, std::uint32_t destType, std::uint32_t codePage) {
  if (dest == nullptr) return kConversionBadArgument;
  *dest = nullptr;
  if (source != nullptr && isText(sourceType) && isText(destType) &&
      (sourceFlags & narrowSource) == 0) {
    *dest = duplicateWide(static_cast<const char16_t*>(source));
    return *dest != nullptr ? kConversionOk : kConversionNoMemory;
  }
  std::uint32_t size = 0;
  const DbError sized = convertedTextSize(source, sourceType, sourceFlags, destType, &size, 0, codePage);
  if (sized != kConversionOk) return sized;
  // A type without a data layout (12, 19 to 99, above 101) has nothing
  // freeData could give back: the buffer would be lost with the value.
  if (!isText(destType) && !hasDataLayout(destType)) {
    VLDB_RECORD_ASSERTION(kSource, "FALSE");
    return kConversionImpossible;
  }
  void* buffer = hostAllocZeroed(size, 1);
  if (buffer == nullptr) return kConversionNoMemory;
  const DbError converted = convertValue(source, sourceType, sourceFlags, buffer, destType, size, codePage);
  if (converted != kConversionOk) {
    // A failed conversion leaves the zeroed buffer without a block or a
    // reference to give back (a text at most), so it is freed as memory.
    hostFree(buffer);
    return converted;
  }
  *dest = buffer;
  return kConversionOk;
}

bool AIsFixedSizeValue(std::uint32_t valueType) {
  switch (valueType) {
    case stringValue:
    case memoValue:
    case blobValue: return false;
    case 12: break;  // no value type: the legacy field type 12 is read as 13
    default:
      if (valueType <= int64uValue || valueType == opaqueValue || valueType == interfaceValue) return true;
  }
  VLDB_RECORD_ASSERTION(kSource, "FALSE");
  return true;
}

std::uint32_t hostValueSize(std::uint32_t valueType) {
  switch (valueType) {
    case stringValue:
    case memoValue: return 0;
    case blobValue:
    case interfaceValue: return sizeof(void*);
    case 12: break;
    default:
      if (valueType <= int64uValue || valueType == opaqueValue) return fixedValueSize(valueType);
  }
  VLDB_RECORD_ASSERTION(kSource, "false");
  return 0;
}

std::uint32_t legacyValueSize(std::uint32_t valueType) {
  switch (valueType) {
    case dateValue:
    case timeValue: return 4;
    case dateTimeValue:
    case decimalValue: return 8;
    default: return hostValueSize(valueType);
  }
}

std::uint32_t legacyToValueType(std::uint32_t fieldType) {
  return fieldType == 12 ? static_cast<std::uint32_t>(memoValue) : fieldType;
}

std::uint32_t valueTypeToLegacy(std::uint32_t valueType) { return valueType; }

std::uint32_t byteLength(std::uint32_t count, std::uint32_t valueType) {
  return valueType == stringValue ? 2 * count : count;
}

CalendarDate dayNumberToDate(std::int32_t dayNumber) {
  // The multipliers are the doubles nearest to 1/36524.25, 1/365.25 and
  // 1/30.6001; with them every day number gives the same date everywhere.
  constexpr double k1 = 2.7379070069885075e-05;
  constexpr double k2 = 0.0027378507871321013;
  constexpr double k3 = 0.03267963176590926;
  double a = static_cast<double>(dayNumber) + 1;
  if (a > 2299160) {
    const double alpha = std::trunc(rounded(rounded(a - 1867216.25) * k1));
    a = a + 1 + alpha - std::trunc(alpha / 4);
  }
  a += a > 1721423 ? 1524 : 1158;
  const double b = std::trunc(rounded(rounded(a - 122.1) * k2));
  const double c = std::trunc(rounded(b * 365.25));
  const double e = std::trunc(rounded(rounded(a - c) * k3));
  CalendarDate date;
  date.day = static_cast<std::int32_t>(a - std::trunc(rounded(e * 30.6001)) - c);
  date.month = static_cast<std::int32_t>(e < 13.5 ? e - 1 : e - 13);
  date.year = static_cast<std::int32_t>(date.month > 2.5 ? b - 4716 : b - 4715);
  return date;
}

ClockTime secondsToTime(const DbDateTime& value) {
  const std::int32_t s = value.seconds;
  return ClockTime{s / 3600, (s / 60) % 60, s % 60};
}

}  // namespace vldb
