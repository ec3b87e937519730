// The objects that own what the legacy driver hands out, over the scripted
// library: every data file closed and every record given back exactly once,
// whichever way the object goes (moved, replaced, released, destroyed), and
// the give-back's own result reported only when asked for.

#include <gmock/gmock.h>

#include <vector>

#include "driver/driver_fixture.h"
#include "driver/hand_outs.h"
#include "driver/server_handle.h"

namespace vldb::testing {
namespace {

// Opens files and fetches records through a scripted legacy library, then lets the owning objects
// go in different ways and counts the library's give-back calls. Inner blocks end an owner's life
// at a chosen point, so the counts after a block include what its destructor did. Whatever a test
// does, the fixture's destructor finally demands that no legacy allocation is outstanding and no
// data file is open. Tests that script a failed give-back must therefore clear the library's
// records of it themselves.
class HandOutsTest : public DriverTest {
 protected:
  void SetUp() override {
    legacy.tables = {{"a", 1, {{"id", 4, 4}}}, {"b", 1, {}}, {"c", 1, {}}};
    ASSERT_EQ(initialize(), 0);
    server = ServerHandle::create(*driver);
  }
  ~HandOutsTest() override {
    // The server handle goes before the two checks, so anything it still holds counts as given
    // back. The test body's own objects are already gone by now.
    ServerHandle::destroy(server);
    EXPECT_EQ(legacy.outstanding, 0) << "legacy allocations not given back";
    EXPECT_TRUE(legacy.openFiles.empty()) << "data files left open";
  }

  DataFile opened(const char16_t* name) {
    TableInfo table{};
    table.qualifiedName = const_cast<char16_t*>(name);
    table.tableType = TableType_Table;
    DataFile file;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(server->openTableInfo(table, file, text).code(), 0);
    return file;
  }

  ServerHandle* server = nullptr;
  LegacyErrorText text;
};

TEST_F(HandOutsTest, DataFilesHeldTogetherCloseOnceEachWhenTheyGo) {
  {
    std::vector<DataFile> files;
    for (const char16_t* name : {u"a", u"b", u"c"}) files.push_back(opened(name));  // moved on growth
    EXPECT_EQ(legacy.openFiles.size(), 3u);
    ASSERT_NE(files[0].info(), nullptr);
    EXPECT_EQ(files[0].info()->fieldCount, 1);
    // The moved-from element stays in the vector with handle 0, and its destructor must make no
    // call. That is why the counts below are 3 and not 4.
    DataFile taken = std::move(files[1]);
    EXPECT_EQ(files[1].handle(), 0u);
    EXPECT_NE(taken.handle(), 0u);
  }
  EXPECT_EQ(legacy.count("SQLFreeDataFileInfo"), 3);
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 3);
}

TEST_F(HandOutsTest, ReplacingAFileClosesTheOneItHeld) {
  DataFile file = opened(u"a");
  const OLD_DB::DataFileHandle first = file.handle();
  // The new file is opened before the assignment closes the old one, so for a moment both are
  // open.
  file = opened(u"b");
  EXPECT_EQ(legacy.openFiles.count(first), 0u);
  EXPECT_EQ(legacy.openFiles.size(), 1u);
  EXPECT_EQ(file.close(text).code(), 0);
  EXPECT_TRUE(legacy.openFiles.empty());
  // One close for the replaced file and one for the explicit close().
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 2);
}

TEST_F(HandOutsTest, AFailedGiveBackIsReportedAndTheFileStillCloses) {
  legacy.fail(OLD_DB::SQLCloseDataFileIndex, OLD_DB::physDbFailed, u"busy");
  {
    DataFile file = opened(u"a");
    EXPECT_EQ(file.close(text).code(), OLD_DB::physDbFailed);
    EXPECT_EQ(text.text(), u"busy");
    EXPECT_EQ(file.handle(), 0u);  // the close was made: nothing is tried twice
  }
  // Counted after the block, so it also shows that the destructor did not repeat the failed close.
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 1);
  legacy.failures.clear();
  // Otherwise the fixture's destructor would report this file as left open.
  legacy.openFiles.clear();  // what the failed close left in the model

  // close() gives the information back first and closes the file second, so a failure here stops
  // it with the file still open.
  legacy.fail(OLD_DB::SQLFreeDataFileInfoIndex, OLD_DB::physDbFailed, u"kept");
  text.set(u"");
  {
    DataFile file = opened(u"b");
    EXPECT_EQ(file.close(text).code(), OLD_DB::physDbFailed);
    EXPECT_EQ(text.text(), u"kept");
    EXPECT_EQ(legacy.openFiles.size(), 1u);  // close() stops at the first failure
    // Emptied again so that any text written by the destructor would show after the block.
    text.set(u"");
  }
  // The object closed the file on its way out, without a word.
  EXPECT_TRUE(legacy.openFiles.empty());
  EXPECT_EQ(text.text(), u"");
  legacy.failures.clear();
  legacy.outstanding = 0;  // the information the failed give-back kept
}

