// AnalogReader: one recorded analog message.
//
//   0  u8 sample format f, 1 to 4
//   1  formats 3 and 4: a second header byte (not interpreted)
//   h  16-bit samples (h = 1 for formats 1 and 2, 2 for 3 and 4)
// Format 1 carries exactly one sample (3 bytes), format 2 one or more (an
// odd length of at least 3), format 3 exactly one (4 bytes), format 4 one or
// more (an even length of at least 4).
//
// The dispatcher copies the scaling of the message's interface instance into
// the reader after building it; a reader is valid only with a non-zero
// numerator and denominator.
//
// A view: the message must outlive it.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class AnalogReader : public MsgReaderBase {
 public:
  explicit AnalogReader(const CLoggerMessage& msg);
  ~AnalogReader() override = default;

  bool IsValid() const override;

  uint8_t GetFormat() const { return format_; }
  uint16_t GetHeaderLength() const { return headerLength_; }
  uint16_t GetSampleCount() const { return sampleCount_; }
  // Sample i, big-endian; 0 for i not below the count.
  uint16_t GetSample(uint32_t i) const;

  void SetSampleRate(uint64_t v) { sampleRate_ = v; }
  void SetDivider(uint64_t v) { divider_ = v; }
  void SetNumerator(uint32_t v) { numerator_ = v; }
  void SetDenominator(uint32_t v) { denominator_ = v; }
  void SetAdResolution(uint32_t v) { adResolution_ = v; }
  void SetUnit(const std::string& v) { unit_ = v; }
  uint64_t GetSampleRate() const { return sampleRate_; }
  uint64_t GetDivider() const { return divider_; }
  uint32_t GetNumerator() const { return numerator_; }
  uint32_t GetDenominator() const { return denominator_; }
  uint32_t GetAdResolution() const { return adResolution_; }
  const std::string& GetUnit() const { return unit_; }

 private:
  void ParseFormat();

  uint64_t sampleRate_ = 0;
  uint64_t divider_ = 0;
  uint32_t numerator_ = 0;
  uint32_t denominator_ = 0;
  uint32_t adResolution_ = 0;
  std::string unit_;
  uint8_t format_ = 0;
  uint16_t headerLength_ = 0;
  uint16_t sampleCount_ = 0;
};

}  // namespace qlv::Msg
