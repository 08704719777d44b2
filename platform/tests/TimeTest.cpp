/*
 * Checks conversions between Unix seconds, broken-down local and UTC time, and 100-nanosecond
 * file-time ticks, plus the clocks. The fixture pins the process-wide time zone before each test
 * and restores it afterwards, so expected local hours don't depend on the machine.
 */
#include "qlv/platform/Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qlv::platform {
namespace {

class TimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) {
      hadTz_ = true;
      // Copied because the setenv below may invalidate the pointer getenv returned.
      oldTz_ = tz;
    }
    setenv("TZ", "XET-2", 1);  // two hours east of UTC, no daylight saving
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Tells an unset TZ from an empty one, so TearDown restores either exactly.
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(TimeTest, LocalAndUtcConversions) {
  std::tm local{}, utc{};
  ASSERT_TRUE(LocalTime(1600000000, &local));
  ASSERT_TRUE(UtcTime(1600000000, &utc));
  EXPECT_EQ(local.tm_hour, 14);
  EXPECT_EQ(utc.tm_hour, 12);
  std::tm fields = local;
  fields.tm_isdst = -1;
  EXPECT_EQ(MakeLocalTime(&fields), 1600000000);
}

TEST_F(TimeTest, MakeLocalTimeRefusesTimesBefore1970) {
  std::tm fields{};
  fields.tm_year = 69;
  fields.tm_mon = 11;
  fields.tm_mday = 31;
  fields.tm_isdst = -1;
  EXPECT_EQ(MakeLocalTime(&fields), -1);
  fields = std::tm{};
  fields.tm_year = 70;
  fields.tm_mday = 1;
  fields.tm_hour = 1;  // 1970-01-01 01:00 local is still 1969 in UTC
  fields.tm_isdst = -1;
  EXPECT_EQ(MakeLocalTime(&fields), -1);
  // 02:00 local is 00:00 UTC, so the first accepted result is 0, distinct from the refusal value
  // -1.
  fields.tm_hour = 2;
  EXPECT_EQ(MakeLocalTime(&fields), 0);
}

TEST_F(TimeTest, FileTimeAndSystemTime) {
  SystemTime st;
  ASSERT_TRUE(FileTimeToSystemTime(FileTime{kFileTimeUnixEpoch + 16000000001234567ull}, &st));
  EXPECT_EQ(st.Year, 2020);
  EXPECT_EQ(st.Month, 9);
  EXPECT_EQ(st.Day, 13);
  EXPECT_EQ(st.DayOfWeek, 0);
  EXPECT_EQ(st.Hour, 12);
  EXPECT_EQ(st.Minute, 26);
  EXPECT_EQ(st.Second, 40);
  EXPECT_EQ(st.Milliseconds, 123);
  FileTime back;
  ASSERT_TRUE(SystemTimeToFileTime(st, &back));
  // The 1234567 ticks past the second are 123.4567 ms; SystemTime holds whole milliseconds, so
  // 4567 ticks are lost on the way back.
  EXPECT_EQ(back.Ticks, kFileTimeUnixEpoch + 16000000001230000ull);

  ASSERT_TRUE(FileTimeToSystemTime(FileTime{0}, &st));
  EXPECT_EQ(st.Year, 1601);
  EXPECT_EQ(st.Month, 1);
  EXPECT_EQ(st.Day, 1);
  ASSERT_TRUE(SystemTimeToFileTime(st, &back));
  EXPECT_EQ(back.Ticks, 0u);

  // Copied from a value that just converted, leaving the month as the sole reason for refusal.
  SystemTime bad = st;
  bad.Month = 13;
  EXPECT_FALSE(SystemTimeToFileTime(bad, &back));
}

TEST_F(TimeTest, ClocksMoveForward) {
  const uint64_t before = SteadyMicros();
  SleepMs(2);
  EXPECT_GE(SteadyMicros() - before, 2000u);
  const FileTime now = NowFileTime();
  // Ticks become whole seconds; the tolerance covers truncation and the gap between the two clock
  // reads.
  EXPECT_NEAR(static_cast<double>((now.Ticks - kFileTimeUnixEpoch) / 10000000ull),
              static_cast<double>(NowUnixSeconds()), 2.0);
}

}  // namespace
}  // namespace qlv::platform