TEST_F(HandOutsTest, RecordsGoBackThroughTheirPartnerOnce) {
  DataFile file = opened(u"a");
  auto fetchIndex = [&](IndexInfoRecord& index) {
    return driver->legacy()
        .call<OLD_DB::SQLFetchDataFileIndexInfoIndex>(file.handle(), file.info(),
                                                      index.receive(), text.data())
        .code();
  };
  {
    IndexInfoRecord index(driver->legacy());
    ASSERT_EQ(fetchIndex(index), 0);
    ASSERT_TRUE(index);
    IndexInfoRecord moved = std::move(index);
    EXPECT_FALSE(index);
    EXPECT_TRUE(moved);
  }
  // Two objects went at the end of the block but only the one moved to still held the record.
  EXPECT_EQ(legacy.count("SQLFreeDataFileIndexInfo"), 1);

  IndexInfoRecord released(driver->legacy());
  ASSERT_EQ(fetchIndex(released), 0);
  EXPECT_EQ(released.release(text).code(), 0);
  EXPECT_FALSE(released);
  EXPECT_EQ(released.release(text).code(), 0);  // nothing held: no call
  EXPECT_EQ(legacy.count("SQLFreeDataFileIndexInfo"), 2);
}

TEST_F(HandOutsTest, WhatAFailedFetchWroteIsNeverGivenBack) {
  static PreQEIndexInfo notHandedOut{};
  {
    IndexInfoRecord index(driver->legacy());
    *index.receive() = &notHandedOut;  // as a failing legacy driver may leave it
    // A failed result makes the object drop the pointer without a give-back call and is itself
    // handed through. This record never came from the library, so freeing it would be wrong.
    EXPECT_EQ(index.keepIf(OLD_DB::physDbFailed), LegacyResult(OLD_DB::physDbFailed));
    EXPECT_FALSE(index);
  }
  {
    DataFile file = opened(u"a");
    const PreQEDataFileInfo* info = file.info();
    ASSERT_NE(info, nullptr);
    // A successful result leaves the information in place, and it goes back once when the file
    // goes.
    EXPECT_TRUE(file.keepInfoIf(OLD_DB::physDbSuccess).ok());
    EXPECT_EQ(file.info(), info);
  }
  EXPECT_EQ(legacy.count("SQLFreeDataFileIndexInfo"), 0);
  EXPECT_EQ(legacy.count("SQLFreeDataFileInfo"), 1);
}

TEST_F(HandOutsTest, ListsGoBackWithTheArgumentsHeldOnlyOnceHeld) {
  legacy.listedNames = {{"a", std::nullopt, 1}, {"b", std::nullopt, 1}};
  // Declared outside the block because the list object gives back the names through this array
  // when it is destroyed.
  char* names[4] = {};
  std::int16_t types[4] = {};
  std::int32_t count = 0;
  PreQETableListOptions options{};
  using NameList = LegacyHandOut<OLD_DB::SQLFreeTableNameListIndex, char**, std::int32_t>;
  {
    NameList unheld(driver->legacy());
    EXPECT_EQ(unheld.release(text).code(), 0);
  }
  EXPECT_EQ(legacy.count("SQLFreeTableNameList"), 0);
  {
    NameList list(driver->legacy());
    ASSERT_EQ(driver->legacy()
                  .call<OLD_DB::SQLFetchTableNameListVer19Index>(
                      server->connectionHandle(), server->logonRecord(), names, types, 4, &count,
                      &options, text.data())
                  .code(),
              0);
    ASSERT_EQ(count, 2);
    // Shows that the fetch really allocated, so the fixture's final check for zero has something
    // to prove.
    EXPECT_GT(legacy.outstanding, 0);
    // Held only after the fetch, since the count the free call needs is not known earlier.
    list.hold(names, count);
    NameList moved = std::move(list);
    EXPECT_FALSE(list.held());
    EXPECT_TRUE(moved.held());
  }
  EXPECT_EQ(legacy.count("SQLFreeTableNameList"), 1);
  // The free call receives the 2 names that were fetched, not the array's capacity of 4.
  EXPECT_THAT(legacy.last("SQLFreeTableNameList")->arguments, ::testing::ElementsAre("2"));
}

}  // namespace
}  // namespace vldb::testing
