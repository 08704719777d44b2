/*
 * Checks TQLog data and event messages and finds where their content starts, which depends on the
 * generation in the id's top byte. Both readers fix the generation in the constructor. The data
 * reader also runs IsValid there, as that call sets the offset its getters use; the event reader
 * works out validity at the first request and keeps it.
 */
#include "qlv/TQLogReader.h"

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kGen2HeaderSize = 16;

// The unit and line that the trace line of the generation assertion shows
// ("Assert:'unsupported Type' TQLogEventMsgReader:175"). Both are part of
// that line's text, not positions in this file.
constexpr const char* kGenerationAssertUnit = "TQLogEventMsgReader";
constexpr uint32_t kGenerationAssertLine = 175;

int32_t GenerationIndex(TypeId id) {
  switch (id >> 24) {
    case 1:
      return 0;
    case 2:
      return 1;
    default:
      return -1;
  }
}
}  // namespace

TQLogReader::TQLogReader(const CLoggerMessage& msg) : MsgReaderBase(msg), generation_(GenerationIndex(msg.Id)) {
  valid_ = IsValid();
}

bool TQLogReader::IsValid() const {
  if (!intern::IsTQLogId(msg_.Id)) return false;
  if (generation_ == 0) return true;
  if (generation_ != 1 || msg_.PayloadLen < kGen2HeaderSize) return false;
  if (platform::LoadBE32(msg_.Payload) != 1) return false;
  // Moves the data behind the header: a 20-byte generation 2 message has 4 data bytes, while one
  // of 16 bytes has none and a null pointer.
  dataOffset_ = kGen2HeaderSize;
  return true;
}

const uint8_t* TQLogReader::GetData() const {
  return dataOffset_ < msg_.PayloadLen ? msg_.Payload + dataOffset_ : nullptr;
}

uint32_t TQLogReader::GetDataLength() const {
  return dataOffset_ < msg_.PayloadLen ? msg_.PayloadLen - dataOffset_ : 0;
}

TQLogEventReader::TQLogEventReader(const CLoggerMessage& msg)
    : MsgReaderBase(msg), generation_(GenerationIndex(msg.Id)) {
  if (generation_ == 0) {
    recordOffset_ = 0;
  } else if (generation_ == 1) {
    recordOffset_ = 4;
  } else {
    AssertReport("unsupported Type", kGenerationAssertUnit, kGenerationAssertLine);
    // Settles validity now, so IsValid never looks for a record whose offset was not set.
    validity_ = 0;
  }
}

uint32_t TQLogEventReader::GetEventBits() const {
  if (!platform::RangeFits(uint64_t{recordOffset_} + 4, 4, msg_.PayloadLen)) return 0;
  return platform::LoadBE32(msg_.Payload + recordOffset_ + 4);
}

bool TQLogEventReader::IsValid() const {
  if (validity_ == 0 || validity_ == 1) return validity_ == 1;
  bool valid = false;
  if (msg_.PayloadLen >= recordOffset_ + 8 && platform::LoadBE32(msg_.Payload + recordOffset_) == 1) {
    const uint32_t bits = GetEventBits();
    // The top bit must be clear, and bits 0 and 2 must not both be set: 0x4 passes, 0x5 and 0x7
    // fail.
    valid = (bits & 0x80000000u) == 0 && (bits & 0x5u) != 0x5u;
  }
  validity_ = valid ? 1 : 0;
  return valid;
}

}  // namespace qlv::Msg
