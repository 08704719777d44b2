// LIN slots of the BLF visitor: frames become LIN_MESSAGE objects, frame
// errors LIN error objects, sleep and wake-up events LIN_SLEEP objects, and
// every LIN interface is introduced once per log (sleep state, wake-up, baud
// rate) and every frame identifier once per log (checksum model, length).
//
// No heap allocation per message: the records live on the stack, and the
// interface table grows only at the first frame of an interface in a log.
#include <algorithm>
#include <cstring>

#include "qlv/DataProperties.h"
#include "qlv/ILoggerDataRecvFilter.h"
#include "qlv/LinReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/LoggerProperty.h"
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {
namespace {

// Object sizes of the published records.
constexpr uint32_t kLinMessageSize = 56;
constexpr uint32_t kLinCrcErrorSize = 56;
constexpr uint32_t kLinDlcInfoSize = 40;
constexpr uint32_t kLinReceiveErrorSize = 48;
constexpr uint32_t kLinSendErrorSize = 40;
constexpr uint32_t kLinBaudrateSize = 40;
constexpr uint32_t kLinSleepSize = 40;
constexpr uint32_t kLinWakeupSize = 40;
constexpr uint32_t kLinChecksumInfoSize = 40;
static_assert(sizeof(VBLLINMessage) == kLinMessageSize);
static_assert(sizeof(VBLLINCRCError) == kLinCrcErrorSize);
static_assert(sizeof(VBLLINDLCInfo) == kLinDlcInfoSize);
static_assert(sizeof(VBLLINReceiveError) == kLinReceiveErrorSize);
static_assert(sizeof(VBLLINSendError) == kLinSendErrorSize);
static_assert(sizeof(VBLLINBaudrateEvent) == kLinBaudrateSize);
static_assert(sizeof(VBLLINSleepModeEvent) == kLinSleepSize);
static_assert(sizeof(VBLLINWakeupEvent) == kLinWakeupSize);
static_assert(sizeof(VBLLINChecksumInfo) == kLinChecksumInfoSize);

// A LIN frame carries at most 8 data bytes. The length fields of the
// objects stay within that too: readers take the byte as a data length and
// refuse a whole file over a larger one.
constexpr uint32_t kMaxLinData = 8;
// Bit times of the frame header, and per data byte (with start and stop bit).
constexpr uint8_t kHeaderBitTimes = 34;
constexpr uint8_t kFrameBaseBitTimes = 44;
constexpr uint8_t kBitTimesPerByte = 10;

// mStateReason / mShortError of LIN_RCV_ERROR.
constexpr uint8_t kStateReasonFraming = 0x20;
constexpr uint8_t kStateReasonOther = 0x40;

// LIN_SLEEP: the start state of an interface (reason 0), hardware and
// channel awake.
constexpr uint8_t kSleepReasonStart = 0;
constexpr uint8_t kSleepFlagsStart = 3;

constexpr const char* kDebugName = "QLV_Debug";

// Whether the reader has a format to read the frame with: without one its
// accessors throw (empty payload, or a format byte other than 0, 1, 2).
bool HasLinFormat(const CLoggerMessage& msg) {
  return msg.Payload != nullptr && msg.PayloadLen != 0 && msg.Payload[0] <= 2;
}

uint8_t ChecksumModelCode(int model) {
  switch (model) {
    case 0:
      return 0;
    case 1:
      return 1;
    default:
      return 0xFF;  // unknown
  }
}

// What every frame object of one message shares, read once.
struct LinFrame {
  uint8_t id = 0;
  uint8_t dlc = 0;  // at most kMaxLinData
  const uint8_t* data = nullptr;
  uint16_t checksum = 0;
};

LinFrame ReadFrame(const Msg::LinReader& reader) {
  LinFrame f;
  f.id = static_cast<uint8_t>(reader.GetId());
  f.dlc = static_cast<uint8_t>(std::min(reader.GetDataLength(), kMaxLinData));
  f.data = reader.GetData();
  f.checksum = static_cast<uint16_t>(reader.GetChecksum());
  return f;
}

// The first `dlc` data bytes (the reader holds at least that many).
void CopyData(const LinFrame& f, uint8_t (&out)[8]) {
  if (f.data != nullptr && f.dlc != 0) std::memcpy(out, f.data, f.dlc);
}

// The value of the interface's "baud" property in the recorded
// configuration; false without data properties, property or value.
bool LookUpBaudRate(const BlfWriterConfig& config, TypeId id, uint32_t& baud) {
  ILoggerDatRecv* recv = config.Owner != nullptr ? config.Owner->GetRecv() : nullptr;
  logger::DataProperties* properties = recv != nullptr ? recv->GetDataProperties() : nullptr;
  if (properties == nullptr) return false;
  logger::LoggerProperty property;
  if (!properties->GetInterfaceProp(Msg::intern::GetInterfaceType(id), Msg::intern::GetInstId(id), "baud",
                                    property)) {
    return false;
  }
  // A property recorded without a value has no rate to give.
  if (!property.HasValue()) return false;
  baud = static_cast<uint32_t>(property.GetValue().asUInt64());
  return true;
}

}  // namespace

VisitResult VectorBLFWriterVisitor::VisitLIN_Event(Msg::LinEventReader& reader) {
  uint8_t reason = 0;
  uint8_t flags = 0;
  switch (reader.GetEventKind()) {
    case 1:
      reason = 1, flags = 1;
      break;
    case 2:
      reason = 2, flags = 1;
      break;
    case 0:
      reason = 11, flags = 2;
      break;
    default:
      return VisitResult::Handled;
  }
  VBLLINSleepModeEvent sleep{};
  InitHeader(sleep.mHeader, BL_OBJ_TYPE_LIN_SLEEP, kLinSleepSize, RelativeTime(reader));
  sleep.mChannel = GetChannel(reader);
  sleep.mReason = reason;
  sleep.mFlags = flags;
  (void)WriteObject(sleep.mHeader.mBase);  // a failure is traced and counted there
  return VisitResult::Handled;
}

VisitResult VectorBLFWriterVisitor::VisitLIN_Msg(Msg::LinReader& reader) {
  const CLoggerMessage& msg = reader.GetMessage();
  const uint64_t time = RelativeTime(reader);
  const uint16_t channel = GetChannel(reader);
  // Every failed write below is traced and counted by WriteObject; the
  // remaining objects of the message are written all the same.

  LinChannelState& state = Config().LinChannelStates[msg.Id];
  if (!state.Initialised) {
    VBLLINSleepModeEvent sleep{};
    InitHeader(sleep.mHeader, BL_OBJ_TYPE_LIN_SLEEP, kLinSleepSize, time);
    sleep.mChannel = channel;
    sleep.mReason = kSleepReasonStart;
    sleep.mFlags = kSleepFlagsStart;
    (void)WriteObject(sleep.mHeader.mBase);

    VBLLINWakeupEvent wakeup{};
    InitHeader(wakeup.mHeader, BL_OBJ_TYPE_LIN_WAKEUP, kLinWakeupSize, time);
    wakeup.mChannel = channel;
    wakeup.mSignal = 0;
    wakeup.mExternal = 1;
    (void)WriteObject(wakeup.mHeader.mBase);

    uint32_t baud = 0;
    if (LookUpBaudRate(Config(), msg.Id, baud)) {
      VBLLINBaudrateEvent rate{};
      InitHeader(rate.mHeader, BL_OBJ_TYPE_LIN_BAUDRATE, kLinBaudrateSize, time);
      rate.mChannel = channel;
      rate.mBaudrate = baud;
      (void)WriteObject(rate.mHeader.mBase);
      state.BaudRate = baud;
    }
    state.Initialised = true;
  }

  // A frame of unknown format has nothing more to read; the reader reported
  // it when it was made.
  if (!HasLinFormat(msg)) return VisitResult::Handled;

  const LinFrame f = ReadFrame(reader);

  const uint64_t idBit = uint64_t{1} << (f.id & 0x3F);
  if ((state.AnnouncedIds & idBit) == 0) {
    VBLLINChecksumInfo checksum{};
    InitHeader(checksum.mHeader, BL_OBJ_TYPE_LIN_CHECKSUM_INFO, kLinChecksumInfoSize, time);
    checksum.mChannel = channel;
    checksum.mID = f.id;
    checksum.mChecksumModel = ChecksumModelCode(reader.GetChecksumModel());
    (void)WriteObject(checksum.mHeader.mBase);

    VBLLINDLCInfo dlc{};
    InitHeader(dlc.mHeader, BL_OBJ_TYPE_LIN_DLC_INFO, kLinDlcInfoSize, time);
    dlc.mChannel = channel;
    dlc.mID = f.id;
    dlc.mDLC = f.dlc;
    (void)WriteObject(dlc.mHeader.mBase);
    state.AnnouncedIds |= idBit;
  }

  const bool clientError = (msg.Flags & CLoggerMessage::kFlagCorrupted) != 0;
  const bool checksumError = reader.IsChecksumError();
  const bool framing = reader.IsFramingError();
  const bool transmit = reader.IsTransmitError();
  const bool parity = reader.IsParityError();
  const bool shortFrame = reader.IsShortFrameError();
  const bool sendError = reader.IsSendError();

  auto writeReceiveError = [&](uint8_t reason, uint8_t shortError) {
    VBLLINReceiveError error{};
    InitHeader(error.mHeader, BL_OBJ_TYPE_LIN_RCV_ERROR, kLinReceiveErrorSize, time);
    error.mChannel = channel;
    error.mID = f.id;
    error.mDLC = f.dlc;
    error.mStateReason = reason;
    error.mShortError = shortError;
    (void)WriteObject(error.mHeader.mBase);
  };

  if (checksumError || framing || transmit || parity || shortFrame || sendError || clientError) {
    // An error frame: error objects only, never a LIN_MESSAGE.
    if (checksumError) {
      VBLLINCRCError error{};
      InitHeader(error.mHeader, BL_OBJ_TYPE_LIN_CRC_ERROR, kLinCrcErrorSize, time);
      error.mChannel = channel;
      error.mID = f.id;
      error.mDLC = f.dlc;
      CopyData(f, error.mData);
      error.mCRC = f.checksum;
      (void)WriteObject(error.mHeader.mBase);
    } else if (framing || transmit || parity || shortFrame) {
      if (framing) (void)WriteEnvString(time, kDebugName, "Framing Error at unknown position");
      if (transmit) (void)WriteEnvString(time, kDebugName, "Transmit Error at unknown position");
      if (parity) (void)WriteEnvString(time, kDebugName, "Parity Error at unknown position");
      if (shortFrame) (void)WriteEnvString(time, kDebugName, "ShortFrame Error at unknown position");
      if (framing) {
        writeReceiveError(kStateReasonFraming, 1);
      } else {
        writeReceiveError(kStateReasonOther, 0);
      }
    } else if (clientError) {
      (void)WriteEnvString(time, kDebugName, "Client Error");
      writeReceiveError(kStateReasonOther, 0);
    }
    if (sendError) {
      VBLLINSendError error{};
      InitHeader(error.mHeader, BL_OBJ_TYPE_LIN_SND_ERROR, kLinSendErrorSize, time);
      error.mChannel = channel;
      error.mID = f.id;
      error.mDLC = f.dlc;
      (void)WriteObject(error.mHeader.mBase);
    }
    return VisitResult::Handled;
  }

  if ((msg.Flags & CLoggerMessage::kFlagOverrun) != 0 || reader.IsQueueOverrun()) {
    (void)WriteEnvString(time, kDebugName, "First valid message after queue was overrun");
    writeReceiveError(kStateReasonOther, 0);
  }

  VBLLINMessage frame{};
  InitHeader(frame.mHeader, BL_OBJ_TYPE_LIN_MESSAGE, kLinMessageSize, time);
  frame.mChannel = channel;
  frame.mID = f.id;
  frame.mDLC = f.dlc;
  CopyData(f, frame.mData);
  frame.mHeaderTime = kHeaderBitTimes;
  frame.mFullTime = static_cast<uint8_t>(kFrameBaseBitTimes + kBitTimesPerByte * f.dlc);
  frame.mCRC = f.checksum;
  frame.mDir = 0;
  (void)WriteObject(frame.mHeader.mBase);
  return VisitResult::Handled;
}

}  // namespace qlv
