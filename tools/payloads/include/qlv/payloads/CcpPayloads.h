// Payloads of recorded CCP messages (DAQ formats 1 and 2, polling) and of
// CCP/XCP event records. The polling layout is shared with XCP.
#pragma once

#include <cstdint>
#include <vector>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

// A CCP DAQ message. Each ODT is 8 bytes: packet identifier and 7 data
// bytes (shorter ODTs are zero-filled).
struct CcpDaq {
  int format = 1;                  // 1 (32-byte header) or 2 (36-byte header)
  bool littleEndianWord = false;   // format 1: the format word stored 01 00 00 00
  uint64_t t1 = 0, t2 = 0, t3 = 0;
  uint8_t daq = 0;
  uint8_t headerByte = 0;
  int32_t odtCount = -1;           // -1: the number of ODTs given
  std::vector<Bytes> odts;
};
Bytes BuildCcpDaq(const CcpDaq& f);

// A polling message (CCP and XCP): words 2 and 3, two time stamps stored
// low word first, address, extension, data length and the polled bytes.
struct PollingMsg {
  uint64_t t1 = 0, t2 = 0;
  uint32_t address = 0;
  uint8_t extension = 0;
  int32_t dataLength = -1;  // -1: data size
  Bytes data;
};
Bytes BuildPollingMsg(const PollingMsg& f);

// One event record: big-endian type and length, the data, padded to 4.
struct EventRecord {
  uint16_t type = 0;
  Bytes data;
  int32_t length = -1;  // -1: data size
};
// The records one after the other, each padded to a multiple of 4 bytes
// (the last one only when `padLast`).
Bytes BuildEventRecords(const std::vector<EventRecord>& records, bool padLast = true);

// A CCP event: 16-byte head (kind at byte 4, 16-bit length at 6) followed
// by `tail`.
Bytes BuildCcpEvent(uint8_t kind, uint16_t length, const Bytes& tail);

}  // namespace qlv::payloads
