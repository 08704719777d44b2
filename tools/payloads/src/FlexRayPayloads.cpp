/*
 * Packs a FlexRay frame into five bit-packed header bytes, the payload and a three-byte CRC
 * supplied by the caller, and builds two-byte status payloads.
 */
#include "qlv/payloads/FlexRayPayloads.h"

namespace qlv::payloads {

Bytes BuildFlexRayFrame(const FlexRayFrame& frame) {
  const int length = frame.payloadLength >= 0 ? frame.payloadLength : static_cast<int>(frame.payload.size());
  uint8_t b0 = static_cast<uint8_t>((frame.frameId >> 8) & 0x07);
  if (frame.payloadPreamble) b0 |= 0x40;
  if (frame.nullFrameIndicator) b0 |= 0x20;
  if (frame.sync) b0 |= 0x10;
  if (frame.startup) b0 |= 0x08;
  const uint16_t crc = frame.headerCrc & 0x7FF;
  // The 11-bit header CRC spans three bytes, bit 10 taking the place of the length's lowest bit:
  // 0x5A3 gives 1, 0x68 and 0xC0.
  Bytes out = {
      b0,
      static_cast<uint8_t>(frame.frameId & 0xFF),
      static_cast<uint8_t>((length & 0xFE) | (crc >> 10)),
      static_cast<uint8_t>((crc >> 2) & 0xFF),
      static_cast<uint8_t>(((crc & 0x03) << 6) | (frame.cycle & 0x3F)),
  };
  Append(out, frame.payload);
  out.push_back(static_cast<uint8_t>(frame.frameCrc >> 16));
  out.push_back(static_cast<uint8_t>(frame.frameCrc >> 8));
  out.push_back(static_cast<uint8_t>(frame.frameCrc));
  return out;
}

Bytes BuildFlexRayStatus(uint8_t code) { return {0xFF, code}; }

}  // namespace qlv::payloads
