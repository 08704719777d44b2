// TQLog readers: data messages (TQLogReader) and event records
// (TQLogEventReader).
//
// Data: generation 1 carries the data from offset 0; generation 2 puts a
// 16-byte header first whose first big-endian word is 1.
// Event record at offset 0 (generation 1) or 4 (generation 2, behind the
// event kind word 0x80000001): a format word that must be 1, then the event
// bits (bit 31 clear, bits 0 and 2 never set together).
//
// Views: the message must outlive them. No heap allocation.
#pragma once

#include <cstdint>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class TQLogReader : public MsgReaderBase {
 public:
  explicit TQLogReader(const CLoggerMessage& msg);
  ~TQLogReader() override = default;

  // Computed at every call: a TQLog id; generation 1 always; generation 2
  // with at least 16 bytes and a first word of 1.
  bool IsValid() const override;
  // The recorded data behind the header (the whole payload for generation 1
  // and for a message not found valid).
  const uint8_t* GetData() const;
  uint32_t GetDataLength() const;
  // 0 for generation 1, 1 for generation 2, negative otherwise.
  int32_t GetGenerationIndex() const { return generation_; }

 private:
  mutable uint32_t dataOffset_ = 0;
  bool valid_ = false;  // tested once by the constructor
  int32_t generation_;
};

class TQLogEventReader : public MsgReaderBase {
 public:
  // Another generation than 1 or 2 is an assertion report and not valid.
  explicit TQLogEventReader(const CLoggerMessage& msg);
  ~TQLogEventReader() override = default;

  // Tested once, then kept.
  bool IsValid() const override;
  // The event bits; 0 when the payload does not hold them.
  uint32_t GetEventBits() const;

 private:
  mutable int32_t validity_ = -1;
  uint32_t recordOffset_ = 0;
  int32_t generation_;
};

}  // namespace qlv::Msg
