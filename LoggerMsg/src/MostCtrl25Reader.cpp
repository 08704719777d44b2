/*
 * Reads MOST25 control messages and, for certain message ids, recomputes the CRC during
 * construction. RecheckCrc may first build a normalised copy with two zero bytes taken out; from
 * then on Frame and FrameLength direct the telegram getters to that copy, whereas the extension
 * fields at bytes 32 to 35 stay tied to the original payload. A CRC mismatch is marked as a
 * message flag, the one HasMsgFlagBit2 tests.
 */
#include "qlv/MostCtrl25Reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "qlv/ConfigDB.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {

// "MsgRdr.MOST25.CRCCheck", read by the first re-check that needs it and kept
// for the rest of the run; -1 until read. Two threads racing on the first
// read both store the same value.
std::atomic<int32_t> gCrcCheck{-1};

bool CrcCheckEnabled() {
  int32_t v = gCrcCheck.load(std::memory_order_acquire);
  if (v < 0) {
    // Folding the setting to 0 or 1 keeps -1 free to mean unread; a negative setting stored as it
    // is would be read again on each call.
    v = GetConfigDB().GetInt(ConfigDB::kMsgRdrMOST25CRCCheck) != 0 ? 1 : 0;
    gCrcCheck.store(v, std::memory_order_release);
  }
  return v != 0;
}

constexpr uint32_t kCrcInputOffset = 4;
constexpr uint32_t kCrcMaxInput = 22;
constexpr uint32_t kRawDataOffset = 9;
constexpr uint32_t kRawDataLength = 17;

}  // namespace

MostCtrl25Reader::MostCtrl25Reader(const CLoggerMessage& msg) : MostCtrlBaseReader(msg) { RecheckCrc(); }

void MostCtrl25Reader::ReloadCrcCheckSettingForTesting() { gCrcCheck.store(-1, std::memory_order_release); }

// Runs a two-byte remainder, starting at 0, over the input; a single byte 0x01 gives 0x0098. With
// skipTelegramHeader, inputs 9 and 10 are left out, which are frame bytes 13 and 14 because
// RecheckCrc starts the input at frame offset 4. Null data is allowed with length 0.
uint16_t MostCtrl25Reader::ComputeCrc(const uint8_t* data, uint32_t length, bool skipTelegramHeader) {
  uint8_t lo = 0;
  uint8_t hi = 0;
  for (uint32_t i = 0; i < length; ++i) {
    if (skipTelegramHeader && (i == 9 || i == 10)) continue;
    uint8_t x = static_cast<uint8_t>(data[i] ^ hi);
    x = static_cast<uint8_t>(x ^ (x << 4));
    // The old lo must move to hi before the next statement overwrites it.
    hi = lo;
    lo = static_cast<uint8_t>(x ^ (x >> 4) ^ (x << 3));
  }
  return static_cast<uint16_t>((hi << 8) | lo);
}

void MostCtrl25Reader::RecheckCrc() {
  if (!intern::IsMost25Layout2Id(msg_.Id)) return;
  // Takes out the zero bytes 4 and 5, so payload byte 6 becomes frame byte 4. This comes before
  // the setting is looked at, since the getters need the copy even with the CRC check off.
  if (GetExtFlag35() && msg_.Payload[4] == 0 && msg_.Payload[5] == 0) {
    // GetExtFlag35 holds only for payloads of at least 36 bytes.
    std::memcpy(normalised_, msg_.Payload, 4);
    // Reads up to payload byte kNormalisedLength + 1, so that constant must not exceed 34 for the
    // 36 bytes ensured above.
    std::memcpy(normalised_ + 4, msg_.Payload + 6, kNormalisedLength - 4);
    hasNormalised_ = true;
  }
  if (!CrcCheckEnabled()) return;
  // The input runs from frame offset 4 over at most 22 bytes; a short payload
  // gives only the bytes it has behind offset 4.
  const uint32_t frameLen = FrameLength();
  const uint32_t avail = frameLen > kCrcInputOffset ? frameLen - kCrcInputOffset : 0;
  // Offset 4 plus 22 bytes ends at 26, where the stored CRC begins, so the CRC stays out of its
  // own input.
  const uint32_t count = std::min({msg_.PayloadLen, kCrcMaxInput, avail});
  const bool skip = MostCrcTable(GetRType()) == 4;
  // No pointer past the frame (nor into a null payload) when there is no input.
  computedCrc_ = ComputeCrc(count != 0 ? Frame() + kCrcInputOffset : nullptr, count, skip);
  MostValue stored = GetCrc();
  // A raw value above 0xFFFF cannot be a 16-bit CRC and is compared as 0.
  const uint32_t storedCrc = stored.Raw() > 0xFFFF ? 0 : stored.Get();
  if (storedCrc != computedCrc_) MarkMessageFlags(CLoggerMessage::kFlagCrcError);
}

const uint8_t* MostCtrl25Reader::Frame() const { return hasNormalised_ ? normalised_ : msg_.Payload; }

uint32_t MostCtrl25Reader::FrameLength() const { return hasNormalised_ ? kNormalisedLength : msg_.PayloadLen; }

// Signed so that -1 can stand for a missing byte, distinct from 0 to 255.
int32_t MostCtrl25Reader::FrameByte(uint32_t offset) const {
  return offset < FrameLength() ? Frame()[offset] : -1;
}

MostValue MostCtrl25Reader::FrameBE16(uint32_t offset) const {
  if (!platform::RangeFits(offset, 2, FrameLength())) return MostValue::NotAvailable();
  return platform::LoadBE16(Frame() + offset);
}

MostValue MostCtrl25Reader::PayloadByte(uint32_t offset) const {
  if (offset >= msg_.PayloadLen) return MostValue::NotAvailable();
  return msg_.Payload[offset];
}

