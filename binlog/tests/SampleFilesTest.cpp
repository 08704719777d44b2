// Files written by the format vendor's own library read back completely,
// with the fields where that library put them.
#include <gtest/gtest.h>

#include <filesystem>

#include "BlfTestSupport.h"

namespace {

using namespace blftest;

// Returns a temporary, so c_str() on the result holds only within the expression that makes it.
std::string Sample(const char* name) { return SharedDir() + "/blf-samples/" + name; }

// size is the object's length in the file, which can differ from the sizeof of its record.
struct SampleCase {
  const char* file;
  uint32_t type;
  uint32_t size;
  uint32_t count;
};

// Some sizes differ from the records in memory: a CAN FD message takes 144 bytes here against 136,
// the FlexRay message 370 against 376. Sizes such as 67 also test the padding between two objects,
// 67 mod 4 = 3 bytes.
const SampleCase kSamples[] = {
    {"converter_CanMessage.blf", 1, 48, 2},      {"test_AppTrigger.blf", 5, 56, 2},
    {"test_CanDriverError.blf", 31, 40, 2},      {"test_CanErrorFrameExt.blf", 73, 64, 2},
    {"test_CanFdErrorFrame64.blf", 104, 152, 2}, {"test_CanFdMessage64.blf", 101, 144, 2},
    {"test_CanMessage.blf", 1, 48, 2},           {"test_CanOverloadFrame.blf", 3, 40, 2},
    {"test_EthernetFrame.blf", 71, 67, 2},       {"test_EthernetFrameEx.blf", 120, 67, 2},
    {"test_FlexRayVFrReceiveMsgEx.blf", 66, 370, 2}, {"test_FlexRayVFrStatus.blf", 48, 104, 2},
    {"test_GpsEvent.blf", 46, 80, 2},            {"test_LinBaudrateEvent.blf", 19, 40, 2},
    {"test_LinChecksumInfo.blf", 42, 40, 2},     {"test_LinCrcError.blf", 12, 56, 2},
    {"test_LinDlcInfo.blf", 13, 40, 2},          {"test_LinMessage.blf", 11, 56, 2},
    {"test_LinMessage2.blf", 57, 184, 2},        {"test_LinReceiveError.blf", 14, 48, 2},
    {"test_LinSendError.blf", 15, 40, 2},        {"test_LinSlaveTimeout.blf", 16, 40, 2},
    {"test_LinSleepModeEvent.blf", 20, 40, 2},   {"test_LinSyncError.blf", 18, 48, 2},
    {"test_LinWakeupEvent.blf", 21, 40, 2},      {"test_Most150AllocTab.blf", 83, 59, 2},
    {"test_Most150Message.blf", 76, 75, 2},      {"test_Most150Pkt.blf", 77, 75, 2},
    {"test_MostAllocTab.blf", 69, 51, 2},        {"test_MostCtrl.blf", 23, 72, 2},
    {"test_MostEthernetPkt.blf", 78, 91, 2},     {"test_MostGenReg.blf", 36, 64, 2},
    {"test_MostLightLock.blf", 24, 40, 2},       {"test_MostPkt2.blf", 33, 75, 2},
    {"test_MostSpy.blf", 22, 72, 2},             {"test_MostStatistic.blf", 25, 48, 2},
    {"test_MostSystemEvent.blf", 82, 56, 2},
};

class SampleFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running. Only this one file stands for the whole
    // set: if it is there and another sample is missing, the test that needs the other is not
    // skipped.
    if (!std::filesystem::exists(Sample("test_CanMessage.blf"))) GTEST_SKIP() << "blf-samples not found";
  }
};

