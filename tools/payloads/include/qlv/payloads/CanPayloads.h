// Payloads of recorded CAN and CAN FD frames (the logger's big-endian header
// followed by the data bytes).
#pragma once

#include <cstdint>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

// Error and status bits of word0, shared by both layouts.
struct CanStatus {
  bool crcError = false;
  bool formError = false;
  bool otherError = false;
  bool stuffError = false;
  bool bitError = false;
  bool overload = false;
  bool tx = false;
  bool notAcknowledged = false;
};

struct CanClassicFrame {
  uint32_t id = 0;
  bool extended = false;
  bool remote = false;
  int dlc = -1;  // -1: the data length (at most 8); 9-15 may be given as such
  Bytes data;
  uint16_t crc = 0;
  CanStatus status;
};

// word0 (status), word1 (identifier), then the data bytes.
Bytes BuildCanClassic(const CanClassicFrame& frame);

struct CanFdFrame {
  uint32_t id = 0;
  bool extended = false;
  bool edl = true;  // a CAN FD frame; false: a classic frame on an FD interface
  bool brs = false;
  bool esi = false;     // only with edl
  bool remote = false;  // only without edl
  int dlc = -1;         // -1: the smallest DLC that holds the data
  Bytes data;
  bool crcWord = false;  // layout with a CRC word (12-byte header)
  bool crcPresent = false;  // layout without CRC word: word0 bit 16
  uint32_t crc = 0;      // 21 bits with a CRC word, else word0 bits 16-31
  CanStatus status;
};

// word0, word1, [word2 with the CRC], then the data bytes.
Bytes BuildCanFd(const CanFdFrame& frame);

// The DLC of a CAN FD data length (the smallest that holds it), and back.
uint8_t CanFdDlcOf(size_t length);
uint32_t CanFdLengthOf(uint8_t dlc);

}  // namespace qlv::payloads
