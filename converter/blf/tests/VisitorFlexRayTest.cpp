// FlexRay messages in the written file: frames as FR_RCVMESSAGE_EX and
// controller status records as FR_STATUS, checked field by field at the
// published offsets; the logger's error flags as texts and the error flag;
// frames too short for their head; tshark's view of the frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BlfWriterTestSupport.h"
#include "RawBlfObjects.h"
#include "qlv/payloads/FlexRayPayloads.h"

namespace qlv::blf_test {
namespace {

using payloads::Bytes;

// Message flag bits of a FlexRay message.
constexpr uint32_t kOverrun = 0x01;
constexpr uint32_t kHeaderCrc = 0x02;
constexpr uint32_t kFrameCrc = 0x04;
constexpr uint32_t kFrameError = 0x10;
constexpr uint32_t kClient = 0x40;

// Slot 5, header CRC 0x28F, 4 payload bytes, cycle 5, frame CRC 0x123456,
// sync frame.
const Bytes kFrame = {0x30, 0x05, 0x04, 0xA3, 0xC5, 0x11, 0x22, 0x33, 0x44, 0x12, 0x34, 0x56};

CLoggerMessage FrMsg(const Bytes& payload, uint64_t ts = kT0, uint32_t flags = 0, uint32_t instance = 1) {
  return payloads::MakeMessage(payloads::MakeId(kGen2, InterfaceType::FlexRay, instance), payload, flags, ts);
}

Bytes WithByte0(Bytes bytes, uint8_t b0) {
  bytes[0] = b0;
  return bytes;
}

Bytes Cut(const Bytes& bytes, size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
}

// One object in a short form holding every field the converter fills, the
// channel fields excepted (they are checked on their own).
std::string Describe(const RawObject& o) {
  char text[200];
  switch (o.Type()) {
    case BL_OBJ_TYPE_ENV_STRING:
      return o.EnvName() + "=" + o.EnvValue();
    case BL_OBJ_TYPE_FR_STATUS:
      std::snprintf(text, sizeof text, "STATUS %u", o.U16(68));
      break;
    case BL_OBJ_TYPE_FR_RCVMESSAGE_EX:
      std::snprintf(text, sizeof text,
                    "FRAME id=%u hcrc=0x%x/%u bytes=%u/%u cycle=%u flags=0x%04x crc=0x%x dir=%u data=%s", o.U16(48),
                    o.U16(50), o.U16(52), o.U16(54), o.U16(56), o.U16(58), o.U32(68), o.U32(76), o.U16(38),
                    o.Hex(116, std::min<size_t>(o.U16(56), 254)).c_str());
      break;
    default:
      std::snprintf(text, sizeof text, "type %u", o.Type());
  }
  return text;
}

std::vector<std::string> Describe(const std::vector<RawObject>& objects) {
  std::vector<std::string> out;
  for (const auto& o : objects) out.push_back(Describe(o));
  return out;
}

class FlexRayWriter : public StoredWriterFixture {
 protected:
  // The published header, size, time and channel fields of every FlexRay
  // object, and zero in every field the converter leaves alone.
  static void ExpectFrame(const std::vector<RawObject>& objects, uint64_t time, uint16_t channel) {
    for (const auto& o : objects) {
      SCOPED_TRACE(Describe(o));
      ExpectPlainHeader(o, time);
      if (o.Type() == BL_OBJ_TYPE_ENV_STRING) continue;
      EXPECT_EQ(o.U16(32), channel);
      EXPECT_EQ(o.U16(34), 1u);  // record version
      EXPECT_EQ(o.U16(36), 1u);  // channel mask: A
      EXPECT_EQ(o.U32(44), static_cast<uint32_t>(channel - 1));  // cluster
      if (o.Type() == BL_OBJ_TYPE_FR_STATUS) {
        EXPECT_EQ(o.Size(), 104u);
        EXPECT_TRUE(o.ZeroFrom(38, 44));
        EXPECT_TRUE(o.ZeroFrom(48, 68));
        EXPECT_TRUE(o.ZeroFrom(70, 104));
      } else {
        EXPECT_EQ(o.Size(), 376u);
        EXPECT_TRUE(o.ZeroFrom(40, 44));   // client index
        EXPECT_TRUE(o.ZeroFrom(60, 68));   // tag, data
        EXPECT_TRUE(o.ZeroFrom(72, 76));   // application parameter
        EXPECT_TRUE(o.ZeroFrom(80, 116));  // frame length, second id, PDU offset, log mask, reserved
        EXPECT_TRUE(o.ZeroFrom(116 + o.U16(56), 376));  // behind the data
      }
    }
  }
};

// --- Frames ---------------------------------------------------------------------

TEST_F(FlexRayWriter, FrameFields) {
  const auto objects = Convert({FrMsg(kFrame, kT0), FrMsg(kFrame, kT0 + 2 * kMs, 0, 3)});
  const std::string frame = "FRAME id=5 hcrc=0x28f/0 bytes=4/4 cycle=5 flags=0x8006 crc=0x123456 dir=0 data=11223344";
  ASSERT_EQ(Describe(objects), (std::vector<std::string>{frame, frame}));
  ExpectFrame({objects[0]}, 0, 1);
  ExpectFrame({objects[1]}, 2000000, 3);  // instance 3: channel 3, cluster 2
}

// The frame flags come from the frame's indicators and its validity; a
// frame cut short keeps what is left of its payload.
TEST_F(FlexRayWriter, FrameFlagsAndCutFrames) {
  struct Case {
    const char* name;
    Bytes payload;
    const char* written;
  } const cases[] = {
      {"null frame", WithByte0(kFrame, 0x10),
       "FRAME id=5 hcrc=0x28f/0 bytes=4/4 cycle=5 flags=0x8007 crc=0x123456 dir=0 data=11223344"},
      {"preamble, startup, no sync", WithByte0(kFrame, 0x68),
       "FRAME id=5 hcrc=0x28f/0 bytes=4/4 cycle=5 flags=0x801a crc=0x123456 dir=0 data=11223344"},
      {"high frame id bits", WithByte0(kFrame, 0x27),
       "FRAME id=1797 hcrc=0x28f/0 bytes=4/4 cycle=5 flags=0x8002 crc=0x123456 dir=0 data=11223344"},
      {"cut to 11: not valid, no frame CRC", Cut(kFrame, 11),
       "FRAME id=5 hcrc=0x28f/0 bytes=4/4 cycle=5 flags=0x0004 crc=0x0 dir=0 data=11223344"},
      {"cut into the payload", Cut(kFrame, 7),
       "FRAME id=5 hcrc=0x28f/0 bytes=2/2 cycle=5 flags=0x0004 crc=0x0 dir=0 data=1122"},
      {"head only", Cut(kFrame, 5), "FRAME id=5 hcrc=0x28f/0 bytes=0/0 cycle=5 flags=0x0004 crc=0x0 dir=0 data="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto objects = Convert({FrMsg(c.payload)});
    ASSERT_EQ(Describe(objects), std::vector<std::string>{c.written});
    ExpectFrame(objects, 0, 1);
  }
}

// The largest payload the head can announce fills the record's data field.
TEST_F(FlexRayWriter, LargestPayload) {
  payloads::FlexRayFrame f;
  f.frameId = 0x7FF;
  f.cycle = 63;
  f.headerCrc = 0x7FF;
  f.frameCrc = 0xFFFFFF;
  for (int i = 0; i < 254; ++i) f.payload.push_back(static_cast<uint8_t>(i + 1));
  const auto objects = Convert({FrMsg(payloads::BuildFlexRayFrame(f))});
  ASSERT_EQ(objects.size(), 1u);
  const RawObject& o = objects[0];
  EXPECT_EQ(o.U16(48), 0x7FFu);
  EXPECT_EQ(o.U16(50), 0x7FFu);
  EXPECT_EQ(o.U16(54), 254u);
  EXPECT_EQ(o.U16(56), 254u);
  EXPECT_EQ(o.U16(58), 63u);
  EXPECT_EQ(o.U32(76), 0xFFFFFFu);
  EXPECT_EQ(o.Hex(116, 254), RawObject{f.payload}.Hex(0, 254));
  ExpectFrame(objects, 0, 1);
}

// --- Logger error flags -------------------------------------------------------------

TEST_F(FlexRayWriter, ErrorFlagsBecomeTextsAndTheErrorFlag) {
  const std::string good = "FRAME id=5 hcrc=0x28f/0 bytes=4/4 cycle=5 flags=0x8006 crc=0x123456 dir=0 data=11223344";
  const std::string error = "FRAME id=5 hcrc=0x28f/0 bytes=4/4 cycle=5 flags=0x8046 crc=0x123456 dir=0 data=11223344";
  const std::string marker = "FRAME id=0 hcrc=0x0/0 bytes=0/0 cycle=0 flags=0x0040 crc=0x123456 dir=0 data=";
  struct Case {
    const char* name;
    uint32_t flags;
    std::vector<std::string> written;
  } const cases[] = {
      {"frame and header CRC", kHeaderCrc | kFrameCrc,
       {"QLV_Debug=Frame CRC Error", "QLV_Debug=Header CRC Error", error}},
      {"frame error", kFrameError, {"QLV_Debug=Frame Error", error}},
      {"client error", kClient, {"QLV_Debug=Client Error", error}},
      {"all errors, in their order", kClient | kFrameError | kHeaderCrc | kFrameCrc,
       {"QLV_Debug=Client Error", "QLV_Debug=Frame CRC Error", "QLV_Debug=Header CRC Error", "QLV_Debug=Frame Error",
        error}},
      {"queue overrun: text and marker, the frame unflagged", kOverrun,
       {"QLV_Debug=First message after queue was overrun", marker, good}},
      {"queue overrun and frame CRC", kOverrun | kFrameCrc,
       {"QLV_Debug=First message after queue was overrun", marker, "QLV_Debug=Frame CRC Error", error}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto objects = Convert({FrMsg(kFrame, kT0, c.flags, 2)});
    EXPECT_EQ(Describe(objects), c.written);
    ExpectFrame(objects, 0, 2);
  }
}

// --- Frames too short for their head -------------------------------------------------

// No object, one trace line with the announced length and the time stamp;
// the texts of the message flags are still written.
TEST_F(FlexRayWriter, FrameWithoutHeadWritesNoObject) {
  struct Case {
    Bytes payload;
    uint32_t flags;
    int traced;  // Len= of the trace line
    std::vector<std::string> written;
  } const cases[] = {
      {{}, 0, 0, {}},
      {{0x30}, 0, 0, {}},
      {{0x30, 0x05, 0xFF}, 0, 254, {}},
      {{0x30, 0x05, 0x09, 0xA3}, 0, 8, {}},
      {{0x30, 0x05, 0x09, 0xA3},
       kOverrun | kFrameCrc,
       8,
       {"QLV_Debug=First message after queue was overrun", "QLV_Debug=Frame CRC Error"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.size());
    trace.Clear();
    const uint64_t ts = kT0 + c.payload.size();
    const auto objects = Convert({FrMsg(c.payload, ts, c.flags)});
    EXPECT_EQ(Describe(objects), c.written);
    const std::string line = "Error Skipped invalid FlexRay-Message with Len=" + std::to_string(c.traced) +
                             " but no Payload at " + std::to_string(ts);
    EXPECT_EQ(trace.Count(line), 1u) << ::testing::PrintToString(trace.Lines());
  }
}

// Every cut of a frame is read within its bytes (the sanitizer build
// watches the reads), and the record's counts never exceed the bytes left.
TEST_F(FlexRayWriter, EveryCutStaysWithinThePayload) {
  payloads::FlexRayFrame f;
  f.frameId = 17;
  for (int i = 0; i < 20; ++i) f.payload.push_back(static_cast<uint8_t>(0xA0 + i));
  f.frameCrc = 0xABCDEF;
  const Bytes full = payloads::BuildFlexRayFrame(f);
  for (size_t length = 0; length <= full.size(); ++length) {
    if (length == 2) continue;  // a 2-byte message is a status record
    SCOPED_TRACE(length);
    const auto objects = Convert({FrMsg(Cut(full, length))});
    if (length < 5) {
      EXPECT_TRUE(objects.empty());
      continue;
    }
    ASSERT_EQ(objects.size(), 1u);
    const size_t n = std::min<size_t>(20, length - 5);
    EXPECT_EQ(objects[0].U16(54), n);
    EXPECT_EQ(objects[0].U16(56), n);
    EXPECT_EQ(objects[0].Hex(116, n), RawObject{Cut(f.payload, n)}.Hex(0, n));
    EXPECT_EQ(objects[0].U32(76), length == full.size() ? 0xABCDEFu : 0u);
    ExpectFrame(objects, 0, 1);
  }
}

// --- Status records ------------------------------------------------------------------

TEST_F(FlexRayWriter, StatusRecords) {
  struct Case {
    Bytes payload;
    unsigned status;
  } const cases[] = {
      {{0xFF, 0x01}, 3},
      {{0xFF, 0x00}, 1},
      {{0xFF, 0x05}, 4},
      {{0x00, 0x00}, 4},  // no status record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.payload));
    const auto objects = Convert({FrMsg(c.payload, kT0 + kMs, 0, 4), FrMsg(c.payload, kT0 + kMs, kClient, 4)});
    const std::string status = "STATUS " + std::to_string(c.status);
    // The logger's flags do not reach the status object.
    EXPECT_EQ(Describe(objects), (std::vector<std::string>{status, status}));
    ExpectFrame(objects, 0, 4);
  }
}

// --- An independent reader -----------------------------------------------------------

TEST_F(FlexRayWriter, TsharkReadsTheFrames) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark not installed";
  ScopedTimeZone tz("UTC");
  payloads::FlexRayFrame f;
  f.frameId = 300;
  f.cycle = 17;
  f.payload = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};
  (void)Convert({FrMsg(kFrame, kT0, 0, 1), FrMsg(Bytes{0xFF, 0x01}, kT0 + kMs, 0, 1),
                 FrMsg(payloads::BuildFlexRayFrame(f), kT0 + 3 * kMs, 0, 2)});
  const std::string out =
      ShellOutput("TZ=UTC tshark -r '" + path +
                  "' -T fields -E separator=, -e frame.time_epoch -e frame.interface_name -e flexray.fid"
                  " -e flexray.cc -e flexray.pl -e data.data 2>/dev/null");
  // The log starts at kT0: 1600000000.123 s (the file keeps milliseconds).
  // FlexRay interfaces are named by the channel mask (A).
  const std::string expected =
      "1600000000.123000000,FR-1,5,5,2,11223344\n"
      "1600000000.126000000,FR-1,300,17,3,deadbeef0102\n";
  EXPECT_EQ(out, expected);
}

}  // namespace
}  // namespace qlv::blf_test
