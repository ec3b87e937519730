// The driver's string resources: languages, fallbacks, locale ids from
// language tags, and the bounds of a loaded string.

#include "support/resource_strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "support/wide_string.h"

namespace vldb {
namespace {

TEST(ResourceStringsTest, StringsComeInTheConnectionsLanguage) {
  struct Case {
    const char16_t* language;
    int id;
    const char16_t* text;
  };
  const Case cases[] = {
      {nullptr, 10002, u"Conversion"},
      {u"", 10001, u"SQL Catalog Names:"},
      {u"en-US", 10009, u"Database field '%ls' cannot be found in table '%ls'"},
      {u"de", 10003, u"Numerisch"},
      {u"DE-de", 10006, u"Datum/Uhrzeit"},
      {u"de_AT", 10007, u"Aggregat"},  // no table of its own: German
      {u"fr-FR", 10004, u"Cha\u00eene"},
      {u"fr-CA", 10005, u"Syst\u00e8me"},
      {u"fr", 10010,
       u"Une seule commande peut \u00eatre ex\u00e9cut\u00e9e \u00e0 la fois."},
      // Languages without strings of their own get the English ones.
      {u"ja-JP", 10004, u"String"},
      {u"it", 10010, u"Only one command can execute at a time."},
      {u"xx-YY", 10008,
       u"Too many links between tables. Maximum number of links between two "
       u"tables is ten."},
      // A missing id gives an empty text in every language.
      {u"", 9999, u""},
      {u"de", 10011, u""},
  };
  // One manager serves all rows, because the language is passed with each request for a string and
  // not fixed at initialisation.
  ResDllMgr resources(Env::Default());
  resources.initialize(u"VLDB_P2S", platform::currentModule());
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8FromWide(wideView(c.language)) + " " +
                 std::to_string(c.id));
    EXPECT_EQ(resources.getString(c.id, c.language), c.text);
  }
}

TEST(ResourceStringsTest, EveryLanguageHasEveryStringWithItsFormat) {
  // Counts how many texts a format string takes. The English string 10009, for instance, has two:
  // the field and the table.
  auto specifiers = [](std::u16string_view text) {
    int count = 0;
    for (std::size_t at = text.find(u"%ls"); at != text.npos;
         at = text.find(u"%ls", at + 1))
      ++count;
    return count;
  };
  const StringTableSet set = driverStringTables();
  // An assertion and not an expectation, since the next line reads the first table, against which
  // the others are then measured.
  ASSERT_GE(set.count, 3u);
  const StringTable& english = set.tables[0];
  EXPECT_EQ(english.localeId, kLocaleEnglishUs);
  std::set<std::uint32_t> locales;
  for (std::size_t t = 0; t < set.count; ++t) {
    const StringTable& table = set.tables[t];
    SCOPED_TRACE(table.localeId);
    locales.insert(table.localeId);
    ASSERT_EQ(table.count, english.count);
    // The range is written out here, so a string added after 10010 is covered only once this bound
    // moves with it.
    for (int id = 10001; id <= 10010; ++id) {
      char16_t own[256], base[256];
      EXPECT_GT(loadString(&table, id, own, 256), 0) << id;
      loadString(&english, id, base, 256);
      // Callers pass the same arguments whatever the language. A translation with more specifiers
      // than the English text would make the formatting read arguments that were never passed.
      EXPECT_EQ(specifiers(own), specifiers(base)) << id;
    }
  }
  // Comparing the whole set means that a table for another locale fails here until its id is
  // listed.
  EXPECT_EQ(locales, (std::set<std::uint32_t>{1033, 1031, 1036}));
}

