// MOST messages in the written file, checked field by field at the
// published offsets: MOST25 and MOST150 control messages, packets and
// Ethernet packets, network events; the acknowledge bits; cut payloads of
// every length; kinds that are not written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BlfWriterTestSupport.h"
#include "RawBlfObjects.h"
#include "qlv/MostAsync150DataReader.h"
#include "qlv/MostCtrl150Reader.h"
#include "qlv/MostEventBaseReader.h"
#include "qlv/payloads/MostPayloads.h"

namespace qlv::blf_test {
namespace {

using payloads::Bytes;

// Object times are nanoseconds counted from the log's opening message. MostMsg stamps kT0 + kMs
// and Convert opens the log at kT0, so these three places have to change together.
constexpr uint64_t kTime = 1000000;  // object time of the messages under test: 1 ms after the start
constexpr uint16_t kChannel = 5;     // the fixed channel of every MOST interface under test

// The instance is fixed at 1, so messages of one type and sub-kind share one id, and with it one
// channel entry in Convert.
TypeId MostId(InterfaceType type, int32_t subKind) { return payloads::MakeId(kGen2, type, 1, subKind); }

// The common time stamp lets ExpectHeader compare the objects with the single constant kTime,
// however many messages a test sends.
CLoggerMessage MostMsg(InterfaceType type, int32_t subKind, const Bytes& payload) {
  return payloads::MakeMessage(MostId(type, subKind), payload, 0, kT0 + kMs);
}
CLoggerMessage Ctrl25(const Bytes& p) { return MostMsg(InterfaceType::MOST25, SubKind::Control, p); }
CLoggerMessage Ctrl150(const Bytes& p) { return MostMsg(InterfaceType::MOST150, SubKind::Control, p); }
CLoggerMessage Pkt25(const Bytes& p) { return MostMsg(InterfaceType::MOST25, SubKind::Async, p); }
CLoggerMessage Pkt150(const Bytes& p) { return MostMsg(InterfaceType::MOST150, SubKind::Async, p); }
CLoggerMessage Eth150(const Bytes& p) { return MostMsg(InterfaceType::MOST150, SubKind::AsyncEthernet, p); }
CLoggerMessage Event25(const Bytes& p) { return MostMsg(InterfaceType::MOST25, SubKind::MostEvent, p); }
CLoggerMessage Event150(const Bytes& p) { return MostMsg(InterfaceType::MOST150, SubKind::MostEvent, p); }

// Consecutive values make a copy from a wrong offset visible: Counting(3, 0xA0) gives A0 A1 A2.
// The cast lets the values wrap past 255.
Bytes Counting(size_t n, uint8_t first = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// Formats payload bytes through RawObject, so that expected and written bytes have the same
// notation and can be compared as strings.
std::string Hex(const Bytes& bytes, size_t from = 0, size_t count = ~size_t{0}) {
  RawObject o;
  o.bytes = bytes;
  // The start is tested first because bytes.size() - from would wrap round for a start behind the
  // end. The count is clamped as well: five bytes read from 3 with count 10 give two bytes, four
  // digits.
  return from >= bytes.size() ? "" : o.Hex(from, std::min(count, bytes.size() - from));
}

// Offset and length field of the variable data of each MOST record with
// such data; offset 0 for records without.
struct VarPart {
  // Zero also serves as the mark for "no variable data"; ExpectHeader and the cut-payload test ask
  // for it before they read a length.
  size_t lengthAt = 0;
  size_t dataAt = 0;
};
// The data offsets equal the fixed sizes in PublishedOf (72 and 88), because the variable data
// follow the fixed part directly. A change in one table needs the same change in the other.
VarPart VarPartOf(uint32_t type) {
  switch (type) {
    case BL_OBJ_TYPE_MOST_150_MESSAGE:
    case BL_OBJ_TYPE_MOST_150_PKT:
    case BL_OBJ_TYPE_MOST_PKT2:
      return {64, 72};
    case BL_OBJ_TYPE_MOST_ETHERNET_PKT:
      return {76, 88};
    default:
      return {};
  }
}

// Call it for types with variable data. For other types both offsets are 0, and the first header
// bytes would be taken for a length.
std::string DataOf(const RawObject& o) {
  const VarPart v = VarPartOf(o.Type());
  return o.Hex(v.dataAt, o.U32(v.lengthAt));
}

// One MOST object with every field the converter fills, the channel and the
// header excepted; reserved bytes are checked to be zero here.
std::string Describe(const RawObject& o) {
  // snprintf cuts longer text without an error. The payloads here are a few bytes long; a test
  // with much longer data needs a larger buffer.
  char text[300];
  switch (o.Type()) {
    case BL_OBJ_TYPE_ENV_STRING:
      // Text objects stand for skipped network events. They bypass the buffer, so their length
      // does not matter here.
      return o.EnvName() + "=" + o.EnvValue();
    case BL_OBJ_TYPE_MOST_SPY:
      // Bytes outside the printed text are checked here. The 17 control bytes from 44 end before
      // 61, which leaves byte 61 as filler in front of the 16-bit field at 62.
      EXPECT_EQ(o.U8(35), 0u);
      EXPECT_EQ(o.U8(61), 0u);
      EXPECT_EQ(o.U8(66), 0u);
      // Addresses, CRC and acknowledge bits are printed in hexadecimal without leading zeros,
      // direction and state in decimal. Expected strings follow that: ack=34 means 0x34, and
      // source 0x0100 reads src=100.
      std::snprintf(text, sizeof text, "SPY dir=%u src=%x dst=%x msg=%s rtyp=%x adr=%x state=%u ack=%x crc=%x",
                    o.U8(34), o.U32(36), o.U32(40), o.Hex(44, 17).c_str(), o.U16(62), o.U8(64), o.U8(65), o.U8(67),
                    o.U32(68));
      break;
    case BL_OBJ_TYPE_MOST_150_MESSAGE:
    case BL_OBJ_TYPE_MOST_150_PKT:
      EXPECT_EQ(o.U8(43), 0u);
      EXPECT_EQ(o.U8(55), 0u);
      EXPECT_TRUE(o.ZeroFrom(68, 72));
      // Both record types share one layout and differ here in the printed name alone. The
      // temporary string from DataOf lives until the call has ended, so its c_str() stays valid.
      std::snprintf(text, sizeof text,
                    "%s dir=%u src=%x dst=%x tt=%u state=%u ack=%x crc=%x pack=%x cack=%x prio=%x pidx=%x len=%u "
                    "data=%s",
                    o.Type() == BL_OBJ_TYPE_MOST_150_MESSAGE ? "MSG150" : "PKT150", o.U8(42), o.U32(44), o.U32(48),
                    o.U8(52), o.U8(53), o.U8(54), o.U32(56), o.U8(60), o.U8(61), o.U8(62), o.U8(63), o.U32(64),
                    DataOf(o).c_str());
      break;
    case BL_OBJ_TYPE_MOST_PKT2:
      EXPECT_EQ(o.U8(43), 0u);
      EXPECT_EQ(o.U8(55), 0u);
      EXPECT_TRUE(o.ZeroFrom(61, 64));
      EXPECT_TRUE(o.ZeroFrom(68, 72));
      std::snprintf(text, sizeof text,
                    "PKT2 dir=%u src=%x dst=%x arb=%x tres=%u quads=%u crc=%x prio=%u tt=%u state=%u len=%u data=%s",
                    o.U8(42), o.U32(44), o.U32(48), o.U8(52), o.U8(53), o.U8(54), o.U16(56), o.U8(58), o.U8(59),
                    o.U8(60), o.U32(64), DataOf(o).c_str());
      break;
    case BL_OBJ_TYPE_MOST_ETHERNET_PKT:
      EXPECT_TRUE(o.ZeroFrom(43, 48));
      EXPECT_EQ(o.U8(67), 0u);
      EXPECT_TRUE(o.ZeroFrom(74, 76));
      EXPECT_TRUE(o.ZeroFrom(80, 88));
      // The casts match %llx on platforms where uint64_t is unsigned long rather than unsigned
      // long long.
      std::snprintf(text, sizeof text,
                    "ETHPKT dir=%u src=%llx dst=%llx tt=%u state=%u ack=%x crc=%x pack=%x cack=%x len=%u data=%s",
                    o.U8(42), static_cast<unsigned long long>(o.U64(48)), static_cast<unsigned long long>(o.U64(56)),
                    o.U8(64), o.U8(65), o.U8(66), o.U32(68), o.U8(72), o.U8(73), o.U32(76), DataOf(o).c_str());
      break;
    case BL_OBJ_TYPE_MOST_LIGHTLOCK:
      EXPECT_EQ(o.U32(36), 0u);
      // The state is read as a signed number, so a negative value would appear as such and not as
      // a large positive one.
      std::snprintf(text, sizeof text, "LIGHTLOCK %d", static_cast<int16_t>(o.U16(34)));
      break;
    case BL_OBJ_TYPE_MOST_GENREG:
      EXPECT_EQ(o.U8(43), 0u);
      EXPECT_TRUE(o.ZeroFrom(50, 56));
      std::snprintf(text, sizeof text, "GENREG sub=%u handle=%u reg=%x value=%llx", o.U8(42), o.U32(44), o.U16(48),
                    static_cast<unsigned long long>(o.U64(56)));
      break;
    case BL_OBJ_TYPE_MOST_SYSTEM_EVENT:
      EXPECT_EQ(o.U32(52), 0u);
      std::snprintf(text, sizeof text, "SYSEVENT id=%u value=%u old=%u", o.U16(42), o.U32(44), o.U32(48));
      break;
    default:
      // An unexpected object shows up in the failure text with its type number instead of ending
      // the test run.
      std::snprintf(text, sizeof text, "type %u", o.Type());
  }
  return text;
}

// The published fixed size of each MOST type, and whether it has the
// 40-byte header.
struct Published {
  // Bytes without the variable data. Zero marks a type that is not in the table, which
  // ExpectHeader treats as a failure.
  uint32_t size;
  // Also decides where the channel lies: directly behind the header, at 40 when true and at 32
  // when false.
  bool header2;
};
Published PublishedOf(uint32_t type) {
  switch (type) {
    case BL_OBJ_TYPE_MOST_SPY:
      return {72, false};
    case BL_OBJ_TYPE_MOST_LIGHTLOCK:
      return {40, false};
    case BL_OBJ_TYPE_MOST_150_MESSAGE:
    case BL_OBJ_TYPE_MOST_150_PKT:
    case BL_OBJ_TYPE_MOST_PKT2:
      return {72, true};
    case BL_OBJ_TYPE_MOST_ETHERNET_PKT:
      return {88, true};
    case BL_OBJ_TYPE_MOST_GENREG:
      return {64, true};
    case BL_OBJ_TYPE_MOST_SYSTEM_EVENT:
      return {56, true};
    default:
      return {0, false};
  }
}

// Convert runs a complete log: it starts the writer, feeds the messages, stops it and reads the
// file back as raw bytes. Tests may therefore call it in a loop, once for each case, and compare
// either the Describe texts or single offsets.
class MostWriter : public StoredWriterFixture {
 protected:
  // One log: a first message that writes nothing (a MOST150 status record
  // without events) opens it at kT0, then these messages; the objects
  // written for them, each checked for its published header, size, time and
  // channel (each interface has the fixed channel 5).
  std::vector<RawObject> Convert(const std::vector<CLoggerMessage>& messages) {
    StartLog();
    // The channel is entered before the first message is passed on. Messages with the same id
    // simply set the same entry again.
    for (const auto& m : messages) writer->GetConfig().ChnId[m.Id].SetBusId(kChannel);
    // The opener lies 1 ms before the messages under test, and that gap is the object time
    // ExpectHeader demands. It must not produce an object, or the counts and positions in the
    // tests would shift.
    Rx(payloads::MakeMessage(MostId(InterfaceType::MOST150, SubKind::MostEvent), payloads::BuildMost150Event({}), 0,
                             kT0));
    for (const auto& m : messages) Rx(m);
    StopLog();
    // The file is read after StopLog, when the log is complete.
    const auto objects = MessageObjects(ReadRawObjects(path));
    for (const auto& o : objects) ExpectHeader(o);
    return objects;
  }

  // A function of its own returning void, because ASSERT_NE cannot be used in a function that
  // returns a value, as Convert does. A failed assertion ends the check of this one object, and
  // Convert goes on with the next.
  static void ExpectHeader(const RawObject& o) {
    // The trace text is built for every object, not just on failure. This is how the reserved-byte
    // checks inside Describe run even in tests that never compare the text.
    SCOPED_TRACE(Describe(o));
    EXPECT_EQ(o.HeaderVersion(), 1u);
    EXPECT_EQ(o.ObjectFlags(), 2u);
    EXPECT_EQ(o.Time(), kTime);
    // Text objects for skipped events share the fields checked so far. The tables below cover MOST
    // records, so a text object would fail the size assertion.
    if (o.Type() == BL_OBJ_TYPE_ENV_STRING) return;
    const Published p = PublishedOf(o.Type());
    ASSERT_NE(p.size, 0u) << "not a MOST object";
    const VarPart v = VarPartOf(o.Type());
    // The object size counts the data bytes without padding: a MOST150 control message with three
    // data bytes has 72 + 3 = 75.
    EXPECT_EQ(o.Size(), p.size + (v.lengthAt != 0 ? o.U32(v.lengthAt) : 0));
    // The longer header adds the time stamp status and an original time stamp, which must equal
    // the object time.
    if (p.header2) {
      EXPECT_EQ(o.HeaderSize(), 40u);
      EXPECT_EQ(o.U8(20), 1u);  // time stamp status: original time valid
      EXPECT_EQ(o.U8(21), 0u);
      EXPECT_EQ(o.U16(22), 0u);     // object version
      EXPECT_EQ(o.U64(32), kTime);  // original time stamp
      EXPECT_EQ(o.U16(40), kChannel);
    } else {
      EXPECT_EQ(o.HeaderSize(), 32u);
      EXPECT_EQ(o.ClientIndex(), 0u);
      EXPECT_EQ(o.ObjectVersion(), 0u);
      EXPECT_EQ(o.U16(32), kChannel);
    }
  }

  // Keeps the order of the file, so comparing with a list of strings also checks the order and
  // number of the objects.
  static std::vector<std::string> Describe(const std::vector<RawObject>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(blf_test::Describe(o));
    return out;
  }
  // The overload for vectors hides the free function within the class and the tests, so single
  // objects need this forwarder. The qualified name keeps it from calling itself.
  static std::string Describe(const RawObject& o) { return blf_test::Describe(o); }
};

// --- MOST25 control messages: MOST_SPY ------------------------------------------

payloads::Most25Ctrl Ctrl25Frame() {
  payloads::Most25Ctrl f;
  f.target = 0x0401;
  f.source = 0x0100;
  f.rType = 0x02;
  f.fblockId = 0x22;
  f.instId = 0x01;
  f.fktId = 0x123;
  f.opType = 0xC;
  // Shorter than the twelve bytes supplied below, so a converter that copies the whole data area
  // instead of the announced length is caught.
  f.telLenNibble = 5;
  f.telData = Counting(12, 0xA0);
  // The record holds these two bytes swapped: 0x1234 is expected as crc=3412. The MOST150 records,
  // in contrast, show their CRC unswapped.
  f.crc = 0x1234;
  f.ack = 0x0030;
  return f;
}

TEST_F(MostWriter, Most25ControlMessage) {
  // The capture spans the whole conversion, because an acknowledge value with a valid code must
  // leave the console silent.
  testing::internal::CaptureStdout();
  // In the expected msg, 22 and 01 are fblockId and instId, 123c packs fktId 0x123 with opType
  // 0xC, and 05 joins telegram id 0 with length nibble 5. Then come a0 to a4, the five announced
  // data bytes.
  const auto objects = Convert({Ctrl25(payloads::BuildMost25Ctrl(Ctrl25Frame()))});
  // Flushing before the capture ends puts text still buffered by stdio into the captured string.
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Ten bytes from the FBlockID (header and five data bytes), seven zero.
  EXPECT_EQ(Describe(objects),
            std::vector<std::string>{"SPY dir=0 src=100 dst=401 msg=2201123c05a0a1a2a3a400000000000000 rtyp=2 "
                                     "adr=10 state=1 ack=34 crc=3412"});
}

// How many control bytes the record keeps: FBlockID to the telegram data,
// one more header byte for segmented telegrams, at most 17.
TEST_F(MostWriter, Most25ControlBytesFollowTheTelegramLength) {
  struct Case {
    uint8_t telId, nibble;
    // Counted from the FBlockID. Telegram id 0 with nibble 5 keeps five header bytes and five data
    // bytes, so 10. Id 2 with nibble 0 keeps 5 + 1 = 6. Id 0 with nibble 15 would need 20 and is
    // capped at 17.
    size_t kept;
  } const cases[] = {{0, 5, 10}, {1, 15, 17}, {0, 15, 17}, {0, 0, 5}, {2, 0, 6}, {3, 4, 9}, {4, 12, 17}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TelID " << int{c.telId} << " nibble " << int{c.nibble});
    payloads::Most25Ctrl f = Ctrl25Frame();
    f.telId = c.telId;
    f.telLenNibble = c.nibble;
    const Bytes payload = payloads::BuildMost25Ctrl(f);
    const auto objects = Convert({Ctrl25(payload)});
    // Has to be an assertion, since the next line indexes the first object.
    ASSERT_EQ(objects.size(), 1u);
    // The FBlockID lies at payload offset 9. The rest of the 17-byte field must be zero, two
    // digits a byte: with 10 bytes kept, 20 digits are followed by 14 zeros. The twelve data bytes
    // of the base frame behind five header bytes just reach the full 17.
    EXPECT_EQ(objects[0].Hex(44, 17), Hex(payload, 9, c.kept) + std::string(2 * (17 - c.kept), '0'));
  }
}

TEST_F(MostWriter, Most25AddressModeAndAcknowledgeBits) {
  // The mode is derived from the target address; the other fields stay as in the base frame.
  // 0x0300 and 0x03C8 share their high byte but expect 0x30 and 0x20, so that single address must
  // be told apart from its neighbours. 0xFF is expected for 0x0010, 0x0460 and 0x0FF0.
  struct AddressCase {
    uint16_t target;
    uint8_t mode;
  } const addresses[] = {{0x03C8, 0x20}, {0x0401, 0x10}, {0x0123, 0x00}, {0x0200, 0x00},
                         {0x0010, 0xFF}, {0x0300, 0x30}, {0x0460, 0xFF}, {0x0FF0, 0xFF}};
  for (const AddressCase& c : addresses) {
    SCOPED_TRACE(testing::Message() << "target 0x" << std::hex << c.target);
    payloads::Most25Ctrl f = Ctrl25Frame();
    f.target = c.target;
    const auto objects = Convert({Ctrl25(payloads::BuildMost25Ctrl(f))});
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].U8(64), c.mode);
  }
  // Pairs the raw acknowledge word with the record's bits. One bit can change the whole result:
  // 0x0020 gives 0x24, while 0x0021 gives 0x08.
  struct AckCase {
    uint16_t ack;
    uint8_t bits;
    // The complete console output, empty where the code is accepted. Printing does not mean that
    // the bits are zero: 0x0011 prints -2 and still yields 0x30.
    const char* printed;
  } const acks[] = {
      {0x0000, 0x01, ""},
      {0x0010, 0x12, ""},
      {0x0020, 0x24, ""},
      {0x0030, 0x34, ""},
      {0x0021, 0x08, ""},
      {0x0031, 0x38, ""},
      {0x1000, 0x11, ""},
      {0x2000, 0x21, ""},
      {0x0011, 0x30, "AckCode: -2"},
      {0x0001, 0x00, "AckCode: -2"},
      {0x0140, 0x00, "AckCode: 4"},
  };
  for (const AckCase& c : acks) {
    SCOPED_TRACE(testing::Message() << "ack 0x" << std::hex << c.ack);
    payloads::Most25Ctrl f = Ctrl25Frame();
    f.ack = c.ack;
    testing::internal::CaptureStdout();
    const auto objects = Convert({Ctrl25(payloads::BuildMost25Ctrl(f))});
    std::fflush(stdout);
    // An exact comparison, so any further output during the conversion fails the case too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].U8(67), c.bits);
  }
}

// A padded extended frame is read from its normalised copy.
TEST_F(MostWriter, Most25PaddedFrame) {
  payloads::Most25Ctrl f = Ctrl25Frame();
  // The expected text is the same as for the unpadded frame in Most25ControlMessage: padding must
  // not shift or change a single field.
  f.padded = true;
  const auto objects = Convert({Ctrl25(payloads::BuildMost25Ctrl(f))});
  EXPECT_EQ(Describe(objects),
            std::vector<std::string>{"SPY dir=0 src=100 dst=401 msg=2201123c05a0a1a2a3a400000000000000 rtyp=2 "
                                     "adr=10 state=1 ack=34 crc=3412"});
}

// --- MOST150 control messages: MOST_150_MESSAGE ------------------------------------

payloads::Most150Ctrl Ctrl150Frame() {
  payloads::Most150Ctrl f;
  f.priority = 0x11;
  f.target = 0x0123;
  f.pAck = 0x02;
  f.pIndex = 0x07;
  f.source = 0x0456;
  f.fblockId = 0x22;
  f.fktId = 0x345;
  f.opType = 0x6;
  f.data = {0xAA, 0xBB, 0xCC};
  f.crc = 0xBEEF;
  f.cAck = 0x04;
  return f;
}

// The CRC is carried as the packets carry theirs.
TEST_F(MostWriter, Most150ControlMessage) {
  const auto objects = Convert({Ctrl150(payloads::BuildMost150Ctrl(Ctrl150Frame()))});
  ASSERT_EQ(objects.size(), 1u);
  // 72 fixed bytes and the three telegram bytes. The function header is not part of the variable
  // data.
  EXPECT_EQ(objects[0].Size(), 75u);
  EXPECT_EQ(Describe(objects[0]),
            "MSG150 dir=0 src=456 dst=123 tt=2 state=1 ack=12 crc=beef pack=2 cack=4 prio=11 pidx=7 len=3 "
            "data=aabbcc");
}

// The acknowledge bits follow the status class of the acknowledge value:
// preemptive (byte 5) and CRC acknowledge, and a failed length check.
TEST_F(MostWriter, AcknowledgeBitsFollowTheStatusClass) {
  struct Case {
    uint8_t pAck, cAck;
    bool lengthFails;
    // A failed length check raises the status by 128 but need not change the bits: pAck 1 gives
    // 0x18 both as 4 and as 132. A status without a class leaves the field at zero.
    uint8_t bits;  // status class in the comment
  } const cases[] = {
      {0, 0, false, 0x20},  // 0
      {1, 0, false, 0x18},  // 4
      {2, 1, false, 0x14},  // 9
      {2, 4, false, 0x12},  // 10
      {2, 5, false, 0x14},  // 11
      {3, 4, false, 0x18},  // 14
      {3, 5, false, 0x14},  // 15
      {0, 0, true, 0x20},   // 128
      {1, 0, true, 0x18},   // 132
      {1, 1, true, 0x14},   // 133
      {0, 1, false, 0x00},  // 1: no class
      {4, 0, false, 0x00},  // 8: no class
      {2, 0, true, 0x00},   // 136: no class
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pAck " << int{c.pAck} << " cAck " << int{c.cAck} << " length "
                                    << (c.lengthFails ? "fails" : "ok"));
    payloads::Most150Ctrl f = Ctrl150Frame();
    f.pAck = c.pAck;
    f.cAck = c.cAck;
    // 99 does not match the length of the frame, so the length check fails while the rest of the
    // frame stays as it was.
    if (c.lengthFails) f.lengthCheck = 99;
    const auto objects = Convert({Ctrl150(payloads::BuildMost150Ctrl(f))});
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].U8(54), c.bits);
    // The raw acknowledge values are stored beside the derived bits, and for control messages they
    // survive a failed length check.
    EXPECT_EQ(objects[0].U8(60), c.pAck);
    EXPECT_EQ(objects[0].U8(61), c.cAck);
  }
}

