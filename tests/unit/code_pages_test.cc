// The language table, the choice of the current code page, and the two
// conversions with their buffer rules, for every code page the table names.

#include "support/code_pages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>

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