TEST(ResourceStringsTest, TheAdoplusCollectionUnderDotnet1LooksOneLevelUp) {
  // Paths are written with '|' for the platform's separator.
  auto path = [](std::string text) {
    for (char& c : text)
      if (c == '|') c = platform::pathSeparator();
    return text;
  };
  struct Case {
    const char* name;
    const char* directory;
    const char* expected;
  };
  // The cut is made at the dotnet1 directory wherever it stands, so "C:|a|dotnet1|b|" loses the b
  // as well. Directory and collection must match as whole names: dotnet12 and vldb_adoplus2 are
  // left alone, while the collection's case does not matter.
  const Case cases[] = {
      {"vldb_adoplus", "C:|Suite|dotnet1|", "C:|Suite|"},
      {"VLDB_ADOPLUS", "C:|Suite|dotnet1|", "C:|Suite|"},
      {"vldb_adoplus", "C:|a|dotnet1|b|", "C:|a|"},
      {"vldb_adoplus", "C:|Suite|", "C:|Suite|"},
      {"vldb_adoplus", "C:|Suite|dotnet12|", "C:|Suite|dotnet12|"},
      {"vldb_adoplus", "", ""},
      {"VLDB_P2S", "C:|Suite|dotnet1|", "C:|Suite|dotnet1|"},
      {"vldb_adoplus2", "C:|Suite|dotnet1|", "C:|Suite|dotnet1|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.directory);
    EXPECT_EQ(collectionDirectory(c.name, path(c.directory)), path(c.expected));
  }
}

TEST(ResourceStringsTest, LocaleIdsFromLanguageTags) {
  struct Case {
    const char* tag;
    std::uint32_t localeId;
  };
  // An unknown region falls back to the language's default, so "de-XX" gives 1031 like "de". An
  // unknown language gives 0 even with a known region, as "xx-US" shows, and so do an empty and a
  // null tag.
  const Case cases[] = {
      {"en-US", 1033}, {"EN-us", 1033}, {"en", 1033},     {"en-GB", 2057},
      {"de-DE", 1031}, {"de", 1031},    {"de_CH", 2055},  {"de-XX", 1031},
      {"fr-FR", 1036}, {"fr", 1036},    {"fr-CA", 3084},  {"zh-TW", 1028},
      {"ja", 1041},    {"xx", 0},       {"xx-US", 0},     {"", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag ? c.tag : "(null)");
    EXPECT_EQ(SLocale::Rfc1766ToLcid(c.tag), c.localeId);
  }
}

TEST(ResourceStringsTest, ALoadedStringHoldsAtMost255Units) {
  // Longer than the limit, so the load has to cut the text: 300 units go in and 255 come out.
  const std::u16string longText(300, u'x');
  const ResourceString strings[] = {{1, longText.c_str()}};
  const StringTable table{1033, strings, 1};
  char16_t buffer[256];
  // The buffer's 256 units include the terminator, which the returned length leaves out. The
  // comparison below depends on that terminator being written.
  EXPECT_EQ(loadString(&table, 1, buffer, 256), 255);
  EXPECT_EQ(std::u16string(buffer), longText.substr(0, 255));
  EXPECT_EQ(loadString(nullptr, 1, buffer, 256), 0);
  // The buffer still held the long text from the load before, so the zero shows that a failed load
  // empties it.
  EXPECT_EQ(buffer[0], 0);
}

TEST(ResourceStringsTest, OtherCollectionsAndUninitialisedManagersGiveNothing) {
  ResDllMgr unopened(Env::Default());
  EXPECT_EQ(unopened.getString(10002, u""), u"");
  ResDllMgr other(Env::Default());
  other.initialize(u"SOMETHING_ELSE", platform::currentModule());
  // The same id and language give a text at the end of this test, so the empty answer here comes
  // from the collection's name alone.
  EXPECT_EQ(other.getString(10002, u"de"), u"");
  ResDllMgr anyCase(Env::Default());
  anyCase.initialize(u"vldb_p2s", platform::currentModule());
  EXPECT_EQ(anyCase.getString(10002, u"de"), u"Konvertierung");
}

TEST(ResourceStringsTest, EveryInitializeIsMatchedByOneTerminate) {
  // The counter is shared by all managers in the process, so the test compares with its starting
  // value and does not assume zero.
  const int before = SResManager::initializeCount();
  {
    ResDllMgr resources(Env::Default());
    resources.initialize(u"VLDB_P2S", platform::currentModule());
    EXPECT_EQ(SResManager::initializeCount(), before + 1);
    resources.terminate();
    EXPECT_EQ(SResManager::initializeCount(), before);
    // Must not count down again, or the total would drop below the starting value and take away
    // another manager's initialisation.
    resources.terminate();  // already terminated
    EXPECT_EQ(SResManager::initializeCount(), before);
    // Shows that a terminated manager can be opened again, and leaves it open so that the
    // destructor has something to end.
    resources.initialize(u"VLDB_P2S", platform::currentModule());
  }  // destruction terminates
  EXPECT_EQ(SResManager::initializeCount(), before);
}

}  // namespace
}  // namespace vldb
