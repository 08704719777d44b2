// File-level layout: containers, header figures at close, statistics.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <vector>

#include "BlfTestSupport.h"
#include "qlv/platform/Bytes.h"

namespace {

using namespace blftest;
using qlv::platform::LoadLE16;
using qlv::platform::LoadLE32;
using qlv::platform::LoadLE64;

struct Container {
  uint64_t offset;
  uint32_t size;
  uint16_t method;
  uint32_t uncompressed;
};

// Walks the top level of a file the way an outside reader does: containers
// back to back, each followed by (size mod 4) padding bytes.
std::vector<Container> Containers(const std::vector<uint8_t>& file) {
  std::vector<Container> out;
  uint64_t pos = 144;
  while (pos + 32 <= file.size()) {
    const uint8_t* p = file.data() + pos;
    EXPECT_EQ(LoadLE32(p), BL_OBJ_SIGNATURE) << "at " << pos;
    EXPECT_EQ(LoadLE32(p + 12), BL_OBJ_TYPE_LOG_CONTAINER);
    Container c{pos, LoadLE32(p + 8), LoadLE16(p + 16), LoadLE32(p + 24)};
    out.push_back(c);
    pos += c.size + c.size % 4;
  }
  EXPECT_EQ(pos, file.size());
  return out;
}

class ManyObjects : public ::testing::TestWithParam<uint32_t> {};

// 120000 CAN messages (about 6 MB of stream) at level 0 and 6: 128 KiB
// containers with objects cut at their borders, every object read back in
// order, and header figures that match the file.
TEST_P(ManyObjects, ContainersAndHeaderFiguresMatchTheFile) {
  const uint32_t level = GetParam();
  const std::string path = TempFile("many");
  constexpr uint32_t kCount = 120000;
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  ASSERT_TRUE(BLSetApplication(w, 0, 1, 0, 0));
  ASSERT_TRUE(BLSetWriteOptions(w, level, 0));
  const SYSTEMTIME start = MakeTime(2024, 2, 28, 23, 59, 59, 500);
  ASSERT_TRUE(BLSetMeasurementStartTime(w, &start));
  for (uint32_t i = 0; i < kCount; ++i) {
    VBLCANMessage m = MakeCan(static_cast<uint16_t>(1 + i % 4), i, 8, uint64_t{i} * 10000);
    ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  }
  EXPECT_FALSE(BLSetWriteOptions(w, 1, 0)) << "level is fixed once objects are written";
  ASSERT_TRUE(BLCloseHandle(w));

  const auto file = ReadBytes(path);
  ASSERT_GE(file.size(), 144u);
  const auto containers = Containers(file);
  const uint64_t stream = uint64_t{kCount} * 48;
  ASSERT_EQ(containers.size(), (stream + 131071) / 131072);
  uint64_t uncompressed = 144;
  for (size_t i = 0; i < containers.size(); ++i) {
    EXPECT_EQ(containers[i].method, level == 0 ? 0 : 2);
    EXPECT_EQ(containers[i].uncompressed, i + 1 < containers.size() ? 131072u : stream % 131072);
    uncompressed += 32 + containers[i].uncompressed;
  }
  EXPECT_EQ(LoadLE32(file.data()), 0x47474F4Cu);  // "LOGG"
  EXPECT_EQ(LoadLE32(file.data() + 4), 144u);
  EXPECT_EQ(file[13], level);
  EXPECT_EQ(file[14], 1);
  EXPECT_EQ(LoadLE64(file.data() + 16), file.size());
  EXPECT_EQ(LoadLE64(file.data() + 24), uncompressed);
  EXPECT_EQ(LoadLE32(file.data() + 32), kCount);
  EXPECT_EQ(LoadLE16(file.data() + 40), 2024);
  EXPECT_EQ(LoadLE16(file.data() + 54), 500);
  // Last object at 1.19999 s after 23:59:59.500 on 28 Feb 2024 (a leap
  // year): 29 Feb, 00:00:00.699, a Thursday.
  const uint8_t* last = file.data() + 56;
  EXPECT_EQ(LoadLE16(last + 2), 2);
  EXPECT_EQ(LoadLE16(last + 4), 4);
  EXPECT_EQ(LoadLE16(last + 6), 29);
  EXPECT_EQ(LoadLE16(last + 8), 0);
  EXPECT_EQ(LoadLE16(last + 12), 0);
  EXPECT_EQ(LoadLE16(last + 14), 699);

  BLHANDLE r = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  ASSERT_NE(r, BL_INVALID_HANDLE_VALUE);
  VBLCANMessage m{};
  uint32_t n = 0;
  while (BLPeekObject(r, &m.mHeader.mBase)) {
    ASSERT_TRUE(BLReadObject(r, &m.mHeader.mBase));
    ASSERT_EQ(m.mID, n);
    ASSERT_EQ(m.mHeader.mObjectTimeStamp, uint64_t{n} * 10000);
    ASSERT_EQ(m.mData[7], static_cast<uint8_t>(n + 7));
    ++n;
  }
  EXPECT_EQ(n, kCount);
  VBLFileStatisticsEx stats{};
  stats.mStatisticsSize = sizeof stats;
  ASSERT_TRUE(BLGetFileStatisticsEx(r, &stats));
  EXPECT_EQ(stats.mObjectCount, kCount);
  EXPECT_EQ(stats.mObjectsRead, kCount);
  EXPECT_EQ(stats.mFileSize, file.size());
  EXPECT_EQ(stats.mUncompressedFileSize, uncompressed);
  EXPECT_EQ(stats.mMeasurementStartTime.wDay, 28);
  EXPECT_EQ(stats.mCompressionLevel, level);
  BLCloseHandle(r);
}

INSTANTIATE_TEST_SUITE_P(Levels, ManyObjects, ::testing::Values(0u, 6u));

TEST(FileLayout, EmptyFileIsAHeaderOnly) {
  const std::string path = TempFile("empty");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  ASSERT_TRUE(BLCloseHandle(w));
  const auto file = ReadBytes(path);
  ASSERT_EQ(file.size(), 144u);
  EXPECT_EQ(LoadLE64(file.data() + 16), 144u);
  EXPECT_EQ(LoadLE64(file.data() + 24), 144u);
  EXPECT_EQ(LoadLE32(file.data() + 32), 0u);
  EXPECT_TRUE(PeekAll(path).empty());
}

// While a writer has its file open, the file begins with the header the
// library writes at its creation, byte for byte as below; it is how a file
// of a writer that died is told from any finished one. The close replaces
// it (here: another application version), and a file that is no BLF file,
// or shorter than a header, is never taken for one.
TEST(FileLayout, UnfinishedFileBeginsWithTheCreationHeader) {
  std::vector<uint8_t> expected(144, 0);
  const uint8_t head[] = {
      'L', 'O', 'G', 'G',                  // signature
      144, 0, 0, 0,                        // header size
      0x40, 0x42, 0x0F, 0x00,              // API number 1000000 (1.0.0.0)
      0, 0, 0, 0,                          // application id, compression level, major, minor
      144, 0, 0, 0, 0, 0, 0, 0,            // file size
      144, 0, 0, 0, 0, 0, 0, 0,            // uncompressed size
      0, 0, 0, 0,                          // object count
      0, 0, 0, 0,                          // application build
  };                                       // then two zero times, no restore points, reserved
  std::copy(std::begin(head), std::end(head), expected.begin());

  const std::string path = TempFile("unfinished");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  ASSERT_TRUE(BLSetApplication(w, 0, 1, 0, 0));
  ASSERT_TRUE(BLSetWriteOptions(w, 6, 0));
  for (uint32_t i = 0; i < 5000; ++i) {  // some containers reach the file
    VBLCANMessage m = MakeCan(1, i, 8, i);
    ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  }
  ASSERT_TRUE(BLFlushFileBuffers(w, BL_FLUSH_STREAM));
  std::vector<uint8_t> open = ReadBytes(path);
  ASSERT_GT(open.size(), 144u);
  EXPECT_EQ(std::vector<uint8_t>(open.begin(), open.begin() + 144), expected);
  EXPECT_EQ(BLIsUnfinishedFileHead(open.data(), open.size()), 1);
  EXPECT_EQ(BLIsUnfinishedFileHead(open.data(), 144), 1);
  EXPECT_EQ(BLIsUnfinishedFileHead(open.data(), 143), 0);
  EXPECT_EQ(BLIsUnfinishedFileHead(nullptr, 144), 0);
  ASSERT_TRUE(BLCloseHandle(w));

  const std::vector<uint8_t> closed = ReadBytes(path);
  EXPECT_EQ(BLIsUnfinishedFileHead(closed.data(), closed.size()), 0);
  std::vector<uint8_t> other = expected;
  for (size_t at : {size_t{0}, size_t{8}, size_t{32}, size_t{143}}) {
    SCOPED_TRACE(at);
    other = expected;
    other[at] ^= 1;
    EXPECT_EQ(BLIsUnfinishedFileHead(other.data(), other.size()), 0);
  }
}

// What the library leaves at a file's start, and nothing else, is its own:
// the creation header (also cut short, as a kill or a full disk leaves it
// while it is written) and a header a close completed for exactly the
// file's size. A header of another writer, or one with any field or
// reserved byte this library never writes, is not.
TEST(FileLayout, OwnFileHeadIsWhatTheLibraryLeavesThere) {
  const std::string path = TempFile("own");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  ASSERT_TRUE(BLSetApplication(w, 0, 1, 0, 0));
  ASSERT_TRUE(BLSetWriteOptions(w, 6, 0));
  for (uint32_t i = 0; i < 5000; ++i) {
    VBLCANMessage m = MakeCan(1, i, 8, i);
    ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  }
  ASSERT_TRUE(BLFlushFileBuffers(w, BL_FLUSH_STREAM));
  const std::vector<uint8_t> open = ReadBytes(path);
  ASSERT_TRUE(BLCloseHandle(w));
  const std::vector<uint8_t> closed = ReadBytes(path);
  ASSERT_GT(closed.size(), 144u);
  const auto changed = [](std::vector<uint8_t> bytes, size_t at) {
    bytes[at] ^= 0x10;
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint64_t fileSize;  // 0: the bytes' own size
    int own;
  };
  const Case cases[] = {
      {"open file", open, 0, 1},
      {"empty file", {}, 0, 1},
      {"creation header cut short", std::vector<uint8_t>(open.begin(), open.begin() + 100), 0, 1},
      {"closed file", closed, 0, 1},
      {"closed file grown", closed, closed.size() + 4, 0},
      {"closed file cut", closed, closed.size() - 4, 0},
      {"header only of a longer file", std::vector<uint8_t>(closed.begin(), closed.begin() + 100), closed.size(), 0},
      {"cut creation header changed", changed(std::vector<uint8_t>(open.begin(), open.begin() + 100), 40), 0, 0},
      {"signature", changed(closed, 0), 0, 0},
      {"header size", changed(closed, 4), 0, 0},
      {"API number", changed(closed, 8), 0, 0},
      {"restore points", changed(closed, 72), 0, 0},
      {"reserved byte", changed(closed, 143), 0, 0},
      {"compression level beyond 9", changed(closed, 13), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t fileSize = c.fileSize != 0 ? c.fileSize : c.bytes.size();
    EXPECT_EQ(BLIsOwnFileHead(c.bytes.data(), c.bytes.size(), fileSize), c.own);
  }
  EXPECT_EQ(BLIsOwnFileHead(nullptr, 0, 0), 1);
  EXPECT_EQ(BLIsOwnFileHead(nullptr, 144, 144), 0);
}

// Flushing emits what is pending as a short container; statistics while
// writing count every accepted object.
TEST(FileLayout, FlushEmitsAShortContainer) {
  const std::string path = TempFile("flush");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  VBLCANMessage m = MakeCan(1, 0x123, 3, 0);
  ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  ASSERT_TRUE(BLFlushFileBuffers(w, BL_FLUSH_STREAM));
  EXPECT_EQ(std::filesystem::file_size(path), 144u + 32 + 48);
  ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  VBLFileStatistics stats{};
  stats.mStatisticsSize = sizeof stats;
  ASSERT_TRUE(BLGetFileStatistics(w, &stats));
  EXPECT_EQ(stats.mObjectCount, 2u);
  ASSERT_TRUE(BLCloseHandle(w));
  EXPECT_EQ(PeekAll(path).size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(path), 144u + 2 * (32 + 48));
}

// A caller that declares a smaller statistics structure gets no byte beyond it.
TEST(FileLayout, StatisticsStayWithinTheDeclaredSize) {
  const std::string path = TempFile("stats");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  VBLFileStatisticsEx ex;
  std::memset(&ex, 0xAB, sizeof ex);
  ex.mStatisticsSize = sizeof(VBLFileStatistics);
  ASSERT_TRUE(BLGetFileStatisticsEx(w, &ex));
  EXPECT_EQ(ex.mFileSize, 144u);
  EXPECT_EQ(ex.mMeasurementStartTime.wYear, 0xABAB);
  ex.mStatisticsSize = 8;
  EXPECT_FALSE(BLGetFileStatisticsEx(w, &ex));
  BLCloseHandle(w);
}

}  // namespace

namespace {

// Objects outside any container (as very old writers put them) join the
// object stream as they are.
TEST(FileLayout, ObjectsOutsideContainersAreRead) {
  const std::string path = TempFile("bare");
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  for (uint32_t id : {5u, 6u}) {
    VBLCANMessage m = blftest::MakeCan(1, id, 8, id);
    ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  }
  ASSERT_TRUE(BLCloseHandle(w));
  auto bytes = blftest::ReadBytes(path);
  ASSERT_EQ(bytes.size(), 144u + 32 + 2 * 48);
  bytes.erase(bytes.begin() + 144, bytes.begin() + 144 + 32);  // drop the container header
  blftest::WriteBytes(path, bytes);

  BLHANDLE r = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  ASSERT_NE(r, BL_INVALID_HANDLE_VALUE);
  for (uint32_t id : {5u, 6u}) {
    VBLCANMessage m{};
    ASSERT_TRUE(BLPeekObject(r, &m.mHeader.mBase));
    ASSERT_TRUE(BLReadObject(r, &m.mHeader.mBase));
    EXPECT_EQ(m.mID, id);
  }
  VBLObjectHeaderBase end{};
  EXPECT_FALSE(BLPeekObject(r, &end));
  BLCloseHandle(r);
}

}  // namespace
