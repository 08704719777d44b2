/*
 * Pins down a timestamp that counts 100 ns ticks from the 1970 UTC epoch and converts to and from
 * text by a form number. Values go in through Set, SetNow or FromString and are read back through
 * ToString or the getters, so a wrong conversion shows in either direction. Calendar text is local
 * time, which is why the fixture swaps the process-wide time zone around each test. TraceCapture
 * collects the warnings that refused values are expected to leave.
 */
#include "qlv/HiResDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "qlv/Trace.h"

namespace qlv {
namespace {

// Every test runs in a fixed zone two hours east of UTC, without daylight
// saving, so the local forms are the same on every machine.
class HiResDateTimeTest : public ::testing::Test {
 protected:
  // The old TZ is copied into a string before setenv, because the pointer from getenv need not
  // stay valid after the environment changes. hadTz_ keeps "not set" apart from "set to empty". In
  // the POSIX notation the sign is reversed: XET-2 lies two hours east.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
    setenv("TZ", "XET-2", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    // Without this call the C library could keep using the test zone after TZ is restored.
    tzset();
  }
  // A negative result is turned into text such as "<-1>", so a failed conversion shows up in the
  // comparison instead of an unreliable buffer.
  static std::string Text(const HiResDateTime& t, uint32_t form) {
    char buf[64];
    int n = t.ToString(buf, sizeof buf, form);
    return n < 0 ? "<" + std::to_string(n) + ">" : std::string(buf);
  }
  bool hadTz_ = false;
  std::string oldTz_;
};

constexpr uint64_t kSample = 16000000001234567ull;  // 2020-09-13 12:26:40 UTC + 0.1234567 s

TEST_F(HiResDateTimeTest, AllFormsOfSample) {
  HiResDateTime t(kSample);
  // The remainder of 1234567 ticks prints as 123 ms, 456 us and 700 ns; form 4 stops at
  // microseconds and drops the 700. Form 15 is in UTC (12:26:40), while the other calendar forms
  // are local (14:26:40). Forms 17 and 4294967295 give the same text as form 2.
  const std::pair<uint32_t, const char*> forms[] = {
      {0, "1600000000"},
      {1, "0x5F5E1000"},
      {2, "2020-09-13T14:26:40"},
      {3, "14:26:40.123456.700"},
      {4, "14:26:40.123.456"},
      {5, "14:26:40.123456"},
      {6, "14:26:40.123"},
      {7, "1600000000123456700"},
      {8, "2020-09-13 14:26:40.123"},
      {9, "2020-09-13 14:26:40.123456.700"},
      {10, "2020-09-13 14:26:40"},
      {11, "13-09-2020 14:26:40"},
      {12, "2020-09-13"},
      {13, "13-09-2020"},
      {14, "14:26:40"},
      {15, "Sun Sep 13 12:26:40 2020"},
      {16, "0x38d7ea4c7ad687"},
      {17, "2020-09-13T14:26:40"},
      {4294967295u, "2020-09-13T14:26:40"},
  };
  for (const auto& [form, text] : forms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(Text(t, form), text);
  }
  char buf[64];
  // Form 10 returns the 19 characters written, without the terminator, but form 15 returns 1, so
  // the result is not a length for every form.
  EXPECT_EQ(t.ToString(buf, sizeof buf, 10), 19);
  EXPECT_EQ(t.ToString(buf, sizeof buf, 15), 1);
}

TEST_F(HiResDateTimeTest, TickZeroAndSmallTicks) {
  HiResDateTime t;
  EXPECT_TRUE(t.Set(0));
  EXPECT_EQ(Text(t, 0), "0");
  EXPECT_EQ(Text(t, 1), "0x0");
  // Form 7 is nanoseconds, the tick count followed by two zeros, so zero ticks come out as "000".
  EXPECT_EQ(Text(t, 7), "000");
  EXPECT_EQ(Text(t, 16), "0x0");
  EXPECT_EQ(Text(t, 15), "Thu Jan 01 00:00:00 1970");
  // 15 ticks are 1.5 us: one whole microsecond, with the half printed as 500 ns.
  EXPECT_TRUE(t.Set(15));
  EXPECT_EQ(t.GetMicroseconds(), 1u);
  EXPECT_EQ(Text(t, 3), "02:00:00.000001.500");
  EXPECT_EQ(Text(t, 9), "1970-01-01 02:00:00.000001.500");
}

TEST_F(HiResDateTimeTest, RefusedValuesLeaveCleanZero) {
  TraceCapture cap;
  HiResDateTime t(kSample);
  // The last accepted tick: divided by 10000000 it gives 32535158399 s, with the remainder at its
  // maximum of 9999999. One tick more starts the next second and is refused below.
  EXPECT_TRUE(t.Set(325351583999999999ull));
  EXPECT_EQ(t.GetSeconds(), HiResDateTime::kMaxSeconds);

  t.Set(kSample);
  EXPECT_FALSE(t.Set(325351584000000000ull));
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"Warning : Invalid DateNum 325351584000000000 (nSec out of Bounds)"});
  EXPECT_EQ(t.GetTicks(), 0u);
  // A refusal zeroes the broken-down time as well; the epoch itself would give a tm_year of 70.
  EXPECT_EQ(t.GetLocalTime().tm_year, 0);  // not the old local time
  EXPECT_EQ(t.GetLocalTime().tm_mday, 0);

