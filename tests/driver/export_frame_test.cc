// The frame of an export over the scripted library: the language step with
// the connection's code, typed calls that answer "not supported" without a
// call when the entry point is absent, and the end of the export carrying
// the call's message to the host.

#include <gmock/gmock.h>

#include "driver/driver_fixture.h"
#include "driver/export_frame.h"
#include "driver/server_handle.h"

namespace vldb::testing {
namespace {

class ExportFrameTest : public DriverTest {
 protected:
  ~ExportFrameTest() override { ServerHandle::destroy(server); }

  void start() {
    ASSERT_EQ(initialize(), 0);
    server = ServerHandle::create(*driver);
    legacy.calls.clear();
  }

  ServerHandle* server = nullptr;
};

TEST_F(ExportFrameTest, LanguageStepUsesTheConnectionsCodeOrNone) {
  start();
  server->setLanguageCode(u"fr");
  { ExportFrame frame(*driver, server, &error); }
  ASSERT_EQ(legacy.count("SetPLangCode"), 1);
  EXPECT_EQ(legacy.last("SetPLangCode")->arguments[0], "fr");
  { ExportFrame frame(*driver, static_cast<const ServerHandle*>(nullptr), &error); }
  { ExportFrame frame(*driver, u"", &error); }
  EXPECT_EQ(legacy.count("SetPLangCode"), 1);
  { ExportFrame frame(*driver, u"de-DE", &error); }
  EXPECT_EQ(legacy.last("SetPLangCode")->arguments[0], "de-DE");
}

TEST_F(ExportFrameTest, AbsentEntryPointAnswersNotSupportedWithoutACall) {
  legacy.removeEntryPoint(OLD_DB::SQLGetCapabilityIndex);
  start();
  ExportFrame frame(*driver, server, &error);
  std::int32_t answer = 0;
  const LegacyResult result =
      frame.call<OLD_DB::SQLGetCapabilityIndex>(server->logonRecord(), 0, 2, &answer);
  EXPECT_TRUE(result.notSupported());
  EXPECT_EQ(legacy.count("SQLGetCapability"), 0);
  EXPECT_EQ(frame.finish(result), DbError_NotSupported);
}

TEST_F(ExportFrameTest, FinishCarriesTheCallsMessageOnlyForAFailure) {
  start();
  ExportFrame frame(*driver, server, &error);
  std::int32_t answer = 0;
  EXPECT_EQ(frame.finish(frame.call<OLD_DB::SQLGetCapabilityIndex>(server->logonRecord(), 0, 2,
                                                                    &answer)),
            DbError_Success);
  EXPECT_EQ(error, nullptr);

  legacy.fail(OLD_DB::SQLGetCapabilityIndex, OLD_DB::physDbFailed, u"refused");
  const LegacyResult result =
      frame.call<OLD_DB::SQLGetCapabilityIndex>(server->logonRecord(), 0, 2, &answer);
  EXPECT_EQ(result, LegacyResult(OLD_DB::physDbFailed));
  EXPECT_EQ(frame.finish(result), DbError_GeneralFailure);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, DbError_GeneralFailure);
  EXPECT_EQ(takeMessage(), u"refused");
}

}  // namespace
}  // namespace vldb::testing
