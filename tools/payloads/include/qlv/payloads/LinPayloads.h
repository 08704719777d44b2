// Payloads of recorded LIN frames (formats 0, 1, 2) and LIN event records.
#pragma once

#include <cstdint>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

struct LinFrame {
  uint8_t format = 1;  // 0, 1 or 2 (any other value is written as given)
  uint8_t id = 0;      // 6-bit frame identifier
  int parity = -1;     // -1: the LIN protected-identifier parity of `id`
  uint8_t checksum = 0;
  Bytes data;
  int dataLength = -1;  // formats 1/2: the length nibble; -1: data size
  uint8_t checksumModelCode = 1;  // formats 1/2 (format 2: 2 bits)
  uint8_t recordKind = 0;         // format 2: bits 2-3 of byte 4
  // Status bits in both formats.
  bool sendError = false;
  bool framingError = false;
  bool parityError = false;
  bool checksumError = false;
  // Format 0 only.
  bool queueOverrun = false;
  bool transmitError = false;
  bool shortFrameError = false;
  // Formats 1/2 only.
  bool flag4 = false;
  bool flag5 = false;
};

// The LIN parity bits (P0 in bit 0, P1 in bit 1) of a 6-bit identifier.
uint8_t LinParityOf(uint8_t id);

Bytes BuildLinFrame(const LinFrame& frame);

// Event codes of a LIN event record.
constexpr uint32_t kLinEventWakeUp1 = 0xB0B00001;  // kind 1
constexpr uint32_t kLinEventWakeUp2 = 0xB0B00002;  // kind 2
constexpr uint32_t kLinEventSleep = 0xB0B00004;    // kind 0

// A 12-byte format-2 record of kind 3 carrying `code`.
Bytes BuildLinEvent(uint32_t code);

}  // namespace qlv::payloads
