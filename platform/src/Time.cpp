#include "qlv/platform/Time.h"

#include <chrono>
#include <thread>

namespace qlv::platform {

FileTime NowFileTime() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  FileTime ft;
  ft.Ticks = kFileTimeUnixEpoch + static_cast<uint64_t>(ts.tv_sec) * 10000000ull +
             static_cast<uint64_t>(ts.tv_nsec) / 100u;
  return ft;
}

int64_t NowUnixSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec);
}

uint64_t SteadyMicros() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void SleepMs(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

bool LocalTime(int64_t seconds, std::tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return ::localtime_r(&t, out) != nullptr;
}

bool UtcTime(int64_t seconds, std::tm* out) {
  time_t t = static_cast<time_t>(seconds);
  return ::gmtime_r(&t, out) != nullptr;
}

int64_t MakeLocalTime(std::tm* fields) {
  time_t t = std::mktime(fields);
  // glibc gives negative seconds for times before 1970; callers rely on
  // such times being refused with -1.
  if (t < 0) return -1;
  return static_cast<int64_t>(t);
}

namespace {
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
}  // namespace

bool FileTimeToSystemTime(const FileTime& ft, SystemTime* st) {
  const uint64_t ms = ft.Ticks / 10000u;
  const int64_t secs1601 = static_cast<int64_t>(ms / 1000u);
  // Seconds between 1601-01-01 and 1970-01-01.
  const int64_t unixSecs = secs1601 - 11644473600ll;
  std::tm tm{};
  if (!UtcTime(unixSecs, &tm)) return false;
  if (tm.tm_year + 1900 > 30827) return false;
  st->Year = static_cast<uint16_t>(tm.tm_year + 1900);
  st->Month = static_cast<uint16_t>(tm.tm_mon + 1);
  st->DayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st->Day = static_cast<uint16_t>(tm.tm_mday);
  st->Hour = static_cast<uint16_t>(tm.tm_hour);
  st->Minute = static_cast<uint16_t>(tm.tm_min);
  st->Second = static_cast<uint16_t>(tm.tm_sec);
  st->Milliseconds = static_cast<uint16_t>(ms % 1000u);
  return true;
}

bool SystemTimeToFileTime(const SystemTime& st, FileTime* ft) {
  if (st.Year < 1601 || st.Year > 30827 || st.Month < 1 || st.Month > 12 || st.Day < 1 || st.Day > 31 ||
      st.Hour > 23 || st.Minute > 59 || st.Second > 59 || st.Milliseconds > 999)
    return false;
  const int64_t days = DaysFromCivil(st.Year, st.Month, st.Day) + 134774;  // days 1601 -> 1970
  const int64_t secs = days * 86400 + st.Hour * 3600 + st.Minute * 60 + st.Second;
  ft->Ticks = static_cast<uint64_t>(secs) * 10000000ull + uint64_t{st.Milliseconds} * 10000u;
  return true;
}

}  // namespace qlv::platform
