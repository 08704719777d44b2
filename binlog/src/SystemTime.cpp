/*
 * Adds a duration to a calendar time by turning the date into a day number, adding in milliseconds
 * and turning the result back. The two conversions are inverses and must keep the same March-based
 * year and the same 719468-day shift.
 */
#include "SystemTime.h"

namespace binlog {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (the usual
// era-of-400-years method, March-based years so February comes last).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count to the year before: 1970-01-01 becomes year 1969, era 4, yoe 369,
  // doy 306, and the result is 0.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Division truncates toward zero, so negative values are shifted first to round down, which
  // keeps doe within 0..146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

}  // namespace

bool IsValidSystemTime(const SYSTEMTIME& t) {
  // The day is not checked against the month, and the year and day of the week are not looked at.
  return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour < 24 && t.wMinute < 60 &&
         t.wSecond < 60 && t.wMilliseconds < 1000;
}

SYSTEMTIME AddNanoseconds(const SYSTEMTIME& t, uint64_t ns) {
  constexpr int64_t kMsPerDay = 86400000;
  // 2^64 ns is about 213 million days: milliseconds fit in int64 easily.
  const int64_t startMs = DaysFromCivil(t.wYear, t.wMonth, t.wDay) * kMsPerDay +
                          ((t.wHour * 60 + t.wMinute) * 60 + t.wSecond) * int64_t{1000} + t.wMilliseconds;
  const int64_t ms = startMs + static_cast<int64_t>(ns / 1000000);
  int64_t days = ms / kMsPerDay;
  int64_t rest = ms % kMsPerDay;
  // Before 1970 the remainder can be negative: -1 ms becomes day -1 with 86399999 ms, the last
  // millisecond of 1969-12-31.
  if (rest < 0) rest += kMsPerDay, --days;
  int64_t year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  SYSTEMTIME out{};
  out.wYear = static_cast<uint16_t>(year);
  out.wMonth = static_cast<uint16_t>(month);
  out.wDay = static_cast<uint16_t>(day);
  // The +7 keeps the sum positive for negative days: day -1 gives 10 % 7 = 3, a Wednesday.
  out.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  out.wHour = static_cast<uint16_t>(rest / 3600000);
  out.wMinute = static_cast<uint16_t>(rest / 60000 % 60);
  out.wSecond = static_cast<uint16_t>(rest / 1000 % 60);
  out.wMilliseconds = static_cast<uint16_t>(rest % 1000);
  return out;
}

}  // namespace binlog
