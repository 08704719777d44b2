// Clocks, sleeping and calendar conversions.
#pragma once

#include <cstdint>
#include <ctime>

namespace qlv::platform {

// Calendar time as plain fields (month 1-12, day of week 0 = Sunday).
struct SystemTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t DayOfWeek = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Milliseconds = 0;
};

// 100 ns since 1601-01-01 00:00:00 UTC.
struct FileTime {
  uint64_t Ticks = 0;
};
// FileTime ticks of 1970-01-01 00:00:00 UTC.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ull;

// Current UTC time as a FileTime.
FileTime NowFileTime();
// Current UTC time in whole seconds since 1970.
int64_t NowUnixSeconds();
// Microseconds of a monotonic clock.
uint64_t SteadyMicros();
void SleepMs(uint32_t milliseconds);

// Local / UTC calendar time of seconds since 1970; false when the C library
// cannot convert them.
bool LocalTime(int64_t seconds, std::tm* out);
bool UtcTime(int64_t seconds, std::tm* out);
// Seconds since 1970 of a local calendar time (fields normalised, tm_isdst
// -1 lets the library decide). -1 when it cannot be converted or lies
// before 1970-01-01 00:00:00 UTC (glibc itself would give negative seconds).
int64_t MakeLocalTime(std::tm* fields);

// FileTime <-> SystemTime (UTC); false for a time before 1601 or after 30827.
bool FileTimeToSystemTime(const FileTime& ft, SystemTime* st);
bool SystemTimeToFileTime(const SystemTime& st, FileTime* ft);

}  // namespace qlv::platform
