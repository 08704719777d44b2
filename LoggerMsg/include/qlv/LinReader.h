// LIN readers: LinReader for frames, LinEventReader for sleep and wake-up
// events.
//
// The first payload byte tells the frame format:
//   format 0: 0 format, 1 status (bit 0 queue overrun, 1 checksum, 2 parity,
//             3 framing, 4 transmit, 5 send, 6 short-frame error),
//             2 protected id (bits 0-5 id, 6-7 parity), 3.. data, last byte
//             checksum
//   format 1/2: 0 format, 1-3 unused, 4 (format 1: bits 0-3 checksum model;
//             format 2: bits 0-1 checksum model, bits 2-3 record kind, 3 =
//             event; both: bits 4-7 data length), 5 protected id, 6 checksum,
//             7 status (bit 0 send, 1 framing, 2 parity, 3 checksum error,
//             4 and 5 flags), 8.. data
// A LIN event is a format-2 record of exactly 12 bytes with record kind 3 and
// an event code at offset 8 (big-endian): 0xB0B00001 kind 1, 0xB0B00002 kind
// 2, 0xB0B00004 kind 0.
//
// A short payload gives the neutral answers (false, 0, -1 checksum model,
// null). A LinReader without implementation (empty payload, unknown format)
// is invalid and its guarded accessors throw CClientException.
//
// Views: the message must outlive the reader. No heap allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qlv/InPlaceImpl.h"
#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class LinReader : public MsgReaderBase {
 public:
  // Abstract base of the format classes (helper::Implemenation_format_0..2).
  class Implemenation;

  explicit LinReader(const CLoggerMessage& msg);
  ~LinReader() override;

  // False without implementation; re-checks the implementation against the
  // message's format byte before answering false.
  bool IsValid() const override;

  // Guarded accessors: each first makes the implementation match the
  // message's format byte and throws CClientException without one.
  int GetFormat() const;
  bool IsShortFrameError() const;
  bool IsSendError() const;
  bool IsTransmitError() const;
  bool IsFramingError() const;
  bool IsParityError() const;
  bool IsChecksumError() const;
  bool IsQueueOverrun() const;
  bool HasFlagBit4() const;
  bool HasFlagBit5() const;  // false for format 0
  bool HasError() const;
  // -2, 0 or 1 by the checksum-model code; -1 unknown (always for format 0).
  int GetChecksumModel() const;
  uint32_t GetId() const;
  uint32_t GetParity() const;
  uint32_t GetChecksum() const;
  uint32_t GetDataLength() const;
  const uint8_t* GetData() const;

  static constexpr std::size_t kImplementationSize = 32;

 private:
  void CreateImplementation() const;
  void EnsureImplementation() const;
  const Implemenation& Guarded() const;

  // Mutable: the implementation follows the message's format byte, and the
  // const accessors re-check it.
  mutable InPlaceImpl<Implemenation, kImplementationSize> impl_;
};

class LinEventReader : public MsgReaderBase {
 public:
  explicit LinEventReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~LinEventReader() override = default;

  bool IsValid() const override { return IsLinEvent(msg_); }

  // 1, 2 or 0 by the event code; -2 for a short payload or another code.
  int GetEventKind() const;

  // Exactly 12 bytes, format byte 2 and record kind 3.
  static bool IsLinEvent(const CLoggerMessage& msg);
};

}  // namespace qlv::Msg
