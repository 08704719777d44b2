// MostReaderBase: the common base of the MOST readers, and the small MOST
// value types and functions that the readers answer with and that the MOST
// BLF writers use on those answers.
//
// Class tree (all views over one CLoggerMessage, see MsgReaderBase):
//   MsgReaderBase
//     MostReaderBase
//       MostCtrlBaseReader   control telegrams  (MostCtrl25Reader, MostCtrl150Reader)
//       MostEventBaseReader  network events     (MostEvent25Reader, MostEvent150Reader)
//       MostAsyncBaseReader  packet channel     (MostAsync25Reader, MostAsync150DataReader,
//                                                MostAsync150EthernetReader)
//
// MOST messages carry no fragment header.
#pragma once

#include <cstdint>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

// The answer of a MOST reader getter: an unsigned 32-bit value where all bits
// set (kNotAvailable) means that the message kind does not carry the field or
// that the payload is too short for it. An address value (MostAddress) also
// fits: it keeps its 48-bit address and its kind in the upper bits.
class MostValue {
 public:
  static constexpr uint64_t kNotAvailable = 0xFFFFFFFFu;

  constexpr MostValue() = default;
  constexpr MostValue(uint32_t value) : value_(value) {}  // NOLINT: implicit on purpose

  static constexpr MostValue NotAvailable() { return MostValue(); }

  // The 32-bit value (the low 32 bits of an address value).
  constexpr uint32_t Get() const { return static_cast<uint32_t>(value_); }
  // The low 48 bits (the MAC address of an address value).
  constexpr uint64_t GetMac() const { return value_ & 0xFFFFFFFFFFFFull; }
  // The whole value, kind bits of an address included.
  constexpr uint64_t Raw() const { return value_; }
  constexpr bool IsAvailable() const { return value_ != kNotAvailable; }

  // Bits 0-7 / 8-15 of the value, or -1 when the value is above 0xFFFF.
  constexpr int32_t LowByte() const { return value_ > 0xFFFF ? -1 : static_cast<int32_t>(value_ & 0xFF); }
  constexpr int32_t HighByte() const {
    return value_ > 0xFFFF ? -1 : static_cast<int32_t>((value_ >> 8) & 0xFF);
  }

  friend constexpr bool operator==(const MostValue&, const MostValue&) = default;

 protected:
  uint64_t value_ = kNotAvailable;
};

// An address answer of the packet readers: bits 0-47 hold the address, bits
// 48-63 its kind (1: 48-bit MAC address, 2: 16-bit MOST node address).
class MostAddress : public MostValue {
 public:
  static constexpr uint16_t kMacAddress = 1;
  static constexpr uint16_t kNodeAddress = 2;

  constexpr MostAddress(uint64_t address, uint16_t kind) {
    value_ = (address & 0xFFFFFFFFFFFFull) | (uint64_t{kind} << 48);
  }

  constexpr uint16_t GetKind() const { return static_cast<uint16_t>(value_ >> 48); }
};

class MostReaderBase : public MsgReaderBase {
 public:
  explicit MostReaderBase(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~MostReaderBase() override = default;
};

// Acknowledge values 0x10, 0x11, 0x30, 0x31.
bool IsMostAckType1(int32_t value);
// Acknowledge values 0x11, 0x20, 0x30, 0x31.
bool IsMostAckType2(int32_t value);

// Class of a 16-bit MOST node address (0 to 11), -2 for values outside the
// known ranges (0x0450-0x04FF, anything above 0xFFFF, the not-available value).
int32_t MostAddressClass(MostValue address);

// Condenses an acknowledge value (bits 0-7 CRC acknowledge, 8-15 preemptive
// acknowledge, 16 length check failed) into one of the status classes 0, 4,
// 9, 10, 11, 14, 15, 128, 132, 133; -2 for every other combination.
int32_t MostStatusClass(MostValue ack);

// CRC selector of a receive type: the type itself for 0 to 5, -1 for the
// not-available value, -2 otherwise.
int32_t MostCrcTable(MostValue receiveType);

}  // namespace qlv::Msg
