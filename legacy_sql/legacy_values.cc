// The two calendars of the day numbers, the text forms databases keep, and
// the way back from the legacy number layout.

#include "legacy_values.h"

#include <cstdio>
#include <cstdlib>

namespace vldb::legacy_sql {
namespace {

// 4 October 1582 is 2299160, so day numbers run on without a gap where the dates jump.
constexpr std::int32_t kFirstGregorianJulianDay = 2299161;  // 15 October 1582

bool before(const CalendarDate& a, int y, int m, int d) {
  if (a.year != y) return a.year < y;
  if (a.month != m) return a.month < m;
  return a.day < d;
}

bool gregorianLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// In the calendar of the date's own time: Julian leap years before 1583.
int daysInMonth(int year, int month) {
  // `month` must already be 1 to 12, as it indexes this table.
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 29 February 1500 therefore exists, while 29 February 1700 does not.
  const bool leap = year > 1582 ? gregorianLeap(year) : year % 4 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// `*value` is written only when all `count` characters are digits.
bool digits(std::string_view text, std::size_t at, std::size_t count, int* value) {
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = v;
  return true;
}

}  // namespace

// Years are counted from March, so the leap day falls last and (153 * m + 2) / 5 gives the days
// before month m. For 1 January 2000, a = 1, y = 6799 and m = 10, giving Julian day 2451545 and
// day number 2451544. Month and day are not checked here.
std::optional<std::int32_t> dayNumberFromDate(const CalendarDate& date) {
  const long long a = (14 - date.month) / 12;
  const long long y = date.year + 4800LL - a;
  const long long m = date.month + 12 * a - 3;
  long long julianDay;
  if (!before(date, 1582, 10, 15)) {
    julianDay = date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
  } else if (before(date, 1582, 10, 5)) {
    // The Julian calendar has no century rule, hence no y / 100 or y / 400 terms.
    julianDay = date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - 32083;
  } else {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(julianDay - 1);
}

// Reverses dayNumberFromDate by peeling off centuries (b), years (d) and March-based months (m).
// The divisions truncate, so the order of multiplying and dividing matters. Day number 2451544
// gives b = 67, d = 99, e = 306 and m = 10, which is 1 January 2000.
CalendarDate dateFromDayNumber(std::int32_t dayNumber) {
  const long long julianDay = static_cast<long long>(dayNumber) + 1;
  long long b, c;
  if (julianDay >= kFirstGregorianJulianDay) {
    const long long a = julianDay + 32044;
    b = (4 * a + 3) / 146097;
    c = a - 146097 * b / 4;
  } else {
    // Julian centuries are all alike, so none are split off and d counts all the years.
    b = 0;
    c = julianDay + 32082;
  }
  const long long d = (4 * c + 3) / 1461;
  const long long e = c - 1461 * d / 4;
  const long long m = (5 * e + 2) / 153;
  CalendarDate out;
  out.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  // m / 10 is 1 only for January and February, which belong to the next calendar year.
  out.month = static_cast<int>(m + 3 - 12 * (m / 10));
  out.year = static_cast<int>(100 * b + d - 4800 + m / 10);
  return out;
}

std::optional<std::int32_t> dayNumberFromText(std::string_view text) {
  CalendarDate date;
  // The length is tested first, so the fixed positions can be indexed.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, &date.year) ||
      !digits(text, 5, 2, &date.month) || !digits(text, 8, 2, &date.day)) {
    return std::nullopt;
  }
  // The month range must be tested before daysInMonth uses it.
  if (date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > daysInMonth(date.year, date.month)) {
    return std::nullopt;
  }
  // 5 to 14 October 1582 pass the checks above and get none here.
  return dayNumberFromDate(date);
}

// 24:00:00 and a 60th second are refused, so the largest result is 86399.
std::optional<std::int32_t> secondsFromText(std::string_view text) {
  int h, m, s;
  if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !digits(text, 0, 2, &h) ||
      !digits(text, 3, 2, &m) || !digits(text, 6, 2, &s) || h > 23 || m > 59 || s > 59) {
    return std::nullopt;
  }
  return h * 3600 + m * 60 + s;
}

std::optional<std::pair<std::int32_t, std::int32_t>> dateTimeFromText(std::string_view text) {
  if (text.size() != 19 || (text[10] != ' ' && text[10] != 'T')) return std::nullopt;
  std::optional<std::int32_t> day = dayNumberFromText(text.substr(0, 10));
  std::optional<std::int32_t> seconds = secondsFromText(text.substr(11));
  if (!day || !seconds) return std::nullopt;
  return std::make_pair(*day, *seconds);
}

std::string dateText(std::int32_t dayNumber) {
  CalendarDate date = dateFromDayNumber(dayNumber);
  // Four-digit years keep the text at the ten characters dayNumberFromText expects.
  if (date.year < 0 || date.year > 9999) return std::string();
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  return text;
}

std::string timeText(std::int32_t seconds) {
  if (seconds < 0 || seconds >= 86400) return std::string();
  char text[16];
  // 45296 becomes 12:34:56.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::string dateTimeText(std::int32_t dayNumber, std::int32_t seconds) {
  std::string date = dateText(dayNumber);
  std::string time = timeText(seconds);
  if (date.empty() || time.empty()) return std::string();
  return date + " " + time;
}

// Tries ever more digits until one converts back exactly: 1250 fails with one and two digits, then
// 12.5 * 100 matches. Seventeen digits are enough to identify any double.
double numberFromLegacy(double legacy) {
  const double plain = legacy / 100;
  char text[40];
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, plain);
    const double candidate = std::strtod(text, nullptr);
    if (candidate * 100 == legacy) return candidate;
  }
  // No candidate matched, as with NaN, which equals nothing.
  return plain;
}

}  // namespace vldb::legacy_sql
