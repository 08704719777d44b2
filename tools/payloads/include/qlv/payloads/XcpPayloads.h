// Payloads of recorded XCP messages: DAQ formats 1 and 2 with their ODT
// records, and events. Polling messages: BuildPollingMsg (CcpPayloads.h).
#pragma once

#include <cstdint>
#include <vector>

#include "qlv/payloads/CcpPayloads.h"

namespace qlv::payloads {

// One ODT record: index, 16-bit length, data.
struct XcpOdt {
  int32_t index = -1;   // -1: its position in the message
  int32_t length = -1;  // -1: data size
  Bytes data;
};

struct XcpDaq {
  int format = 1;              // 1 (32-byte header) or 2 (36-byte header)
  uint32_t secondWord = 0;     // format 2: word at 4 (anything but 3)
  uint64_t t1 = 0, t2 = 0, t3 = 0;  // stored low word first
  uint16_t daq = 0;
  uint8_t headerByte = 0;
  int32_t odtCount = -1;       // -1: the number of ODTs given
  std::vector<XcpOdt> odts;
};
Bytes BuildXcpDaq(const XcpDaq& f);

// An XCP event: 0x80000001, 8 further head bytes, then the records.
Bytes BuildXcpEvent(const std::vector<EventRecord>& records, bool padLast = true);

}  // namespace qlv::payloads
