// EventReader: logger events of both generations.
//
// Generation 1 (message id generation byte 1): interface number, sub-code,
// 0, event type, then for types 131 to 133 a zero-terminated text.
//
// Generation 2: a big-endian class word, then
//   class 1 (>= 24 bytes): 4 sub-class, 5 parameter, 6 u16 value,
//           8 u32 interface id, 12 reserved (8), 20 u32 data length,
//           24 data (event type, sub-code, ...)
//   class 2 (>= 16 bytes): 4 the bytes 02 00 00 01, 8 u32 second value,
//           12 u32 interface word (low 16 bits: the event value), 16 data
//   classes 16 to 31 (>= 8 bytes): 4 a word not interpreted, 8 data; the
//           low 4 bits of the class are the event value
//
// Every event is reported as a small event code (see GetEventCode) with an
// interface, an optional value and optional data. Short or malformed records
// give -1, 0 or null; no operation reads or hands out bytes beyond the
// payload.
//
// A view: the message must outlive the reader. No heap allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlv/InPlaceImpl.h"
#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class EventReader : public MsgReaderBase {
 public:
  // Event codes.
  enum Code : int32_t {
    kInvalid = -1,
    kOther = 0,
    kStart = 1,
    kStop = 2,
    kCanTrigger = 5,
    kCanTrigger1 = 6,
    kCanTrigger2 = 7,
    kCanTrigger3 = 8,
    kDataPropertiesAvailable = 9,
    kCode130On = 10,
    kCode130Off = 11,
    kCode131Text = 12,
    kCode132Text = 13,
    kKind128 = 14,
    kCode133Text = 15,
    kButton4 = 16,
    kCanEvent = 17,
    kLinEvent = 18,
    kClass2 = 19,
    kDataPropertiesUpdated = 20,
    kSubClass2 = 21,
    kShortClass = 22,
  };

  // Abstract base of Implementation_Generation1 and _Generation2.
  class Implementation;
  class Implementation_Generation1;
  class Implementation_Generation2;

  // Chooses the implementation by the id's generation byte; an unknown byte
  // is reported as an assertion and read as generation 1.
  explicit EventReader(const CLoggerMessage& msg);
  ~EventReader() override;

  bool IsValid() const override;
  int32_t GetEventCode() const;
  // Generation 1: the interface number with generation byte 1; generation 2,
  // class 1: the interface id with generation byte 2; other classes 0.
  uint32_t GetInterfaceHandle() const;
  // The event's data bytes and their number, or null and 0.
  const uint8_t* GetData(uint32_t& length) const;
  uint32_t GetEventValue() const;
  uint32_t GetEventValue2() const;

  static constexpr std::size_t kImplementationSize = 64;

 private:
  InPlaceImpl<Implementation, kImplementationSize> impl_;
};

}  // namespace qlv::Msg