// Every sample: the objects its header counts, of the right type and size;
// restore points are not handed out; every type reads into its record but
// LIN_MESSAGE2, which the library has no record for and skips.
TEST_F(SampleFiles, EveryObjectIsFoundAndKnownTypesRead) {
  for (const SampleCase& c : kSamples) {
    SCOPED_TRACE(c.file);
    BLHANDLE r = BLCreateFile(Sample(c.file).c_str(), BL_GENERIC_READ);
    ASSERT_NE(r, BL_INVALID_HANDLE_VALUE);
    VBLFileStatistics stats{};
    // Has to be set before the call, as it tells the library how large the caller's structure is.
    stats.mStatisticsSize = sizeof stats;
    ASSERT_TRUE(BLGetFileStatistics(r, &stats));
    EXPECT_EQ(stats.mObjectCount, c.count);
    EXPECT_EQ(stats.mFileSize, std::filesystem::file_size(Sample(c.file)));
    uint32_t n = 0;
    // One buffer serves the whole table: 512 bytes exceed the largest fixed record, 376, and the
    // alignment permits the cast to a header pointer.
    alignas(8) uint8_t record[512];
    auto* base = reinterpret_cast<VBLObjectHeaderBase*>(record);
    while (BLPeekObject(r, base)) {
      EXPECT_EQ(base->mObjectType, c.type);
      EXPECT_EQ(base->mObjectSize, c.size);
      if (c.type == BL_OBJ_TYPE_LIN_MESSAGE2) {
        // The failed read must leave the object in place, so that the skip passes over this one
        // and not the next. Had the read moved on, n would end at 1 instead of 2.
        EXPECT_FALSE(BLReadObjectSecure(r, base, sizeof record));
        EXPECT_TRUE(BLSkipObject(r, base));
      } else {
        EXPECT_TRUE(BLReadObjectSecure(r, base, sizeof record));
        // Must succeed also for records that hold no separately allocated data, such as
        // CAN_MESSAGE.
        EXPECT_TRUE(BLFreeObject(r, base));
      }
      ++n;
    }
    // n comes from walking the objects and mObjectCount from the file header; both must match the
    // table.
    EXPECT_EQ(n, c.count);
    BLCloseHandle(r);
  }
}

TEST_F(SampleFiles, EnvironmentVariablesOfAllFourKinds) {
  BLHANDLE r = BLCreateFile(Sample("test_EnvironmentVariable.blf").c_str(), BL_GENERIC_READ);
  ASSERT_NE(r, BL_INVALID_HANDLE_VALUE);
  const uint32_t types[] = {6, 7, 8, 9, 9};
  // The second value needs its explicit length: it begins with a zero byte, and without the 8 the
  // string would be empty. Read low byte first it is 0x4000000000000000, the double 2.0.
  const std::string values[] = {std::string("\x11\x11\x11\x11", 4), std::string("\0\0\0\0\0\0\0\x40", 8), "xyz",
                                "\x01\x02\x03", "\x01\x02\x03"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // A fresh record per object, so no pointer released in one round is carried into the next
    // read.
    VBLEnvironmentVariable env{};
    ASSERT_TRUE(BLPeekObject(r, &env.mHeader.mBase));
    EXPECT_EQ(env.mHeader.mBase.mObjectType, types[i]);
    ASSERT_TRUE(BLReadObject(r, &env.mHeader.mBase));
    EXPECT_EQ(std::string(env.mName, env.mNameLength), "xyz");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(env.mData), env.mDataLength), values[i]);
    BLFreeObject(r, &env.mHeader.mBase);
  }
  BLCloseHandle(r);
}

