// The legacy data-file operations of a ServerHandle over the scripted legacy
// library: the names files are opened under, the fallbacks when entry points
// are absent, and that nothing stays open or handed out after a failure.

#include <gmock/gmock.h>

#include "driver/driver_fixture.h"
#include "driver/hand_outs.h"
#include "driver/procedure_names.h"
#include "driver/server_handle.h"
#include "model/host_records.h"
#include "model/strings.h"

namespace vldb::testing {
namespace {

// Opens data files through a ServerHandle, fetches their information and closes them, while the
// scripted library records the calls and counts what is still open or not given back. The fixture
// lists the names the library recognises and keeps one table record, one DataFile and one error
// text for the tests. A test of an absent entry point removes it and then initialises a second
// Driver, because the fixture's own driver is already bound. That first binding also serves to
// release what the second driver cannot.
class DataFilesTest : public DriverTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(initialize(), 0);
    legacy.tables = {{"dbo.Orders", 1, {{"id", 4, 4}, {"name", 11, 20}}},
                     {"dbo.Proc(p;1)", 2, {}},
                     {"dbo.Proc(p)", 2, {}},
                     {"p", 2, {}},
                     {"a.b.c.p", 2, {}},
                     {"x.Proc(t)", 1, {}}};
    server = ServerHandle::create(*driver);
  }
  ~DataFilesTest() override {
    freeRecord(table);
    ServerHandle::destroy(server);
  }

  // The record is replaced on each call, so a reference from an earlier call is dead after the
  // next one. The name is a copy made for the record, and the destructor frees the last one.
  TableInfo& tableNamed(const char16_t* name, std::int32_t type) {
    freeRecord(table);
    table = createRecord<TableInfo>();
    table->qualifiedName = duplicateWide(name);
    table->tableType = type;
    return *table;
  }

  ServerHandle* server = nullptr;
  TableInfo* table = nullptr;
  DataFile file;
  LegacyErrorText text;
};

struct NameCase {
  const char16_t* qualifiedName;
  std::int32_t tableType;
  std::string openedAs;
  // Text, because the scripted library keeps the arguments of a call as strings.
  std::string kind;
};

class DataFileNameTest : public DataFilesTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DataFileNameTest, ProceduresAreOpenedUnderTheirProcForm) {
  const NameCase& c = GetParam();
  ASSERT_EQ(server->openDataFile(tableNamed(c.qualifiedName, c.tableType), file, text).code(), 0);
  const ScriptedLegacy::Call* call = legacy.last("SQLOpenDataFileIfRecognizedVer19");
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->arguments[0], c.openedAs);
  EXPECT_EQ(call->arguments[1], c.kind);
  EXPECT_EQ(call->arguments[3], "as agreed");
  EXPECT_NE(file.handle(), 0u);
  EXPECT_EQ(file.close(text).code(), 0);
  // A closed file has handle 0, the value that stands for nothing open.
  EXPECT_EQ(file.handle(), 0u);
}

// For type 5 the kind is "2", and a name of two parts gets the procedure form: "dbo.p" is opened
// as "dbo.Proc(p)". A name already in that form is kept, and so are "p" with no owner and
// "a.b.c.p" with more than two parts. The other types pass their name on unchanged with kind "1",
// even when it looks like a procedure, as "x.Proc(t)" does.
INSTANTIATE_TEST_SUITE_P(Names, DataFileNameTest,
                         ::testing::Values(NameCase{u"dbo.Proc(p;1)", 5, "dbo.Proc(p;1)", "2"},
                                           NameCase{u"dbo.p", 5, "dbo.Proc(p)", "2"},
                                           NameCase{u"p", 5, "p", "2"},
                                           NameCase{u"a.b.c.p", 5, "a.b.c.p", "2"},
                                           NameCase{u"x.Proc(t)", 1, "x.Proc(t)", "1"},
                                           NameCase{u"dbo.Orders", 0, "dbo.Orders", "1"}));

struct MarkCase {
  const char16_t* qualifiedName;
  std::uint32_t codePage;
  // Empty when no name can be formed, as for a null qualified name.
  std::optional<std::string> openedAs;
};

class DataFileMarkTest : public ::testing::TestWithParam<MarkCase> {};

