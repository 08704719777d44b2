// MostAsync25Reader: one recorded MOST25 packet (big-endian):
//   0  u8  arbitration          4  u16 source address
//   1  u16 target address       6  data, 4q - 2 bytes
//   3  u8  q, quadlets to follow  4q + 4  u32 CRC
// A complete packet is 4q + 8 bytes long.
//
// Fields beyond a short payload are not available; the data length is bound
// by the bytes behind the data start. A view: no state.
#pragma once

#include "qlv/MostAsyncBaseReader.h"

namespace qlv::Msg {

class MostAsync25Reader : public MostAsyncBaseReader {
 public:
  explicit MostAsync25Reader(const CLoggerMessage& msg) : MostAsyncBaseReader(msg) {}
  ~MostAsync25Reader() override = default;

  // Payload length = 4q - 2 + 10 (q = 0 counts as no data: 10 bytes).
  bool IsValid() const override;
  bool HasMsgFlagBit2() const override;
  MostValue GetArbitration() const override;
  MostAddress GetSourceAddress() const override;
  MostAddress GetTargetAddress() const override;
  MostValue GetCrc() const override;
  uint32_t GetDataLength() const override;
  // Payload + 6; null when the payload ends there.
  const uint8_t* GetData() const override;
  MostValue GetAckNack() const override { return MostValue::NotAvailable(); }
  MostValue GetPIndex() const override { return MostValue::NotAvailable(); }

 private:
  // 4q - 2 when that fits the payload length, else 0 (the declared length as
  // the packet's validity sees it).
  uint32_t DeclaredDataLength() const;
};

}  // namespace qlv::Msg
