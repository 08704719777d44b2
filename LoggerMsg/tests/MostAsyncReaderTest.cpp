// MOST packet readers.
#include <gtest/gtest.h>

#include "qlv/MostAsync150DataReader.h"
#include "qlv/MostAsync150EthernetReader.h"
#include "qlv/MostAsync25Reader.h"
#include "qlv/payloads/MostPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeId;
using payloads::MakeMessage;

const TypeId kMost25Async = MakeId(payloads::kGen2, InterfaceType::MOST25, 1, SubKind::Async);
const TypeId kMost150Async = MakeId(payloads::kGen2, InterfaceType::MOST150, 1, SubKind::Async);
const TypeId kMost150Eth = MakeId(payloads::kGen2, InterfaceType::MOST150, 1, SubKind::AsyncEthernet);

// GetData/GetDataLength never reach past the payload.
void ExpectDataInside(const CLoggerMessage& msg, const MostAsyncBaseReader& r) {
  // A null pointer means there is no data to check. The upper bound is one past the last payload
  // byte, so data that ends exactly with the payload passes.
  const uint8_t* p = r.GetData();
  if (p == nullptr) return;
  EXPECT_GE(p, msg.Payload);
  EXPECT_LE(p + r.GetDataLength(), msg.Payload + msg.PayloadLen);
}

TEST(MostAsync25ReaderTest, DecodesPacket) {
  payloads::Most25Packet f;
  f.arbitration = 0x3C;
  f.target = 0x0102;
  f.source = 0x0304;
  f.data = {1, 2, 3, 4, 5, 6};
  f.crc = 0xCAFEBABE;
  const Bytes payload = payloads::BuildMost25Packet(f);
  // Six header bytes, six data bytes and a four-byte CRC.
  ASSERT_EQ(payload.size(), 16u);
  CLoggerMessage msg = MakeMessage(kMost25Async, payload, CLoggerMessage::kFlagCrcError);
  MostAsync25Reader r(msg);
  EXPECT_TRUE(r.IsValid());
  // The CRC error flag passed to MakeMessage comes back as flag bit 2. It does not affect IsValid,
  // which is still true here.
  EXPECT_TRUE(r.HasMsgFlagBit2());
  EXPECT_EQ(r.GetArbitration().Get(), 0x3Cu);
  EXPECT_EQ(r.GetTargetAddress().Get(), 0x0102u);
  EXPECT_EQ(r.GetTargetAddress().GetKind(), MostAddress::kNodeAddress);
  EXPECT_EQ(r.GetSourceAddress().Get(), 0x0304u);
  EXPECT_EQ(r.GetDataLength(), 6u);
  EXPECT_EQ(r.GetData(), msg.Payload + 6);
  EXPECT_EQ(r.GetCrc().Get(), 0xCAFEBABEu);
  // This packet type has neither acknowledge nor packet index, and the reader says so instead of
  // answering zero.
  EXPECT_FALSE(r.GetAckNack().IsAvailable());
  EXPECT_FALSE(r.GetPIndex().IsAvailable());

  // With one byte missing the CRC is reported as unavailable, not assembled from the three bytes
  // left.
  CLoggerMessage shorter = MakeMessage(kMost25Async, Bytes(payload.begin(), payload.end() - 1));
  MostAsync25Reader rShort(shorter);
  EXPECT_FALSE(rShort.IsValid());
  EXPECT_FALSE(rShort.GetCrc().IsAvailable());
}

