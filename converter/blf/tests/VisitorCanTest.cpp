// CAN and CAN FD frames as BLF objects: each recorded frame is written
// through the writer and its dispatcher, read back object by object with
// our library, and compared field by field with the published records. One
// test hands the file to python-can as an independent reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <sstream>

#include "BlfWriterTestSupport.h"
#include "qlv/CanReader.h"
#include "qlv/VectorBLFWriterVisitor.h"

namespace qlv::blf_test {
namespace {

using payloads::BuildCanClassic;
using payloads::BuildCanFd;
using payloads::Bytes;
using payloads::CanClassicFrame;
using payloads::CanFdFrame;
using payloads::MakeId;
using payloads::MakeMessage;

// Aliases for the two message flags under test. In the cases below, kOverrun puts a text and a
// driver error in front of whatever the message itself gives, while kClientError puts such a pair
// in place of a good or overload frame.
constexpr uint32_t kOverrun = CLoggerMessage::kFlagOverrun;
constexpr uint32_t kClientError = CLoggerMessage::kFlagCorrupted;

// The instance number comes back as the channel in the written object, so Can(3) gives "ch=3",
// unless a test turns on UseBusId.
TypeId Can(uint32_t instance = 1, ConnectionType gen = kGen2) { return MakeId(gen, InterfaceType::CAN, instance); }
TypeId CanFd(uint32_t instance = 1) { return MakeId(kGen2, InterfaceType::CAN, instance, SubKind::CanFd); }

// Values count up from `first` and wrap after 0xff because of the cast. Counting(20, 0xA0) runs
// from a0 to b3, so a shifted, missing or repeated byte shows up in the expected text.
Bytes Counting(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  // Two digits and the terminator that snprintf writes.
  char two[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(two, sizeof two, "%02x", p[i]);
    s += two;
  }
  return s;
}

using EditClassic = void (*)(CanClassicFrame&);
using EditFd = void (*)(CanFdFrame&);

// Payload of a received classic frame; `edit` sets what differs.
Bytes Classic(uint32_t id, Bytes data = {}, EditClassic edit = nullptr) {
  CanClassicFrame f;
  f.id = id;
  f.data = std::move(data);
  // The edit runs after id and data are set, so it can override both of them. The parameter is a
  // plain function pointer, which means that the lambdas passed here cannot capture anything.
  if (edit != nullptr) edit(f);
  return BuildCanClassic(f);
}

// Payload of a received CAN FD frame (EDL set); `edit` sets what differs.
Bytes Fd(uint32_t id, Bytes data = {}, EditFd edit = nullptr) {
  CanFdFrame f;
  f.id = id;
  f.data = std::move(data);
  // As in Classic, the edit comes last. The error case "FD with EDL only" relies on this: it sets
  // the 12 data bytes inside its edit. EDL is already on at this point, so a case for a frame
  // without it has to clear it.
  if (edit != nullptr) edit(f);
  return BuildCanFd(f);
}

// An empty range counts as zero. Describe needs that for a full 64-byte FD frame, where no unused
// bytes are left behind the data.
bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != 0) return false;
  return true;
}

// One object read back, with the record of its type.
struct Obj {
  // Just the record that matches `type` is filled by ReadObjects; the others keep their zero
  // values. Check the type before reading a record, or a wrong object type looks like a frame full
  // of zeros.
  uint32_t type = 0, size = 0, objectFlags = 0;
  uint64_t time = 0;
  VBLCANMessage can{};
  VBLCANFDMessage64 fd{};
  VBLCANErrorFrameExt err{};
  VBLCANFDErrorFrame64 fdErr{};
  VBLCANOverloadFrame overload{};
  VBLCANDriverError driver{};
  VBLAppTrigger trigger{};
  std::string name, value;  // ENV_STRING
};

// Works for any record whose mHeader holds mBase, mObjectFlags and mObjectTimeStamp. It copies the
// two header values into Obj, so that callers can check flags and time without knowing the record
// type.
template <typename Record>
bool ReadRecord(BLHANDLE h, const VBLObjectHeaderBase& base, Record& r, Obj& o) {
  // The peeked base header has to be in the record before the read, because it tells the library
  // the type and size of the object to fill in. The pointer to it stands for the whole record.
  r.mHeader.mBase = base;
  if (Binlog().BLReadObject(h, &r.mHeader.mBase) == 0) return false;
  o.objectFlags = r.mHeader.mObjectFlags;
  o.time = r.mHeader.mObjectTimeStamp;
  return true;
}

