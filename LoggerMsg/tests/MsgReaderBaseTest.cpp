// The reader base (fragment header) and the simple readers.
#include <gtest/gtest.h>

#include <string>

#include "qlv/ButtonReader.h"
#include "qlv/CameraReader.h"
#include "qlv/DbgReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgReaderBase.h"
#include "qlv/payloads/Message.h"
#include "qlv/payloads/TextPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::BuildFragment;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;

constexpr uint32_t kFragment = CLoggerMessage::kFlagFragment;

// The parentheses matter: with braces the arguments would be taken as two byte elements, not as a
// count and a fill value.
Bytes Zeros(size_t n) { return Bytes(n, 0); }

// A fragment header counts only if the message kind can be split, the fragment flag is set and the
// type word fits the kind. DLT and system expect type word 0, while XCP, video and camera expect
// 1. If the kind can be split and the flag is set but the word is wrong, the message is invalid.
// Without the flag it is an ordinary valid message.
TEST(MsgReaderBaseTest, FragmentHeaderIsCheckedAgainstTheMessageKind) {
  const TypeId dlt = MakeId(kGen2, InterfaceType::DLT);
  const TypeId xcp = MakeId(kGen2, InterfaceType::DiagXCP);
  const TypeId video = MakeId(kGen2, InterfaceType::Video);
  const TypeId camera2 = MakeId(kGen2, InterfaceType::Camera, 16);
  const TypeId camera1 = MakeId(kGen1, InterfaceType::Camera, 3);
  const TypeId system = MakeId(kGen2, InterfaceType::System, 2);
  const TypeId can = MakeId(kGen2, InterfaceType::CAN);
  struct Case {
    const char* name;
    TypeId id;
    uint32_t typeWord;
    size_t dataBytes;
    uint32_t flags;
    bool valid;
    // With an accepted header this is the data behind it, otherwise the whole payload including
    // the 16 header bytes.
    uint32_t payloadLength;  // from GetPayloadLength
    uint32_t number;         // from GetFragmentNumber
  };
  // The first DLT row holds 16 + 10 = 26 bytes and reports 10. With type word 1, or without the
  // flag, the same size is reported as 26 and the fragment number as 0.
  const Case cases[] = {
      {"dlt fragment", dlt, 0, 10, kFragment, true, 10, 3},
      {"dlt header only", dlt, 0, 0, kFragment, true, 0, 3},
      {"dlt wrong type word", dlt, 1, 10, kFragment, false, 26, 0},
      {"dlt without fragment flag", dlt, 0, 10, 0, true, 26, 0},
      {"xcp fragment", xcp, 1, 4, kFragment, true, 4, 3},
      {"xcp wrong type word", xcp, 0, 4, kFragment, false, 20, 0},
      {"video fragment", video, 1, 2, kFragment, true, 2, 3},
      // Camera interfaces of both generations split their frames like video.
      {"camera fragment", camera2, 1, 2, kFragment, true, 2, 3},
      {"generation-1 camera fragment", camera1, 1, 2, kFragment, true, 2, 3},
      {"camera wrong type word", camera2, 0, 2, kFragment, false, 18, 0},
      {"camera without fragment flag", camera1, 1, 2, 0, true, 18, 0},
      {"system fragment", system, 0, 2, kFragment, true, 2, 3},
      {"system wrong type word", system, 1, 2, kFragment, false, 18, 0},
      // Not a fragment kind: the flag means nothing, the payload is whole.
      {"can with fragment flag", can, 1, 2, kFragment, true, 18, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The message is always built as fragment 3 of 7, so a 0 from the getters can only mean that
    // the reader did not accept the header.
    CLoggerMessage msg = MakeMessage(c.id, BuildFragment(c.typeWord, 0, 3, 7, Zeros(c.dataBytes)), c.flags);
    MsgReaderBase reader(msg);
    EXPECT_EQ(reader.IsValid(), c.valid);
    EXPECT_EQ(reader.GetPayloadLength(), c.payloadLength);
    EXPECT_EQ(reader.GetFragmentNumber(), c.number);
    EXPECT_EQ(reader.GetFragmentCount(), c.number ? 7u : 0u);
    // The length comparison is there for the CAN row, which is valid and flagged but keeps its
    // header bytes as payload: 18 is not 2. The header-only row passes with 0 equal to 0, and its
    // pointer is then the end of the payload and must not be read.
    if (c.valid && c.flags == kFragment && c.payloadLength == c.dataBytes) {
      // The addresses are compared, not the contents. The reader hands out a pointer into the
      // message's own buffer, so that buffer has to outlive any use of the pointer.
      EXPECT_EQ(reader.GetPayload(), msg.Payload + 16);
    } else {
      EXPECT_EQ(reader.GetPayload(), msg.Payload);
    }
  }
}

TEST(MsgReaderBaseTest, ShortFragmentIsInvalidAndHandsOutNothing) {
  Bytes bytes = BuildFragment(0, 0, 1, 1, {});
  // A fragment without data is exactly 16 bytes, so removing one byte gives the longest payload
  // that is still too short for a header.
  bytes.pop_back();  // 15 bytes
  CLoggerMessage msg = MakeMessage(MakeId(kGen2, InterfaceType::DLT), bytes, kFragment);
  MsgReaderBase reader(msg);
  EXPECT_FALSE(reader.HasFragmentHeader());
  EXPECT_FALSE(reader.IsValid());
  EXPECT_EQ(reader.GetPayloadLength(), 15u);  // not a valid fragment: the whole payload
  EXPECT_EQ(reader.GetFragmentNumber(), 0u);
  EXPECT_EQ(reader.GetFirstFragmentTimeStamp(), 0u);

  // Two bytes do not even hold the type word, so the length has to be checked before that word is
  // read.
  CLoggerMessage tiny = MakeMessage(MakeId(kGen2, InterfaceType::DLT), {0, 0}, kFragment);
  EXPECT_FALSE(MsgReaderBase(tiny).HasFragmentHeader());
}

TEST(MsgReaderBaseTest, FirstTimeStampIsTwoWordsLowWordFirst) {
  // Bytes 4 to 7 hold the low word 1 and bytes 8 to 11 the high word 2, each with its most
  // significant byte first. The last four bytes are fragment number 1 and count 1.
  const Bytes header = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 1};
  CLoggerMessage msg = MakeMessage(MakeId(kGen2, InterfaceType::DLT), header, kFragment);
  EXPECT_EQ(MsgReaderBase(msg).GetFirstFragmentTimeStamp(), 0x0000000200000001u);

  // The builder stores it the same way.
  CLoggerMessage built =
      MakeMessage(MakeId(kGen2, InterfaceType::DLT), BuildFragment(0, 0x123456789ABCDEF0, 1, 1, {}), kFragment);
  // The two halves differ, so an exchange of the words would show up as 0x9ABCDEF012345678.
  EXPECT_EQ(MsgReaderBase(built).GetFirstFragmentTimeStamp(), 0x123456789ABCDEF0u);
}

