/*
 * Holds one value of a type chosen at run time, together with a numeric meaning, and converts it
 * between types. The type tag decides where the value lives: numbers and bools in the scalar_
 * union, strings in text_, byte arrays in bytes_. Setters and operator= replace the type along
 * with the value, whereas Assign keeps the target's type and converts the source, asking
 * canConvert first and then calling the matching as-function. Conversions that fail do not throw;
 * they return a default such as 0, false or an empty result, in many cases after tracing an error.
 */
#include "qlv/UniValue.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "qlv/StringHelpers.h"
#include "qlv/Trace.h"

namespace qlv {

namespace {

using T = UniValue::Type;

// Returned by asString as its result, not traced, when a byte array has more than 256 entries.
constexpr const char* kInternalError = "UniValue::asString() : Internal Error";
// The refused meaning is reported at a fixed source position: the unit and
// line number are part of the trace text, not this file's position.
constexpr const char* kSetMeaningUnit = "UniValue";
constexpr int kSetMeaningLine = 639;

// strtol with a 32-bit result on every system: results outside the int32
// range are clamped to it with ERANGE, so a number in a text reads the same
// whatever the width of long.
long long Strtol32(const char* text, char** end, int base) {
  // errno is not cleared here; a caller that wants to test for ERANGE sets it to 0 first.
  // "3000000000" comes back as 2147483647 with ERANGE set.
  long long v = std::strtoll(text, end, base);
  if (v > INT32_MAX) {
    errno = ERANGE;
    v = INT32_MAX;
  } else if (v < INT32_MIN) {
    errno = ERANGE;
    v = INT32_MIN;
  }
  return v;
}

// Truncation toward zero; outside the int32 range, infinities and NaN give
// INT32_MIN, the value x86's truncating conversion (cvttsd2si) gives for
// them. A plain cast of such a value is undefined behaviour, so the answer
// is fixed here rather than left to the compiler.
int32_t DoubleToInt32(double d) {
  // The lower bound is one below INT32_MIN because truncation comes first: -2147483648.9 becomes
  // -2147483648 and still fits. In the same way 2147483647.9 gives 2147483647.
  if (std::isnan(d) || d <= -2147483649.0 || d >= 2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(d);
}

// Truncation toward zero; negative values from -2^63 up wrap modulo 2^64;
// 2^64 and more, below -2^63, infinities and NaN give 2^63.
uint64_t DoubleToUInt64(double d) {
  if (std::isnan(d) || d >= 18446744073709551616.0 || d < -9223372036854775808.0) return 0x8000000000000000ull;
  if (d >= 0.0) return static_cast<uint64_t>(d);
  // Goes through int64_t because casting a negative double straight to an unsigned type is
  // undefined. -1.5 becomes -1 and then 0xFFFFFFFFFFFFFFFF.
  return static_cast<uint64_t>(static_cast<int64_t>(d));
}

// Up to `max` bytes, least significant first.
uint64_t LittleEndianValue(const UniValue::ByteArray& bytes) {
  uint64_t v = 0;
  // Runs from the last byte down, so the first byte ends up lowest: {0x34, 0x12} gives 0x1234. No
  // bytes give 0. Callers check the size first, since more than eight bytes would push the highest
  // ones out.
  for (uint32_t i = bytes.size(); i > 0; --i) v = (v << 8) | bytes[i - 1];
  return v;
}

std::string Hex(uint64_t v, int width) {
  char buf[24];
  // The width is a minimum filled with zeros, not a limit: 0x1F gives "1f" with width 1 and
  // "0000001f" with width 8.
  std::snprintf(buf, sizeof buf, "%0*" PRIx64, width, v);
  return buf;
}

// The lower-case hex digits of v without leading zeros, each written as its
// four binary digits: 5 gives "0101", 0x1F "00011111", 0 "0000".
std::string ToBinaryText(uint64_t v) {
  static const char* const kNibbles[16] = {"0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
                                           "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111"};
  std::string out;
  bool started = false;
  for (int shift = 60; shift >= 0; shift -= 4) {
    const unsigned nibble = static_cast<unsigned>((v >> shift) & 0xF);
    // Skips leading zero digits, except the last digit, so that zero still produces "0000".
    if (nibble == 0 && !started && shift != 0) continue;
    started = true;
    out += kNibbles[nibble];
  }
  return out;
}

// Integer text forms; `bits` is the width of the hexadecimal padding (form 4).
std::string IntegerText(uint64_t hexValue, const std::string& decimal, int form, int padDigits) {
  // For the value 31 and 8 pad digits, forms 0 and 1 give "31", form 2 "0x1f", form 3 "b00011111"
  // and form 4 "0x0000001f". Another form gives an empty string. asInt32 and asUInt64 understand
  // the "0x" and "b" prefixes when reading text.
  switch (form) {
    case 0:
    case 1: return decimal;
    case 2: return "0x" + Hex(hexValue, 1);
    case 3: return "b" + ToBinaryText(hexValue);
    case 4: return "0x" + Hex(hexValue, padDigits);
    default: return std::string();
  }
}

// Reports the type for the as-functions; each of them then returns its own default value.
void Unsupported(T type, const char* where) {
  const uint32_t code = static_cast<uint32_t>(type);
  GetTrace().TraceError("Error : Unsupported Value-Type:%u'%s' in :%s()\n", code, UniValue::TypeName(code).c_str(),
                        where);
}

// Compares the numeric codes, so it relies on ByteArray having the highest one. Unknown lies
// inside the range and has to be tested separately, as the move assignment does.
bool IsScalarOrKnown(T type) { return static_cast<uint32_t>(type) <= static_cast<uint32_t>(T::ByteArray); }

}  // namespace

// --- Construction and copying ---------------------------------------------------

UniValue::UniValue(Type type, uint32_t meaning) : meaning_(meaning), type_(type) { ResetValue(); }

UniValue::UniValue(std::string text) : type_(Type::String), text_(std::move(text)) {}

UniValue UniValue::FromBool(bool v) {
  UniValue out;
  out.SetBool(v);
  return out;
}
UniValue UniValue::FromUInt64(uint64_t v) {
  UniValue out;
  out.SetUInt64(v);
  return out;
}
UniValue UniValue::FromInt32(int32_t v) {
  UniValue out;
  out.SetInt32(v);
  return out;
}
UniValue UniValue::FromDouble(double v) {
  UniValue out;
  out.SetDouble(v);
  return out;
}
UniValue UniValue::FromBytes(const uint8_t* data, uint32_t size) {
  UniValue out;
  out.SetByteArray(ByteArray(data, size));
  return out;
}

// The type is set before the body runs because CopyValueFrom chooses the storage by type_.
UniValue::UniValue(const UniValue& other) : meaning_(other.meaning_), type_(other.type_) { CopyValueFrom(other); }

UniValue::UniValue(UniValue&& other) noexcept { StealFrom(other); }

UniValue& UniValue::operator=(const UniValue& other) {
  // Without this test a self-assignment would clear its own value in ResetStorage before copying
  // it.
  if (this == &other) return *this;
  const uint32_t remembered = meaning_;
  ResetStorage();
  type_ = other.type_;
  // A target without a meaning takes over the source's. A target that has one keeps it: assigning
  // a value with meaning 7 to one with meaning 5 traces an error, yet the type and value are
  // copied and the meaning stays 5.
  if (remembered == 0) {
    meaning_ = other.meaning_;
  } else if (remembered != other.meaning_) {
    GetTrace().TraceError("Error : Invalid Copy Meaning %d -> %d\n", static_cast<int32_t>(remembered),
                          static_cast<int32_t>(other.meaning_));
  }
  CopyValueFrom(other);
  return *this;
}

UniValue& UniValue::operator=(UniValue&& other) noexcept {
  if (this == &other) return *this;
  const uint32_t remembered = meaning_;
  if (remembered != 0 && remembered != other.meaning_) {
    GetTrace().TraceError("Error : Invalid Copy Meaning %d -> %d\n", static_cast<int32_t>(remembered),
                          static_cast<int32_t>(other.meaning_));
  }
  // Reported but still moved. An Undefined source passes without a report.
  if (!IsScalarOrKnown(other.type_) || other.type_ == Type::Unknown) {
    GetTrace().TraceError("Error : Unsupported Value-Type:%u\n", static_cast<uint32_t>(other.type_));
  }
  StealFrom(other);
  // StealFrom has overwritten the meaning, so a nonzero one is put back here, giving the same
  // result as copy assignment.
  if (remembered != 0) meaning_ = remembered;
  return *this;
}

// Takes over value, type and meaning without applying the rules for meanings; the move assignment
// handles those around this call. The source ends as an Undefined value with meaning 0.
void UniValue::StealFrom(UniValue& other) noexcept {
  meaning_ = other.meaning_;
  type_ = other.type_;
  scalar_ = other.scalar_;
  text_ = std::move(other.text_);
  bytes_ = std::move(other.bytes_);
  // A moved-from string is valid but its content is unspecified, so it is emptied explicitly.
  other.text_.clear();
  other.bytes_.clear();
  other.type_ = Type::Undefined;
  other.meaning_ = 0;
  other.scalar_.u64 = 0;
}

// Needs type_ to be equal to other.type_ already. The scalar union is copied whole, so one line
// serves the four scalar types.
void UniValue::CopyValueFrom(const UniValue& other) {
  switch (type_) {
    case Type::Undefined: break;
    case Type::Bool:
    case Type::UInt64:
    case Type::Int32:
    case Type::Double: scalar_ = other.scalar_; break;
    case Type::String: text_ = other.text_; break;
    case Type::ByteArray: bytes_ = other.bytes_; break;
    default: GetTrace().TraceError("Error : Unsupported Value-Type:%u\n", static_cast<uint32_t>(type_)); break;
  }
}

// Leaves type and meaning alone. The setters build on this: they choose a new type, and the
// meaning survives.
void UniValue::ResetStorage() noexcept {
  text_.clear();
  bytes_.clear();
  scalar_.u64 = 0;
}

// Drops the meaning too, so the next operator= adopts the meaning of its source.
void UniValue::Clear() {
  ResetStorage();
  type_ = Type::Undefined;
  meaning_ = 0;
}

// Puts the zero value of the current type in place and keeps type and meaning. The constructor
// taking a type runs through here, so building a value of type Unknown traces an error.
void UniValue::ResetValue() {
  switch (type_) {
    case Type::Undefined: break;
    case Type::Bool:
    case Type::UInt64:
    case Type::Int32: scalar_.u64 = 0; break;
    case Type::Double: scalar_.d = 0.0; break;
    case Type::String: text_.clear(); break;
    case Type::ByteArray: bytes_.clear(); break;
    default: GetTrace().TraceError("Error : Invalid/Unknown Type %u\n", static_cast<uint32_t>(type_)); break;
  }
}

// --- Setters ------------------------------------------------------------------------

UniValue& UniValue::SetString(const std::string& text) {
  std::string copy = text;  // `text` may be our own text
  ResetStorage();
  type_ = Type::String;
  text_ = std::move(copy);
  return *this;
}

UniValue& UniValue::SetBool(bool v) {
  ResetStorage();
  type_ = Type::Bool;
  scalar_.b = v;
  return *this;
}

UniValue& UniValue::SetUInt64(uint64_t v) {
  ResetStorage();
  type_ = Type::UInt64;
  scalar_.u64 = v;
  return *this;
}

UniValue& UniValue::SetInt32(int32_t v) {
  ResetStorage();
  type_ = Type::Int32;
  scalar_.i32 = v;
  return *this;
}

UniValue& UniValue::SetDouble(double v) {
  ResetStorage();
  type_ = Type::Double;
  scalar_.d = v;
  return *this;
}

UniValue& UniValue::SetByteArray(const ByteArray& bytes) {
  // Copied first for the same reason as in SetString: the argument may be this object's own bytes,
  // which ResetStorage clears.
  ByteArray copy = bytes;
  ResetStorage();
  type_ = Type::ByteArray;
  bytes_ = std::move(copy);
  return *this;
}

void UniValue::SetMeaning(int32_t meaning) {
  if (meaning < 0 || meaning > kMaxMeaning) {
    GetTrace().TraceError("Error : Invalid Meaning %d %s:%d\n", meaning, kSetMeaningUnit, kSetMeaningLine);
  }
  meaning_ = static_cast<uint32_t>(meaning);
}

// --- canConvert and Assign ----------------------------------------------------------

bool UniValue::canConvert(Type target) const {
  // The answer depends on the value as well as the types: a UInt64 of 5 converts to Int32, one of
  // 2147483648 does not. Undefined, Unknown and Double sources have no case below, so they convert
  // to their own type alone, and another target is traced as an error.
  if (target == type_) return true;
  switch (type_) {
    case Type::Bool:
      return target == Type::UInt64 || target == Type::Int32 || target == Type::Double || target == Type::String;
    case Type::UInt64:
      if (target == Type::Int32) return scalar_.u64 <= static_cast<uint64_t>(INT32_MAX);
      return target == Type::Bool || target == Type::Double || target == Type::String || target == Type::ByteArray;
    case Type::Int32:
      if (target == Type::UInt64) return scalar_.i32 >= 0;
      return target == Type::Bool || target == Type::Double || target == Type::String || target == Type::ByteArray;
    case Type::String:
      // Looks at the first character and does not parse the text. "abc" is accepted for Int32, and
      // it is asInt32 that then reports it and returns 0.
      if (target == Type::UInt64) return text_.empty() || text_[0] != '-';
      return target == Type::Bool || target == Type::Int32 || target == Type::Double || target == Type::ByteArray;
    case Type::ByteArray:
      // The size limits match those in asUInt64 and asInt32, so an accepted array is not turned
      // down there.
      if (target == Type::UInt64) return bytes_.size() <= 8;
      if (target == Type::Int32) return bytes_.size() <= 4;
      return target == Type::String;
    default:
      GetTrace().TraceError("Error : Unsupported Value-Type:%u\n", static_cast<uint32_t>(type_));
      return false;
  }
}

bool UniValue::Assign(const UniValue& source) {
  // A source without a meaning fits each target, while one with a meaning needs the same meaning
  // in the target. Unlike operator=, a target with meaning 0 does not adopt the source's but
  // refuses it.
  if (source.meaning_ != 0 && source.meaning_ != meaning_) return false;
  // Checked before anything is stored, so a refused source leaves the target unchanged.
  if (!source.canConvert(type_)) return false;
  switch (type_) {
    case Type::Bool: scalar_.b = source.asBool(); return true;
    case Type::UInt64: scalar_.u64 = source.asUInt64(); return true;
    case Type::Int32: scalar_.i32 = source.asInt32(); return true;
    case Type::Double: scalar_.d = source.asDouble(); return true;
    // Form 0 writes integers in decimal.
    case Type::String: text_ = source.asString(0); return true;
    case Type::ByteArray: bytes_ = source.asByteArray(); return true;
    default:
      GetTrace().TraceError("Error : Assign Unsupported Value-Types:%u == %u\n", static_cast<uint32_t>(type_),
                            static_cast<uint32_t>(source.type_));
      return false;
  }
}

// The text is wrapped in a String value and takes the conversion path above, so "-1" is refused by
// a UInt64 target.
bool UniValue::Assign(const std::string& text) { return Assign(UniValue(text)); }

// --- Conversions ----------------------------------------------------------------------

bool UniValue::asBool() const {
  switch (type_) {
    case Type::Undefined:
      // Worded as a warning but sent through TraceError, so it raises ErrorCount and flushes the
      // log. The other as-functions treat an Undefined value alike.
      GetTrace().TraceError("Warning : Convert empty Value to 'false' in UniValue::asBool()");
      return false;
    case Type::Bool: return scalar_.b;
    case Type::UInt64: return scalar_.u64 != 0;
    case Type::Int32: return scalar_.i32 != 0;
    case Type::Double: return scalar_.d != 0.0;  // NaN is true
    case Type::String:
      // A single character must be 0 or 1; longer text must be exactly "true" or "false" in lower
      // case. "True", "01" and the empty string are reported and give false.
      if (text_.size() == 1) {
        if (text_[0] == '0') return false;
        if (text_[0] == '1') return true;
        GetTrace().TraceError("Error : Invalid String-Object '%s' in :asBool()\n", text_.c_str());
        return false;
      }
      if (text_ == "true") return true;
      if (text_ == "false") return false;
      GetTrace().TraceError("Error : Empty/Invalid String-Object '%s' in :asBool()\n", text_.c_str());
      return false;
    default: Unsupported(type_, "asBool"); return false;
  }
}

int32_t UniValue::asInt32() const {
  switch (type_) {
    case Type::Undefined:
      GetTrace().TraceError("Warning : Convert empty Value to '0' in UniValue::asInt32()");
      return 0;
    case Type::Bool: return scalar_.b ? 1 : 0;
    case Type::Int32: return scalar_.i32;
    // A value above INT32_MAX gives 0 without a trace; canConvert is the way to find out
    // beforehand.
    case Type::UInt64: return scalar_.u64 <= static_cast<uint64_t>(INT32_MAX) ? static_cast<int32_t>(scalar_.u64) : 0;
    case Type::Double: return DoubleToInt32(scalar_.d);
    case Type::ByteArray:
      if (bytes_.size() > 4) {
        GetTrace().TraceError("Error converting ByteArray to int32! Too much entries (%u)\n", bytes_.size());
        return 0;
      }
      // Short arrays are filled with zeros and not sign-extended: {0xFF} gives 255, while four
      // 0xFF bytes give -1.
      return static_cast<int32_t>(static_cast<uint32_t>(LittleEndianValue(bytes_)));
    case Type::String: {
      // The parsing functions set errno on failure but do not reset it on success, so an old
      // ERANGE would otherwise be taken for a new one.
      errno = 0;
      if (text_.empty()) return 0;
      const char* s = text_.c_str();
      const char* start = s;
      char* end = nullptr;
      bool checkScanned = true;  // the binary forms are not tested for "no numbers"
      uint32_t value = 0;
      // The sign stands before the prefix, so parsing starts after both and the result is negated:
      // "-b101" reads 5 and gives -5.
      if (s[0] == '-' && s[1] == 'b') {
        start = s + 2;
        value = static_cast<uint32_t>(-Strtol32(start, &end, 2));
        checkScanned = false;
      } else if (s[0] == '-') {
        // Base 0 lets the prefix choose the base: "-0x10" gives -16 and "-010" gives -8, because a
        // leading zero means octal.
        value = static_cast<uint32_t>(Strtol32(s, &end, 0));
      } else if (s[0] == 'b') {
        start = s + 1;
        value = static_cast<uint32_t>(Strtol32(start, &end, 2));
        checkScanned = false;
      } else {
        // Unsigned 64-bit read, low 32 bits: "4294967295" and "0xFFFFFFFF" give -1.
        value = static_cast<uint32_t>(std::strtoull(s, &end, 0));
      }
      if (errno == ERANGE) {
        GetTrace().TraceError("Error <%s> converting '%s' to int32\n", std::strerror(ERANGE), s);
        return 0;
      }
      // An end pointer that has not moved means no digit was read. Characters after a number are
      // not looked at, so "12abc" gives 12.
      if (checkScanned && end == start) {
        GetTrace().TraceError("Error converting '%s' to int32! No Numbers Scanned\n", s);
        return 0;
      }
      return static_cast<int32_t>(value);
    }
    default: Unsupported(type_, "asInt32"); return 0;
  }
}

uint64_t UniValue::asUInt64() const {
  switch (type_) {
    case Type::Undefined:
      GetTrace().TraceError("Warning : Convert empty Value to '0' in UniValue::asUInt64()");
      return 0;
    case Type::Bool: return scalar_.b ? 1 : 0;
    case Type::UInt64: return scalar_.u64;
    // Negative numbers give 0 without a trace, as does text starting with a minus sign further
    // down.
    case Type::Int32: return scalar_.i32 >= 0 ? static_cast<uint64_t>(scalar_.i32) : 0;
    case Type::Double: return DoubleToUInt64(scalar_.d);
    case Type::ByteArray:
      if (bytes_.size() > 8) {
        GetTrace().TraceError("Error converting ByteArray to uint64! Too much entries (%u)\n", bytes_.size());
        return 0;
      }
      return LittleEndianValue(bytes_);
    case Type::String: {
      if (text_.empty() || text_[0] == '-') return 0;
      const char* s = text_.c_str();
      errno = 0;
      // A leading b selects binary, so "b101" gives 5. Otherwise the base follows the prefix, as
      // in asInt32.
      const uint64_t v = s[0] == 'b' ? std::strtoull(s + 1, nullptr, 2) : std::strtoull(s, nullptr, 0);
      // C libraries differ in whether they set EINVAL for text without digits, so the report
      // depends on the platform; the result is 0 in both cases.
      if (v == 0 && errno == EINVAL) {
        GetTrace().TraceError("Error %s converting '%s' to int64\n", std::strerror(EINVAL), s);
        return 0;
      }
      // strtoull returns the maximum both on overflow and for the maximum itself, so the text is
      // compared to tell them apart. An overflow is traced as information and the maximum is kept,
      // where asInt32 would return 0.
      if (v == UINT64_MAX && text_ != "0xffffffffffffffff" && text_ != "18446744073709551615") {
        GetTrace().TraceInfo("error Overflow converting '%s' to uint64\n", s);
      }
      return v;
    }
    default: Unsupported(type_, "asUInt64"); return 0;
  }
}

uint32_t UniValue::asUInt32() const {
  const uint64_t v = asUInt64();
  // The report does not stop the conversion: the low 32 bits are returned, so 4294967297 gives 1.
  // asUInt16 works the same way with 16 bits, and 65537 gives 1.
  if (v > UINT32_MAX) GetTrace().TraceError("Error : Value %" PRIu64 " to big as uint32-Value", v);
  return static_cast<uint32_t>(v);
}

uint16_t UniValue::asUInt16() const {
  const uint64_t v = asUInt64();
  if (v > UINT16_MAX) GetTrace().TraceError("Error : Value %" PRIu64 " to big as uint16-Value", v);
  return static_cast<uint16_t>(v);
}

double UniValue::asDouble() const {
  switch (type_) {
    case Type::Undefined:
      GetTrace().TraceError("Warning : Convert empty Value to '0' in UniValue::asdouble()");
      return 0.0;
    case Type::Bool: return scalar_.b ? 1.0 : 0.0;
    // A double holds 53 significant bits, so integers above 2^53 may be rounded.
    case Type::UInt64: return static_cast<double>(scalar_.u64);
    case Type::Int32: return scalar_.i32;
    case Type::Double: return scalar_.d;
    case Type::String: {
      errno = 0;
      if (text_.empty()) return 0.0;
      const char* s = text_.c_str();
      char* end = nullptr;
      const double v = std::strtod(s, &end);
      // A number too large for a double, such as "1e999", is reported and gives 0.0, not infinity.
      if (errno == ERANGE) {
        GetTrace().TraceError("Error <%s> converting '%s' to double\n", std::strerror(ERANGE), s);
        return 0.0;
      }
      if (end == s) {
        GetTrace().TraceError("Error converting '%s' to double! No Numbers Scanned\n", s);
        return 0.0;
      }
      return v;
    }
    // Byte arrays end up here too, in line with canConvert, which does not offer Double for them.
    default: Unsupported(type_, "asDouble"); return 0.0;
  }
}

// The form matters for UInt64 and Int32 alone; other types have a single text form.
std::string UniValue::asString(int form) const {
  switch (type_) {
    case Type::Undefined:
      GetTrace().TraceError("Warning : Convert empty Value to \"\" in UniValue::asString()");
      return std::string();
    case Type::Bool: return scalar_.b ? "true" : "false";
    // 16 pad digits cover the full 64 bits; Int32 below uses 8.
    case Type::UInt64: return IntegerText(scalar_.u64, std::to_string(scalar_.u64), form, 16);
    case Type::Int32:
      // Hex and binary forms show the 32-bit two's complement.
      return IntegerText(static_cast<uint32_t>(scalar_.i32), std::to_string(scalar_.i32), form, 8);
    case Type::Double: {
      std::ostringstream out;
      // The classic locale fixes the decimal point and avoids digit grouping, whatever global
      // locale the program has set.
      out.imbue(std::locale::classic());
      // The stream's default precision is six significant digits: 0.1 gives "0.1", but 1234567.0
      // gives "1.23457e+06", so the text may not read back as the same number.
      out << scalar_.d;
      return out.str();
    }
    case Type::String: return text_;
    case Type::ByteArray: {
      if (bytes_.size() > 256) return kInternalError;
      std::string out;
      out.reserve(bytes_.size() * 3);
      static const char kDigits[] = "0123456789abcdef";
      for (uint32_t i = 0; i < bytes_.size(); ++i) {
        // Two digits for each byte with a blank between bytes and none at the end: {0x0A, 0xFF}
        // gives "0a ff".
        if (i != 0) out += ' ';
        out += kDigits[bytes_[i] >> 4];
        out += kDigits[bytes_[i] & 0xF];
      }
      return out;
    }
    default: Unsupported(type_, "asString"); return std::string();
  }
}

UniValue::ByteArray UniValue::asByteArray() const {
  ByteArray out;
  switch (type_) {
    case Type::Undefined:
      GetTrace().TraceError("Warning : Convert empty Value to \"\" in UniValue::asByteArray()");
      return out;
    case Type::Int32:
      // Shifting puts the lowest byte first on each machine, whatever its own byte order: 258
      // gives 02 01 00 00. asInt32 reads the four bytes back to the same number, and asUInt64 does
      // so for the eight bytes below.
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(scalar_.i32) >> (8 * i)));
      return out;
    case Type::UInt64:
      for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(scalar_.u64 >> (8 * i)));
      return out;
    case Type::Bool:
    // Gives an empty array without a trace; canConvert does not offer this conversion for either
    // type.
    case Type::Double: return out;
    case Type::ByteArray: return bytes_;
    case Type::String: {
      // The form asString writes: two-digit hex bytes separated by blanks.
      if (text_.empty() || (text_.size() > 2 && text_[2] != ' ')) return out;
      StringSplitter splitter(" " + text_, false);
      for (const std::string& token : splitter.Tokens()) {
        // The cast keeps the low eight bits of each token, and a token that is not a hex number
        // gives 0.
        out.push_back(static_cast<uint8_t>(Strtol32(token.c_str(), nullptr, 16)));
      }
      return out;
    }
    default: Unsupported(type_, "asByteArray"); return out;
  }
}

std::string UniValue::TypeName(uint32_t type) {
  static const char* const kNames[8] = {"Undefined", "Unknown", "Bool", "UInt64", "Int32", "Double", "String",
                                        "ByteArray"};
  // The table follows the numeric order of the type codes, so a new type needs its name at the
  // matching place and a larger bound. Codes from 8 up get the same name as Unknown.
  return type < 8 ? kNames[type] : "Unknown";
}

}  // namespace qlv