TEST_P(DataFileMarkTest, ProcMarkIsSoughtAtCharacterStartsOnly) {
  const MarkCase& c = GetParam();
  TableInfo procedure{};
  // The record lies on the stack and borrows the literal, so it must not go to freeRecord.
  procedure.qualifiedName = const_cast<char16_t*>(c.qualifiedName);
  procedure.tableType = TableType_StoredProcedure;
  EXPECT_EQ(dataFileName(procedure, c.codePage), c.openedAs);
}

// U+30B1 is "\x83\x50" in code page 932: its trail byte is a 'P'.
INSTANTIATE_TEST_SUITE_P(
    Marks, DataFileMarkTest,
    ::testing::Values(MarkCase{u"dbo.\u30B1roc(x", 932, std::string("dbo.Proc(\x83\x50roc(x)")},
                      MarkCase{u"dbo.Proc(\u30B1)", 932, std::string("dbo.Proc(\x83\x50)")},
                      MarkCase{nullptr, 932, std::nullopt}));

TEST_F(DataFilesTest, TableInfoIsFetchedAndEverythingGivenBack) {
  ASSERT_EQ(server->openTableInfo(tableNamed(u"dbo.Orders", 1), file, text).code(), 0);
  ASSERT_NE(file.info(), nullptr);
  // The two fields, "id" and "name", that SetUp gives this table.
  EXPECT_EQ(file.info()->fieldCount, 2);
  EXPECT_EQ(file.close(text).code(), 0);
  EXPECT_EQ(file.info(), nullptr);
  EXPECT_EQ(file.handle(), 0u);
  EXPECT_EQ(legacy.outstanding, 0);
  EXPECT_TRUE(legacy.openFiles.empty());
}

TEST_F(DataFilesTest, WithoutFetchTheFileIsClosedAgainAnd8Returned) {
  // Removed before the second driver is initialised, so that this driver finds the entry point
  // absent.
  legacy.removeEntryPoint(OLD_DB::SQLFetchDataFileInfoIndex);
  Driver bare(nullptr, legacy);
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
  ServerHandle* handle = ServerHandle::create(bare);
  DataFile bareFile;
  EXPECT_EQ(handle->openTableInfo(tableNamed(u"dbo.Orders", 1), bareFile, text).code(), 8);
  // The file had already been opened when the fetch turned out to be impossible, so it has to be
  // closed again before 8 is returned.
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 1);
  EXPECT_EQ(bareFile.handle(), 0u);
  EXPECT_TRUE(legacy.openFiles.empty());
  ServerHandle::destroy(handle);
}

TEST_F(DataFilesTest, FailedFetchClosesTheFileAndKeepsItsMessage) {
  legacy.fail(OLD_DB::SQLFetchDataFileInfoIndex, 1, u"unreadable");
  EXPECT_EQ(server->openTableInfo(tableNamed(u"dbo.Orders", 1), file, text).code(), 1);
  // The close that follows the failed fetch shares the error text and must not overwrite it, or
  // the host would lose the reason.
  EXPECT_EQ(text.text(), u"unreadable");
  EXPECT_TRUE(legacy.openFiles.empty());
  EXPECT_EQ(file.info(), nullptr);
}

TEST_F(DataFilesTest, UnrecognisedFileOpensNothing) {
  // The name is not among the tables of SetUp, so the open itself answers 1 and there is nothing
  // to fetch from or to close.
  EXPECT_EQ(server->openTableInfo(tableNamed(u"missing", 1), file, text).code(), 1);
  EXPECT_EQ(legacy.count("SQLFetchDataFileInfo"), 0);
  EXPECT_EQ(legacy.count("SQLCloseDataFile"), 0);
}

TEST_F(DataFilesTest, CloseWithNothingOpenMakesNoCall) {
  // Drops the calls made by SetUp, so that an empty list means close() made none.
  legacy.calls.clear();
  DataFile nothing(driver->legacy(), server->connectionHandle(), 0);
  EXPECT_EQ(nothing.close(text).code(), 0);
  EXPECT_TRUE(legacy.calls.empty());
}

struct AbsentCase {
  OLD_DB::EntryPointIndex absent;
  bool fileStaysOpen;
  bool infoGivenBack;
};

