/*
 * Decodes recorded FlexRay frames, and the two-byte status records that share their message form,
 * straight from the payload bytes. A frame is a 5-byte header, the payload and a 3-byte CRC; the
 * getters work on damaged records too, so callers use IsValid to learn whether the lengths agree.
 */
#include "qlv/FlexRayReader.h"

#include <algorithm>
#include <cstring>

#include "qlv/LoggerMessage.h"

namespace qlv::Msg {

namespace {

bool IsStatusRecord(const CLoggerMessage& msg) {
  return msg.Payload != nullptr && msg.PayloadLen == 2 && msg.Payload[0] == 0xFF;
}

constexpr uint32_t kFrameHeaderSize = 5;
constexpr uint32_t kFrameCrcSize = 3;

}  // namespace

uint32_t FlexRayReader::Size() const { return msg_.Payload ? msg_.PayloadLen : 0; }

uint8_t FlexRayReader::At(uint32_t offset) const { return offset < Size() ? msg_.Payload[offset] : 0; }

bool FlexRayReader::IsValid() const {
  if (IsStatusRecord(msg_)) return true;
  // The size test must come first, as the subtraction after it would wrap for fewer than 8 bytes.
  return Size() >= kFrameHeaderSize + kFrameCrcSize &&
         GetPayloadLengthCoded() <= Size() - (kFrameHeaderSize + kFrameCrcSize);
}

bool FlexRayReader::IsStatusFrame() const { return IsStatusRecord(msg_); }
bool FlexRayReader::IsPayloadPreamble() const { return (At(0) & 0x40) != 0; }
bool FlexRayReader::IsNullFrameIndicator() const { return (At(0) & 0x20) != 0; }
bool FlexRayReader::IsSyncFrame() const { return (At(0) & 0x10) != 0; }
bool FlexRayReader::IsStartupFrame() const { return (At(0) & 0x08) != 0; }

uint32_t FlexRayReader::GetFrameId() const { return ((uint32_t{At(0)} << 8) | At(1)) & 0x7FF; }

uint32_t FlexRayReader::GetHeaderCrc() const {
  // The 11 bits span three bytes: the lowest bit of byte 2, all of byte 3 and the top two of byte
  // 4.
  const uint32_t bits = (uint32_t{At(2)} << 16) | (uint32_t{At(3)} << 8) | At(4);
  return (bits >> 6) & 0x7FF;
}

uint32_t FlexRayReader::GetCycle() const { return At(4) & 0x3Fu; }

// The header counts two-byte words in bits 1 to 7, so masking bit 0 already gives bytes: 0x10
// means 16.
uint32_t FlexRayReader::GetPayloadLengthCoded() const { return At(2) & 0xFEu; }

uint32_t FlexRayReader::GetFramePayloadLength() const {
  if (Size() <= kFrameHeaderSize) return 0;
  // A truncated record gives what is there: 10 bytes with a coded length of 8 return 5.
  return std::min(GetPayloadLengthCoded(), Size() - kFrameHeaderSize);
}

const uint8_t* FlexRayReader::GetFramePayload() const {
  // Null when no payload byte is present, like the length beside it.
  return Size() > kFrameHeaderSize ? msg_.Payload + kFrameHeaderSize : nullptr;
}

uint32_t FlexRayReader::GetFrameCrc() const {
  const uint32_t n = GetPayloadLengthCoded();
  if (Size() < n + kFrameHeaderSize + kFrameCrcSize) return 0;
  const uint8_t* crc = msg_.Payload + kFrameHeaderSize + n;
  return (uint32_t{crc[0]} << 16) | (uint32_t{crc[1]} << 8) | crc[2];
}

int FlexRayReader::StatusKindOf(const CLoggerMessage& msg) {
  if (!IsStatusRecord(msg)) return -1;
  // The kinds swap the stored values 0 and 1.
  switch (msg.Payload[1]) {
    case 0:
      return 1;
    case 1:
      return 0;
    default:
      return 2;
  }
}

bool FlexRayEventReader::IsValid() const { return msg_.Payload != nullptr && msg_.PayloadLen == 2; }

uint32_t FlexRayEventReader::GetStatusCode() const {
  return msg_.Payload != nullptr && msg_.PayloadLen >= 2 ? msg_.Payload[1] : 0;
}

int FlexRayChannelFromLetter(const char* text) {
  // -2 marks text that names no channel; the match is exact, so "a" fails.
  if (text == nullptr) return -2;
  if (std::strcmp(text, "A") == 0) return 0;
  if (std::strcmp(text, "B") == 0) return 1;
  return -2;
}

}  // namespace qlv::Msg