// --- Packets ---------------------------------------------------------------------------

TEST_F(MostWriter, Packets) {
  // Four packets go through one log, so the expected list also fixes that objects come in message
  // order.
  payloads::Most25Packet p25;
  p25.arbitration = 0x55;
  p25.target = 0x0123;
  p25.source = 0x0456;
  p25.data = Counting(6);
  // The PKT2 record has a 16-bit CRC field, so just the low half is expected: 0x11223344 becomes
  // 3344.
  p25.crc = 0x11223344;
  payloads::Most150DataPacket p150;
  p150.arbitration = 0x0102;
  p150.target = 0x0123;
  // Leads to ack=18 in the record. The Ethernet packet below leaves its acknowledge at the default
  // and gets 20.
  p150.pAck = 1;
  p150.pIndex = 9;
  p150.source = 0x0456;
  p150.data = Counting(5, 0x10);
  p150.crc = 0xCAFE;
  payloads::Most150EthernetPacket eth;
  // Printed as 10203040506, since the format drops the leading zero.
  eth.destination = 0x010203040506;
  eth.source = 0x0A0B0C0D0E0F;
  eth.data = Counting(7, 0x20);
  eth.crc = 0xDEADBEEF;
  payloads::Most150EthernetPacket broken = eth;
  broken.lengthCheck = 99;  // does not match: the data are left out
  const auto objects = Convert({Pkt25(payloads::BuildMost25Packet(p25)), Pkt150(payloads::BuildMost150DataPacket(p150)),
                                Eth150(payloads::BuildMost150EthernetPacket(eth)),
                                Eth150(payloads::BuildMost150EthernetPacket(broken))});
  const std::vector<std::string> expected = {
      "PKT2 dir=0 src=456 dst=123 arb=55 tres=0 quads=2 crc=3344 prio=0 tt=2 state=0 len=6 data=010203040506",
      "PKT150 dir=0 src=456 dst=123 tt=2 state=1 ack=18 crc=cafe pack=1 cack=0 prio=0 pidx=9 len=5 "
      "data=1011121314",
      "ETHPKT dir=0 src=a0b0c0d0e0f dst=10203040506 tt=2 state=1 ack=20 crc=deadbeef pack=0 cack=0 len=7 "
      "data=20212223242526",
      // The acknowledge value is not there: status class -2 and its bytes
      // as the reader answers them.
      "ETHPKT dir=0 src=a0b0c0d0e0f dst=10203040506 tt=2 state=1 ack=0 crc=0 pack=ff cack=ff len=0 data=",
  };
  EXPECT_EQ(Describe(objects), expected);
  ASSERT_EQ(objects.size(), 4u);
  // Exactly the fixed part of the record: with the length check failed, no data byte may follow.
  EXPECT_EQ(objects[3].Size(), 88u);
}

