// MostCtrl150Reader: one recorded MOST150 control message.
//
// Payload (mixed byte order):
//   0  u16 LE header word            9  u16 BE source address
//   2  u8  priority                  11 u8  FBlockID (raw control data begin)
//   3  u16 LE target address         12 u8  InstID
//   5  u8  preemptive acknowledge    13 FktID (12 bits) | OPType (4 bits)
//   6  u16 BE length check value     15 TelID (high nibble) | TelLen (12 bits
//      (payload length - 7)             over the low nibble and byte 16)
//   8  u8  packet index              17 telegram data (TelLen bytes)
//   17+TelLen u16 BE CRC, 19+TelLen u8 CRC acknowledge
// A well-formed message is TelLen + 20 bytes long.
//
// Each getter answers its not-available value when the payload is shorter
// than the bytes it reads; TelLen is capped at 44 and at the bytes behind the
// telegram data start. A view: the message must outlive it; no state.
#pragma once

#include <cstdint>

#include "qlv/MostCtrlBaseReader.h"

namespace qlv::Msg {

class MostCtrl150Reader : public MostCtrlBaseReader {
 public:
  static constexpr uint32_t kMaxTelLen = 44;

  explicit MostCtrl150Reader(const CLoggerMessage& msg) : MostCtrlBaseReader(msg) {}
  ~MostCtrl150Reader() override = default;

  // Payload length = TelLen + 20.
  bool IsValid() const override;
  bool HasMsgFlagBit2() const override;
  bool HasMsgFlagBit5() const override { return false; }
  // 0 below 3 bytes.
  MostValue GetHeaderWord() const override;
  MostValue GetSourceAddress() const override;
  MostValue GetTargetAddress() const override;
  MostValue GetRType() const override { return MostValue::NotAvailable(); }
  MostValue GetCrc() const override;
  MostValue GetComputedCrc() const override { return 0u; }
  // Bit 16: length check failed; bits 8-15 preemptive acknowledge; bits 0-7
  // CRC acknowledge (0 when the payload ends before it). Not available up to
  // 7 bytes.
  MostValue GetAckNack() const override;
  // Payload + 11 with TelLen + 6 bytes (as far as present).
  const uint8_t* GetRawData() const override;
  uint32_t GetRawDataLength() const override;
  MostValue GetFBlockId() const override;
  MostValue GetInstId() const override;
  MostValue GetFktId() const override;
  MostValue GetOpType() const override;
  // TelID in bits 0-15, the first telegram data byte in bits 16-23.
  MostValue GetTelId() const override;
  uint32_t GetTelLen() const override;
  const uint8_t* GetTelData() const override;
  MostValue GetPriority() const override;
  MostValue GetPIndex() const override;
  MostValue GetExtByte34() const override { return MostValue::NotAvailable(); }
  uint32_t GetExtByte33() const override { return 0; }
  bool GetExtFlag35() const override { return false; }
  MostValue GetExtField35() const override { return MostValue::NotAvailable(); }

 private:
  // The 12-bit TelLen capped at 44, not at the payload: it places the CRC.
  uint32_t DeclaredTelLen() const;
  MostValue Byte(uint32_t offset) const;
};

}  // namespace qlv::Msg
