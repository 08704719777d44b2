// The converter program end to end on the buses beside CAN. Recordings of
// both generations with LIN (frames of all three formats, errors, events, a
// "baud" rate from the recorded configuration), FlexRay (frames, status
// records, the logger's error flags), Ethernet (untagged, one and two VLAN
// tags, an 802.3 length, a UDP frame), GPS (RMC and GGA, southern and
// western positions; generation 2 only, the older loggers have no GPS) and
// MOST (MOST25 and MOST150 control messages, packets and events) are
// converted by VarnelConverter run as a process. The BLF file is read back
// object by object through our BLF library, every field written out, and
// compared with the objects each message should become; the LIN, FlexRay
// and Ethernet frames are read once more by tshark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleMatch.h"
#include "ProcessRunner.h"
#include "binlog/binlog.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/blfdump/BlfDump.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/GpsPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/Message.h"
#include "qlv/payloads/MostPayloads.h"
#include "qlv/payloads/TextPayloads.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv {
namespace {

namespace fs = std::filesystem;
using app_test::GlobMatch;
using app_test::ExpectLinesMatch;
using app_test::ProcessOptions;
using app_test::ProcessResult;
using app_test::RunProcess;
using logger::connection::ConnectionType;
using payloads::AsEvent;
using payloads::Bytes;

constexpr const char* kProgram = QLV_CONVERTER_PROGRAM;
// The program and tshark run in this zone: the BLF header keeps the local
// time of the log start, and tshark turns it back with the local zone.
constexpr const char* kTimeZone = "Europe/Berlin";
// 2023-11-14 22:13:20 UTC in 100 ns: whole milliseconds, as the header's
// start time keeps them.
constexpr uint64_t kT0 = 17000000000000000ull;
constexpr uint64_t kStep = 10000;  // 1 ms between messages

std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

std::string Hex(const uint8_t* data, size_t length) {
  return data == nullptr ? std::string() : blfdump::Hex(data, length);
}
std::string Hex(const Bytes& data) { return Hex(data.data(), data.size()); }
std::string LowerHex(const Bytes& data) {
  std::string s = Hex(data);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
Bytes Slice(const Bytes& b, size_t from, size_t count) {
  from = std::min(from, b.size());
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(std::min(b.size(), from + count)));
}
Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One test's folder with the program's surroundings: registry file,
// application-data folder, temporary folder. QLV_APP_TEST_KEEP=1 keeps it.
class Workspace {
 public:
  explicit Workspace(const std::string& name) : dir_(fs::temp_directory_path() / ("app_buses_" + name)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }
  ~Workspace() {
    std::error_code ec;
    if (std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(dir_, ec);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const fs::path& Dir() const { return dir_; }

  void WriteRegistry(const std::string& in, const std::string& out) const {
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\r\n"
        "\"qlvInFile\"=\"" + in + "\"\r\n\"qlvOutFile\"=\"" + out + "\"\r\n";
    std::FILE* f = std::fopen((dir_ / "registry.reg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ProcessResult Run(const std::vector<std::string>& args, const char* outName) const {
    ProcessOptions options;
    options.workDir = dir_;
    options.stdoutFile = dir_ / outName;
    return RunProcess(args, {"QLV_REGISTRY=" + (dir_ / "registry.reg").string(),
                             "APPDATA=" + (dir_ / "appdata").string(), "TMPDIR=" + (dir_ / "tmp").string(),
                             "HOME=" + dir_.string(), std::string("TZ=") + kTimeZone, "PATH=/usr/bin:/bin",
                             "LC_ALL=C"},
                      options);
  }

 private:
  fs::path dir_;
};

// --- The BLF file, object by object ------------------------------------------------

template <typename Record>
bool ReadAs(BLHANDLE h, const VBLObjectHeaderBase& peeked, Record& r) {
  std::memset(&r, 0, sizeof r);
  r.mHeader.mBase = peeked;
  return BLReadObjectSecure(h, &r.mHeader.mBase, sizeof r) != 0;
}

// The object time of a record; for the 40-byte header also the rule that
// the original time repeats it and is marked valid.
template <typename Record>
uint64_t TimeOf(const Record& r, std::string& line) {
  if (r.mHeader.mObjectFlags != 2) line += Fmt(" objflags=%u", r.mHeader.mObjectFlags);
  if constexpr (sizeof(r.mHeader) == BL_HEADER2_SIZE) {
    if (r.mHeader.mTimeStampStatus != 1 || r.mHeader.mOriginalTimeStamp != r.mHeader.mObjectTimeStamp)
      line += Fmt(" original=%" PRIu64 "/%u", r.mHeader.mOriginalTimeStamp, r.mHeader.mTimeStampStatus);
  }
  return r.mHeader.mObjectTimeStamp;
}

std::string Mac(const uint8_t* m) {
  return Fmt("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

// "<TYPE> t=<object time> size=<object size> hdr=<header size> <fields>";
// the creation texts and triggers without size and header.
std::string ReadLine(BLHANDLE h, const VBLObjectHeaderBase& b, bool& ok) {
  ok = true;
  std::string extra;  // objectflags, original time: empty when right
  std::string f;
  uint64_t t = 0;
  switch (b.mObjectType) {
    case BL_OBJ_TYPE_APP_TRIGGER: {
      VBLAppTrigger r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      return Fmt("APP_TRIGGER t=%" PRIu64 " ch=%u flags=%u", t, r.mChannel, r.mFlags) + extra;
    }
    case BL_OBJ_TYPE_ENV_STRING: {
      VBLEnvironmentVariable r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      std::string line = Fmt("ENV_STRING t=%" PRIu64 " ", t) +
                         std::string(r.mName != nullptr ? r.mName : "", r.mName != nullptr ? r.mNameLength : 0) +
                         "=" + blfdump::Escape(r.mData, r.mData != nullptr ? r.mDataLength : 0) + extra;
      (void)BLFreeObject(h, &r.mHeader.mBase);
      return line;
    }
    case BL_OBJ_TYPE_LIN_MESSAGE: {
      VBLLINMessage r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u id=0x%02X dlc=%u data=%s ht=%u ft=%u crc=0x%02X dir=%u", r.mChannel, r.mID, r.mDLC,
              Hex(r.mData, std::min<size_t>(r.mDLC, 8)).c_str(), r.mHeaderTime, r.mFullTime, r.mCRC, r.mDir);
      break;
    }
    case BL_OBJ_TYPE_LIN_CRC_ERROR: {
      VBLLINCRCError r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u id=0x%02X dlc=%u data=%s crc=0x%02X", r.mChannel, r.mID, r.mDLC,
              Hex(r.mData, std::min<size_t>(r.mDLC, 8)).c_str(), r.mCRC);
      break;
    }
    case BL_OBJ_TYPE_LIN_DLC_INFO: {
      VBLLINDLCInfo r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u id=0x%02X dlc=%u", r.mChannel, r.mID, r.mDLC);
      break;
    }
    case BL_OBJ_TYPE_LIN_RCV_ERROR: {
      VBLLINReceiveError r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u id=0x%02X dlc=%u reason=0x%02X short=%u", r.mChannel, r.mID, r.mDLC, r.mStateReason,
              r.mShortError);
      break;
    }
    case BL_OBJ_TYPE_LIN_SND_ERROR: {
      VBLLINSendError r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u id=0x%02X dlc=%u", r.mChannel, r.mID, r.mDLC);
      break;
    }
    case BL_OBJ_TYPE_LIN_BAUDRATE: {
      VBLLINBaudrateEvent r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u baud=%u", r.mChannel, r.mBaudrate);
      break;
    }
    case BL_OBJ_TYPE_LIN_SLEEP: {
      VBLLINSleepModeEvent r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u reason=%u flags=%u", r.mChannel, r.mReason, r.mFlags);
      break;
    }
    case BL_OBJ_TYPE_LIN_WAKEUP: {
      VBLLINWakeupEvent r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u signal=%u external=%u", r.mChannel, r.mSignal, r.mExternal);
      break;
    }
    case BL_OBJ_TYPE_LIN_CHECKSUM_INFO: {
      VBLLINChecksumInfo r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u id=0x%02X model=0x%02X", r.mChannel, r.mID, r.mChecksumModel);
      break;
    }
    case BL_OBJ_TYPE_FR_STATUS: {
      VBLFlexRayVFrStatus r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      // The status word sits at object offset 68, the first reserved word.
      f = Fmt("ch=%u version=%u mask=%u cluster=%u status=%u", r.mChannel, r.mVersion, r.mChannelMask, r.mClusterNo,
              r.mReserved[0]);
      break;
    }
    case BL_OBJ_TYPE_FR_RCVMESSAGE_EX: {
      VBLFlexRayVFrReceiveMsgEx r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u version=%u mask=%u dir=%u cluster=%u fid=%u hcrc=0x%X/0x%X bytes=%u/%u cycle=%u "
              "flags=0x%04X fcrc=0x%06X data=%s",
              r.mChannel, r.mVersion, r.mChannelMask, r.mDir, r.mClusterNo, r.mFrameId, r.mHeaderCrc1, r.mHeaderCrc2,
              r.mByteCount, r.mDataCount, r.mCycle, r.mFrameFlags, r.mFrameCRC,
              Hex(r.mDataBytes, std::min<size_t>(r.mDataCount, sizeof r.mDataBytes)).c_str());
      break;
    }
    case BL_OBJ_TYPE_ETHERNET_FRAME: {
      VBLEthernetFrame r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u src=%s dst=%s dir=%u type=0x%04X tpid=0x%X tci=0x%X len=%u data=%s", r.mChannel,
              Mac(r.mSourceAddress).c_str(), Mac(r.mDestinationAddress).c_str(), r.mDir, r.mType, r.mTPID, r.mTCI,
              r.mPayLoadLength, Hex(r.mPayLoad, r.mPayLoadLength).c_str());
      (void)BLFreeObject(h, &r.mHeader.mBase);
      break;
    }
    case BL_OBJ_TYPE_GPS_EVENT: {
      VBLGPSEvent r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("flags=%u ch=%u lat=%.6f lon=%.6f alt=%.3f speed=%.3f course=%.3f", r.mFlags, r.mChannel, r.mLatitude,
              r.mLongitude, r.mAltitude, r.mSpeed, r.mCourse);
      break;
    }
    case BL_OBJ_TYPE_MOST_SPY: {
      VBLMostSpy r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u dir=%u src=0x%04X dst=0x%04X msg=%s rtyp=%u rtypadr=0x%02X state=%u ack=0x%02X crc=0x%04X",
              r.mChannel, r.mDir, r.mSourceAdr, r.mDestAdr, Hex(r.mMsg, sizeof r.mMsg).c_str(), r.mRTyp, r.mRTypAdr,
              r.mState, r.mAckNack, r.mCRC);
      break;
    }
    case BL_OBJ_TYPE_MOST_150_MESSAGE: {
      VBLMost150Message r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u dir=%u src=0x%04X dst=0x%04X transfer=%u state=%u ack=0x%02X crc=0x%X pack=0x%02X "
              "cack=0x%02X prio=%u pindex=%u len=%u msg=%s",
              r.mChannel, r.mDir, r.mSourceAdr, r.mDestAdr, r.mTransferType, r.mState, r.mAckNack, r.mCRC, r.mPAck,
              r.mCAck, r.mPriority, r.mPIndex, r.mMsgLen, Hex(r.mMsg, r.mMsgLen).c_str());
      (void)BLFreeObject(h, &r.mHeader.mBase);
      break;
    }
    case BL_OBJ_TYPE_MOST_PKT2: {
      VBLMostPkt2 r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u dir=%u src=0x%04X dst=0x%04X arb=0x%02X timeres=%u quads=%u crc=0x%04X prio=%u transfer=%u "
              "state=%u len=%u data=%s",
              r.mChannel, r.mDir, r.mSourceAdr, r.mDestAdr, r.mArbitration, r.mTimeRes, r.mQuadsToFollow, r.mCRC,
              r.mPriority, r.mTransferType, r.mState, r.mPktDataLength, Hex(r.mPktData, r.mPktDataLength).c_str());
      (void)BLFreeObject(h, &r.mHeader.mBase);
      break;
    }
    case BL_OBJ_TYPE_MOST_150_PKT: {
      VBLMost150Pkt r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u dir=%u src=0x%04X dst=0x%04X transfer=%u state=%u ack=0x%02X crc=0x%X pack=0x%02X "
              "cack=0x%02X prio=%u pindex=%u len=%u data=%s",
              r.mChannel, r.mDir, r.mSourceAdr, r.mDestAdr, r.mTransferType, r.mState, r.mAckNack, r.mCRC, r.mPAck,
              r.mCAck, r.mPriority, r.mPIndex, r.mPktDataLength, Hex(r.mPktData, r.mPktDataLength).c_str());
      (void)BLFreeObject(h, &r.mHeader.mBase);
      break;
    }
    case BL_OBJ_TYPE_MOST_ETHERNET_PKT: {
      VBLMostEthernetPkt r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u dir=%u src=0x%012" PRIX64 " dst=0x%012" PRIX64
              " transfer=%u state=%u ack=0x%02X crc=0x%X pack=0x%02X cack=0x%02X len=%u data=%s",
              r.mChannel, r.mDir, r.mSourceMacAdr, r.mDestMacAdr, r.mTransferType, r.mState, r.mAckNack, r.mCRC,
              r.mPAck, r.mCAck, r.mPktDataLength, Hex(r.mPktData, r.mPktDataLength).c_str());
      (void)BLFreeObject(h, &r.mHeader.mBase);
      break;
    }
    case BL_OBJ_TYPE_MOST_LIGHTLOCK: {
      VBLMostLightLock r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u state=%d", r.mChannel, r.mState);
      break;
    }
    case BL_OBJ_TYPE_MOST_GENREG: {
      VBLMostGenReg r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u subtype=%u handle=%u reg=0x%X value=0x%" PRIX64, r.mChannel, r.mSubType, r.mHandle, r.mRegId,
              r.mRegValue);
      break;
    }
    case BL_OBJ_TYPE_MOST_SYSTEM_EVENT: {
      VBLMostSystemEvent r;
      if (!(ok = ReadAs(h, b, r))) break;
      t = TimeOf(r, extra);
      f = Fmt("ch=%u id=%u value=%u old=%u", r.mChannel, r.mId, r.mValue, r.mValueOld);
      break;
    }
    default:
      ok = BLSkipObject(h, const_cast<VBLObjectHeaderBase*>(&b)) != 0;
      return blfdump::ObjectTypeName(b.mObjectType) + " (not expected here)";
  }
  if (!ok) return {};
  return blfdump::ObjectTypeName(b.mObjectType) + Fmt(" t=%" PRIu64 " size=%u hdr=%u ", t, b.mObjectSize, b.mHeaderSize) +
         f + extra;
}

