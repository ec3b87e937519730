// The platform layer as the driver relies on it: library loading, module file
// names, conversions at the platform's own interface, settings and global
// memory. The same expectations hold for both backends unless a test says
// otherwise.

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "vldb/global_memory.h"

namespace vldb::platform {
namespace {

// Tells the two backends apart at run time by the path separator; the tests below branch or skip
// on the answer, so the same source serves both.
bool onWindows() { return pathSeparator() == '\\'; }

TEST(PlatformTest, LoadsLibrariesAndFindsSymbols) {
  EXPECT_EQ(loadLibrary(sharedLibraryName("vldb_no_such_library")), nullptr);
  // This name goes to loadLibrary as it stands, without sharedLibraryName, so it must already be
  // the platform's full file name. The posix name is that of glibc's C library.
  const std::string system = onWindows() ? "kernel32.dll" : "libc.so.6";
  const char* symbol = onWindows() ? "lstrlenA" : "strlen";
  ModuleHandle module = loadLibrary(system);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(findSymbol(module, symbol), nullptr);
  // A missing symbol gives null while the module stays loaded. Both lookups have to come before
  // freeLibrary, which may make the handle invalid.
  EXPECT_EQ(findSymbol(module, "NoSuchEntryPointAnywhere"), nullptr);
  freeLibrary(module);
  freeLibrary(nullptr);  // does nothing
  // An empty path names no library (posix would otherwise hand out the
  // program itself).
  EXPECT_EQ(loadLibrary(""), nullptr);
}

TEST(PlatformTest, ModuleFileNameNamesThisProgram) {
  const std::string own = moduleFileName(currentModule());
  // Depends on the name of the test executable: if the program is renamed, this text has to change
  // with it.
  EXPECT_NE(own.find("unit_tests"), std::string::npos) << own;
  EXPECT_NE(own.find(pathSeparator()), std::string::npos) << own;
  // A null module stands for the running program and gives the same path as currentModule().
  EXPECT_EQ(moduleFileName(nullptr), own);
}

TEST(PlatformTest, ConversionSizesAndLimits) {
  const char16_t* text = u"\u65e5\u672c";  // two double-byte characters in 932
  // A null buffer of size 0 asks for the size needed. Length -1 means the text runs to its NUL,
  // which is then counted: 2 characters of 2 bytes plus 1 makes 5. An explicit length of 2 leaves
  // the NUL out and gives 4.
  EXPECT_EQ(wideToNarrow(932, text, -1, nullptr, 0), 5);  // NUL included
  EXPECT_EQ(wideToNarrow(932, text, 2, nullptr, 0), 4);
  char narrow[8];
  // Four bytes would hold both characters but not the NUL, and the answer is 0 rather than the
  // number of bytes that fitted.
  EXPECT_EQ(wideToNarrow(932, text, -1, narrow, 4), 0);  // too small
  EXPECT_EQ(wideToNarrow(932, text, -1, narrow, 5), 5);
  EXPECT_STREQ(narrow, "\x93\xfa\x96\x7b");
  // A length of 0 gives 0, the same answer as a failure, so a caller can't tell an empty counted
  // text from an error by the result alone.
  EXPECT_EQ(wideToNarrow(932, text, 0, narrow, 8), 0);
  EXPECT_EQ(wideToNarrow(1, text, -1, narrow, 8), 0);  // unknown code page

  char16_t wide[4];
  // The result counts UTF-16 units, not bytes: four bytes make two units, and the NUL makes three.
  // A buffer of 2 is therefore too small and one of 3 just fits.
  EXPECT_EQ(narrowToWide(932, "\x93\xfa\x96\x7b", -1, nullptr, 0), 3);
  EXPECT_EQ(narrowToWide(932, "\x93\xfa\x96\x7b", -1, wide, 2), 0);
  EXPECT_EQ(narrowToWide(932, "\x93\xfa\x96\x7b", -1, wide, 3), 3);
  EXPECT_EQ(std::u16string(wide), text);
  // The byte 0xFF never occurs in UTF-8, so the whole conversion fails even though the "a" before
  // it is valid and the buffer has room.
  EXPECT_EQ(narrowToWide(65001, "a\xff", -1, wide, 4), 0);
}

// Converters are kept open between conversions: what one conversion leaves
// behind (a failure part way, a text longer than any internal chunk, another
// code page in between) must not change the next one.
TEST(PlatformTest, ConversionsAreIndependentOfEachOther) {
  struct Step {
    std::uint32_t codePage;
    std::u16string text;
    bool converts;
  };
  const std::u16string longJapanese(700, u'\u65e5');  // 1400 bytes in 932
  // The order matters: each failing text is followed by one that must convert, and code page 932
  // is used again after 1252 and 65001. State left over from an earlier step would show in a later
  // result.
  const Step steps[] = {
      {932, u"\u65e5\u672c", true},
      {932, u"\u65e5\ud55c", false},  // fails after the first character
      {932, u"\u672c", true},
      {932, longJapanese, true},
      {932, longJapanese + u"\u00a5", false},  // approximate form at the very end
      {1252, u"Caf\u00e9", true},
      {65001, std::u16string(1, char16_t(0xDC00)), false},
      {65001, u"\u00e9\U0001F600", true},
      {932, u"\u65e5\u672c", true},
  };
  // The second round makes the first step, too, run after all the others.
  for (int round = 0; round < 2; ++round) {
    for (const Step& step : steps) {
      // Three bytes per unit are enough for every step: a single unit needs at most 3 bytes in
      // UTF-8, and a surrogate pair needs 4 for its two units. The long text needs 1401 of its
      // 2103 bytes. The 'x' fill keeps a missing NUL from being hidden by zeroed memory.
      std::vector<char> narrow(3 * step.text.size() + 3, 'x');
      const int bytes = wideToNarrow(step.codePage, step.text.c_str(), -1,
                                     narrow.data(), static_cast<int>(narrow.size()));
      EXPECT_EQ(bytes != 0, step.converts) << step.codePage << " " << step.text.size();
      // The size query must agree with the real conversion, failures included: both give 1401 for
      // the long text and 0 for a text that can't be converted.
      EXPECT_EQ(wideToNarrow(step.codePage, step.text.c_str(), -1, nullptr, 0), bytes);
      if (bytes == 0) continue;
      std::u16string wide(step.text.size() + 1, u'x');
      EXPECT_EQ(narrowToWide(step.codePage, narrow.data(), -1, &wide[0],
                             static_cast<int>(wide.size())),
                static_cast<int>(step.text.size()) + 1);
      // The comparison goes through c_str() because the string object also holds the converted NUL
      // as its last element and so is one unit longer than the text.
      EXPECT_EQ(wide.c_str(), step.text) << step.codePage;
    }
    // A cut-off double-byte character fails, and the next text is whole.
    char16_t wide[4];
    // 0x93 is a lead byte without its trail byte. If it were kept for the next call, it would pair
    // with 0x96 there and the result would not be U+672C.
    EXPECT_EQ(narrowToWide(932, "\x93", 1, wide, 4), 0);
    EXPECT_EQ(narrowToWide(932, "\x96\x7b", 2, wide, 4), 1);
    EXPECT_EQ(wide[0], u'\u672c');
  }
}

TEST(PlatformTest, ThreadsConvertAtTheSameTime) {
  struct Sample {
    std::uint32_t codePage;
    std::u16string text;
    std::string narrow;
  };
  const Sample samples[] = {
      {932, u"\u65e5\u672c", "\x93\xfa\x96\x7b"},
      {1252, u"Caf\u00e9", "Caf\xe9"},
      {65001, u"Caf\u00e9", "Caf\xc3\xa9"},
      {28595, u"\u041f", "\xbf"},
  };
  std::vector<std::thread> threads;
  // Each thread writes only its own element and the vector is never resized, so the counters need
  // no lock. They are read after the joins.
  std::vector<int> failures(8, 0);
  for (std::size_t t = 0; t < failures.size(); ++t) {
    // The index is captured by value because the loop changes t while the threads run; the rest is
    // captured by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Starting at t puts neighbouring threads on different code pages, and 2000 passes over 4
        // samples use each one 500 times per thread.
        const Sample& sample = samples[(t + i) % 4];
        char narrow[16];
        char16_t wide[16];
        int bytes = wideToNarrow(sample.codePage, sample.text.c_str(), -1, narrow, 16);
        int units = narrowToWide(sample.codePage, sample.narrow.c_str(), -1, wide, 16);
        // The results are tested before the buffers, so a failed conversion is counted without
        // comparing a buffer that may be unset.
        if (bytes == 0 || narrow != sample.narrow || units == 0 || wide != sample.text)
          ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], 0) << t;
}

TEST(PlatformTest, LeadBytesOfDoubleByteCodePages) {
  struct Case {
    std::uint32_t codePage;
    unsigned char byte;
    bool lead;
  };
  // The values sit at the edges of the lead byte ranges: 0x81 to 0x9F and 0xE0 to 0xFC in 932,
  // 0x81 to 0xFE in 936, 949 and 950. Single-byte pages have none, and neither does UTF-8,
  // although 0xE3 begins a three-byte sequence there.
  const Case cases[] = {
      {932, 0x41, false},  {932, 0x81, true},   {932, 0x9F, true},
      {932, 0xA0, false},  {932, 0xDF, false},  {932, 0xE0, true},
      {932, 0xFC, true},   {932, 0xFD, false},  {936, 0x80, false},
      {936, 0x81, true},   {936, 0xFE, true},   {936, 0xFF, false},
      {949, 0x81, true},   {949, 0xFE, true},   {949, 0x7F, false},
      {950, 0x81, true},   {950, 0xFE, true},   {950, 0x40, false},
      {1252, 0x81, false}, {28591, 0xE0, false}, {65001, 0xE3, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isLeadByte(c.codePage, c.byte), c.lead)
        << c.codePage << " " << int(c.byte);
  }
}

TEST(PlatformTest, EnvironmentVariables) {
  ASSERT_TRUE(setEnvironmentVariable("VLDB_PLATFORM_TEST", "some value"));
  EXPECT_EQ(environmentVariable("VLDB_PLATFORM_TEST"), "some value");
  // A null value removes the variable, and reading it then gives nullopt, which callers can tell
  // from a variable set to an empty string.
  ASSERT_TRUE(setEnvironmentVariable("VLDB_PLATFORM_TEST", nullptr));
  EXPECT_EQ(environmentVariable("VLDB_PLATFORM_TEST"), std::nullopt);
  EXPECT_EQ(environmentVariable(nullptr), std::nullopt);
}

constexpr const char16_t* kSuiteKey =
    u"Software\\Norvane\\Suite 12.0\\Velora Reports";

TEST(PlatformTest, MissingRegistryValueGivesEmpty) {
  EXPECT_EQ(machineRegistryString(u"Software\\vldb_p2s\\No Such Key",
                                  u"NoSuchValueForTests"),
            std::nullopt);
  EXPECT_EQ(machineRegistryString(kSuiteKey, u"NoSuchValueForTests"),
            std::nullopt);
}

TEST(PlatformTest, RegistryValueComesFromEnvironmentOnPosix) {
  if (onWindows()) GTEST_SKIP() << "Windows reads the real registry";
  // The variable holds UTF-8: the bytes C3 A9 must arrive as the single unit U+00E9.
  ASSERT_TRUE(setEnvironmentVariable("VLDB_COMMONFILES", "/opt/common/\xc3\xa9/"));
  EXPECT_EQ(machineRegistryString(kSuiteKey, u"CommonFiles"),
            u"/opt/common/\u00e9/");
  // The environment belongs to the whole process, so the variable is removed both for the next
  // check and for the tests that follow.
  setEnvironmentVariable("VLDB_COMMONFILES", nullptr);
  EXPECT_EQ(machineRegistryString(kSuiteKey, u"CommonFiles"), std::nullopt);
}

TEST(PlatformTest, CurrentProcessHasAHandle) {
  EXPECT_NE(currentProcess(), nullptr);
}

// Every allocation in these tests uses these flags; the check for zeroed bytes relies on
// kGlobalZeroInit.
constexpr std::uint32_t kBlobFlags =
    kGlobalMovable | kGlobalZeroInit | kGlobalShare;  // 0x2042

TEST(PlatformTest, GlobalBlocksLockCountSizeAndFree) {
  GlobalHandle block = globalAlloc(kBlobFlags, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(globalSize(block), 10u);
  auto* data = static_cast<unsigned char*>(globalLock(block));
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(data[i], 0) << i;  // zero-initialised
  // Nine characters and the NUL fill the block's 10 bytes exactly.
  std::memcpy(data, "blob data", 10);
  // A second lock gives the same address and raises the count to 2, which is why the first unlock
  // below still reports a lock.
  EXPECT_EQ(globalLock(block), data);
  EXPECT_TRUE(globalUnlock(block));   // one lock left
  EXPECT_FALSE(globalUnlock(block));  // now unlocked
  EXPECT_FALSE(globalUnlock(block));  // not locked at all

  // A copy as blob values are copied: an independent block of the same size.
  GlobalHandle copy = globalAlloc(kBlobFlags, globalSize(block));
  ASSERT_NE(copy, nullptr);
  // Each block is locked once here, so each needs one unlock afterwards.
  std::memcpy(globalLock(copy), globalLock(block), globalSize(block));
  globalUnlock(copy);
  globalUnlock(block);
  globalFree(block);
  // The original is already freed, so the text can only come from the copy's own memory.
  EXPECT_STREQ(static_cast<char*>(globalLock(copy)), "blob data");
  globalUnlock(copy);
  globalFree(copy);
}

TEST(PlatformTest, EmptyAndNullGlobalBlocks) {
  // A block of size 0 still has a handle of its own that must be freed, so a null from globalLock
  // doesn't mean that the allocation failed.
  GlobalHandle empty = globalAlloc(kBlobFlags, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(globalSize(empty), 0u);
  EXPECT_EQ(globalLock(empty), nullptr);  // nothing to lock
  globalFree(empty);
  EXPECT_EQ(globalLock(nullptr), nullptr);
  EXPECT_EQ(globalSize(nullptr), 0u);
  EXPECT_FALSE(globalUnlock(nullptr));
  globalFree(nullptr);
}

TEST(PlatformTest, BlocksOfOtherPosixModulesShareTheLayout) {
  if (onWindows()) GTEST_SKIP() << "Windows blocks are the system's own";
  // Another module allocates through the shared header; the driver reads
  // and frees the block through the platform layer, and the other way round.
  void* theirs = globalBlockAlloc(kBlobFlags, 4);
  std::memcpy(globalBlockLock(theirs), "abc", 4);
  globalBlockUnlock(theirs);
  EXPECT_EQ(globalSize(theirs), 4u);
  EXPECT_STREQ(static_cast<char*>(globalLock(theirs)), "abc");
  globalUnlock(theirs);
  globalFree(theirs);

  GlobalHandle ours = globalAlloc(kBlobFlags, 8);
  EXPECT_EQ(globalBlockSize(ours), 8u);
  // The data begins directly behind the header. Code on either side finds one from the other by
  // this distance, so a change to the header's size must reach both.
  EXPECT_EQ(reinterpret_cast<char*>(globalBlockLock(ours)),
            reinterpret_cast<char*>(ours) + sizeof(GlobalBlockHeader));
  // The data must start on a 16-byte boundary; because it follows the header, the header's size
  // affects this as well.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(globalBlockLock(ours)) % 16, 0u);
  globalBlockFree(ours);
}

}  // namespace
}  // namespace vldb::platform
