#include "qlv/MostAsync150DataReader.h"

#include <algorithm>

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kDataOffset = 10;
constexpr uint32_t kNoAddress = 0xFFFFFFFF;
}  // namespace

// The check value counts the bytes behind the first three (n + 10), so the
// CRC sits at offset `check` and the CRC acknowledge at `check` + 2, whatever
// the value is; no data length is derived by subtraction here.
uint32_t MostAsync150DataReader::CheckValue() const {
  return msg_.PayloadLen >= 4 ? platform::LoadBE16(msg_.Payload + 2) : 0;
}

bool MostAsync150DataReader::IsValid() const {
  const uint32_t check = CheckValue();
  return msg_.PayloadLen >= 4 && check >= kDataOffset && msg_.PayloadLen == check + 3;
}

bool MostAsync150DataReader::HasMsgFlagBit2() const {
  return (msg_.Flags & CLoggerMessage::kFlagCrcError) != 0;
}

MostValue MostAsync150DataReader::GetArbitration() const {
  if (msg_.PayloadLen < 2) return 0u;
  return platform::LoadLE16(msg_.Payload);
}

MostAddress MostAsync150DataReader::GetSourceAddress() const {
  if (msg_.PayloadLen < 10) return MostAddress(kNoAddress, MostAddress::kNodeAddress);
  return MostAddress(platform::LoadBE16(msg_.Payload + 8), MostAddress::kNodeAddress);
}

MostAddress MostAsync150DataReader::GetTargetAddress() const {
  if (msg_.PayloadLen < 6) return MostAddress(kNoAddress, MostAddress::kNodeAddress);
  return MostAddress(platform::LoadLE16(msg_.Payload + 4), MostAddress::kNodeAddress);
}

MostValue MostAsync150DataReader::GetCrc() const {
  const uint32_t pos = CheckValue();
  if (msg_.PayloadLen < 4 || !platform::RangeFits(pos, 2, msg_.PayloadLen)) return 0u;
  return platform::LoadLE16(msg_.Payload + pos);
}

uint32_t MostAsync150DataReader::GetDataLength() const {
  const uint32_t check = CheckValue();
  if (check < kDataOffset || msg_.PayloadLen <= kDataOffset) return 0;
  return std::min(check - kDataOffset, msg_.PayloadLen - kDataOffset);
}

const uint8_t* MostAsync150DataReader::GetData() const {
  return msg_.PayloadLen > kDataOffset ? msg_.Payload + kDataOffset : nullptr;
}

MostValue MostAsync150DataReader::GetAckNack() const {
  if (msg_.PayloadLen < 4) return MostValue::NotAvailable();
  const uint32_t check = CheckValue();
  const uint32_t ackPos = check + 2;
  if (msg_.PayloadLen <= ackPos) return MostValue::NotAvailable();
  uint32_t v = 0;
  if ((msg_.PayloadLen & 0xFFFF) != check + 3) v |= 0x10000;
  // A check value below 5 puts the CRC acknowledge before byte 6; the
  // preemptive acknowledge then counts only when present.
  if (msg_.PayloadLen > 6) v |= static_cast<uint32_t>(msg_.Payload[6]) << 8;
  v |= msg_.Payload[ackPos];
  return v;
}

MostValue MostAsync150DataReader::GetPIndex() const {
  if (msg_.PayloadLen < 8) return MostValue::NotAvailable();
  return msg_.Payload[7];
}

}  // namespace qlv::Msg
