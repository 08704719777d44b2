// LIN messages in the written file: the introduction objects of an
// interface, the announcement of each frame identifier, good frames, error
// frames and sleep/wake-up events, checked field by field at the published
// offsets; damaged and unknown frames; tshark's view of the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BlfWriterTestSupport.h"
#include "RawBlfObjects.h"
#include "qlv/DataProperties.h"
#include "qlv/LoggerProperty.h"
#include "qlv/payloads/LinPayloads.h"

namespace qlv::blf_test {
namespace {

using logger::LoggerProperty;
using payloads::Bytes;
using payloads::LinFrame;

constexpr uint32_t kFlagOverrun = CLoggerMessage::kFlagOverrun;
constexpr uint32_t kFlagClient = CLoggerMessage::kFlagCorrupted;

TypeId LinId(uint32_t instance) { return payloads::MakeId(kGen2, InterfaceType::LIN, instance); }

CLoggerMessage LinMsg(const Bytes& payload, uint64_t ts = kT0, uint32_t flags = 0, uint32_t instance = 1) {
  return payloads::MakeMessage(LinId(instance), payload, flags, ts);
}

CLoggerMessage LinMsg(const LinFrame& frame, uint64_t ts = kT0, uint32_t flags = 0, uint32_t instance = 1) {
  return LinMsg(payloads::BuildLinFrame(frame), ts, flags, instance);
}

LinFrame Frame(uint8_t id, Bytes data, uint8_t format = 1) {
  LinFrame f;
  f.format = format;
  f.id = id;
  f.data = std::move(data);
  f.checksum = 0x5A;
  return f;
}

// One LIN object (or text) in a short form holding every field the
// converter fills, the channel excepted.
std::string Describe(const RawObject& o) {
  char text[160];
  switch (o.Type()) {
    case BL_OBJ_TYPE_ENV_STRING:
      return o.EnvName() + "=" + o.EnvValue();
    case BL_OBJ_TYPE_LIN_SLEEP:
      std::snprintf(text, sizeof text, "SLEEP reason=%u flags=%u", o.U8(34), o.U8(35));
      break;
    case BL_OBJ_TYPE_LIN_WAKEUP:
      std::snprintf(text, sizeof text, "WAKEUP signal=%u external=%u", o.U8(34), o.U8(35));
      break;
    case BL_OBJ_TYPE_LIN_BAUDRATE:
      std::snprintf(text, sizeof text, "BAUD %u", o.U32(36));
      break;
    case BL_OBJ_TYPE_LIN_CHECKSUM_INFO:
      std::snprintf(text, sizeof text, "CHECKSUM id=%u model=%u", o.U8(34), o.U8(35));
      break;
    case BL_OBJ_TYPE_LIN_DLC_INFO:
      std::snprintf(text, sizeof text, "DLC id=%u dlc=%u", o.U8(34), o.U8(35));
      break;
    case BL_OBJ_TYPE_LIN_MESSAGE:
    case BL_OBJ_TYPE_LIN_CRC_ERROR:
      std::snprintf(text, sizeof text, "%s id=%u dlc=%u data=%s header=%u full=%u crc=%u dir=%u",
                    o.Type() == BL_OBJ_TYPE_LIN_MESSAGE ? "MSG" : "CRC_ERROR", o.U8(34), o.U8(35),
                    o.Hex(36, 8).c_str(), o.U8(46), o.U8(47), o.U16(48), o.U8(50));
      break;
    case BL_OBJ_TYPE_LIN_RCV_ERROR:
      std::snprintf(text, sizeof text, "RCV_ERROR id=%u dlc=%u reason=0x%02x short=%u", o.U8(34), o.U8(35),
                    o.U8(40), o.U8(42));
      break;
    case BL_OBJ_TYPE_LIN_SND_ERROR:
      std::snprintf(text, sizeof text, "SND_ERROR id=%u dlc=%u", o.U8(34), o.U8(35));
      break;
    default:
      std::snprintf(text, sizeof text, "type %u", o.Type());
  }
  return text;
}

std::string HexOf(const Bytes& bytes, size_t from, size_t count) {
  RawObject o;
  o.bytes = bytes;
  return count == 0 ? "" : o.Hex(from, count);
}

// The published object size of each LIN type; 0 for others.
uint32_t PublishedSize(uint32_t type) {
  switch (type) {
    case BL_OBJ_TYPE_LIN_MESSAGE:
    case BL_OBJ_TYPE_LIN_CRC_ERROR:
      return 56;
    case BL_OBJ_TYPE_LIN_RCV_ERROR:
      return 48;
    case BL_OBJ_TYPE_LIN_DLC_INFO:
    case BL_OBJ_TYPE_LIN_SND_ERROR:
    case BL_OBJ_TYPE_LIN_BAUDRATE:
    case BL_OBJ_TYPE_LIN_SLEEP:
    case BL_OBJ_TYPE_LIN_WAKEUP:
    case BL_OBJ_TYPE_LIN_CHECKSUM_INFO:
      return 40;
    default:
      return 0;
  }
}

const char* const kSleepStart = "SLEEP reason=0 flags=3";
const char* const kWakeup = "WAKEUP signal=0 external=1";

class LinWriter : public StoredWriterFixture {
 protected:
  void SetUp() override {
    StoredWriterFixture::SetUp();
    ASSERT_TRUE(props.CheckConnectionType(kGen2));
  }

