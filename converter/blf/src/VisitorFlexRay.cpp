// FlexRay slots of the BLF visitor: controller status records become
// FR_STATUS objects, frames FR_RCVMESSAGE_EX objects; the logger's error
// flags become "QLV_Debug" texts and the error flag of the frame object.
//
// No heap allocation per message: the records live on the stack.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "qlv/FlexRayReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {
namespace {

constexpr uint32_t kFrStatusSize = 104;
constexpr uint32_t kFrReceiveMsgExSize = 376;
static_assert(sizeof(VBLFlexRayVFrStatus) == kFrStatusSize);
static_assert(sizeof(VBLFlexRayVFrReceiveMsgEx) == kFrReceiveMsgExSize);

// The 5 header bytes in front of the frame payload.
constexpr uint32_t kFrameHeaderSize = 5;

// mFrameFlags of FR_RCVMESSAGE_EX.
constexpr uint32_t kFlagNullFrame = 0x0001;
constexpr uint32_t kFlagSync = 0x0004;
constexpr uint32_t kFlagStartup = 0x0008;
constexpr uint32_t kFlagPreamble = 0x0010;
constexpr uint32_t kFlagValid = 0x8002;
constexpr uint32_t kFlagError = 0x0040;

// Message flag bits of a FlexRay message.
constexpr uint32_t kMsgHeaderCrcError = 0x02;
constexpr uint32_t kMsgFrameCrcError = 0x04;
constexpr uint32_t kMsgFrameError = 0x10;

constexpr const char* kDebugName = "QLV_Debug";

// The FR_STATUS status word for a status kind of the reader.
uint16_t StatusWord(int statusKind) {
  switch (statusKind) {
    case 0:
      return 3;
    case 1:
      return 1;
    default:
      return 4;  // another code, or no status record
  }
}

// What the FlexRay records of one message share: channel, record version,
// channel mask and the cluster (the channel less one).
template <class Record>
void FillChannel(Record& record, uint16_t channel) {
  record.mChannel = channel;
  record.mVersion = 1;
  record.mChannelMask = 1;
  record.mClusterNo = static_cast<uint32_t>(channel) - 1u;
}

}  // namespace

VisitResult VectorBLFWriterVisitor::VisitFR_Event(Msg::FlexRayEventReader& reader) {
  VBLFlexRayVFrStatus status{};
  InitHeader(status.mHeader, BL_OBJ_TYPE_FR_STATUS, kFrStatusSize, RelativeTime(reader));
  FillChannel(status, GetChannel(reader));
  // The record has no field of its own for it: it takes the first reserved
  // word.
  status.mReserved[0] = StatusWord(reader.GetStatusKind());
  (void)WriteObject(status.mHeader.mBase);  // a failure is traced and counted there
  return VisitResult::Handled;
}

VisitResult VectorBLFWriterVisitor::VisitFR_Msg(Msg::FlexRayReader& reader) {
  const CLoggerMessage& msg = reader.GetMessage();
  const uint64_t time = RelativeTime(reader);
  const uint16_t channel = GetChannel(reader);
  const uint32_t size = msg.Payload != nullptr ? msg.PayloadLen : 0;
  const bool hasHead = size >= kFrameHeaderSize;

  VBLFlexRayVFrReceiveMsgEx frame{};
  InitHeader(frame.mHeader, BL_OBJ_TYPE_FR_RCVMESSAGE_EX, kFrReceiveMsgExSize, time);
  FillChannel(frame, channel);
  frame.mDir = 0;
  frame.mClientIndex = 0;
  frame.mFrameId = static_cast<uint16_t>(reader.GetFrameId());
  frame.mHeaderCrc1 = static_cast<uint16_t>(reader.GetHeaderCrc());
  frame.mHeaderCrc2 = 0;
  // The coded length, cut to the bytes behind the head (at most 254, the
  // size of mDataBytes).
  const uint32_t n = std::min<uint32_t>(reader.GetFramePayloadLength(), sizeof frame.mDataBytes);
  frame.mByteCount = static_cast<uint16_t>(n);
  frame.mDataCount = static_cast<uint16_t>(n);
  frame.mCycle = static_cast<uint16_t>(reader.GetCycle());
  uint32_t flags = 0;
  if (!reader.IsNullFrameIndicator()) flags |= kFlagNullFrame;
  if (reader.IsSyncFrame()) flags |= kFlagSync;
  if (reader.IsStartupFrame()) flags |= kFlagStartup;
  if (reader.IsPayloadPreamble()) flags |= kFlagPreamble;
  if (reader.IsValid()) flags |= kFlagValid;
  frame.mFrameCRC = reader.GetFrameCrc();

  // Every failed write below is traced and counted by WriteObject.
  if ((msg.Flags & CLoggerMessage::kFlagOverrun) != 0) {
    (void)WriteEnvString(time, kDebugName, "First message after queue was overrun");
    if (hasHead) {
      // A marker at the frame's place: no identifier, no data.
      VBLFlexRayVFrReceiveMsgEx marker{};
      InitHeader(marker.mHeader, BL_OBJ_TYPE_FR_RCVMESSAGE_EX, kFrReceiveMsgExSize, time);
      FillChannel(marker, channel);
      marker.mFrameFlags = kFlagError;
      marker.mFrameCRC = frame.mFrameCRC;
      (void)WriteObject(marker.mHeader.mBase);
    }
  }
  if ((msg.Flags & CLoggerMessage::kFlagCorrupted) != 0) {
    (void)WriteEnvString(time, kDebugName, "Client Error");
    flags |= kFlagError;
  }
  if ((msg.Flags & kMsgFrameCrcError) != 0) {
    (void)WriteEnvString(time, kDebugName, "Frame CRC Error");
    flags |= kFlagError;
  }
  if ((msg.Flags & kMsgHeaderCrcError) != 0) {
    (void)WriteEnvString(time, kDebugName, "Header CRC Error");
    flags |= kFlagError;
  }
  if ((msg.Flags & kMsgFrameError) != 0) {
    (void)WriteEnvString(time, kDebugName, "Frame Error");
    flags |= kFlagError;
  }
  frame.mFrameFlags = flags;

  if (!hasHead) {
    // The length the head announces, as far as its byte is present.
    GetTrace().TraceError("Error Skipped invalid FlexRay-Message with Len=%d but no Payload at %" PRIu64,
                          static_cast<int>(reader.GetPayloadLengthCoded()), msg.TimeStamp);
    return VisitResult::Handled;
  }
  if (n != 0) std::memcpy(frame.mDataBytes, reader.GetFramePayload(), n);
  (void)WriteObject(frame.mHeader.mBase);
  return VisitResult::Handled;
}

}  // namespace qlv
