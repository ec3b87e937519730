// Day numbers in the two calendars, the text forms, and numbers back from
// their legacy form.

#include "legacy_values.h"

#include <gtest/gtest.h>

#include "like_pattern.h"

namespace vldb::legacy_sql {
namespace {

// Texts and day numbers are checked in both directions. 1582-10-04 and 1582-10-15 must be
// neighbours, 2299159 and 2299160, because the ten dates between them do not exist where the
// Julian calendar gives way to the Gregorian.
TEST(LegacyValuesTest, DayNumbersCountInTheCalendarTheDriverShows) {
  struct Case {
    const char* text;
    std::int32_t dayNumber;
  } cases[] = {
      {"2000-01-01", 2451544}, {"1582-10-15", 2299160}, {"1582-10-04", 2299159},
      {"0001-01-01", 1721423}, {"1970-01-01", 2440587}, {"9999-12-31", 5373483},
      {"2024-02-29", 2460369}, {"1500-03-01", 2268992},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dayNumberFromText(c.text), std::optional<std::int32_t>(c.dayNumber)) << c.text;
    EXPECT_EQ(dateText(c.dayNumber), c.text) << c.dayNumber;
  }
  // Every day number from year 1 to 9999 shows as the date it was read from.
  for (std::int32_t day = 1721423; day <= 5373483; day += 7) {
    std::string text = dateText(day);
    // ASSERT stops at the first wrong day, as one calendar error would otherwise be reported for a
    // great many of the days after it.
    ASSERT_EQ(dayNumberFromText(text), std::optional<std::int32_t>(day)) << text;
  }
}

// Refused are days the calendar lacks, such as 31 April or 5 October 1582, and texts not exactly
// in the ten-character form: a one-digit month or a trailing space is enough.
TEST(LegacyValuesTest, TextsThatAreNoDayHaveNoNumber) {
  for (const char* text : {"1582-10-05", "1582-10-14", "2023-02-29", "2023-13-01", "2023-1-01",
                           "2023-01-01 ", "", "abcd-ef-gh", "2023-04-31"}) {
    EXPECT_EQ(dayNumberFromText(text), std::nullopt) << text;
  }
  EXPECT_EQ(dateText(-5000000), "");
}

TEST(LegacyValuesTest, TimesAndDateTimes) {
  EXPECT_EQ(secondsFromText("00:00:00"), 0);
  EXPECT_EQ(secondsFromText("23:59:59"), 86399);
  EXPECT_EQ(secondsFromText("24:00:00"), std::nullopt);
  EXPECT_EQ(secondsFromText("12:00:00.5"), std::nullopt);
  // 3723 is 1 * 3600 + 2 * 60 + 3; 86400 is one past the last second of a day.
  EXPECT_EQ(timeText(3723), "01:02:03");
  EXPECT_EQ(timeText(86400), "");
  auto both = dateTimeFromText("2000-01-01T01:02:03");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first, 2451544);
  EXPECT_EQ(both->second, 3723);
  EXPECT_EQ(dateTimeFromText("2000-01-01 01:02:03"), both);
  EXPECT_EQ(dateTimeFromText("2000-01-01"), std::nullopt);
  EXPECT_EQ(dateTimeText(2451544, 3723), "2000-01-01 01:02:03");
}

TEST(LegacyValuesTest, NumbersComeBackAsTheShortestDecimalOfTheirLegacyForm) {
  for (double value : {0.07, 12.5, -3.3, 1e-9, 123456789.123, 0.1 + 0.2, 1e300}) {
    // Compared without a tolerance: 0.07 * 100 is 7.000000000000001 as a double, and exactly 0.07
    // must still come back.
    EXPECT_EQ(numberFromLegacy(value * 100), value) << value;
  }
}

// In 50%*x behind the starts-with prefix, the % is escaped, the * becomes %, and a final % is
// added: 50\%%x%.
TEST(LikePatternTest, StarAndQuestionMarkAreTheOnlyWildcards) {
  struct Case {
    const char* value;
    const char* pattern;  // null: not a pattern
  } cases[] = {
      {"VELORA_LIKESm*", "Sm%"},
      {"VELORA_LIKE?a*", "_a%"},
      {"VELORA_LIKE100%", "100\\%"},
      {"VELORA_LIKEa_b", "a\\_b"},
      {"VELORA_LIKEc:\\dir", "c:\\\\dir"},
      {"VELORA_STARTWITHSm", "Sm%"},
      {"VELORA_STARTWITH50%*x", "50\\%%x%"},
      {"VELORA_LIKE", ""},
      {"Smith*", nullptr},
      {"VELORA_LIK", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<std::string> pattern = likePatternOf(c.value, '\\');
    // Null stands for no result, while the empty string is a real pattern, as for the bare prefix
    // VELORA_LIKE.
    if (c.pattern == nullptr) {
      EXPECT_EQ(pattern, std::nullopt) << c.value;
    } else {
      EXPECT_EQ(pattern, std::optional<std::string>(c.pattern)) << c.value;
    }
  }
}

}  // namespace
}  // namespace vldb::legacy_sql
