// The logging binding's state machine against an in-memory logging library:
// a handful of functions with the library's signatures, handed out by a
// substituted Env, that record what reaches them and notice any call made
// after the library was given back.

#include "support/logging.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vldb {
namespace {

// Script and record in one: a test sets the first group before `start`, and the fake functions
// fill the second. The defaults describe a library that binds completely, so a test changes only
// what it is about. Assigning a fresh `FakeLibrary()` resets both groups between table cases.
struct FakeLibrary {
  // What the library is and answers.
  std::optional<std::u16string> commonFiles = u"C:\\Common\\";
  bool loadable = true;
  // Matched by exact name in `findSymbol`; the library itself still loads.
  std::vector<std::string> missing;  // entry points it lacks
  // Equal to the cap the binding applies, so by default levels 1 to 20 pass and a lost trace is
  // not the level's doing.
  std::int32_t level = 20;
  std::uint8_t assertionsWanted = 1;

  // What happened to it.
  int registryReads = 0;
  // Holds attempts, not successes: a path is recorded even when `loadable` is false.
  std::vector<std::string> loadedPaths;
  int frees = 0;
  // True only between a successful `loadLibrary` and the next `freeLibrary`; `noteCall` judges
  // each call by it.
  bool loaded = false;
  int callsWhileUnloaded = 0;
  std::vector<std::int32_t> initializeArgs;
  std::vector<std::string> traces;      // "source:line:level:text"
  std::vector<std::string> assertions;  // "source:line:expression"
};

// The library's functions have no context parameter, so they reach their state through this
// global. It is valid only between `SetUp` and `TearDown`.
FakeLibrary* fake = nullptr;
// Only its address is used, as a non-null module handle that the fake Env can recognise again.
int fakeHandle;

// Counts instead of failing on the spot; `TearDown` checks the total, which also covers calls made
// while a `Logging` is being destroyed.
void noteCall() {
  if (!fake->loaded) ++fake->callsWhileUnloaded;
}

int VLLOGGER_CDECL fakeInitialize(std::uint8_t* flag, std::int32_t level,
                                  std::int32_t second) {
  noteCall();
  fake->initializeArgs = {level, second};
  *flag = fake->assertionsWanted;
  return 1;
}

void VLLOGGER_API fakeAssert(const char* source, std::int32_t line,
                             const char* expression) {
  noteCall();
  fake->assertions.push_back(std::string(source) + ":" +
                             std::to_string(line) + ":" + expression);
}

void VLLOGGER_API fakeTrace(const char* source, std::int32_t line,
                            const char16_t* text, std::int32_t level) {
  noteCall();
  std::string narrow;
  // Keeps only the low byte of each UTF-16 unit, which is enough for the ASCII texts traced here.
  for (const char16_t* p = text; *p; ++p) narrow += static_cast<char>(*p);
  fake->traces.push_back(std::string(source) + ":" + std::to_string(line) +
                         ":" + std::to_string(level) + ":" + narrow);
}

std::int32_t VLLOGGER_API fakeGetLevel() {
  noteCall();
  return fake->level;
}

// The system as the binding sees it: the fake library behind the registry
// value, every other call on to the real platform.
class FakeEnv : public EnvWrapper {
 public:
  FakeEnv() : EnvWrapper(Env::Default()) {}

  std::optional<std::u16string> machineRegistryString(const char16_t* key,
                                                      const char16_t* value) override {
    // Each attempt to bind reads the registry once, so the tests use this count to tell whether a
    // `start` looked again.
    ++fake->registryReads;
    EXPECT_EQ(std::u16string(key),
              u"Software\\Norvane\\Suite 12.0\\Velora Reports\\");
    EXPECT_EQ(std::u16string(value), u"CommonFiles");
    return fake->commonFiles;
  }
  platform::ModuleHandle loadLibrary(const std::string& path) override {
    fake->loadedPaths.push_back(path);
    // The handle stays null and `loaded` false, so no matching free is expected.
    if (!fake->loadable) return nullptr;
    fake->loaded = true;
    return &fakeHandle;
  }
  void* findSymbol(platform::ModuleHandle module, const char* name) override {
    EXPECT_EQ(module, &fakeHandle);
    for (const std::string& absent : fake->missing)
      if (absent == name) return nullptr;
    // Function pointers travel as `void*`; they must be cast back to the same signature and
    // calling convention before a call.
    static const std::map<std::string, void*> symbols = {
        {"InitializeLogger", reinterpret_cast<void*>(&fakeInitialize)},
        {"AssertToLogfile", reinterpret_cast<void*>(&fakeAssert)},
        {"RuntimeInfoToLogfile", reinterpret_cast<void*>(&fakeTrace)},
        {"GetLoggingLevel", reinterpret_cast<void*>(&fakeGetLevel)},
    };
    auto found = symbols.find(name);
    return found == symbols.end() ? nullptr : found->second;
  }
  void freeLibrary(platform::ModuleHandle module) override {
    EXPECT_EQ(module, &fakeHandle);
    ++fake->frees;
    fake->loaded = false;
  }
};

// `fake` points at the `library` member. Loops assign a new value to that member rather than
// replacing the object, so the pointer stays good from case to case.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = &library; }
  void TearDown() override {
    EXPECT_EQ(library.callsWhileUnloaded, 0);
    fake = nullptr;
  }
  FakeLibrary library;
  FakeEnv env;
};

