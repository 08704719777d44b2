// Payloads of recorded MOST25 and MOST150 control messages, network events
// and packets. Length and check fields follow from the data unless a field
// gives an explicit value (to build malformed payloads).
#pragma once

#include <cstdint>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

// MOST25 control frame: 32 bytes, or 36 in the extended form.
struct Most25Ctrl {
  uint32_t headerWord = 0;
  uint16_t target = 0;
  uint16_t source = 0;
  uint8_t rType = 0;
  uint8_t fblockId = 0;
  uint8_t instId = 0;
  uint16_t fktId = 0;  // 12 bits
  uint8_t opType = 0;  // 4 bits
  uint8_t telId = 0;   // 4 bits
  uint8_t telLenNibble = 0;
  Bytes telData;  // the 12-byte data area from frame offset 14 (cut or zero-filled)
  uint16_t crc = 0;
  uint16_t ack = 0;
  bool extended = false;  // 36 bytes with the four extension bytes
  uint8_t pIndex = 0;     // byte 32
  uint8_t ext33 = 0;
  uint8_t ext34 = 0;
  uint8_t ext35 = 0;
  // Extended form with two zero padding bytes at 4-5 (the frame from offset
  // 4 moves two bytes back, its last two bytes fall away) and bit 1 of byte
  // 35 set.
  bool padded = false;
};
Bytes BuildMost25Ctrl(const Most25Ctrl& f);

// The 32-byte frame of `f` as the reader sees it after normalisation (no
// padding), e.g. to compute a CRC over.
Bytes Most25CtrlFrame(const Most25Ctrl& f);

// MOST150 control message: TelLen + 20 bytes.
struct Most150Ctrl {
  uint16_t headerWord = 0;
  uint8_t priority = 0;
  uint16_t target = 0;
  uint8_t pAck = 0;
  int32_t lengthCheck = -1;  // -1: payload length - 7
  uint8_t pIndex = 0;
  uint16_t source = 0;
  uint8_t fblockId = 0;
  uint8_t instId = 0;
  uint16_t fktId = 0;
  uint8_t opType = 0;
  uint8_t telId = 0;
  int32_t telLen = -1;  // 12 bits; -1: data size
  Bytes data;
  uint16_t crc = 0;
  uint8_t cAck = 0;
};
Bytes BuildMost150Ctrl(const Most150Ctrl& f);

// MOST25 events: the short form E0 kind b2 b3, the raw lock word, and the
// 36-byte extended form (bit 0 of byte 35 set) carrying `part` in byte 32.
Bytes BuildMost25ShortEvent(uint8_t kind, uint8_t byte2 = 0, uint8_t byte3 = 0);
Bytes BuildMost25LockWord(uint32_t word);
Bytes BuildMost25ExtendedEvent(uint8_t part, uint8_t extField = 0);

// MOST150 20-byte status record (16-bit fields little-endian).
struct Most150Event {
  uint16_t valueB = 0;
  uint16_t rawValueA = 0;
  uint8_t flags = 0;  // byte 4: bit 0 system lock, bit 1 shutdown
  uint16_t param = 0;
  uint8_t eventBits = 0;  // byte 11
  uint16_t valueB2 = 0;
  uint16_t rawValueA2 = 0;
  uint8_t changes = 0;  // byte 19
};
Bytes BuildMost150Event(const Most150Event& f);

// MOST25 packet: 4q + 8 bytes, data of 4q - 2 bytes.
struct Most25Packet {
  uint8_t arbitration = 0;
  uint16_t target = 0;
  uint16_t source = 0;
  Bytes data;             // zero-filled up to 4q - 2 bytes
  int32_t quadlets = -1;  // -1: enough for the data
  uint32_t crc = 0;
};
Bytes BuildMost25Packet(const Most25Packet& f);

// MOST150 data packet: n + 13 bytes.
struct Most150DataPacket {
  uint16_t arbitration = 0;
  int32_t lengthCheck = -1;  // -1: n + 10
  uint16_t target = 0;
  uint8_t pAck = 0;
  uint8_t pIndex = 0;
  uint16_t source = 0;
  Bytes data;
  uint16_t crc = 0;
  uint8_t cAck = 0;
};
Bytes BuildMost150DataPacket(const Most150DataPacket& f);

// MOST150 Ethernet packet: n + 22 bytes; MAC addresses stored least
// significant byte first.
struct Most150EthernetPacket {
  uint16_t arbitration = 0;
  int32_t lengthCheck = -1;  // -1: n + 19 (15 bits)
  bool checkTopBit = false;  // bit 7 of byte 2, not part of the value
  uint64_t destination = 0;  // 48 bits
  uint8_t pAck = 0;
  uint64_t source = 0;
  Bytes data;
  uint32_t crc = 0;
  uint8_t cAck = 0;
};
Bytes BuildMost150EthernetPacket(const Most150EthernetPacket& f);

}  // namespace qlv::payloads
