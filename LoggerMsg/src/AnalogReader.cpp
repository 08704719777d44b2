/*
 * Decodes analog sample messages. The constructor reads the format byte once and derives header
 * length and sample count from it; GetSample finds its big-endian samples through both, while
 * IsValid tests the length by stricter rules.
 */
#include "qlv/AnalogReader.h"

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

AnalogReader::AnalogReader(const CLoggerMessage& msg) : MsgReaderBase(msg) { ParseFormat(); }

void AnalogReader::ParseFormat() {
  format_ = msg_.PayloadLen > 0 ? msg_.Payload[0] : 0;
  headerLength_ = 0;
  sampleCount_ = 0;
  if (format_ == 1 || format_ == 2) headerLength_ = 1;
  if (format_ == 3 || format_ == 4) headerLength_ = 2;
  if (headerLength_ != 0 && msg_.PayloadLen >= headerLength_) {
    // Rounds down, so an incomplete last sample is not counted: format 2 with 6 bytes gives (6 -
    // 1) / 2 = 2.
    sampleCount_ = static_cast<uint16_t>((msg_.PayloadLen - headerLength_) / 2);
  }
}

bool AnalogReader::IsValid() const {
  const uint32_t len = msg_.PayloadLen;
  if (len == 0) return false;
  bool lengthOk = false;
  switch (format_) {
    case 1:
      lengthOk = len == 3;
      break;
    case 2:
      lengthOk = len >= 3 && len % 2 != 0;
      break;
    case 3:
      lengthOk = len == 4;
      break;
    case 4:
      lengthOk = len >= 4 && len % 2 == 0;
      break;
    default:
      break;
  }
  // The zero test must come before the division below.
  if (!lengthOk || denominator_ == 0) return false;
  return static_cast<double>(numerator_) / static_cast<double>(denominator_) != 0.0;
}

uint16_t AnalogReader::GetSample(uint32_t i) const {
  if (i >= sampleCount_) return 0;
  return platform::LoadBE16(msg_.Payload + headerLength_ + 2u * i);
}

}  // namespace qlv::Msg
