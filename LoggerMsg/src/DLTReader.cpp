/*
 * Interprets DLT payloads held in a logger message, checking the length before any big-endian
 * load. The fragment and event readers keep their verdict in validity_: 0 and 1 are final, while
 * any other value means the payload has not been checked yet.
 */
#include "qlv/DLTReader.h"

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

// The mask keeps the top three bits of the first byte, which must be 001: 0x3D passes, 0x5D does
// not.
bool DLTReader::IsValid() const { return msg_.PayloadLen >= 4 && (msg_.Payload[0] & 0xE0) == 0x20; }

int32_t DLTReader::GetDltLength() const {
  return msg_.PayloadLen >= 4 ? platform::LoadBE16(msg_.Payload + 2) : -1;
}

bool DLTFragmentReader::CheckFragment(int32_t& validity, const CLoggerMessage& msg) {
  const bool valid = msg.PayloadLen >= kFragmentHeaderSize && platform::LoadBE32(msg.Payload) == 0;
  validity = valid ? 1 : 0;
  return valid;
}

bool DLTFragmentReader::IsValid() const {
  if (validity_ == 0 || validity_ == 1) return validity_ == 1;
  return CheckFragment(validity_, msg_);
}

int32_t DLTFragmentReader::GetDltLength() const {
  // The length field occupies bytes 18 and 19, hence the minimum of 20; fragments with a number
  // other than 1 answer -1.
  if (!IsValid() || GetFragmentNumber() != 1 || msg_.PayloadLen < 20) return -1;
  return platform::LoadBE16(msg_.Payload + 18);
}

DLTEventReader::DLTEventReader(const CLoggerMessage& msg)
    : MsgReaderBase(msg), recordOffset_(intern::IsEventId(msg.Id) ? 4 : 0) {}

uint32_t DLTEventReader::GetEventWord() const {
  if (!platform::RangeFits(recordOffset_, 4, msg_.PayloadLen)) return 0;
  return platform::LoadBE32(msg_.Payload + recordOffset_);
}

bool DLTEventReader::IsValid() const {
  if (validity_ == 0 || validity_ == 1) return validity_ == 1;
  // Clearing the lowest set bit tests for a single one: 0x10 leaves 0 and passes, 0x18 leaves 0x10
  // and fails.
  const uint32_t word = GetEventWord();
  // Exactly one bit set, and not bit 31.
  const bool valid = msg_.PayloadLen == recordOffset_ + 4 && word != 0 && (word & (word - 1)) == 0 &&
                     (word & 0x80000000u) == 0;
  validity_ = valid ? 1 : 0;
  return valid;
}

}  // namespace qlv::Msg
