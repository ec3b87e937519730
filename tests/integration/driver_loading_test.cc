// The built driver library installed as a user installs it: copied under
// vldb_<name> beside (or away from) a real legacy library, loaded the way a
// host loads it, and driven through its exports.

#include <gtest/gtest.h>
#include <vldb/exports.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "integration/installed_driver.h"
#include "integration/logging_settings.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using vldb::platform::sharedLibraryName;
using vldb::testing::Answer;
using vldb::testing::InstalledDriver;
using vldb::testing::programDirectory;

// Each test gets an empty directory of its own, puts copies of the probe legacy library where the
// case needs them and drives a copy of the driver named after one of them. Which copy was bound is
// judged by its traces: events.txt in the directory of a copy lists what happened to it, and stays
// absent when that copy was not loaded. SetUp clears the directory before the test, so the files
// remain for inspection afterwards.
class DriverLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name keeps the directories apart. Clearing an old one matters because a leftover
    // events.txt would pass for this run's.
    root_ = fs::path(programDirectory()) / "loading" / test->name();
    fs::remove_all(root_);
    fs::create_directories(root_);
  }

  // Puts a copy of the probe legacy library at `directory`/`stem`.
  void installLegacy(const fs::path& directory, const std::string& stem) {
    fs::create_directories(directory);
    // copy_file without options throws when the target exists, so an older copy has to go first.
    fs::remove(directory / sharedLibraryName(stem));
    fs::copy_file(fs::path(programDirectory()) / sharedLibraryName("probe_legacy"),
                  directory / sharedLibraryName(stem));
  }

  // A file that cannot be opened gives an empty string, which the tests use as proof that a copy
  // was not loaded.
  static std::string events(const fs::path& directory) {
    std::ifstream file(directory / "events.txt");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  fs::path root_;
};

TEST_F(DriverLoadingTest, TheDriversOwnNameNamesTheLegacyLibrary) {
  installLegacy(root_, "probe");
  {
    // The part after "vldb_" is the stem looked for: vldb_probe leads to the library installed as
    // "probe".
    InstalledDriver driver(root_ / sharedLibraryName("vldb_probe"));
    ASSERT_TRUE(driver.loaded());
    ASSERT_EQ(driver.initialize().code, 0);
    char16_t* type = nullptr;
    ErrorInfo* error = nullptr;
    ASSERT_EQ(driver.get<DbFetchDatabaseTypeProc>("DbFetchDatabaseType")(u"en", &type, &error), 0);
    EXPECT_EQ(std::u16string(type), u"Probe");
    // The text belongs to the driver, so it goes back through the driver's own export, after the
    // comparison has used it.
    driver.get<DbFreeStringProc>("DbFreeString")(type);
    EXPECT_EQ(driver.terminate().code, 0);
  }
  EXPECT_EQ(events(root_), "load\ninit\nterm\nunload\n");
}

TEST_F(DriverLoadingTest, AMissingLegacyLibraryGives220WithAnEmptyMessage) {
  installLegacy(root_, "probe");
  // The copy itself loads; only DbInitialize fails, since "probe" lies beside it but "absent" does
  // not.
  InstalledDriver driver(root_ / sharedLibraryName("vldb_absent"));
  // An error record, with no message in it.
  EXPECT_EQ(driver.initialize(), (Answer{220, u""}));
  EXPECT_EQ(driver.terminate().code, 0);
  // The neighbouring probe was not taken as a substitute.
  EXPECT_EQ(events(root_), "");
}

TEST_F(DriverLoadingTest, ReferencesInTheDirectoryNameAreSearchedInOrder) {
  // The driver's directory is literally "sub%VLDB_PROBE_A%;%VLDB_PROBE_B%":
  // it expands to two directories, root/sub_a and root/b.
  fs::path first = root_ / "sub_a";
  fs::path second = root_ / "b";
  vldb::platform::setEnvironmentVariable("VLDB_PROBE_A", "_a");
  vldb::platform::setEnvironmentVariable("VLDB_PROBE_B", second.string().c_str());
  // Only root/b holds a copy in this round, so the search has to go past sub_a, which does not
  // even exist yet.
  installLegacy(second, "probe");
  {
    InstalledDriver driver(root_ / "sub%VLDB_PROBE_A%;%VLDB_PROBE_B%" /
                           sharedLibraryName("vldb_probe"));
    ASSERT_TRUE(driver.loaded());
    EXPECT_EQ(driver.initialize().code, 0);
    EXPECT_EQ(driver.terminate().code, 0);
  }
  EXPECT_EQ(events(second), "load\ninit\nterm\nunload\n");
  // With a copy in the first directory too, the first one wins.
  installLegacy(first, "probe");
  {
    InstalledDriver driver(root_ / "sub%VLDB_PROBE_A%;%VLDB_PROBE_B%" /
                           sharedLibraryName("vldb_probe"));
    EXPECT_EQ(driver.initialize().code, 0);
    EXPECT_EQ(driver.terminate().code, 0);
  }
  EXPECT_EQ(events(first), "load\ninit\nterm\nunload\n");
  // Still a single cycle: the second round added nothing to the copy in root/b.
  EXPECT_EQ(events(second), "load\ninit\nterm\nunload\n");
  vldb::platform::setEnvironmentVariable("VLDB_PROBE_A", nullptr);
  vldb::platform::setEnvironmentVariable("VLDB_PROBE_B", nullptr);
}

TEST_F(DriverLoadingTest, OnlyTheAdoplusDriverLooksInDotnet1) {
  installLegacy(root_ / "ado" / "dotnet1", "adoplus");
  installLegacy(root_ / "other" / "dotnet1", "other");
  {
    // Both drivers have the same layout, with the legacy library one level down in dotnet1 and
    // none beside the driver, so only their names can explain the different answers.
    InstalledDriver adoplus(root_ / "ado" / sharedLibraryName("vldb_adoplus"));
    EXPECT_EQ(adoplus.initialize().code, 0);
    EXPECT_EQ(adoplus.terminate().code, 0);
    InstalledDriver other(root_ / "other" / sharedLibraryName("vldb_other"));
    EXPECT_EQ(other.initialize().code, 220);
    EXPECT_EQ(other.terminate().code, 0);
  }
  EXPECT_EQ(events(root_ / "ado" / "dotnet1"), "load\ninit\nterm\nunload\n");
  EXPECT_EQ(events(root_ / "other" / "dotnet1"), "");
}

TEST_F(DriverLoadingTest, IsThreadSafeBindsOnceForTheLaterInitialize) {
  installLegacy(root_, "probe");
  {
    InstalledDriver driver(root_ / sharedLibraryName("vldb_probe"));
    // Asked before any DbInitialize, this question already has to load the legacy library.
    EXPECT_EQ(driver.get<IsThreadSafeProc>("IsThreadSafe")(), 1);
    EXPECT_EQ(driver.initialize().code, 0);
    EXPECT_EQ(driver.terminate().code, 0);
    // Loaded once, so the last DbTerminate gave it back entirely.
    EXPECT_EQ(events(root_), "load\nthreadsafe\ninit\nterm\nunload\n");
  }
}

}  // namespace
