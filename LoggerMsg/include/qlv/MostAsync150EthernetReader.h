// MostAsync150EthernetReader: one recorded MOST150 Ethernet packet:
//   0  u16 LE arbitration
//   2  length check value: the low 15 bits of the big-endian word (payload
//      length - 3, n + 19)
//   4  destination MAC, least significant byte first
//   10 u8 preemptive acknowledge
//   11 source MAC, least significant byte first
//   17 data, n bytes;  17+n u32 BE CRC;  21+n u8 CRC acknowledge
// A complete packet is n + 22 bytes long.
//
// Fields beyond a short payload answer their not-available values; data are
// handed out only for a valid packet. A view: no state.
#pragma once

#include "qlv/MostAsyncBaseReader.h"

namespace qlv::Msg {

class MostAsync150EthernetReader : public MostAsyncBaseReader {
 public:
  explicit MostAsync150EthernetReader(const CLoggerMessage& msg) : MostAsyncBaseReader(msg) {}
  ~MostAsync150EthernetReader() override = default;

  // Payload length = n + 22 (n = check value - 19, or 0 below 19).
  bool IsValid() const override;
  bool HasMsgFlagBit2() const override;
  MostValue GetArbitration() const override;
  // MAC addresses (kind 1); address 0 below 17 / 10 bytes.
  MostAddress GetSourceAddress() const override;
  MostAddress GetTargetAddress() const override;
  // 0 when the payload is shorter than n + 21 bytes.
  MostValue GetCrc() const override;
  uint32_t GetDataLength() const override;
  // Payload + 17 for a valid packet, else null.
  const uint8_t* GetData() const override;
  MostValue GetAckNack() const override;
  MostValue GetPIndex() const override { return MostValue::NotAvailable(); }

 private:
  uint32_t CheckValue() const;
  // n as declared: check value - 19, or 0 below 19; 0 below 4 bytes.
  uint32_t DeclaredDataLength() const;
};

}  // namespace qlv::Msg
