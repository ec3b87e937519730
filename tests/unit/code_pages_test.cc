// The language table, the choice of the current code page, and the two
// conversions with their buffer rules, for every code page the table names.

#include "support/code_pages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

TEST(CodePagesTest, TableKeepsItsRowsInOrder) {
  const CodePageRows table = codePageTable();
  ASSERT_EQ(table.size(), 154u);
  struct Row {
    std::size_t index;
    const char16_t* language;
    std::uint32_t codePage;
  };
  const Row rows[] = {
      {0, u"ZH_CN", 936},   {3, u"ZH_TW", 950},  {7, u"DE", 1252},
      {12, u"JA", 932},     {14, u"KO", 949},    {17, u"PT", 1252},
      {20, u"AR", 28596},   {132, u"es", 28605}, {152, u"SE", 28605},
      {153, u"UA", 65001},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(std::u16string(table[row.index].language), row.language)
        << row.index;
    EXPECT_EQ(table[row.index].codePage, row.codePage) << row.index;
  }
}

TEST(CodePagesTest, LanguageSelectsFirstMatchingRow) {
  struct Case {
    const char16_t* language;
    std::uint32_t codePage;
  };
  const Case cases[] = {
      {u"zh_TW", 950},  {u"zh_CN", 936},   {u"en-US", 1252}, {u"ru", 28595},
      {u"pt_BR", 1252}, {u"xx", 0},        {u"ES-es", 1252}, {u"ARDE", 1252},
      {u"JA", 932},     {u"ko-KR", 949},   {u"el", 28597},   {u"he", 28598},
      {u"th", 65001},   {u"", 0},          {nullptr, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codePageForLanguage(c.language), c.codePage)
        << utf8FromWide(wideView(c.language));
  }
}

TEST(CodePagesTest, ProcessLanguageRecomputesOnReplace) {
  ProcessLanguage language;
  EXPECT_EQ(language.currentCodePage(), 0u);
  EXPECT_EQ(language.language(), nullptr);
  language.replace(u"JA");
  EXPECT_EQ(language.currentCodePage(), 932u);
  language.replace(u"ko-KR");
  EXPECT_EQ(language.currentCodePage(), 949u);
  EXPECT_EQ(std::u16string(language.language()), u"ko-KR");
  language.replace(nullptr);
  EXPECT_EQ(language.currentCodePage(), 0u);
  EXPECT_EQ(language.language(), nullptr);
}

TEST(CodePagesTest, CodePageReadsAreSafeAgainstReplacement) {
  ProcessLanguage language;
  language.replace(u"JA");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) language.replace(i % 2 ? u"JA" : u"ko-KR");
    done = true;
  });
  std::set<std::uint32_t> seen;
  while (!done) seen.insert(language.currentCodePage());
  writer.join();
  for (std::uint32_t codePage : seen) {
    EXPECT_TRUE(codePage == 932 || codePage == 949) << codePage;
  }
}

// A text that exists in each code page of the table.
const std::map<std::uint32_t, std::u16string>& sampleTexts() {
  static const std::map<std::uint32_t, std::u16string> samples = {
      {936, u"\u4e2d\u6587\u7b80\u4f53"},
      {950, u"\u4e2d\u6587\u7e41\u9ad4"},
      {932, u"\u65e5\u672c\u8a9e\u30c6\u30ad\u30b9\u30c8"},
      {949, u"\ud55c\uad6d\uc5b4"},
      {1252, u"Caf\u00e9 \u20ac \u0152"},
      {28591, u"\u00d8re \u00f1 \u00fc"},
      {28592, u"\u0141\u00f3d\u017a \u010d \u0159"},
      {28593, u"\u0126 \u0109 \u011f"},
      {28594, u"\u0101 \u0137 \u016b"},
      {28595, u"\u041f\u0440\u0438\u0432\u0435\u0442"},
      {28596, u"\u0645\u0631\u062d\u0628\u0627"},
      {28597, u"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"},
      {28598, u"\u05e9\u05dc\u05d5\u05dd"},
      {28605, u"\u20ac \u0152 \u0161"},
      {65001, u"\u0939\u093f\u0928\u094d\u0926\u0940 \U0001F600"},
  };
  return samples;
}