// Gives the objects in file order. A library that cannot be bound or a file that cannot be opened
// gives an empty list, and a failed read ends the list early. Neither is reported here; Convert
// notices it because the start objects or the stop marker are missing.
std::vector<Obj> ReadObjects(const std::string& path) {
  std::vector<Obj> out;
  if (!BindBinlog()) return out;
  const BinlogFunctions& bl = Binlog();
  BLHANDLE h = bl.BLCreateFile(path.c_str(), GENERIC_READ);
  if (h == BL_INVALID_HANDLE_VALUE) return out;
  VBLObjectHeaderBase base{};
  // Peeking leaves the object in place. Each branch of the switch therefore has to read or skip
  // it, or the loop would meet the same object again.
  while (bl.BLPeekObject(h, &base) != 0) {
    Obj o;
    o.type = base.mObjectType;
    o.size = base.mObjectSize;
    bool ok = true;
    switch (base.mObjectType) {
      case BL_OBJ_TYPE_CAN_MESSAGE:
        ok = ReadRecord(h, base, o.can, o);
        break;
      case BL_OBJ_TYPE_CAN_FD_MESSAGE_64:
        ok = ReadRecord(h, base, o.fd, o);
        break;
      case BL_OBJ_TYPE_CAN_ERROR_EXT:
        ok = ReadRecord(h, base, o.err, o);
        break;
      case BL_OBJ_TYPE_CAN_FD_ERROR_64:
        ok = ReadRecord(h, base, o.fdErr, o);
        break;
      case BL_OBJ_TYPE_CAN_OVERLOAD:
        ok = ReadRecord(h, base, o.overload, o);
        break;
      case BL_OBJ_TYPE_CAN_DRIVER_ERROR:
        ok = ReadRecord(h, base, o.driver, o);
        break;
      case BL_OBJ_TYPE_APP_TRIGGER:
        ok = ReadRecord(h, base, o.trigger, o);
        break;
      case BL_OBJ_TYPE_ENV_STRING: {
        VBLEnvironmentVariable e{};
        ok = ReadRecord(h, base, e, o);
        // The texts belong to the library and are released by BLFreeObject, so they are copied
        // into Obj first. They are copied by their stored length, without relying on a terminator.
        // After a failed read there is nothing to copy or release.
        if (ok) {
          if (e.mName != nullptr) o.name.assign(e.mName, e.mNameLength);
          if (e.mData != nullptr) o.value.assign(reinterpret_cast<const char*>(e.mData), e.mDataLength);
          bl.BLFreeObject(h, &e.mHeader.mBase);
        }
        break;
      }
      default:
        // A type without a record here stays in the list with its type and size, so an unexpected
        // object changes the count and is printed as "type N". Its objectFlags stay 0, which also
        // fails the flag check in Convert.
        ok = bl.BLSkipObject(h, &base) != 0;
    }
    // The object that failed is not added, so the list holds just what was read in full.
    if (!ok) break;
    out.push_back(o);
  }
  bl.BLCloseHandle(h);
  return out;
}

// Sizes of the published records.
uint32_t PublishedSize(uint32_t type) {
  // Sizes include the 32-byte object header: a CAN message is 32 + 16 = 48 bytes. An unlisted type
  // gives 0, which no object has, so the size check in Convert fails for it.
  switch (type) {
    case BL_OBJ_TYPE_CAN_MESSAGE:
      return 48;
    case BL_OBJ_TYPE_CAN_OVERLOAD:
      return 40;
    case BL_OBJ_TYPE_CAN_DRIVER_ERROR:
      return 40;
    case BL_OBJ_TYPE_CAN_ERROR_EXT:
      return 64;
    case BL_OBJ_TYPE_CAN_FD_MESSAGE_64:
      return 136;
    case BL_OBJ_TYPE_CAN_FD_ERROR_64:
      return 144;
    default:
      return 0;
  }
}

// One line per object with every field the converter fills; " NONZERO"
// marks a field that must stay zero but does not.
std::string Describe(const Obj& o) {
  // The longest line is an FD frame with 64 data bytes, which take 128 hex digits, so the buffer
  // has ample room. The environment texts have no fixed length and are joined as strings instead.
  char t[512];
  switch (o.type) {
    case BL_OBJ_TYPE_CAN_MESSAGE: {
      const VBLCANMessage& m = o.can;
      // Prints the full 8 data bytes whatever the DLC says, so leftovers behind a short frame are
      // visible: three bytes 1, 2, 3 must read 0102030000000000.
      std::snprintf(t, sizeof t, "CAN ch=%u flags=0x%02x dlc=%u id=0x%x data=%s", m.mChannel, m.mFlags, m.mDLC, m.mID,
                    Hex(m.mData, 8).c_str());
      return t;
    }
    case BL_OBJ_TYPE_CAN_FD_MESSAGE_64: {
      const VBLCANFDMessage64& m = o.fd;
      // The count comes from the file, so it is limited to the 64 bytes of the array. This keeps
      // Hex inside the array and keeps 64 - valid from wrapping around.
      const size_t valid = std::min<size_t>(m.mValidDataBytes, 64);
      // Besides the fields the converter leaves empty, this covers the data bytes behind the valid
      // ones. A frame with 13 valid bytes must have zeros in the other 51.
      const bool zero = m.mTxCount == 0 && m.mFrameLength == 0 && m.mBtrCfgArb == 0 && m.mBtrCfgData == 0 &&
                        m.mTimeOffsetBrsNs == 0 && m.mTimeOffsetCrcDelNs == 0 && m.mBitCount == 0 &&
                        m.mExtDataOffset == 0 && AllZero(m.mData + valid, 64 - valid);
      std::snprintf(t, sizeof t, "FD ch=%u dlc=%u valid=%u id=0x%x flags=0x%x dir=%u crc=0x%x data=%s%s", m.mChannel,
                    m.mDLC, m.mValidDataBytes, m.mID, m.mFlags, m.mDir, m.mCRC, Hex(m.mData, valid).c_str(),
                    zero ? "" : " NONZERO");
      return t;
    }
    case BL_OBJ_TYPE_CAN_ERROR_EXT: {
      const VBLCANErrorFrameExt& e = o.err;
      // The id and the data belong to the fields that must be zero. An error frame recorded with
      // id 0x321 and two data bytes is thus expected to lose both in the record.
      const bool zero = e.mLength == 0 && e.mPosition == 0 && e.mDLC == 0 && e.mReserved1 == 0 &&
                        e.mFrameLengthInNS == 0 && e.mID == 0 && e.mFlagsExt == 0 && e.mReserved2 == 0 &&
                        AllZero(e.mData, 8);
      std::snprintf(t, sizeof t, "ERR ch=%u flags=%u ecc=%u%s", e.mChannel, e.mFlags, e.mECC, zero ? "" : " NONZERO");
      return t;
    }
    case BL_OBJ_TYPE_CAN_FD_ERROR_64: {
      const VBLCANFDErrorFrame64& e = o.fdErr;
      // Same rule as for the classic error record: DLC, id and data stay empty even if the
      // recorded frame had data. Channel, error code, flags, extended flags and CRC are the fields
      // that carry something.
      const bool zero = e.mDLC == 0 && e.mValidDataBytes == 0 && e.mErrorCodeExt == 0 && e.mExtDataOffset == 0 &&
                        e.mReserved1 == 0 && e.mID == 0 && e.mFrameLength == 0 && e.mBtrCfgArb == 0 &&
                        e.mBtrCfgData == 0 && e.mTimeOffsetBrsNs == 0 && e.mTimeOffsetCrcDelNs == 0 &&
                        e.mErrorPosition == 0 && e.mReserved2 == 0 && AllZero(e.mData, 64) && e.mReserved3 == 0;
      std::snprintf(t, sizeof t, "FDERR ch=%u ecc=%u flags=%u ext=0x%x crc=0x%x%s", e.mChannel, e.mECC, e.mFlags,
                    e.mExtFlags, e.mCRC, zero ? "" : " NONZERO");
      return t;
    }
    case BL_OBJ_TYPE_CAN_OVERLOAD: {
      const VBLCANOverloadFrame& f = o.overload;
      std::snprintf(t, sizeof t, "OVL ch=%u%s", f.mChannel, f.mReserved1 == 0 && f.mReserved2 == 0 ? "" : " NONZERO");
      return t;
    }
    case BL_OBJ_TYPE_CAN_DRIVER_ERROR: {
      const VBLCANDriverError& d = o.driver;
      std::snprintf(t, sizeof t, "DRV ch=%u tx=%u rx=%u code=%u", d.mChannel, d.mTXErrors, d.mRXErrors, d.mErrorCode);
      return t;
    }
    case BL_OBJ_TYPE_ENV_STRING:
      return "ENV " + o.name + "=" + o.value;
    case BL_OBJ_TYPE_APP_TRIGGER:
      return "TRG flags=" + std::to_string(o.trigger.mFlags);
    default:
      return "type " + std::to_string(o.type);
  }
}

