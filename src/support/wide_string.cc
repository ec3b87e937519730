// UTF-16 helpers: lengths, UTF-8 forms, the case mapping behind
// case-insensitive comparison, and directories as prefixes.

#include "support/wide_string.h"

#include <cstdint>

#include "platform/platform.h"

namespace vldb {

// Null is settled at the entry functions, so the rest works on views and strings that may be empty
// but have a known length. Conversion goes one code point at a time: a decoding step yields a
// valid code point or U+FFFD, and an append step encodes it without checking again. Case mapping
// goes one unit at a time through a single constant table, read forwards for lower case and
// backwards for upper case. Comparison builds on the lower-case direction. No function keeps state
// between calls, so they can be called in any order.
std::size_t wideLength(const char16_t* text) {
  return text == nullptr ? 0 : std::char_traits<char16_t>::length(text);
}

std::u16string_view wideView(const char16_t* text) {
  return text == nullptr ? std::u16string_view()
                         : std::u16string_view(text, wideLength(text));
}

std::u16string wideString(const char16_t* text) {
  return std::u16string(wideView(text));
}

// ---- UTF-8 ----------------------------------------------------------------

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Picks the shortest form by range and does not check `c`, so callers must already have replaced
// surrogates and values above U+10FFFF. For example, U+20AC takes the three-byte branch and gives
// E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // Taking off 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, which
    // gives D83D DE00. A value above U+10FFFF would spill into the marker bits; decodeUtf8 never
    // returns one.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (c >> 10));
    out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
  }
}

bool isHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes one UTF-8 sequence at `i`, advancing past it; rejects overlong
// forms, surrogates and values above U+10FFFF.
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
  // Needs `i` below the size. The lead byte is consumed whatever follows, so a caller looping on
  // `i` always moves forward, even through invalid input.
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  // A continuation byte (0x80 to 0xBF) in lead position gets -1 and is rejected below.
  int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  if (extra < 0 || lead > 0xF4) return kReplacement;
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three further
  // bytes.
  char32_t c = lead & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    if (i >= text.size()) return kReplacement;
    const auto next = static_cast<unsigned char>(text[i]);
    // `i` stays on the offending byte, which is then decoded as a lead of its own: E2 41 gives
    // U+FFFD followed by "A", so the letter is not lost.
    if ((next & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (next & 0x3F);
    ++i;
  }
  static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
  // Indexed by the number of further bytes, the table gives the least value that needs that
  // length. C0 80 decodes to 0, below 0x80, and so becomes one U+FFFD for both bytes.
  if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    return kReplacement;
  }
  return c;
}

}  // namespace

