// FlexRay frames and status records.
#include <gtest/gtest.h>

#include "qlv/FlexRayReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/payloads/FlexRayPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeMessage;

// Checks the two kinds of FlexRay payload, whole frames and two-byte status records, which share
// this type id and are told apart by their bytes. FlexRayReader accepts both, while
// FlexRayEventReader handles the status form. Expected bytes are written by hand for one frame and
// compared with the builder's output, so that later tests can rely on the builder.
const TypeId kFlexRay = payloads::MakeId(payloads::kGen2, InterfaceType::FlexRay, 1);

TEST(FlexRayReaderTest, FrameFields) {
  // Five header bytes, four of payload, three of CRC. 0x30 sets the null-frame and sync bits. 0x04
  // >> 1 is 2 words, or 4 bytes. The header CRC takes 11 bits: the low bit of 0x04 (0), all of
  // 0xA3 and the top two bits of 0xC5, so (0xA3 << 2) | 3 = 0x28F. The low six bits of 0xC5 are
  // cycle 5.
  const Bytes bytes = {0x30, 0x05, 0x04, 0xA3, 0xC5, 0x11, 0x22, 0x33, 0x44, 0x12, 0x34, 0x56};
  CLoggerMessage msg = MakeMessage(kFlexRay, bytes);
  FlexRayReader reader(msg);
  EXPECT_TRUE(reader.IsValid());
  EXPECT_FALSE(reader.IsStatusFrame());
  EXPECT_EQ(reader.GetFrameId(), 5u);
  EXPECT_TRUE(reader.IsSyncFrame());
  EXPECT_TRUE(reader.IsNullFrameIndicator());
  EXPECT_FALSE(reader.IsStartupFrame());
  EXPECT_FALSE(reader.IsPayloadPreamble());
  EXPECT_EQ(reader.GetPayloadLengthCoded(), 4u);
  EXPECT_EQ(reader.GetHeaderCrc(), 0x28Fu);
  EXPECT_EQ(reader.GetCycle(), 5u);
  ASSERT_EQ(reader.GetFramePayloadLength(), 4u);
  EXPECT_EQ(reader.GetFramePayload(), msg.Payload + 5);
  EXPECT_EQ(reader.GetFrameCrc(), 0x123456u);
  EXPECT_EQ(reader.GetStatusKind(), -1);

  // The builder writes the same bytes from the fields.
  payloads::FlexRayFrame frame;
  // The null-frame indicator is not set here; the comparison with 0x30 holds only while the
  // builder's default turns it on.
  frame.frameId = 5;
  frame.sync = true;
  frame.headerCrc = 0x28F;
  frame.cycle = 5;
  frame.payload = {0x11, 0x22, 0x33, 0x44};
  frame.frameCrc = 0x123456;
  EXPECT_EQ(payloads::BuildFlexRayFrame(frame), bytes);
}

TEST(FlexRayReaderTest, CutFrameIsInvalidAndKeepsWithinThePayload) {
  payloads::FlexRayFrame frame;
  frame.frameId = 0x7FF;
  frame.payloadPreamble = true;
  frame.startup = true;
  // The length field has 7 bits and counts words, so 127 * 2 = 254 bytes is its limit.
  frame.payload = Bytes(254, 0xEE);  // the largest coded length
  Bytes bytes = payloads::BuildFlexRayFrame(frame);
  CLoggerMessage whole = MakeMessage(kFlexRay, bytes);
  FlexRayReader wholeReader(whole);
  EXPECT_TRUE(wholeReader.IsValid());
  EXPECT_EQ(wholeReader.GetFrameId(), 0x7FFu);
  EXPECT_TRUE(wholeReader.IsPayloadPreamble());
  EXPECT_TRUE(wholeReader.IsStartupFrame());

  // Removes one of three CRC bytes; the reader then returns 0 and not a partial CRC.
  bytes.resize(bytes.size() - 1);
  CLoggerMessage cut = MakeMessage(kFlexRay, bytes);
  FlexRayReader reader(cut);
  EXPECT_FALSE(reader.IsValid());
  EXPECT_EQ(reader.GetFrameCrc(), 0u);
  EXPECT_EQ(reader.GetFramePayloadLength(), 254u);  // the CRC is cut, the payload is whole

  CLoggerMessage tiny = MakeMessage(kFlexRay, {0x30, 0x05, 0x08, 0, 0, 0x11});
  // 0x08 codes 4 words, or 8 bytes, but one byte follows the header, so the length given is 1.
  EXPECT_EQ(FlexRayReader(tiny).GetFramePayloadLength(), 1u);
  EXPECT_FALSE(FlexRayReader(tiny).IsValid());
}

TEST(FlexRayReaderTest, StatusRecords) {
  struct Case {
    Bytes payload;
    bool frameValid;
    bool status;
    int kind;
    bool eventValid;
  };
  // A status record is exactly two bytes starting with 0xFF. Code 1 gives kind 0, code 0 gives
  // kind 1 and code 7 gives kind 2. For 0x7F the event reader is still valid, as it checks the
  // size alone, and the kind of -1 shows that it is no status.
  const Case cases[] = {
      {{0xFF, 0x01}, true, true, 0, true},   {{0xFF, 0x00}, true, true, 1, true},
      {{0xFF, 0x07}, true, true, 2, true},   {{0x7F, 0x00}, false, false, -1, true},
      {{0xFF}, false, false, -1, false},     {{}, false, false, -1, false},
      {{0xFF, 0x01, 0x00}, false, false, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.payload));
    CLoggerMessage msg = MakeMessage(kFlexRay, c.payload);
    FlexRayReader reader(msg);
    EXPECT_EQ(reader.IsValid(), c.frameValid);
    EXPECT_EQ(reader.IsStatusFrame(), c.status);
    EXPECT_EQ(reader.GetStatusKind(), c.kind);
    EXPECT_EQ(reader.GetFrameCrc(), 0u);
    FlexRayEventReader event(msg);
    EXPECT_EQ(event.IsValid(), c.eventValid);
    EXPECT_EQ(event.GetStatusKind(), c.kind);
  }
  CLoggerMessage built = MakeMessage(kFlexRay, payloads::BuildFlexRayStatus(1));
  EXPECT_EQ(FlexRayEventReader(built).GetStatusCode(), 1u);
}

TEST(FlexRayReaderTest, ChannelFromLetterAndHolder) {
  EXPECT_EQ(FlexRayChannelFromLetter("A"), 0);
  EXPECT_EQ(FlexRayChannelFromLetter("B"), 1);
  EXPECT_EQ(FlexRayChannelFromLetter("a"), -2);
  EXPECT_EQ(FlexRayChannelFromLetter("AB"), -2);
  EXPECT_EQ(FlexRayChannelFromLetter(""), -2);
  EXPECT_EQ(FlexRayChannelFromLetter(nullptr), -2);

  CLoggerMessage msg = MakeMessage(kFlexRay, payloads::BuildFlexRayStatus(0));
  FlexRayReader reader(msg);
  EXPECT_EQ(reader.GetChannel(), 0);
  // The channel is not part of the payload. It is set on the implementation object, and the reader
  // sees the change at once, so it keeps no copy of its own.
  EXPECT_EQ(reader.GetImplementation().SetChannel(1), 1);
  EXPECT_EQ(reader.GetChannel(), 1);
}

}  // namespace
}  // namespace qlv::Msg