std::vector<std::string> ReadObjects(const fs::path& blf) {
  std::vector<std::string> lines;
  BLHANDLE h = BLCreateFile(blf.c_str(), BL_GENERIC_READ);
  if (h == BL_INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << blf;
    return lines;
  }
  VBLObjectHeaderBase base{};
  while (BLPeekObject(h, &base) != 0) {
    bool ok = false;
    lines.push_back(ReadLine(h, base, ok));
    if (!ok) {
      ADD_FAILURE() << "object " << lines.size() - 1 << " of type " << base.mObjectType << " cannot be read";
      break;
    }
  }
  (void)BLCloseHandle(h);
  return lines;
}

// --- What each message should become --------------------------------------------------

// The expected object lines (without the time, added per message).
std::string Obj(const char* type, uint32_t size, uint32_t header, const std::string& fields) {
  return Fmt("%s size=%u hdr=%u %s", type, size, header, fields.c_str());
}
std::string Debug(const std::string& text) { return "ENV_STRING QLV_Debug=" + text; }

std::string LinMessage(uint32_t ch, uint8_t id, const Bytes& data, uint8_t crc) {
  const size_t dlc = data.size();
  return Obj("LIN_MESSAGE", 56, 32,
             Fmt("ch=%u id=0x%02X dlc=%zu data=%s ht=34 ft=%zu crc=0x%02X dir=0", ch, id, dlc, Hex(data).c_str(),
                 (44 + 10 * dlc) & 0xFF, crc));
}
// The checksum model and length announced at the first frame of an id.
void LinIds(uint32_t ch, uint8_t id, uint8_t model, size_t dlc, std::vector<std::string>& out) {
  out.push_back(Obj("LIN_CHECKSUM_INFO", 40, 32, Fmt("ch=%u id=0x%02X model=0x%02X", ch, id, model)));
  out.push_back(Obj("LIN_DLC_INFO", 40, 32, Fmt("ch=%u id=0x%02X dlc=%zu", ch, id, dlc)));
}
std::string LinReceiveError(uint32_t ch, uint8_t id, size_t dlc, uint8_t reason, uint8_t shortError) {
  return Obj("LIN_RCV_ERROR", 48, 32,
             Fmt("ch=%u id=0x%02X dlc=%zu reason=0x%02X short=%u", ch, id, dlc, reason, shortError));
}
std::string LinSleep(uint32_t ch, uint8_t reason, uint8_t flags) {
  return Obj("LIN_SLEEP", 40, 32, Fmt("ch=%u reason=%u flags=%u", ch, reason, flags));
}
std::string LinWakeup(uint32_t ch) { return Obj("LIN_WAKEUP", 40, 32, Fmt("ch=%u signal=0 external=1", ch)); }

