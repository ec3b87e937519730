// Decimal and currency arithmetic and texts (see decimal.h).
//
// The 96-bit magnitude is handled as three 32-bit words, so the arithmetic
// is the same on 32- and 64-bit targets (there is no 128-bit integer on the
// 32-bit one). Texts go through a digit string: parsing collects the
// significant digits and a power of ten, then rounds once to what a decimal
// can hold.

#include "model/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace vldb {
namespace {

struct Magnitude {
  std::uint32_t word[3] = {0, 0, 0};  // least significant first
};

Magnitude magnitudeOf(const DbDecimal& value) {
  Magnitude m;
  m.word[0] = static_cast<std::uint32_t>(value.low);
  m.word[1] = static_cast<std::uint32_t>(value.low >> 32);
  m.word[2] = value.high;
  return m;
}

DbDecimal makeDecimal(const Magnitude& m, int scale, bool negative) {
  DbDecimal d = zeroDecimal();
  d.low = (static_cast<std::uint64_t>(m.word[1]) << 32) | m.word[0];
  d.high = m.word[2];
  d.scale = static_cast<std::uint8_t>(scale);
  const bool zero = d.low == 0 && d.high == 0;
  d.sign = negative && !zero ? DbDecimal_Negative : 0;
  return d;
}

bool isZero(const Magnitude& m) {
  return m.word[0] == 0 && m.word[1] == 0 && m.word[2] == 0;
}

// m = m * factor + addend; false (m unchanged) when the result needs more
// than 96 bits.
bool multiplyAdd(Magnitude& m, std::uint32_t factor, std::uint32_t addend) {
  Magnitude r;
  std::uint64_t carry = addend;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t t = static_cast<std::uint64_t>(m.word[i]) * factor + carry;
    r.word[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  if (carry != 0) return false;
  m = r;
  return true;
}

// m = m / divisor; returns the remainder.
std::uint32_t divideBy(Magnitude& m, std::uint32_t divisor) {
  std::uint64_t remainder = 0;
  for (int i = 2; i >= 0; --i) {
    const std::uint64_t t = (remainder << 32) | m.word[i];
    m.word[i] = static_cast<std::uint32_t>(t / divisor);
    remainder = t % divisor;
  }
  return static_cast<std::uint32_t>(remainder);
}

// Drops trailing zero digits of the fraction, the minimal form the parser
// and the integer part produce.
void stripFractionZeros(Magnitude& m, int& scale) {
  while (scale > 0) {
    Magnitude q = m;
    if (divideBy(q, 10) != 0) break;
    m = q;
    --scale;
  }
}

// Writes the decimal digits of the magnitude, most significant first ("0"
// for zero), so that they end just before `end`; returns their first.
char* digitsBefore(Magnitude m, char* end) {
  do {
    *--end = static_cast<char>('0' + divideBy(m, 10));
  } while (!isZero(m));
  return end;
}

bool isWhiteSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' ||
         c == u'\f';
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A parsed number: significant digits (no leading or trailing zeros) times
// ten to the power `exponent`.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  long long exponent = 0;
};

bool scanNumber(std::u16string_view text, DecimalDigits* out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto peek = [&](std::size_t at) { return at < n ? text[at] : u'\0'; };
  while (i < n && isWhiteSpace(text[i])) ++i;
  if (peek(i) == u'+' || peek(i) == u'-') out->negative = text[i++] == u'-';
  bool anyDigit = false;
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (isDigit(c)) {
      if (!out->digits.empty() || c != u'0') out->digits.push_back(static_cast<char>(c));
      anyDigit = true;
    } else if (c == u',' && anyDigit && isDigit(peek(i + 1))) {
      continue;  // digit grouping
    } else {
      break;
    }
  }
  if (peek(i) == u'.') {
    for (++i; i < n && isDigit(text[i]); ++i) {
      anyDigit = true;
      --out->exponent;
      if (!out->digits.empty() || text[i] != u'0') {
        out->digits.push_back(static_cast<char>(text[i]));
      }
    }
  }
  if (!anyDigit) return false;
  if (peek(i) == u'e' || peek(i) == u'E') {
    ++i;
    bool negativeExponent = false;
    if (peek(i) == u'+' || peek(i) == u'-') negativeExponent = text[i++] == u'-';
    if (!isDigit(peek(i))) return false;
    long long exponent = 0;
    for (; i < n && isDigit(text[i]); ++i) {
      // Far beyond any representable power; the clamp only avoids overflow.
      if (exponent < 1000000) exponent = exponent * 10 + (text[i] - u'0');
    }
    out->exponent += negativeExponent ? -exponent : exponent;
  }
  while (i < n && isWhiteSpace(text[i])) ++i;
  if (i != n) return false;
  while (!out->digits.empty() && out->digits.back() == '0') {
    out->digits.pop_back();
    ++out->exponent;
  }
  return true;
}

