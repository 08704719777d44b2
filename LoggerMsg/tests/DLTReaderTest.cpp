// DLT data, fragment and event readers.
#include <gtest/gtest.h>

#include "qlv/DLTReader.h"
#include "qlv/payloads/FurtherPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeId;
using payloads::MakeMessage;

// Data message id shared by these tests. The event test derives its second kind of id from it
// through AsEvent.
const TypeId kDlt = MakeId(payloads::kGen2, InterfaceType::DLT, 1);

// The version is held in the top three bits of the first byte: 0x35 is 001 10101, version 1, and
// 0x55 is 010 10101, version 2. The first payload is valid although its length field says 16 and
// it has four bytes, so validity does not promise a complete message.
TEST(DLTReaderTest, ProtocolVersionMustBeOne) {
  EXPECT_TRUE(DLTReader(MakeMessage(kDlt, {0x35, 0x00, 0x00, 0x10})).IsValid());
  EXPECT_FALSE(DLTReader(MakeMessage(kDlt, {0x55, 0x00, 0x00, 0x10})).IsValid());
  EXPECT_FALSE(DLTReader(MakeMessage(kDlt, {0x35, 0x00, 0x00})).IsValid());
  CLoggerMessage msg = MakeMessage(kDlt, payloads::BuildDltMessage(Bytes(8, 1)));
  DLTReader r(msg);
  EXPECT_TRUE(r.IsValid());
  // Four header bytes and eight data bytes make 12.
  EXPECT_EQ(r.GetDltLength(), 12);
}

TEST(DLTFragmentReaderTest, HeaderAndDltLengthOfTheFirstFragment) {
  struct Case {
    const char* what;
    Bytes payload;
    bool valid;
    // The value -1 stands for no length known.
    int32_t dltLength;
  };
  // The fragment header takes 16 bytes, so 15 are refused. The length comes from bytes 2 and 3 of
  // the DLT header, 0x012C = 300, and is reported just for fragment 1, since a later fragment
  // starts in the middle of the message.
  const Case cases[] = {
      {"header only", payloads::BuildDltFragment(1, 2, {}), true, -1},
      {"first fragment", payloads::BuildDltFragment(1, 2, {0x35, 0x00, 0x01, 0x2C}), true, 300},
      {"second fragment", payloads::BuildDltFragment(2, 2, {0x35, 0x00, 0x01, 0x2C}), true, -1},
      {"15 bytes", Bytes(15, 0), false, -1},
      {"type word 1", payloads::BuildDltFragment(1, 2, {0x35, 0x00, 0x01, 0x2C}, 1), false, -1},
      {"3 bytes", Bytes(3, 0), false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(kDlt, c.payload, CLoggerMessage::kFlagFragment);
    DLTFragmentReader r(msg);
    EXPECT_EQ(r.IsValid(), c.valid);
    EXPECT_EQ(r.GetDltLength(), c.dltLength);
    // Starting at -1, which is neither expected result, proves that the static check writes its
    // output for valid and invalid input.
    int32_t validity = -1;
    EXPECT_EQ(DLTFragmentReader::CheckFragment(validity, msg), c.valid);
    EXPECT_EQ(validity, c.valid ? 1 : 0);
  }
}

TEST(DLTEventReaderTest, ExactlyOneOfBits0To30) {
  // With this id the payload is the bare four-byte word. The AsEvent id expects a kind word in
  // front of it.
  const TypeId gen1Event = 0x01000000u | 198;
  struct Case {
    const char* what;
    TypeId id;
    Bytes payload;
    bool valid;
  };
  // The word is big-endian: 4 is bit 2 alone, 6 is bits 1 and 2. 0x40000000 is bit 30, the highest
  // one accepted.
  const Case cases[] = {
      {"bit 2", gen1Event, {0, 0, 0, 4}, true},
      {"two bits", gen1Event, {0, 0, 0, 6}, false},
      {"bit 31", gen1Event, {0x80, 0, 0, 0}, false},
      {"no bit", gen1Event, {0, 0, 0, 0}, false},
      {"5 bytes", gen1Event, {0, 0, 0, 4, 0}, false},
      {"behind the kind word", payloads::AsEvent(kDlt), payloads::BuildDltEvent(0x40000000, true), true},
      {"kind word missing", payloads::AsEvent(kDlt), {0, 0, 0, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(c.id, c.payload);
    DLTEventReader r(msg);
    EXPECT_EQ(r.IsValid(), c.valid);
  }
}

}  // namespace
}  // namespace qlv::Msg
