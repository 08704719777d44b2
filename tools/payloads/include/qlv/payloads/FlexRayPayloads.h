// Payloads of recorded FlexRay frames and 2-byte status records.
#pragma once

#include <cstdint>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

struct FlexRayFrame {
  uint16_t frameId = 1;  // 11 bits
  bool payloadPreamble = false;
  bool nullFrameIndicator = true;  // true: a normal frame; false: a null frame
  bool sync = false;
  bool startup = false;
  uint16_t headerCrc = 0;  // 11 bits
  uint8_t cycle = 0;       // 6 bits
  Bytes payload;           // an even number of bytes
  int payloadLength = -1;  // coded length in bytes; -1: the payload size
  uint32_t frameCrc = 0;   // 24 bits
};

// 5 header bytes, the payload, 3 frame-CRC bytes.
Bytes BuildFlexRayFrame(const FlexRayFrame& frame);

// 0xFF and the status code.
Bytes BuildFlexRayStatus(uint8_t code);

}  // namespace qlv::payloads
