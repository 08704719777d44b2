// Every record the library knows survives a write and a read unchanged, at
// both container methods.
#include <gtest/gtest.h>

#include <vector>

#include "BlfTestSupport.h"

namespace {

using namespace blftest;

// In-memory sizes of the fixed records equal their file sizes: the records
// carry no hidden padding, so comparing their bytes compares their fields.
static_assert(sizeof(VBLCANMessage) == 48);
static_assert(sizeof(VBLCANOverloadFrame) == 40);
static_assert(sizeof(VBLCANDriverError) == 40);
static_assert(sizeof(VBLCANErrorFrameExt) == 64);
static_assert(sizeof(VBLCANFDMessage64) == 136);
static_assert(sizeof(VBLCANFDErrorFrame64) == 144);
static_assert(sizeof(VBLAppTrigger) == 56);
static_assert(sizeof(VBLLINMessage) == 56);
static_assert(sizeof(VBLLINCRCError) == 56);
static_assert(sizeof(VBLLINDLCInfo) == 40);
static_assert(sizeof(VBLLINReceiveError) == 48);
static_assert(sizeof(VBLLINSendError) == 40);
static_assert(sizeof(VBLLINBaudrateEvent) == 40);
static_assert(sizeof(VBLLINSleepModeEvent) == 40);
static_assert(sizeof(VBLLINWakeupEvent) == 40);
static_assert(sizeof(VBLLINChecksumInfo) == 40);
static_assert(sizeof(VBLFlexRayVFrStatus) == 104);
static_assert(sizeof(VBLFlexRayVFrReceiveMsgEx) == 376);
static_assert(sizeof(VBLGPSEvent) == 80);
static_assert(sizeof(VBLMostSpy) == 72);
static_assert(sizeof(VBLMostLightLock) == 40);
static_assert(sizeof(VBLMostGenReg) == 64);
static_assert(sizeof(VBLMostSystemEvent) == 56);
static_assert(sizeof(VBLLINSlaveTimeout) == 40);
static_assert(sizeof(VBLLINSyncError) == 48);
static_assert(sizeof(VBLMostCtrl) == 72);
static_assert(sizeof(VBLMostStatistic) == 48);

// headerSize is where the body starts: 32 after a VBLObjectHeader, 40 after a VBLObjectHeader2.
// size sets the buffer, mObjectSize and the length of the final comparison, so it must equal the
// sizeof asserted above.
struct FixedCase {
  const char* name;
  uint32_t type;
  uint32_t headerSize;
  uint32_t size;
};

// Records are written and read back in this order. A new one also needs a size assertion above
// and, if it holds a count that the reader limits, a line in PatternRecord.
const FixedCase kFixed[] = {
    {"CAN_MESSAGE", BL_OBJ_TYPE_CAN_MESSAGE, 32, 48},
    {"CAN_OVERLOAD", BL_OBJ_TYPE_CAN_OVERLOAD, 32, 40},
    {"CAN_DRIVER_ERROR", BL_OBJ_TYPE_CAN_DRIVER_ERROR, 32, 40},
    {"CAN_ERROR_EXT", BL_OBJ_TYPE_CAN_ERROR_EXT, 32, 64},
    {"CAN_FD_MESSAGE_64", BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 32, 136},
    {"CAN_FD_ERROR_64", BL_OBJ_TYPE_CAN_FD_ERROR_64, 32, 144},
    {"APP_TRIGGER", BL_OBJ_TYPE_APP_TRIGGER, 32, 56},
    {"LIN_MESSAGE", BL_OBJ_TYPE_LIN_MESSAGE, 32, 56},
    {"LIN_CRC_ERROR", BL_OBJ_TYPE_LIN_CRC_ERROR, 32, 56},
    {"LIN_DLC_INFO", BL_OBJ_TYPE_LIN_DLC_INFO, 32, 40},
    {"LIN_RCV_ERROR", BL_OBJ_TYPE_LIN_RCV_ERROR, 32, 48},
    {"LIN_SND_ERROR", BL_OBJ_TYPE_LIN_SND_ERROR, 32, 40},
    {"LIN_BAUDRATE", BL_OBJ_TYPE_LIN_BAUDRATE, 32, 40},
    {"LIN_SLEEP", BL_OBJ_TYPE_LIN_SLEEP, 32, 40},
    {"LIN_WAKEUP", BL_OBJ_TYPE_LIN_WAKEUP, 32, 40},
    {"LIN_CHECKSUM_INFO", BL_OBJ_TYPE_LIN_CHECKSUM_INFO, 32, 40},
    {"FR_STATUS", BL_OBJ_TYPE_FR_STATUS, 32, 104},
    {"FR_RCVMESSAGE_EX", BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 32, 376},
    {"GPS_EVENT", BL_OBJ_TYPE_GPS_EVENT, 32, 80},
    {"MOST_SPY", BL_OBJ_TYPE_MOST_SPY, 32, 72},
    {"MOST_LIGHTLOCK", BL_OBJ_TYPE_MOST_LIGHTLOCK, 32, 40},
    {"MOST_GENREG", BL_OBJ_TYPE_MOST_GENREG, 40, 64},
    {"MOST_SYSTEM_EVENT", BL_OBJ_TYPE_MOST_SYSTEM_EVENT, 40, 56},
    {"LIN_SLV_TIMEOUT", BL_OBJ_TYPE_LIN_SLV_TIMEOUT, 32, 40},
    {"LIN_SYN_ERROR", BL_OBJ_TYPE_LIN_SYN_ERROR, 32, 48},
    {"MOST_CTRL", BL_OBJ_TYPE_MOST_CTRL, 32, 72},
    {"MOST_STATISTIC", BL_OBJ_TYPE_MOST_STATISTIC, 32, 48},
};

// A record of `size` bytes: the given header, then a byte pattern that
// differs per record so a shifted field shows.
std::vector<uint64_t> PatternRecord(const FixedCase& c, uint64_t time) {
  // Whole 64-bit words keep the buffer aligned for the later cast to a header pointer. The
  // division rounds up: 40 bytes take 5 words, 376 take 47, and 41 would take 6.
  std::vector<uint64_t> storage((c.size + 7) / 8);
  auto* bytes = reinterpret_cast<uint8_t*>(storage.data());
  // 7 is odd, so the values repeat only after 256 bytes and any smaller shift changes them. For
  // CAN_MESSAGE, type 1, byte 32 gets 224 + 1 = 225 and byte 33 gets 232.
  for (uint32_t i = c.headerSize; i < c.size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + c.type);
  // Counts of valid data bytes must fit their record.
  if (c.type == BL_OBJ_TYPE_CAN_FD_MESSAGE_64 || c.type == BL_OBJ_TYPE_CAN_FD_ERROR_64) bytes[34] = 64;
  // Must follow the fill, as it replaces two pattern bytes with a little-endian 254. The pattern
  // for type 66 would leave 0xCA and 0xD1, a count of 53706; the reader lowers a count that large,
  // and the comparison would fail.
  if (c.type == BL_OBJ_TYPE_FR_RCVMESSAGE_EX) bytes[56] = 254, bytes[57] = 0;
  // The header copied must be as long as headerSize says: 40 bytes over a body that starts at 32
  // would wipe out 8 pattern bytes.
  if (c.headerSize == 40) {
    VBLObjectHeader2 h{};
    SetHeader(h, c.type, c.size, time);
    std::memcpy(bytes, &h, sizeof h);
  } else {
    VBLObjectHeader h{};
    SetHeader(h, c.type, c.size, time);
    std::memcpy(bytes, &h, sizeof h);
  }
  return storage;
}

// The parameter is the compression level for BLSetWriteOptions: 0 stores the payload as it is, 6
// compresses it.
class FixedRecords : public ::testing::TestWithParam<uint32_t> {};

// The records share one file, so a wrong size or wrong padding in one also upsets those after it.
TEST_P(FixedRecords, EveryFieldReadsBackAsWritten) {
  const std::string path = TempFile("fixed");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  ASSERT_TRUE(BLSetWriteOptions(w, GetParam(), 0));
  std::vector<std::vector<uint64_t>> written;
  for (const FixedCase& c : kFixed) {
    // The time differs per record, 1001 for CAN_MESSAGE for example, so a header mixed up with
    // another record's shows. The bytes stay in written until they are compared.
    written.push_back(PatternRecord(c, 1000 + c.type));
    ASSERT_TRUE(BLWriteObject(w, reinterpret_cast<VBLObjectHeaderBase*>(written.back().data()))) << c.name;
  }
  ASSERT_TRUE(BLCloseHandle(w));

  BLHANDLE r = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  ASSERT_NE(r, BL_INVALID_HANDLE_VALUE);
  for (size_t i = 0; i < std::size(kFixed); ++i) {
    const FixedCase& c = kFixed[i];
    SCOPED_TRACE(c.name);
    // As long as the written record but zeroed, so a part the reader leaves unfilled stands out
    // against the pattern.
    std::vector<uint64_t> record(written[i].size(), 0);
    auto* base = reinterpret_cast<VBLObjectHeaderBase*>(record.data());
    ASSERT_TRUE(BLPeekObject(r, base));
    EXPECT_EQ(base->mObjectType, c.type);
    EXPECT_EQ(base->mObjectSize, c.size);
    // The peek has put the base header into the same buffer. The last argument is the room in
    // bytes: 6 words * 8 = 48 for CAN_MESSAGE, exactly enough.
    ASSERT_TRUE(BLReadObjectSecure(r, base, record.size() * 8));
    // Starts at byte 0, so the header with its timestamp is compared along with the body.
    EXPECT_EQ(std::memcmp(record.data(), written[i].data(), c.size), 0);
  }
  // A successful peek here would mean the reader had made an object out of leftover bytes.
  VBLObjectHeaderBase end{};
  EXPECT_FALSE(BLPeekObject(r, &end));
  EXPECT_TRUE(BLCloseHandle(r));
}

INSTANTIATE_TEST_SUITE_P(Levels, FixedRecords, ::testing::Values(0u, 6u));

// Records with variable data: each part comes back with its length, and the
// objects are padded by (size mod 4) so the next one still reads.
TEST(VariableRecords, DataAndLengthsReadBack) {
  const std::string path = TempFile("var");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  // The array has a tenth byte, the terminator, which mNameLength leaves out. What comes back must
  // therefore be taken by its length.
  char name[] = "QLV_Debug";
  uint8_t value[] = {'L', 'o', 'g', ' ', 'S'};
  VBLEnvironmentVariable env{};
  // The object size counts bytes in the file, not the sizeof of the struct: a fixed part of 48,
  // then 9 of name and 5 of data, 62 together. The pointers themselves are not stored.
  SetHeader(env.mHeader, BL_OBJ_TYPE_ENV_STRING, 48 + 9 + 5, 1);
  env.mNameLength = 9;
  env.mDataLength = 5;
  env.mName = name;
  env.mData = value;
  // Four records share this buffer and take its first 7, 3, 6 and 1 bytes. The values count up
  // from 1, so the last byte of such a record equals its length.
  uint8_t payload[7] = {1, 2, 3, 4, 5, 6, 7};
  VBLEthernetFrame eth{};
  SetHeader(eth.mHeader, BL_OBJ_TYPE_ETHERNET_FRAME, 64 + 7, 2);
  eth.mChannel = 3;
  eth.mType = 0x0800;
  eth.mSourceAddress[5] = 0x11;
  eth.mDestinationAddress[0] = 0x22;
  eth.mPayLoadLength = 7;
  eth.mPayLoad = payload;
  VBLMost150Message m150{};
  SetHeader(m150.mHeader, BL_OBJ_TYPE_MOST_150_MESSAGE, 72 + 3, 3);
  m150.mMsgLen = 3;
  m150.mMsg = payload;
  m150.mPIndex = 9;
  VBLMostPkt2 pkt2{};
  SetHeader(pkt2.mHeader, BL_OBJ_TYPE_MOST_PKT2, 72 + 6, 4);
  pkt2.mPktDataLength = 6;
  pkt2.mPktData = payload;
  pkt2.mQuadsToFollow = 2;
  VBLMost150Pkt p150{};
  SetHeader(p150.mHeader, BL_OBJ_TYPE_MOST_150_PKT, 72 + 1, 5);
  p150.mPktDataLength = 1;
  p150.mPktData = payload;
  VBLMostEthernetPkt meth{};
  SetHeader(meth.mHeader, BL_OBJ_TYPE_MOST_ETHERNET_PKT, 88, 6);  // no data at all
  meth.mSourceMacAdr = 0x0000AABBCCDDEEFFull;
  ASSERT_TRUE(BLWriteObject(w, &env.mHeader.mBase));
  ASSERT_TRUE(BLWriteObject(w, &eth.mHeader.mBase));
  ASSERT_TRUE(BLWriteObject(w, &m150.mHeader.mBase));
  ASSERT_TRUE(BLWriteObject(w, &pkt2.mHeader.mBase));
  ASSERT_TRUE(BLWriteObject(w, &p150.mHeader.mBase));
  ASSERT_TRUE(BLWriteObject(w, &meth.mHeader.mBase));
  ASSERT_TRUE(BLCloseHandle(w));

  BLHANDLE r = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  ASSERT_NE(r, BL_INVALID_HANDLE_VALUE);
  VBLEnvironmentVariable env2{};
  ASSERT_TRUE(BLPeekObject(r, &env2.mHeader.mBase));
  ASSERT_TRUE(BLReadObject(r, &env2.mHeader.mBase));
  EXPECT_EQ(std::string(env2.mName, env2.mNameLength), "QLV_Debug");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(env2.mData), env2.mDataLength), "Log S");
  EXPECT_EQ(env2.mHeader.mObjectTimeStamp, 1u);
  EXPECT_TRUE(BLFreeObject(r, &env2.mHeader.mBase));
  // Freeing also clears the pointer, so the record no longer refers to the released name.
  EXPECT_EQ(env2.mName, nullptr);

  VBLEthernetFrame eth2{};
  ASSERT_TRUE(BLPeekObject(r, &eth2.mHeader.mBase));
  ASSERT_TRUE(BLReadObject(r, &eth2.mHeader.mBase));
  EXPECT_EQ(eth2.mChannel, 3);
  EXPECT_EQ(eth2.mType, 0x0800);
  EXPECT_EQ(eth2.mSourceAddress[5], 0x11);
  EXPECT_EQ(eth2.mDestinationAddress[0], 0x22);
  // Fatal on failure, because the next line reads that many bytes.
  ASSERT_EQ(eth2.mPayLoadLength, 7);
  EXPECT_EQ(std::memcmp(eth2.mPayLoad, payload, 7), 0);
  BLFreeObject(r, &eth2.mHeader.mBase);

  VBLMost150Message m2{};
  ASSERT_TRUE(BLPeekObject(r, &m2.mHeader.mBase));
  ASSERT_TRUE(BLReadObject(r, &m2.mHeader.mBase));
  // A length of 40 and the original timestamp show that the longer header was both written and
  // read as such.
  EXPECT_EQ(m2.mHeader.mBase.mHeaderSize, 40);
  EXPECT_EQ(m2.mHeader.mOriginalTimeStamp, 3u);
  EXPECT_EQ(m2.mPIndex, 9);
  ASSERT_EQ(m2.mMsgLen, 3u);
  EXPECT_EQ(m2.mMsg[2], 3);
  BLFreeObject(r, &m2.mHeader.mBase);

  VBLMostPkt2 k2{};
  ASSERT_TRUE(BLPeekObject(r, &k2.mHeader.mBase));
  ASSERT_TRUE(BLReadObject(r, &k2.mHeader.mBase));
  EXPECT_EQ(k2.mQuadsToFollow, 2);
  ASSERT_EQ(k2.mPktDataLength, 6u);
  EXPECT_EQ(k2.mPktData[5], 6);
  BLFreeObject(r, &k2.mHeader.mBase);

  VBLMost150Pkt q2{};
  ASSERT_TRUE(BLPeekObject(r, &q2.mHeader.mBase));
  ASSERT_TRUE(BLReadObject(r, &q2.mHeader.mBase));
  ASSERT_EQ(q2.mPktDataLength, 1u);
  EXPECT_EQ(q2.mPktData[0], 1);
  BLFreeObject(r, &q2.mHeader.mBase);

  VBLMostEthernetPkt e2{};
  ASSERT_TRUE(BLPeekObject(r, &e2.mHeader.mBase));
  EXPECT_EQ(e2.mHeader.mBase.mObjectSize, 88u);
  ASSERT_TRUE(BLReadObject(r, &e2.mHeader.mBase));
  EXPECT_EQ(e2.mSourceMacAdr, 0x0000AABBCCDDEEFFull);
  EXPECT_EQ(e2.mPktDataLength, 0u);
  // No data gives a null pointer, so a caller has to look at the length before using it.
  EXPECT_EQ(e2.mPktData, nullptr);
  EXPECT_FALSE(BLPeekObject(r, &e2.mHeader.mBase));
  BLCloseHandle(r);

  // Padding is (size mod 4), not alignment: 62 -> 2, 71 -> 3, 75 -> 3, 78 -> 2, 73 -> 1, 88 -> 0.
  const auto bytes = ReadBytes(path);
  // The sum is 458. The third object starts at 64 + 74 = 138, no multiple of 4; a reader that
  // aligned to 4 would look for it at 136.
  const uint32_t payloadSize = 62 + 2 + 71 + 3 + 75 + 3 + 78 + 2 + 73 + 1 + 88;
  // The first container starts at 144, after the file header, and 24 bytes into it stands its
  // uncompressed size, low byte first. The three low bytes are enough here: 458 is 0xCA, 0x01,
  // 0x00.
  EXPECT_EQ(bytes[144 + 24] | bytes[144 + 25] << 8 | bytes[144 + 26] << 16, payloadSize);
}

}  // namespace
