// CAN and CAN FD frames in the three recorded layouts.
#include <gtest/gtest.h>

#include "qlv/CanReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/payloads/CanPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::BuildCanClassic;
using payloads::BuildCanFd;
using payloads::CanClassicFrame;
using payloads::CanFdFrame;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;

// The other two ids differ from this one in one respect each: kClassicGen1 in the generation, kFd
// in the sub-kind.
const TypeId kClassic = MakeId(kGen2, InterfaceType::CAN, 1);
const TypeId kClassicGen1 = MakeId(kGen1, InterfaceType::CAN, 1);
const TypeId kFd = MakeId(kGen2, InterfaceType::CAN, 1, SubKind::CanFd);

// Also lengthens: resize fills added bytes with zeros when size exceeds the input.
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Validity needs exactly header + coded length; GetDataLength never reaches
// beyond the bytes present.
TEST(CanReaderTest, ClassicLengthAndValidity) {
  struct Case {
    const char* name;
    int dlc;
    bool remote;
    size_t payloadSize;
    bool valid;
    uint32_t dataLength;
  };
  // The data length is the smaller of the coded length and the bytes behind the 8-byte header.
  // With dlc 8 and 10 bytes, 2 remain and the frame is invalid; with dlc 3 and 12 bytes the length
  // stays 3, but 8 + 3 is not 12, so it is invalid too. A remote frame has no data whatever its
  // dlc, so 8 bytes are its only valid size.
  const Case cases[] = {
      {"dlc 3, 11 bytes", 3, false, 11, true, 3},
      {"dlc 3, 12 bytes", 3, false, 12, false, 3},
      {"dlc 8, 10 bytes", 8, false, 10, false, 2},
      {"dlc 12 reads as 8", 12, false, 16, true, 8},
      {"remote frame, 8 bytes", 4, true, 8, true, 0},
      {"remote frame, 12 bytes", 4, true, 12, false, 0},
      {"header only", 0, false, 8, true, 0},
      {"short header", 2, false, 6, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanClassicFrame frame;
    frame.id = 0x120;
    frame.dlc = c.dlc;
    frame.remote = c.remote;
    frame.data = Bytes(16, 0xAB);
    CLoggerMessage msg = MakeMessage(kClassic, Cut(BuildCanClassic(frame), c.payloadSize));
    CanReader reader(msg);
    EXPECT_FALSE(reader.IsFdFormat());
    EXPECT_EQ(reader.IsValid(), c.valid);
    EXPECT_EQ(reader.GetDataLength(), c.dataLength);
    // A frame of just 8 bytes still gets a non-null pointer, one past the payload's end, so a
    // caller must go by the length and not by the pointer.
    if (c.remote || c.payloadSize < 8) {
      EXPECT_EQ(reader.GetData(), nullptr);
    } else {
      EXPECT_EQ(reader.GetData(), msg.Payload + 8);
    }
  }
}

TEST(CanReaderTest, ClassicIdentifierFlagsAndErrors) {
  CanClassicFrame standard;
  standard.id = 0x120;
  standard.data = {1, 2, 3};
  standard.crc = 0xBEEF;
  // The last argument sets message flags 3 and 4, which are separate from the frame's own status
  // bits; flag 2 stays clear as the counter-check.
  CLoggerMessage stdMsg = MakeMessage(kClassic, BuildCanClassic(standard), 0x08 | 0x10);
  CanReader stdReader(stdMsg);
  EXPECT_TRUE(stdReader.IsValid());
  EXPECT_FALSE(stdReader.IsExtendedId());
  EXPECT_EQ(stdReader.GetId(), 0x120u);
  // The raw word holds the 11-bit identifier at its top: 0x120 << 21 is 0x24000000.
  EXPECT_EQ(stdReader.GetRawId(), 0x120u << 21);
  // The first data byte is the lowest: 1, 2, 3 reads as 0x030201.
  EXPECT_EQ(stdReader.GetDataAsUInt64(), 0x030201u);
  EXPECT_TRUE(stdReader.HasCrc());
  EXPECT_EQ(stdReader.GetCrc(), 0xBEEFu);
  EXPECT_TRUE(stdReader.IsAcknowledged());
  EXPECT_FALSE(stdReader.HasError());
  EXPECT_TRUE(stdReader.HasMsgFlagBit3());
  EXPECT_TRUE(stdReader.HasMsgFlagBit4());
  EXPECT_FALSE(stdReader.HasMsgFlagBit2());
  EXPECT_FALSE(stdReader.IsBrs());
  EXPECT_FALSE(stdReader.IsEsi());

  // Uses the same number as the standard frame, so applying the 11-bit shift to the extended form
  // would show.
  CanClassicFrame extended;
  extended.id = 0x120;
  extended.extended = true;
  extended.status.stuffError = true;
  extended.status.notAcknowledged = true;
  extended.status.overload = true;
  CLoggerMessage extMsg = MakeMessage(kClassic, BuildCanClassic(extended));
  CanReader extReader(extMsg);
  EXPECT_TRUE(extReader.IsExtendedId());
  EXPECT_EQ(extReader.GetId(), 0x120u);
  EXPECT_TRUE(extReader.HasError());
  EXPECT_TRUE(extReader.IsStuffError());
  EXPECT_FALSE(extReader.IsCrcError());
  EXPECT_TRUE(extReader.IsOverloadFrame());
  EXPECT_FALSE(extReader.IsAcknowledged());
}

// Each frame has one error bit set. Its own query and HasError must answer true, and the count of
// 1 over all queries shows that no other query reacts to the same bit.
TEST(CanReaderTest, ErrorKindsMapToTheirBits) {
  struct Case {
    const char* name;
    payloads::CanStatus status;
    bool (CanReader::*query)() const;
  };
  payloads::CanStatus crc, form, other, stuff, bit;
  crc.crcError = true;
  form.formError = true;
  other.otherError = true;
  stuff.stuffError = true;
  bit.bitError = true;
  const Case cases[] = {
      {"crc", crc, &CanReader::IsCrcError},       {"form", form, &CanReader::IsFormError},
      {"other", other, &CanReader::IsOtherError}, {"stuff", stuff, &CanReader::IsStuffError},
      {"bit", bit, &CanReader::IsBitError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CanFdFrame frame;
    frame.status = c.status;
    CLoggerMessage msg = MakeMessage(kFd, BuildCanFd(frame));
    CanReader reader(msg);
    EXPECT_TRUE(reader.HasError());
    EXPECT_TRUE((reader.*c.query)());
    int set = 0;
    // Here other is the loop's case and hides the CanStatus of that name.
    for (const Case& other : cases) set += (reader.*other.query)() ? 1 : 0;
    EXPECT_EQ(set, 1);
  }
}

// Both messages carry the same frame bytes, so the differing answers come from the generation in
// the id.
TEST(CanReaderTest, TransmitFlagIsIgnoredForGeneration1) {
  CanClassicFrame frame;
  frame.status.tx = true;
  CLoggerMessage gen1 = MakeMessage(kClassicGen1, BuildCanClassic(frame));
  CLoggerMessage gen2 = MakeMessage(kClassic, BuildCanClassic(frame));
  EXPECT_FALSE(CanReader(gen1).IsTx());
  EXPECT_TRUE(CanReader(gen2).IsTx());
}

TEST(CanReaderTest, FdIdentifiersAndFlags) {
  CanFdFrame extended;
  extended.id = 0x123;
  extended.extended = true;
  // Without EDL this is a classic frame on an FD interface: IsFdFormat still answers true because
  // it tells of the recorded layout, while IsEdl tells of the frame.
  extended.edl = false;
  CLoggerMessage extMsg = MakeMessage(kFd, BuildCanFd(extended));
  CanReader extReader(extMsg);
  EXPECT_TRUE(extReader.IsFdFormat());
  EXPECT_TRUE(extReader.IsExtendedId());
  EXPECT_EQ(extReader.GetId(), 0x123u);
  EXPECT_FALSE(extReader.IsEdl());

  CanFdFrame standard;
  standard.id = 0x123;
  standard.brs = true;
  CLoggerMessage stdMsg = MakeMessage(kFd, BuildCanFd(standard));
  CanReader stdReader(stdMsg);
  EXPECT_TRUE(stdReader.IsEdl());
  EXPECT_TRUE(stdReader.IsBrs());
  EXPECT_FALSE(stdReader.IsExtendedId());
  EXPECT_EQ(stdReader.GetId(), 0x123u);
}

// word0 bit 13 is the ESI flag of an FD frame and the remote flag of a
// classic frame on an FD interface, never both.
TEST(CanReaderTest, FdBit13IsEsiOrRemote) {
  CanFdFrame esi;
  esi.esi = true;
  esi.data = {1, 2};
  CLoggerMessage esiMsg = MakeMessage(kFd, BuildCanFd(esi));
  CanReader esiReader(esiMsg);
  EXPECT_TRUE(esiReader.IsEsi());
  EXPECT_FALSE(esiReader.IsRemoteFrame());
  EXPECT_TRUE(esiReader.IsValid());
  EXPECT_EQ(esiReader.GetDataLength(), 2u);

  CanFdFrame remote;
  // EDL must be off for bit 13 to count as the remote flag; the ESI frame above leaves it at its
  // default, on.
  remote.edl = false;
  remote.remote = true;
  remote.dlc = 4;
  CLoggerMessage remoteMsg = MakeMessage(kFd, BuildCanFd(remote));
  CanReader remoteReader(remoteMsg);
  EXPECT_TRUE(remoteReader.IsRemoteFrame());
  EXPECT_FALSE(remoteReader.IsEsi());
  EXPECT_TRUE(remoteReader.IsValid());  // exactly 8 bytes
  EXPECT_EQ(remoteReader.GetDataLength(), 0u);
  EXPECT_EQ(remoteReader.GetData(), nullptr);
}

// DLC 9 codes 12 bytes, so the frame takes 4 + 4 + 4 + 12 = 24 bytes and its data starts at offset
// 12, behind the CRC word. The 21-bit CRC comes back whole, which the 16-bit field of the layout
// without that word could not hold.
TEST(CanReaderTest, FdLayoutWithCrcWord) {
  CanFdFrame frame;
  frame.crcWord = true;
  frame.crc = 0x1ABCDE;
  frame.dlc = 9;
  frame.data = Bytes(12, 0x5A);
  const Bytes bytes = BuildCanFd(frame);
  ASSERT_EQ(bytes.size(), 24u);
  CLoggerMessage msg = MakeMessage(kFd, bytes);
  CanReader reader(msg);
  EXPECT_TRUE(reader.IsValid());
  EXPECT_TRUE(reader.HasCrc());
  EXPECT_EQ(reader.GetCrc(), 0x1ABCDEu);
  EXPECT_EQ(reader.GetDataLength(), 12u);
  EXPECT_EQ(reader.GetData(), msg.Payload + 12);
  EXPECT_EQ(reader.GetDataAsUInt64(), 0u);  // more than 8 bytes

  CLoggerMessage longer = MakeMessage(kFd, [&] {
    Bytes b = bytes;
    b.push_back(0);
    return b;
  }());
  EXPECT_FALSE(CanReader(longer).IsValid());
}

// DLC 15 codes 64 bytes, and without the CRC word the data starts at offset 8, which gives 72
// bytes in all.
TEST(CanReaderTest, FdLayoutWithoutCrcWord) {
  CanFdFrame frame;
  frame.dlc = 15;
  frame.data = Bytes(64, 1);
  frame.crcPresent = true;
  // The value must be odd here: its lowest bit falls on bit 16, which marks the CRC as present.
  // 0x1235 is therefore reported, and 0x1234 below is not.
  frame.crc = 0x1235;
  CLoggerMessage msg = MakeMessage(kFd, BuildCanFd(frame));
  ASSERT_EQ(msg.PayloadLen, 72u);
  CanReader reader(msg);
  EXPECT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.GetDataLength(), 64u);
  EXPECT_EQ(reader.GetData(), msg.Payload + 8);
  EXPECT_EQ(reader.GetDataAsUInt64(), 0u);
  EXPECT_TRUE(reader.HasCrc());
  EXPECT_EQ(reader.GetCrc(), 0x1235u);  // bits 16-31, the presence bit included

  CanFdFrame noCrc;
  noCrc.crc = 0x1234;  // bit 16 clear: no CRC
  CLoggerMessage noCrcMsg = MakeMessage(kFd, BuildCanFd(noCrc));
  EXPECT_FALSE(CanReader(noCrcMsg).HasCrc());
  EXPECT_EQ(CanReader(noCrcMsg).GetCrc(), 0u);

  // A cut FD frame keeps its answers within the payload.
  CLoggerMessage cut = MakeMessage(kFd, Cut(BuildCanFd(frame), 20));
  CanReader cutReader(cut);
  EXPECT_FALSE(cutReader.IsValid());
  // The DLC still codes 64 bytes, but only 20 - 8 = 12 are there.
  EXPECT_EQ(cutReader.GetDataLength(), 12u);
}

// Messages that fit no layout answer false, 0 or null for everything.
TEST(CanReaderTest, NoLayoutGivesNeutralAnswers) {
  CanFdFrame frame;
  frame.data = {1, 2, 3};
  // One payload is a byte short of the two header words, one is empty, and one is an FD frame
  // under a LIN id, so both size and id can deny a layout.
  const CLoggerMessage cases[] = {
      MakeMessage(kFd, Cut(BuildCanFd(frame), 7)),
      MakeMessage(kFd, {}),
      MakeMessage(MakeId(kGen2, InterfaceType::LIN), BuildCanFd(frame)),
  };
  for (const CLoggerMessage& msg : cases) {
    CanReader reader(msg);
    EXPECT_EQ(reader.GetImplementation(), nullptr);
    EXPECT_FALSE(reader.IsValid());
    EXPECT_FALSE(reader.IsAcknowledged());
    EXPECT_FALSE(reader.IsFdFormat());
    EXPECT_FALSE(reader.HasCrc());
    EXPECT_EQ(reader.GetId(), 0u);
    EXPECT_EQ(reader.GetDataLength(), 0u);
    EXPECT_EQ(reader.GetData(), nullptr);
    EXPECT_EQ(reader.GetDataAsUInt64(), 0u);
  }

  // A classic id always gets its layout; a short payload reads as zeros.
  CLoggerMessage shortClassic = MakeMessage(kClassic, {0x00, 0x00});
  CanReader reader(shortClassic);
  // The layout exists here, unlike above, so the neutral answers come from the layout itself and
  // not from its absence.
  EXPECT_NE(reader.GetImplementation(), nullptr);
  EXPECT_FALSE(reader.IsValid());
  EXPECT_FALSE(reader.HasCrc());
  EXPECT_FALSE(reader.IsAcknowledged());
  EXPECT_EQ(reader.GetData(), nullptr);
}

}  // namespace
}  // namespace qlv::Msg
