// The language-to-code-page table, the choice of the current code page and
// the conversions between UTF-16 and narrow text in it.

#include "support/code_pages.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/platform.h"
#include "support/wide_string.h"

namespace vldb {

namespace {

// In order of precedence. Rows whose code already occurs in an earlier row,
// and the lower-case "es" (the language is upper-cased before the search),
// can never be the first match; they are kept so the table stays the one
// the product has always had.
const CodePageRow kCodePageRows[] = {
    {u"ZH_CN", 936}, {u"CN", 936}, {u"SG", 936},
    {u"ZH_TW", 950}, {u"HK", 950}, {u"MO", 950}, {u"TW", 950},
    {u"DE", 1252}, {u"EN", 1252}, {u"ES", 1252}, {u"FR", 1252}, {u"IT", 1252},
    {u"JA", 932}, {u"JP", 932},
    {u"KO", 949}, {u"KR", 949},
    {u"NL", 1252}, {u"PT", 1252}, {u"SV", 1252},
    {u"AF", 28591},
    {u"AR", 28596},
    {u"BE", 28595}, {u"BG", 28595},
    {u"CA", 28605},
    {u"CS", 28592},
    {u"DA", 28605}, {u"DE", 28605},
    {u"EL", 28597},
    {u"EN", 28591},
    {u"ES", 28605},
    {u"ET", 28594},
    {u"EU", 28591},
    {u"FA", 65001},
    {u"FI", 28605},
    {u"FO", 28591},
    {u"FR", 28605},
    {u"GD", 65001},
    {u"HE", 28598},
    {u"HI", 65001},
    {u"HR", 28592}, {u"HU", 28592},
    {u"IN", 65001},
    {u"IS", 28605}, {u"IT", 28605},
    {u"JI", 28598},
    {u"JP", 932},
    {u"KO", 949},
    {u"LT", 28594}, {u"LV", 28594},
    {u"MK", 28595},
    {u"MS", 65001},
    {u"MT", 28593},
    {u"NL", 28605}, {u"NO", 28605},
    {u"PL", 28592},
    {u"PT", 28605},
    {u"RM", 28591},
    {u"RO", 28592},
    {u"RU", 28595},
    {u"SB", 28592}, {u"SK", 28592}, {u"SL", 28592},
    {u"SQ", 28591},
    {u"SR", 28595},
    {u"SV", 28605},
    {u"SX", 65001}, {u"TH", 65001}, {u"TN", 65001}, {u"TR", 65001}, {u"TS", 65001}, {u"UK", 65001},
    {u"UR", 65001}, {u"VI", 65001}, {u"XH", 65001}, {u"ZH", 65001}, {u"ZU", 65001},
    {u"AA", 28596}, {u"AE", 28596}, {u"BH", 28596}, {u"DZ", 28596}, {u"EG", 28596}, {u"IQ", 28596},
    {u"JO", 28596}, {u"KW", 28596}, {u"LB", 28596}, {u"LY", 28596}, {u"MA", 28596}, {u"OM", 28596},
    {u"QA", 28596}, {u"SA", 28596}, {u"SY", 28596}, {u"TN", 28596}, {u"YE", 28596},
    {u"BY", 28595},
    {u"ES", 28605},
    {u"CZ", 28592},
    {u"DK", 28605}, {u"AT", 28605}, {u"CH", 28605}, {u"LI", 28605}, {u"LU", 28605},
    {u"GR", 28597},
    {u"AU", 28591}, {u"BZ", 28591}, {u"CA", 28591}, {u"GB", 28591}, {u"IE", 28591}, {u"JM", 28591},
    {u"NZ", 28591},
    {u"PH", 65001},
    {u"TT", 28591}, {u"US", 28591}, {u"ZA", 28591},
    {u"ZW", 65001},
    {u"AR", 28591}, {u"BO", 28591}, {u"CL", 28591}, {u"CO", 28591}, {u"CR", 28591}, {u"DO", 28591},
    {u"EC", 28591}, {u"GT", 28591}, {u"HN", 28591}, {u"MX", 28591}, {u"NI", 28591}, {u"PA", 28591},
    {u"PE", 28591}, {u"PR", 28591}, {u"PY", 28591}, {u"SV", 28591}, {u"UY", 28591}, {u"VE", 28591},
    {u"es", 28605},
    {u"EE", 28594},
    {u"BE", 28605},
    {u"CA", 28591},
    {u"CH", 28605}, {u"LU", 28605},
    {u"MC", 28591},
    {u"IL", 28598},
    {u"CH", 28605},
    {u"KP", 65001},
    {u"BE", 28605}, {u"NO", 28605},
    {u"BR", 28591},
    {u"MO", 28592},
    {u"MO", 28595},
    {u"SI", 28592},
    {u"AL", 28591},
    {u"SP", 28595},
    {u"SP", 65001},
    {u"FI", 28605}, {u"SE", 28605},
    {u"UA", 65001},
};

int clampToInt(std::size_t size) {
  return size > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                  : static_cast<int>(size);
}

}  // namespace

// See code_pages.h.
bool asciiIsIdentity(std::uint32_t codePage) {
  const auto tableCodePage = [](std::uint32_t page) {
    return page == 932 || page == 936 || page == 949 || page == 950 ||
           page == 1252 || (page >= 28591 && page <= 28598) || page == 28605 ||
           page == 65001;
  };
  if (codePage != 0) return tableCodePage(codePage);
  const std::uint32_t system = platform::conversionCodePage();
  return tableCodePage(system) || system == 874 ||
         (system >= 1250 && system <= 1258);
}

namespace {

// Units before the NUL of `src` when all of them are below 0x80, else
// npos. In a double-byte code page a trail byte may be below 0x80, but only
// after a lead byte, which is not: the test is on the whole text, so such a
// text always goes to the platform.
template <class Unit>
std::size_t asciiLength(const Unit* src) {
  std::size_t length = 0;
  for (; src[length] != 0; ++length) {
    if (static_cast<std::make_unsigned_t<Unit>>(src[length]) >= 0x80) {
      return std::string::npos;
    }
  }
  return length;
}

// How copyAscii went.
enum class AsciiCopy { copied, tooSmall, notAscii };

// Copies `src` with its NUL into `dest` of `destUnits`, each unit turned
// into the other width, as long as the units are below 0x80. Stops at the
// first unit that is not (the text then goes to the platform, which writes
// `dest` anew), or when `dest` is full before the NUL: the first `destUnits`
// units then each need a unit of their own, so the platform conversion could
// not fit the text either.
// Three simple passes (the length, the test, the copy) rather than one that
// tests every unit twice: each is a loop the compiler can widen.
template <class To, class From>
AsciiCopy copyAscii(To* dest, const From* src, std::size_t destUnits) {
  using Unit = std::make_unsigned_t<From>;
  std::size_t length = 0;
  if constexpr (sizeof(From) == 1) {
    const void* nul = std::memchr(src, 0, destUnits);
    length = nul ? static_cast<std::size_t>(static_cast<const From*>(nul) - src) : destUnits;
  } else {
    while (length < destUnits && src[length] != 0) ++length;
  }
  // Narrow to wide goes eight bytes at a time where words are little-endian:
  // the test on a whole word, each half spread to four units.
  constexpr bool byWords =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      sizeof(From) == 1 && sizeof(To) == 2;
#else
      false;
#endif
  const std::size_t words = byWords ? length - length % 8 : 0;
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < words; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, src + i, 8);
    bits |= word;
  }
  Unit high = 0;
  for (std::size_t i = words; i < length; ++i) high |= static_cast<Unit>(src[i]);
  if ((bits & 0x8080808080808080u) != 0 || high >= 0x80) return AsciiCopy::notAscii;
  if (length == destUnits) return AsciiCopy::tooSmall;
  auto spread = [](std::uint64_t half) {
    half = (half | (half << 16)) & 0x0000FFFF0000FFFFu;
    return (half | (half << 8)) & 0x00FF00FF00FF00FFu;
  };
  std::size_t i = 0;
  for (; i < words; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, src + i, 8);
    const std::uint64_t low = spread(word & 0xFFFFFFFFu);
    const std::uint64_t upper = spread(word >> 32);
    std::memcpy(dest + i, &low, 8);
    std::memcpy(dest + i + 4, &upper, 8);
  }
  for (; i < length; ++i) dest[i] = static_cast<To>(static_cast<Unit>(src[i]));
  dest[length] = To{0};
  return AsciiCopy::copied;
}

}  // namespace