  void SetBaud(const UniValue* value, uint32_t instance = 1) {
    LgInterface itf;
    itf.SetId(kGen2, {InterfaceType::LIN, instance, SubKind::None});
    LoggerProperty p;
    p.SetName("baud");
    if (value != nullptr) p.SetValue(*value);
    p.SetDestination(kGen2);
    ASSERT_TRUE(props.AddInterfaceProp(itf, p));
    recv.properties = &props;
  }

  // Every LIN object has the published header and size, the time and
  // channel given.
  static void ExpectHeaders(const std::vector<RawObject>& objects, uint64_t time, uint16_t channel) {
    for (const auto& o : objects) {
      SCOPED_TRACE(Describe(o));
      ExpectPlainHeader(o, time);
      if (o.Type() == BL_OBJ_TYPE_ENV_STRING) continue;
      EXPECT_EQ(o.Size(), PublishedSize(o.Type()));
      EXPECT_EQ(o.U16(32), channel);
      // Reserved and unused fields stay zero.
      if (o.Type() == BL_OBJ_TYPE_LIN_MESSAGE) {
        EXPECT_TRUE(o.ZeroFrom(44, 46));
        EXPECT_TRUE(o.ZeroFrom(51, 56));
      } else if (o.Type() == BL_OBJ_TYPE_LIN_CRC_ERROR) {
        EXPECT_TRUE(o.ZeroFrom(44, 48));
        EXPECT_TRUE(o.ZeroFrom(50, 56));
      } else if (o.Type() == BL_OBJ_TYPE_LIN_RCV_ERROR) {
        EXPECT_TRUE(o.ZeroFrom(36, 40));
        EXPECT_EQ(o.U8(41), 0u);
        EXPECT_TRUE(o.ZeroFrom(43, 48));
      } else if (o.Type() == BL_OBJ_TYPE_LIN_BAUDRATE) {
        EXPECT_EQ(o.U16(34), 0u);
      } else {
        EXPECT_TRUE(o.ZeroFrom(36, 40));
      }
    }
  }

  static std::vector<std::string> Describe(const std::vector<RawObject>& objects) {
    std::vector<std::string> out;
    for (const auto& o : objects) out.push_back(blf_test::Describe(o));
    return out;
  }
  static std::string Describe(const RawObject& o) { return blf_test::Describe(o); }

