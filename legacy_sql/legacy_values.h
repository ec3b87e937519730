// Values in the legacy layouts, and the calendar they count days in.
//
// A legacy date is a day number: the Julian day number minus one (2451544 is
// 1 January 2000), turned into year, month and day with the Julian calendar
// up to 4 October 1582 and the Gregorian calendar from 15 October 1582 on, as
// the driver turns it back. Databases keep dates as text ("YYYY-MM-DD");
// counting days with the same two calendars means a date read and shown
// again keeps its year, month and day. The ten days between the two
// calendars have no day number: reading one is an error, never a shift.
//
// Times are seconds since midnight; date-times both, date first. Numbers and
// currency travel as 64-bit floating values times 100.

#ifndef VLDB_LEGACY_SQL_LEGACY_VALUES_H_
#define VLDB_LEGACY_SQL_LEGACY_VALUES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vldb::legacy_sql {

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
};

// The day number of a date; none for the ten days 5 to 14 October 1582.
std::optional<std::int32_t> dayNumberFromDate(const CalendarDate& date);
CalendarDate dateFromDayNumber(std::int32_t dayNumber);

// "YYYY-MM-DD" (years 0 to 9999, a real day of its month) to a day number;
// none for any other text or a day without a number.
std::optional<std::int32_t> dayNumberFromText(std::string_view text);
// "HH:MM:SS" (hours below 24) to seconds.
std::optional<std::int32_t> secondsFromText(std::string_view text);
// "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DDTHH:MM:SS" to day number and seconds.
std::optional<std::pair<std::int32_t, std::int32_t>> dateTimeFromText(std::string_view text);

// Text forms of the above, as the database keeps them; empty for a day
// number outside years 0 to 9999 or seconds outside one day.
std::string dateText(std::int32_t dayNumber);
std::string timeText(std::int32_t seconds);
std::string dateTimeText(std::int32_t dayNumber, std::int32_t seconds);

// A number or currency value from its legacy form (the value times 100):
// the shortest decimal whose legacy form is exactly `legacy`, so that 0.07,
// which travels as 7.000000000000001, compares as 0.07 again.
double numberFromLegacy(double legacy);

}  // namespace vldb::legacy_sql

#endif  // VLDB_LEGACY_SQL_LEGACY_VALUES_H_
