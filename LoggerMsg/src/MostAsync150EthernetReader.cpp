/*
 * Reads MOST150 packets that carry Ethernet data with 6-byte MAC addresses. CheckValue feeds
 * DeclaredDataLength, and from that length n follow the validity test, the CRC at 17 + n and the
 * acknowledge byte at 21 + n. For n = 10 the check value is 29 and the packet has 32 bytes.
 */
#include "qlv/MostAsync150EthernetReader.h"

#include <algorithm>

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kDataOffset = 17;
constexpr uint32_t kCheckOverhead = 19;  // check value = n + 19
constexpr uint32_t kFrameOverhead = 22;  // packet = n + 22 bytes

// Byte 0 becomes the least significant: 01 02 03 04 05 06 loads as 0x060504030201.
uint64_t LoadMac(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 5; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
}  // namespace

uint32_t MostAsync150EthernetReader::CheckValue() const {
  return msg_.PayloadLen >= 4 ? platform::LoadBE16(msg_.Payload + 2) & 0x7FFFu : 0;
}

uint32_t MostAsync150EthernetReader::DeclaredDataLength() const {
  const uint32_t check = CheckValue();
  return check >= kCheckOverhead ? check - kCheckOverhead : 0;
}

bool MostAsync150EthernetReader::IsValid() const {
  return msg_.PayloadLen >= 4 && msg_.PayloadLen == DeclaredDataLength() + kFrameOverhead;
}

bool MostAsync150EthernetReader::HasMsgFlagBit2() const {
  return (msg_.Flags & CLoggerMessage::kFlagCrcError) != 0;
}

MostValue MostAsync150EthernetReader::GetArbitration() const {
  if (msg_.PayloadLen < 2) return 0u;
  return platform::LoadLE16(msg_.Payload);
}

MostAddress MostAsync150EthernetReader::GetSourceAddress() const {
  if (msg_.PayloadLen < 17) return MostAddress(0, MostAddress::kMacAddress);
  return MostAddress(LoadMac(msg_.Payload + 11), MostAddress::kMacAddress);
}

MostAddress MostAsync150EthernetReader::GetTargetAddress() const {
  if (msg_.PayloadLen < 10) return MostAddress(0, MostAddress::kMacAddress);
  return MostAddress(LoadMac(msg_.Payload + 4), MostAddress::kMacAddress);
}

MostValue MostAsync150EthernetReader::GetCrc() const {
  const uint32_t pos = kDataOffset + DeclaredDataLength();
  if (!platform::RangeFits(pos, 4, msg_.PayloadLen)) return 0u;
  return platform::LoadBE32(msg_.Payload + pos);
}

uint32_t MostAsync150EthernetReader::GetDataLength() const {
  if (msg_.PayloadLen <= kDataOffset) return 0;
  return std::min(DeclaredDataLength(), msg_.PayloadLen - kDataOffset);
}

// Stricter than GetDataLength, which cuts to the bytes present: a length mismatch gives null here,
// so test the pointer before using the length.
const uint8_t* MostAsync150EthernetReader::GetData() const {
  return IsValid() ? msg_.Payload + kDataOffset : nullptr;
}

MostValue MostAsync150EthernetReader::GetAckNack() const {
  const uint32_t ackPos = 21 + DeclaredDataLength();
  if (msg_.PayloadLen <= ackPos) return MostValue::NotAvailable();
  uint32_t v = 0;
  // Bit 16 marks a payload length that disagrees with the check value; byte 10 goes to bits 8 to
  // 15, the trailing acknowledge to bits 0 to 7. As ackPos is at least 21, the test above covers
  // byte 10 too.
  if ((msg_.PayloadLen & 0xFFFF) != CheckValue() + 3) v |= 0x10000;
  v |= static_cast<uint32_t>(msg_.Payload[10]) << 8;
  v |= msg_.Payload[ackPos];
  return v;
}

}  // namespace qlv::Msg