TEST_F(LoggingTest, BindingFailuresSwitchLoggingOffForGood) {
  struct Case {
    const char* name;
    void (*arrange)(FakeLibrary&);
    // Expected counts of load attempts and frees. A library that loads but lacks
    // `InitializeLogger` must be given back (1, 1); one that never loaded must not (1, 0).
    int loads;
    int frees;
  };
  // In the second case 130 characters of two bytes already fill 260 bytes, and the terminator
  // would make it 262, so the load is never attempted.
  const Case cases[] = {
      {"no CommonFiles value", [](FakeLibrary& l) { l.commonFiles.reset(); },
       0, 0},
      {"value longer than its 260-byte buffer",
       [](FakeLibrary& l) { l.commonFiles = std::u16string(130, u'x'); }, 0,
       0},
      {"library missing", [](FakeLibrary& l) { l.loadable = false; }, 1, 0},
      {"no InitializeLogger",
       [](FakeLibrary& l) { l.missing = {"InitializeLogger"}; }, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    library = FakeLibrary();
    c.arrange(library);
    // Constructed anew for each case, because the failed state stays with the object.
    Logging logging(env);
    logging.start(-1, 0);
    EXPECT_TRUE(logging.failed());
    EXPECT_FALSE(logging.bound());
    EXPECT_FALSE(logging.levelEnabled(1));
    EXPECT_FALSE(logging.assertionsEnabled());
    logging.trace("convert", 1, u"lost", 1);
    VLDB_RECORD_ASSERTION("vldb_p2s", "FALSE");

    // A later start, as from a second DbInitialize, does not look again.
    logging.start(-1, 0);
    EXPECT_EQ(library.registryReads, 1);
    EXPECT_EQ(static_cast<int>(library.loadedPaths.size()), c.loads);
    EXPECT_EQ(library.frees, c.frees);
    EXPECT_TRUE(library.traces.empty());
    EXPECT_TRUE(library.assertions.empty());
  }
}

TEST_F(LoggingTest, LoadsTheLibraryFromTheCommonFilesDirectory) {
  library.commonFiles = u"C:\\Program Files\\Common\\";
  Logging logging(env);
  logging.start(-1, 0);
  ASSERT_TRUE(logging.bound());
  ASSERT_EQ(library.loadedPaths.size(), 1u);
  EXPECT_EQ(library.loadedPaths[0],
            "C:\\Program Files\\Common\\" + platform::sharedLibraryName("vllogger"));
  EXPECT_EQ(library.initializeArgs, (std::vector<std::int32_t>{-1, 0}));

  logging.start(-1, 0);  // already bound
  EXPECT_EQ(library.registryReads, 1);
  EXPECT_EQ(library.loadedPaths.size(), 1u);
}

// Either slash at the end counts as a separator, whatever the platform; one that is missing is
// added in the platform's own form.
TEST_F(LoggingTest, TheCommonFilesDirectoryMayLackItsSeparator) {
  const std::string name = platform::sharedLibraryName("vllogger");
  const std::string sep(1, platform::pathSeparator());
  const struct {
    std::u16string directory;
    std::string path;
  } cases[] = {
      {u"C:\\Common\\", "C:\\Common\\" + name},
      {u"C:\\Common", "C:\\Common" + sep + name},
      {u"/opt/common/", "/opt/common/" + name},
      {u"/opt/common", "/opt/common" + sep + name},
      // An empty value names no directory: the system's search finds it.
      {u"", name},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    library = FakeLibrary();
    library.commonFiles = c.directory;
    Logging logging(env);
    logging.start(-1, 0);
    EXPECT_TRUE(logging.bound());
    // Comparing the whole list also proves that no second path was tried.
    EXPECT_EQ(library.loadedPaths, std::vector<std::string>{c.path});
  }
}

// A trace passes when its level is at most the smaller of the library's level and 20. With library
// level 50, 20 is written and 21 is not; with 10, 20 is refused; with 0, even 1 is.
TEST_F(LoggingTest, TracesPassUpToTheLibraryLevelCappedAtTwenty) {
  struct Case {
    std::int32_t libraryLevel;
    int traceLevel;
    bool written;
  };
  const Case cases[] = {
      {50, 1, true},  {50, 20, true}, {50, 21, false}, {50, 30, false},
      {10, 10, true}, {10, 20, false}, {0, 1, false},  {20, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "library level " << c.libraryLevel
                                      << ", trace level " << c.traceLevel);
    library = FakeLibrary();
    library.level = c.libraryLevel;
    Logging logging(env);
    logging.start(-1, 0);
    EXPECT_EQ(logging.levelEnabled(c.traceLevel), c.written);
    logging.trace("serverhandle", 42, u"Entering", c.traceLevel);
    if (c.written) {
      // Fatal on a mismatch, since the next check indexes the first element.
      ASSERT_EQ(library.traces.size(), 1u);
      EXPECT_EQ(library.traces[0],
                "serverhandle:42:" + std::to_string(c.traceLevel) + ":Entering");
    } else {
      EXPECT_TRUE(library.traces.empty());
    }
  }
}

// Unlike a missing `InitializeLogger`, these gaps leave the library bound. The trace function is
// present here, so it is the level of 0 that holds the trace back; the assertion is dropped
// although the library's flag asks for assertions.
TEST_F(LoggingTest, MissingEntryPointsOnlyDisableTheirCalls) {
  library.missing = {"GetLoggingLevel", "AssertToLogfile"};
  Logging logging(env);
  logging.start(-1, 0);
  EXPECT_TRUE(logging.bound());
  EXPECT_FALSE(logging.levelEnabled(1));  // level 0 without GetLoggingLevel
  logging.trace("convert", 1, u"x", 1);
  VLDB_RECORD_ASSERTION("vldb_p2s", "FALSE");
  EXPECT_TRUE(library.traces.empty());
  EXPECT_TRUE(library.assertions.empty());
}

TEST_F(LoggingTest, AssertionsFollowTheFlagTheLibrarySets) {
  for (std::uint8_t wanted : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(wanted));
    library = FakeLibrary();
    library.assertionsWanted = wanted;
    Logging logging(env);
    logging.start(-1, 0);
    EXPECT_EQ(logging.assertionsEnabled(), wanted != 0);
    // Called directly rather than through the macro, so that the line number in the expected text
    // is fixed.
    recordAssertion("vldb_p2s", 61, "FALSE");
    EXPECT_EQ(library.assertions,
              wanted ? std::vector<std::string>{"vldb_p2s:61:FALSE"}
                     : std::vector<std::string>{});
  }
}

