// Small helpers shared by the BLF library tests: temporary paths, record
// headers, and walking a file with the reading entry points.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "binlog/binlog.h"

namespace blftest {

inline std::filesystem::path TempDir() {
  auto dir = std::filesystem::temp_directory_path() / "binlog-tests";
  // An existing folder is no error here, so each call may run this; a real failure throws and
  // fails the test.
  std::filesystem::create_directories(dir);
  return dir;
}

// Files made by this process, removed when it ends.
inline std::vector<std::string>& CreatedFiles() {
  static std::vector<std::string> files;
  // The handler is registered after the vector is constructed, so at exit it runs before the
  // vector is destroyed. Swapping the two statics would let it walk a dead list.
  static const bool registered = [] {
    std::atexit([] {
      // The error_code overload keeps a file that is already gone or cannot be removed from
      // throwing during exit.
      std::error_code ignored;
      for (const auto& f : CreatedFiles()) std::filesystem::remove(f, ignored);
    });
    return true;
  }();
  (void)registered;
  return files;
}

// A fresh file name per test, so tests can run in parallel.
inline std::string TempFile(const std::string& stem) {
  // There is a current test only while one runs, so this must not be called from a static
  // initializer.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + stem + ".blf";
  // Parameterized tests have slashes in their names: "Levels/ExternalReaders" with
  // "PythonCanSeesTheFrames/0" and stem "interop0" becomes
  // Levels_ExternalReaders_PythonCanSeesTheFrames_0_interop0.blf.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string path = (TempDir() / name).string();
  CreatedFiles().push_back(path);
  return path;
}

// The size is that of the whole object including trailing data, as in 72 + 5 for a MOST150 message
// with 5 bytes. Fields not set here keep their value, so callers pass zeroed records.
inline void SetHeader(VBLObjectHeader& h, uint32_t type, uint32_t size, uint64_t time) {
  h.mBase.mSignature = BL_OBJ_SIGNATURE;
  h.mBase.mHeaderSize = BL_HEADER_SIZE;
  h.mBase.mHeaderVersion = 1;
  h.mBase.mObjectSize = size;
  h.mBase.mObjectType = type;
  h.mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
  h.mObjectTimeStamp = time;
}

inline void SetHeader(VBLObjectHeader2& h, uint32_t type, uint32_t size, uint64_t time) {
  h.mBase.mSignature = BL_OBJ_SIGNATURE;
  h.mBase.mHeaderSize = BL_HEADER2_SIZE;
  h.mBase.mHeaderVersion = 1;
  h.mBase.mObjectSize = size;
  h.mBase.mObjectType = type;
  h.mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
  h.mTimeStampStatus = 1;
  h.mObjectTimeStamp = time;
  h.mOriginalTimeStamp = time;
}

inline VBLCANMessage MakeCan(uint16_t channel, uint32_t id, uint8_t dlc, uint64_t time) {
  VBLCANMessage m{};
  SetHeader(m.mHeader, BL_OBJ_TYPE_CAN_MESSAGE, sizeof m, time);
  m.mChannel = channel;
  m.mID = id;
  m.mDLC = dlc;
  // The bytes count up from the low byte of the id, so a reader's output can be checked per frame:
  // id 0x16F gives 6f 70 71 up to 76.
  for (int i = 0; i < 8; ++i) m.mData[i] = static_cast<uint8_t>(id + i);
  return m;
}

inline SYSTEMTIME MakeTime(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

// The base headers of every object, walked with peek and skip.
inline std::vector<VBLObjectHeaderBase> PeekAll(const std::string& path) {
  // A file that cannot be opened gives an empty list, the same as a file without objects.
  std::vector<VBLObjectHeaderBase> out;
  BLHANDLE h = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  if (h == BL_INVALID_HANDLE_VALUE) return out;
  VBLObjectHeaderBase base{};
  while (BLPeekObject(h, &base)) {
    out.push_back(base);
    // Peeking alone stays on the object, so the skip is what moves the loop on; a failed skip ends
    // it.
    if (!BLSkipObject(h, &base)) break;
  }
  BLCloseHandle(h);
  return out;
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The shared reference folder: $QLV_SHARED_DIR, else the one beside the
// source tree.
inline std::string SharedDir() {
  const char* dir = std::getenv("QLV_SHARED_DIR");
  // A variable that is set but empty counts as unset.
  if (dir != nullptr && *dir != '\0') return dir;
  return QLV_DEFAULT_SHARED_DIR;
}

}  // namespace blftest
