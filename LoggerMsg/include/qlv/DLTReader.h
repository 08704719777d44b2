// DLT readers: data messages (DLTReader), fragments of long messages in the
// reassembly (DLTFragmentReader) and event records (DLTEventReader).
//
// A DLT message starts with the standard header: byte 0 header type (bits
// 5-7 protocol version, which must be 1), byte 1 counter, bytes 2-3 the
// big-endian length of the DLT message. A fragment carries the 16-byte
// fragment header (type word 0) first; the first fragment's DLT length thus
// sits at payload bytes 18-19. An event record is one 4-byte word with
// exactly one of bits 0-30 set, at offset 0, or 4 behind the event kind
// word when the id carries the event flag; the payload holds nothing else.
//
// Views: the message must outlive them. No heap allocation.
#pragma once

#include <cstdint>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class DLTReader : public MsgReaderBase {
 public:
  explicit DLTReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~DLTReader() override = default;

  // At least 4 bytes and protocol version 1.
  bool IsValid() const override;
  // The DLT length field; -1 below 4 bytes.
  int32_t GetDltLength() const;
};

class DLTFragmentReader : public MsgReaderBase {
 public:
  explicit DLTFragmentReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~DLTFragmentReader() override = default;

  // Tested once, then kept.
  bool IsValid() const override;
  // For the first fragment of a valid set with at least 20 bytes: the DLT
  // length of the whole reassembled message; otherwise -1.
  int32_t GetDltLength() const;

  // True when the payload has at least 16 bytes and its first word is 0
  // (false below 4 bytes); writes 1 or 0 into `validity`. The reassembly
  // calls it with a word of its own.
  static bool CheckFragment(int32_t& validity, const CLoggerMessage& msg);

 private:
  mutable int32_t validity_ = -1;  // -1 not yet tested, 0 invalid, 1 valid
};

class DLTEventReader : public MsgReaderBase {
 public:
  explicit DLTEventReader(const CLoggerMessage& msg);
  ~DLTEventReader() override = default;

  // Payload of exactly record offset + 4 bytes whose event word has exactly
  // one of bits 0-30 set. Tested once, then kept.
  bool IsValid() const override;
  // The event word; 0 when the payload does not hold it.
  uint32_t GetEventWord() const;
  uint32_t GetRecordOffset() const { return recordOffset_; }

 private:
  uint32_t recordOffset_;
  mutable int32_t validity_ = -1;
};

}  // namespace qlv::Msg
