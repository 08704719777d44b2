// MOST slots of the BLF visitor: control messages, packets and network
// events of MOST25 and MOST150 interfaces.
//
//   MOST25 control message    MOST_SPY           (32-byte header)
//   MOST150 control message   MOST_150_MESSAGE   (40-byte header)
//   MOST25 packet             MOST_PKT2          (40-byte header)
//   MOST150 packet            MOST_150_PKT       (40-byte header)
//   MOST150 Ethernet packet   MOST_ETHERNET_PKT  (40-byte header)
//   network events            MOST_LIGHTLOCK (32), MOST_GENREG (40),
//                             MOST_SYSTEM_EVENT (40), or a QLV_Debug text
//
// The readers answer a missing field with its not-available value and keep
// their lengths within the payload; the variable data handed to the library
// is clamped here once more to the bytes present behind its pointer, since
// the library copies exactly the length it is given.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>

#include "qlv/LoggerMessage.h"
#include "qlv/MostAsyncBaseReader.h"
#include "qlv/MostCtrlBaseReader.h"
#include "qlv/MostEventBaseReader.h"
#include "qlv/MsgUtils.h"
#include "qlv/Trace.h"
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {
namespace {

using Msg::MostAsyncBaseReader;
using Msg::MostCtrlBaseReader;
using Msg::MostEventBaseReader;
using Msg::MostValue;

// Fixed sizes in the file (pointer slots included).
constexpr uint32_t kMostSpySize = 72;
constexpr uint32_t kMost150MessageFixedSize = 72;
constexpr uint32_t kMostPkt2FixedSize = 72;
constexpr uint32_t kMost150PktFixedSize = 72;
constexpr uint32_t kMostEthernetPktFixedSize = 88;
constexpr uint32_t kMostLightLockSize = 40;
constexpr uint32_t kMostGenRegSize = 64;
constexpr uint32_t kMostSystemEventSize = 56;

constexpr uint8_t kTransferSpy = 2;
constexpr uint32_t kSpyMsgBytes = sizeof(VBLMostSpy::mMsg);

// Event codes of the MOST event readers.
constexpr int32_t kLightOff = 0;
constexpr int32_t kLightOn = 1;
constexpr int32_t kUnlock = 2;
constexpr int32_t kLock = 3;
constexpr int32_t kSegmentBoundaryChange = 4;
constexpr int32_t kNetworkChange = 5;
constexpr int32_t kSystemLockFlagChange = 8;
constexpr int32_t kShutdownFlagChange = 9;

// MOST_LIGHTLOCK states.
constexpr int16_t kStateLock = 1;
constexpr int16_t kStateLightOff = 2;
constexpr int16_t kStateLightOnOrUnlock = 3;

// MOST_GENREG register ids.
constexpr uint16_t kRegNetworkChange = 0x90;
constexpr uint16_t kRegSegmentBoundary = 0x96;

// MOST_SYSTEM_EVENT ids.
constexpr uint16_t kSystemLock = 1;
constexpr uint16_t kShutdown = 2;

// Bytes of the message's payload from `p` to its end; 0 for a pointer that
// is null or does not point into the payload.
uint32_t BytesBehind(const CLoggerMessage& msg, const uint8_t* p) {
  if (p == nullptr || msg.Payload == nullptr) return 0;
  const uint8_t* begin = msg.Payload;
  const uint8_t* end = msg.Payload + msg.PayloadLen;
  const std::less_equal<const uint8_t*> le;
  if (!le(begin, p) || !le(p, end)) return 0;
  return static_cast<uint32_t>(end - p);
}

// Variable data of a record: a length and a pointer that the library may
// read that far.
struct DataSpan {
  uint32_t length = 0;
  uint8_t* data = nullptr;  // the library only reads through it
};

// `declared` bytes at `data` (asked only when the length is not 0), clamped
// to what the payload holds behind it.
template <typename GetData>
DataSpan ClampToPayload(const CLoggerMessage& msg, uint32_t declared, GetData getData) {
  DataSpan span;
  if (declared == 0) return span;
  const uint8_t* data = getData();
  span.length = std::min(declared, BytesBehind(msg, data));
  if (span.length != 0) span.data = const_cast<uint8_t*>(data);
  return span;
}

// The value, or 0 where the message does not hold it.
uint32_t ValueOrZero(MostValue value) { return value.IsAvailable() ? value.Get() : 0; }

void InitMostHeader(VBLObjectHeader2& header, uint32_t objectType, uint32_t objectSize, uint64_t time) {
  VectorBLFWriterVisitor::InitHeader(header, objectType, objectSize, time);
  header.mTimeStampStatus = 1;  // the original time is valid
  header.mOriginalTimeStamp = time;
}

// The acknowledge bits of a MOST150 record: `ack` with those of the
// acknowledge value's status class (MostStatusClass).
uint8_t MostAckFlags(uint8_t ack, int32_t statusClass) {
  switch (statusClass) {
    case 0:
    case 128:
      return ack | 0x20;
    case 4:
    case 14:
    case 132:
      return ack | 0x18;
    case 9:
    case 11:
    case 15:
    case 133:
      return ack | 0x14;
    case 10:
      return ack | 0x12;
    default:
      return ack;
  }
}

// The acknowledge bits of a MOST_SPY record. A CRC acknowledge code without
// a bit of its own is reported on the console.
uint8_t MostSpyAckFlags(MostValue ack) {
  const int32_t lo = ack.LowByte();
  const int32_t hi = ack.HighByte();
  uint8_t flags = 0;
  switch (lo) {
    case 0:
      flags |= 0x01;
      break;
    case 16:
      flags |= 0x02;
      break;
    case 32:
    case 48:
      flags |= 0x04;
      break;
    case 33:
    case 49:
      flags |= 0x08;
      break;
    default:
      std::printf("AckCode: %" PRId32, Msg::MostStatusClass(ack));
      break;
  }
  if (Msg::IsMostAckType1(lo) || Msg::IsMostAckType1(hi)) flags |= 0x10;
  if (Msg::IsMostAckType2(lo) || Msg::IsMostAckType2(hi)) flags |= 0x20;
  return flags;
}

// The addressing mode of a MOST25 target address.
uint8_t MostSpyAddressMode(MostValue target) {
  switch (Msg::MostAddressClass(target)) {
    case 2:
    case 3:
      return 0x00;  // device
    case 6:
      return 0x10;  // group
    case 5:
      return 0x20;  // broadcast
    case 4:
      return 0x30;  // logical
    default:
      return 0xFF;
  }
}

// MOST_SPY from a MOST25 control message.
void WriteMost25Ctrl(VectorBLFWriterVisitor& visitor, const MostCtrlBaseReader& reader) {
  VBLMostSpy spy{};
  VectorBLFWriterVisitor::InitHeader(spy.mHeader, BL_OBJ_TYPE_MOST_SPY, kMostSpySize, visitor.RelativeTime(reader));
  spy.mChannel = visitor.GetChannel(reader);
  spy.mDir = 0;
  spy.mSourceAdr = reader.GetSourceAddress().Get();
  spy.mDestAdr = reader.GetTargetAddress().Get();
  // FBlockID up to the telegram data; segmented telegrams (TelID 1 to 3)
  // carry one more header byte.
  const uint32_t telId = reader.GetTelId().Get() & 0xFFFF;
  uint32_t count = reader.GetTelLen() + 5 + (telId >= 1 && telId <= 3 ? 1 : 0);
  count = std::min({count, kSpyMsgBytes, reader.GetRawDataLength()});
  const uint8_t* raw = reader.GetRawData();
  if (raw != nullptr && count != 0) std::memcpy(spy.mMsg, raw, count);
  spy.mRTyp = static_cast<uint16_t>(reader.GetRType().Get());
  spy.mRTypAdr = MostSpyAddressMode(reader.GetTargetAddress());
  spy.mState = 1;
  spy.mAckNack = MostSpyAckFlags(reader.GetAckNack());
  const MostValue crc = reader.GetCrc();
  const uint32_t crc16 = crc.Raw() > 0xFFFF ? 0 : crc.Get();
  spy.mCRC = ((crc16 & 0xFF) << 8) | (crc16 >> 8);
  (void)visitor.WriteObject(spy.mHeader.mBase);  // a failure is traced and counted by the write rule
}

// MOST_150_MESSAGE from a MOST150 control message.
void WriteMost150Ctrl(VectorBLFWriterVisitor& visitor, const MostCtrlBaseReader& reader) {
  const CLoggerMessage& msg = reader.GetMessage();
  const DataSpan tel = ClampToPayload(msg, reader.GetTelLen(), [&] { return reader.GetTelData(); });
  VBLMost150Message m{};
  InitMostHeader(m.mHeader, BL_OBJ_TYPE_MOST_150_MESSAGE, kMost150MessageFixedSize + tel.length,
                 visitor.RelativeTime(reader));
  m.mChannel = visitor.GetChannel(reader);
  m.mDir = 0;
  m.mSourceAdr = reader.GetSourceAddress().Get();
  m.mDestAdr = reader.GetTargetAddress().Get();
  m.mTransferType = kTransferSpy;
  m.mState = 1;
  const MostValue ack = reader.GetAckNack();
  m.mAckNack = MostAckFlags(0, Msg::MostStatusClass(ack));
  m.mCRC = ValueOrZero(reader.GetCrc());
  m.mPAck = static_cast<uint8_t>(ack.Get() >> 8);
  m.mCAck = static_cast<uint8_t>(ack.Get());
  m.mPriority = static_cast<uint8_t>(reader.GetPriority().Get());
  m.mPIndex = static_cast<uint8_t>(reader.GetPIndex().Get());
  m.mMsgLen = tel.length;
  m.mMsg = tel.data;
  (void)visitor.WriteObject(m.mHeader.mBase);  // a failure is traced and counted by the write rule
}

// MOST_PKT2 from a MOST25 packet.
void WriteMost25Async(VectorBLFWriterVisitor& visitor, const MostAsyncBaseReader& reader) {
  const CLoggerMessage& msg = reader.GetMessage();
  const DataSpan data = ClampToPayload(msg, reader.GetDataLength(), [&] { return reader.GetData(); });
  VBLMostPkt2 p{};
  InitMostHeader(p.mHeader, BL_OBJ_TYPE_MOST_PKT2, kMostPkt2FixedSize + data.length, visitor.RelativeTime(reader));
  p.mChannel = visitor.GetChannel(reader);
  p.mDir = 0;
  p.mSourceAdr = reader.GetSourceAddress().Get();
  p.mDestAdr = reader.GetTargetAddress().Get();
  p.mArbitration = static_cast<uint8_t>(reader.GetArbitration().Get());
  p.mTimeRes = 0;
  p.mQuadsToFollow = static_cast<uint8_t>((data.length + 3) / 4);
  p.mCRC = static_cast<uint16_t>(reader.GetCrc().Get());
  p.mPriority = 0;
  p.mTransferType = kTransferSpy;
  p.mState = 0;
  p.mPktDataLength = data.length;
  p.mPktData = data.data;
  (void)visitor.WriteObject(p.mHeader.mBase);  // a failure is traced and counted by the write rule
}

// MOST_150_PKT from a MOST150 data packet.
void WriteMost150Async(VectorBLFWriterVisitor& visitor, const MostAsyncBaseReader& reader) {
  const CLoggerMessage& msg = reader.GetMessage();
  const DataSpan data = ClampToPayload(msg, reader.GetDataLength(), [&] { return reader.GetData(); });
  VBLMost150Pkt p{};
  InitMostHeader(p.mHeader, BL_OBJ_TYPE_MOST_150_PKT, kMost150PktFixedSize + data.length, visitor.RelativeTime(reader));
  p.mChannel = visitor.GetChannel(reader);
  p.mDir = 0;
  p.mSourceAdr = reader.GetSourceAddress().Get();
  p.mDestAdr = reader.GetTargetAddress().Get();
  p.mTransferType = kTransferSpy;
  p.mState = 1;
  const MostValue ack = reader.GetAckNack();
  p.mAckNack = MostAckFlags(0, Msg::MostStatusClass(ack));
  p.mCRC = ValueOrZero(reader.GetCrc());
  p.mPAck = static_cast<uint8_t>(ack.Get() >> 8);
  p.mCAck = static_cast<uint8_t>(ack.Get());
  p.mPriority = 0;
  p.mPIndex = static_cast<uint8_t>(reader.GetPIndex().Get());
  p.mPktDataLength = data.length;
  p.mPktData = data.data;
  (void)visitor.WriteObject(p.mHeader.mBase);  // a failure is traced and counted by the write rule
}

// MOST_ETHERNET_PKT from a MOST150 Ethernet packet; the data of a packet
// that is not well-formed are left out.
void WriteMostEthernet(VectorBLFWriterVisitor& visitor, const MostAsyncBaseReader& reader) {
  const CLoggerMessage& msg = reader.GetMessage();
  DataSpan data;
  if (reader.IsValid()) data = ClampToPayload(msg, reader.GetDataLength(), [&] { return reader.GetData(); });
  VBLMostEthernetPkt p{};
  InitMostHeader(p.mHeader, BL_OBJ_TYPE_MOST_ETHERNET_PKT, kMostEthernetPktFixedSize + data.length,
                 visitor.RelativeTime(reader));
  p.mChannel = visitor.GetChannel(reader);
  p.mDir = 0;
  p.mSourceMacAdr = reader.GetSourceAddress().GetMac();
  p.mDestMacAdr = reader.GetTargetAddress().GetMac();
  p.mTransferType = kTransferSpy;
  p.mState = 1;
  const MostValue ack = reader.GetAckNack();
  p.mAckNack = MostAckFlags(0, Msg::MostStatusClass(ack));
  p.mCRC = ValueOrZero(reader.GetCrc());
  p.mPAck = static_cast<uint8_t>(ack.Get() >> 8);
  p.mCAck = static_cast<uint8_t>(ack.Get());
  p.mPktDataLength = data.length;
  p.mPktData = data.data;
  (void)visitor.WriteObject(p.mHeader.mBase);  // a failure is traced and counted by the write rule
}

void WriteLightLock(VectorBLFWriterVisitor& visitor, uint16_t channel, uint64_t time, int16_t state) {
  VBLMostLightLock l{};
  VectorBLFWriterVisitor::InitHeader(l.mHeader, BL_OBJ_TYPE_MOST_LIGHTLOCK, kMostLightLockSize, time);
  l.mChannel = channel;
  l.mState = state;
  (void)visitor.WriteObject(l.mHeader.mBase);  // a failure is traced and counted by the write rule
}

void WriteGenReg(VectorBLFWriterVisitor& visitor, uint16_t channel, uint64_t time, uint16_t regId, uint32_t value) {
  VBLMostGenReg g{};
  InitMostHeader(g.mHeader, BL_OBJ_TYPE_MOST_GENREG, kMostGenRegSize, time);
  g.mChannel = channel;
  g.mSubType = 0;
  g.mHandle = 1;
  g.mRegId = regId;
  g.mRegValue = value;
  (void)visitor.WriteObject(g.mHeader.mBase);  // a failure is traced and counted by the write rule
}

void WriteSystemEvent(VectorBLFWriterVisitor& visitor, uint16_t channel, uint64_t time, uint16_t id, uint32_t value,
                      uint32_t oldValue) {
  VBLMostSystemEvent s{};
  InitMostHeader(s.mHeader, BL_OBJ_TYPE_MOST_SYSTEM_EVENT, kMostSystemEventSize, time);
  s.mChannel = channel;
  s.mId = id;
  s.mValue = value;
  s.mValueOld = oldValue;
  (void)visitor.WriteObject(s.mHeader.mBase);  // a failure is traced and counted by the write rule
}

}  // namespace

VisitResult VectorBLFWriterVisitor::VisitMOST_Ctrl(Msg::MostCtrlBaseReader& reader) {
  const TypeId id = reader.GetMessage().Id;
  if (Msg::intern::IsMost25Id(id)) {
    WriteMost25Ctrl(*this, reader);
  } else if (Msg::intern::IsMost150Id(id)) {
    WriteMost150Ctrl(*this, reader);
  } else {
    GetTrace().TraceError("Error Skipped unsupported MOST-Ctrl-Message");
  }
  return VisitResult::Handled;
}

VisitResult VectorBLFWriterVisitor::VisitMOST_Async(Msg::MostAsyncBaseReader& reader) {
  const CLoggerMessage& msg = reader.GetMessage();
  if (Msg::intern::IsMost25Id(msg.Id)) {
    WriteMost25Async(*this, reader);
  } else if (Msg::intern::IsMost150Id(msg.Id)) {
    const int32_t subKind = Msg::intern::GetMsgSubType(msg);
    if (subKind == SubKind::Async) {
      WriteMost150Async(*this, reader);
    } else if (subKind == SubKind::AsyncEthernet) {
      WriteMostEthernet(*this, reader);
    } else {
      GetTrace().TraceError("Error Skipped unsupported MOST150-Message-Type %d", static_cast<int>(subKind));
    }
  } else {
    GetTrace().TraceError("Error Skipped unsupported MOST-Async-Message");
  }
  return VisitResult::Handled;
}

VisitResult VectorBLFWriterVisitor::VisitMOST_Event(Msg::MostEventBaseReader& reader) {
  const uint64_t time = RelativeTime(reader);
  const uint16_t channel = GetChannel(reader);
  for (uint32_t i = 0; i < reader.GetEventCount(); ++i) {
    const int32_t code = reader.GetEventCodeAt(i);
    switch (code) {
      case kLightOff:
        WriteLightLock(*this, channel, time, kStateLightOff);
        break;
      case kLightOn:
      case kUnlock:
        WriteLightLock(*this, channel, time, kStateLightOnOrUnlock);
        break;
      case kLock:
        WriteLightLock(*this, channel, time, kStateLock);
        break;
      case kSegmentBoundaryChange:
        WriteGenReg(*this, channel, time, kRegSegmentBoundary, reader.GetEventValueA(nullptr).Get() & 0xFFFF);
        break;
      case kNetworkChange:
        WriteGenReg(*this, channel, time, kRegNetworkChange, reader.GetEventValueB(nullptr).Get());
        break;
      case kSystemLockFlagChange: {
        uint32_t old = 0;
        const uint32_t value = reader.GetEventFlagA(&old).Get();
        WriteSystemEvent(*this, channel, time, kSystemLock, value, old);
        break;
      }
      case kShutdownFlagChange: {
        uint32_t old = 0;
        const uint32_t value = reader.GetEventFlagB(&old).Get();
        WriteSystemEvent(*this, channel, time, kShutdown, value, old);
        break;
      }
      default: {
        char text[160];
        std::snprintf(text, sizeof text, "Skipped MOST-Event:%" PRId32 "(%s)(not transferable to BLF)", code,
                      Msg::MostNetworkEventName(code));
        (void)WriteEnvString(time, "QLV_Debug", text);  // a failure is traced and counted by the write rule
        break;
      }
    }
  }
  return VisitResult::Handled;
}

}  // namespace qlv