TEST(MsgReaderBaseTest, CameraFragmentReaderIsAlwaysValid) {
  // Wrong type word for a video fragment: the base calls it invalid, the
  // camera fragment reader still strips the header but knows no number.
  CLoggerMessage msg = MakeMessage(MakeId(kGen2, InterfaceType::Video), BuildFragment(0, 0, 2, 5, Zeros(8)), kFragment);
  CameraFragmentReader reader(msg);
  EXPECT_TRUE(reader.IsValid());
  // The message has 16 + 8 = 24 bytes. The length follows the validity of the reader in use, so
  // this reader strips the header that the base refuses.
  EXPECT_EQ(reader.GetPayloadLength(), 8u);
  EXPECT_EQ(reader.GetPayload(), msg.Payload + 16);
  // The number still depends on the type word check, so 0 here does not mean that the message is
  // unsplit.
  EXPECT_EQ(reader.GetFragmentNumber(), 0u);
  EXPECT_FALSE(MsgReaderBase(msg).IsValid());
}

TEST(MsgReaderBaseTest, ReaderWithoutPayloadAnswersNothing) {
  CLoggerMessage msg;
  msg.Id = MakeId(kGen2, InterfaceType::Button);
  ButtonReader reader(msg);
  // Valid does not imply that there is data. A caller has to look at the length or the pointer
  // before reading.
  EXPECT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.GetPayloadLength(), 0u);
  EXPECT_EQ(reader.GetPayload(), nullptr);
}