// The magnitude of the first `count` digits, rounded half to even on the
// digits after them; false when it needs more than 96 bits.
bool roundedMagnitude(const std::string& digits, std::size_t count, Magnitude* out) {
  Magnitude m;
  for (std::size_t i = 0; i < count; ++i) {
    if (!multiplyAdd(m, 10, static_cast<std::uint32_t>(digits[i] - '0'))) return false;
  }
  if (count < digits.size()) {
    const char first = digits[count];
    const bool rest = digits.find_first_not_of('0', count + 1) != std::string::npos;
    const bool odd = count > 0 && ((digits[count - 1] - '0') & 1) != 0;
    if (first > '5' || (first == '5' && (rest || odd))) {
      if (!multiplyAdd(m, 1, 1)) return false;
    }
  }
  *out = m;
  return true;
}

bool decimalFromDigits(const DecimalDigits& number, DbDecimal* out) {
  const std::string& digits = number.digits;
  if (digits.empty()) {
    *out = zeroDecimal();
    return true;
  }
  const long long n = static_cast<long long>(digits.size());
  const long long scale = -number.exponent;
  Magnitude m;
  if (scale <= 0) {
    if (!roundedMagnitude(digits, digits.size(), &m)) return false;
    for (long long i = 0; i < -scale; ++i) {
      if (!multiplyAdd(m, 10, 0)) return false;
    }
    *out = makeDecimal(m, 0, number.negative);
    return true;
  }
  // Keep as many digits as scale 28 allows, and no more than 29 (the most a
  // 96-bit magnitude has) unless the integer part needs them.
  long long keep = n - std::max(0LL, scale - kMaxDecimalScale);
  keep = std::max(std::min(keep, 29LL), n - scale);
  if (keep < 0) {
    *out = zeroDecimal();  // below half of the smallest step
    return true;
  }
  for (;; --keep) {
    const long long keptScale = scale - (n - keep);
    if (roundedMagnitude(digits, static_cast<std::size_t>(keep), &m)) {
      int finalScale = static_cast<int>(keptScale);
      stripFractionZeros(m, finalScale);
      *out = makeDecimal(m, finalScale, number.negative);
      return true;
    }
    if (keptScale <= 0 || keep == 0) return false;
  }
}

}  // namespace

DbDecimal zeroDecimal() {
  DbDecimal d{};
  d.reserved = DbDecimal_Tag;
  return d;
}

DbDecimal decimalFromUnsigned(std::uint64_t value) {
  DbDecimal d = zeroDecimal();
  d.low = value;
  return d;
}

DbDecimal decimalFromInteger(std::int64_t value) {
  // The magnitude is taken in unsigned arithmetic so that the smallest
  // value has one too.
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  DbDecimal d = decimalFromUnsigned(magnitude);
  if (value < 0) d.sign = DbDecimal_Negative;
  return d;
}

DbDecimal decimalFromCurrency(std::int64_t currency) {
  DbDecimal d = decimalFromInteger(currency);
  d.scale = 4;
  return d;
}

bool decimalFromText(std::u16string_view text, DbDecimal* out) {
  DecimalDigits number;
  if (!scanNumber(text, &number)) return false;
  return decimalFromDigits(number, out);
}

bool currencyFromText(std::u16string_view text, std::int64_t* out) {
  DbDecimal d;
  return decimalFromText(text, &d) && currencyFromDecimal(d, out);
}