// Keeps the order of the objects, so comparing two such lists checks order and count together with
// the fields.
std::vector<std::string> Describe(const std::vector<Obj>& objects) {
  std::vector<std::string> out;
  for (const Obj& o : objects) out.push_back(Describe(o));
  return out;
}

// These are complete Describe lines, "ENV name=value", and not the bare texts. A change to the
// format in Describe has to be repeated here.
const char* const kOverrunText = "ENV QLV_Debug=First valid message after queue was overrun";
const char* const kClientErrorText = "ENV QLV_Debug=Client Error";

// Tests that use this fixture hand over messages and compare what comes back from the finished
// file. They do not look into the writer, so the dispatcher, the converter and the file format are
// checked together.
class CanObjects : public WriterFixture {
 protected:
  // Converts the messages in one log and answers the objects they wrote:
  // the log's start objects and its stop marker are left out. Every CAN
  // object carries the published header and size.
  std::vector<Obj> Convert(const std::vector<CLoggerMessage>& messages) {
    // One call is one complete log, and a test may call this repeatedly. The file is read after
    // StopLog, since the stop marker checked below is the last object of a finished log.
    SetName();
    StartLog();
    for (const CLoggerMessage& m : messages) Rx(m);
    StopLog();
    std::vector<Obj> all = ReadObjects(path);
    // Start objects: logging start marker, four creation texts, "Log
    // Started"; the stop marker closes the log.
    if (all.size() < 7 || all[5].value != "Log Started" || all.back().type != BL_OBJ_TYPE_APP_TRIGGER) {
      // The size is tested first because the other conditions index into the list; 7 is the six
      // start objects and the stop marker. The empty result then makes the count or list
      // comparison in the calling test fail too.
      ADD_FAILURE() << "unexpected file layout, " << all.size() << " objects";
      return {};
    }
    std::vector<Obj> body(all.begin() + 6, all.end() - 1);
    for (const Obj& o : body) {
      SCOPED_TRACE(Describe(o));
      // Nanosecond time stamps are required of the text objects as well. The size check below
      // leaves those out, because their size depends on the length of name and value.
      EXPECT_EQ(o.objectFlags, BL_OBJ_FLAG_TIME_ONE_NANS);
      if (o.type != BL_OBJ_TYPE_ENV_STRING) {
        EXPECT_EQ(o.size, PublishedSize(o.type));
      }
    }
    return body;
  }
  std::vector<std::string> ConvertOne(const CLoggerMessage& message) { return Describe(Convert({message})); }
};

// --- Frames ----------------------------------------------------------------------

