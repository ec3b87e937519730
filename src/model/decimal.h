// Decimal and currency arithmetic and texts.
//
// A decimal is the platform's 16-byte automation decimal (DbDecimal: a
// 96-bit magnitude, a scale of 0 to 28 and a sign); a currency is a signed
// 64-bit count of ten-thousandths. These are our own portable conversions
// with the semantics of the automation library's, so that both platforms
// give the same answers:
//
//   decimalFromText / currencyFromText    texts in the neutral form
//   decimalToText / currencyToText        "-1234.5": no grouping, '.' point,
//                                         no trailing fraction zeros
//   currencyFromDecimal                   rounds half to even
//   decimalFromDouble                     15 significant digits
//   decimalToDouble                       the nearest double
//   decimalIntegerPart                    rounds towards minus infinity
//
// Each operation reports failure (overflow, a malformed text, an invalid
// decimal) by returning false and leaves its result untouched then.

#ifndef VLDB_MODEL_DECIMAL_H_
#define VLDB_MODEL_DECIMAL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vldb/values.h>

namespace vldb {

constexpr int kMaxDecimalScale = 28;
constexpr std::int64_t kCurrencyUnit = 10000;  // ten-thousandths per unit

// The decimal zero (tag 14, scale 0, sign 0).
DbDecimal zeroDecimal();
DbDecimal decimalFromInteger(std::int64_t value);
DbDecimal decimalFromUnsigned(std::uint64_t value);
// Exact: the currency's ten-thousandths with scale 4.
DbDecimal decimalFromCurrency(std::int64_t currency);

// Text grammar: optional white space, an optional sign, digits with an
// optional '.' and fraction (at least one digit in all; ',' may group the
// integer digits), an optional exponent 'e' or 'E' with an optional sign,
// optional white space. Digits beyond what 96 bits and scale 28 hold are
// rounded half to even; a magnitude beyond 96 bits fails.
bool decimalFromText(std::u16string_view text, DbDecimal* out);
bool currencyFromText(std::u16string_view text, std::int64_t* out);

// False for a decimal whose scale is above 28.
bool decimalToText(const DbDecimal& value, std::u16string* out);
std::u16string currencyToText(std::int64_t currency);

// The same text in ASCII into `out`, which holds kDecimalTextBytes (a sign,
// 29 digits and a point, or "0." and 28 digits); no NUL. The length, or 0
// for a decimal whose scale is above 28. For the conversion paths, which
// must not allocate per value.
constexpr std::size_t kDecimalTextBytes = 32;
std::size_t decimalToChars(const DbDecimal& value, char* out);

bool currencyFromDecimal(const DbDecimal& value, std::int64_t* out);
// False for infinities, NaN and magnitudes of 2^96 or more.
bool decimalFromDouble(double value, DbDecimal* out);
bool decimalToDouble(const DbDecimal& value, double* out);
// The largest integer not above the value, with scale 0.
bool decimalIntegerPart(const DbDecimal& value, DbDecimal* out);

// The decimal's integer part (towards minus infinity) as a signed 64-bit
// value; false when that fails or the magnitude needs more than 63 bits.
bool decimalToInt64(const DbDecimal& value, std::int64_t* out);

}  // namespace vldb

#endif  // VLDB_MODEL_DECIMAL_H_