// An FR_RCVMESSAGE_EX of channel ch: cluster ch - 1.
std::string FrFrame(uint32_t ch, uint32_t fid, uint32_t headerCrc, uint32_t cycle, uint32_t flags, uint32_t frameCrc,
                    const Bytes& data) {
  return Obj("FR_RCVMESSAGE_EX", 376, 32,
             Fmt("ch=%u version=1 mask=1 dir=0 cluster=%u fid=%u hcrc=0x%X/0x0 bytes=%zu/%zu cycle=%u flags=0x%04X "
                 "fcrc=0x%06X data=%s",
                 ch, ch - 1, fid, headerCrc, data.size(), data.size(), cycle, flags, frameCrc, Hex(data).c_str()));
}
std::string FrStatus(uint32_t ch, uint32_t status) {
  return Obj("FR_STATUS", 104, 32, Fmt("ch=%u version=1 mask=1 cluster=%u status=%u", ch, ch - 1, status));
}

std::string GpsEvent(double lat, double lon, double alt, double speed, double course) {
  return Obj("GPS_EVENT", 80, 32,
             Fmt("flags=0 ch=1 lat=%.6f lon=%.6f alt=%.3f speed=%.3f course=%.3f", lat, lon, alt, speed, course));
}

// A frame that tshark shows: interface name and fields after it.
struct TsharkFrame {
  uint64_t ts = 0;
  std::string line;
};

// A recording under construction and what each message should become.
class Script {
 public:
  Script(recgen::RecordingWriter& w, ConnectionType gen) : w_(w), gen_(gen) {}

  TypeId Id(InterfaceType type, uint32_t instance = 1, int32_t sub = SubKind::None) const {
    return payloads::MakeId(gen_, type, instance, sub);
  }
  bool Gen1() const { return gen_ == ConnectionType::Generation_1; }

  // The next message, kStep after the one before (the first at kT0), with
  // its objects and the frame tshark shows of it.
  void Msg(TypeId id, const Bytes& payload, std::vector<std::string> objects, uint32_t flags = 0,
           std::optional<std::string> tshark = std::nullopt) {
    MsgFrames(id, payload, std::move(objects), flags, tshark ? std::vector<std::string>{*tshark}
                                                             : std::vector<std::string>{});
  }
  void MsgFrames(TypeId id, const Bytes& payload, std::vector<std::string> objects, uint32_t flags,
                 const std::vector<std::string>& tshark) {
    const uint64_t ts = kT0 + count_++ * kStep;
    ASSERT_TRUE(w_.Add(id, static_cast<uint8_t>(flags), ts, payload));
    const std::string t = " t=" + std::to_string((ts - kT0) * 100);
    for (const std::string& o : objects) {
      const size_t blank = o.find(' ');
      objects_.push_back(o.substr(0, blank) + t + (blank == std::string::npos ? "" : o.substr(blank)));
    }
    for (const std::string& line : tshark) frames_.push_back({ts, line});
  }