std::string utf8FromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (isHighSurrogate(c) && i + 1 < text.size() &&
        isLowSurrogate(text[i + 1])) {
      // The `++i` consumes the low surrogate, so the loop does not meet it again as a lone one.
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (isHighSurrogate(c) || isLowSurrogate(c)) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::u16string wideFromUtf8(std::string_view text) {
  std::u16string out;
  // Enough for any input: a sequence never yields more units than it has bytes, four bytes giving
  // two units and each U+FFFD using up at least one byte.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) appendUtf16(out, decodeUtf8(text, i));
  return out;
}

// ---- Case mapping -----------------------------------------------------------

namespace {

// Runs of upper-case letters: every `step`th unit from `first` to `last` is
// an upper-case letter whose lower-case partner lies `delta` units on. Made
// from the Unicode pairs of the blocks named in the header that map to each
// other both ways.
struct CaseRun {
  char16_t first;
  char16_t last;
  // 2 where upper and lower case alternate, so that the lower-case units in between are not taken
  // for upper-case ones.
  std::int32_t step;
  // Signed, as some partners lie below: 0x0178 with -121 gives 0x00FF.
  std::int32_t delta;
};

// Both directions take the first run that matches, so a new run must not overlap another, either
// in its upper-case units or in their partners. Gaps are deliberate: 0x00D7, between two runs, is
// not a letter.
constexpr CaseRun kCaseRuns[] = {
    {0x0041, 0x005A, 1, 32}, {0x00C0, 0x00D6, 1, 32}, {0x00D8, 0x00DE, 1, 32},
    {0x0100, 0x012E, 2, 1}, {0x0132, 0x0136, 2, 1}, {0x0139, 0x0147, 2, 1},
    {0x014A, 0x0176, 2, 1}, {0x0178, 0x0178, 1, -121}, {0x0179, 0x017D, 2, 1},
    {0x0181, 0x0181, 1, 210}, {0x0182, 0x0184, 2, 1}, {0x0186, 0x0186, 1, 206},
    {0x0187, 0x0187, 1, 1}, {0x0189, 0x018A, 1, 205}, {0x018B, 0x018B, 1, 1},
    {0x018E, 0x018E, 1, 79}, {0x018F, 0x018F, 1, 202}, {0x0190, 0x0190, 1, 203},
    {0x0191, 0x0191, 1, 1}, {0x0193, 0x0193, 1, 205}, {0x0194, 0x0194, 1, 207},
    {0x0196, 0x0196, 1, 211}, {0x0197, 0x0197, 1, 209}, {0x0198, 0x0198, 1, 1},
    {0x019C, 0x019C, 1, 211}, {0x019D, 0x019D, 1, 213}, {0x019F, 0x019F, 1, 214},
    {0x01A0, 0x01A4, 2, 1}, {0x01A6, 0x01A6, 1, 218}, {0x01A7, 0x01A7, 1, 1},
    {0x01A9, 0x01A9, 1, 218}, {0x01AC, 0x01AC, 1, 1}, {0x01AE, 0x01AE, 1, 218},
    {0x01AF, 0x01AF, 1, 1}, {0x01B1, 0x01B2, 1, 217}, {0x01B3, 0x01B5, 2, 1},
    {0x01B7, 0x01B7, 1, 219}, {0x01B8, 0x01B8, 1, 1}, {0x01BC, 0x01BC, 1, 1},
    {0x01C4, 0x01C4, 1, 2}, {0x01C7, 0x01C7, 1, 2}, {0x01CA, 0x01CA, 1, 2},
    {0x01CD, 0x01DB, 2, 1}, {0x01DE, 0x01EE, 2, 1}, {0x01F1, 0x01F1, 1, 2},
    {0x01F4, 0x01F4, 1, 1}, {0x01F6, 0x01F6, 1, -97}, {0x01F7, 0x01F7, 1, -56},
    {0x01F8, 0x021E, 2, 1}, {0x0220, 0x0220, 1, -130}, {0x0222, 0x0232, 2, 1},
    {0x023A, 0x023A, 1, 10795}, {0x023B, 0x023B, 1, 1}, {0x023D, 0x023D, 1, -163},
    {0x023E, 0x023E, 1, 10792}, {0x0241, 0x0241, 1, 1}, {0x0243, 0x0243, 1, -195},
    {0x0244, 0x0244, 1, 69}, {0x0245, 0x0245, 1, 71}, {0x0246, 0x024E, 2, 1},
    {0x0370, 0x0372, 2, 1}, {0x0376, 0x0376, 1, 1}, {0x037F, 0x037F, 1, 116},
    {0x0386, 0x0386, 1, 38}, {0x0388, 0x038A, 1, 37}, {0x038C, 0x038C, 1, 64},
    {0x038E, 0x038F, 1, 63}, {0x0391, 0x03A1, 1, 32}, {0x03A3, 0x03AB, 1, 32},
    {0x03CF, 0x03CF, 1, 8}, {0x03D8, 0x03EE, 2, 1}, {0x03F7, 0x03F7, 1, 1},
    {0x03F9, 0x03F9, 1, -7}, {0x03FA, 0x03FA, 1, 1}, {0x03FD, 0x03FF, 1, -130},
    {0x0400, 0x040F, 1, 80}, {0x0410, 0x042F, 1, 32}, {0x0460, 0x0480, 2, 1},
    {0x048A, 0x04BE, 2, 1}, {0x04C0, 0x04C0, 1, 15}, {0x04C1, 0x04CD, 2, 1},
    {0x04D0, 0x052E, 2, 1}, {0x0531, 0x0556, 1, 48}, {0x1E00, 0x1E94, 2, 1},
    {0x1EA0, 0x1EFE, 2, 1},
};

// `upper` is a wide signed value because toUpperCase passes differences that can be negative;
// narrowed to char16_t they would wrap and could land in a run.
bool inRun(const CaseRun& run, std::int32_t upper) {
  return upper >= run.first && upper <= run.last &&
         (upper - run.first) % run.step == 0;
}

}  // namespace

char16_t toLowerCase(char16_t unit) {
  if (unit < 0x80) {
    return (unit >= u'A' && unit <= u'Z') ? char16_t(unit + 32) : unit;
  }
  for (const CaseRun& run : kCaseRuns) {
    if (inRun(run, unit)) return static_cast<char16_t>(unit + run.delta);
  }
  return unit;
}

char16_t toUpperCase(char16_t unit) {
  if (unit < 0x80) {
    return (unit >= u'a' && unit <= u'z') ? char16_t(unit - 32) : unit;
  }
  for (const CaseRun& run : kCaseRuns) {
    // Supposes the unit is this run's lower-case partner and tests the upper-case unit that would
    // imply. 0x00E9 - 32 = 0x00C9 lies in a run and is the answer; 0x00F7 - 32 = 0x00D7 lies in
    // none, so 0x00F7 stays as it is.
    const std::int32_t upper = std::int32_t(unit) - run.delta;
    if (inRun(run, upper)) return static_cast<char16_t>(upper);
  }
  return unit;
}

std::u16string upperCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& unit : out) unit = toUpperCase(unit);
  return out;
}

int compareNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    // Mapping to lower case also fixes the order: "_" (0x5F) sorts before every letter, whereas
    // upper-case mapping would put it after "Z".
    const char16_t x = toLowerCase(a[i]);
    const char16_t y = toLowerCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With the common part equal, the shorter text comes first: "ab" against "ABC" gives -1.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool equalsNoCase(std::u16string_view a, std::u16string_view b) {
  // Texts of different length can be ruled out at once, because the mapping replaces each unit by
  // exactly one.
  return a.size() == b.size() && compareNoCase(a, b) == 0;
}

std::u16string withTrailingSeparator(std::u16string directory) {
  // The empty test must come first, since back() on an empty string is undefined. Either slash
  // counts as an ending on both platforms, so "data/" is never given a second separator.
  if (!directory.empty() && directory.back() != u'\\' && directory.back() != u'/')
    directory += static_cast<char16_t>(platform::pathSeparator());
  return directory;
}

}  // namespace vldb