CodePageRows codePageTable() {
  return {kCodePageRows, sizeof kCodePageRows / sizeof kCodePageRows[0]};
}

std::uint32_t codePageForLanguage(const char16_t* language) {
  const std::u16string upper = upperCase(wideView(language));
  if (upper.empty()) return 0;
  for (const CodePageRow& row : codePageTable()) {
    if (upper.find(row.language) != std::u16string::npos) return row.codePage;
  }
  return 0;
}

void ProcessLanguage::replace(const char16_t* language) {
  const std::uint32_t codePage = codePageForLanguage(language);
  if (language == nullptr) {
    language_.reset();
  } else {
    language_ = std::u16string(language);
  }
  codePage_.store(codePage, std::memory_order_release);
}

const char16_t* ProcessLanguage::language() const {
  return language_ ? language_->c_str() : nullptr;
}

char* narrowFromWide(char* dest, const char16_t* src, std::size_t destBytes,
                     std::uint32_t codePage) {
  // An empty buffer has no first byte to clear, and the platform would
  // answer the size needed instead of converting.
  if (dest == nullptr || src == nullptr || destBytes == 0) return nullptr;
  dest[0] = '\0';
  if (asciiIsIdentity(codePage)) {
    switch (copyAscii(dest, src, destBytes)) {
      case AsciiCopy::copied: return dest;
      case AsciiCopy::tooSmall: dest[0] = '\0'; return nullptr;
      case AsciiCopy::notAscii: break;
    }
  }
  const int written = platform::wideToNarrow(codePage, src, -1, dest,
                                             clampToInt(destBytes));
  if (written > 0) return dest;
  dest[0] = '\0';  // the platform may have left part of the text behind
  return nullptr;
}

