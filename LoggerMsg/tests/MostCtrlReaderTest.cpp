// MOST control readers and the MOST value functions.
#include <gtest/gtest.h>

#include <vector>

#include "qlv/ConfigDB.h"
#include "qlv/MostCtrl150Reader.h"
#include "qlv/MostCtrl25Reader.h"
#include "qlv/payloads/MostPayloads.h"

namespace qlv::Msg {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay outside the
// unnamed namespace below. The stream is set back to decimal because std::hex would otherwise
// stick to later output.
void PrintTo(const MostValue& v, std::ostream* os) { *os << "0x" << std::hex << v.Raw() << std::dec; }

namespace {

using payloads::Bytes;
using payloads::MakeId;
using payloads::MakeMessage;

const TypeId kMost25Gen2 = MakeId(payloads::kGen2, InterfaceType::MOST25, 1, SubKind::Control);
const TypeId kMost150Gen2 = MakeId(payloads::kGen2, InterfaceType::MOST150, 1, SubKind::Control);
constexpr TypeId kMost25Gen1Plain = 0x01000000u | 64;  // not a layout-2 id

constexpr MostValue kNA = MostValue::NotAvailable();

// Base frame for the MOST25 tests, which change single fields of their own copy. The twelve
// telegram bytes differ from each other, so a read at a wrong offset gives a wrong value.
payloads::Most25Ctrl SampleMost25() {
  payloads::Most25Ctrl f;
  f.headerWord = 0x11223344;
  f.target = 0x0401;
  f.source = 0x0102;
  f.rType = 0;
  f.fblockId = 0x31;
  f.instId = 0x02;
  f.fktId = 0xABC;
  f.opType = 0x6;
  f.telId = 0;
  f.telLenNibble = 5;
  f.telData = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB};
  f.crc = 0x1234;
  f.ack = 0x0030;
  return f;
}

// Every pointer a reader hands out is null or lies, with its length, inside
// the payload or inside the reader object (the normalised frame).
template <typename Reader>
void ExpectBounded(const CLoggerMessage& msg, const Reader& r, const uint8_t* p, uint32_t length) {
  if (p == nullptr) return;
  // The address of the reader object itself is needed because a normalised frame is stored inside
  // it, so a pointer outside the payload can still be correct.
  const auto* self = reinterpret_cast<const uint8_t*>(&r);
  const bool inPayload = p >= msg.Payload && p + length <= msg.Payload + msg.PayloadLen;
  const bool inReader = p >= self && p + length <= self + sizeof(Reader);
  EXPECT_TRUE(inPayload || inReader) << "answer reaches past the payload";
}

// Sets the CRC check option for one scope and restores the previous value at its end, so a test
// cannot influence the ones that run after it.
class CrcSetting {
 public:
  // The old value is saved in the initialiser, before the body overwrites it. The reload is needed
  // in addition to SetInt for the reader to pick up the new value.
  explicit CrcSetting(int32_t value) : saved_(GetConfigDB().GetInt(ConfigDB::kMsgRdrMOST25CRCCheck)) {
    GetConfigDB().SetInt(ConfigDB::kMsgRdrMOST25CRCCheck, value);
    MostCtrl25Reader::ReloadCrcCheckSettingForTesting();
  }
  ~CrcSetting() {
    GetConfigDB().SetInt(ConfigDB::kMsgRdrMOST25CRCCheck, saved_);
    MostCtrl25Reader::ReloadCrcCheckSettingForTesting();
  }