// One frame, one object: CAN_MESSAGE for a frame without CAN FD features,
// CAN_FD_MESSAGE_64 for BRS, ESI or EDL.
TEST_F(CanObjects, FrameFields) {
  // The FD flags add up from the cases: 0x1000 for EDL, 0x2000 for BRS, 0x4000 for ESI, 0x40
  // unless the frame was not acknowledged, 0x10 for a remote frame. An extended FD frame with BRS
  // gives 0x1000 + 0x2000 + 0x40 = 0x3040. In the classic record 0x80 marks a remote frame and
  // 0x01 a transmitted one. Extended ids have the top bit set in both: 0x1abcde becomes
  // 0x801abcde.
  struct Case {
    const char* what;
    TypeId id;
    Bytes payload;
    const char* expect;
  } const cases[] = {
      {"standard id, received", Can(), Classic(0x123, {1, 2, 3}),
       "CAN ch=1 flags=0x00 dlc=3 id=0x123 data=0102030000000000"},
      {"extended remote frame asking for 4 bytes", Can(),
       Classic(0x1ABCDE, {}, [](CanClassicFrame& f) { f.extended = f.remote = true, f.dlc = 4; }),
       "CAN ch=1 flags=0x80 dlc=0 id=0x801abcde data=0000000000000000"},
      {"transmitted, instance 3", Can(3), Classic(0x7FF, Counting(8), [](CanClassicFrame& f) { f.status.tx = true; }),
       "CAN ch=3 flags=0x01 dlc=8 id=0x7ff data=0001020304050607"},
      {"generation 1 marks no direction", Can(1, kGen1),
       Classic(0x10, {0xAA}, [](CanClassicFrame& f) { f.status.tx = true; }),
       "CAN ch=1 flags=0x00 dlc=1 id=0x10 data=aa00000000000000"},
      {"DLC 12 on a classic interface is 8 bytes", Can(),
       Classic(1, Counting(8), [](CanClassicFrame& f) { f.dlc = 12; }),
       "CAN ch=1 flags=0x00 dlc=8 id=0x1 data=0001020304050607"},
      {"CAN FD interface, no FD feature", CanFd(), Fd(0x55, Counting(8), [](CanFdFrame& f) { f.edl = false; }),
       "CAN ch=1 flags=0x00 dlc=8 id=0x55 data=0001020304050607"},
      {"CAN FD interface, classic frame of 12 bytes: DLC 12, 8 bytes", CanFd(),
       Fd(0x56, Counting(12), [](CanFdFrame& f) { f.edl = false; }),
       "CAN ch=1 flags=0x00 dlc=12 id=0x56 data=0001020304050607"},
      {"FD, 20 bytes, BRS, extended id, instance 2", CanFd(2),
       Fd(0x18DAF110, Counting(20, 0xA0), [](CanFdFrame& f) { f.extended = f.brs = true; }),
       "FD ch=2 dlc=11 valid=20 id=0x98daf110 flags=0x3040 dir=0 crc=0x0 "
       "data=a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3"},
      {"FD, ESI, transmitted, 7 bytes", CanFd(),
       Fd(0x42, Counting(7, 0x10), [](CanFdFrame& f) { f.esi = f.status.tx = true; }),
       "FD ch=1 dlc=7 valid=7 id=0x42 flags=0x5040 dir=1 crc=0x0 data=10111213141516"},
      {"FD, not acknowledged", CanFd(), Fd(0x43, {1}, [](CanFdFrame& f) { f.status.notAcknowledged = true; }),
       "FD ch=1 dlc=1 valid=1 id=0x43 flags=0x1000 dir=0 crc=0x0 data=01"},
      {"FD, CRC word", CanFd(), Fd(0x44, {9}, [](CanFdFrame& f) { f.crcWord = true, f.crc = 0x1ABCDE; }),
       "FD ch=1 dlc=1 valid=1 id=0x44 flags=0x1040 dir=0 crc=0x1abcde data=09"},
      {"FD, CRC in the status word", CanFd(), Fd(0x45, {}, [](CanFdFrame& f) { f.crcPresent = true, f.crc = 0xBEEF; }),
       "FD ch=1 dlc=0 valid=0 id=0x45 flags=0x1040 dir=0 crc=0xbeef data="},
      {"BRS without EDL: FD object without the EDL flag", CanFd(),
       Fd(0x46, Counting(3), [](CanFdFrame& f) { f.edl = false, f.brs = true; }),
       "FD ch=1 dlc=3 valid=3 id=0x46 flags=0x2040 dir=0 crc=0x0 data=000102"},
      {"remote frame with BRS", CanFd(),
       Fd(0x47, {}, [](CanFdFrame& f) { f.edl = false, f.brs = f.remote = true, f.dlc = 2; }),
       "FD ch=1 dlc=0 valid=0 id=0x47 flags=0x2050 dir=0 crc=0x0 data="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a log of its own. The 3 ms offset must not show up in the object: times count
    // from the first message of the log, so the object time is 0 and not 3000000.
    const std::vector<Obj> objects = Convert({MakeMessage(c.id, c.payload, 0, kT0 + 3 * kMs)});
    // Has to be an ASSERT, because the next lines use objects[0].
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Describe(objects[0]), c.expect);
    EXPECT_EQ(objects[0].time, 0u);  // the first message of its log
  }
}

// Every CAN FD length of the DLC table, and the object time of each frame.
TEST_F(CanObjects, FdLengthsOfTheDlcTable) {
  // The lengths above 8, where DLC and byte count differ. They are in DLC order, so index i stands
  // for DLC 9 + i: 12 bytes are DLC 9, 20 bytes DLC 11 and 64 bytes DLC 15.
  const uint32_t lengths[] = {12, 16, 20, 24, 32, 48, 64};
  std::vector<CLoggerMessage> messages;
  for (uint32_t i = 0; i < std::size(lengths); ++i)
    messages.push_back(MakeMessage(CanFd(), Fd(i, Counting(lengths[i])), 0, kT0 + i * kMs));
  // The frames share one log, unlike in FrameFields, so that their times can be compared. They are
  // 1 ms apart, and the seventh must be at 6 * 1000000 ns.
  const std::vector<Obj> objects = Convert(messages);
  ASSERT_EQ(objects.size(), std::size(lengths));
  for (uint32_t i = 0; i < std::size(lengths); ++i) {
    SCOPED_TRACE(lengths[i]);
    const VBLCANFDMessage64& m = objects[i].fd;
    EXPECT_EQ(objects[i].type, BL_OBJ_TYPE_CAN_FD_MESSAGE_64);
    EXPECT_EQ(m.mDLC, 9 + i);
    EXPECT_EQ(m.mValidDataBytes, lengths[i]);
    EXPECT_EQ(Hex(m.mData, m.mValidDataBytes), Hex(Counting(lengths[i]).data(), lengths[i]));
    EXPECT_EQ(objects[i].time, i * 1000000ull);
  }
}

// --- Error and overload frames -----------------------------------------------

