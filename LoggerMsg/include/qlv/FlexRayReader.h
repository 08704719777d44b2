// FlexRay readers: FlexRayReader for frames (and status records), and
// FlexRayEventReader for the 2-byte controller status records.
//
// A frame message holds the frame as on the bus:
//   0     bit 6 payload preamble, bit 5 null frame indicator (0 = null frame),
//         bit 4 sync, bit 3 startup, bits 0-2 frame id bits 8-10
//   1     frame id bits 0-7
//   2     bits 1-7 payload length in words, bit 0 header CRC bit 10
//   3     header CRC bits 2-9
//   4     bits 6-7 header CRC bits 0-1, bits 0-5 cycle count
//   5     payload of n = (byte 2 & 0xFE) bytes
//   5+n   frame CRC, 24 bits big-endian
// A status record is exactly 2 bytes: 0xFF, then the status code.
//
// Views: the message must outlive the reader. No heap allocation.
#pragma once

#include <cstdint>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class FlexRayReader : public MsgReaderBase {
 public:
  // The FlexRay channel of the interface: 0 = A, 1 = B, -2 any other; 0
  // until the dispatcher stores the interface's channel.
  class Implementation {
   public:
    virtual ~Implementation() = default;
    virtual int SetChannel(int channel) { return channel_ = channel; }
    virtual int GetChannel() const { return channel_; }

   private:
    int channel_ = 0;
  };

  explicit FlexRayReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~FlexRayReader() override = default;

  // A status record, or a frame of at least 8 bytes whose payload and frame
  // CRC fit the message.
  bool IsValid() const override;

  bool IsStatusFrame() const;
  bool IsPayloadPreamble() const;
  bool IsNullFrameIndicator() const;  // set: a normal frame; clear: a null frame
  bool IsSyncFrame() const;
  bool IsStartupFrame() const;
  uint32_t GetFrameId() const;
  uint32_t GetHeaderCrc() const;
  uint32_t GetCycle() const;
  // n: the payload length in bytes as the header codes it.
  uint32_t GetPayloadLengthCoded() const;
  // The frame payload: n bytes at offset 5, clamped to the bytes present.
  uint32_t GetFramePayloadLength() const;
  const uint8_t* GetFramePayload() const;
  // 0 when the message is shorter than n + 8.
  uint32_t GetFrameCrc() const;
  // -1 for no status record; status code 0 -> 1, 1 -> 0, other -> 2.
  int GetStatusKind() const { return StatusKindOf(msg_); }
  static int StatusKindOf(const CLoggerMessage& msg);

  Implementation& GetImplementation() { return impl_; }
  const Implementation& GetImplementation() const { return impl_; }
  int SetChannel(int channel) { return impl_.SetChannel(channel); }
  int GetChannel() const { return impl_.GetChannel(); }

 private:
  uint32_t Size() const;
  uint8_t At(uint32_t offset) const;

  Implementation impl_;
};

class FlexRayEventReader : public MsgReaderBase {
 public:
  explicit FlexRayEventReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~FlexRayEventReader() override = default;

  // Exactly 2 payload bytes.
  bool IsValid() const override;
  int GetStatusKind() const { return FlexRayReader::StatusKindOf(msg_); }
  // The status code (byte 1), 0 for a short payload.
  uint32_t GetStatusCode() const;
};

// The channel property text of a FlexRay interface: "A" 0, "B" 1, any other
// text -2 (exact, case-sensitive).
int FlexRayChannelFromLetter(const char* text);

}  // namespace qlv::Msg
