// Payloads of recorded logger events, both generations.
//
// Generation 1: interface number, sub-code, 0, event type, then (types 131 to
// 133) a text with its zero byte. Generation 2: a big-endian class word and a
// class-specific header (class 1: 24 bytes, class 2: 16 bytes, classes 16 to
// 31: 8 bytes) followed by the data.
#pragma once

#include <cstdint>
#include <string_view>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

// Generation 1: the 4-byte record; the text form appends the text and its
// zero byte (types 131 to 133).
Bytes BuildEventGen1(uint8_t interfaceNumber, uint8_t subCode, uint8_t type);
Bytes BuildEventGen1Text(uint8_t interfaceNumber, uint8_t subCode, uint8_t type, std::string_view text);

// Generation 2, class 1: sub-class, parameter and value form the word at 4;
// `dataLength` -1 writes the data size, any other value is written as given.
struct EventClass1 {
  uint8_t subClass = 1;
  uint8_t parameter = 1;
  uint16_t value = 0;
  uint32_t interfaceId = 0;  // written as given (the reader sets the generation byte)
  Bytes data;                // byte 0 event type, byte 1 sub-code, ...
  int dataLength = -1;
};
Bytes BuildEventClass1(const EventClass1& event);

// Class 1 data of an event-interface event: type, sub-code, extra bytes.
Bytes EventData(uint8_t type, uint8_t subCode, const Bytes& extra = {});

// Generation 2, class 2: 02 00 00 01 at 4 (unless `word4` given), the second
// value, the interface word, then the data.
Bytes BuildEventClass2(uint32_t value2, uint32_t interfaceWord, const Bytes& data, uint32_t word4 = 0x02000001);

// Generation 2, classes 16 to 31: class word, a word not interpreted, data.
Bytes BuildEventClassShort(uint32_t eventClass, const Bytes& data, uint32_t word4 = 0);

}  // namespace qlv::payloads