TEST_F(CanObjects, ErrorFrames) {
  // A classic error frame of two data bytes with these errors.
  auto classic = [](EditClassic edit) { return Classic(0x321, {1, 2}, edit); };
  // The codes expected below are 0 bit, 1 form, 2 stuff, 3 other and 4 CRC. The number is not the
  // priority: stuff with CRC gives 4, but bit with CRC gives 0. In the FD record, ext is 0x19 for
  // EDL alone; BRS adds 0x02 (0x1b) and ESI adds 0x04 (0x1d).
  struct Case {
    const char* what;
    TypeId id;
    Bytes payload;
    const char* expect;
  } const cases[] = {
      // The error code is the first of: other, bit, CRC, form, stuff.
      {"stuff and CRC error", Can(),
       classic([](CanClassicFrame& f) { f.status.stuffError = f.status.crcError = true; }), "ERR ch=1 flags=14 ecc=4"},
      {"other and bit error", Can(),
       classic([](CanClassicFrame& f) { f.status.otherError = f.status.bitError = true; }), "ERR ch=1 flags=14 ecc=3"},
      {"bit and CRC error", Can(), classic([](CanClassicFrame& f) { f.status.bitError = f.status.crcError = true; }),
       "ERR ch=1 flags=14 ecc=0"},
      {"form and stuff error", Can(),
       classic([](CanClassicFrame& f) { f.status.formError = f.status.stuffError = true; }), "ERR ch=1 flags=14 ecc=1"},
      {"stuff error", Can(), classic([](CanClassicFrame& f) { f.status.stuffError = true; }),
       "ERR ch=1 flags=14 ecc=2"},
      {"error before overload", Can(),
       classic([](CanClassicFrame& f) { f.status.formError = f.status.overload = true; }), "ERR ch=1 flags=14 ecc=1"},
      {"FD interface without FD feature", CanFd(),
       Fd(5, {}, [](CanFdFrame& f) { f.edl = false, f.status.crcError = true; }), "ERR ch=1 flags=14 ecc=4"},
      {"FD with BRS", CanFd(),
       Fd(5, {}, [](CanFdFrame& f) { f.brs = f.crcWord = f.status.crcError = true, f.crc = 0x12345; }),
       "FDERR ch=1 ecc=4 flags=14 ext=0x1b crc=0x12345"},
      {"FD with ESI, instance 2", CanFd(2), Fd(5, {}, [](CanFdFrame& f) { f.esi = f.status.crcError = true; }),
       "FDERR ch=2 ecc=4 flags=14 ext=0x1d crc=0x0"},
      {"FD with EDL only", CanFd(), Fd(5, {}, [](CanFdFrame& f) { f.data = Counting(12), f.status.crcError = true; }),
       "FDERR ch=1 ecc=4 flags=14 ext=0x19 crc=0x0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the whole list, so an extra marker or a second object fails the case as well as a
    // wrong field.
    EXPECT_EQ(ConvertOne(MakeMessage(c.id, c.payload, 0, kT0)), std::vector<std::string>{c.expect});
  }
}

// --- Markers: queue overrun, logger error, overload ----------------------------

TEST_F(CanObjects, MarkersAndTheirOrder) {
  // The same few payloads are combined with different flags below, so a difference between two
  // results comes from the flags or the interface and not from the frame.
  const Bytes overload = Classic(1, {}, [](CanClassicFrame& f) { f.status.overload = true; });
  const Bytes error = Classic(1, {}, [](CanClassicFrame& f) { f.status.crcError = true; });
  const Bytes good = Classic(0x123, {7});
  const Bytes fdGood = Fd(0x124, {8}, [](CanFdFrame& f) { f.brs = true; });
  const char* const kGood = "CAN ch=1 flags=0x00 dlc=1 id=0x123 data=0700000000000000";
  const char* const kFdGood = "FD ch=1 dlc=1 valid=1 id=0x124 flags=0x3040 dir=0 crc=0x0 data=08";
  // The two driver errors differ in their code alone: 101 for an overrun, 115 for a logger error.
  // Both count one receive error and carry the channel of the message they come with.
  const char* const kOverrunDriver = "DRV ch=1 tx=0 rx=1 code=101";
  const char* const kClientDriver = "DRV ch=1 tx=0 rx=1 code=115";
  // The expected lists fix both order and precedence. Overrun objects come first. A logger error
  // then replaces a good or overload frame, but it gives way to an error frame, which is written
  // without the logger-error pair.
  struct Case {
    const char* what;
    TypeId id;
    Bytes payload;
    uint32_t flags;
    std::vector<std::string> expect;
  } const cases[] = {
      {"overrun before a classic frame", Can(), good, kOverrun, {kOverrunText, kOverrunDriver, kGood}},
      {"overrun before an FD frame", CanFd(), fdGood, kOverrun, {kOverrunText, kOverrunDriver, kFdGood}},
      {"overrun on instance 4",
       Can(4),
       good,
       kOverrun,
       {kOverrunText, "DRV ch=4 tx=0 rx=1 code=101", "CAN ch=4 flags=0x00 dlc=1 id=0x123 data=0700000000000000"}},
      {"logger error on a good frame: no frame", Can(), good, kClientError, {kClientErrorText, kClientDriver}},
      {"logger error on an error frame: the error frame only", Can(), error, kClientError, {"ERR ch=1 flags=14 ecc=4"}},
      {"overrun and logger error",
       Can(),
       good,
       kOverrun | kClientError,
       {kOverrunText, kOverrunDriver, kClientErrorText, kClientDriver}},
      {"overrun before an error frame",
       Can(),
       error,
       kOverrun,
       {kOverrunText, kOverrunDriver, "ERR ch=1 flags=14 ecc=4"}},
      {"overload frame", Can(), overload, 0, {"OVL ch=1"}},
      {"overload frame on an FD interface",
       CanFd(),
       Fd(1, {}, [](CanFdFrame& f) { f.status.overload = true; }),
       0,
       {"OVL ch=1"}},
      {"logger error before overload", Can(), overload, kClientError, {kClientErrorText, kClientDriver}},
      // A CAN FD payload shorter than its header has no layout: an empty
      // classic frame, after the overrun objects.
      {"FD message of 5 bytes",
       CanFd(),
       Bytes{1, 2, 3, 4, 5},
       kOverrun,
       {kOverrunText, kOverrunDriver, "CAN ch=1 flags=0x00 dlc=0 id=0x0 data=0000000000000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Obj> objects = Convert({MakeMessage(c.id, c.payload, c.flags, kT0)});
    EXPECT_EQ(Describe(objects), c.expect);
  }
}

// The FD records keep the low 8 bits of the channel; the others all 16.
TEST_F(CanObjects, FdRecordsKeepTheLowByteOfTheChannel) {
  // The bus ids are above 255 and differ in the low byte: 0x1234 is 4660 in full, and 0x1235 cut
  // to 0x35 is 53. A channel of 52 would mean that the bus id of the wrong interface was used.
  LgInterface can1, fd2;
  can1.SetId(kGen2, {InterfaceType::CAN, 1, SubKind::None});
  can1.SetBusId(0x1234);
  fd2.SetId(kGen2, {InterfaceType::CAN, 2, SubKind::CanFd});
  fd2.SetBusId(0x1235);
  ctrl.interfaces = {can1, fd2};
  // Makes the channel come from the bus id instead of the instance number. The setting and the
  // interface list are both in place before Convert starts the log.
  writer->GetConfig().UseBusId = true;
  // Three messages give five objects, because the overrun flag on the first adds a text and a
  // driver error. This covers each record with a 16-bit channel that is expected below and both FD
  // records.
  const std::vector<std::string> objects = Describe(Convert({
      MakeMessage(Can(1), Classic(1), kOverrun, kT0),
      MakeMessage(CanFd(2), Fd(2, {}, [](CanFdFrame& f) { f.brs = true; }), 0, kT0),
      MakeMessage(CanFd(2), Fd(2, {}, [](CanFdFrame& f) { f.brs = f.status.bitError = true; }), 0, kT0),
  }));
  const std::vector<std::string> expect = {
      kOverrunText,
      "DRV ch=4660 tx=0 rx=1 code=101",
      "CAN ch=4660 flags=0x00 dlc=0 id=0x1 data=0000000000000000",
      "FD ch=53 dlc=0 valid=0 id=0x2 flags=0x3040 dir=0 crc=0x0 data=",
      "FDERR ch=53 ecc=0 flags=14 ext=0x1b crc=0x0",
  };
  EXPECT_EQ(objects, expect);
}

// --- Damaged payloads ------------------------------------------------------------

// A frame whose payload was cut anywhere still gives exactly one object,
// holding only the bytes present. The payload is a borrowed buffer of
// exactly its size, so the sanitizer build catches any read past it.
TEST_F(CanObjects, TruncatedPayloadsOfEveryLength) {
  // `header` is the number of payload bytes in front of the data: 8, or 12 where a CRC word
  // follows the fixed part.
  struct Layout {
    const char* what;
    TypeId id;
    Bytes full;
    uint32_t header;
  } const layouts[] = {
      {"classic", Can(), Classic(0x11, Counting(8, 0x80)), 8},
      {"FD without CRC word", CanFd(), Fd(0x12, Counting(64, 0x40)), 8},
      {"FD with CRC word", CanFd(), Fd(0x13, Counting(64, 0x40), [](CanFdFrame& f) { f.crcWord = true; }), 12},
  };
  // Smallest DLC whose length holds n bytes.
  auto dlcHolding = [](uint32_t n) {
    // The index in this table is the DLC. For 9 bytes the search stops at 12, which is DLC 9. It
    // relies on n being at most 64, the last entry; the loops below stay within that.
    const uint32_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    uint32_t dlc = 0;
    while (lengths[dlc] < n) ++dlc;
    return dlc;
  };
  for (const Layout& l : layouts) {
    // The messages borrow these buffers, so the buffers have to outlive the Convert call.
    // Allocating each one at its exact size is what makes a read past the end detectable.
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    std::vector<CLoggerMessage> messages;
    // Both ends are included: no payload at all and the complete one. A classic payload of 8
    // header and 8 data bytes therefore gives 17 messages.
    for (uint32_t n = 0; n <= l.full.size(); ++n) {
      buffers.emplace_back(n != 0 ? new uint8_t[n] : nullptr);
      std::copy(l.full.begin(), l.full.begin() + n, buffers.back().get());
      CLoggerMessage m;
      m.Id = l.id;
      // One time unit per message keeps the log in ascending order, so objects[n] belongs to the
      // payload of n bytes.
      m.TimeStamp = kT0 + n;
      // A message of 0 bytes borrows nothing and keeps its default empty payload; its buffer is a
      // null pointer.
      if (n != 0) m.BorrowPayload(buffers.back().get(), n);
      messages.push_back(m);
    }
    const std::vector<Obj> objects = Convert(messages);
    ASSERT_EQ(objects.size(), messages.size()) << l.what;
    for (uint32_t n = 0; n < objects.size(); ++n) {
      SCOPED_TRACE(std::string(l.what) + ", " + std::to_string(n) + " bytes");
      const Obj& o = objects[n];
      // The comparison avoids an unsigned wrap: with 5 bytes and a header of 8, plain subtraction
      // would give a huge count instead of 0.
      const uint32_t present = n > l.header ? n - l.header : 0;
      const uint8_t* data = l.full.data() + l.header;
      if (l.id == Can()) {
        ASSERT_EQ(o.type, BL_OBJ_TYPE_CAN_MESSAGE);
        EXPECT_EQ(o.can.mDLC, present);
        // The id counts just when the 8-byte header is complete. With 7 bytes the object is still
        // written, but with id 0.
        EXPECT_EQ(o.can.mID, n >= 8 ? 0x11u : 0u);
        // Bytes that were cut off must be zero in the record. With 3 bytes present the text is 6
        // digits of data followed by 10 zeros, 16 digits in total.
        EXPECT_EQ(Hex(o.can.mData, 8), Hex(data, present) + std::string(2 * (8 - present), '0'));
      } else if (n < 8) {
        // No layout: an empty classic frame.
        ASSERT_EQ(o.type, BL_OBJ_TYPE_CAN_MESSAGE);
        EXPECT_EQ(Describe(o), "CAN ch=1 flags=0x00 dlc=0 id=0x0 data=0000000000000000");
      } else {
        // From 8 bytes on there is a layout and so an FD object. With a CRC word this includes
        // lengths 8 to 11, where the word itself is cut: the object then has no data and DLC 0.
        ASSERT_EQ(o.type, BL_OBJ_TYPE_CAN_FD_MESSAGE_64);
        EXPECT_EQ(o.fd.mValidDataBytes, present);
        // The two length fields may differ for a cut frame: with 9 bytes present the valid count
        // stays 9 while the DLC is 9, which stands for 12 bytes. The NONZERO check makes sure that
        // the bytes between them are zero.
        EXPECT_EQ(o.fd.mDLC, dlcHolding(present));
        EXPECT_EQ(Hex(o.fd.mData, o.fd.mValidDataBytes), Hex(data, present));
        EXPECT_EQ(Describe(o).find("NONZERO"), std::string::npos);
      }
    }
  }
}

// Lengths between the steps of the DLC table (a payload cut short) get the
// DLC of the next step: the field stays a DLC, 0 to 15.
TEST_F(CanObjects, CutFdPayloadKeepsAValidDlc) {
  const Bytes full = Fd(0x20, Counting(64));
  // The pairs sit just above a step of the table or between two steps: 13 bytes need the 16-byte
  // step, DLC 10, and both 33 and 40 need the 48-byte step, DLC 14.
  const struct {
    uint32_t present;
    uint32_t dlc;
  } cases[] = {{9, 9}, {13, 10}, {17, 11}, {21, 12}, {25, 13}, {33, 14}, {40, 14}, {49, 15}, {63, 15}};
  std::vector<CLoggerMessage> messages;
  for (const auto& c : cases)
    messages.push_back(MakeMessage(CanFd(), Bytes(full.begin(), full.begin() + 8 + c.present)));
  // The payloads were cut at 8 header bytes plus `present`, so they still contain the original
  // header. The DLC checked below has to follow the bytes present, not the 64 bytes the frame was
  // built with.
  const std::vector<Obj> objects = Convert(messages);
  ASSERT_EQ(objects.size(), std::size(cases));
  for (size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(cases[i].present);
    EXPECT_EQ(objects[i].fd.mValidDataBytes, cases[i].present);
    EXPECT_EQ(objects[i].fd.mDLC, cases[i].dlc);
  }
}

// --- Write failures ----------------------------------------------------------------

// Without its overrun marker a frame is left out; the marker's text and the
// logger-error text are still attempted. Every write into a file opened for
// reading is refused and traced, so the trace lines count the attempts.
TEST(CanWriteFailure, FailedOverrunMarkerLeavesTheMessageOut) {
  // The library functions are used directly in this test, without the fixture, so binding has to
  // succeed before the first call.
  ASSERT_TRUE(BindBinlog());
  const BinlogFunctions& bl = Binlog();
  TraceCapture trace;
  const auto dir = TestDir();
  const std::string readable = (dir / "readable.blf").string();
  const std::string output = (dir / "out.blf").string();
  // The file is created and closed once so that it exists and can be opened for reading.
  BLHANDLE handle = bl.BLCreateFile(readable.c_str(), GENERIC_WRITE);
  ASSERT_NE(handle, BL_INVALID_HANDLE_VALUE);
  ASSERT_NE(bl.BLCloseHandle(handle), 0);
  handle = bl.BLCreateFile(readable.c_str(), GENERIC_READ);
  ASSERT_NE(handle, BL_INVALID_HANDLE_VALUE);
  // Keeps the read handle for closing it at the end, since `handle` itself is given a new value
  // further down.
  const BLHANDLE readHandle = handle;

  BlfWriterConfig config;
  // The visitor gets the address of the handle, not its value. Assigning another handle to the
  // variable later redirects the same visitor to a new file.
  VectorBLFWriterVisitor visitor(&handle, &config);
  const Bytes error = Classic(1, {}, [](CanClassicFrame& f) { f.status.bitError = true; });
  const Bytes overload = Classic(1, {}, [](CanClassicFrame& f) { f.status.overload = true; });
  const Bytes good = Classic(0x123, {1});
  // `attempts` counts refused writes. An overrun tries its text and its driver error and then
  // gives up on the frame, which makes 2. With a logger error as well, that error's text is tried
  // too, which makes 3, but its driver error is not.
  const struct {
    const char* what;
    TypeId id;
    Bytes payload;
    uint32_t flags;
    size_t attempts;
  } cases[] = {
      {"good frame, no overrun", Can(), good, 0, 1},
      {"overrun: text and driver error, no frame", Can(), good, kOverrun, 2},
      {"overrun, FD frame", CanFd(), Fd(1, {1}), kOverrun, 2},
      {"overrun, error frame", Can(), error, kOverrun, 2},
      {"overrun, overload frame", Can(), overload, kOverrun, 2},
      {"overrun and logger error: its text still, not its driver error", Can(), good, kOverrun | kClientError, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The trace is cleared per case, so that each count stands alone. WriteErrors is not reset and
    // keeps adding up until the check after the loop.
    trace.Clear();
    const CLoggerMessage m = MakeMessage(c.id, c.payload, c.flags, kT0);
    Msg::CanReader reader(m);
    // The message counts as handled even though its writes were refused. The failure shows in the
    // trace lines and in the error counter, not in this result.
    EXPECT_EQ(visitor.VisitCAN(reader), VisitResult::Handled);
    EXPECT_EQ(trace.Count("Error Writing VBLObjectHeaderBase"), c.attempts);
  }
  // The sum of the attempts above: 1 + 2 + 2 + 2 + 2 + 3 = 12.
  EXPECT_EQ(config.WriteErrors.load(), 12u);

  // The next message, with a file to write, is written in full.
  handle = bl.BLCreateFile(output.c_str(), GENERIC_WRITE);
  ASSERT_NE(handle, BL_INVALID_HANDLE_VALUE);
  // From here on the count must stay at 0, so the lines of the refused writes have to go first.
  trace.Clear();
  const CLoggerMessage next = MakeMessage(Can(), good, kOverrun, kT0);
  Msg::CanReader reader(next);
  EXPECT_EQ(visitor.VisitCAN(reader), VisitResult::Handled);
  // WriteCan does the same work as VisitCAN but reports success as a bool. The message is thus
  // written twice, and the file must hold its three objects two times in a row.
  EXPECT_TRUE(visitor.WriteCan(reader));
  // The file is closed before ReadObjects opens it, so that its contents are complete on disk.
  ASSERT_NE(bl.BLCloseHandle(handle), 0);
  bl.BLCloseHandle(readHandle);
  EXPECT_EQ(trace.Count("Error Writing"), 0u);
  const std::vector<std::string> expect = {kOverrunText, "DRV ch=1 tx=0 rx=1 code=101",
                                           "CAN ch=1 flags=0x00 dlc=1 id=0x123 data=0100000000000000"};
  std::vector<std::string> twice = expect;
  twice.insert(twice.end(), expect.begin(), expect.end());
  EXPECT_EQ(Describe(ReadObjects(output)), twice);
  std::filesystem::remove_all(dir);
}

// --- An independent reader -----------------------------------------------------------

// python-can shows the frames and the classic error frame as we wrote them
// (it passes over overload and driver-error objects, environment strings
// and markers). Channels are shown one lower, times relative to the first.
TEST_F(CanObjects, PythonCanReadsTheFrames) {
  // Uses the same interpreter path as the run below, because another Python on the search path
  // might have different packages. A failed import prints something other than "ok", and the test
  // is skipped.
  if (ShellOutput("/usr/bin/python3 -c 'import can; print(\"ok\")' 2>/dev/null") != "ok\n")
    GTEST_SKIP() << "python3-can not installed (/usr/bin/python3 -c 'import can' failed)";
  // Source of the last message, which is cut to 8 header bytes and 13 data bytes. That length lies
  // between two steps of the DLC table, so the reader must report a length of 16 with 13 bytes of
  // data.
  const Bytes cutFd = Fd(0x99, Counting(64));
  // Eight messages, but seven lines are expected: the overload frame is passed over by the reader.
  // The overrun flag on the third adds objects that must not disturb the frames around them.
  // Multiplying before dividing in 15 * kMs / 10 keeps 1.5 ms exact in integer arithmetic.
  const std::vector<CLoggerMessage> messages = {
      MakeMessage(Can(1), Classic(0x123, {0xDE, 0xAD, 0x01}), 0, kT0),
      MakeMessage(Can(2), Classic(0x1ABCDE, {}, [](CanClassicFrame& f) { f.extended = f.remote = true; }), 0,
                  kT0 + 15 * kMs / 10),
      MakeMessage(Can(3), Classic(0x7FF, Counting(8), [](CanClassicFrame& f) { f.status.tx = true; }), kOverrun,
                  kT0 + 2 * kMs),
      MakeMessage(CanFd(1), Fd(0x18DAF110, Counting(20, 0xA0), [](CanFdFrame& f) { f.extended = f.brs = true; }), 0,
                  kT0 + 3 * kMs),
      MakeMessage(CanFd(2), Fd(0x42, Counting(64), [](CanFdFrame& f) { f.esi = f.status.tx = true; }), 0,
                  kT0 + 4 * kMs),
      MakeMessage(Can(2), Classic(0x321, {}, [](CanClassicFrame& f) { f.status.stuffError = true; }), 0, kT0 + 5 * kMs),
      MakeMessage(Can(1), Classic(1, {}, [](CanClassicFrame& f) { f.status.overload = true; }), 0, kT0 + 6 * kMs),
      MakeMessage(CanFd(1), Bytes(cutFd.begin(), cutFd.begin() + 8 + 13), 0, kT0 + 7 * kMs),
  };
  // Set before the log is written and matched by TZ=UTC for the Python process, so both sides read
  // the start time of the log in the same zone.
  ScopedTimeZone tz("UTC");
  // The returned objects are not needed, but the layout, flag and size checks inside Convert still
  // run on this file.
  Convert(messages);
  const std::string script = (dir / "read.py").string();
  {
    // The enclosing block closes the stream, so the script is completely written before Python
    // runs it.
    std::ofstream py(script);
    // Columns: id, extended, remote, FD, BRS, ESI, channel, length, data, seconds since the first
    // message, received, error frame. A frame without data leaves two spaces in a row, which the
    // expected lines repeat.
    py << "import can, sys\n"
          "t0 = None\n"
          "for m in can.BLFReader(sys.argv[1]):\n"
          "    t0 = m.timestamp if t0 is None else t0\n"
          "    print('%x %d %d %d %d %d %d %d %s %.4f %d %d' % (m.arbitration_id, m.is_extended_id,\n"
          "          m.is_remote_frame, m.is_fd, m.bitrate_switch, m.error_state_indicator, m.channel, m.dlc,\n"
          "          m.data.hex(), m.timestamp - t0, m.is_rx, m.is_error_frame))\n";
  }
  // Error output is merged in, so a Python exception appears among the compared lines instead of
  // getting lost.
  std::istringstream out(ShellOutput("TZ=UTC /usr/bin/python3 '" + script + "' '" + path + "' 2>&1"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // The length is given in bytes, not as a DLC: 20 for the frame with DLC 11. Transmitted frames
  // have 0 in the second-last column. The error frame shows id 0 although it was recorded with
  // 0x321, because the record does not keep the id.
  const std::vector<std::string> expect = {
      "123 0 0 0 0 0 0 3 dead01 0.0000 1 0",
      "1abcde 1 1 0 0 0 1 0  0.0015 1 0",
      "7ff 0 0 0 0 0 2 8 0001020304050607 0.0020 0 0",
      "18daf110 1 0 1 1 0 0 20 a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3 0.0030 1 0",
      "42 0 0 1 0 1 1 64 " + Hex(Counting(64).data(), 64) + " 0.0040 0 0",
      "0 0 0 0 0 0 1 0  0.0050 1 1",
      "99 0 0 1 0 0 0 16 000102030405060708090a0b0c 0.0070 1 0",
  };
  EXPECT_EQ(lines, expect);
}

}  // namespace
}  // namespace qlv::blf_test