 private:
  int32_t saved_;
};

TEST(MostCtrl25ReaderTest, ValidOnlyForFrameAndExtendedLengths) {
  for (uint32_t len : {0u, 4u, 31u, 32u, 33u, 35u, 36u, 37u}) {
    SCOPED_TRACE(len);
    CLoggerMessage msg = MakeMessage(kMost25Gen2, Bytes(len, 0));
    MostCtrl25Reader r(msg);
    // Only the exact sizes 32 and 36 count; the neighbours 31, 33, 35 and 37 show that nothing in
    // between is accepted.
    EXPECT_EQ(r.IsValid(), len == 32 || len == 36);
  }
}

TEST(MostCtrl25ReaderTest, DecodesFrameFields) {
  const Bytes payload = payloads::BuildMost25Ctrl(SampleMost25());
  // Flags 0x24 are bits 2 and 5, which the two flag checks further down read back.
  CLoggerMessage msg = MakeMessage(kMost25Gen1Plain, payload, 0x24);
  MostCtrl25Reader r(msg);
  EXPECT_EQ(r.GetHeaderWord(), MostValue(0x11223344));
  EXPECT_EQ(r.GetTargetAddress(), MostValue(0x0401));
  EXPECT_EQ(r.GetSourceAddress(), MostValue(0x0102));
  EXPECT_EQ(r.GetRType(), MostValue(0));
  EXPECT_EQ(r.GetFBlockId(), MostValue(0x31));
  EXPECT_EQ(r.GetInstId(), MostValue(0x02));
  EXPECT_EQ(r.GetFktId(), MostValue(0xABC));
  EXPECT_EQ(r.GetOpType(), MostValue(0x6));
  EXPECT_EQ(r.GetCrc(), MostValue(0x1234));
  EXPECT_EQ(r.GetAckNack(), MostValue(0x0030));
  EXPECT_EQ(r.GetRawData(), msg.Payload + 9);
  // The raw data runs from the function block id at byte 9 up to the CRC at byte 26, so its length
  // is 26 - 9 = 17 whatever the telegram length says.
  EXPECT_EQ(r.GetRawDataLength(), 17u);
  EXPECT_TRUE(r.HasMsgFlagBit2());
  EXPECT_TRUE(r.HasMsgFlagBit5());
  EXPECT_EQ(r.GetPriority(), kNA);
  // The extension bytes of a 32-byte frame are not available.
  EXPECT_EQ(r.GetPIndex(), kNA);
  EXPECT_EQ(r.GetExtByte34(), kNA);
  // This getter returns a plain number and cannot express unavailability, so 255 takes that role.
  EXPECT_EQ(r.GetExtByte33(), 255u);
  EXPECT_FALSE(r.GetExtFlag35());
  EXPECT_EQ(r.GetExtField35(), kNA);
  // No re-check on this id.
  EXPECT_EQ(r.GetComputedCrc(), MostValue(0xFFFF));
}

TEST(MostCtrl25ReaderTest, TelegramFieldsBySegmentation) {
  struct Case {
    uint8_t telId;
    uint8_t nibble;
    uint32_t telLen;
    uint32_t dataOffset;
  };
  // A telegram id other than 0 marks a segmented telegram, whose extra header byte moves the data
  // from 14 to 15 and takes one off the length: nibble 5 leaves 4. With nibble 0 the subtraction
  // must stop at 0. Nibble 15 is reported in full, as 14 + 15 = 29 still lies inside the 32-byte
  // payload.
  const Case cases[] = {
      {2, 5, 4, 15},  // segmented: one more header byte
      {0, 5, 5, 14},
      {1, 0, 0, 15},  // zero nibble of a segmented telegram: no data
      {0, 15, 15, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.telId) << "/" << int(c.nibble));
    payloads::Most25Ctrl f = SampleMost25();
    f.telId = c.telId;
    f.telLenNibble = c.nibble;
    CLoggerMessage msg = MakeMessage(kMost25Gen2, payloads::BuildMost25Ctrl(f));
    MostCtrl25Reader r(msg);
    EXPECT_EQ(r.GetTelLen(), c.telLen);
    EXPECT_EQ(r.GetTelData(), msg.Payload + c.dataOffset);
    // The telegram id value also carries the first data byte in bits 16-23. In the first row that
    // is 2 | (0xD1 << 16) = 0x00D10002, because 0xD0 is taken as the extra header byte.
    EXPECT_EQ(r.GetTelId(), MostValue(c.telId | (uint32_t{msg.Payload[c.dataOffset]} << 16)));
  }
}