// Neighbouring fields hold different repeated digits, so a field read at a wrong offset or width
// gives another value.
TEST_F(SampleFiles, FieldsSitWhereTheVendorLibraryPutThem) {
  {
    BLHANDLE r = BLCreateFile(Sample("test_CanMessage.blf").c_str(), BL_GENERIC_READ);
    VBLCANMessage m{};
    ASSERT_TRUE(BLPeekObject(r, &m.mHeader.mBase));
    ASSERT_TRUE(BLReadObject(r, &m.mHeader.mBase));
    EXPECT_EQ(m.mHeader.mObjectFlags, 2u);
    EXPECT_EQ(m.mHeader.mClientIndex, 0x1111);
    EXPECT_EQ(m.mHeader.mObjectTimeStamp, 0x2222222222222222u);
    EXPECT_EQ(m.mChannel, 0x1111);
    EXPECT_EQ(m.mFlags, 0x22);
    // 0x33 is 51, more than the 8 data bytes, yet it comes back as stored: the reader does not
    // lower it as it does the FlexRay data count below.
    EXPECT_EQ(m.mDLC, 0x33);
    EXPECT_EQ(m.mID, 0x44444444u);
    EXPECT_EQ(m.mData[0], 0x55);
    EXPECT_EQ(m.mData[7], 0xCC);
    BLCloseHandle(r);
  }
  {
    BLHANDLE r = BLCreateFile(Sample("test_EthernetFrame.blf").c_str(), BL_GENERIC_READ);
    VBLEthernetFrame e{};
    ASSERT_TRUE(BLPeekObject(r, &e.mHeader.mBase));
    ASSERT_TRUE(BLReadObject(r, &e.mHeader.mBase));
    EXPECT_EQ(e.mSourceAddress[0], 0x11);
    EXPECT_EQ(e.mChannel, 0x7777);
    EXPECT_EQ(e.mDestinationAddress[5], 0xDD);
    EXPECT_EQ(e.mDir, 0xEEEE);
    EXPECT_EQ(e.mType, 0xFFFF);
    EXPECT_EQ(e.mTPID, 0x1111);
    EXPECT_EQ(e.mTCI, 0x2222);
    ASSERT_EQ(e.mPayLoadLength, 3);
    EXPECT_EQ(e.mPayLoad[2], 6);
    // The same record takes the second frame, so the payload is released first; the next read
    // would overwrite the only pointer to it.
    BLFreeObject(r, &e.mHeader.mBase);
    // The second frame follows three padding bytes.
    ASSERT_TRUE(BLPeekObject(r, &e.mHeader.mBase));
    ASSERT_TRUE(BLReadObject(r, &e.mHeader.mBase));
    EXPECT_EQ(e.mChannel, 0x7777);
    BLFreeObject(r, &e.mHeader.mBase);
    BLCloseHandle(r);
  }
  {
    BLHANDLE r = BLCreateFile(Sample("test_Most150AllocTab.blf").c_str(), BL_GENERIC_READ);
    VBLMost150AllocTab t{};
    ASSERT_TRUE(BLPeekObject(r, &t.mHeader.mBase));
    ASSERT_TRUE(BLReadObject(r, &t.mHeader.mBase));
    EXPECT_EQ(t.mChannel, 0x1111);
    // Fatal on failure, since the table is read only if it has its three bytes.
    ASSERT_EQ(t.mLength, 3);
    EXPECT_EQ(t.mTableData[0], 4);
    BLFreeObject(r, &t.mHeader.mBase);
    BLCloseHandle(r);
  }
  {
    // The test pattern's data count 0xBBBB is lowered to the 254 bytes the
    // 370-byte object holds.
    BLHANDLE r = BLCreateFile(Sample("test_FlexRayVFrReceiveMsgEx.blf").c_str(), BL_GENERIC_READ);
    // The record has 376 bytes and starts zeroed. The object fills 370 of them, which leaves 6
    // that the file has no data for.
    VBLFlexRayVFrReceiveMsgEx f{};
    ASSERT_TRUE(BLPeekObject(r, &f.mHeader.mBase));
    ASSERT_TRUE(BLReadObject(r, &f.mHeader.mBase));
    EXPECT_EQ(f.mDataCount, 254);
    EXPECT_EQ(f.mChannel, 0x1111);
    EXPECT_EQ(f.mReserved2[0], 0);  // beyond the object: zero
    BLCloseHandle(r);
  }
  {
    BLHANDLE r = BLCreateFile(Sample("test_Most150Message.blf").c_str(), BL_GENERIC_READ);
    VBLMost150Message m{};
    ASSERT_TRUE(BLPeekObject(r, &m.mHeader.mBase));
    ASSERT_TRUE(BLReadObject(r, &m.mHeader.mBase));
    EXPECT_EQ(m.mHeader.mTimeStampStatus, 0x22);
    // The two timestamps differ, so a reader that swapped them or filled both from one would fail
    // here.
    EXPECT_EQ(m.mHeader.mObjectTimeStamp, 0x4444444444444444u);
    EXPECT_EQ(m.mHeader.mOriginalTimeStamp, 0x5555555555555555u);
    EXPECT_EQ(m.mChannel, 0x1111);
    EXPECT_EQ(m.mSourceAdr, 0x44444444u);
    EXPECT_EQ(m.mDestAdr, 0x55555555u);
    EXPECT_EQ(m.mCRC, 0xAAAAu);
    EXPECT_EQ(m.mPIndex, 0xEE);
    ASSERT_EQ(m.mMsgLen, 3u);
    EXPECT_EQ(m.mMsg[0], 4);
    BLFreeObject(r, &m.mHeader.mBase);
    BLCloseHandle(r);
  }
}

}  // namespace
