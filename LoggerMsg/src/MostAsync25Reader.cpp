/*
 * Reads MOST25 packets made of a 6-byte header, data and a 4-byte CRC. Byte 3 holds a count q of
 * four-byte units, from which the data length 4q - 2 and the CRC position 4q + 4 follow. With q =
 * 3 there are 10 data bytes at offsets 6 to 15, the CRC starts at 16 and the packet has 20 bytes.
 */
#include "qlv/MostAsync25Reader.h"

#include <algorithm>

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kDataOffset = 6;
constexpr uint32_t kFrameOverhead = 10;  // header 6 + CRC 4
constexpr uint32_t kNoAddress = 0xFFFFFFFF;
}  // namespace

uint32_t MostAsync25Reader::DeclaredDataLength() const {
  if (msg_.PayloadLen < 4) return 0;
  // q = 0 wraps to a huge value, which never fits and thus gives 0.
  const uint32_t len = 4u * msg_.Payload[3] - 2u;
  return len <= msg_.PayloadLen ? len : 0;
}

bool MostAsync25Reader::IsValid() const {
  return msg_.PayloadLen >= 4 && msg_.PayloadLen == DeclaredDataLength() + kFrameOverhead;
}

bool MostAsync25Reader::HasMsgFlagBit2() const { return (msg_.Flags & CLoggerMessage::kFlagCrcError) != 0; }

MostValue MostAsync25Reader::GetArbitration() const {
  if (msg_.PayloadLen < 1) return MostValue::NotAvailable();
  return msg_.Payload[0];
}

MostAddress MostAsync25Reader::GetSourceAddress() const {
  if (msg_.PayloadLen < 6) return MostAddress(kNoAddress, MostAddress::kNodeAddress);
  return MostAddress(platform::LoadBE16(msg_.Payload + 4), MostAddress::kNodeAddress);
}

MostAddress MostAsync25Reader::GetTargetAddress() const {
  if (msg_.PayloadLen < 3) return MostAddress(kNoAddress, MostAddress::kNodeAddress);
  return MostAddress(platform::LoadBE16(msg_.Payload + 1), MostAddress::kNodeAddress);
}

MostValue MostAsync25Reader::GetCrc() const {
  if (msg_.PayloadLen < 4) return MostValue::NotAvailable();
  // Worked out from byte 3 itself, because DeclaredDataLength turns a length that does not fit
  // into 0, which would put the CRC at offset 6.
  const uint32_t pos = 4u * msg_.Payload[3] + 4u;
  if (!platform::RangeFits(pos, 4, msg_.PayloadLen)) return MostValue::NotAvailable();
  return platform::LoadBE32(msg_.Payload + pos);
}

uint32_t MostAsync25Reader::GetDataLength() const {
  if (msg_.PayloadLen <= kDataOffset) return 0;
  // The declared length was checked against the whole payload, not the part behind the header: q =
  // 3 in a 14-byte payload declares 10 but yields 8.
  return std::min(DeclaredDataLength(), msg_.PayloadLen - kDataOffset);
}

const uint8_t* MostAsync25Reader::GetData() const {
  return msg_.PayloadLen > kDataOffset ? msg_.Payload + kDataOffset : nullptr;
}

}  // namespace qlv::Msg