  uint64_t NextStamp() const { return kT0 + count_ * kStep; }
  const std::vector<std::string>& Objects() const { return objects_; }
  const std::vector<TsharkFrame>& Frames() const { return frames_; }
  uint64_t LastTime() const { return (count_ - 1) * kStep * 100; }

 private:
  recgen::RecordingWriter& w_;
  ConnectionType gen_;
  uint64_t count_ = 0;
  std::vector<std::string> objects_;
  std::vector<TsharkFrame> frames_;
};

// tshark's fields: interface, LIN id and length, FlexRay id and cycle,
// Ethernet addresses, type, VLAN ids, data.
std::string TsharkLin(uint32_t ch, uint8_t id, const Bytes& data) {
  return Fmt("LIN-%u;0x%02x;%zu;;;;;;;%s", ch, id, data.size(), LowerHex(data).c_str());
}
std::string TsharkFr(uint32_t fid, uint32_t cycle, const Bytes& data) {
  // tshark names FlexRay interfaces after the channel mask (A), not the
  // channel: every frame shows "FR-1".
  return Fmt("FR-1;;;%u;%u;;;;;%s", fid, cycle, LowerHex(data).c_str());
}

// --- LIN ---------------------------------------------------------------------------------

payloads::LinFrame Lin(uint8_t format, uint8_t id, Bytes data, uint8_t checksum) {
  payloads::LinFrame f;
  f.format = format;
  f.id = id;
  f.data = std::move(data);
  f.checksum = checksum;
  return f;
}

// LIN 1 has the recorded "baud" rate of 19200; LIN 2 and 3 have none.
void AddLin(Script& s) {
  const TypeId lin1 = s.Id(InterfaceType::LIN, 1);
  const TypeId lin2 = s.Id(InterfaceType::LIN, 2);
  const TypeId lin3 = s.Id(InterfaceType::LIN, 3);
  using payloads::BuildLinFrame;

  // The first frame introduces the interface and its identifier.
  payloads::LinFrame first = Lin(1, 5, {0x11, 0x22, 0x33}, 0x7E);
  first.checksumModelCode = 2;  // enhanced
  {
    std::vector<std::string> o = {LinSleep(1, 0, 3), LinWakeup(1), Obj("LIN_BAUDRATE", 40, 32, "ch=1 baud=19200")};
    LinIds(1, 5, 1, 3, o);
    o.push_back(LinMessage(1, 5, first.data, 0x7E));
    s.Msg(lin1, BuildLinFrame(first), o, 0, TsharkLin(1, 5, first.data));
  }
  // The same identifier again: the frame only.
  payloads::LinFrame again = Lin(0, 5, {0xA1, 0xB2}, 0x55);
  s.Msg(lin1, BuildLinFrame(again), {LinMessage(1, 5, again.data, 0x55)}, 0, TsharkLin(1, 5, again.data));
  // Checksum and send error on a new identifier (format 0 has no checksum
  // model): the CRC error, then the send error, no text, no frame.
  payloads::LinFrame crc = Lin(0, 6, {0x01, 0x02}, 0x99);
  crc.checksumError = true;
  crc.sendError = true;
  {
    std::vector<std::string> o;
    LinIds(1, 6, 0xFF, 2, o);
    o.push_back(Obj("LIN_CRC_ERROR", 56, 32, "ch=1 id=0x06 dlc=2 data=0102 crc=0x99"));
    o.push_back(Obj("LIN_SND_ERROR", 40, 32, "ch=1 id=0x06 dlc=2"));
    s.Msg(lin1, BuildLinFrame(crc), o);
  }
  // Framing and parity error: two texts, one receive error.
  payloads::LinFrame framing = Lin(1, 5, {0x10, 0x20, 0x30}, 0x00);
  framing.framingError = true;
  framing.parityError = true;
  s.Msg(lin1, BuildLinFrame(framing),
        {Debug("Framing Error at unknown position"), Debug("Parity Error at unknown position"),
         LinReceiveError(1, 5, 3, 0x20, 1)});
  // Transmit and short-frame error (format 0 only).
  payloads::LinFrame shortFrame = Lin(0, 5, {0x44}, 0x01);
  shortFrame.transmitError = true;
  shortFrame.shortFrameError = true;
  s.Msg(lin1, BuildLinFrame(shortFrame),
        {Debug("Transmit Error at unknown position"), Debug("ShortFrame Error at unknown position"),
         LinReceiveError(1, 5, 1, 0x40, 0)});
  // A send error alone.
  payloads::LinFrame send = Lin(1, 5, {0x01, 0x02, 0x03}, 0x04);
  send.sendError = true;
  s.Msg(lin1, BuildLinFrame(send), {Obj("LIN_SND_ERROR", 40, 32, "ch=1 id=0x05 dlc=3")});
  // The logger's flags: a client error is an error frame; the first frame
  // after an overrun is written after its note.
  s.Msg(lin1, BuildLinFrame(again), {Debug("Client Error"), LinReceiveError(1, 5, 2, 0x40, 0)},
        CLoggerMessage::kFlagCorrupted);
  s.Msg(lin1, BuildLinFrame(first),
        {Debug("First valid message after queue was overrun"), LinReceiveError(1, 5, 3, 0x40, 0),
         LinMessage(1, 5, first.data, 0x7E)},
        CLoggerMessage::kFlagOverrun, TsharkLin(1, 5, first.data));
  // Events: sleep, wake-up, and a code that means nothing.
  s.Msg(lin1, payloads::BuildLinEvent(payloads::kLinEventSleep), {LinSleep(1, 11, 2)});
  s.Msg(lin1, payloads::BuildLinEvent(payloads::kLinEventWakeUp1), {LinSleep(1, 1, 1)});
  s.Msg(lin1, payloads::BuildLinEvent(payloads::kLinEventWakeUp2), {LinSleep(1, 2, 1)});
  s.Msg(lin1, payloads::BuildLinEvent(0xB0B00003), {});

  // Interface 2 (no baud rate): 8 data bytes, checksum model code 0
  // (unknown to the object).
  payloads::LinFrame full = Lin(1, 0x2A, {1, 2, 3, 4, 5, 6, 7, 8}, 0xC3);
  full.checksumModelCode = 0;
  {
    std::vector<std::string> o = {LinSleep(2, 0, 3), LinWakeup(2)};
    LinIds(2, 0x2A, 0xFF, 8, o);
    o.push_back(LinMessage(2, 0x2A, full.data, 0xC3));
    s.Msg(lin2, BuildLinFrame(full), o, 0, TsharkLin(2, 0x2A, full.data));
  }
  // A length nibble of 15 over 10 data bytes: the objects keep 8.
  payloads::LinFrame longer = Lin(1, 0x2B, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, 0x11);
  longer.dataLength = 15;
  {
    std::vector<std::string> o;
    LinIds(2, 0x2B, 0x00, 8, o);
    const Bytes eight = Slice(longer.data, 0, 8);
    o.push_back(LinMessage(2, 0x2B, eight, 0x11));
    s.Msg(lin2, BuildLinFrame(longer), o, 0, TsharkLin(2, 0x2B, eight));
  }
  // A frame of an unknown format on a new interface: its introduction, no
  // frame, and the conversion goes on.
  payloads::LinFrame unknown = Lin(3, 7, {1, 2}, 0);
  s.Msg(lin3, BuildLinFrame(unknown), {LinSleep(3, 0, 3), LinWakeup(3)});
}