TEST(MostCtrl25ReaderTest, PaddedFrameIsNormalisedOnLayout2IdsOnly) {
  payloads::Most25Ctrl f = SampleMost25();
  f.padded = true;
  f.pIndex = 0x42;
  const Bytes payload = payloads::BuildMost25Ctrl(f);
  ASSERT_EQ(payload.size(), 36u);

  CLoggerMessage gen2 = MakeMessage(kMost25Gen2, payload);
  MostCtrl25Reader r2(gen2);
  EXPECT_TRUE(r2.HasNormalisedFrame());
  // Two padding bytes behind the header word shift the later fields by two. Normalising removes
  // them, so the getters can use the same offsets as for an unpadded frame.
  EXPECT_EQ(r2.GetTargetAddress(), MostValue(0x0401));  // payload bytes 6-7
  EXPECT_EQ(r2.GetCrc(), MostValue(0x1234));            // payload bytes 28-29
  EXPECT_EQ(r2.GetHeaderWord(), MostValue(0x11223344));
  EXPECT_EQ(r2.GetPIndex(), MostValue(0x42));
  EXPECT_EQ(r2.GetFBlockId(), MostValue(0x31));
  EXPECT_EQ(r2.GetRawDataLength(), 17u);
  // Contents are compared here, not addresses, because the pointer may lead into the reader's own
  // copy of the frame.
  EXPECT_EQ(r2.GetRawData()[0], 0x31);
  EXPECT_EQ(r2.GetTelData()[0], 0xD0);
  EXPECT_EQ(r2.GetExtField35(), MostValue(0));
  EXPECT_TRUE(r2.GetExtFlag35());

  CLoggerMessage gen1 = MakeMessage(kMost25Gen1Plain, payload);
  MostCtrl25Reader r1(gen1);
  EXPECT_FALSE(r1.HasNormalisedFrame());
  EXPECT_EQ(r1.GetTargetAddress(), MostValue(0));  // the padding itself
}

// A short payload never lets an answer reach past it; fields it does not
// hold are not available.
TEST(MostCtrl25ReaderTest, EveryTruncatedPayloadStaysInBounds) {
  payloads::Most25Ctrl f = SampleMost25();
  f.extended = true;
  f.telId = 0;
  f.telLenNibble = 15;
  const Bytes full = payloads::BuildMost25Ctrl(f);
  // The re-check is switched on so that its own reads are exercised on short payloads too.
  CrcSetting crc(1);
  for (uint32_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    CLoggerMessage msg = MakeMessage(kMost25Gen2, Bytes(full.begin(), full.begin() + len));
    MostCtrl25Reader r(msg);
    ExpectBounded(msg, r, r.GetRawData(), r.GetRawDataLength());
    ExpectBounded(msg, r, r.GetTelData(), r.GetTelLen());
    // A field becomes available once its last byte is present: the header word at 4 bytes, the
    // target at 6, the CRC at 28 and the acknowledge at 30. The telegram id needs byte 14 as well,
    // since the first data byte is part of it.
    EXPECT_EQ(r.GetHeaderWord().IsAvailable(), len >= 4);
    EXPECT_EQ(r.GetCrc().IsAvailable(), len >= 28);
    EXPECT_EQ(r.GetAckNack().IsAvailable(), len >= 30);
    EXPECT_EQ(r.GetTargetAddress().IsAvailable(), len >= 6);
    EXPECT_EQ(r.GetTelId().IsAvailable(), len >= 15);
  }
}

