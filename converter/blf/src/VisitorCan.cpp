// CAN and CAN FD slot of the BLF visitor. Every recorded frame becomes one
// BLF object: the frame itself (CAN_MESSAGE or CAN_FD_MESSAGE_64), an error
// frame (CAN_ERROR_EXT or CAN_FD_ERROR_64), an overload frame or, for a
// message the logger marked as damaged, a driver error. A queue overrun
// before the message is marked first, with a text and a driver error.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "qlv/CanReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv {
namespace {

// The published record sizes; the object sizes below are the records'.
static_assert(sizeof(VBLCANMessage) == 48);
static_assert(sizeof(VBLCANOverloadFrame) == 40);
static_assert(sizeof(VBLCANDriverError) == 40);
static_assert(sizeof(VBLCANErrorFrameExt) == 64);
static_assert(sizeof(VBLCANFDMessage64) == 136);
static_assert(sizeof(VBLCANFDErrorFrame64) == 144);

constexpr uint32_t kExtendedIdBit = 0x80000000u;

// CAN_DRIVER_ERROR codes.
constexpr uint32_t kDriverErrorQueueOverrun = 101;
constexpr uint32_t kDriverErrorLoggerError = 115;

// Flags of both error records: CAN-core error code, error position and
// frame length given.
constexpr uint32_t kErrorFrameFlags = 14;

// Extended flags of CAN_FD_ERROR_64.
constexpr uint16_t kFdErrorExtFlagsBase = 0x0019;
constexpr uint16_t kFdErrorExtFlagBrs = 0x0002;
constexpr uint16_t kFdErrorExtFlagEsi = 0x0004;

// Data lengths of the CAN FD DLCs 9 to 15.
constexpr uint32_t kFdLengthOfDlc9Up[] = {12, 16, 20, 24, 32, 48, 64};

// What every object of one message shares.
struct CanObjects {
  VectorBLFWriterVisitor& visitor;
  const Msg::CanReader& reader;
  uint64_t time;     // object time of the message
  uint16_t channel;  // BLF channel of the message
};

using ObjectWriter = bool (*)(const CanObjects&);

uint32_t BlfId(const Msg::CanReader& reader) {
  return reader.IsExtendedId() ? reader.GetId() | kExtendedIdBit : reader.GetId();
}

// Error code capture of both error records; the first kind that applies.
uint8_t ErrorCodeOf(const Msg::CanReader& reader) {
  if (reader.IsOtherError()) return 3;
  if (reader.IsBitError()) return 0;
  if (reader.IsCrcError()) return 4;
  if (reader.IsFormError()) return 1;
  if (reader.IsStuffError()) return 2;
  return 0;
}

// Copies the frame's data bytes, at most `capacity`; answers how many. The
// reader never claims more bytes than the payload holds behind the header,
// and a frame without a data area (remote frame, no layout) copies none.
uint32_t CopyData(const Msg::CanReader& reader, uint8_t* out, uint32_t capacity) {
  const uint8_t* data = reader.GetData();
  if (data == nullptr) return 0;
  const uint32_t count = std::min(reader.GetDataLength(), capacity);
  if (count == 8) {
    std::memcpy(out, data, 8);  // the usual frame: one move instead of a library call
  } else if (count != 0) {
    std::memcpy(out, data, count);
  }
  return count;
}

// The DLC of a CAN FD data length. Lengths up to 8 are their own DLC.
// Lengths between the steps of the DLC table come only from a payload cut
// short: they get the DLC of the next longer step, so the field stays a DLC
// (0..15) and the valid-byte count says how many bytes are there.
uint8_t FdDlcOf(uint32_t length) {
  if (length <= 8) return static_cast<uint8_t>(length);
  for (uint8_t i = 0; i < std::size(kFdLengthOfDlc9Up); ++i) {
    if (length <= kFdLengthOfDlc9Up[i]) return static_cast<uint8_t>(9 + i);
  }
  return 15;
}

bool WriteDriverError(const CanObjects& o, uint32_t errorCode) {
  VBLCANDriverError e{};
  VectorBLFWriterVisitor::InitHeader(e.mHeader, BL_OBJ_TYPE_CAN_DRIVER_ERROR, sizeof e, o.time);
  e.mChannel = o.channel;
  e.mTXErrors = 0;
  e.mRXErrors = 1;
  e.mErrorCode = errorCode;
  return o.visitor.WriteObject(e.mHeader.mBase);
}

bool WriteOverload(const CanObjects& o) {
  VBLCANOverloadFrame f{};
  VectorBLFWriterVisitor::InitHeader(f.mHeader, BL_OBJ_TYPE_CAN_OVERLOAD, sizeof f, o.time);
  f.mChannel = o.channel;
  return o.visitor.WriteObject(f.mHeader.mBase);
}

bool WriteClassicFrame(const CanObjects& o) {
  const Msg::CanReader& r = o.reader;
  VBLCANMessage m{};
  VectorBLFWriterVisitor::InitHeader(m.mHeader, BL_OBJ_TYPE_CAN_MESSAGE, sizeof m, o.time);
  m.mChannel = o.channel;
  if (r.IsRemoteFrame()) m.mFlags |= BL_CAN_MSG_FLAG_RTR;
  if (r.IsTx()) m.mFlags |= BL_CAN_MSG_FLAG_TX;
  // A classic frame of a CAN FD interface may carry more than 8 bytes: the
  // DLC keeps its length (at most 64), the record only 8 of them.
  m.mDLC = static_cast<uint8_t>(std::min<uint32_t>(r.GetDataLength(), 0xFF));
  m.mID = BlfId(r);
  (void)CopyData(r, m.mData, sizeof m.mData);  // the DLC, not the copy, gives the length
  return o.visitor.WriteObject(m.mHeader.mBase);
}

bool WriteClassicErrorFrame(const CanObjects& o) {
  VBLCANErrorFrameExt e{};
  VectorBLFWriterVisitor::InitHeader(e.mHeader, BL_OBJ_TYPE_CAN_ERROR_EXT, sizeof e, o.time);
  e.mChannel = o.channel;
  e.mLength = 0;
  e.mFlags = kErrorFrameFlags;
  e.mECC = ErrorCodeOf(o.reader);
  return o.visitor.WriteObject(e.mHeader.mBase);
}

bool WriteFdFrame(const CanObjects& o) {
  const Msg::CanReader& r = o.reader;
  VBLCANFDMessage64 m{};
  VectorBLFWriterVisitor::InitHeader(m.mHeader, BL_OBJ_TYPE_CAN_FD_MESSAGE_64, sizeof m, o.time);
  m.mChannel = static_cast<uint8_t>(o.channel);
  // The valid-byte count is what was copied: never more than the record's
  // 64 bytes, nor than the payload holds.
  const uint32_t length = CopyData(r, m.mData, sizeof m.mData);
  m.mDLC = FdDlcOf(length);
  m.mValidDataBytes = static_cast<uint8_t>(length);
  m.mTxCount = 0;
  m.mID = BlfId(r);
  if (r.IsRemoteFrame()) m.mFlags |= BL_CANFD64_FLAG_REMOTE;
  if (r.IsAcknowledged()) m.mFlags |= BL_CANFD64_FLAG_TX_ACK;
  if (r.IsEdl()) m.mFlags |= BL_CANFD64_FLAG_EDL;
  if (r.IsBrs()) m.mFlags |= BL_CANFD64_FLAG_BRS;
  if (r.IsEsi()) m.mFlags |= BL_CANFD64_FLAG_ESI;
  m.mDir = r.IsTx() ? 1 : 0;
  m.mCRC = r.GetCrc();
  return o.visitor.WriteObject(m.mHeader.mBase);
}

bool WriteFdErrorFrame(const CanObjects& o) {
  const Msg::CanReader& r = o.reader;
  VBLCANFDErrorFrame64 e{};
  VectorBLFWriterVisitor::InitHeader(e.mHeader, BL_OBJ_TYPE_CAN_FD_ERROR_64, sizeof e, o.time);
  e.mChannel = static_cast<uint8_t>(o.channel);
  e.mDLC = 0;
  e.mValidDataBytes = 0;
  e.mECC = ErrorCodeOf(r);
  e.mFlags = kErrorFrameFlags;
  e.mExtFlags = kFdErrorExtFlagsBase;
  if (r.IsBrs()) e.mExtFlags |= kFdErrorExtFlagBrs;
  if (r.IsEsi()) e.mExtFlags |= kFdErrorExtFlagEsi;
  e.mCRC = r.GetCrc();
  return o.visitor.WriteObject(e.mHeader.mBase);
}

// The steps both kinds of message share; the two writers give the error
// and frame objects of the kind (template arguments, so that the frame
// writer, the one called for nearly every message, is a direct call).
// Answers whether the message's last object (error, driver error, overload
// or frame) was written.
template <ObjectWriter writeErrorFrame, ObjectWriter writeFrame>
bool WriteCanMessage(const CanObjects& o) {
  const uint32_t flags = o.reader.GetMessage().Flags;
  bool allowed = true;
  if ((flags & CLoggerMessage::kFlagOverrun) != 0) [[unlikely]] {
    // The text is informational; its failure is traced and counted by the
    // write rule and changes nothing here.
    (void)o.visitor.WriteEnvString(o.time, "QLV_Debug", "First valid message after queue was overrun");
    // The frame after a lost stretch goes only where the loss is marked.
    allowed = WriteDriverError(o, kDriverErrorQueueOverrun);
  }
  if (o.reader.HasError()) return allowed && writeErrorFrame(o);
  if ((flags & CLoggerMessage::kFlagCorrupted) != 0) {
    (void)o.visitor.WriteEnvString(o.time, "QLV_Debug", "Client Error");  // as above
    return allowed && WriteDriverError(o, kDriverErrorLoggerError);
  }
  if (o.reader.IsOverloadFrame()) return allowed && WriteOverload(o);
  return allowed && writeFrame(o);
}

}  // namespace

VisitResult VectorBLFWriterVisitor::VisitCAN(Msg::CanReader& reader) {
  // Any CAN FD feature makes it a CAN FD object; the reader's validity is
  // not asked: a frame it cannot decode still leaves an empty frame object.
  // A failed write is traced and counted by the write rule.
  if (reader.IsBrs() || reader.IsEsi() || reader.IsEdl()) {
    (void)WriteCanFd(reader);
  } else {
    (void)WriteCan(reader);
  }
  return VisitResult::Handled;
}

bool VectorBLFWriterVisitor::WriteCan(const Msg::CanReader& reader) {
  const CanObjects objects{*this, reader, RelativeTime(reader), GetChannel(reader)};
  return WriteCanMessage<WriteClassicErrorFrame, WriteClassicFrame>(objects);
}

bool VectorBLFWriterVisitor::WriteCanFd(const Msg::CanReader& reader) {
  const CanObjects objects{*this, reader, RelativeTime(reader), GetChannel(reader)};
  return WriteCanMessage<WriteFdErrorFrame, WriteFdFrame>(objects);
}

}  // namespace qlv
