// MsgReaderBase: the base of every message reader.
//
// A reader is a small view over one CLoggerMessage that decodes one bus or
// record kind. It does not own the message: the message must outlive the
// reader, and the reader must not be used after the message has been given a
// new payload (readers live on the caller's stack for the duration of one
// visit). Readers are not copyable: several keep pointers into themselves.
//
// The base also knows the 16-byte fragment header with which the logger
// splits long DLT, camera, video, XCP and system records into several
// messages:
//
//   offset 0  u32 BE  fragment type word (0: DLT and system, 1: camera, video, XCP)
//   offset 4  u32 BE  low word of the first fragment's time stamp
//   offset 8  u32 BE  high word of the first fragment's time stamp
//   offset 12 u16 BE  fragment number, from 1
//   offset 14 u16 BE  number of fragments in the set
//
// The time stamp is two big-endian words stored low word first, not one
// big-endian 64-bit number.
//
// Thread safety: none; a reader is used by one thread at a time.
#pragma once

#include <cstdint>

namespace qlv {
class CLoggerMessage;
}

namespace qlv::Msg {

class MsgReaderBase {
 public:
  static constexpr uint32_t kFragmentHeaderSize = 16;
  static constexpr uint32_t kFragmentFlag = 0x02;

  explicit MsgReaderBase(const CLoggerMessage& msg) : msg_(msg) {}
  virtual ~MsgReaderBase() = default;

  MsgReaderBase(const MsgReaderBase&) = delete;
  MsgReaderBase& operator=(const MsgReaderBase&) = delete;

  // Base form: true for a message that is not of a fragment kind, or that is
  // of a fragment kind without the fragment flag; otherwise whether its
  // fragment header is well formed.
  virtual bool IsValid() const;

  // Whether the payload starts with a fragment header whose type word fits
  // the message kind. Does not look at the fragment flag.
  bool HasFragmentHeader() const;

  // The payload behind the fragment header for a valid fragment, else the
  // whole payload. GetPayload is null for a fragment shorter than its header.
  uint32_t GetPayloadLength() const;
  const uint8_t* GetPayload() const;

  // Fields of a well-formed fragment header; 0 otherwise.
  uint32_t GetFragmentNumber() const;
  uint32_t GetFragmentCount() const;
  uint64_t GetFirstFragmentTimeStamp() const;

  const CLoggerMessage& GetMessage() const { return msg_; }

  // Fragment kinds: DLT and XCP messages, camera, video and system
  // interfaces.
  static bool IsFragmentKind(const CLoggerMessage& msg);

 protected:
  // Sets flag bits on the viewed message. Readers that detect a checksum
  // failure (GPS, MOST25 with its optional CRC re-check) record it in the
  // message flags although the pipeline hands them the message as const.
  // This is the only place that writes through a reader: the messages the
  // pipeline carries are never const objects (the read thread owns a mutable
  // one and reuses it), only the references to them are.
  void MarkMessageFlags(uint32_t bits) const;

  // True when the fragment operations apply: a fragment-kind message with the
  // fragment flag set and a well-formed header.
  bool HasValidFragmentHeader() const;

  // GetPayloadLength as a reader with the base form of IsValid sees it. A
  // reader whose own IsValid depends on the payload length uses this one:
  // GetPayloadLength asks the reader's IsValid, which would ask back.
  uint32_t BasePayloadLength() const;

  const CLoggerMessage& msg_;
};

}  // namespace qlv::Msg