TEST(MostCtrl25ReaderTest, CrcRecheckMarksMismatchWhenEnabled) {
  payloads::Most25Ctrl f = SampleMost25();
  Bytes frame = payloads::Most25CtrlFrame(f);
  // The CRC covers 22 bytes from offset 4, so it ends just before the CRC field at byte 26.
  // Changing f.crc below therefore leaves this value correct.
  const uint16_t good = MostCtrl25Reader::ComputeCrc(frame.data() + 4, 22, false);
  // If the sample CRC happened to be right, the mismatch case would test nothing.
  ASSERT_NE(good, 0x1234);

  {
    CrcSetting crc(1);
    CLoggerMessage bad = MakeMessage(kMost25Gen2, payloads::BuildMost25Ctrl(f), 0x01);
    MostCtrl25Reader r(bad);
    EXPECT_EQ(r.GetComputedCrc(), MostValue(good));
    // The reader reports the mismatch by writing into the message's flags. Bit 0 was set
    // beforehand and has to survive.
    EXPECT_EQ(bad.Flags, 0x01u | CLoggerMessage::kFlagCrcError);
    EXPECT_TRUE(r.HasMsgFlagBit2());

    f.crc = good;
    CLoggerMessage ok = MakeMessage(kMost25Gen2, payloads::BuildMost25Ctrl(f), 0x01);
    MostCtrl25Reader rOk(ok);
    EXPECT_EQ(ok.Flags, 0x01u);

    // Generation-1 interfaces other than 72 are never re-checked.
    f.crc = 0x1234;
    CLoggerMessage gen1 = MakeMessage(kMost25Gen1Plain, payloads::BuildMost25Ctrl(f));
    MostCtrl25Reader r1(gen1);
    EXPECT_EQ(gen1.Flags, 0u);
  }
  {
    // The first scope has ended by now and restored its setting, so this one saves the original
    // value. With the check off, the wrong CRC leaves the flags alone and the computed CRC reads
    // 0xFFFF.
    CrcSetting crc(0);
    CLoggerMessage bad = MakeMessage(kMost25Gen2, payloads::BuildMost25Ctrl(f));
    MostCtrl25Reader r(bad);
    EXPECT_EQ(bad.Flags, 0u);
    EXPECT_EQ(r.GetComputedCrc(), MostValue(0xFFFF));
  }
}

TEST(MostCtrl25ReaderTest, ReceiveType4LeavesTelegramHeaderOutOfCrc) {
  CrcSetting crc(1);
  // The two messages differ only in bytes 13 and 14. Under receive type 4 their computed CRCs must
  // agree, which shows that these bytes are skipped; under type 0 they must differ.
  for (uint8_t rType : {uint8_t{4}, uint8_t{0}}) {
    SCOPED_TRACE(int(rType));
    payloads::Most25Ctrl f = SampleMost25();
    f.rType = rType;
    // Message a has to be built before the frame is changed, because both come from the same f.
    CLoggerMessage a = MakeMessage(kMost25Gen2, payloads::BuildMost25Ctrl(f));
    f.telId = 3;  // frame byte 13
    f.telData[0] ^= 0xFF;  // frame byte 14
    CLoggerMessage b = MakeMessage(kMost25Gen2, payloads::BuildMost25Ctrl(f));
    MostCtrl25Reader ra(a);
    MostCtrl25Reader rb(b);
    EXPECT_EQ(ra.GetComputedCrc() == rb.GetComputedCrc(), rType == 4);
  }
}

payloads::Most150Ctrl SampleMost150() {
  payloads::Most150Ctrl f;
  f.headerWord = 0xA1B2;
  f.priority = 0x07;
  f.target = 0x0345;
  f.pAck = 0x04;
  f.pIndex = 0x09;
  f.source = 0x0ABC;
  f.fblockId = 0x22;
  f.instId = 0x01;
  f.fktId = 0x123;
  f.opType = 0xC;
  f.telId = 0x1;
  f.data = {0x77, 0x88, 0x99};
  f.crc = 0xBEEF;
  f.cAck = 0x01;
  return f;
}

