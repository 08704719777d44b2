/*
 * Gives readers one view of a message's payload, whether or not it starts with a fragment header.
 * The header counts only for the interface kinds that split messages, and only when the fragment
 * flag is set; its first word must then match the kind. Once a header is accepted, payload pointer
 * and length both skip it and the fragment fields are read from it. Otherwise the whole payload is
 * given and the fields read 0.
 */
#include "qlv/MsgReaderBase.h"

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

using platform::LoadBE16;
using platform::LoadBE32;

// Camera interfaces split their frames like video interfaces: the receiver
// routes both to the same reassembly, whose reader needs the header fields.
bool MsgReaderBase::IsFragmentKind(const CLoggerMessage& msg) {
  return intern::IsDLTMsg(msg) || intern::IsXcpMsg(msg) || intern::IsCameraId(msg.Id) || intern::IsVideoId(msg.Id) ||
         intern::IsSystemId(msg.Id);
}

bool MsgReaderBase::IsValid() const {
  if (!IsFragmentKind(msg_)) return true;
  if ((msg_.Flags & kFragmentFlag) == 0) return true;
  return HasFragmentHeader();
}

bool MsgReaderBase::HasFragmentHeader() const {
  if (msg_.Payload == nullptr || msg_.PayloadLen < 4) return false;
  const uint32_t type = LoadBE32(msg_.Payload);
  // The first word is 0 for DLT and system fragments and 1 for camera, video and XCP.
  if (intern::IsDLTMsg(msg_) && type != 0) return false;
  if ((intern::IsCameraId(msg_.Id) || intern::IsVideoId(msg_.Id)) && type != 1) return false;
  if (intern::IsXcpMsg(msg_) && type != 1) return false;
  if (intern::IsSystemId(msg_.Id) && type != 0) return false;
  return msg_.PayloadLen >= kFragmentHeaderSize;
}

uint32_t MsgReaderBase::GetPayloadLength() const {
  if (IsFragmentKind(msg_) && (msg_.Flags & kFragmentFlag) != 0 && IsValid()) {
    // The length is tested again so that the unsigned subtraction cannot wrap, whatever IsValid
    // accepted.
    return msg_.PayloadLen < kFragmentHeaderSize ? 0 : msg_.PayloadLen - kFragmentHeaderSize;
  }
  return msg_.Payload ? msg_.PayloadLen : 0;
}

const uint8_t* MsgReaderBase::GetPayload() const {
  if (IsFragmentKind(msg_) && (msg_.Flags & kFragmentFlag) != 0 && IsValid()) {
    if (msg_.Payload == nullptr || msg_.PayloadLen < kFragmentHeaderSize) return nullptr;
    return msg_.Payload + kFragmentHeaderSize;
  }
  return msg_.Payload;
}

bool MsgReaderBase::HasValidFragmentHeader() const {
  return IsFragmentKind(msg_) && (msg_.Flags & kFragmentFlag) != 0 && HasFragmentHeader();
}

uint32_t MsgReaderBase::BasePayloadLength() const {
  // A valid fragment header means at least kFragmentHeaderSize bytes.
  if (HasValidFragmentHeader()) return msg_.PayloadLen - kFragmentHeaderSize;
  return msg_.Payload ? msg_.PayloadLen : 0;
}

uint32_t MsgReaderBase::GetFragmentNumber() const {
  return HasValidFragmentHeader() ? LoadBE16(msg_.Payload + 12) : 0;
}

uint32_t MsgReaderBase::GetFragmentCount() const {
  return HasValidFragmentHeader() ? LoadBE16(msg_.Payload + 14) : 0;
}

uint64_t MsgReaderBase::GetFirstFragmentTimeStamp() const {
  if (!HasValidFragmentHeader()) return 0;
  // The low word comes first: 00 00 00 05 00 00 00 01 in bytes 4 to 11 gives 0x100000005.
  return (uint64_t{LoadBE32(msg_.Payload + 8)} << 32) | LoadBE32(msg_.Payload + 4);
}

void MsgReaderBase::MarkMessageFlags(uint32_t bits) const {
  // Changes the message through a const method, so the message object itself must not be const.
  // Bits already set stay set.
  const_cast<CLoggerMessage&>(msg_).Flags |= bits;
}

}  // namespace qlv::Msg