TEST(MostAsync25ReaderTest, ZeroQuadletsAndDeclaredLengthsBeyondThePayload) {
  payloads::Most25Packet f;
  // A quadlet count q stands for 4q - 2 data bytes, so 2 gives 6 and 3 gives 10. Zero would come
  // out as -2 and is therefore a case of its own: no data, and a packet of 6 + 4 = 10 bytes.
  f.quadlets = 0;
  CLoggerMessage ten = MakeMessage(kMost25Async, payloads::BuildMost25Packet(f));
  ASSERT_EQ(ten.PayloadLen, 10u);
  MostAsync25Reader r(ten);
  EXPECT_EQ(r.GetDataLength(), 0u);
  EXPECT_TRUE(r.IsValid());
  // Twelve zero bytes also declare zero quadlets, but the size has to match exactly, so two
  // surplus bytes make the packet invalid.
  CLoggerMessage twelve = MakeMessage(kMost25Async, Bytes(12, 0));
  EXPECT_FALSE(MostAsync25Reader(twelve).IsValid());

  // q = 3 declares 10 data bytes; a 12-byte payload holds only 6 behind the
  // header, and that is all the reader hands out.
  Bytes cut = {0, 0, 0, 3, 0, 0, 1, 2, 3, 4, 5, 6};
  CLoggerMessage msg = MakeMessage(kMost25Async, cut);
  MostAsync25Reader rc(msg);
  EXPECT_FALSE(rc.IsValid());
  // The limit is payload size minus header, 12 - 6 = 6. No room is held back for a CRC when the
  // packet is cut.
  EXPECT_EQ(rc.GetDataLength(), 6u);
  ExpectDataInside(msg, rc);
}

TEST(MostAsync25ReaderTest, EveryTruncatedPayloadStaysInBounds) {
  payloads::Most25Packet f;
  // Ten data bytes need a count of 3 and give a full packet of 6 + 10 + 4 = 20 bytes.
  f.data = Bytes(10, 0xAB);
  const Bytes full = payloads::BuildMost25Packet(f);
  for (uint32_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    CLoggerMessage msg = MakeMessage(kMost25Async, Bytes(full.begin(), full.begin() + len));
    MostAsync25Reader r(msg);
    ExpectDataInside(msg, r);
    EXPECT_EQ(r.IsValid(), len == full.size());
    // The source address ends at byte 5, so it is readable from six bytes on. Below that Get
    // answers 0xFFFFFFFF, which is what the comparison relies on.
    EXPECT_EQ(r.GetSourceAddress().Get() != 0xFFFFFFFFu, len >= 6);
    EXPECT_EQ(r.GetCrc().IsAvailable(), len == full.size());
  }
}

TEST(MostAsync150DataReaderTest, DecodesPacket) {
  payloads::Most150DataPacket f;
  f.arbitration = 0x1234;
  f.target = 0x0ABC;
  f.pAck = 0x01;
  f.pIndex = 0x05;
  f.source = 0x0DEF;
  f.data = Bytes(8, 0x66);
  f.crc = 0x7788;
  f.cAck = 0x04;
  const Bytes payload = payloads::BuildMost150DataPacket(f);
  // Ten header bytes, eight data bytes, a two-byte CRC and the closing cAck byte.
  ASSERT_EQ(payload.size(), 21u);
  CLoggerMessage msg = MakeMessage(kMost150Async, payload);
  MostAsync150DataReader r(msg);
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetArbitration().Get(), 0x1234u);
  EXPECT_EQ(r.GetTargetAddress().Get(), 0x0ABCu);
  EXPECT_EQ(r.GetSourceAddress().Get(), 0x0DEFu);
  EXPECT_EQ(r.GetPIndex().Get(), 0x05u);
  EXPECT_EQ(r.GetDataLength(), 8u);
  EXPECT_EQ(r.GetData(), msg.Payload + 10);
  EXPECT_EQ(r.GetCrc().Get(), 0x7788u);
  // The result combines both acknowledge bytes: pAck 0x01 in bits 8-15 and cAck 0x04 in bits 0-7.
  EXPECT_EQ(r.GetAckNack().Get(), 0x0104u);  // no length mismatch

  // One surplus byte makes the packet invalid and sets bit 16 of the acknowledge value. The low
  // byte stays 0x04 and does not become 0x99, so cAck is located by the declared length and not
  // taken from the end of the payload.
  Bytes longer = payload;
  longer.push_back(0x99);
  CLoggerMessage msg22 = MakeMessage(kMost150Async, longer);
  MostAsync150DataReader r22(msg22);
  EXPECT_FALSE(r22.IsValid());
  EXPECT_EQ(r22.GetAckNack().Get(), 0x10104u);

  // At 20 bytes cAck is missing, and the whole acknowledge value is withheld although pAck is
  // present.
  CLoggerMessage msg20 = MakeMessage(kMost150Async, Bytes(payload.begin(), payload.end() - 1));
  EXPECT_FALSE(MostAsync150DataReader(msg20).GetAckNack().IsAvailable());
}