// --- Cut payloads -------------------------------------------------------------------------

// Every prefix of each kind of message: at most one object, whose variable
// data are bytes of the payload at their place, never more than it holds
// (the sanitizer build checks the reads).
TEST_F(MostWriter, CutPayloadsOfEveryLength) {
  payloads::Most150Ctrl c150 = Ctrl150Frame();
  c150.data = Counting(12, 0x30);
  payloads::Most25Packet p25;
  p25.data = Counting(10, 0x40);
  payloads::Most150DataPacket p150;
  p150.data = Counting(9, 0x50);
  payloads::Most150EthernetPacket eth;
  eth.data = Counting(8, 0x60);
  struct Kind {
    const char* what;
    Bytes full;
    // Builds the message and also identifies the kind; the checks below compare this pointer with
    // Event150 and Ctrl25.
    CLoggerMessage (*make)(const Bytes&);
    // The events have no variable data, so their row holds 0 here and the value goes unused.
    size_t dataOffset;  // of the variable data in the payload
    size_t trailer;     // bytes behind the data (CRC, CRC acknowledge)
  } const kinds[] = {
      {"MOST25 control", payloads::BuildMost25Ctrl(Ctrl25Frame()), Ctrl25, 9, 0},
      {"MOST150 control", payloads::BuildMost150Ctrl(c150), Ctrl150, 17, 3},
      {"MOST25 packet", payloads::BuildMost25Packet(p25), Pkt25, 6, 4},
      {"MOST150 packet", payloads::BuildMost150DataPacket(p150), Pkt150, 10, 3},
      {"MOST150 Ethernet packet", payloads::BuildMost150EthernetPacket(eth), Eth150, 17, 5},
      {"MOST150 event", payloads::BuildMost150Event({0x1234, 0x10, 3, 0, 0xFF, 0, 0, 7}), Event150, 0, 0},
  };
  // Cut acknowledge codes are reported on the console.
  testing::internal::CaptureStdout();
  for (const Kind& k : kinds) {
    std::vector<CLoggerMessage> messages;
    // The bound is inclusive, so the run goes from the empty payload to the complete one: size + 1
    // messages in one log.
    for (size_t n = 0; n <= k.full.size(); ++n) messages.push_back(k.make(Bytes(k.full.begin(), k.full.begin() + n)));
    const auto objects = Convert(messages);
    for (const auto& o : objects) {
      SCOPED_TRACE(std::string(k.what) + ": " + Describe(o));
      if (o.Type() == BL_OBJ_TYPE_MOST_SPY) {
        // Bytes from the FBlockID on, as far as the frame holds all 17.
        // Ten bytes from the FBlockID on, or none while the frame is cut
        // inside the 17 bytes.
        const std::string msg = o.Hex(44, 17);
        // The field has a fixed 17 bytes, 34 digits. It is either all zero or the ten announced
        // bytes followed by seven zero bytes.
        EXPECT_TRUE(msg == std::string(34, '0') || msg == Hex(k.full, 9, 10) + std::string(14, '0')) << msg;
      } else if (VarPartOf(o.Type()).lengthAt != 0) {
        const std::string data = DataOf(o);
        // The record's own length decides how much is compared, because a cut may shorten it. Hex
        // stops at the end of the payload, so a record claiming more bytes than that gives a
        // longer string and fails.
        EXPECT_EQ(data, Hex(k.full, k.dataOffset, data.size() / 2));
      }
    }
    if (k.make == Event150) {
      // One event payload may give several objects or none, so only an upper bound of eight for
      // each message can be stated.
      EXPECT_LE(objects.size(), 8 * (k.full.size() + 1)) << k.what;
    } else {
      // One object for every message, and the whole message's data in full.
      ASSERT_EQ(objects.size(), k.full.size() + 1) << k.what;
      // MOST_SPY has no variable data, so DataOf must not be used on it.
      if (k.make != Ctrl25) {
        // The last object belongs to the uncut payload. For MOST150 control, the size less 17
        // bytes in front and 3 behind leaves the 12 telegram bytes.
        EXPECT_EQ(DataOf(objects.back()), Hex(k.full, k.dataOffset, k.full.size() - k.dataOffset - k.trailer))
            << k.what;
      }
    }
  }
  std::fflush(stdout);
  (void)testing::internal::GetCapturedStdout();
  // However short the payload, the writer must have produced objects it could store.
  EXPECT_EQ(writer->GetWriteErrors(), 0u);
}

