// The mapping of legacy results and the error records handed to the host.

#include <gtest/gtest.h>

#include "driver/errors.h"
#include "support/host_memory.h"

namespace vldb {
namespace {

// Checks how legacy result codes become driver codes and how a failure becomes an error record for
// the host. A result is mapped first; zero ends the conversion without a record, and other codes
// get a record with its own message that the caller must free. Tests that inject allocation
// failures switch them off again before they check the outcome.
TEST(ErrorsTest, EveryLegacyResultMapsOntoItsCode) {
  // The rows past 18, the negative one and both int32 limits stand for unknown codes, which map to
  // 11 like several known ones. Legacy 0 and 16 both mean success.
  const std::pair<OLD_DB::PhysDbError, DbError> cases[] = {
      {0, 0},    {1, 11},   {2, 10},   {3, 220},   {4, 222},  {5, 221},  {6, 202},
      {7, 11},   {8, 13},   {9, 1},    {10, 210},  {11, 11},  {12, 202}, {13, 11},
      {14, 11},  {15, 300}, {16, 0},   {17, 20},   {18, 11},  {42, 11},  {-1, 11},
      {INT32_MIN, 11}, {INT32_MAX, 11}};
  for (auto [legacy, expected] : cases)
    EXPECT_EQ(mapLegacyResult(LegacyResult(legacy)), expected) << legacy;
}

TEST(ErrorsTest, SuccessMakesNoRecordAndLeavesTheOutPointer) {
  LegacyErrorText text;
  ErrorInfo sentinel{};
  // Starts at a real address, so a conversion that wrote even a null on success would be noticed.
  ErrorInfo* out = &sentinel;
  EXPECT_EQ(convertLegacyResult(LegacyResult(16), text, &out), 0);
  EXPECT_EQ(out, &sentinel);
}

TEST(ErrorsTest, RecordCarriesCodeAndMessageEvenWhenEmpty) {
  LegacyErrorText text;
  ErrorInfo* out = nullptr;
  EXPECT_EQ(convertLegacyResult(LegacyResult(3), text, &out), 220);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->next, nullptr);
  EXPECT_EQ(out->code, 220);
  ASSERT_NE(out->message, nullptr);
  EXPECT_EQ(std::u16string(out->message), u"");
  EXPECT_EQ(out->reserved, 0);
  freeErrorInfo(out);
}

TEST(ErrorsTest, UnterminatedMessageIsReadWithinItsBuffer) {
  LegacyErrorText text;
  // Fills the whole buffer and leaves no terminator, so the length must come from kUnits.
  std::fill(text.data(), text.data() + LegacyErrorText::kUnits, u'x');
  ErrorInfo* out = nullptr;
  EXPECT_EQ(convertLegacyResult(LegacyResult(-1), text, &out), 11);
  EXPECT_EQ(std::u16string(out->message), std::u16string(LegacyErrorText::kUnits, u'x'));
  freeErrorInfo(out);
}

TEST(ErrorsTest, NoMemoryForTheRecordGivesTenAndNoRecord) {
  LegacyErrorText text;
  text.set(u"boom");
  for (long successes : {0L, 1L}) {  // the record, then its message
    // A junk pointer, so the null expected below has to be written by the failing call.
    ErrorInfo* out = reinterpret_cast<ErrorInfo*>(1);
    failHostAllocationAfter(successes);
    EXPECT_EQ(convertLegacyResult(LegacyResult(1), text, &out), 10);
    failHostAllocationAfter(-1);
    EXPECT_EQ(out, nullptr);
  }
}

TEST(ErrorsTest, FreeingWalksTheWholeChain) {
  LegacyErrorText text;
  text.set(u"first");
  ErrorInfo* first = nullptr;
  ErrorInfo* second = nullptr;
  convertLegacyResult(LegacyResult(1), text, &first);
  convertLegacyResult(LegacyResult(2), text, &second);
  first->next = second;
  freeErrorInfo(first);  // the sanitizers see a leak if the second stays
  freeErrorInfo(nullptr);
}

}  // namespace
}  // namespace vldb