TEST(MostAsync150DataReaderTest, LengthNeverWrapsNorExceedsThePayload) {
  struct Case {
    int32_t check;
    uint32_t payloadLen;
    uint32_t dataLength;
    bool valid;
  };
  // The data length is the check value minus 10, and the packet size is the check value plus 3:
  // 0x12 is 18, giving 8 data bytes in 21. In the first row the size fits, 5 + 3 = 8, but 5 - 10
  // in unsigned arithmetic would wrap to a huge length, so the answer must be 0 and invalid.
  const Case cases[] = {
      {5, 8, 0, false},      // a check value below 10 gives no data (and is invalid)
      {0, 3, 0, false},
      {0x0012, 21, 8, true},
      {0x0100, 21, 11, false},  // declares 246 bytes, 11 are behind the header
      {10, 13, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.check);
    Bytes payload(c.payloadLen, 0);
    // The check value is stored high byte first at offsets 2 and 3. The three-byte row has no room
    // for it, and writing there would overrun the vector.
    if (c.payloadLen >= 4) {
      payload[2] = static_cast<uint8_t>(c.check >> 8);
      payload[3] = static_cast<uint8_t>(c.check);
    }
    CLoggerMessage msg = MakeMessage(kMost150Async, payload);
    MostAsync150DataReader r(msg);
    EXPECT_EQ(r.GetDataLength(), c.dataLength);
    EXPECT_EQ(r.IsValid(), c.valid);
    ExpectDataInside(msg, r);
  }
  // Five bytes are too few for either address, so both read as 0xFFFFFFFF and keep the node
  // address kind. The CRC uses a different fallback and reads 0.
  CLoggerMessage five = MakeMessage(kMost150Async, Bytes(5, 0));
  MostAsync150DataReader r5(five);
  EXPECT_EQ(r5.GetTargetAddress().Raw(), MostAddress(0xFFFFFFFF, MostAddress::kNodeAddress).Raw());
  EXPECT_EQ(r5.GetSourceAddress().Raw(), MostAddress(0xFFFFFFFF, MostAddress::kNodeAddress).Raw());
  EXPECT_EQ(r5.GetData(), nullptr);
  EXPECT_EQ(r5.GetCrc().Get(), 0u);
}

TEST(MostAsync150DataReaderTest, EveryTruncatedPayloadStaysInBounds) {
  payloads::Most150DataPacket f;
  f.data = Bytes(8, 0x66);
  f.crc = 0x1234;
  const Bytes full = payloads::BuildMost150DataPacket(f);
  for (uint32_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    CLoggerMessage msg = MakeMessage(kMost150Async, Bytes(full.begin(), full.begin() + len));
    MostAsync150DataReader r(msg);
    ExpectDataInside(msg, r);
    EXPECT_EQ(r.GetAckNack().IsAvailable(), len == full.size());
    // The CRC fills bytes 18 and 19, so it is complete at 20 bytes, one byte before the
    // acknowledge value becomes available.
    EXPECT_EQ(r.GetCrc().Get(), len >= 20 ? 0x1234u : 0u);
  }
}