TEST(DbgReaderTest, GetTypeBySystemInstanceAndFirstWord) {
  struct Case {
    const char* name;
    TypeId id;
    Bytes payload;
    int32_t type;
  };
  // Instance 1 needs a known first word and adds it to 100: word 2 gives 102, word 3 gives -1.
  // Instances 2 and 3 give 200 and 300 for a first word that instance 1 would not know. At least
  // four bytes are needed even there, so three bytes give -1.
  const Case cases[] = {
      {"instance 1, word 1", MakeId(kGen2, InterfaceType::System, 1), payloads::BuildSystemRecord(1, "x"), 101},
      {"instance 1, word 2", MakeId(kGen2, InterfaceType::System, 1), payloads::BuildSystemRecord(2, ""), 102},
      {"instance 1, word 3", MakeId(kGen2, InterfaceType::System, 1), payloads::BuildSystemRecord(3, "x"), -1},
      {"instance 2", MakeId(kGen2, InterfaceType::System, 2), {1, 2, 3, 4}, 200},
      {"instance 3", MakeId(kGen1, InterfaceType::System, 3), {1, 2, 3, 4}, 300},
      {"generation 1, instance 1", MakeId(kGen1, InterfaceType::System, 1), payloads::BuildSystemRecord(2, ""), 102},
      {"short payload", MakeId(kGen2, InterfaceType::System, 2), {1, 2, 3}, -1},
      {"debug interface", MakeId(kGen2, InterfaceType::Debug, 1), payloads::BuildSystemRecord(1, "x"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoggerMessage msg = MakeMessage(c.id, c.payload);
    DbgReader reader(msg);
    // IsValid holds for the rows with type -1 as well, so the type is the only sign that a record
    // was not recognised.
    EXPECT_TRUE(reader.IsValid());
    EXPECT_EQ(reader.GetType(), c.type);
  }
}

TEST(DbgReaderTest, FragmentReaderNeedsMoreThanFourBytes) {
  const TypeId system = MakeId(kGen2, InterfaceType::System, 2);
  CLoggerMessage four = MakeMessage(system, {0, 0, 0, 0});
  CLoggerMessage five = MakeMessage(system, {0, 0, 0, 0, 1});
  EXPECT_FALSE(DbgFragmentReader(four).IsValid());
  EXPECT_TRUE(DbgFragmentReader(five).IsValid());

  // The reader keeps its own copy: shrinking the message later changes nothing.
  DbgFragmentReader reader(five);
  // Two bytes would be below the limit of more than four, so the reader could not stay valid if it
  // looked at the message again.
  five.SetPayloadSize(2, false);
  EXPECT_TRUE(reader.IsValid());
}

// Camera event records: the three ways a record becomes valid, and the
// values of the fixed-size records.
TEST(CameraEventReaderTest, ValidityAndText) {
  const TypeId camera = payloads::AsEvent(MakeId(kGen2, InterfaceType::Camera));
  struct Case {
    const char* name;
    Bytes payload;
    bool valid;
    std::string text;
  };
  // The first word is 0x80000001 and the second, ending in byte 7, is the sub-kind 17. This
  // sub-kind is valid at 30 bytes without any text.
  Bytes sub17(30, 0);
  sub17[0] = 0x80, sub17[3] = 0x01, sub17[7] = 17;
  // For sub-kind 0 the text starts at byte 12, and 12 bytes alone are not enough. The appended
  // bytes make the record valid, and the zero after "hi" cuts off the 'x'.
  Bytes sub0text12(12, 0);
  sub0text12[0] = 0x80, sub0text12[3] = 0x01;
  Bytes sub0text = sub0text12;
  payloads::Append(sub0text, Bytes{'h', 'i', 0, 'x'});
  // Kind 4 has a longer fixed part, so its text starts at byte 20. Here too the byte after the
  // zero must not appear in the text.
  Bytes kind4(20, 0);
  kind4[3] = 4, kind4[11] = 9;
  payloads::Append(kind4, Bytes{0x41, 0x42, 0x00, 0x43});
  Bytes kind4NoZero(20, 0);
  kind4NoZero[3] = 4;
  payloads::Append(kind4NoZero, Bytes{'a', 'b', 'c'});
  const Case cases[] = {
      {"sub-kind 17, 30 bytes", sub17, true, ""},
      {"sub-kind 0, 12 bytes", sub0text12, false, ""},
      {"sub-kind 0 with text", sub0text, true, "hi"},
      {"kind 4 with text", kind4, true, "AB"},
      // A text without its zero byte ends with the payload.
      {"kind 4, unterminated text", kind4NoZero, true, "abc"},
      {"three bytes", {0x80, 0, 0}, false, ""},
      {"unknown kind", Bytes(24, 0x11), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoggerMessage msg = MakeMessage(camera, c.payload);
    CameraEventReader reader(msg);
    EXPECT_EQ(reader.IsValid(), c.valid);
    // The text is compared for invalid records as well: GetRecord may still be called on them and
    // gives an empty text.
    EXPECT_EQ(reader.GetRecord().text, c.text);
  }
}

TEST(CameraEventReaderTest, FixedSizeRecordsDecodeTheirValues) {
  const TypeId camera = payloads::AsEvent(MakeId(kGen2, InterfaceType::Camera));
  // Each field gets its own digits, so a wrong offset or byte order changes at least one expected
  // value.
  Bytes record;
  payloads::PutBE32(record, 0x80000001);
  payloads::PutBE32(record, 16);
  payloads::PutBE16(record, 0x0102);      // A
  payloads::PutBE16(record, 0x0304);      // B
  payloads::PutBE32(record, 0x05060708);  // C
  payloads::PutBE32(record, 0x090A0B0C);  // D
  payloads::PutBE16(record, 0x0D0E);      // E
  // The record is tested first at 4 + 4 + 2 + 2 + 4 + 4 + 2 = 22 bytes, where it is already valid,
  // and then again with 12 more bytes.
  CLoggerMessage msg22 = MakeMessage(camera, record);
  CameraEventReader r22(msg22);
  ASSERT_TRUE(r22.IsValid());
  EXPECT_EQ(r22.GetRecord().valueA, 0x0102);
  EXPECT_EQ(r22.GetRecord().valueE, 0x0D0E);

  // From here on the fields are little-endian, unlike the ones before. F is stored as 44 33 22 11
  // and must still read as 0x11223344.
  payloads::PutLE32(record, 0x11223344);  // F
  record.push_back(0x55);                 // G
  record.push_back(0x66);                 // H
  payloads::PutLE16(record, 0x7788);      // I
  payloads::PutLE16(record, 0x99AA);      // J
  payloads::PutLE16(record, 0xBBCC);      // K
  // This guards the test's own record: sub-kind 16 is tested at 22 and 34 bytes, and a changed
  // field above would otherwise test some other length.
  ASSERT_EQ(record.size(), 34u);
  CLoggerMessage msg34 = MakeMessage(camera, record);
  CameraEventReader r34(msg34);
  const CameraEventReader::Record& r = r34.GetRecord();
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.subKind, 16u);
  EXPECT_EQ(r.valueB, 0x0304);
  EXPECT_EQ(r.valueC, 0x05060708u);
  EXPECT_EQ(r.valueD, 0x090A0B0Cu);
  EXPECT_EQ(r.valueF, 0x11223344u);
  EXPECT_EQ(r.valueG, 0x55);
  EXPECT_EQ(r.valueH, 0x66);
  EXPECT_EQ(r.valueI, 0x7788);
  EXPECT_EQ(r.valueJ, 0x99AA);
  EXPECT_EQ(r.valueK, 0xBBCC);
}

}  // namespace
}  // namespace qlv::Msg