class CloseFallbackTest : public DataFilesTest, public ::testing::WithParamInterface<AbsentCase> {};

TEST_P(CloseFallbackTest, MissingEntryPointsGive8) {
  const AbsentCase& c = GetParam();
  legacy.removeEntryPoint(c.absent);
  Driver bare(nullptr, legacy);
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
  ServerHandle* handle = ServerHandle::create(bare);
  DataFile bareFile;
  ASSERT_EQ(handle->openTableInfo(tableNamed(u"dbo.Orders", 1), bareFile, text).code(), 0);
  // Closing gives the information back first and the file second, and stops at the step it cannot
  // do. Without the free, the information is kept and the file stays open; without the close, the
  // information is gone and the file alone remains.
  EXPECT_EQ(bareFile.close(text).code(), 8);
  EXPECT_EQ(legacy.openFiles.size(), c.fileStaysOpen ? 1u : 0u);
  EXPECT_EQ(bareFile.info() == nullptr, c.infoGivenBack);
  // What the file could not give back goes through the first binding.
  if (!c.infoGivenBack) {
    // The fixture's driver was bound before the entry point was removed, so it can still free
    // this.
    PreQEDataFileInfo* info = bareFile.info();
    driver->legacy().get<OLD_DB::SQLFreeDataFileInfoIndex>()(&info, text.data());
  }
  ServerHandle::destroy(handle);
}

INSTANTIATE_TEST_SUITE_P(
    Absent, CloseFallbackTest,
    ::testing::Values(AbsentCase{OLD_DB::SQLFreeDataFileInfoIndex, true, false},
                      AbsentCase{OLD_DB::SQLCloseDataFileIndex, true, true}));

TEST_F(DataFilesTest, Ver70FetchAndIndexFreePassOnOrGive8) {
  ASSERT_EQ(server->openDataFile(tableNamed(u"p", 5), file, text).code(), 0);
  // Receives the procedure's parameters from the Ver70 fetch, the one call here that hands out two
  // things.
  PreQEParamArray* parameters = nullptr;
  EXPECT_EQ(driver->legacy()
                .call<OLD_DB::SQLFetchDataFileInfoVer70Index>(file.handle(), 1, file.receiveInfo(),
                                                              &parameters, text.data())
                .code(),
            0);
  ASSERT_NE(file.info(), nullptr);
  EXPECT_EQ(file.close(text).code(), 0);

  // Taken from the first binding and used again further down, after other entry points have been
  // removed.
  auto fetchIndex = driver->legacy().get<OLD_DB::SQLFetchDataFileIndexInfoIndex>();
  IndexInfoRecord indexInfo(driver->legacy());
  ASSERT_EQ(fetchIndex(1, nullptr, indexInfo.receive(), text.data()), 0);
  EXPECT_EQ(indexInfo.release(text).code(), 0);
  EXPECT_EQ(legacy.outstanding, 0);

  legacy.removeEntryPoint(OLD_DB::SQLFetchDataFileInfoVer70Index);
  legacy.removeEntryPoint(OLD_DB::SQLFreeDataFileIndexInfoIndex);
  Driver bare(nullptr, legacy);
  DbInitInfo init{0, 0, 0};
  ASSERT_EQ(bare.initialize(&init, nullptr, &error), 0);
  PreQEDataFileInfo* info = nullptr;
  // Through call(), an absent entry point gives 8 instead of a jump through a null pointer.
  EXPECT_EQ(bare.legacy()
                .call<OLD_DB::SQLFetchDataFileInfoVer70Index>(1, 1, &info, &parameters,
                                                              text.data())
                .code(),
            8);
  // Index information a library cannot take back stays with it.
  IndexInfoRecord kept(bare.legacy());
  ASSERT_EQ(fetchIndex(1, nullptr, kept.receive(), text.data()), 0);
  // Read before the release, so the pointer is at hand for the real free whatever the release does
  // to the record.
  PreQEIndexInfo* left = kept.get();
  EXPECT_EQ(kept.release(text).code(), 8);
  // What the library could not take back goes through the first binding.
  driver->legacy().get<OLD_DB::SQLFreeDataFileIndexInfoIndex>()(&left, text.data());
}

}  // namespace
}  // namespace vldb::testing
