// Reading ahead on a thread changes nothing a caller sees: the same objects
// with the same bytes, the same figures of what was dropped or passed over
// at every step, on intact and damaged files alike; and a reader closed at
// any point stops its thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BlfReader.h"
#include "BlfTestSupport.h"
#include "Codec.h"
#include "qlv/platform/Bytes.h"
#include "qlv/platform/Cpu.h"

namespace {

using namespace blftest;
using binlog::BlfReader;

// CAN frames with, every 700 frames, an ENV_DATA object of 20000 bytes: far
// larger than the room the reader keeps in front of a container, so those
// that straddle two containers take the reader's other way of joining them.
std::string WriteMixedFile(const std::string& stem, uint32_t level) {
  const std::string path = TempFile(stem);
  BLHANDLE w = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
  EXPECT_NE(w, BL_INVALID_HANDLE_VALUE);
  BLSetWriteOptions(w, level, 0);
  std::vector<uint8_t> data(20000);
  char name[] = "blob";
  for (uint32_t i = 0; i < 12000; ++i) {
    if (i % 700 == 350) {
      for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7 + i);
      VBLEnvironmentVariable env{};
      SetHeader(env.mHeader, BL_OBJ_TYPE_ENV_DATA, static_cast<uint32_t>(48 + 4 + data.size()), i);
      env.mNameLength = 4;
      env.mDataLength = static_cast<uint32_t>(data.size());
      env.mName = name;
      env.mData = data.data();
      EXPECT_TRUE(BLWriteObject(w, &env.mHeader.mBase));
    }
    VBLCANMessage m = MakeCan(1, i, 8, i);
    EXPECT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  }
  EXPECT_TRUE(BLCloseHandle(w));
  return path;
}

// Everything a caller can see, object by object: the base header, the
// decoded contents (CAN frames and ENV_DATA), and the figures after each.
std::vector<std::string> Walk(const std::string& path, BlfReader::ReadAhead mode) {
  std::vector<std::string> seen;
  auto reader = BlfReader::Open(path.c_str(), mode);
  if (!reader) return {"no reader"};
  VBLObjectHeaderBase base{};
  while (reader->Peek(base)) {
    std::string line = std::to_string(base.mObjectType) + " " + std::to_string(base.mObjectSize);
    if (base.mObjectType == BL_OBJ_TYPE_CAN_MESSAGE) {
      VBLCANMessage m{};
      m.mHeader.mBase = base;
      if (!reader->Read(&m.mHeader.mBase, sizeof m)) return {"read failed"};
      line += " id " + std::to_string(m.mID) + " data " + std::to_string(qlv::platform::LoadLE64(m.mData));
    } else if (base.mObjectType == BL_OBJ_TYPE_ENV_DATA) {
      VBLEnvironmentVariable env{};
      env.mHeader.mBase = base;
      if (!reader->Read(&env.mHeader.mBase, sizeof env)) return {"read failed"};
      uint64_t sum = 0;
      for (uint32_t k = 0; k < env.mDataLength; ++k) sum = sum * 31 + env.mData[k];
      line += " env " + std::to_string(env.mDataLength) + " sum " + std::to_string(sum);
      binlog::FindRecord(base.mObjectType)->release(&env.mHeader.mBase);
    } else if (!reader->Skip()) {
      return {"skip failed"};
    }
    line += " skipped " + std::to_string(reader->SkippedBytes()) + " dropped " +
            std::to_string(reader->DroppedContainers());
    seen.push_back(line);
  }
  seen.push_back("end skipped " + std::to_string(reader->SkippedBytes()) + " dropped " +
                 std::to_string(reader->DroppedContainers()) + " objects " +
                 std::to_string(reader->ObjectsRead()));
  return seen;
}

struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>& bytes);
};

// Offset of the n-th top-level object (0: the first container).
size_t TopLevelOffset(const std::vector<uint8_t>& bytes, int n) {
  size_t at = 144;
  for (int i = 0; i < n; ++i) {
    const uint32_t size = qlv::platform::LoadLE32(bytes.data() + at + 8);
    at += size + size % 4;
  }
  return at;
}