  cap.Clear();
  t.Set(kSample);
  // kNoTime is refused and zeroes the value like any out-of-range number, but leaves no warning.
  EXPECT_FALSE(t.Set(HiResDateTime::kNoTime));
  EXPECT_TRUE(cap.Lines().empty());
  EXPECT_EQ(t.GetTicks(), 0u);
  EXPECT_EQ(t.GetRemainder(), 0);
}

TEST_F(HiResDateTimeTest, ToStringBufferTooSmall) {
  TraceCapture cap;
  HiResDateTime t(kSample);
  char buf[25] = "junk";
  EXPECT_EQ(t.ToString(buf, 19, 10), -1);  // 19 characters need 20 bytes
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(t.ToString(buf, 20, 10), 19);
  // The form 15 text is 24 characters, yet 25 bytes are still refused. This refusal is traced,
  // while the one for form 10 above is silent.
  EXPECT_EQ(t.ToString(buf, 25, 15), -1);
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"Error code: 22"});
}

TEST_F(HiResDateTimeTest, CopyIsIndependent) {
  HiResDateTime a(kSample);
  HiResDateTime b(a);
  a.Set(0);
  EXPECT_EQ(b.GetTicks(), kSample);
  b = a;
  EXPECT_EQ(b.GetTicks(), 0u);
}

// A result of 1 means the number was read, 0 that no number was found, and -1 that the input was
// refused; in both failing cases the old sample is replaced by zero. Form 7 divides by 100, so
// 1234567800 ns become 12345678 ticks.
TEST_F(HiResDateTimeTest, FromStringNumberForms) {
  struct Case {
    const char* text;
    uint32_t form;
    int result;
    uint64_t ticks;
  } cases[] = {
      {"1600000000", 0, 1, 16000000000000000ull},
      {"0x5F5E1000", 1, 1, 16000000000000000ull},
      {"1234567800", 7, 1, 12345678ull},
      {"0x38d7ea4c7ad687", 16, 1, kSample},
      {"xyz", 16, 0, 0},
      {"xyz", 0, 0, 0},
      {"", 0, -1, 0},
      {"0xFFFFFFFFFFFFFFFF", 16, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " form " + std::to_string(c.form));
    HiResDateTime t(kSample);
    EXPECT_EQ(t.FromString(c.text, static_cast<int>(std::char_traits<char>::length(c.text)), c.form), c.result);
    EXPECT_EQ(t.GetTicks(), c.ticks);
  }
}