TEST(MostCtrl150ReaderTest, DecodesMixedByteOrderFields) {
  const Bytes payload = payloads::BuildMost150Ctrl(SampleMost150());
  // The telegram data starts at byte 17, and its three bytes are followed by a two-byte CRC and
  // the cAck byte.
  ASSERT_EQ(payload.size(), 23u);
  CLoggerMessage msg = MakeMessage(kMost150Gen2, payload);
  MostCtrl150Reader r(msg);
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetHeaderWord(), MostValue(0xA1B2));
  EXPECT_EQ(r.GetPriority(), MostValue(0x07));
  EXPECT_EQ(r.GetTargetAddress(), MostValue(0x0345));
  EXPECT_EQ(r.GetSourceAddress(), MostValue(0x0ABC));
  EXPECT_EQ(r.GetPIndex(), MostValue(0x09));
  EXPECT_EQ(r.GetFBlockId(), MostValue(0x22));
  EXPECT_EQ(r.GetInstId(), MostValue(0x01));
  EXPECT_EQ(r.GetFktId(), MostValue(0x123));
  EXPECT_EQ(r.GetOpType(), MostValue(0xC));
  // As with MOST25, the first data byte 0x77 is placed in bits 16-23 above the telegram id.
  EXPECT_EQ(r.GetTelId(), MostValue(0x1 | (0x77u << 16)));
  EXPECT_EQ(r.GetTelLen(), 3u);
  EXPECT_EQ(r.GetTelData(), msg.Payload + 17);
  EXPECT_EQ(r.GetRawData(), msg.Payload + 11);
  // Six bytes from the function block id at byte 11 up to the data, plus three data bytes.
  EXPECT_EQ(r.GetRawDataLength(), 9u);
  EXPECT_EQ(r.GetCrc(), MostValue(0xBEEF));
  // pAck 0x04 forms the high byte and cAck 0x01 the low byte.
  EXPECT_EQ(r.GetAckNack(), MostValue(0x0401));
  EXPECT_EQ(r.GetRType(), kNA);
  EXPECT_EQ(r.GetComputedCrc(), MostValue(0));

  Bytes longer = payload;
  longer.push_back(0);
  CLoggerMessage msg24 = MakeMessage(kMost150Gen2, longer);
  EXPECT_FALSE(MostCtrl150Reader(msg24).IsValid());
}

TEST(MostCtrl150ReaderTest, AckNackFlagsLengthMismatch) {
  payloads::Most150Ctrl f = SampleMost150();
  // A wrong check value alone sets bit 16. Both acknowledge bytes are zeroed so that nothing else
  // is left in the result, and the status class becomes 128 + 0.
  f.lengthCheck = 99;
  f.pAck = 0;
  f.cAck = 0;
  CLoggerMessage msg = MakeMessage(kMost150Gen2, payloads::BuildMost150Ctrl(f));
  MostCtrl150Reader r(msg);
  EXPECT_EQ(r.GetAckNack(), MostValue(0x10000));
  EXPECT_EQ(MostStatusClass(r.GetAckNack()), 128);
}

TEST(MostCtrl150ReaderTest, TelLenIsCappedAt44AndAtThePayload) {
  payloads::Most150Ctrl f = SampleMost150();
  f.data = Bytes(60, 0x5A);
  CLoggerMessage big = MakeMessage(kMost150Gen2, payloads::BuildMost150Ctrl(f));
  MostCtrl150Reader rBig(big);
  EXPECT_EQ(rBig.GetTelLen(), 44u);
  // The CRC is looked up at 17 + 44 = 61, which is still inside the 60 data bytes, so two of the
  // 0x5A fill bytes come back.
  EXPECT_EQ(rBig.GetCrc(), MostValue(0x5A5A));  // placed by the capped length
  EXPECT_FALSE(rBig.IsValid());

  // A declared length beyond the payload: length capped, CRC not available.
  f.data = Bytes(3, 0x11);
  f.telLen = 40;
  CLoggerMessage cut = MakeMessage(kMost150Gen2, payloads::BuildMost150Ctrl(f));
  MostCtrl150Reader rCut(cut);
  // From byte 17 a 23-byte payload has 6 bytes left, although 40 are declared. The CRC would start
  // at 17 + 40 = 57 and is unavailable, while the raw length becomes 6 + 6 = 12.
  EXPECT_EQ(rCut.GetTelLen(), 6u);
  EXPECT_EQ(rCut.GetCrc(), kNA);
  EXPECT_EQ(rCut.GetRawDataLength(), 12u);
  // The cAck position is also beyond the end, but here it merely contributes 0 instead of making
  // the whole value unavailable.
  EXPECT_EQ(rCut.GetAckNack().Get() & 0xFF, 0u);
}

