// The logging binding over the real logging library, found through the
// "CommonFiles" value as a user's machine has it: what reaches the log file,
// and that a missing value or library switches logging off.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "integration/logging_settings.h"
#include "support/logging.h"

namespace vldb {
namespace {

using namespace testing;  // the settings of logging_settings.h

using LoggingLibraryTest = LoggingSettingsTest;

// The order here matters: the "CommonFiles" value and the logging library's settings are in place
// before start() loads the library, and the file is read after stop(). The library is set to level
// 50, yet the trace at level 30 is dropped while the one at 20 arrives, so the binding's own cap
// decides. Four traces and one assertion make the five lines expected.
TEST_F(LoggingLibraryTest, TracesReachTheFileUpToTheCappedLevel) {
  // ASSERT ends the test here if the value cannot be changed; going on would test whatever value
  // the machine had before.
  ASSERT_TRUE(setCommonFiles(programDirectory()));
  const std::string file = freshLogFile("logging_library_traces");
  applyLogSettings(LogSettings{file, 50, true});

  Logging logging(Env::Default());
  logging.start(-1, 0);
  ASSERT_TRUE(logging.bound());
  ASSERT_TRUE(logging.assertionsEnabled());
  logging.trace("dbcomponents\\dbdll\\vldb2preQE\\convert", 12,
                u"Error: message=Gr\u00fc\u00dfe \u20ac, DbError=11", 1);
  logging.trace("serverhandle", 13, u"pair \U0001F600 lone \xD800.", 1);
  logging.trace("serverhandle", 34, u"succeeded: serverName=s", 10);
  logging.trace("rowsethandle", 56, u"Entering rowsetHandle->buildAndExecute",
                20);
  logging.trace("rowsethandle", 78, u"At DbReadFieldValue. Data=1", 30);
  // recordAssertion takes no Logging object, yet its line lands in the same file for as long as
  // this one is started.
  recordAssertion("vldb_p2s", 61, "FALSE");
  logging.stop();
  // From here on both routes must be silent, although level 1 passed before stop().
  logging.trace("serverhandle", 90, u"after stop", 1);
  recordAssertion("vldb_p2s", 91, "after stop");

  const std::vector<std::string> lines = readLines(file);
  // Has to be an ASSERT, as the checks below index lines[0] to lines[4].
  ASSERT_EQ(lines.size(), 5u);
  // The literal is split after \x9f because a hex escape takes every hex digit that follows, and
  // the "e" of the word is one. The bytes are UTF-8: U+00FC becomes c3 bc and U+20AC becomes e2 82
  // ac.
  EXPECT_NE(lines[0].find(" level=1 dbcomponents\\dbdll\\vldb2preQE\\convert:12 "
                          "Error: message=Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac, DbError=11"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(" pid="), std::string::npos);
  EXPECT_NE(lines[0].find(" tid="), std::string::npos);
  // UTF-8 throughout: a surrogate pair is one character, a lone surrogate
  // the replacement character.
  EXPECT_NE(lines[1].find(" serverhandle:13 pair \xf0\x9f\x98\x80 lone \xef\xbf\xbd."),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find(" level=10 serverhandle:34 succeeded: serverName=s"),
            std::string::npos);
  EXPECT_NE(lines[3].find(" level=20 rowsethandle:56 Entering"),
            std::string::npos);
  EXPECT_NE(lines[4].find(" ASSERT vldb_p2s:61 FALSE"), std::string::npos);
  EXPECT_FALSE(anyLineHas(lines, "At DbReadFieldValue"));
  EXPECT_FALSE(anyLineHas(lines, "after stop"));
}

// The counterpart of the capped case: with the library at 10, below the cap, its level is the
// limit. The limit is inclusive, so 10 is written and 20 is not, and with assertions off just one
// line remains.
TEST_F(LoggingLibraryTest, TheLibrarysLevelDecidesBelowTheCap) {
  ASSERT_TRUE(setCommonFiles(programDirectory()));
  const std::string file = freshLogFile("logging_library_level");
  applyLogSettings(LogSettings{file, 10, false});

  Logging logging(Env::Default());
  logging.start(-1, 0);
  ASSERT_TRUE(logging.bound());
  EXPECT_FALSE(logging.assertionsEnabled());
  EXPECT_TRUE(logging.levelEnabled(10));
  EXPECT_FALSE(logging.levelEnabled(20));
  logging.trace("serverhandle", 1, u"logon", 10);
  logging.trace("serverhandle", 2, u"call", 20);
  recordAssertion("vldb_p2s", 3, "FALSE");
  logging.stop();

  const std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("logon"), std::string::npos);
}

// Four threads share one Logging object and write 200 lines each. The count of 800 shows lines
// lost or run together, and the checks on each line show text mixed into it.
TEST_F(LoggingLibraryTest, LinesFromSeveralThreadsStayWhole) {
  ASSERT_TRUE(setCommonFiles(programDirectory()));
  const std::string file = freshLogFile("logging_library_threads");
  applyLogSettings(LogSettings{file, 20, false});
  Logging logging(Env::Default());
  logging.start(-1, 0);
  ASSERT_TRUE(logging.bound());

  constexpr int kThreads = 4, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&logging] {
      for (int i = 0; i < kLines; ++i)
        logging.trace("rowsethandle", i, u"Entering rowsetHandle->buildAndExecute", 20);
    });
  // All threads are joined before stop(), since a trace made after it would be dropped and the
  // count would fall short.
  for (std::thread& thread : threads) thread.join();
  logging.stop();

