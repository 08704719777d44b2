// PSI5 readers: frame lists (PSI5Reader) and events (PSI5EventReader).
//
// Frame list: byte 0 format (must be 1), bytes 1-2 not interpreted, byte 3
// bit 0 a flag and bits 1-3 the frame count c; then c frames of 16 opaque
// bytes from offset 4. An event: the word 0x80000001 at 0, at least 8 bytes.
//
// Views: the message must outlive them; frames point into the payload. No
// heap allocation.
#pragma once

#include <cstdint>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class PSI5Reader : public MsgReaderBase {
 public:
  static constexpr uint32_t kFrameSize = 16;

  explicit PSI5Reader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~PSI5Reader() override = default;

  // Kept once found valid; an invalid message is parsed again at every call.
  bool IsValid() const override;
  uint8_t GetFormat() const;
  uint8_t GetFrameCount() const;
  bool GetFlag() const;
  // Frame k (16 bytes) of a valid message; null otherwise.
  const uint8_t* GetFrame(uint32_t k) const;

 private:
  bool Parse() const;

  mutable bool valid_ = false;
  mutable bool parsed_ = false;
  mutable uint8_t format_ = 0;
  mutable uint8_t frameCount_ = 0;
  mutable bool flag_ = false;
};

class PSI5EventReader : public MsgReaderBase {
 public:
  explicit PSI5EventReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~PSI5EventReader() override = default;

  bool IsValid() const override;
};

}  // namespace qlv::Msg