// --- FlexRay -----------------------------------------------------------------------------

void AddFlexRay(Script& s) {
  const TypeId fr1 = s.Id(InterfaceType::FlexRay, 1);
  const TypeId fr2 = s.Id(InterfaceType::FlexRay, 2);
  const Bytes data = {0x11, 0x22, 0x33, 0x44};
  // Frame 5, header CRC 0x28F, 4 bytes, cycle 5, sync, frame CRC 0x123456.
  const Bytes frame = {0x30, 0x05, 0x04, 0xA3, 0xC5, 0x11, 0x22, 0x33, 0x44, 0x12, 0x34, 0x56};
  s.Msg(fr1, frame, {FrFrame(1, 5, 0x28F, 5, 0x8006, 0x123456, data)}, 0, TsharkFr(5, 5, data));
  Bytes nullFrame = frame;
  nullFrame[0] = 0x10;
  s.Msg(fr1, nullFrame, {FrFrame(1, 5, 0x28F, 5, 0x8007, 0x123456, data)}, 0, TsharkFr(5, 5, data));
  // Cut by one byte: not valid, no frame CRC.
  s.Msg(fr1, Slice(frame, 0, 11), {FrFrame(1, 5, 0x28F, 5, 0x0004, 0, data)}, 0, TsharkFr(5, 5, data));
  // The second interface is cluster 1; startup and preamble.
  payloads::FlexRayFrame f;
  f.frameId = 300;
  f.cycle = 17;
  f.sync = true;
  f.startup = true;
  f.payloadPreamble = true;
  f.headerCrc = 0x123;
  f.payload = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
  f.frameCrc = 0xABCDEF;
  s.Msg(fr2, payloads::BuildFlexRayFrame(f), {FrFrame(2, 300, 0x123, 17, 0x801E, 0xABCDEF, f.payload)}, 0,
        TsharkFr(300, 17, f.payload));
  // Status records.
  s.Msg(fr1, payloads::BuildFlexRayStatus(0x01), {FrStatus(1, 3)});
  s.Msg(fr1, payloads::BuildFlexRayStatus(0x00), {FrStatus(1, 1)});
  s.Msg(fr2, payloads::BuildFlexRayStatus(0x05), {FrStatus(2, 4)});
  s.Msg(fr2, Bytes{0x00, 0x00}, {FrStatus(2, 4)});
  // The logger's error flags: frame CRC before header CRC, and the error
  // flag of the frame object.
  s.Msg(fr1, frame, {Debug("Frame CRC Error"), Debug("Header CRC Error"), FrFrame(1, 5, 0x28F, 5, 0x8046, 0x123456, data)},
        0x06, TsharkFr(5, 5, data));
  s.Msg(fr1, frame, {Debug("Client Error"), Debug("Frame Error"), FrFrame(1, 5, 0x28F, 5, 0x8046, 0x123456, data)},
        CLoggerMessage::kFlagCorrupted | 0x10, TsharkFr(5, 5, data));
  // After an overrun: a marker without identifier and data, then the frame.
  s.MsgFrames(fr1, frame,
        {Debug("First message after queue was overrun"),
         Obj("FR_RCVMESSAGE_EX", 376, 32,
             "ch=1 version=1 mask=1 dir=0 cluster=0 fid=0 hcrc=0x0/0x0 bytes=0/0 cycle=0 flags=0x0040 "
             "fcrc=0x123456 data="),
         FrFrame(1, 5, 0x28F, 5, 0x8006, 0x123456, data)},
        CLoggerMessage::kFlagOverrun, {TsharkFr(0, 0, {}), TsharkFr(5, 5, data)});
  // Too short for its head: the texts, no object.
  s.Msg(fr1, Bytes{0x00, 0x05, 0x09, 0x00}, {Debug("Frame Error")}, 0x10);
}

// --- Ethernet ----------------------------------------------------------------------------

