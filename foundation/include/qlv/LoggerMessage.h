// One logger message: a time stamp, a 32-bit message id, a flags word and a
// payload of bytes.
//
// The payload is either owned (allocated and released by the message; Owns
// and FreeOnDestroy both 1) or borrowed (a pointer into somebody else's
// buffer, which must outlive the message; both 0). A copy duplicates an
// owned payload and shares a borrowed one.
//
// AssignPayload refills a message with bytes of its own and keeps the
// buffer it allocated for the next fill, so a message that is refilled over
// and over (the read thread's) allocates only for a payload longer than any
// before it. The other payload operations allocate a fresh buffer each time.
//
// A message has no lock and is used by one thread at a time. Failures are
// internal faults: an error line is traced, then a constant character text
// is thrown (see the k...Error texts below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qlv {

class CLoggerMessage final {
 public:
  // Texts thrown by the message.
  static constexpr const char* kIndexError = "Internal Error in CLoggerMessage::operator[](size_t nIdx)";
  static constexpr const char* kCopyError = "Internal Error in CLoggerMessage::operator=(const CLoggerMessage &Rhs)";
  static constexpr const char* kCopyEmptyError =
      "Internal Error in CLoggerMessage::operator=(const CLoggerMessage &Rhs) (payload != Payloadsize)";

  // Flags bits.
  static constexpr uint32_t kFlagOverrun = 0x01;        // first valid message after a queue overrun
  static constexpr uint32_t kFlagFragment = 0x02;       // payload begins with the fragment header
  static constexpr uint32_t kFlagCrcError = 0x04;       // frame CRC error
  static constexpr uint32_t kFlagBus3 = 0x08;           // bus-specific
  static constexpr uint32_t kFlagBus4 = 0x10;           // bus-specific
  static constexpr uint32_t kFlagBus5 = 0x20;           // bus-specific
  static constexpr uint32_t kFlagCorrupted = 0x40;      // logger or client error: may be corrupted

  static constexpr uint64_t kGeneratedPosition = ~0ull;  // RawPosition of a generated message

  // size 0: no payload. size > 0: an owned buffer of `size` undefined bytes.
  explicit CLoggerMessage(uint32_t size = 0);
  // Throws kCopyError for a source with a null payload and a non-zero length.
  CLoggerMessage(const CLoggerMessage& rhs);
  // Throws kCopyError (null payload, non-zero length) or kCopyEmptyError
  // (payload pointer, length 0); the target is then left without payload and
  // its other fields unchanged. Self-assignment changes nothing.
  CLoggerMessage& operator=(const CLoggerMessage& rhs);
  ~CLoggerMessage();

  // Id, length and payload bytes equal; time stamp, position and flags do
  // not count.
  bool Equal_Content(const CLoggerMessage& other) const;
  // Releases the payload; time stamp, id, flags and length 0, RawPosition -1.
  void Clear();
  // force false and a shorter size: only the length shrinks, the bytes stay.
  // Otherwise the old payload is released and, for size > 0, a new owned
  // buffer of undefined bytes is allocated.
  void SetPayloadSize(uint32_t size, bool force);
  // One more byte at the end (left for the caller to fill); the payload is
  // owned afterwards.
  void GrowPayload();
  // Replaces the payload by a borrowed buffer (the old one is released when
  // owned). `data` must outlive the message's use of it.
  void BorrowPayload(uint8_t* data, uint32_t length);
  // Replaces the payload by an owned copy of `length` bytes at `data` (which
  // may lie in the current payload). The buffer the message allocated is
  // reused when it is large enough; a borrowed payload is never written to.
  // Length 0 leaves no payload (Payload null, PayloadLen 0), Owns and
  // FreeOnDestroy unchanged, and keeps the buffer for the next fill.
  void AssignPayload(const uint8_t* data, uint32_t length) {
    if (length != 0 && length <= storeSize_ && (Payload == store_ || Payload == nullptr)) {
      uint8_t* const dst = store_;
      if (length >= 8 && length <= 16) {
        // Most bus frames: two overlapping words, both read before either
        // is written, instead of a library call.
        uint64_t head, tail;
        std::memcpy(&head, data, 8);
        std::memcpy(&tail, data + length - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + length - 8, &tail, 8);
      } else {
        std::memmove(dst, data, length);
      }
      Payload = dst;
      PayloadLen = length;
      Owns = FreeOnDestroy = 1;
      return;
    }
    AssignPayloadSlow(data, length);
  }

  // Payload byte at `index`; an index >= PayloadLen traces and throws
  // kIndexError.
  uint8_t& operator[](size_t index) {
    if (index >= PayloadLen) IndexFault(index);
    return Payload[index];
  }
  const uint8_t& operator[](size_t index) const {
    if (index >= PayloadLen) IndexFault(index);
    return Payload[index];
  }

  uint64_t TimeStamp = 0;      // 100 ns since 1970-01-01 00:00 UTC
  uint32_t Id = 0;             // TypeId
  uint32_t Flags = 0;          // kFlag... bits
  uint8_t* Payload = nullptr;  // first payload byte; null when none
  uint32_t PayloadLen = 0;     // valid payload bytes
  uint64_t RawPosition = kGeneratedPosition;  // number in the recording
  uint32_t AllocSize = 0;      // size given to the constructor; read by nothing
  uint8_t Owns = 0;            // the payload belongs to this message
  uint8_t FreeOnDestroy = 0;   // release the payload on destroy/clear/new payload

 private:
  [[noreturn]] void IndexFault(size_t index) const;
  void ReleasePayload();
  void AssignPayloadSlow(const uint8_t* data, uint32_t length);
  // Takes a buffer of `size` bytes that this message allocated as its owned
  // payload (and as its kept buffer).
  void AdoptOwned(uint8_t* buffer, uint32_t size);
  void CopyFrom(const CLoggerMessage& rhs, bool assigning);

  // The buffer this message allocated and still holds, or null: its owned
  // payload, or (after AssignPayload with length 0) a buffer kept while the
  // message has no payload. Released with the payload, except by
  // AssignPayload.
  uint8_t* store_ = nullptr;
  uint32_t storeSize_ = 0;
};

}  // namespace qlv