bool MostCtrl25Reader::IsValid() const {
  return msg_.PayloadLen == kFrameSize || msg_.PayloadLen == kExtendedSize;
}

bool MostCtrl25Reader::HasMsgFlagBit2() const { return (msg_.Flags & CLoggerMessage::kFlagCrcError) != 0; }

bool MostCtrl25Reader::HasMsgFlagBit5() const { return (msg_.Flags & CLoggerMessage::kFlagBus5) != 0; }

MostValue MostCtrl25Reader::GetHeaderWord() const {
  if (msg_.PayloadLen < 4) return MostValue::NotAvailable();
  return platform::LoadBE32(msg_.Payload);
}

MostValue MostCtrl25Reader::GetSourceAddress() const { return FrameBE16(6); }

MostValue MostCtrl25Reader::GetTargetAddress() const { return FrameBE16(4); }

MostValue MostCtrl25Reader::GetRType() const {
  const int32_t b = FrameByte(8);
  return b < 0 ? MostValue::NotAvailable() : MostValue(static_cast<uint32_t>(b));
}

MostValue MostCtrl25Reader::GetCrc() const { return FrameBE16(26); }

MostValue MostCtrl25Reader::GetComputedCrc() const { return computedCrc_; }

MostValue MostCtrl25Reader::GetAckNack() const { return FrameBE16(28); }

const uint8_t* MostCtrl25Reader::GetRawData() const {
  // All or nothing: unless bytes 9 to 25 are all present, the pointer is null and GetRawDataLength
  // gives 0.
  return platform::RangeFits(kRawDataOffset, kRawDataLength, FrameLength()) ? Frame() + kRawDataOffset : nullptr;
}

uint32_t MostCtrl25Reader::GetRawDataLength() const { return GetRawData() != nullptr ? kRawDataLength : 0; }

MostValue MostCtrl25Reader::GetFBlockId() const {
  const int32_t b = FrameByte(9);
  return b < 0 ? MostValue::NotAvailable() : MostValue(static_cast<uint32_t>(b));
}

MostValue MostCtrl25Reader::GetInstId() const {
  const int32_t b = FrameByte(10);
  return b < 0 ? MostValue::NotAvailable() : MostValue(static_cast<uint32_t>(b));
}

MostValue MostCtrl25Reader::GetFktId() const {
  MostValue v = FrameBE16(11);
  return v.IsAvailable() ? MostValue(v.Get() >> 4) : v;
}

MostValue MostCtrl25Reader::GetOpType() const {
  const int32_t b = FrameByte(12);
  return b < 0 ? MostValue::NotAvailable() : MostValue(static_cast<uint32_t>(b) & 0x0F);
}

namespace {
// Tests for a high nibble of 1 to 3. Such a telegram has an extra byte at offset 14, which moves
// its data to 15. A missing byte, passed as -1, stays -1 after the shift and gives false.
bool IsSegmented(int32_t telByte) {
  const int32_t tid = telByte >> 4;
  return tid >= 1 && tid <= 3;
}
}  // namespace

uint32_t MostCtrl25Reader::TelDataOffset() const {
  const int32_t b = FrameByte(13);
  return b >= 0 && IsSegmented(b) ? 15 : 14;
}

MostValue MostCtrl25Reader::GetTelId() const {
  const int32_t b = FrameByte(13);
  if (b < 0) return MostValue::NotAvailable();
  // Makes the same offset choice as TelDataOffset, so this is the first data byte; it ends up in
  // bits 16 to 23 above the 4-bit id.
  const int32_t next = FrameByte(IsSegmented(b) ? 15 : 14);
  if (next < 0) return MostValue::NotAvailable();
  return (static_cast<uint32_t>(b) >> 4) | (static_cast<uint32_t>(next) << 16);
}

uint32_t MostCtrl25Reader::GetTelLen() const {
  const int32_t b = FrameByte(13);
  if (b < 0) return 0;
  uint32_t n = static_cast<uint32_t>(b) & 0x0F;
  // The count takes in the extra byte at 14: 0x25 gives 5 - 1 = 4 data bytes from offset 15, while
  // 0x05 gives 5 from offset 14. A count of 0 is kept from wrapping.
  if (IsSegmented(b)) n = n > 0 ? n - 1 : 0;
  const uint32_t offset = TelDataOffset();
  const uint32_t avail = FrameLength() > offset ? FrameLength() - offset : 0;
  return std::min(n, avail);
}

const uint8_t* MostCtrl25Reader::GetTelData() const {
  const uint32_t offset = TelDataOffset();
  return offset < FrameLength() ? Frame() + offset : nullptr;
}

MostValue MostCtrl25Reader::GetPriority() const { return MostValue::NotAvailable(); }

MostValue MostCtrl25Reader::GetPIndex() const { return PayloadByte(32); }

MostValue MostCtrl25Reader::GetExtByte34() const { return PayloadByte(34); }

uint32_t MostCtrl25Reader::GetExtByte33() const { return msg_.PayloadLen > 33 ? msg_.Payload[33] : 255; }

// Must read the payload and not the frame, as RecheckCrc asks it before deciding whether to build
// the copy.
bool MostCtrl25Reader::GetExtFlag35() const { return msg_.PayloadLen > 35 && (msg_.Payload[35] & 0x02) != 0; }

MostValue MostCtrl25Reader::GetExtField35() const {
  if (msg_.PayloadLen <= 35) return MostValue::NotAvailable();
  // Takes bits 2 to 5, so 0x2A gives 10.
  return (static_cast<uint32_t>(msg_.Payload[35]) >> 2) & 0x0F;
}

}  // namespace qlv::Msg
