/*
 * Reads MOST150 control messages: a header, the telegram head at bytes 11 to 16, telegram data
 * from 17, then a two-byte CRC and an acknowledge byte. DeclaredTelLen is the basis for the
 * positions behind the data, while GetTelLen cuts it to the bytes present. The getters test the
 * payload length themselves, so they can be called without asking IsValid first.
 */
#include "qlv/MostCtrl150Reader.h"

#include <algorithm>

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kRawDataOffset = 11;
constexpr uint32_t kTelDataOffset = 17;
}  // namespace

MostValue MostCtrl150Reader::Byte(uint32_t offset) const {
  if (offset >= msg_.PayloadLen) return MostValue::NotAvailable();
  return msg_.Payload[offset];
}

uint32_t MostCtrl150Reader::DeclaredTelLen() const {
  if (msg_.PayloadLen < kTelDataOffset) return 0;
  // Joins the low nibble of byte 15 and byte 16 into 12 bits: 0x21 0x05 gives 0x105, that is 261,
  // before the cap.
  const uint32_t raw = ((static_cast<uint32_t>(msg_.Payload[15]) & 0x0F) << 8) | msg_.Payload[16];
  return std::min(raw, kMaxTelLen);
}

bool MostCtrl150Reader::IsValid() const {
  return msg_.PayloadLen >= kTelDataOffset && msg_.PayloadLen == DeclaredTelLen() + 20;
}

bool MostCtrl150Reader::HasMsgFlagBit2() const { return (msg_.Flags & CLoggerMessage::kFlagCrcError) != 0; }

MostValue MostCtrl150Reader::GetHeaderWord() const {
  if (msg_.PayloadLen < 3) return 0u;
  return platform::LoadLE16(msg_.Payload);
}

MostValue MostCtrl150Reader::GetSourceAddress() const {
  if (msg_.PayloadLen < 11) return MostValue::NotAvailable();
  return platform::LoadBE16(msg_.Payload + 9);
}

MostValue MostCtrl150Reader::GetTargetAddress() const {
  if (msg_.PayloadLen < 5) return MostValue::NotAvailable();
  return platform::LoadLE16(msg_.Payload + 3);
}

MostValue MostCtrl150Reader::GetCrc() const {
  const uint32_t pos = kTelDataOffset + DeclaredTelLen();
  if (msg_.PayloadLen < 18 || !platform::RangeFits(pos, 2, msg_.PayloadLen)) return MostValue::NotAvailable();
  return platform::LoadBE16(msg_.Payload + pos);
}

MostValue MostCtrl150Reader::GetAckNack() const {
  if (msg_.PayloadLen <= 7) return MostValue::NotAvailable();
  const uint32_t check = platform::LoadBE16(msg_.Payload + 6);
  uint32_t v = 0;
  // A whole message holds check + 7 bytes, and bit 16 marks a mismatch: 5 data bytes make a
  // 25-byte message, which needs a check value of 18. A missing acknowledge leaves bits 0 to 7 at
  // zero.
  if ((msg_.PayloadLen & 0xFFFF) != check + 7) v |= 0x10000;
  v |= static_cast<uint32_t>(msg_.Payload[5]) << 8;
  const uint32_t ackPos = 19 + DeclaredTelLen();
  if (msg_.PayloadLen > ackPos) v |= msg_.Payload[ackPos];
  return v;
}

const uint8_t* MostCtrl150Reader::GetRawData() const {
  return msg_.PayloadLen > kRawDataOffset ? msg_.Payload + kRawDataOffset : nullptr;
}

uint32_t MostCtrl150Reader::GetRawDataLength() const {
  if (msg_.PayloadLen <= kRawDataOffset) return 0;
  // The 6 covers the telegram head in front of the data. A 14-byte payload ends inside that head
  // and yields 14 - 11 = 3.
  return std::min(GetTelLen() + 6, msg_.PayloadLen - kRawDataOffset);
}

MostValue MostCtrl150Reader::GetFBlockId() const { return Byte(11); }

MostValue MostCtrl150Reader::GetInstId() const { return Byte(12); }

MostValue MostCtrl150Reader::GetFktId() const {
  if (msg_.PayloadLen < 15) return MostValue::NotAvailable();
  // Bytes 13 and 14 share a 12-bit id and the 4-bit operation type: 0x12 0x34 gives 0x123 here and
  // 4 in GetOpType.
  return static_cast<uint32_t>(platform::LoadBE16(msg_.Payload + 13)) >> 4;
}

MostValue MostCtrl150Reader::GetOpType() const {
  if (msg_.PayloadLen < 15) return MostValue::NotAvailable();
  return static_cast<uint32_t>(msg_.Payload[14]) & 0x0F;
}

MostValue MostCtrl150Reader::GetTelId() const {
  if (msg_.PayloadLen < 18) return MostValue::NotAvailable();
  // The first telegram data byte sits in bits 16 to 23 above the 4-bit id: 0x25 in byte 15 and
  // 0x07 in byte 17 give 0x70002.
  return (static_cast<uint32_t>(msg_.Payload[15]) >> 4) | (static_cast<uint32_t>(msg_.Payload[17]) << 16);
}

uint32_t MostCtrl150Reader::GetTelLen() const {
  if (msg_.PayloadLen < kTelDataOffset) return 0;
  return std::min(DeclaredTelLen(), msg_.PayloadLen - kTelDataOffset);
}

const uint8_t* MostCtrl150Reader::GetTelData() const {
  return msg_.PayloadLen >= 18 ? msg_.Payload + kTelDataOffset : nullptr;
}

MostValue MostCtrl150Reader::GetPriority() const { return Byte(2); }

MostValue MostCtrl150Reader::GetPIndex() const {
  if (msg_.PayloadLen < 12) return MostValue::NotAvailable();
  return msg_.Payload[8];
}

}  // namespace qlv::Msg