char16_t* wideFromNarrow(char16_t* dest, const char* src,
                         std::size_t destUnits, std::uint32_t codePage) {
  if (dest == nullptr || src == nullptr || destUnits == 0) return nullptr;
  dest[0] = u'\0';
  if (asciiIsIdentity(codePage)) {
    switch (copyAscii(dest, src, destUnits)) {
      case AsciiCopy::copied: return dest;
      case AsciiCopy::tooSmall: dest[0] = u'\0'; return nullptr;
      case AsciiCopy::notAscii: break;
    }
  }
  const int written = platform::narrowToWide(codePage, src, -1, dest,
                                             clampToInt(destUnits));
  if (written > 0) return dest;
  dest[0] = u'\0';
  return nullptr;
}

std::size_t narrowBufferBytes(std::size_t units) { return 3 * units + 2; }

std::size_t narrowCharacterLength(const char* text, std::size_t available,
                                  std::uint32_t codePage) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const bool utf8 = codePage == 65001 || (codePage == 0 && platform::conversionCodePage() == 65001);
  if (!utf8) {
    return available >= 2 && text[1] != '\0' && platform::isLeadByte(codePage, lead) ? 2 : 1;
  }
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (length > available) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

std::size_t wideBufferUnits(std::size_t bytes) { return bytes + 1; }

std::optional<std::string> narrowFromWide(const char16_t* src,
                                          std::uint32_t codePage) {
  if (src == nullptr) return std::nullopt;
  if (asciiIsIdentity(codePage)) {
    const std::size_t length = asciiLength(src);
    if (length != std::string::npos) return std::string(src, src + length);
  }
  std::string buffer(narrowBufferBytes(wideLength(src)), '\0');
  if (narrowFromWide(&buffer[0], src, buffer.size(), codePage) == nullptr) {
    return std::nullopt;
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::optional<std::u16string> wideFromNarrow(const char* src,
                                             std::uint32_t codePage) {
  if (src == nullptr) return std::nullopt;
  if (asciiIsIdentity(codePage)) {
    const std::size_t length = asciiLength(src);
    if (length != std::string::npos) return std::u16string(src, src + length);
  }
  std::u16string buffer(wideBufferUnits(std::strlen(src)), u'\0');
  if (wideFromNarrow(&buffer[0], src, buffer.size(), codePage) == nullptr) {
    return std::nullopt;
  }
  buffer.resize(wideLength(buffer.c_str()));
  return buffer;
}

}  // namespace vldb
