// UTF-16 helpers: lengths, UTF-8 forms and case-insensitive comparison.

#include "support/wide_string.h"

#include <gtest/gtest.h>

#include <string>

namespace vldb {
namespace {

// A null pointer reads as empty text in these three helpers, so callers may pass one without a
// check of their own.
TEST(WideStringTest, LengthsAndCopiesOfPossiblyNullText) {
  EXPECT_EQ(wideLength(nullptr), 0u);
  EXPECT_EQ(wideLength(u""), 0u);
  EXPECT_EQ(wideLength(u"abc"), 3u);
  EXPECT_EQ(wideString(nullptr), u"");
  EXPECT_EQ(wideString(u"Übersicht"), u"Übersicht");
  EXPECT_TRUE(wideView(nullptr).empty());
}

// Covers the four lengths of UTF-8, one to four bytes. U+1F600 takes two UTF-16 units, a surrogate
// pair, but a single four-byte sequence, so converting unit by unit would fail here.
TEST(WideStringTest, Utf8FormsBothWays) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"plain", "plain"},
      {u"\u00e9", "\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"a\u00e9\u20ac\U0001F600z", "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8FromWide(c.wide), c.utf8);
    EXPECT_EQ(wideFromUtf8(c.utf8), c.wide);
  }
}

TEST(WideStringTest, MalformedInputBecomesReplacementCharacter) {
  EXPECT_EQ(utf8FromWide(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
  // The expected literal is split before the b, which would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(utf8FromWide(std::u16string{u'a', char16_t(0xDC00), u'b'}),
            "a\xef\xbf\xbd" "b");
  // A stray continuation byte, an overlong form, a sequence cut short, an encoded surrogate and a
  // value above U+10FFFF. Each whole text gives one replacement character, not one per byte.
  const std::string malformed[] = {"\x80", "\xc0\x80", "\xe2\x82",
                                   "\xed\xa0\x80", "\xf4\x90\x80\x80"};
  for (const std::string& text : malformed) {
    EXPECT_EQ(wideFromUtf8(text), u"\ufffd") << testing::PrintToString(text);
  }
}

// Units are compared one to one, so texts of different length are not equal and the sharp s
// doesn't match SS.
TEST(WideStringTest, EqualsNoCaseAcrossScripts) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  };
  const Case cases[] = {
      {u"Server", u"SERVER", true},
      {u"\u00dcBERSICHT", u"\u00fcbersicht", true},       // Latin-1
      {u"\u0141\u00d3D\u0179", u"\u0142\u00f3d\u017a", true},  // Extended-A
      {u"\u01cd\u0187\u01f8", u"\u01ce\u0188\u01f9", true},    // Extended-B
      {u"\u0178", u"\u00ff", true},                       // Y with diaeresis
      {u"\u0391\u0392\u0393\u0386", u"\u03b1\u03b2\u03b3\u03ac", true},  // Greek
      {u"\u041f\u0420\u0418\u0412\u0415\u0422\u0401",
       u"\u043f\u0440\u0438\u0432\u0435\u0442\u0451", true},  // Cyrillic
      {u"\u0531\u0532\u0533", u"\u0561\u0562\u0563", true},   // Armenian
      {u"\u1ea0", u"\u1ea1", true},                       // Vietnamese
      {u"abc", u"abd", false},
      {u"abc", u"ab", false},
      {u"\u0131", u"I", false},  // dotless i has no ASCII partner here
      {u"\u00df", u"SS", false},
      {u"", u"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal)
        << utf8FromWide(c.a) << " / " << utf8FromWide(c.b);
  }
}

// Only the sign of the result counts. When one text is the start of the other, the shorter comes
// first.
TEST(WideStringTest, CompareNoCaseOrders) {
  EXPECT_LT(compareNoCase(u"apple", u"BANANA"), 0);
  EXPECT_GT(compareNoCase(u"b", u"A"), 0);
  EXPECT_EQ(compareNoCase(u"ab", u"AB"), 0);
  EXPECT_LT(compareNoCase(u"ab", u"ABC"), 0);
  EXPECT_GT(compareNoCase(u"abc", u"AB"), 0);
}

TEST(WideStringTest, CaseMappingIsOneToOne) {
  // Every mapped unit maps back: no two letters share a partner, and upper
  // and lower case agree with each other.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    const auto unit = static_cast<char16_t>(c);
    const char16_t lower = toLowerCase(unit);
    const char16_t upper = toUpperCase(unit);
    if (lower != unit) {
      EXPECT_EQ(toUpperCase(lower), unit) << std::hex << c;
    }
    if (upper != unit) {
      EXPECT_EQ(toLowerCase(upper), unit) << std::hex << c;
    }
  }
  // Units without an upper-case form, such as the hyphen and the space, pass through unchanged.
  EXPECT_EQ(upperCase(u"ES-es \u00e9\u0444"), u"ES-ES \u00c9\u0424");
}

}  // namespace
}  // namespace vldb
