// MostAsync150DataReader: one recorded MOST150 data packet:
//   0  u16 LE arbitration          7  u8  packet index
//   2  u16 BE length check value   8  u16 BE source address
//      (payload length - 3, n + 10) 10 data, n bytes
//   4  u16 LE target address       10+n u16 LE CRC
//   6  u8  preemptive acknowledge  12+n u8  CRC acknowledge
// A complete packet is n + 13 bytes long.
//
// The data length never wraps (a check value below 10 gives 0) and never
// exceeds the bytes behind the data start; fields beyond a short payload
// answer their not-available values. A view: no state.
#pragma once

#include "qlv/MostAsyncBaseReader.h"

namespace qlv::Msg {

class MostAsync150DataReader : public MostAsyncBaseReader {
 public:
  explicit MostAsync150DataReader(const CLoggerMessage& msg) : MostAsyncBaseReader(msg) {}
  ~MostAsync150DataReader() override = default;

  // Payload length = check value + 3, with a check value of at least 10.
  bool IsValid() const override;
  bool HasMsgFlagBit2() const override;
  // 0 below 2 bytes.
  MostValue GetArbitration() const override;
  // Node addresses; 0xFFFFFFFF (kind 2) below 10 / 6 bytes.
  MostAddress GetSourceAddress() const override;
  MostAddress GetTargetAddress() const override;
  // 0 when the payload does not hold it.
  MostValue GetCrc() const override;
  uint32_t GetDataLength() const override;
  // Payload + 10; null when the payload ends there.
  const uint8_t* GetData() const override;
  // Bit 16 length check failed, bits 8-15 preemptive, 0-7 CRC acknowledge;
  // not available when the payload ends before the CRC acknowledge.
  MostValue GetAckNack() const override;
  MostValue GetPIndex() const override;

 private:
  uint32_t CheckValue() const;
};

}  // namespace qlv::Msg