// `stop` leads back to the unbound state, not the failed one, which is why a later `start` may
// bind again.
TEST_F(LoggingTest, NothingReachesTheLibraryAfterStop) {
  Logging logging(env);
  logging.start(-1, 0);
  ASSERT_TRUE(logging.bound());
  logging.stop();
  EXPECT_EQ(library.frees, 1);
  EXPECT_FALSE(logging.bound());
  EXPECT_FALSE(logging.failed());
  EXPECT_FALSE(logging.levelEnabled(1));
  EXPECT_FALSE(logging.assertionsEnabled());
  logging.trace("convert", 1, u"late", 1);
  recordAssertion("vldb_p2s", 1, "FALSE");
  logging.stop();  // unbound: nothing to give back
  EXPECT_EQ(library.frees, 1);
  EXPECT_TRUE(library.traces.empty());
  EXPECT_TRUE(library.assertions.empty());
  // callsWhileUnloaded is checked in TearDown.

  // A later DbInitialize binds again.
  logging.start(-1, 0);
  EXPECT_TRUE(logging.bound());
  EXPECT_EQ(library.registryReads, 2);
  logging.trace("convert", 2, u"again", 1);
  // Exactly one: the trace made while unbound was dropped, not kept for the next binding.
  EXPECT_EQ(library.traces.size(), 1u);
}

// The inner scope makes the destructor run before the checks, so it too must not free the library.
// The fake still counts as loaded here, so `callsWhileUnloaded` would miss a stray call; the empty
// lists show there was none.
TEST_F(LoggingTest, LeftLoadedTheLibraryIsNeitherGivenBackNorCalled) {
  {
    Logging logging(env);
    logging.start(-1, 0);
    ASSERT_TRUE(logging.assertionsEnabled());
    logging.leaveLibraryLoaded();
    EXPECT_FALSE(logging.bound());
    EXPECT_FALSE(logging.levelEnabled(1));
    logging.trace("convert", 1, u"late", 1);
    recordAssertion("vldb_p2s", 1, "FALSE");
  }
  EXPECT_EQ(library.frees, 0);
  EXPECT_TRUE(library.traces.empty());
  EXPECT_TRUE(library.assertions.empty());
}

TEST_F(LoggingTest, DestructionReleasesTheLibraryAndTheAssertionSink) {
  {
    Logging logging(env);
    logging.start(-1, 0);
    ASSERT_TRUE(logging.assertionsEnabled());
  }
  EXPECT_EQ(library.frees, 1);
  // The `Logging` object is gone by now. The free function must find no sink left, or it would
  // call into a released library.
  recordAssertion("vldb_p2s", 1, "FALSE");
  EXPECT_TRUE(library.assertions.empty());
}

}  // namespace
}  // namespace vldb