  logger::DataProperties props;
};

// --- Good frames and the introduction of an interface -------------------------

// The first frame of an interface introduces it; each identifier is
// announced once per log.
TEST_F(LinWriter, FirstFramesIntroduceTheInterfaceAndTheirIds) {
  const UniValue baud("19200");
  SetBaud(&baud, 2);
  const auto objects = Convert({LinMsg(Frame(5, {0x11, 0x22, 0x33}), kT0, 0, 2),
                                LinMsg(Frame(5, {0x44}), kT0 + 15 * kMs / 10, 0, 2),
                                LinMsg(Frame(6, {}), kT0 + 2 * kMs, 0, 2)});
  const std::vector<std::string> expected = {
      kSleepStart,
      kWakeup,
      "BAUD 19200",
      "CHECKSUM id=5 model=0",
      "DLC id=5 dlc=3",
      "MSG id=5 dlc=3 data=1122330000000000 header=34 full=74 crc=90 dir=0",
      "MSG id=5 dlc=1 data=4400000000000000 header=34 full=54 crc=90 dir=0",
      "CHECKSUM id=6 model=0",
      "DLC id=6 dlc=0",
      "MSG id=6 dlc=0 data=0000000000000000 header=34 full=44 crc=90 dir=0"};
  ASSERT_EQ(Describe(objects), expected);
  ExpectHeaders({objects.begin(), objects.begin() + 6}, 0, 2);
  ExpectHeaders({objects[6]}, 1500000, 2);
  ExpectHeaders({objects.begin() + 7, objects.end()}, 2000000, 2);
  ASSERT_EQ(writer->GetConfig().LinChannelStates.count(LinId(2)), 1u);
  const LinChannelState& state = writer->GetConfig().LinChannelStates.at(LinId(2));
  EXPECT_TRUE(state.Initialised);
  EXPECT_EQ(state.BaudRate, 19200u);
  EXPECT_EQ(state.AnnouncedIds, (1ull << 5) | (1ull << 6));
}

// Each interface is introduced on its own; a new log introduces it again.
TEST_F(LinWriter, EveryInterfaceAndEveryLogIsIntroduced) {
  const auto first = Convert({LinMsg(Frame(1, {1}), kT0, 0, 1), LinMsg(Frame(1, {1}), kT0, 0, 3)});
  const std::vector<std::string> oneInterface = {
      kSleepStart, kWakeup, "CHECKSUM id=1 model=0", "DLC id=1 dlc=1",
      "MSG id=1 dlc=1 data=0100000000000000 header=34 full=54 crc=90 dir=0"};
  std::vector<std::string> expected = oneInterface;
  expected.insert(expected.end(), oneInterface.begin(), oneInterface.end());
  ASSERT_EQ(Describe(first), expected);
  EXPECT_EQ(first[0].U16(32), 1u);
  EXPECT_EQ(first[5].U16(32), 3u);

  const auto second = Convert({LinMsg(Frame(1, {1}), kT0)});
  EXPECT_EQ(Describe(second), oneInterface);
}

// The baud rate comes from the recorded configuration when it is there; the
// interface counts as introduced in every case.
TEST_F(LinWriter, BaudRateFromTheRecordedConfiguration) {
  const UniValue text("19200"), number = UniValue::FromUInt64(9600), wide = UniValue::FromUInt64(0x100004B00ull);
  struct Case {
    const char* name;
    bool properties;      // the receiver has data properties
    bool property;        // they hold a "baud" of the interface
    const UniValue* value;  // its value (none: a property without value)
    uint32_t instance;    // the interface of the property
    uint32_t baud;        // the rate written in LIN_BAUDRATE; 0: none written
  } const cases[] = {
      {"text value", true, true, &text, 1, 19200},
      {"number value", true, true, &number, 1, 9600},
      {"kept in 32 bits", true, true, &wide, 1, 19200},
      {"no data properties", false, false, nullptr, 1, 0},
      {"no property", true, false, nullptr, 1, 0},
      {"another interface's property", true, true, &text, 2, 0},
      {"property without value", true, true, nullptr, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    props.Clear();
    recv.properties = c.properties ? &props : nullptr;
    if (c.property) SetBaud(c.value, c.instance);
    recv.properties = c.properties ? &props : nullptr;
    const auto objects = Convert({LinMsg(Frame(7, {1, 2}))});
    std::vector<std::string> expected = {kSleepStart, kWakeup};
    if (c.baud != 0) expected.push_back("BAUD " + std::to_string(c.baud));
    expected.insert(expected.end(), {"CHECKSUM id=7 model=0", "DLC id=7 dlc=2",
                                     "MSG id=7 dlc=2 data=0102000000000000 header=34 full=64 crc=90 dir=0"});
    EXPECT_EQ(Describe(objects), expected);
    const LinChannelState& state = writer->GetConfig().LinChannelStates.at(LinId(1));
    EXPECT_TRUE(state.Initialised);
    EXPECT_EQ(state.BaudRate, c.baud);
  }
}

TEST_F(LinWriter, ChecksumModelOfTheAnnouncement) {
  struct Case {
    uint8_t format;
    uint8_t code;
    unsigned model;
  } const cases[] = {
      {1, 0, 0xFF},  // reader model -2
      {1, 1, 0},     {1, 2, 1},
      {1, 3, 0xFF},  // reader model -1
      {1, 9, 0xFF},  {2, 1, 0}, {2, 2, 1}, {2, 0, 0xFF},
      {0, 0, 0xFF},  // format 0 knows no model
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << " code " << int(c.code));
    LinFrame f = Frame(9, {1}, c.format);
    f.checksumModelCode = c.code;
    const auto objects = Convert({LinMsg(f)});
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(Describe(objects[2]), "CHECKSUM id=9 model=" + std::to_string(c.model));
  }
}

// A good frame after a queue overrun: the overrun is told first, by the
// message flag or by the frame's own status bit (format 0).
TEST_F(LinWriter, OverrunBeforeAGoodFrame) {
  LinFrame byStatus = Frame(4, {0xAB}, 0);
  byStatus.queueOverrun = true;
  const auto objects = Convert({LinMsg(Frame(4, {0xAB}), kT0, kFlagOverrun), LinMsg(byStatus, kT0 + kMs)});
  const std::vector<std::string> overrun = {"QLV_Debug=First valid message after queue was overrun",
                                            "RCV_ERROR id=4 dlc=1 reason=0x40 short=0",
                                            "MSG id=4 dlc=1 data=ab00000000000000 header=34 full=54 crc=90 dir=0"};
  std::vector<std::string> expected = {kSleepStart, kWakeup, "CHECKSUM id=4 model=0", "DLC id=4 dlc=1"};
  expected.insert(expected.end(), overrun.begin(), overrun.end());
  expected.insert(expected.end(), overrun.begin(), overrun.end());
  ASSERT_EQ(Describe(objects), expected);
  ExpectHeaders({objects.begin(), objects.begin() + 7}, 0, 1);
  ExpectHeaders({objects.begin() + 7, objects.end()}, 1000000, 1);
}

// --- Error frames ----------------------------------------------------------------

// Error frames write error objects only: a checksum error its LIN_CRC_ERROR,
// the other receive errors their texts and one LIN_RCV_ERROR, a client
// error its text and LIN_RCV_ERROR; a send error adds LIN_SND_ERROR.
TEST_F(LinWriter, ErrorFramesWriteErrorObjectsOnly) {
  const char* const crc = "CRC_ERROR id=3 dlc=2 data=c1c2000000000000 header=0 full=0 crc=90 dir=0";
  const char* const snd = "SND_ERROR id=3 dlc=2";
  const char* const rcvFraming = "RCV_ERROR id=3 dlc=2 reason=0x20 short=1";
  const char* const rcvOther = "RCV_ERROR id=3 dlc=2 reason=0x40 short=0";
  struct Case {
    const char* name;
    uint8_t format;
    bool checksum, send, framing, parity, transmit, shortFrame;
    uint32_t flags;
    std::vector<std::string> written;
  } const cases[] = {
      {"checksum and send", 1, true, true, false, false, false, false, 0, {crc, snd}},
      {"checksum wins over framing and client", 1, true, false, true, false, false, false, kFlagClient, {crc}},
      {"framing and parity",
       1, false, false, true, true, false, false, 0,
       {"QLV_Debug=Framing Error at unknown position", "QLV_Debug=Parity Error at unknown position", rcvFraming}},
      {"all four receive errors, in their order",
       0, false, false, true, true, true, true, 0,
       {"QLV_Debug=Framing Error at unknown position", "QLV_Debug=Transmit Error at unknown position",
        "QLV_Debug=Parity Error at unknown position", "QLV_Debug=ShortFrame Error at unknown position", rcvFraming}},
      {"transmit and short frame",
       0, false, false, false, false, true, true, 0,
       {"QLV_Debug=Transmit Error at unknown position", "QLV_Debug=ShortFrame Error at unknown position", rcvOther}},
      {"parity and send",
       1, false, true, false, true, false, false, 0,
       {"QLV_Debug=Parity Error at unknown position", rcvOther, snd}},
      {"send only", 1, false, true, false, false, false, false, 0, {snd}},
      {"client error", 1, false, false, false, false, false, false, kFlagClient, {"QLV_Debug=Client Error", rcvOther}},
      {"client error and send",
       1, false, true, false, false, false, false, kFlagClient, {"QLV_Debug=Client Error", rcvOther, snd}},
      {"client error with overrun: no overrun text",
       1, false, false, false, false, false, false, kFlagClient | kFlagOverrun, {"QLV_Debug=Client Error", rcvOther}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinFrame f = Frame(3, {0xC1, 0xC2}, c.format);
    f.checksumError = c.checksum;
    f.sendError = c.send;
    f.framingError = c.framing;
    f.parityError = c.parity;
    f.transmitError = c.transmit;
    f.shortFrameError = c.shortFrame;
    const auto objects = Convert({LinMsg(f, kT0 + 3 * kMs, c.flags, 4)});
    const std::string model = c.format == 0 ? "255" : "0";  // format 0 knows no model
    std::vector<std::string> expected = {kSleepStart, kWakeup, "CHECKSUM id=3 model=" + model, "DLC id=3 dlc=2"};
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    EXPECT_EQ(Describe(objects), expected);
    ExpectHeaders(objects, 0, 4);
  }
}

// --- Lengths and damaged frames ----------------------------------------------------

// A frame longer than 8 bytes keeps 8 in every length field and in the
// frame time: readers take the field as a byte count and refuse a file
// with a larger one.
TEST_F(LinWriter, LengthFieldsHoldAtMostEightBytes) {
  const Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  LinFrame longFormat0 = Frame(10, twelve, 0);
  LinFrame nibble15 = Frame(11, Bytes(twelve.begin(), twelve.end()), 1);
  nibble15.data.insert(nibble15.data.end(), {13, 14, 15});
  LinFrame crcError = Frame(12, twelve, 0);
  crcError.checksumError = true;
  LinFrame rcvError = Frame(13, twelve, 0);
  rcvError.parityError = true;
  rcvError.sendError = true;
  const auto objects = Convert({LinMsg(longFormat0), LinMsg(nibble15), LinMsg(crcError), LinMsg(rcvError)});
  const std::vector<std::string> expected = {
      kSleepStart,
      kWakeup,
      "CHECKSUM id=10 model=255",
      "DLC id=10 dlc=8",
      "MSG id=10 dlc=8 data=0102030405060708 header=34 full=124 crc=90 dir=0",
      "CHECKSUM id=11 model=0",
      "DLC id=11 dlc=8",
      "MSG id=11 dlc=8 data=0102030405060708 header=34 full=124 crc=90 dir=0",
      "CHECKSUM id=12 model=255",
      "DLC id=12 dlc=8",
      "CRC_ERROR id=12 dlc=8 data=0102030405060708 header=0 full=0 crc=90 dir=0",
      "CHECKSUM id=13 model=255",
      "DLC id=13 dlc=8",
      "QLV_Debug=Parity Error at unknown position",
      "RCV_ERROR id=13 dlc=8 reason=0x40 short=0",
      "SND_ERROR id=13 dlc=8"};
  EXPECT_EQ(Describe(objects), expected);
}

// A frame the reader has no format for (unknown format byte, no payload)
// introduces its interface and writes nothing more; the conversion goes on.
TEST_F(LinWriter, FrameOfUnknownFormatWritesTheIntroductionOnly) {
  const UniValue baud("10417");
  SetBaud(&baud);
  const auto objects = Convert({LinMsg(Bytes{3, 0, 0, 0, 0x10, 5, 0x5A, 0, 1}), LinMsg(Bytes{}),
                                LinMsg(Bytes{0xFF}), LinMsg(Frame(5, {1}), kT0 + kMs)});
  const std::vector<std::string> expected = {
      kSleepStart, kWakeup, "BAUD 10417", "CHECKSUM id=5 model=0", "DLC id=5 dlc=1",
      "MSG id=5 dlc=1 data=0100000000000000 header=34 full=54 crc=90 dir=0"};
  EXPECT_EQ(Describe(objects), expected);
  EXPECT_EQ(trace.Count("Invalid LIN-Msg (No Reader available)"), 2u) << ::testing::PrintToString(trace.Lines());
}

// Every cut of a frame of each format is read within its bytes (the
// sanitizer build watches the reads); the objects never claim more data
// than the payload holds.
TEST_F(LinWriter, CutFramesStayWithinTheirPayload) {
  for (uint8_t format : {0, 1, 2}) {
    LinFrame f = Frame(21, {1, 2, 3, 4, 5, 6, 7, 8}, format);
    f.checksumModelCode = 2;
    const Bytes full = payloads::BuildLinFrame(f);
    for (size_t length = 1; length <= full.size(); ++length) {
      SCOPED_TRACE(::testing::Message() << "format " << int(format) << " length " << length);
      const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
      const auto objects = Convert({LinMsg(cut)});
      ASSERT_GE(objects.size(), 2u);
      // Data bytes present: format 0 between the protected id and the
      // checksum, formats 1 and 2 behind the 8-byte head.
      const size_t head = format == 0 ? 4 : 8;
      const size_t present = length >= head ? length - head : 0;
      for (const auto& o : objects) {
        if (o.Type() != BL_OBJ_TYPE_LIN_MESSAGE && o.Type() != BL_OBJ_TYPE_LIN_DLC_INFO) continue;
        EXPECT_LE(o.U8(35), present) << Describe(o);
        if (o.Type() == BL_OBJ_TYPE_LIN_MESSAGE) {
          EXPECT_EQ(o.U8(35), std::min<size_t>(present, 8)) << Describe(o);
          EXPECT_EQ(o.Hex(36, o.U8(35)), HexOf(cut, format == 0 ? 3 : 8, o.U8(35)));
          EXPECT_TRUE(o.ZeroFrom(36 + o.U8(35), 44)) << Describe(o);
        }
      }
    }
  }
}

// --- Events ------------------------------------------------------------------------

TEST_F(LinWriter, EventsWriteSleepObjects) {
  struct Case {
    uint32_t code;
    const char* written;  // null: nothing
  } const cases[] = {
      {payloads::kLinEventWakeUp1, "SLEEP reason=1 flags=1"},
      {payloads::kLinEventWakeUp2, "SLEEP reason=2 flags=1"},
      {payloads::kLinEventSleep, "SLEEP reason=11 flags=2"},
      {0xB0B00003, nullptr},
      {0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto objects = Convert({LinMsg(payloads::BuildLinEvent(c.code), kT0 + 2 * kMs, 0, 5)});
    if (c.written == nullptr) {
      EXPECT_TRUE(objects.empty()) << ::testing::PrintToString(Describe(objects));
      continue;
    }
    ASSERT_EQ(Describe(objects), std::vector<std::string>{c.written});
    ExpectHeaders(objects, 0, 5);
    // An event does not introduce the interface.
    EXPECT_EQ(writer->GetConfig().LinChannelStates.count(LinId(5)), 0u);
  }
}

// --- An independent reader -------------------------------------------------------

// tshark shows the frames with their ids, data, channels and times; the
// objects it does not decode do not disturb it.
TEST_F(LinWriter, TsharkReadsTheFrames) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark not installed";
  ScopedTimeZone tz("UTC");
  LinFrame crc = Frame(8, {9}, 1);
  crc.checksumError = true;
  (void)Convert({LinMsg(Frame(0x15, {0x11, 0x22}), kT0, 0, 1), LinMsg(crc, kT0 + kMs, 0, 1),
                 LinMsg(Frame(0x2A, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0), kT0 + 2 * kMs, 0, 2),
                 LinMsg(payloads::BuildLinEvent(payloads::kLinEventSleep), kT0 + 3 * kMs, 0, 2)});
  const std::string out = ShellOutput("TZ=UTC tshark -r '" + path +
                                      "' -T fields -E separator=, -e frame.time_epoch -e frame.interface_name"
                                      " -e lin.frame_id -e lin.length -e data.data 2>/dev/null");
  // The log starts at kT0: 1600000000.123 s (the file keeps milliseconds).
  const std::string expected =
      "1600000000.123000000,LIN-1,0x15,2,1122\n"
      "1600000000.125000000,LIN-2,0x2a,8,0102030405060708\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace qlv::blf_test
