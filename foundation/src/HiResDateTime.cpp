/*
 * Holds a time as Unix seconds plus a remainder in ticks of 100 ns, together with the local
 * calendar fields, and converts it to and from numbered text forms. Set is the gate for new
 * values: the tick constructor, both now-setters and FromString go through it, and it either
 * replaces the whole record or resets it. ToString prints from the stored record, except the UTC
 * form, which is worked out again from the seconds. FromString parses fields, turns them into
 * local seconds and hands the resulting ticks to Set.
 */
#include "qlv/HiResDateTime.h"

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "qlv/Trace.h"
#include "qlv/platform/Time.h"

namespace qlv {

namespace {

// The unit and line that the trace line of the local-time assertion shows
// ("Assert:'Invalid DateNum' HiResDateTime:834"). Both are part of that
// line's text, not positions in this file.
constexpr const char* kDateAssertUnit = "HiResDateTime";
constexpr uint32_t kDateAssertLine = 834;

}  // namespace

// The three fields belong together: local is derived from seconds, and remainder stays below one
// second. A default Record has zeroed calendar fields; only Set fills them.
struct HiResDateTime::Record {
  int64_t seconds = 0;
  std::tm local{};
  int64_t remainder = 0;
};

HiResDateTime::HiResDateTime() : rec_(std::make_unique<Record>()) {}

// The result of Set is dropped, so a refused tick count shows only as a reset record.
HiResDateTime::HiResDateTime(uint64_t ticks) : rec_(std::make_unique<Record>()) { (void)Set(ticks); }

// The record has to exist first, because the assignment writes through rec_.
HiResDateTime::HiResDateTime(const HiResDateTime& other) : rec_(std::make_unique<Record>()) { *this = other; }

// Copies the record's contents, not the pointer, so two objects never share one record.
// Self-assignment changes nothing.
HiResDateTime& HiResDateTime::operator=(const HiResDateTime& other) {
  *rec_ = *other.rec_;
  return *this;
}

HiResDateTime::~HiResDateTime() = default;

bool HiResDateTime::Set(uint64_t ticks) {
  const uint64_t seconds = ticks / kTicksPerSecond;
  // Compared while still unsigned, before the cast to int64_t, so a negative value cast by a
  // caller arrives as a huge number and meets this limit.
  if (seconds > static_cast<uint64_t>(kMaxSeconds)) {
    // kNoTime is refused like other out-of-range values, but without a warning.
    if (ticks != kNoTime) GetTrace().TraceWarning("Warning : Invalid DateNum %" PRIu64 " (nSec out of Bounds)", ticks);
    // A refused value leaves a clean time 0 rather than a mix of the old
    // local time and the refused remainder.
    *rec_ = Record{};
    return false;
  }
  // Built aside, so rec_ is not touched until the local-time conversion has succeeded.
  Record r;
  r.seconds = static_cast<int64_t>(seconds);
  r.remainder = static_cast<int64_t>(ticks % kTicksPerSecond);
  if (!platform::LocalTime(r.seconds, &r.local)) {
    AssertReport("Invalid DateNum", kDateAssertUnit, kDateAssertLine);
    *rec_ = Record{};
    return false;
  }
  *rec_ = r;
  return true;
}

HiResDateTime& HiResDateTime::SetNow() {
  (void)Set(static_cast<uint64_t>(platform::NowUnixSeconds()) * kTicksPerSecond);
  return *this;
}

// File time counts the same 100 ns ticks from an earlier epoch; subtracting the offset gives Unix
// ticks, and the part below a second is kept. SetNow has whole seconds only.
bool HiResDateTime::SetNowPrecise() { return Set(platform::NowFileTime().Ticks - platform::kFileTimeUnixEpoch); }

// Ten ticks make a microsecond, so a remainder of 1234567 gives 123456. The dropped last digit is
// what ToString prints as hundreds of nanoseconds.
uint32_t HiResDateTime::GetMicroseconds() const {
  return static_cast<uint32_t>((rec_->remainder % static_cast<int64_t>(kTicksPerSecond)) / 10);
}

uint64_t HiResDateTime::GetTicks() const {
  return static_cast<uint64_t>(rec_->seconds) * kTicksPerSecond + static_cast<uint64_t>(rec_->remainder);
}

int64_t HiResDateTime::GetSeconds() const { return rec_->seconds; }
int64_t HiResDateTime::GetRemainder() const { return rec_->remainder; }
const std::tm& HiResDateTime::GetLocalTime() const { return rec_->local; }

namespace {

// snprintf as sprintf_s behaves: the count written, or -1 with an empty
// buffer when the text does not fit.
int Print(char* buffer, uint32_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int Print(char* buffer, uint32_t size, const char* format, ...) {
  if (buffer == nullptr || size == 0) return -1;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  // vsnprintf returns the length the full text needs without its closing zero, so n equal to size
  // does not fit either: "12:34:56" has 8 characters and needs a buffer of 9.
  if (n < 0 || static_cast<uint32_t>(n) >= size) {
    buffer[0] = '\0';
    return -1;
  }
  return n;
}

// Indexed by tm_wday, where Sunday is 0.
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The fixed asctime text needs 26 bytes (24 characters, line end, zero).
constexpr uint32_t kAscTimeSize = 26;

}  // namespace

int HiResDateTime::ToString(char* buffer, uint32_t size, uint32_t form) const {
  const std::tm& t = rec_->local;
  // std::tm counts years from 1900 and months from 0.
  const int Y = t.tm_year + 1900, M = t.tm_mon + 1, D = t.tm_mday, h = t.tm_hour, m = t.tm_min, s = t.tm_sec;
  const unsigned us = GetMicroseconds();
  // A remainder of 1234567 gives us 123456, ms 123, u 456 and, from its last digit, N 700.
  const unsigned ms = us / 1000, u = us % 1000;
  const unsigned N = static_cast<unsigned>(rec_->remainder % 10) * 100;
  const int64_t S = rec_->seconds;
  const uint64_t T = GetTicks();
  const unsigned uh = static_cast<unsigned>(h), um = static_cast<unsigned>(m), usec = static_cast<unsigned>(s);
  // An unknown form prints as ISO text, whereas FromString refuses it.
  if (form > kFormTicksHex) form = kFormIso;
  switch (form) {
    case kFormSeconds: return Print(buffer, size, "%" PRId64, S);
    case kFormSecondsHex: return Print(buffer, size, "0x%" PRIX64, static_cast<uint64_t>(S));
    case kFormIso: return Print(buffer, size, "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d", Y, M, D, h, m, s);
    case kFormTimeUsNs: return Print(buffer, size, "%.2u:%.2u:%.2u.%.6u.%u", uh, um, usec, us, N);
    case kFormTimeMsUs: return Print(buffer, size, "%.2u:%.2u:%.2u.%.3u.%.3u", uh, um, usec, ms, u);
    case kFormTimeUs: return Print(buffer, size, "%.2u:%.2u:%.2u.%.6u", uh, um, usec, us);
    case kFormTimeMs: return Print(buffer, size, "%.2u:%.2u:%.2u.%.3u", uh, um, usec, ms);
    // The two zeros turn ticks into nanoseconds in the text itself, so no multiplication can
    // overflow: 15 ticks print as "1500".
    case kFormNanoseconds: return Print(buffer, size, "%" PRId64 "00", static_cast<int64_t>(T));
    case kFormDateTimeMs:
      return Print(buffer, size, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d", Y, M, D, h, m, s, static_cast<int>(ms));
    case kFormDateTimeUsNs:
      return Print(buffer, size, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.6d.%d", Y, M, D, h, m, s, static_cast<int>(us),
                   static_cast<int>(N));
    case kFormDateTime: return Print(buffer, size, "%.4d-%.2d-%.2d %.2d:%.2d:%.2d", Y, M, D, h, m, s);
    case kFormDayFirstDateTime: return Print(buffer, size, "%.2d-%.2d-%.4d %.2d:%.2d:%.2d", D, M, Y, h, m, s);
    case kFormDate: return Print(buffer, size, "%.4d-%.2d-%.2d", Y, M, D);
    case kFormDayFirstDate: return Print(buffer, size, "%.2d-%.2d-%.4d", D, M, Y);
    case kFormTime: return Print(buffer, size, "%.2d:%.2d:%.2d", h, m, s);
    case kFormAscUtc: {
      std::tm g{};
      if (!platform::UtcTime(S, &g)) {
        GetTrace().TraceError("Error code: %d ltime=%" PRIu64, EINVAL, static_cast<uint64_t>(S));
        return -1;
      }
      // Checked before printing, since snprintf would cut the text and still report its full
      // length.
      if (buffer == nullptr || size < kAscTimeSize) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        GetTrace().TraceError("Error code: %d", EINVAL);
        return -1;
      }
      // asctime's layout, but the day of the month has a leading zero
      // (asctime pads it with a blank): "Thu Jan 01 00:00:00 1970".
      std::snprintf(buffer, size, "%s %s %02d %02d:%02d:%02d %04d", kWeekdays[(g.tm_wday % 7 + 7) % 7],
                    kMonths[(g.tm_mon % 12 + 12) % 12], g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec,
                    g.tm_year + 1900);
      // Success is 1 in this form, not the number of characters.
      return 1;
    }
    case kFormTicksHex: return Print(buffer, size, "0x%" PRIx64, T);
    default: return -1;
  }
}

// Returns the number of fields read, or -1. The text must end in a zero byte: length serves just
// the trace line in the exception handler.
int HiResDateTime::FromString(const char* text, int length, uint32_t form) {
  int count = -1;
  try {
    if (text == nullptr) return -1;
    switch (form) {
      case kFormSeconds:
      case kFormSecondsHex:
      case kFormTicksHex: {
        uint64_t v = 0;
        // The number starts at 0: a text that does not match gives tick 0.
        count = form == kFormSeconds ? std::sscanf(text, "%" SCNu64, &v) : std::sscanf(text, "0x%" SCNx64, &v);
        // The two seconds forms are scaled to ticks; the tick form is taken as it is.
        const uint64_t ticks = form == kFormTicksHex ? v : v * kTicksPerSecond;
        return Set(ticks) ? count : -1;
      }
      // Nanoseconds are divided by 100, so 1500 becomes 15 ticks and a rest below 100 is lost. The
      // return value tells what sscanf read, not whether Set accepted it.
      case kFormNanoseconds: {
        int64_t ns = 0;
        count = std::sscanf(text, "%" SCNd64, &ns);
        (void)Set(static_cast<uint64_t>(ns) / 100u);
        return count;
      }
      default: break;
    }
    // The UTC text can be printed but not read back.
    if (form == kFormAscUtc || form > kFormTicksHex) return -1;

    // Start values of the fields a form may leave unread.
    int Y = 0, M = 1, D = 1, h = 0, m = 0, s = 0, a = 0, b = 0;
    // By the C convention -1 leaves it to the conversion to find out whether daylight saving
    // applies.
    int isdst = -1;
    int64_t remainder = 0;
    int needed = 0;
    bool keepDate = false;
    switch (form) {
      case kFormIso:
        count = std::sscanf(text, "%4d-%2d-%2dT%2d:%2d:%2d", &Y, &M, &D, &h, &m, &s);
        // A shortened ISO text is accepted: "2024-05" reads two fields, and the start values
        // supply day 1 and midnight. With no field read, needed is 1 and the test below fails.
        needed = count >= 1 ? count : 1;
        break;
      case kFormTimeUsNs:
        count = std::sscanf(text, "%2d:%2d:%2d.%6d.%1d00", &h, &m, &s, &a, &b);
        needed = 5;
        keepDate = true;
        // The fraction is a count of microseconds, so the text must carry all six digits.
        // ".123456.700" gives a = 123456 and b = 7, hence 1234567 ticks.
        remainder = int64_t{a} * 10 + b;
        break;
      case kFormTimeMsUs:
        count = std::sscanf(text, "%2d:%2d:%2d.%3d.%3d", &h, &m, &s, &a, &b);
        needed = 5;
        keepDate = true;
        // ".123.456" gives (123 * 1000 + 456) * 10 = 1234560 ticks.
        remainder = (int64_t{a} * 1000 + b) * 10;
        break;
      case kFormTimeUs:
        count = std::sscanf(text, "%2d:%2d:%2d.%6d", &h, &m, &s, &a);
        needed = 4;
        keepDate = true;
        remainder = int64_t{a} * 10;
        break;
      case kFormTimeMs:
        count = std::sscanf(text, "%2d:%2d:%2d.%3d", &h, &m, &s, &a);
        needed = 4;
        keepDate = true;
        remainder = int64_t{a} * 10000;
        break;
      case kFormDateTimeMs:
        count = std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d.%3d", &Y, &M, &D, &h, &m, &s, &a);
        needed = 7;
        remainder = int64_t{a} * 10000;
        break;
      case kFormDateTimeUsNs:
        count = std::sscanf(text, "%4d-%2d-%2d %2d:%2d:%2d.%6d.%1d00", &Y, &M, &D, &h, &m, &s, &a, &b);
        needed = 8;
        remainder = int64_t{a} * 10 + b;
        break;
      case kFormDateTime: {
        // Any separator between year, month and day is accepted.
        std::string copy(text);
        // The length test keeps both writes inside the string. "2024/05/06 07:08:09" then reads
        // like the dashed form.
        if (copy.size() > 8) copy[4] = copy[7] = '-';
        count = std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &Y, &M, &D, &h, &m, &s);
        needed = 6;
        break;
      }
      case kFormDayFirstDateTime:
        count = std::sscanf(text, "%2d-%2d-%4d %2d:%2d:%2d", &D, &M, &Y, &h, &m, &s);
        needed = 6;
        break;
      case kFormDate:
        count = std::sscanf(text, "%4d-%2d-%2d", &Y, &M, &D);
        needed = 3;
        break;
      case kFormDayFirstDate:
        count = std::sscanf(text, "%2d-%2d-%4d", &D, &M, &Y);
        needed = 3;
        break;
      case kFormTime:
        count = std::sscanf(text, "%2d:%2d:%2d", &h, &m, &s);
        needed = 3;
        // With the start values of month and day this makes 1 January 1970; unlike the forms with
        // a fraction, the date held so far is not kept.
        Y = 1970;
        break;
      default: return -1;
    }
    if (count != needed) return -1;
    // Forms with only a time keep the local date held so far and its daylight-saving flag. If that
    // date can't be found, Y stays 0 and the year test below refuses it.
    if (keepDate) {
      std::tm cur{};
      if (platform::LocalTime(rec_->seconds, &cur)) {
        Y = cur.tm_year + 1900;
        M = cur.tm_mon + 1;
        D = cur.tm_mday;
        isdst = cur.tm_isdst;
      }
    }
    // Checked as unsigned numbers, so negative fields fail too.
    const unsigned yearsSince1900 = static_cast<unsigned>(Y) - 1900u;
    // Seconds up to 61 leave room for leap seconds, and years run from 1900 to 2068. The day is
    // tested against 31 whatever the month.
    if (static_cast<unsigned>(s) > 61 || static_cast<unsigned>(m) > 59 || static_cast<unsigned>(h) > 23 ||
        static_cast<unsigned>(D) - 1u > 30u || static_cast<unsigned>(M) - 1u > 11u || yearsSince1900 > 168u)
      return -1;
    std::tm fields{};
    fields.tm_year = Y - 1900;
    fields.tm_mon = M - 1;
    fields.tm_mday = D;
    fields.tm_hour = h;
    fields.tm_min = m;
    fields.tm_sec = s;
    fields.tm_isdst = isdst;
    const int64_t seconds = platform::MakeLocalTime(&fields);
    // Signed arithmetic: the -1 of a refused time gives a value that Set
    // refuses in turn.
    const int64_t ticks = seconds * static_cast<int64_t>(kTicksPerSecond) + remainder;
    if (!Set(static_cast<uint64_t>(ticks))) return -1;
    return count;
  } catch (...) {
    // strnlen stops at the zero byte or at length, whichever comes first, so the trace reads no
    // further than the text.
    std::string shown(text, text != nullptr && length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0);
    GetTrace().TraceError("Exception HiResDateTime::FromString(%s) format:%u", shown.c_str(), form);
    return count;
  }
}

}  // namespace qlv