TEST(CodePagesTest, EveryCodePageOfTheTableRoundTrips) {
  for (const CodePageRow& row : codePageTable()) {
    auto sample = sampleTexts().find(row.codePage);
    ASSERT_NE(sample, sampleTexts().end()) << row.codePage;
    const std::optional<std::string> narrow =
        narrowFromWide(sample->second.c_str(), row.codePage);
    ASSERT_TRUE(narrow) << row.codePage;
    const std::optional<std::u16string> wide =
        wideFromNarrow(narrow->c_str(), row.codePage);
    ASSERT_TRUE(wide) << row.codePage;
    EXPECT_EQ(*wide, sample->second) << row.codePage;
  }
}

// The platform's own conversions, which the driver's must match on every
// text, whichever way the driver takes.
std::optional<std::string> platformNarrow(const std::u16string& text, std::uint32_t codePage) {
  std::string buffer(3 * text.size() + 2, '\0');
  if (platform::wideToNarrow(codePage, text.c_str(), -1, &buffer[0],
                             static_cast<int>(buffer.size())) == 0) {
    return std::nullopt;
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::optional<std::u16string> platformWide(const std::string& text, std::uint32_t codePage) {
  std::u16string buffer(text.size() + 1, u'\0');
  if (platform::narrowToWide(codePage, text.c_str(), -1, &buffer[0],
                             static_cast<int>(buffer.size())) == 0) {
    return std::nullopt;
  }
  buffer.resize(wideLength(buffer.c_str()));
  return buffer;
}

std::string printable(const std::optional<std::string>& text) {
  if (!text) return "(null)";
  std::string shown;
  for (unsigned char c : *text) {
    char hex[8];
    std::snprintf(hex, sizeof hex, c >= 0x20 && c < 0x7f ? "%c" : "\\x%02x", c);
    shown += hex;
  }
  return shown;
}

// Both forms of both conversions of `wide` and `narrow` against the
// platform's answers: the string forms, and the exact forms into buffers of
// exactly the size needed and one unit short.
void expectSameAsPlatform(std::uint32_t codePage, const std::u16string& wide,
                          const std::string& narrow) {
  const std::optional<std::string> expectedNarrow = platformNarrow(wide, codePage);
  EXPECT_EQ(narrowFromWide(wide.c_str(), codePage), expectedNarrow)
      << codePage << " " << utf8FromWide(wide);
  if (expectedNarrow) {
    std::string exact(expectedNarrow->size() + 1, 'x');
    EXPECT_EQ(narrowFromWide(&exact[0], wide.c_str(), exact.size(), codePage), &exact[0]);
    EXPECT_STREQ(exact.c_str(), expectedNarrow->c_str()) << codePage;
    EXPECT_EQ(narrowFromWide(&exact[0], wide.c_str(), exact.size() - 1, codePage), nullptr)
        << codePage << " " << utf8FromWide(wide);
    EXPECT_EQ(exact[0], '\0');
  }
  const std::optional<std::u16string> expectedWide = platformWide(narrow, codePage);
  EXPECT_EQ(wideFromNarrow(narrow.c_str(), codePage), expectedWide)
      << codePage << " " << printable(narrow);
  if (expectedWide) {
    std::u16string exact(expectedWide->size() + 1, u'x');
    EXPECT_EQ(wideFromNarrow(&exact[0], narrow.c_str(), exact.size(), codePage), &exact[0]);
    EXPECT_EQ(std::u16string(exact.c_str()), *expectedWide) << codePage;
    EXPECT_EQ(wideFromNarrow(&exact[0], narrow.c_str(), exact.size() - 1, codePage), nullptr)
        << codePage << " " << printable(narrow);
    EXPECT_EQ(exact[0], u'\0');
  }
}

// Every character below 0x80, alone and together, and the typical names of
// a catalog: in every code page of the table (and the system's default) these
// convert without the platform, and must give what it gives.
TEST(CodePagesTest, AsciiTextConvertsAsThePlatformDoesInEveryCodePage) {
  std::u16string allWide;
  std::string allNarrow;
  for (char c = 1; c > 0; ++c) {
    allWide += static_cast<char16_t>(c);
    allNarrow += c;
  }
  std::set<std::uint32_t> codePages = {0};
  for (const CodePageRow& row : codePageTable()) codePages.insert(row.codePage);
  for (std::uint32_t codePage : codePages) {
    expectSameAsPlatform(codePage, allWide, allNarrow);
    expectSameAsPlatform(codePage, u"", "");
    expectSameAsPlatform(codePage, u"dbo.orders", "dbo.orders");
    expectSameAsPlatform(codePage, u"sales.dbo.Proc(sp;1)", "sales.dbo.Proc(sp;1)");
    for (std::size_t i = 0; i < allNarrow.size(); ++i) {
      expectSameAsPlatform(codePage, allWide.substr(i, 1), allNarrow.substr(i, 1));
    }
    EXPECT_EQ(narrowFromWide(allWide.c_str(), codePage), allNarrow) << codePage;
    EXPECT_EQ(wideFromNarrow(allNarrow.c_str(), codePage), allWide) << codePage;
  }
}

// Texts that are not all below 0x80 go to the platform. In the double-byte
// code pages the trail byte of a character may be below 0x80 (0x83 0x41 is
// one katakana in 932, not a byte and an "A"): such a text, alone or amid
// ASCII, must never be widened byte by byte.
TEST(CodePagesTest, DoubleByteCharactersWithLowTrailBytesConvertWhole) {
  struct Case {
    std::uint32_t codePage;
    std::u16string wide;
    std::string narrow;
  };
  const Case cases[] = {
      {932, u"\u30a2", "\x83\x41"},
      {932, u"dbo.\u30a2\u30a4B", "dbo.\x83\x41\x83\x43" "B"},
      {932, u"\u8868", "\x95\x5c"},  // a trail byte that is the backslash
      {936, u"\u4e02", "\x81\x40"},
      {936, u"a\u4e02z", "a\x81\x40z"},
      {949, u"\uac02", "\x81\x41"},
      {949, u"x\uac02_", "x\x81\x41_"},
      {950, u"\u4e00", "\xa4\x40"},
      {950, u"t.\u4e00\u4e59", "t.\xa4\x40\xa4\x41"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wideFromNarrow(c.narrow.c_str(), c.codePage), c.wide)
        << c.codePage << " " << printable(c.narrow);
    EXPECT_EQ(narrowFromWide(c.wide.c_str(), c.codePage), c.narrow)
        << c.codePage << " " << utf8FromWide(c.wide);
    expectSameAsPlatform(c.codePage, c.wide, c.narrow);
  }
  // A lead byte whose trail is missing stays a failure, wherever it stands.
  EXPECT_FALSE(wideFromNarrow("abc\x83", 932));
}

// ASCII text of every length around the word sizes the direct way reads,
// with a double-byte character (trail byte below 0x80) at every place:
// always converted whole; the ASCII text alone fits a buffer of its length
// and NUL, and not one unit less.
TEST(CodePagesTest, EveryLengthAndPlaceOfANonAsciiCharacterConvertsWhole) {
  for (std::size_t length = 0; length <= 34; ++length) {
    const std::string ascii(length, 'a');
    const std::u16string wideAscii(length, u'a');
    std::vector<char16_t> buffer(length + 2, u'x');
    EXPECT_NE(wideFromNarrow(buffer.data(), ascii.c_str(), length + 1, 932), nullptr) << length;
    EXPECT_EQ(std::u16string(buffer.data()), wideAscii) << length;
    if (length > 0) {
      EXPECT_EQ(wideFromNarrow(buffer.data(), ascii.c_str(), length, 932), nullptr) << length;
      EXPECT_EQ(buffer[0], u'\0') << length;
    }
    for (std::size_t place = 0; place <= length; ++place) {
      const std::string narrow = ascii.substr(0, place) + "\x83\x41" + ascii.substr(place);
      const std::u16string wide = wideAscii.substr(0, place) + u"\u30a2" + wideAscii.substr(place);
      EXPECT_EQ(wideFromNarrow(narrow.c_str(), 932), wide) << length << " " << place;
      EXPECT_EQ(narrowFromWide(wide.c_str(), 932), narrow) << length << " " << place;
    }
  }
}

// Code pages in which the characters below 0x80 are not their own bytes
// (EBCDIC, national 7-bit variants) never take the direct way: whatever the
// platform answers (another byte, or no conversion at all where it lacks the
// code page) is the answer.
TEST(CodePagesTest, CodePagesWithOtherLowBytesAreLeftToThePlatform) {
  for (std::uint32_t codePage : {37u, 500u, 1026u, 20105u, 20106u}) {
    expectSameAsPlatform(codePage, u"ABC[x]", "ABC[x]");
    EXPECT_NE(narrowFromWide(u"ABC[x]", codePage), std::optional<std::string>("ABC[x]"))
        << codePage;
  }
}

TEST(CodePagesTest, UnconvertibleTextFails) {
  struct Case {
    std::uint32_t codePage;
    std::u16string text;
  };
  const Case wideCases[] = {
      {1252, u"\u65e5"}, {28595, u"\u20ac"}, {932, u"\ud55c"},
      {28591, u"a\u0100b"}, {65001, std::u16string(1, char16_t(0xD800))},
      {932, u"\u00a5"}, {932, u"\u301c"},  // no approximate forms either
  };
  for (const Case& c : wideCases) {
    EXPECT_FALSE(narrowFromWide(c.text.c_str(), c.codePage)) << c.codePage;
  }
  struct NarrowCase {
    std::uint32_t codePage;
    const char* text;
  };
  const NarrowCase narrowCases[] = {
      {932, "\x82"}, {65001, "\xc0\x80"}, {65001, "a\xff"}, {949, "a\xb0"},
  };
  for (const NarrowCase& c : narrowCases) {
    EXPECT_FALSE(wideFromNarrow(c.text, c.codePage)) << c.codePage;
  }
}

TEST(CodePagesTest, ExactConversionsKeepTheirBuffers) {
  char narrow[8];
  std::memset(narrow, 'x', sizeof narrow);
  EXPECT_EQ(narrowFromWide(narrow, nullptr, sizeof narrow, 1252), nullptr);
  EXPECT_EQ(narrow[0], 'x');  // a null source touches nothing
  EXPECT_EQ(narrowFromWide(nullptr, u"abc", 8, 1252), nullptr);
  EXPECT_EQ(narrowFromWide(narrow, u"abc", 0, 1252), nullptr);
  EXPECT_EQ(narrow[0], 'x');  // an empty buffer is never written
  EXPECT_EQ(narrowFromWide(narrow, u"abc", 3, 1252), nullptr);  // no room for NUL
  EXPECT_EQ(narrow[0], '\0');
  EXPECT_EQ(narrowFromWide(narrow, u"abc", 4, 1252), narrow);
  EXPECT_STREQ(narrow, "abc");
  EXPECT_EQ(narrowFromWide(narrow, u"\u65e5", sizeof narrow, 1252), nullptr);
  EXPECT_EQ(narrow[0], '\0');

  char16_t wide[4];
  EXPECT_EQ(wideFromNarrow(wide, nullptr, 4, 1252), nullptr);
  EXPECT_EQ(wideFromNarrow(wide, "abcd", 4, 1252), nullptr);
  EXPECT_EQ(wide[0], u'\0');
  EXPECT_EQ(wideFromNarrow(wide, "abc", 4, 1252), wide);
  EXPECT_EQ(std::u16string(wide), u"abc");
}

TEST(CodePagesTest, ConvenienceFormsFollowTheExactOnes) {
  EXPECT_FALSE(narrowFromWide(nullptr, 1252));
  EXPECT_FALSE(wideFromNarrow(nullptr, 1252));
  EXPECT_EQ(narrowFromWide(u"", 1252), std::string());
  EXPECT_EQ(wideFromNarrow("", 1252), std::u16string());
  EXPECT_EQ(narrowFromWide(u"\u65e5\u672c", 932), std::string("\x93\xfa\x96\x7b"));
  // Three bytes a unit in UTF-8: more than twice the units plus two.
  EXPECT_EQ(narrowFromWide(u"\u0e44\u0e17\u0e22", 65001),
            std::string("\xe0\xb9\x84\xe0\xb8\x97\xe0\xb8\xa2"));
}

}  // namespace
}  // namespace vldb
