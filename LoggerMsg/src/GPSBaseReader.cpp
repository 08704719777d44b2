#include "qlv/GPSBaseReader.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"

namespace qlv::Msg {

namespace {

// The field separators of a sentence.
constexpr const char* NmeaSeparators = ",*";

// The C integer conversion: leading digits (after blanks and a sign), 0 when
// there are none; values beyond int are clamped instead of overflowing.
int ToInt(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double ToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The minutes of a coordinate, "mm.fff...": the leading digits, then the
// digits behind a point as their decimal fraction, whatever their number.
// Parsed by hand rather than with strtod, which depends on the locale's
// decimal point and accepts texts such as "nan" or "0x1p3" that a recorded
// sentence must not turn into a position.
double ParseMinutes(std::string_view text) {
  double value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) value += (text[i] - '0') * scale;
  }
  return value;
}

// One coordinate field: `degreeDigits` digits of degrees, then the minutes as
// a decimal number. False (and 0) for a field of fewer than 5 characters.
bool ParseCoordinate(const std::string& field, size_t degreeDigits, double& value) {
  value = 0;
  if (field.size() < 5) return false;
  const auto degrees = static_cast<int16_t>(ToInt(field.substr(0, degreeDigits)));
  const double minutes = ParseMinutes(std::string_view(field).substr(degreeDigits));
  value = GPSBaseReader::ToDecimalDegrees(degrees, minutes);
  return true;
}

}  // namespace

GPSBaseReader::GPSBaseReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {
  NmeaSentenceCheck();
  if (storedChecksum_ != computedChecksum_) MarkMessageFlags(CLoggerMessage::kFlagCrcError);
}

void GPSBaseReader::NmeaSentenceCheck() {
  const uint32_t n = msg_.Payload ? msg_.PayloadLen : 0;
  text_.assign(reinterpret_cast<const char*>(msg_.Payload), n);
  storedChecksum_ = 0;
  computedChecksum_ = 0;
  for (uint32_t i = 1; i < n; ++i) {
    if (text_[i] == '*') {
      // The standard conversion, as the recorded digits are plain hex; the
      // copy is zero-terminated, so it stops at the end of the payload.
      const unsigned long long value = std::strtoull(text_.c_str() + i + 1, nullptr, 16);
      if (value > 0xFF) AssertReport("CRCfromString <= 0xFF", __FILE_NAME__, static_cast<uint32_t>(__LINE__));
      storedChecksum_ = static_cast<uint8_t>(value);
      return;
    }
    computedChecksum_ ^= static_cast<uint8_t>(text_[i]);
  }
}

int GPSBaseReader::GetSentenceType() const {
  if (msg_.Payload == nullptr || msg_.PayloadLen < 6) return -1;
  const int kind = (msg_.Payload[3] << 16) | (msg_.Payload[4] << 8) | msg_.Payload[5];
  switch (kind) {
    case kRMC:
    case kGGA:
    case kGSA:
    case kGSV:
      return kind;
    default:
      return -1;
  }
}

double GPSBaseReader::ToDecimalDegrees(int16_t degrees, double minutes) { return degrees + minutes / 60.0; }

std::vector<std::string> GPSBaseReader::SplitFields() const {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t end = text_.find_first_of(NmeaSeparators, start);
    if (end == std::string::npos) {
      fields.push_back(text_.substr(start));
      return fields;
    }
    fields.push_back(text_.substr(start, end - start));
    start = end + 1;
  }
}

bool GPSBaseReader::StartsWith(const char* prefix) const {
  const size_t n = std::strlen(prefix);
  return text_.size() >= n && text_.compare(0, n, prefix) == 0;
}

namespace GPS {

// ---- RMC

GPSRMCReader::GPSRMCReader(const CLoggerMessage& msg) : GPSBaseReader(msg) { Parse(); }

void GPSRMCReader::Parse() {
  const std::vector<std::string> f = SplitFields();
  if (f.size() != 14) return;
  valid_ = true;
  const std::string& date = f[9];
  const std::string& time = f[1];
  if (date.size() > 5 && time.size() > 5) {
    const std::string text = "20" + date.substr(4, 2) + "-" + date.substr(2, 2) + "-" + date.substr(0, 2) + " " +
                             time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
    fixTime_.FromString(text.c_str(), static_cast<int>(text.size()), HiResDateTime::kFormDateTime);
  }
  statusValid_ = f[2] == "A";
  if (!ParseCoordinate(f[3], 2, position_.latitude)) valid_ = false;
  position_.north = f[4] == "N";
  if (!ParseCoordinate(f[5], 3, position_.longitude)) valid_ = false;
  position_.east = f[6] == "E";
  speed_ = ToDouble(f[7]);
  course_ = static_cast<uint32_t>(ToInt(f[8]));
  magneticVariation_ = ToInt(f[10]);
  variationWest_ = f[11] == "W";
}

bool GPSRMCReader::IsValid() const { return StartsWith("$GPRMC") && valid_; }

double GPSRMCReader::GetLatitude() const { return position_.north ? position_.latitude : -position_.latitude; }

double GPSRMCReader::GetLongitude() const { return position_.east ? position_.longitude : -position_.longitude; }

// ---- GGA

GPSGGAReader::GPSGGAReader(const CLoggerMessage& msg) : GPSBaseReader(msg) { Parse(); }

void GPSGGAReader::Parse() {
  const std::vector<std::string> f = SplitFields();
  if (f.size() != 16) return;
  valid_ = true;
  const std::string& time = f[1];
  if (time.size() > 5) {
    const std::string text = time.substr(0, 2) + ":" + time.substr(2, 2) + ":" + time.substr(4, 2);
    fixTime_.FromString(text.c_str(), static_cast<int>(text.size()), HiResDateTime::kFormTime);
  }
  if (!ParseCoordinate(f[2], 2, position_.latitude)) valid_ = false;
  position_.north = f[3] == "N";
  if (!ParseCoordinate(f[4], 3, position_.longitude)) valid_ = false;
  position_.east = f[5] == "E";
  fixQuality_ = ToInt(f[6]);
  satellites_ = ToInt(f[7]);
  hdop_ = ToInt(f[8]);
  altitude_ = ToInt(f[9]);
  geoidSeparation_ = ToInt(f[11]);
  dgpsAge_ = ToInt(f[13]);
  dgpsStation_ = ToInt(f[14]);
}

bool GPSGGAReader::IsValid() const { return StartsWith("$GPGGA") && valid_; }

double GPSGGAReader::GetLatitude() const { return position_.north ? position_.latitude : -position_.latitude; }

double GPSGGAReader::GetLongitude() const { return position_.east ? position_.longitude : -position_.longitude; }

}  // namespace GPS

}  // namespace qlv::Msg