TEST(MostAsync150EthernetReaderTest, DecodesPacket) {
  payloads::Most150EthernetPacket f;
  f.arbitration = 0x0102;
  f.checkTopBit = true;  // not part of the length check value
  f.destination = 0x060504030201ull;
  f.source = 0x0C0B0A090807ull;
  f.pAck = 0x01;
  f.data = Bytes(8, 0x42);
  f.crc = 0x11223344;
  f.cAck = 0x04;
  const Bytes payload = payloads::BuildMost150EthernetPacket(f);
  // The check value 0x1B is 27: less 19 it gives the 8 data bytes, plus 3 it gives the 30 bytes in
  // total. The flag bit shares its high byte, hence 0x80, and the reader must mask it off.
  // Addresses are stored lowest byte first, so byte 4 is 0x01.
  ASSERT_EQ(payload.size(), 30u);
  ASSERT_EQ(payload[2], 0x80);
  ASSERT_EQ(payload[3], 0x1B);
  ASSERT_EQ(payload[4], 0x01);
  CLoggerMessage msg = MakeMessage(kMost150Eth, payload);
  MostAsync150EthernetReader r(msg);
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetDataLength(), 8u);
  EXPECT_EQ(r.GetData(), msg.Payload + 17);
  EXPECT_EQ(r.GetTargetAddress().GetMac(), 0x060504030201ull);
  EXPECT_EQ(r.GetTargetAddress().GetKind(), MostAddress::kMacAddress);
  EXPECT_EQ(r.GetSourceAddress().GetMac(), 0x0C0B0A090807ull);
  EXPECT_EQ(r.GetCrc().Get(), 0x11223344u);
  EXPECT_EQ(r.GetAckNack().Get(), 0x0104u);
  EXPECT_EQ(r.GetArbitration().Get(), 0x0102u);

  // All eight data bytes are still there at 29 bytes, yet GetData answers null, unlike the MOST25
  // reader, which hands out what is left. The CRC ends at byte 28 and can still be read.
  CLoggerMessage shorter = MakeMessage(kMost150Eth, Bytes(payload.begin(), payload.end() - 1));
  MostAsync150EthernetReader r29(shorter);
  EXPECT_FALSE(r29.IsValid());
  EXPECT_EQ(r29.GetData(), nullptr);
  EXPECT_FALSE(r29.GetAckNack().IsAvailable());
  EXPECT_EQ(r29.GetCrc().Get(), 0x11223344u);
}

TEST(MostAsync150EthernetReaderTest, ShortCheckValueAndShortPayloads) {
  payloads::Most150EthernetPacket f;
  // 18 is one below the 19 that is subtracted to get the data length, so the result must stop at 0
  // instead of wrapping.
  f.lengthCheck = 18;
  CLoggerMessage msg = MakeMessage(kMost150Eth, payloads::BuildMost150EthernetPacket(f));
  MostAsync150EthernetReader r(msg);
  EXPECT_EQ(r.GetDataLength(), 0u);

  // Designated initialisers have to follow the declaration order of the members. Six data bytes
  // make a packet of 17 + 6 + 4 + 1 = 28 bytes.
  const Bytes full = payloads::BuildMost150EthernetPacket(payloads::Most150EthernetPacket{
      .arbitration = 1, .lengthCheck = -1, .checkTopBit = false, .destination = 0x0102, .pAck = 0, .source = 0x0304,
      .data = Bytes(6, 1), .crc = 5, .cAck = 0});
  for (uint32_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    CLoggerMessage m = MakeMessage(kMost150Eth, Bytes(full.begin(), full.begin() + len));
    MostAsync150EthernetReader rr(m);
    ExpectDataInside(m, rr);
    // The fields become readable one after another as their last byte arrives: target at 10 bytes,
    // source at 17, and CRC at 17 + 6 + 4 = 27. Before that they read 0.
    EXPECT_EQ(rr.GetTargetAddress().GetMac(), len >= 10 ? 0x0102u : 0u);
    EXPECT_EQ(rr.GetSourceAddress().GetMac(), len >= 17 ? 0x0304u : 0u);
    EXPECT_EQ(rr.GetCrc().Get(), len >= 27 ? 5u : 0u);
  }
}

}  // namespace
}  // namespace qlv::Msg