// The result is the number of fields read, and fields left out of form 2 start at January, day 1
// and midnight. Unlike the number forms, a refused text leaves the old value in place. Day 31
// passes the range check in any month, so 31 February 2021 rolls over to 3 March.
TEST_F(HiResDateTimeTest, FromStringCalendarForms) {
  struct Case {
    const char* text;
    uint32_t form;
    int result;
    const char* form9;  // the value afterwards, as form 9; null: untouched
  } cases[] = {
      {"2021", 2, 1, "2021-01-01 00:00:00.000000.0"},
      {"2021-03-04T05:06:07", 2, 6, "2021-03-04 05:06:07.000000.0"},
      {"2021/03/04 05:06:07", 10, 6, "2021-03-04 05:06:07.000000.0"},
      {"2021-03-04 05:06", 10, -1, nullptr},
      {"04-03-2021 05:06:07", 11, 6, "2021-03-04 05:06:07.000000.0"},
      {"2021-03-04", 12, 3, "2021-03-04 00:00:00.000000.0"},
      {"04-03-2021", 13, 3, "2021-03-04 00:00:00.000000.0"},
      {"2021-03-04 05:06:07.089", 8, 7, "2021-03-04 05:06:07.089000.0"},
      {"2021-03-04 05:06:07.000004.500", 9, 8, "2021-03-04 05:06:07.000004.500"},
      {"25:00:00", 14, -1, nullptr},
      {"2069-01-01", 12, -1, nullptr},
      {"2021-13-01", 12, -1, nullptr},
      {"2021-02-00", 12, -1, nullptr},
      {"2021-02-31", 12, 3, "2021-03-03 00:00:00.000000.0"},  // normalised
      {"x", 12, -1, nullptr},
      {"anything", 15, -1, nullptr},
      {"anything", 17, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " form " + std::to_string(c.form));
    HiResDateTime t(kSample);
    EXPECT_EQ(t.FromString(c.text, 0, c.form), c.result);
    EXPECT_EQ(Text(t, 9), c.form9 ? c.form9 : "2020-09-13 14:26:40.123456.700");
  }
}

// Forms 3 to 6 replace the time of day and keep the date already held. Form 4 carries milliseconds
// and microseconds separately, so .004.005 reads as 4005 us. Form 6 without its milliseconds is
// refused and 22:00:00 stays.
TEST_F(HiResDateTimeTest, FromStringTimeFormsKeepTheDate) {
  HiResDateTime t;
  ASSERT_EQ(t.FromString("2021-03-04 22:00:00", 0, 10), 6);
  struct Case {
    const char* text;
    uint32_t form;
    int result;
    const char* form9;
  } cases[] = {
      {"01:02:03.000004.500", 3, 5, "2021-03-04 01:02:03.000004.500"},
      {"01:02:03.004.005", 4, 5, "2021-03-04 01:02:03.004005.0"},
      {"01:02:03.000007", 5, 4, "2021-03-04 01:02:03.000007.0"},
      {"01:02:03.009", 6, 4, "2021-03-04 01:02:03.009000.0"},
      {"01:02:03", 6, -1, "2021-03-04 22:00:00.000000.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HiResDateTime v(t);
    EXPECT_EQ(v.FromString(c.text, 0, c.form), c.result);
    EXPECT_EQ(Text(v, 9), c.form9);
  }
  HiResDateTime v(t);
  v.FromString("01:02:03.000004.500", 0, 3);
  // 4 us are 40 ticks and 500 ns are 5 more.
  EXPECT_EQ(v.GetRemainder(), 45);
}

TEST_F(HiResDateTimeTest, FromStringBeforeEpochIsRefused) {
  TraceCapture cap;
  HiResDateTime t(kSample);
  // Form 14 reads 1970-01-01 local time, which lies before the epoch two
  // hours east of UTC; so does 1969-12-31.
  EXPECT_EQ(t.FromString("1969-12-31", 0, 12), -1);
  // The number is 2^64 minus 10000000, one second before the epoch seen as unsigned, although the
  // date itself lies 26 hours before it.
  EXPECT_TRUE(cap.Contains("Warning : Invalid DateNum 18446744073699551616 (nSec out of Bounds)"));
  EXPECT_EQ(t.GetTicks(), 0u);
  EXPECT_EQ(t.FromString("01:00:00", 0, 14), -1);
  // 03:00 local on 1970-01-01 is 01:00 UTC, hence 3600 seconds. Form 14 does not keep a date as
  // forms 3 to 6 do.
  EXPECT_EQ(t.FromString("03:00:00", 0, 14), 3);
  EXPECT_EQ(t.GetSeconds(), 3600);
}

TEST_F(HiResDateTimeTest, SetNowIsWholeSecondsAndNowPreciseIsClose) {
  HiResDateTime a, b;
  a.SetNow();
  EXPECT_EQ(a.GetRemainder(), 0);
  ASSERT_TRUE(b.SetNowPrecise());
  // SetNow has to run first: its time is cut to whole seconds, so it cannot lie after the precise
  // one unless the clock is set back. Two seconds allow for a slow machine.
  EXPECT_LE(a.GetSeconds(), b.GetSeconds());
  EXPECT_LE(b.GetSeconds() - a.GetSeconds(), 2);
  EXPECT_GT(a.GetSeconds(), 1600000000);
}

}  // namespace
}  // namespace qlv