  const std::vector<std::string> lines = readLines(file);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    const std::string tail = " Entering rowsetHandle->buildAndExecute";
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    // Comparing the two positions, rather than only searching for the text, rejects a line whose
    // first level field is a different one.
    EXPECT_EQ(line.find(" level=20 rowsethandle:"), line.find(" level="));
  }
}

TEST_F(LoggingLibraryTest, TheDirectoryIsFoundWithOrWithoutItsSeparator) {
  // programDirectory() cuts the path just after its last separator, so dropping one character
  // gives the same directory without it, as "/x/bin/" becomes "/x/bin".
  const std::string withSeparator = programDirectory();
  const std::string directories[] = {withSeparator,
                                     withSeparator.substr(0, withSeparator.size() - 1)};
  for (const std::string& directory : directories) {
    // Names the directory in a failure message, as both rounds run the same checks.
    SCOPED_TRACE(directory);
    ASSERT_TRUE(setCommonFiles(directory));
    // Both rounds use the same name; removing the first round's file keeps the count at the end to
    // one line.
    const std::string file = freshLogFile("logging_library_separator");
    applyLogSettings(LogSettings{file, 10, false});
    Logging logging(Env::Default());
    logging.start(-1, 0);
    EXPECT_TRUE(logging.bound());
    logging.trace("serverhandle", 1, u"found", 10);
    logging.stop();
    EXPECT_EQ(readLines(file).size(), 1u);
  }
}

TEST_F(LoggingLibraryTest, WithoutSettingsTheLibraryWritesNothing) {
  ASSERT_TRUE(setCommonFiles(programDirectory()));
  applyLogSettings(std::nullopt);
  Logging logging(Env::Default());
  logging.start(-1, 0);
  // Being bound and having something to write are separate states: the library is found and
  // loaded, but without its variables even level 1 is off.
  EXPECT_TRUE(logging.bound());
  EXPECT_FALSE(logging.levelEnabled(1));
  EXPECT_FALSE(logging.assertionsEnabled());
}

TEST_F(LoggingLibraryTest, WithoutALogFileNoLevelIsEnabled) {
  // A level of its own does not help: with nowhere to write, the driver
  // must not build trace texts at all.
  ASSERT_TRUE(setCommonFiles(programDirectory()));
  // Level 20 and assertions are asked for on purpose, so that the missing file name alone explains
  // why both are off.
  applyLogSettings(LogSettings{"", 20, true});
  Logging logging(Env::Default());
  logging.start(-1, 0);
  EXPECT_TRUE(logging.bound());
  EXPECT_FALSE(logging.levelEnabled(1));
  EXPECT_FALSE(logging.assertionsEnabled());
}

TEST_F(LoggingLibraryTest, AMissingValueOrLibrarySwitchesLoggingOff) {
  // The second entry borrows the last character of programDirectory() as its separator, which
  // suits either platform.
  const std::optional<std::string> settings[] = {
      std::nullopt, programDirectory() + "no-such-directory" +
                        programDirectory().back()};
  for (const auto& commonFiles : settings) {
    SCOPED_TRACE(commonFiles.value_or("(no value)"));
    // Needed in each round, because the round before ends with the value naming a directory that
    // does hold the library.
    ASSERT_TRUE(setCommonFiles(commonFiles));
    const std::string file = freshLogFile("logging_library_missing");
    // The file and level would allow writing, so an empty log can only come from the failed
    // binding.
    applyLogSettings(LogSettings{file, 20, true});
    Logging logging(Env::Default());
    logging.start(-1, 0);
    EXPECT_TRUE(logging.failed());
    EXPECT_FALSE(logging.levelEnabled(1));
    // Callers need not check for the failure first: both calls are accepted and their text is
    // dropped.
    logging.trace("convert", 1, u"lost", 1);
    recordAssertion("vldb_p2s", 2, "FALSE");

    // Not retried, even once the library can be found.
    ASSERT_TRUE(setCommonFiles(programDirectory()));
    logging.start(-1, 0);
    EXPECT_TRUE(logging.failed());
    EXPECT_FALSE(logging.bound());
    EXPECT_TRUE(readLines(file).empty());
  }
}

}  // namespace
}  // namespace vldb
