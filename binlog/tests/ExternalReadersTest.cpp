// Independent readers (python-can, tshark) see in our files the frames we
// wrote: ids, data, channels and times. Skipped when a reader is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "BlfTestSupport.h"

namespace {

using namespace blftest;

// Measurement start 2024-05-06 07:08:09.123; with TZ=UTC the readers turn
// it into this epoch time.
constexpr double kStartEpoch = 1714979289.123;

// tshark prints nanoseconds exactly: start + offset as "seconds.nanoseconds".
std::string TsharkTime(uint64_t offsetNs) {
  // Integer arithmetic keeps all nine digits; a double of this size resolves only about 0.24
  // microseconds. An offset of 1500000 gives 1714979289.124500000.
  const uint64_t ns = 1714979289123000000ull + offsetNs;
  char text[40];
  std::snprintf(text, sizeof text, "%llu.%09llu", static_cast<unsigned long long>(ns / 1000000000),
                static_cast<unsigned long long>(ns % 1000000000));
  return text;
}

// Returns what the command prints to standard output. The exit status is dropped, so a command
// that cannot be started looks like one that printed nothing.
std::string Shell(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Empty lines are left out, so the trailing newline of a command's output does not change the line
// counts the tests check.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The frames every reader must see, plus objects no outside reader shows
// (an environment string) which must not disturb them. Objects are
// numerous enough to span several containers, so split objects are read too.
std::string WriteInteropFile(uint32_t level) {
  // The level is part of the name, which keeps the files of the two parameter values apart.
  const std::string path = TempFile("interop" + std::to_string(level));
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  EXPECT_NE(w, BL_INVALID_HANDLE_VALUE);
  BLSetApplication(w, 0, 1, 0, 0);
  BLSetWriteOptions(w, level, 0);
  const SYSTEMTIME start = MakeTime(2024, 5, 6, 7, 8, 9, 123);
  BLSetMeasurementStartTime(w, &start);

  VBLCANMessage a = MakeCan(1, 0x123, 3, 0);
  a.mData[0] = 0xDE, a.mData[1] = 0xAD, a.mData[2] = 0x01;
  BLWriteObject(w, &a.mHeader.mBase);

  char name[] = "QLV_Debug";
  uint8_t text[] = {'L', 'o', 'g'};
  VBLEnvironmentVariable env{};
  // The size is the 48-byte fixed part plus 9 name bytes, without the terminating zero, plus 3
  // data bytes.
  SetHeader(env.mHeader, BL_OBJ_TYPE_ENV_STRING, 48 + 9 + 3, 1000);
  env.mNameLength = 9, env.mDataLength = 3, env.mName = name, env.mData = text;
  BLWriteObject(w, &env.mHeader.mBase);

  // Bit 31 marks the extended id, so the readers show 0x1ABCDE, which is 1752286 in decimal.
  VBLCANMessage b = MakeCan(2, 0x801ABCDEu, 0, 1500000);  // extended remote frame, 1.5 ms
  b.mFlags = BL_CAN_MSG_FLAG_RTR;
  BLWriteObject(w, &b.mHeader.mBase);

  VBLCANMessage c = MakeCan(3, 0x7FF, 8, 2000000000);  // transmitted, 2 s
  c.mFlags = BL_CAN_MSG_FLAG_TX;
  BLWriteObject(w, &c.mHeader.mBase);

  VBLCANFDMessage64 fd{};
  SetHeader(fd.mHeader, BL_OBJ_TYPE_CAN_FD_MESSAGE_64, sizeof fd, 3000000000ull);
  fd.mChannel = 1;
  fd.mID = 0x98DAF110u;
  // Length code 11 stands for 20 bytes in CAN FD, so it has to agree with the valid byte count
  // below.
  fd.mDLC = 11;
  fd.mValidDataBytes = 20;
  fd.mFlags = BL_CANFD64_FLAG_EDL | BL_CANFD64_FLAG_BRS;
  for (int i = 0; i < 20; ++i) fd.mData[i] = static_cast<uint8_t>(0xA0 + i);
  BLWriteObject(w, &fd.mHeader.mBase);

  // An error frame: python-can shows it (tshark of this version does not).
  VBLCANErrorFrameExt err{};
  SetHeader(err.mHeader, BL_OBJ_TYPE_CAN_ERROR_EXT, sizeof err, 3500000000ull);
  err.mChannel = 2;
  err.mFlags = 14;
  err.mECC = 4;
  err.mDLC = 2;
  err.mID = 0x321;
  err.mData[0] = 0xAA, err.mData[1] = 0xBB;
  BLWriteObject(w, &err.mHeader.mBase);

  // Many frames after them: several containers.
  for (uint32_t i = 0; i < 6000; ++i) {
    // Ids cycle through 0x100 to 0x1FF, one microsecond apart. The last frame, number 5999, has id
    // 0x100 + 111 = 0x16F and time 4.005999 s, which both tests check.
    VBLCANMessage m = MakeCan(4, 0x100 + i % 0x100, 8, 4000000000ull + i * 1000ull);
    BLWriteObject(w, &m.mHeader.mBase);
  }

  uint8_t payload[46] = {0x45, 0x00};
  VBLEthernetFrame eth{};
  // The payload bytes are stored with the object, so the size is 64 + 46 = 110 and not the size of
  // the struct, which holds only a pointer.
  SetHeader(eth.mHeader, BL_OBJ_TYPE_ETHERNET_FRAME, 64 + sizeof payload, 5000000000ull);
  eth.mChannel = 2;
  const uint8_t src[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
  const uint8_t dst[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  std::memcpy(eth.mSourceAddress, src, 6);
  std::memcpy(eth.mDestinationAddress, dst, 6);
  eth.mType = 0x88B5;  // local experimental EtherType: no further dissection
  eth.mPayLoadLength = sizeof payload;
  eth.mPayLoad = payload;
  BLWriteObject(w, &eth.mHeader.mBase);

  VBLLINMessage lin{};
  SetHeader(lin.mHeader, BL_OBJ_TYPE_LIN_MESSAGE, sizeof lin, 6000000000ull);
  lin.mChannel = 1;
  lin.mID = 0x15;
  lin.mDLC = 2;
  lin.mData[0] = 0x11, lin.mData[1] = 0x22;
  BLWriteObject(w, &lin.mHeader.mBase);

  // Records no outside reader of this version decodes must not disturb
  // the others; FlexRay is shown by tshark.
  uint8_t most[5] = {1, 2, 3, 4, 5};
  VBLMost150Message m150{};
  // Five message bytes follow the 72-byte fixed part, and the size has to say so.
  SetHeader(m150.mHeader, BL_OBJ_TYPE_MOST_150_MESSAGE, 72 + 5, 6500000000ull);
  m150.mMsgLen = 5;
  m150.mMsg = most;
  BLWriteObject(w, &m150.mHeader.mBase);

  VBLFlexRayVFrReceiveMsgEx fr{};
  SetHeader(fr.mHeader, BL_OBJ_TYPE_FR_RCVMESSAGE_EX, sizeof fr, 7000000000ull);
  fr.mChannel = 1;
  fr.mVersion = 1;
  fr.mChannelMask = 1;
  fr.mFrameId = 5;
  fr.mHeaderCrc1 = 0x28F;
  fr.mByteCount = 4;
  fr.mDataCount = 4;
  fr.mCycle = 5;
  fr.mFrameFlags = 0x8006;
  fr.mFrameCRC = 0x123456;
  fr.mDataBytes[0] = 0x11, fr.mDataBytes[1] = 0x22, fr.mDataBytes[2] = 0x33, fr.mDataBytes[3] = 0x44;
  BLWriteObject(w, &fr.mHeader.mBase);

  // The file must be closed before its path is handed out, since the readers are separate
  // processes that open it from disk.
  EXPECT_TRUE(BLCloseHandle(w));
  return path;
}

// The parameter is the compression level the file is written with.
class ExternalReaders : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ExternalReaders, PythonCanSeesTheFrames) {
  // Only the exact answer "ok" counts, so a missing interpreter and a failing import both lead to
  // the skip.
  if (Shell("/usr/bin/python3 -c 'import can; print(\"ok\")' 2>/dev/null") != "ok\n")
    GTEST_SKIP() << "python3-can not installed (/usr/bin/python3 -c 'import can' failed)";
  const std::string path = WriteInteropFile(GetParam());
  const std::string script =
      "import can,sys\n"
      "for m in can.BLFReader(sys.argv[1]):\n"
      "  print('%x %d %d %d %d %d %d %s %.6f %d' % (m.arbitration_id, m.is_extended_id, m.is_remote_frame,"
      " m.is_fd, m.bitrate_switch, m.channel, m.dlc, m.data.hex(), m.timestamp, m.is_rx), m.is_error_frame)\n";
  // Errors are merged into the output so that a Python traceback shows up as the first line in the
  // failure message below.
  const auto lines = Lines(Shell("TZ=UTC /usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>&1"));
  // Five single frames, the error frame among them, plus the 6000 in the loop. The environment
  // string and the Ethernet, LIN, MOST and FlexRay objects give no line.
  ASSERT_EQ(lines.size(), 6005u) << (lines.empty() ? "" : lines[0]);
  char expect[200];
  std::snprintf(expect, sizeof expect, "123 0 0 0 0 0 3 dead01 %.6f 1 False", kStartEpoch);
  EXPECT_EQ(lines[0], expect);
  // python-can counts channels from 0, so channel 2 appears as 1. The two spaces surround the
  // empty data of the remote frame.
  std::snprintf(expect, sizeof expect, "1abcde 1 1 0 0 1 0  %.6f 1 False", kStartEpoch + 0.0015);
  EXPECT_EQ(lines[1], expect);
  // The transmit flag turns the receive column to 0; the other frames show 1.
  std::snprintf(expect, sizeof expect, "7ff 0 0 0 0 2 8 ff00010203040506 %.6f 0 False", kStartEpoch + 2);
  EXPECT_EQ(lines[2], expect);
  std::snprintf(expect, sizeof expect, "18daf110 1 0 1 1 0 20 a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3 %.6f 1 False",
                kStartEpoch + 3);
  EXPECT_EQ(lines[3], expect);
  std::snprintf(expect, sizeof expect, "321 0 0 0 0 1 2 aabb %.6f 1 True", kStartEpoch + 3.5);
  EXPECT_EQ(lines[4], expect);
  // The last of the many frames, after several container borders.
  std::snprintf(expect, sizeof expect, "16f 0 0 0 0 3 8 6f70717273747576 %.6f 1 False", kStartEpoch + 4 + 5999e-6);
  // Index 6004 is the five frames before the loop plus loop index 5999.
  EXPECT_EQ(lines[6004], expect);
}

TEST_P(ExternalReaders, TsharkSeesTheFrames) {
  if (Shell("command -v tshark").empty()) GTEST_SKIP() << "tshark not installed";
  const std::string path = WriteInteropFile(GetParam());
  const auto lines = Lines(Shell(
      "TZ=UTC tshark -r '" + path +
      "' -T fields -E separator=, -e frame.time_epoch -e frame.interface_name -e frame.packet_flags_direction"
      " -e can.id -e can.len -e can.flags.xtd -e can.flags.rtr -e eth.src -e eth.type -e lin.frame_id -e data.data"
      " -e flexray.fid -e flexray.cc 2>/dev/null"));
  // Four CAN frames, 6000 from the loop, then one each of Ethernet, LIN and FlexRay. The error
  // frame, the environment string and the MOST object give no line.
  ASSERT_EQ(lines.size(), 6007u) << (lines.empty() ? "" : lines[0]);
  char expect[300];
  // tshark prints ids in decimal, so 0x123 becomes 291, and fields a frame does not have stay
  // empty between the commas.
  std::snprintf(expect, sizeof expect, "%s,CAN-1,0x00000001,291,3,0,0,,,,dead01,,", TsharkTime(0).c_str());
  EXPECT_EQ(lines[0], expect);
  std::snprintf(expect, sizeof expect, "%s,CAN-2,0x00000001,1752286,0,1,1,,,,,,", TsharkTime(1500000).c_str());
  EXPECT_EQ(lines[1], expect);
  // Direction 2 means outbound, from the transmit flag; the received frames show 1.
  std::snprintf(expect, sizeof expect, "%s,CAN-3,0x00000002,2047,8,0,0,,,,ff00010203040506,,",
                TsharkTime(2000000000ull).c_str());
  EXPECT_EQ(lines[2], expect);
  std::snprintf(expect, sizeof expect,
                "%s,CAN-1,0x00000001,417001744,20,1,0,,,,a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3,,",
                TsharkTime(3000000000ull).c_str());
  EXPECT_EQ(lines[3], expect);
  std::snprintf(expect, sizeof expect, "%s,CAN-4,0x00000001,367,8,0,0,,,,6f70717273747576,,",
                TsharkTime(4005999000ull).c_str());
  // One index lower than in the python-can test, because the error frame is absent here.
  EXPECT_EQ(lines[6003], expect);
  // Searching backwards from position 0 can match only at the start, so this checks the time and
  // interface prefix.
  EXPECT_EQ(lines[6004].rfind(TsharkTime(5000000000ull) + ",ETH-2,", 0), 0u) << lines[6004];
  EXPECT_NE(lines[6004].find("02:00:00:00:00:01,0x88b5,"), std::string::npos) << lines[6004];
  EXPECT_EQ(lines[6005].rfind(TsharkTime(6000000000ull) + ",LIN-1,", 0), 0u) << lines[6005];
  // The id and the two data bytes stand side by side, and the empty FlexRay columns end the line.
  EXPECT_NE(lines[6005].find(",0x15,1122,,"), std::string::npos) << lines[6005];
  // The MOST object is skipped; the FlexRay frame shows its slot and cycle.
  EXPECT_EQ(lines[6006].rfind(TsharkTime(7000000000ull) + ",FR-1,", 0), 0u) << lines[6006];
  EXPECT_NE(lines[6006].find(",11223344,5,5"), std::string::npos) << lines[6006];
}

// Level 0 writes stored containers and level 6 compressed ones, so both forms are put before each
// reader.
INSTANTIATE_TEST_SUITE_P(Levels, ExternalReaders, ::testing::Values(0u, 6u));

}  // namespace
