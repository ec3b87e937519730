// The legacy library's name, its search directories and the load attempts.

#include <gtest/gtest.h>

#include <map>

#include "driver/search_path.h"
#include "support/wide_string.h"

namespace vldb {
namespace {

// The expected paths are built with this, so the tests hold for either platform's separator.
std::string sep() { return std::string(1, platform::pathSeparator()); }

TEST(SearchPathTest, NameIsTheTextAfterTheLastUnderscoreOfTheFileName) {
  const struct {
    std::string fileName;
    std::u16string name;
    std::u16string directory;
  } cases[] = {
      {"/opt/d/vldb_abc.so", u"abc.so", u"/opt/d"},
      {"C:\\Drivers\\vldb_p2s_odbc.dll", u"odbc.dll", u"C:\\Drivers"},
      {"/opt/d/vldb.so", u"", u"/opt/d"},
      // A '_' of the directory never names the legacy library.
      {"/opt/my_drivers/vldb.so", u"", u"/opt/my_drivers"},
      {"vldb_abc.so", u"abc.so", u""},
  };
  for (const auto& c : cases) {
    // The directory comes back without its trailing separator, and both '/' and '\\' are expected
    // to end it. With several underscores the last one counts: "vldb_p2s_odbc.dll" gives
    // "odbc.dll".
    LegacyLibraryName library = deriveLegacyLibraryName(c.fileName, 0);
    EXPECT_EQ(library.name, c.name) << c.fileName;
    EXPECT_EQ(library.directory, c.directory) << c.fileName;
  }
}

TEST(SearchPathTest, EnvironmentReferencesExpandIntoDirectories) {
  std::map<std::string, std::string> env = {
      {"A", "/first"}, {"B", "/second/"}, {"NEST", "%A%/x"}, {"SELF", "%SELF%"},
      {"GROW", "%GROW%%GROW%"}};
  // An unset variable answers with no value, which is not the same as an empty one. The map is
  // captured by reference and must outlive the lookup.
  EnvironmentLookup lookup = [&](const char* name) -> std::optional<std::string> {
    auto found = env.find(name);
    if (found == env.end()) return std::nullopt;
    return found->second;
  };
  // A value that doubles itself stops before it outgrows an environment block.
  auto grown = searchDirectories(u"%GROW%", lookup, 0);
  ASSERT_EQ(grown.size(), 1u);
  // Starting from 6 characters and doubling with each pass, the text would have 24576 after twelve
  // passes and 49152 after thirteen, so the expansion has to stop before that.
  EXPECT_LE(grown[0].size(), 32768u);
  // A separator is added only where one is missing: "/first" gains one, "/second/" stays as it is.
  // Empty entries between semicolons are dropped, and an unset variable or an empty "%%" simply
  // vanishes from the path.
  const struct {
    std::u16string directory;
    std::vector<std::u16string> entries;
  } cases[] = {
      {u"%A%;%B%", {u"/first" + wideFromUtf8(sep()), u"/second/"}},
      {u";;%A%;", {u"/first" + wideFromUtf8(sep())}},
      {u"%NEST%", {u"/first/x" + wideFromUtf8(sep())}},
      {u"%UNSET%/d", {u"/d" + wideFromUtf8(sep())}},
      {u"/p%%q", {u"/pq" + wideFromUtf8(sep())}},
      // A value that names itself stops expanding after a bounded number of passes.
      {u"%SELF%", {u"%SELF%" + wideFromUtf8(sep())}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(searchDirectories(c.directory, lookup, 0), c.entries)
        << std::string(c.directory.begin(), c.directory.end());
}

// Records each load attempt and answers the environment; loads only
// `loadable`.
class RecordingEnv : public EnvWrapper {
 public:
  RecordingEnv() : EnvWrapper(Env::Default()) {}
  platform::ModuleHandle loadLibrary(const std::string& path) override {
    // Noted before the answer is decided, so failed attempts appear in the list too. The object
    // itself serves as a non-null handle.
    attempts.push_back(path);
    return path == loadable ? this : nullptr;
  }
  // Fixed answers keep the machine's real environment out of the test.
  std::optional<std::string> environmentVariable(const char* name) override {
    if (std::string(name) == "A") return std::string("/a");
    if (std::string(name) == "B") return std::string("/b");
    return std::nullopt;
  }
  std::vector<std::string> attempts;
  std::string loadable;
};

TEST(SearchPathTest, DirectoriesAreTriedInOrderAndTheFirstLoadWins) {
  RecordingEnv loader;
  loader.loadable = "/b" + sep() + "abc.so";
  EXPECT_NE(loadLegacyLibrary({u"abc.so", u"%A%;%B%"}, loader, 0), nullptr);
  // Comparing the full list proves both the order and that nothing more was tried after the load
  // succeeded.
  EXPECT_EQ(loader.attempts, (std::vector<std::string>{"/a" + sep() + "abc.so", loader.loadable}));
}

TEST(SearchPathTest, OnlyTheAdoplusLibraryIsLookedForInDotnet1) {
  std::string adoplus = platform::sharedLibraryName("adoplus");
  RecordingEnv loader;
  loader.loadable = "/a" + sep() + "dotnet1" + sep() + adoplus;
  EXPECT_NE(loadLegacyLibrary({wideFromUtf8(adoplus), u"/a"}, loader, 0), nullptr);
  // The directory itself is tried as well as its dotnet1 subdirectory, and the search ends with
  // the one that loads.
  EXPECT_EQ(loader.attempts.size(), 2u);

  RecordingEnv other;
  std::string name = platform::sharedLibraryName("other");
  // The library can be loaded from dotnet1 here too, so the null result shows that this place was
  // never tried for another name.
  other.loadable = "/a" + sep() + "dotnet1" + sep() + name;
  EXPECT_EQ(loadLegacyLibrary({wideFromUtf8(name), u"/a"}, other, 0), nullptr);
  EXPECT_EQ(other.attempts, std::vector<std::string>{"/a" + sep() + name});
}

}  // namespace
}  // namespace vldb
