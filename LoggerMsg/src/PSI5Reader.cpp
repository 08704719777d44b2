/*
 * Parses PSI5 frame lists on first use and keeps the result, with the getters going through
 * IsValid first. Success is remembered, but a failed parse is tried again at the next call. The
 * event reader keeps nothing and checks just the length and the leading word.
 */
#include "qlv/PSI5Reader.h"

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kFramesOffset = 4;
}  // namespace

bool PSI5Reader::IsValid() const { return valid_ || Parse(); }

bool PSI5Reader::Parse() const {
  valid_ = false;
  parsed_ = false;
  frameCount_ = 0;
  if (msg_.PayloadLen < kFramesOffset) return false;
  format_ = msg_.Payload[0];
  if (format_ != 1) return false;
  // Byte 3 packs the count above the flag: 0x07 means 3 frames with the flag set.
  const uint8_t count = (msg_.Payload[3] >> 1) & 0x07;
  flag_ = (msg_.Payload[3] & 0x01) != 0;
  if (msg_.PayloadLen < kFramesOffset + kFrameSize * count) return false;
  frameCount_ = count;
  valid_ = true;
  parsed_ = true;
  return true;
}

uint8_t PSI5Reader::GetFormat() const {
  IsValid();
  // A format other than 1 is still returned, since Parse stores it before rejecting it.
  return format_;
}

uint8_t PSI5Reader::GetFrameCount() const { return IsValid() ? frameCount_ : 0; }

bool PSI5Reader::GetFlag() const {
  IsValid();
  return flag_;
}

const uint8_t* PSI5Reader::GetFrame(uint32_t k) const {
  if (!IsValid() || k >= frameCount_) return nullptr;
  return msg_.Payload + kFramesOffset + kFrameSize * k;
}

bool PSI5EventReader::IsValid() const {
  return msg_.PayloadLen >= 8 && platform::LoadBE32(msg_.Payload) == 0x80000001u;
}

}  // namespace qlv::Msg