const Damage kDamages[] = {
    {"intact", [](std::vector<uint8_t>&) {}},
    {"cut inside the third container",
     [](std::vector<uint8_t>& b) { b.resize(TopLevelOffset(b, 2) + 5000); }},
    {"cut inside a container header", [](std::vector<uint8_t>& b) { b.resize(TopLevelOffset(b, 3) + 20); }},
    {"cut after a few bytes of the last object", [](std::vector<uint8_t>& b) { b.erase(b.end() - 30, b.end()); }},
    {"payload of the second container garbled",
     [](std::vector<uint8_t>& b) {
       const size_t at = TopLevelOffset(b, 1) + 32;
       for (size_t i = at + 40; i < at + 400; ++i) b[i] ^= 0x5A;
     }},
    {"size of the second container garbage",
     [](std::vector<uint8_t>& b) { qlv::platform::StoreLE32(b.data() + TopLevelOffset(b, 1) + 8, 0xFFFFFFF0u); }},
    {"signature of the third container lost",
     [](std::vector<uint8_t>& b) { b[TopLevelOffset(b, 2)] = 'X'; }},
    {"garbage between two containers",
     [](std::vector<uint8_t>& b) {
       const auto at = static_cast<std::ptrdiff_t>(TopLevelOffset(b, 2));
       b.insert(b.begin() + at, 37, uint8_t{0xA5});
     }},
};

class ReadAhead : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ReadAhead, SameObjectsAndFiguresAsReadingInline) {
  const uint32_t level = GetParam();
  const std::string clean = WriteMixedFile("mixed", level);
  const auto original = ReadBytes(clean);
  // Level 0: also damage inside the object stream (a stored payload is
  // the stream itself): a garbage object size in the first container.
  std::vector<Damage> damages(std::begin(kDamages), std::end(kDamages));
  if (level == 0) {
    damages.push_back({"object size in the stream garbage", [](std::vector<uint8_t>& b) {
                         qlv::platform::StoreLE32(b.data() + 144 + 32 + 48 * 10 + 8, 0x7FFFFFF0u);
                       }});
  }
  const std::string path = TempFile("damaged");
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    auto bytes = original;
    d.apply(bytes);
    WriteBytes(path, bytes);
    const auto inline_ = Walk(path, BlfReader::ReadAhead::Off);
    const auto ahead = Walk(path, BlfReader::ReadAhead::On);
    ASSERT_GT(inline_.size(), 100u);
    ASSERT_EQ(ahead.size(), inline_.size());
    for (size_t i = 0; i < inline_.size(); ++i) ASSERT_EQ(ahead[i], inline_[i]) << "object " << i;
  }
  // The intact file: every object, nothing passed over.
  const auto all = Walk(clean, BlfReader::ReadAhead::On);
  EXPECT_EQ(all.back(), "end skipped 0 dropped 0 objects 12017");
}

INSTANTIATE_TEST_SUITE_P(Levels, ReadAhead, ::testing::Values(0u, 6u));

// By default a small file is read without a thread, a large one (with more
// than one processor) with one.
TEST(ReadAheadAuto, OnlyForFilesLargeEnoughToGain) {
  const std::string small = TempFile("auto-small");
  BLHANDLE w = BLCreateFile(small.c_str(), BL_GENERIC_WRITE);
  ASSERT_NE(w, BL_INVALID_HANDLE_VALUE);
  for (uint32_t i = 0; i < 100; ++i) {
    VBLCANMessage m = MakeCan(1, i, 8, i);
    ASSERT_TRUE(BLWriteObject(w, &m.mHeader.mBase));
  }
  ASSERT_TRUE(BLCloseHandle(w));
  const std::string large = WriteMixedFile("auto-large", 0);
  ASSERT_GE(ReadBytes(large).size(), BlfReader::kAheadFileSize);
  auto reader = BlfReader::Open(small.c_str());
  ASSERT_TRUE(reader);
  EXPECT_FALSE(reader->ReadsAhead());
  VBLObjectHeaderBase base{};
  uint32_t objects = 0;
  while (reader->Peek(base) && reader->Skip()) ++objects;
  EXPECT_EQ(objects, 100u);
  reader = BlfReader::Open(large.c_str());
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->ReadsAhead(), qlv::platform::UsableCpuCount() > 1);
}

// A reader closed anywhere (before the first object, in the middle, right
// after a damaged container) ends its thread and frees what it held; the
// sanitizer builds see a leak or a race, a hang stops the test.
TEST(ReadAheadStop, ClosingAtAnyPointEndsTheThread) {
  const std::string path = WriteMixedFile("stop", 6);
  auto bytes = ReadBytes(path);
  const size_t second = TopLevelOffset(bytes, 1) + 32;
  for (size_t i = second + 40; i < second + 400; ++i) bytes[i] ^= 0x5A;
  const std::string damaged = TempFile("stop-damaged");
  WriteBytes(damaged, bytes);
  for (const std::string& file : {path, damaged}) {
    for (int objects : {0, 1, 100, 3000, 6000, 1000000}) {
      SCOPED_TRACE(objects);
      auto reader = BlfReader::Open(file.c_str(), BlfReader::ReadAhead::On);
      ASSERT_TRUE(reader);
      for (int i = 0; i < objects && reader->Skip(); ++i) {
      }
      reader.reset();
    }
  }
}

}  // namespace
