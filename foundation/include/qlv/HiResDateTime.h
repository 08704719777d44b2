// A point in time with 100-nanosecond resolution.
//
// The exchange unit is the tick: 100 ns since 1970-01-01 00:00:00 UTC as an
// unsigned 64-bit number, the scale of every message time stamp. The value
// holds whole seconds, the 100-ns remainder and the local calendar time
// computed when it was set (a later change of the time zone does not change
// it), and writes and reads seventeen numbered text forms (see ToString).
//
// A value is used by one thread at a time.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

namespace qlv {

class HiResDateTime {
 public:
  static constexpr uint64_t kTicksPerSecond = 10000000ull;
  // Last valid second: 3000-12-31 07:59:59 UTC.
  static constexpr int64_t kMaxSeconds = 32535158399ll;
  // "No time": refused like any out-of-range value, but without a warning.
  static constexpr uint64_t kNoTime = ~0ull;

  // The text forms of ToString / FromString.
  enum Form : uint32_t {
    kFormSeconds = 0,           // 1600000000
    kFormSecondsHex = 1,        // 0x5F5E1000
    kFormIso = 2,               // 2020-09-13T14:26:40
    kFormTimeUsNs = 3,          // 14:26:40.123456.700
    kFormTimeMsUs = 4,          // 14:26:40.123.456
    kFormTimeUs = 5,            // 14:26:40.123456
    kFormTimeMs = 6,            // 14:26:40.123
    kFormNanoseconds = 7,       // 1600000000123456700
    kFormDateTimeMs = 8,        // 2020-09-13 14:26:40.123
    kFormDateTimeUsNs = 9,      // 2020-09-13 14:26:40.123456.700
    kFormDateTime = 10,         // 2020-09-13 14:26:40
    kFormDayFirstDateTime = 11, // 13-09-2020 14:26:40
    kFormDate = 12,             // 2020-09-13
    kFormDayFirstDate = 13,     // 13-09-2020
    kFormTime = 14,             // 14:26:40
    kFormAscUtc = 15,           // Sun Sep 13 12:26:40 2020 (UTC, write only)
    kFormTicksHex = 16,         // 0x38d7ea4c7ad687
  };

  // Tick 0, calendar fields all zero (not the local time of tick 0).
  HiResDateTime();
  // Set(ticks); a refused value leaves tick 0.
  explicit HiResDateTime(uint64_t ticks);
  HiResDateTime(const HiResDateTime& other);
  HiResDateTime& operator=(const HiResDateTime& other);
  virtual ~HiResDateTime();

  // Splits the ticks into seconds and remainder and computes the local time.
  // Seconds beyond kMaxSeconds are refused (warning line unless the ticks
  // are kNoTime): false, and the value becomes a clean 0 (seconds,
  // remainder and local time all zero).
  bool Set(uint64_t ticks);
  // Current time in whole seconds.
  HiResDateTime& SetNow();
  // Current time to the 100 ns.
  bool SetNowPrecise();

  uint32_t GetMicroseconds() const;
  uint64_t GetTicks() const;
  int64_t GetSeconds() const;
  int64_t GetRemainder() const;
  // The stored local calendar time.
  const std::tm& GetLocalTime() const;

  // Writes a text form into buffer[size]. Returns the characters written
  // (form 15: 1), or -1 when the text does not fit (buffer then empty) or
  // form 15 fails. A form above 16 is written as form 2.
  int ToString(char* buffer, uint32_t size, uint32_t form) const;
  // Reads a text form. Returns the number of fields read, or -1 when the
  // text does not match the form, a field is out of range or the time is
  // refused; see the forms above. Forms 15 and above 16 cannot be read.
  // `length` only bounds the text shown in the exception trace line.
  int FromString(const char* text, int length, uint32_t form);

 private:
  struct Record;
  std::unique_ptr<Record> rec_;
};

}  // namespace qlv