std::size_t decimalToChars(const DbDecimal& value, char* out) {
  if (value.scale > kMaxDecimalScale) return 0;
  const Magnitude m = magnitudeOf(value);
  char digits[kDecimalTextBytes];
  char* const end = digits + sizeof digits;
  const char* first = digitsBefore(m, end);
  const std::size_t scale = value.scale;
  char* text = out;
  if (value.sign & DbDecimal_Negative && !isZero(m)) *text++ = '-';
  std::size_t count = static_cast<std::size_t>(end - first);
  if (count <= scale) {
    *text++ = '0';  // the integer digit of a pure fraction
  } else {
    text = std::copy(first, first + (count - scale), text);
    first += count - scale;
    count = scale;
  }
  // The fraction without its trailing zeros: scale digits, the leading ones
  // zeros when the magnitude has fewer.
  const char* last = end;
  while (last != first && last[-1] == '0') --last;
  if (last != first) {
    *text++ = '.';
    text = std::fill_n(text, scale - count, '0');
    text = std::copy(first, last, text);
  }
  return static_cast<std::size_t>(text - out);
}

bool decimalToText(const DbDecimal& value, std::u16string* out) {
  char text[kDecimalTextBytes];
  const std::size_t length = decimalToChars(value, text);
  if (length == 0) return false;
  out->assign(text, text + length);
  return true;
}

std::u16string currencyToText(std::int64_t currency) {
  std::u16string text;
  decimalToText(decimalFromCurrency(currency), &text);
  return text;
}

bool currencyFromDecimal(const DbDecimal& value, std::int64_t* out) {
  if (value.scale > kMaxDecimalScale) return false;
  Magnitude m = magnitudeOf(value);
  for (int s = value.scale; s < 4; ++s) {
    if (!multiplyAdd(m, 10, 0)) return false;
  }
  // Dividing digit by digit keeps the rounding exact: `last` is the most
  // significant dropped digit, `sticky` whether any below it was non-zero.
  std::uint32_t last = 0;
  bool sticky = false;
  for (int s = value.scale; s > 4; --s) {
    sticky = sticky || last != 0;
    last = divideBy(m, 10);
  }
  const bool odd = (m.word[0] & 1) != 0;
  if (last > 5 || (last == 5 && (sticky || odd))) {
    if (!multiplyAdd(m, 1, 1)) return false;
  }
  if (m.word[2] != 0) return false;
  const std::uint64_t magnitude = (static_cast<std::uint64_t>(m.word[1]) << 32) | m.word[0];
  const bool negative = (value.sign & DbDecimal_Negative) != 0;
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  if (magnitude > limit) return false;
  *out = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  return true;
}

bool decimalFromDouble(double value, DbDecimal* out) {
  constexpr double kLimit = 79228162514264337593543950336.0;  // 2^96
  if (!std::isfinite(value) || std::fabs(value) >= kLimit) return false;
  if (value == 0) {
    *out = zeroDecimal();
    return true;
  }
  // Fifteen significant digits, the precision a double reliably carries,
  // so that 0.1 becomes 0.1 rather than its binary expansion.
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                    std::chars_format::scientific, 14);
  char16_t text[sizeof buffer];
  const char16_t* const last = std::copy(buffer, result.ptr, text);
  return decimalFromText(std::u16string_view(text, static_cast<std::size_t>(last - text)), out);
}

bool decimalToDouble(const DbDecimal& value, double* out) {
  char text[kDecimalTextBytes];
  const std::size_t length = decimalToChars(value, text);
  if (length == 0) return false;
  double result = 0;
  std::from_chars(text, text + length, result);
  *out = result;
  return true;
}

bool decimalIntegerPart(const DbDecimal& value, DbDecimal* out) {
  if (value.scale > kMaxDecimalScale) return false;
  Magnitude m = magnitudeOf(value);
  bool fraction = false;
  for (int s = value.scale; s > 0; --s) fraction = divideBy(m, 10) != 0 || fraction;
  const bool negative = (value.sign & DbDecimal_Negative) != 0;
  // Cannot overflow: a scale of 1 or more made the magnitude ten times
  // smaller.
  if (negative && fraction) multiplyAdd(m, 1, 1);
  *out = makeDecimal(m, 0, negative);
  return true;
}

bool decimalToInt64(const DbDecimal& value, std::int64_t* out) {
  DbDecimal integer;
  if (!decimalIntegerPart(value, &integer)) return false;
  if (integer.high != 0 ||
      integer.low > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return false;
  }
  const auto magnitude = static_cast<std::int64_t>(integer.low);
  *out = integer.sign & DbDecimal_Negative ? -magnitude : magnitude;
  return true;
}

}  // namespace vldb
