#include "qlv/LoggerMessage.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>

#include "qlv/Trace.h"

namespace qlv {

namespace {
constexpr int32_t kMsgTraceLevel = 30;
constexpr uint32_t kMsgTraceGroup = 0x1;
}  // namespace

CLoggerMessage::CLoggerMessage(uint32_t size) {
  if (size > 0) {
    AdoptOwned(new uint8_t[size], size);
    PayloadLen = size;
    AllocSize = size;
  }
}

void CLoggerMessage::AdoptOwned(uint8_t* buffer, uint32_t size) {
  Payload = store_ = buffer;
  storeSize_ = size;
  Owns = FreeOnDestroy = 1;
}

// Copy construction and assignment share this: the message holds no payload
// when it runs. An owned payload is duplicated, a borrowed one is shared.
// Only assignment refuses a payload pointer with length 0; construction
// takes it as "no payload".
void CLoggerMessage::CopyFrom(const CLoggerMessage& rhs, bool assigning) {
  if (rhs.Payload != nullptr) {
    if (assigning && rhs.PayloadLen == 0) {
      GetTrace().TraceError("%s", kCopyEmptyError);
      throw kCopyEmptyError;
    }
    if (rhs.Owns) {
      if (rhs.PayloadLen > 0) {
        AdoptOwned(new uint8_t[rhs.PayloadLen], rhs.PayloadLen);
        std::memcpy(Payload, rhs.Payload, rhs.PayloadLen);
      }
    } else {
      Payload = rhs.Payload;
    }
  } else if (rhs.PayloadLen != 0) {
    GetTrace().TraceError("%s", kCopyError);
    throw kCopyError;
  }
  Owns = FreeOnDestroy = rhs.Owns;
  TimeStamp = rhs.TimeStamp;
  Id = rhs.Id;
  Flags = rhs.Flags;
  PayloadLen = rhs.PayloadLen;
  RawPosition = rhs.RawPosition;
  if (CXTrace::LevelEnabled(kMsgTraceLevel, kMsgTraceGroup))
    GetTrace().TraceLevel(kMsgTraceLevel, kMsgTraceGroup,
                          assigning ? " LMsg=(LMsg %p %p) %p %p" : " LMsg(LMsg %p %p) %p %p",
                          static_cast<const void*>(&rhs), static_cast<const void*>(rhs.Payload),
                          static_cast<const void*>(this), static_cast<const void*>(Payload));
}

CLoggerMessage::CLoggerMessage(const CLoggerMessage& rhs) { CopyFrom(rhs, false); }

CLoggerMessage& CLoggerMessage::operator=(const CLoggerMessage& rhs) {
  // Releasing first would lose the payload of a self-assignment.
  if (&rhs == this) return *this;
  ReleasePayload();
  CopyFrom(rhs, true);
  return *this;
}

CLoggerMessage::~CLoggerMessage() {
  if (CXTrace::LevelEnabled(kMsgTraceLevel, kMsgTraceGroup))
    GetTrace().TraceLevel(kMsgTraceLevel, kMsgTraceGroup, " ~LMsg() %p %p", static_cast<const void*>(this),
                          static_cast<const void*>(Payload));
  ReleasePayload();
}

// PayloadLen := 0, the payload released when owned and a kept buffer
// released; Owns and FreeOnDestroy are left for the caller to set.
void CLoggerMessage::ReleasePayload() {
  PayloadLen = 0;
  if (Payload != nullptr && FreeOnDestroy) delete[] Payload;
  if (store_ != nullptr && store_ != Payload) delete[] store_;
  Payload = store_ = nullptr;
  storeSize_ = 0;
}

bool CLoggerMessage::Equal_Content(const CLoggerMessage& other) const {
  if (Id != other.Id || PayloadLen != other.PayloadLen) return false;
  if (PayloadLen > 0) {
    // A length without bytes (a broken message) compares by pointer only.
    if (Payload == nullptr || other.Payload == nullptr) {
      if (Payload != other.Payload) return false;
    } else if (std::memcmp(Payload, other.Payload, PayloadLen) != 0) {
      return false;
    }
  }
  if (Flags != other.Flags)
    GetTrace().TraceLevel(kMsgTraceLevel, kMsgTraceGroup, "Equal_Content is eq except Flags:%u/%u", Flags,
                          other.Flags);
  return true;
}

void CLoggerMessage::Clear() {
  ReleasePayload();
  TimeStamp = 0;
  Id = 0;
  Flags = 0;
  RawPosition = kGeneratedPosition;
}

void CLoggerMessage::SetPayloadSize(uint32_t size, bool force) {
  if (!force && PayloadLen > size) {
    PayloadLen = size;
    return;
  }
  ReleasePayload();
  if (size == 0) return;
  AdoptOwned(new uint8_t[size], size);
  PayloadLen = size;
}

void CLoggerMessage::GrowPayload() {
  if (PayloadLen == UINT32_MAX) {
    GetTrace().TraceError("Internal Error in CLoggerMessage::GrowPayload() (size %" PRIu32 ")", PayloadLen);
    throw "Internal Error in CLoggerMessage::GrowPayload()";
  }
  const uint32_t length = PayloadLen + 1;
  uint8_t* grown = new uint8_t[length];
  if (PayloadLen > 0 && Payload != nullptr) std::memcpy(grown, Payload, PayloadLen);
  ReleasePayload();
  AdoptOwned(grown, length);
  PayloadLen = length;
}

void CLoggerMessage::BorrowPayload(uint8_t* data, uint32_t length) {
  ReleasePayload();
  Payload = data;
  PayloadLen = data != nullptr ? length : 0;
  Owns = FreeOnDestroy = 0;
}

void CLoggerMessage::AssignPayloadSlow(const uint8_t* data, uint32_t length) {
  if (length == 0) {
    // No payload, but the kept buffer stays for the next fill. A payload
    // pointer with length 0 would make the message unassignable.
    if (Payload != nullptr && Payload != store_ && FreeOnDestroy) delete[] Payload;
    Payload = nullptr;
    PayloadLen = 0;
    return;
  }
  // Rounded up, so payloads that grow a little at a time do not each cost
  // an allocation. The bytes are copied before the old buffer goes, as they
  // may lie in it.
  const uint32_t size = length > (1u << 31) ? length : std::max(64u, std::bit_ceil(length));
  uint8_t* buffer = new uint8_t[size];
  std::memcpy(buffer, data, length);
  ReleasePayload();
  AdoptOwned(buffer, size);
  PayloadLen = length;
}

void CLoggerMessage::IndexFault(size_t index) const {
  GetTrace().TraceError("Internal Error in CLoggerMessage::operator[](size_t nIdx=%zu >= %" PRIu32 ")", index,
                        PayloadLen);
  throw kIndexError;
}

}  // namespace qlv