TEST(MostCtrl150ReaderTest, EveryTruncatedPayloadStaysInBounds) {
  const Bytes full = payloads::BuildMost150Ctrl(SampleMost150());
  for (uint32_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    CLoggerMessage msg = MakeMessage(kMost150Gen2, Bytes(full.begin(), full.begin() + len));
    MostCtrl150Reader r(msg);
    ExpectBounded(msg, r, r.GetRawData(), r.GetRawDataLength());
    ExpectBounded(msg, r, r.GetTelData(), r.GetTelLen());
    EXPECT_EQ(r.GetTargetAddress().IsAvailable(), len >= 5);
    EXPECT_EQ(r.GetSourceAddress().IsAvailable(), len >= 11);
    EXPECT_EQ(r.GetCrc().IsAvailable(), len >= 22);
    // Byte 7 is enough for an answer, even while the closing cAck byte is still missing.
    EXPECT_EQ(r.GetAckNack().IsAvailable(), len > 7);
    // The header word falls back to 0 when it is cut off, not to the unavailable marker the other
    // fields use.
    EXPECT_EQ(r.GetHeaderWord(), len < 3 ? MostValue(0) : MostValue(0xA1B2));
    EXPECT_EQ(r.IsValid(), len == full.size());
  }
  CLoggerMessage five = MakeMessage(kMost150Gen2, {1, 2, 3, 0x34, 0x12});
  // The target address is stored low byte first in bytes 3 and 4, so 0x34, 0x12 reads as 0x1234.
  EXPECT_EQ(MostCtrl150Reader(five).GetTargetAddress(), MostValue(0x1234));
}

TEST(MostValueTest, ByteAccessAndClasses) {
  // A value that does not fit in 16 bits has no byte view and gives -1.
  EXPECT_EQ(MostValue(0x10000).LowByte(), -1);
  EXPECT_EQ(MostValue(0x1234).LowByte(), 0x34);
  EXPECT_EQ(MostValue(0x1234).HighByte(), 0x12);
  const MostAddress mac(0x060504030201ull, MostAddress::kMacAddress);
  EXPECT_EQ(mac.GetMac(), 0x060504030201ull);
  // Get returns just the low 32 bits of a MAC address; GetMac is needed for all 48.
  EXPECT_EQ(mac.Get(), 0x04030201u);
  EXPECT_EQ(mac.GetKind(), MostAddress::kMacAddress);

  struct AddressCase {
    uint32_t address;
    int32_t cls;
  };
  // Many rows sit on either side of a class boundary, such as 0x00FF and 0x0100. 0x03C8 has a
  // class of its own between two neighbours of class 4. Addresses in the gap at 0x0450 to 0x04FF,
  // and values above 16 bits, give -2.
  const AddressCase addresses[] = {{0x0000, 0},  {0x00FF, 1},  {0x0100, 2},      {0x0140, 3},  {0x0500, 3},
                                   {0x03C7, 4},  {0x03C8, 5},  {0x03C9, 4},      {0x0400, 6},  {0x0440, 7},
                                   {0x0FF1, 7},  {0x0FF0, 11}, {0x0FFE, 8},      {0x1000, 9},  {0xFFFF, 10},
                                   {0x0450, -2}, {0x04FF, -2}, {0x10000, -2},    {0xFFFFFFFF, -2}};
  for (const AddressCase& c : addresses) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(MostAddressClass(c.address), c.cls);
  }

  struct StatusCase {
    uint32_t ack;
    int32_t cls;
  };
  // Bit 16, the length mismatch, adds 128 to the class of the remaining bits: 0x10000 gives 128 +
  // 0 and 0x10101 gives 128 + 5. An acknowledge value without a class, such as 3, gives -2.
  const StatusCase statuses[] = {{0, 0}, {3, -2}, {0x10000, 128}, {0x604, 10}, {0x100, 4}, {0x10101, 133}};
  for (const StatusCase& c : statuses) {
    SCOPED_TRACE(c.ack);
    EXPECT_EQ(MostStatusClass(c.ack), c.cls);
  }

  EXPECT_TRUE(IsMostAckType1(0x30));
  EXPECT_FALSE(IsMostAckType1(0x20));
  EXPECT_TRUE(IsMostAckType2(0x20));
  EXPECT_FALSE(IsMostAckType2(0x10));
  EXPECT_EQ(MostCrcTable(5), 5);
  // An unavailable value (-1) is kept apart from one that is present but not in the table (-2).
  EXPECT_EQ(MostCrcTable(MostValue::NotAvailable()), -1);
  EXPECT_EQ(MostCrcTable(6), -2);
}

}  // namespace
}  // namespace qlv::Msg
