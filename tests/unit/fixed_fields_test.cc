// Text in fixed-size fields: bounded reads of narrow and UTF-16 fields, and
// copies into narrow fields that never split a character.

#include "support/fixed_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vldb {
namespace {

TEST(FixedFieldsTest, NarrowFieldIsReadWithinItsBounds) {
  // The field is followed by text that must never be read.
  const char memory[] = {'a', 'b', 'c', 'd', 'X', 'Y', 0};
  const char withNul[] = {'a', 'b', 0, 'd'};
  EXPECT_EQ(fixedFieldText(memory, 4), "abcd");
  EXPECT_EQ(fixedFieldText(withNul, 4), "ab");
  EXPECT_EQ(fixedFieldText(memory, 0), "");
  EXPECT_EQ(fixedFieldText(nullptr, 128), "");
}

TEST(FixedFieldsTest, WideFieldIsReadWithinItsBounds) {
  // The field is followed by text that must never be read.
  const char16_t memory[] = {u'a', u'b', u'c', u'd', u'X', u'Y', 0};
  const char16_t withNul[] = {u'a', u'b', 0, u'd'};
  EXPECT_EQ(fromFixedField(memory, 4), u"abcd");
  EXPECT_EQ(fromFixedField(withNul, 4), u"ab");
  EXPECT_EQ(fromFixedField(memory, 0), u"");
  EXPECT_EQ(fromFixedField(nullptr, 511), u"");
}

struct BoundedCase {
  std::uint32_t codePage;
  std::string source;
  std::size_t capacity;
  std::string expected;
};

class BoundedCopyTest : public ::testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedCopyTest, NeverSplitsAMultiByteCharacter) {
  const BoundedCase& c = GetParam();
  std::vector<char> destination(c.capacity + 4, '#');
  ASSERT_EQ(boundedCopy(destination.data(), c.source.c_str(), c.capacity, c.codePage),
            destination.data());
  EXPECT_EQ(std::string(destination.data()), c.expected);
  EXPECT_EQ(destination[c.capacity], '#') << "nothing written past the capacity";
}

// "\x82\xa0" (932), "\xb0\xa1" (936) and "\xa4\x40" (950) are one character each.
INSTANTIATE_TEST_SUITE_P(
    AtTheBoundary, BoundedCopyTest,
    ::testing::Values(BoundedCase{932, "a\x82\xa0", 3, "a"},
                      BoundedCase{932, "a\x82\xa0", 4, "a\x82\xa0"},
                      BoundedCase{936, "ab\xb0\xa1", 4, "ab"},
                      BoundedCase{936, "ab\xb0\xa1", 5, "ab\xb0\xa1"},
                      BoundedCase{950, "\xa4\x40\xa4\x40", 4, "\xa4\x40"},
                      BoundedCase{950, "\xa4\x40\xa4\x40", 5, "\xa4\x40\xa4\x40"},
                      // UTF-8: "é" is two bytes, "日" three; neither is cut.
                      BoundedCase{65001, "a\xc3\xa9", 3, "a"},
                      BoundedCase{65001, "a\xc3\xa9", 4, "a\xc3\xa9"},
                      BoundedCase{65001, "\xe6\x97\xa5x", 3, ""},
                      BoundedCase{65001, "\xe6\x97\xa5x", 4, "\xe6\x97\xa5"},
                      BoundedCase{1252, "abc", 3, "ab"},
                      BoundedCase{1252, "abc", 1, ""}));

TEST(BoundedCopy, NullDestinationOrNoCapacityWritesNothing) {
  char destination[4] = "xyz";
  EXPECT_EQ(boundedCopy(nullptr, "a", 4, 0), nullptr);
  EXPECT_EQ(boundedCopy(destination, "a", 0, 0), nullptr);
  EXPECT_STREQ(destination, "xyz");
  EXPECT_EQ(boundedCopy(destination, nullptr, 4, 0), destination);
  EXPECT_STREQ(destination, "");
}

}  // namespace
}  // namespace vldb