// --- Network events --------------------------------------------------------------------------

TEST_F(MostWriter, NetworkEvents) {
  // Compared literally with the name and value of the text object, so the spelling must stay
  // exactly as the converter writes it.
  const std::string skipped6 =
      "QLV_Debug=Skipped MOST-Event:6(Channel Ressource Allocation - Part1)(not transferable to BLF)";
  // The name of code -2 is taken from the reader's own function, so a new wording there does not
  // break this test.
  const std::string skippedUnknown =
      std::string("QLV_Debug=Skipped MOST-Event:-2(") + Msg::MostNetworkEventName(-2) + ")(not transferable to BLF)";
  struct Case {
    const char* what;
    CLoggerMessage msg;
    // In file order, as one message can hold several events: the first case gives three objects.
    // Lock is written as 1 and light off as 2, while unlock and light on share 3. For a flag
    // change the old value is the opposite of the new one.
    std::vector<std::string> written;
  } const cases[] = {
      {"MOST150 lock, unlock and light on",
       Event150(payloads::BuildMost150Event({0, 0, 0, 0, 0x13, 0, 0, 0x04})),
       {"LIGHTLOCK 1", "LIGHTLOCK 3", "LIGHTLOCK 3"}},
      {"MOST150 light off", Event150(payloads::BuildMost150Event({0, 0, 0, 0, 0x10, 0, 0, 0})), {"LIGHTLOCK 2"}},
      {"MOST150 segment boundary and network change",
       Event150(payloads::BuildMost150Event({0x1234, 0x0010, 0, 0, 0x0C, 0, 0, 0})),
       {"GENREG sub=0 handle=1 reg=96 value=4d", "GENREG sub=0 handle=1 reg=90 value=1234"}},
      {"MOST150 flag changes",
       Event150(payloads::BuildMost150Event({0, 0, 0x01, 0, 0, 0, 0, 0x03})),
       {"SYSEVENT id=1 value=1 old=0", "SYSEVENT id=2 value=0 old=1"}},
      {"MOST150 unknown event", Event150(payloads::BuildMost150Event({0, 0, 0, 0, 0xE0, 0, 0, 0})), {skippedUnknown}},
      {"MOST150 without events", Event150(payloads::BuildMost150Event({})), {}},
      {"MOST25 light off", Event25(payloads::BuildMost25ShortEvent(0x40)), {"LIGHTLOCK 2"}},
      {"MOST25 light on", Event25(payloads::BuildMost25ShortEvent(0x50)), {"LIGHTLOCK 3"}},
      {"MOST25 lock", Event25(payloads::BuildMost25ShortEvent(0x30)), {"LIGHTLOCK 1"}},
      {"MOST25 unlock", Event25(payloads::BuildMost25ShortEvent(0x00)), {"LIGHTLOCK 3"}},
      {"MOST25 segment boundary",
       Event25(payloads::BuildMost25ShortEvent(0x20, 0x37)),
       {"GENREG sub=0 handle=1 reg=96 value=7"}},
      {"MOST25 network change",
       Event25(payloads::BuildMost25ShortEvent(0x60, 0, 0x42)),
       {"GENREG sub=0 handle=1 reg=90 value=42"}},
      {"MOST25 channel allocation", Event25(payloads::BuildMost25ExtendedEvent(0)), {skipped6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty list demands that the message writes nothing, as for the status record without
    // events.
    EXPECT_EQ(Describe(Convert({c.msg})), c.written);
  }
}

// --- Kinds that are not written ---------------------------------------------------------------

// Reported as handled, so the kind stays on; traced, nothing written.
TEST_F(MostWriter, UnsupportedKindsAreTraced) {
  // Convert is not used because the visitor is called directly here, with readers placed on
  // messages of another kind. The log still needs its opening message first.
  StartLog();
  Rx(payloads::MakeMessage(MostId(InterfaceType::MOST150, SubKind::MostEvent), payloads::BuildMost150Event({}), 0,
                           kT0));
  auto& visitor = *writer->GetBlfVisitor();
  const CLoggerMessage control150 = Ctrl150(payloads::BuildMost150Ctrl(Ctrl150Frame()));
  // A MOST150 control message behind the asynchronous reader: the interface fits but the message
  // type does not, which leads to the trace that names type 3.
  Msg::MostAsync150DataReader asControl(control150);
  EXPECT_EQ(visitor.VisitMOST_Async(asControl), VisitResult::Handled);
  // This frame is never passed to Rx; it serves as a message that is not MOST at all for both
  // readers.
  const CLoggerMessage can = CanMessage(kT0);
  Msg::MostAsync150DataReader asyncOfCan(can);
  EXPECT_EQ(visitor.VisitMOST_Async(asyncOfCan), VisitResult::Handled);
  Msg::MostCtrl150Reader ctrlOfCan(can);
  EXPECT_EQ(visitor.VisitMOST_Ctrl(ctrlOfCan), VisitResult::Handled);
  StopLog();
  EXPECT_TRUE(MessageObjects(ReadRawObjects(path)).empty());
  // The three traces belong to the three visitor calls in order. The first names a message type;
  // the CAN frame leads to the two general texts.
  EXPECT_TRUE(trace.Contains("Error Skipped unsupported MOST150-Message-Type 3"));
  EXPECT_TRUE(trace.Contains("Error Skipped unsupported MOST-Async-Message"));
  EXPECT_TRUE(trace.Contains("Error Skipped unsupported MOST-Ctrl-Message"));
}

}  // namespace
}  // namespace qlv::blf_test