// The ETHERNET_FRAME of `f` as recorded on channel ch: the type word of the
// outermost tag (or the EtherType, 0xFFFF for a length), then the rest of
// the tags and the EtherType in front of the data, without the FCS.
std::string EthObject(uint32_t ch, const payloads::EthFrame& f) {
  Bytes prefix;
  uint16_t type = f.etherType <= 1500 ? 0xFFFF : f.etherType;
  if (!f.tags.empty()) {
    type = f.tags[0].tpid;
    payloads::PutBE16(prefix, f.tags[0].tci);
    if (f.tags.size() > 1) {
      payloads::PutBE16(prefix, f.tags[1].tpid);
      payloads::PutBE16(prefix, f.tags[1].tci);
    }
    payloads::PutBE16(prefix, f.etherType);
  }
  const Bytes payload = Join(prefix, f.data);
  return Obj("ETHERNET_FRAME", static_cast<uint32_t>(64 + payload.size()), 32,
             Fmt("ch=%u src=%s dst=%s dir=0 type=0x%04X tpid=0x0 tci=0x0 len=%zu data=%s", ch, Mac(f.source.data()).c_str(),
                 Mac(f.destination.data()).c_str(), type, payload.size(), Hex(payload).c_str()));
}
std::string MacLower(const payloads::MacAddress& m) {
  std::string s = Mac(m.data());
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// tshark rebuilds the frame from type and data: the outer type word (an
// 802.3 length shows as the 0xFFFF of the object), the VLAN id of the
// 802.1Q tag (an 802.1ad tag is another protocol to it), and the bytes it
// does not dissect (`shown`: the frame's data unless given).
std::string TsharkEth(uint32_t ch, const payloads::EthFrame& f, std::optional<Bytes> shown = std::nullopt) {
  std::string vlans;
  for (const payloads::VlanTag& t : f.tags)
    if (t.tpid == 0x8100) vlans += (vlans.empty() ? "" : ",") + std::to_string(t.tci & 0x0FFF);
  const uint16_t type = !f.tags.empty() ? f.tags[0].tpid : f.etherType <= 1500 ? 0xFFFF : f.etherType;
  return Fmt("ETH-%u;;;;;%s;%s;0x%04x;%s;%s", ch, MacLower(f.destination).c_str(), MacLower(f.source).c_str(), type,
             vlans.c_str(), LowerHex(shown ? *shown : f.data).c_str());
}

void AddEthernet(Script& s) {
  // The older loggers number every Ethernet interface as instance 1.
  const uint32_t second = s.Gen1() ? 1 : 2;
  const TypeId eth1 = s.Id(InterfaceType::Ethernet, 1);
  const TypeId eth2 = s.Id(InterfaceType::Ethernet, second);
  payloads::EthFrame plain;
  plain.etherType = 0x88B5;  // local experimental: tshark shows the data as they are
  plain.data = Bytes(46, 0);
  for (size_t i = 0; i < plain.data.size(); ++i) plain.data[i] = static_cast<uint8_t>(i * 3);
  plain.fcs = 0xDEADBEEF;
  s.Msg(eth1, payloads::BuildEthFrame(plain), {EthObject(1, plain)}, 0, TsharkEth(1, plain));  // 64 bytes

  payloads::EthFrame single = plain;
  single.data = {0x11, 0x22, 0x33};
  single.tags = {{0x8100, 0x2064}};
  s.Msg(eth2, payloads::BuildEthFrame(single), {EthObject(second, single)}, 0, TsharkEth(second, single));

  payloads::EthFrame twice = single;
  twice.tags = {{0x88A8, 0x0123}, {0x8100, 0x0456}};
  s.Msg(eth1, payloads::BuildEthFrame(twice), {EthObject(1, twice)}, 0, TsharkEth(1, twice));

  // An IEEE 802.3 length instead of an EtherType: type 0xFFFF.
  payloads::EthFrame length = plain;
  length.etherType = 0x0040;
  length.data = Bytes(0x40, 0x5A);
  s.Msg(eth1, payloads::BuildEthFrame(length), {EthObject(1, length)}, 0, TsharkEth(1, length));

  // A UDP datagram: the IPv4 and UDP slots are left to their default, the
  // frame still ends as an Ethernet frame.
  payloads::EthFrame udp;
  udp.data = payloads::BuildIpv4Packet({}, payloads::BuildUdpDatagram(40000, 40001, {0xCA, 0xFE}));
  s.Msg(eth2, payloads::BuildEthFrame(udp), {EthObject(second, udp)}, 0, TsharkEth(second, udp, Bytes{0xCA, 0xFE}));

  // The logger's flags: the overrun note covers a corrupted frame too.
  s.Msg(eth1, payloads::BuildEthFrame(single),
        {Debug("First valid message after Ethernet queue was overrun"), EthObject(1, single)},
        CLoggerMessage::kFlagOverrun | CLoggerMessage::kFlagCorrupted, TsharkEth(1, single));
  s.Msg(eth1, payloads::BuildEthFrame(single),
        {Debug("Following message had an Logger/Client Error and may be corrupted"), EthObject(1, single)},
        CLoggerMessage::kFlagCorrupted, TsharkEth(1, single));
}

// --- GPS (generation 2) ------------------------------------------------------------------

void AddGps(Script& s) {
  // Every GPS receiver is channel 1.
  const TypeId gps = s.Id(InterfaceType::GPS, 2);
  using payloads::BuildNmeaSentence;
  s.Msg(gps, BuildNmeaSentence("GPRMC,123519,A,3351.000,S,15112.000,W,010.0,270.0,230394,003.1,W,A"),
        {GpsEvent(-33.85, -151.2, 0, 18.52, -90)});
  s.Msg(gps, BuildNmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,000.5,180,230394,003.1,W,A"),
        {GpsEvent(48.1173, 11.516667, 0, 0.926, 180)});
  s.Msg(gps, BuildNmeaSentence("GPGGA,123519,3351.000,S,15112.000,W,1,08,0.9,-12.0,M,46.9,M,,"),
        {GpsEvent(-33.85, -151.2, -12, 0, 0)});
  s.Msg(gps, BuildNmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
        {GpsEvent(48.1173, 11.516667, 545, 0, 0)});
  s.Msg(gps, BuildNmeaSentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45"), {});
}

// --- Camera ------------------------------------------------------------------------------

// A frame of a camera interface in three fragments, joined into one: it
// leaves no object, and its fragments no trace line (a fragment handed on
// unjoined would leave one each).
void AddCamera(Script& s) {
  const TypeId camera = s.Id(InterfaceType::Camera, 2);
  const uint64_t first = s.NextStamp();
  for (uint16_t n = 1; n <= 3; ++n) {
    s.Msg(camera, payloads::BuildFragment(payloads::kFragmentTypeCameraVideoXcp, first, n, 3, Bytes(40, n)), {},
          CLoggerMessage::kFlagFragment);
  }
}

// --- MOST --------------------------------------------------------------------------------

void AddMost(Script& s) {
  const TypeId ctrl25 = s.Id(InterfaceType::MOST25, 1, SubKind::Control);
  const TypeId event25 = s.Id(InterfaceType::MOST25, 1, SubKind::MostEvent);
  const TypeId async25 = s.Id(InterfaceType::MOST25, 1, SubKind::Async);
  const TypeId ctrl150 = s.Id(InterfaceType::MOST150, 1, SubKind::Control);
  const TypeId event150 = s.Id(InterfaceType::MOST150, 1, SubKind::MostEvent);
  const TypeId async150 = s.Id(InterfaceType::MOST150, 1, SubKind::Async);
  const TypeId eth150 = s.Id(InterfaceType::MOST150, 1, SubKind::AsyncEthernet);

  // MOST25 control: TelLen 5, TelID 0 gives 10 bytes from the FBlockID on;
  // a group address; acknowledge 0x30; the CRC with its bytes swapped.
  payloads::Most25Ctrl c;
  c.target = 0x0401;
  c.source = 0x0100;
  c.rType = 0;
  c.fblockId = 0x22;
  c.instId = 0x01;
  c.fktId = 0x123;
  c.opType = 0xC;
  c.telId = 0;
  c.telLenNibble = 5;
  c.telData = {1, 2, 3, 4, 5, 6, 7, 8};
  c.crc = 0x1234;
  c.ack = 0x0030;
  const std::string msg10 = "220112 3C05 0102030405";
  auto noBlanks = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  s.Msg(ctrl25, payloads::BuildMost25Ctrl(c),
        {Obj("MOST_SPY", 72, 32,
             "ch=1 dir=0 src=0x0100 dst=0x0401 msg=" + noBlanks(msg10) + "00000000000000" +
                 " rtyp=0 rtypadr=0x10 state=1 ack=0x34 crc=0x3412")});
  // A broadcast address, a segmented telegram (TelLen nibble 15, TelID 1:
  // 14 + 5 + 1 bytes, 17 kept), an acknowledge code without a bit of its own.
  payloads::Most25Ctrl seg = c;
  seg.target = 0x03C8;
  seg.telId = 1;
  seg.telLenNibble = 15;
  seg.telData = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  seg.ack = 0x0001;
  seg.crc = 0x00FF;
  s.Msg(ctrl25, payloads::BuildMost25Ctrl(seg),
        {Obj("MOST_SPY", 72, 32,
             "ch=1 dir=0 src=0x0100 dst=0x03C8 msg=2201123C1F0102030405060708090A0B0C rtyp=0 rtypadr=0x20 state=1 "
             "ack=0x00 crc=0xFF00")});

  // MOST25 packet: two quadlets, 6 data bytes, the low 16 bits of the CRC.
  payloads::Most25Packet p;
  p.arbitration = 0x05;
  p.target = 0x0123;
  p.source = 0x0456;
  p.data = {1, 2, 3, 4, 5, 6};
  p.crc = 0x11223344;
  s.Msg(async25, payloads::BuildMost25Packet(p),
        {Obj("MOST_PKT2", 78, 40,
             "ch=1 dir=0 src=0x0456 dst=0x0123 arb=0x05 timeres=0 quads=2 crc=0x3344 prio=0 transfer=2 state=0 len=6 "
             "data=010203040506")});

  // MOST25 events.
  auto lightLock = [](int state) { return Obj("MOST_LIGHTLOCK", 40, 32, Fmt("ch=1 state=%d", state)); };
  s.Msg(event25, payloads::BuildMost25ShortEvent(0x50), {lightLock(3)});  // light on
  s.Msg(event25, payloads::BuildMost25ShortEvent(0x40), {lightLock(2)});  // light off
  s.Msg(event25, payloads::BuildMost25ShortEvent(0x30), {lightLock(1)});  // lock
  s.Msg(event25, payloads::BuildMost25ShortEvent(0x00), {lightLock(3)});  // unlock
  s.Msg(event25, payloads::BuildMost25ShortEvent(0x20, 0x37), {Obj("MOST_GENREG", 64, 40, "ch=1 subtype=0 handle=1 reg=0x96 value=0x7")});
  s.Msg(event25, payloads::BuildMost25ShortEvent(0x60, 0x00, 0x42),
        {Obj("MOST_GENREG", 64, 40, "ch=1 subtype=0 handle=1 reg=0x90 value=0x42")});
  s.Msg(event25, payloads::BuildMost25ExtendedEvent(0),
        {Debug("Skipped MOST-Event:6(Channel Ressource Allocation - Part1)(not transferable to BLF)")});
  // A 4-byte payload without the short form's 0xE0 on the number that
  // control messages and events share is a control message, far too short
  // for its fields: every value not available, nothing copied, and its
  // acknowledge code (not available) reported on the console.
  s.Msg(event25, payloads::BuildMost25LockWord(0xAA000100),
        {Obj("MOST_SPY", 72, 32,
             "ch=1 dir=0 src=0xFFFFFFFF dst=0xFFFFFFFF msg=0000000000000000000000000000000000 rtyp=65535 "
             "rtypadr=0xFF state=1 ack=0x00 crc=0x0000")});

  // MOST150 control: TelLen 3, acknowledge bytes 0 (status class 0), the
  // CRC of the message.
  payloads::Most150Ctrl m;
  m.priority = 2;
  m.target = 0x0401;
  m.pIndex = 7;
  m.source = 0x0172;
  m.fblockId = 0x22;
  m.instId = 1;
  m.fktId = 0x123;
  m.opType = 0xC;
  m.data = {0x0A, 0x0B, 0x0C};
  m.crc = 0xBEEF;
  s.Msg(ctrl150, payloads::BuildMost150Ctrl(m),
        {Obj("MOST_150_MESSAGE", 75, 40,
             "ch=1 dir=0 src=0x0172 dst=0x0401 transfer=2 state=1 ack=0x20 crc=0xBEEF pack=0x00 cack=0x00 prio=2 "
             "pindex=7 len=3 msg=0A0B0C")});
  // Preemptive acknowledge bit 0 (status class 4); a length check that does
  // not match as well (class 132): both 0x18.
  m.pAck = 0x01;
  s.Msg(ctrl150, payloads::BuildMost150Ctrl(m),
        {Obj("MOST_150_MESSAGE", 75, 40,
             "ch=1 dir=0 src=0x0172 dst=0x0401 transfer=2 state=1 ack=0x18 crc=0xBEEF pack=0x01 cack=0x00 prio=2 "
             "pindex=7 len=3 msg=0A0B0C")});
  m.lengthCheck = 99;
  s.Msg(ctrl150, payloads::BuildMost150Ctrl(m),
        {Obj("MOST_150_MESSAGE", 75, 40,
             "ch=1 dir=0 src=0x0172 dst=0x0401 transfer=2 state=1 ack=0x18 crc=0xBEEF pack=0x01 cack=0x00 prio=2 "
             "pindex=7 len=3 msg=0A0B0C")});

  // MOST150 data packet: 8 bytes, preemptive acknowledge bit 0.
  payloads::Most150DataPacket d;
  d.target = 0x0401;
  d.pAck = 0x01;
  d.pIndex = 3;
  d.source = 0x0172;
  d.data = {1, 2, 3, 4, 5, 6, 7, 8};
  d.crc = 0x5566;
  s.Msg(async150, payloads::BuildMost150DataPacket(d),
        {Obj("MOST_150_PKT", 80, 40,
             "ch=1 dir=0 src=0x0172 dst=0x0401 transfer=2 state=1 ack=0x18 crc=0x5566 pack=0x01 cack=0x00 prio=0 "
             "pindex=3 len=8 data=0102030405060708")});

  // MOST150 Ethernet packets: a valid one, and one whose length check
  // names a byte more than it holds (not valid: no data; its acknowledge
  // and CRC read from where the declared length puts them).
  payloads::Most150EthernetPacket e;
  e.destination = 0x060504030201ull;
  e.source = 0x0F0E0D0C0B0Aull;
  e.data = {0xDE, 0xAD, 0xBE, 0xEF};
  e.crc = 0x01020304;
  s.Msg(eth150, payloads::BuildMost150EthernetPacket(e),
        {Obj("MOST_ETHERNET_PKT", 92, 40,
             "ch=1 dir=0 src=0x0F0E0D0C0B0A dst=0x060504030201 transfer=2 state=1 ack=0x20 crc=0x1020304 pack=0x00 "
             "cack=0x00 len=4 data=DEADBEEF")});
  e.lengthCheck = 4 + 19 + 1;
  s.Msg(eth150, payloads::BuildMost150EthernetPacket(e),
        {Obj("MOST_ETHERNET_PKT", 88, 40,
             "ch=1 dir=0 src=0x0F0E0D0C0B0A dst=0x060504030201 transfer=2 state=1 ack=0x00 crc=0x2030400 pack=0xFF "
             "cack=0xFF len=0 data=")});

  // MOST150 events: lock, unlock and light on in one record; segment
  // boundary, network change and both flag changes in another; an unknown
  // event; a record without events.
  payloads::Most150Event ev;
  ev.eventBits = 0x13;
  ev.changes = 0x04;
  s.Msg(event150, payloads::BuildMost150Event(ev), {lightLock(1), lightLock(3), lightLock(3)});
  payloads::Most150Event ev2;
  ev2.eventBits = 0x0C;
  ev2.rawValueA = 0x0010;
  ev2.valueB = 0x1234;
  ev2.flags = 0x01;  // system lock set, shutdown clear
  ev2.changes = 0x03;
  s.Msg(event150, payloads::BuildMost150Event(ev2),
        {Obj("MOST_GENREG", 64, 40, "ch=1 subtype=0 handle=1 reg=0x96 value=0x4D"),
         Obj("MOST_GENREG", 64, 40, "ch=1 subtype=0 handle=1 reg=0x90 value=0x1234"),
         Obj("MOST_SYSTEM_EVENT", 56, 40, "ch=1 id=1 value=1 old=0"),
         Obj("MOST_SYSTEM_EVENT", 56, 40, "ch=1 id=2 value=0 old=1")});
  payloads::Most150Event ev3;
  ev3.eventBits = 0xE0;
  s.Msg(event150, payloads::BuildMost150Event(ev3),
        {Debug("Skipped MOST-Event:-2(Unknown)(not transferable to BLF)")});
  s.Msg(event150, payloads::BuildMost150Event({}), {});
}

// --- The recordings ----------------------------------------------------------------------

// Generation 1: the interface list as "IF_INFO" blocks (LIN 1 with its baud
// rate); generation 2: the recorded configuration in event messages (a
// system part, the LIN interface's part, the event interface's part).
void WriteConfiguration(Script& s) {
  if (s.Gen1()) {
    const uint32_t lin1 = s.Id(InterfaceType::LIN, 1) & 0xFF;
    s.Msg(s.Id(InterfaceType::System, 1),
          payloads::TextBytes(Fmt("IF_INFO\nVersion 2\n1 of 1\nid 0x%X\nname LIN_1\nbaud 19200\n", lin1)),
          {Debug("Config Changed")});
    return;
  }
  auto config = [](const std::string& text) {
    Bytes b;
    payloads::PutBE32(b, 1);
    payloads::Append(b, text);
    return b;
  };
  // Configuration messages reach no slot of the writer: the first one leaves
  // a note, and their kind is switched off.
  s.Msg(AsEvent(s.Id(InterfaceType::System, 1)), config(":version:sys_serial:string:undefined:123\n"),
        {Debug("Ignored Message on Interface System_1")});
  s.Msg(AsEvent(s.Id(InterfaceType::LIN, 1)), config("|baud|uint32|undefined|19200\n"), {});
  s.Msg(AsEvent(s.Id(InterfaceType::Event, 1)), config("|mode|uint32|undefined|3\n"), {Debug("Config Changed")});
}

struct Case {
  const char* name;
  int generation;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConverterBusesTest : public ::testing::TestWithParam<Case> {};

// tshark's view: the frames of the LIN, FlexRay and Ethernet interfaces
// with their times (the other objects it shows are not compared).
void ExpectTsharkFrames(const Workspace& ws, const fs::path& blf, const std::vector<TsharkFrame>& frames) {
  const ProcessResult r =
      ws.Run({"/usr/bin/tshark", "-r", blf.string(), "-T", "fields", "-E", "separator=;", "-e", "frame.time_epoch",
              "-e", "frame.interface_name", "-e", "lin.frame_id", "-e", "lin.length", "-e", "flexray.fid", "-e",
              "flexray.cc", "-e", "eth.dst", "-e", "eth.src", "-e", "eth.type", "-e", "vlan.id", "-e", "data.data"},
             "tshark.txt");
  ASSERT_TRUE(r.finished && r.exitCode == 0) << "tshark could not read " << blf << ":\n" << r.out;
  std::vector<std::string> actual;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const size_t sep = line.find(';');
    const std::string rest = line.substr(sep + 1);
    if (rest.rfind("LIN-", 0) != 0 && rest.rfind("FR-", 0) != 0 && rest.rfind("ETH-", 0) != 0) continue;
    actual.push_back(line);
  }
  std::vector<std::string> expected;
  for (const TsharkFrame& f : frames) {
    // The header keeps the start to the millisecond, the objects their
    // offset in nanoseconds: the whole time to the millisecond here.
    expected.push_back(Fmt("%" PRIu64 ".%03" PRIu64 "000000;", f.ts / 10000000, f.ts / 10000 % 1000) + f.line);
  }
  ExpectLinesMatch(actual, expected);
}

TEST_P(ConverterBusesTest, EveryMessageBecomesItsObjects) {
  const Case& c = GetParam();
  Workspace ws(c.name);
  const ConnectionType gen = c.generation == 1 ? ConnectionType::Generation_1 : ConnectionType::Generation_2;

  recgen::RecordingOptions opt;
  opt.folder = ws.Dir() / "rec";
  opt.generation = c.generation;
  recgen::RecordingWriter writer(opt);
  Script script(writer, gen);
  WriteConfiguration(script);
  AddLin(script);
  AddFlexRay(script);
  AddEthernet(script);
  if (c.generation == 2) AddGps(script);
  AddCamera(script);
  AddMost(script);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(writer.Finish());

  const std::string output = (ws.Dir() / "out").string();
  ws.WriteRegistry(writer.InfoPath().string(), output);
  const ProcessResult run = ws.Run({kProgram}, "console.txt");
  ASSERT_TRUE(run.finished) << run.out;
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_TRUE(GlobMatch("*\nEnd of File reached!\n\nClose...\nDone\n", run.out.c_str())) << run.out;
  // The MOST25 acknowledge code without a bit of its own, on the console.
  EXPECT_NE(run.out.find("AckCode: -2"), std::string::npos) << run.out;

  const fs::path blf = ws.Dir() / "out.blf";
  const std::vector<std::string> actual = ReadObjects(blf);
  // The start objects (their texts are compared by the CAN end-to-end
  // test), then the messages' objects, then the stop marker.
  std::vector<std::string> expected = {"APP_TRIGGER t=0 ch=1 flags=1", "ENV_STRING t=0 QLV_CreationInfo=@V:1.7",
                                       "ENV_STRING t=0 QLV_CreationInfo=Created by App:'VarnelConverter'*",
                                       "ENV_STRING t=0 QLV_CreationInfo=DataSrc:File=*",
                                       "ENV_STRING t=0 QLV_CreationInfo=DataCreated:*",
                                       "ENV_STRING t=0 QLV_Debug=Log Started",
                                       "ENV_STRING t=0 QLV_IfSystem_2=SYS_INFO\\n*"};
  for (const std::string& line : script.Objects()) expected.push_back(line);
  expected.push_back("APP_TRIGGER t=" + std::to_string(script.LastTime()) + " ch=1 flags=2");
  ExpectLinesMatch(actual, expected);

  ExpectTsharkFrames(ws, blf, script.Frames());

  std::ifstream log(ws.Dir() / "appdata" / "qlv" / "VarnelConverter.log");
  ASSERT_TRUE(log.is_open());
  for (std::string line; std::getline(log, line);) EXPECT_EQ(line.find("Camera-"), std::string::npos) << line;
}

const Case kCases[] = {{"gen1", 1}, {"gen2", 2}};
INSTANTIATE_TEST_SUITE_P(Recordings, ConverterBusesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qlv
