// Helpers of the memory-file, zip, index-file and info-file tests: a fresh
// folder per test, whole-file reads and writes, and a builder of small zip
// archives with stored entries whose every field a test can set or damage.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

#include "qlv/platform/Bytes.h"

namespace qlv::ziptest {

using Bytes = std::vector<uint8_t>;

// A folder of its own under the test's temporary folder, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = (std::filesystem::temp_directory_path() / ("qlvzip_" + name)).string();
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
inline void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}
inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline Bytes Pattern(size_t n, uint32_t seed = 1) {
  // Mildly compressible: runs of a pseudo-random byte.
  Bytes b(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    if (i % 7 == 0) x = x * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  return b;
}
inline Bytes Noise(size_t n, uint32_t seed = 7) {
  Bytes b(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b[i] = static_cast<uint8_t>(x);
  }
  return b;
}

// Builds an archive of stored (method 0) entries. Every field that the
// reader looks at can be overridden before Build().
struct ZipBuilder {
  struct Entry {
    Entry(std::string n, Bytes d, uint16_t m = 0) : name(std::move(n)), data(std::move(d)), method(m) {}
    std::string name;
    Bytes data;
    uint16_t method = 0;
    bool badCrc = false;
    // Central-directory overrides: when set, the 32-bit fields hold
    // 0xFFFFFFFF and centralExtra carries the real values.
    bool zip64Sizes = false;
    Bytes centralExtra;
  };
  std::vector<Entry> entries;
  std::string comment;
  int64_t countOverride = -1;     // entries field of the end record
  int64_t cdOffsetOverride = -1;  // offset field of the end record
  bool zip64Records = false;      // write zip64 end record and locator

  static void Put16(Bytes& b, uint16_t v) {
    uint8_t t[2];
    platform::StoreLE16(t, v);
    b.insert(b.end(), t, t + 2);
  }
  static void Put32(Bytes& b, uint32_t v) {
    uint8_t t[4];
    platform::StoreLE32(t, v);
    b.insert(b.end(), t, t + 4);
  }
  static void Put64(Bytes& b, uint64_t v) {
    uint8_t t[8];
    platform::StoreLE64(t, v);
    b.insert(b.end(), t, t + 8);
  }
  // A zip64 extended information field with the given size value and data.
  static Bytes Zip64Field(uint16_t sizeValue, const std::vector<uint64_t>& values) {
    Bytes b;
    Put16(b, 1);
    Put16(b, sizeValue);
    for (uint64_t v : values) Put64(b, v);
    return b;
  }
  static uint32_t Crc(const Bytes& d) {
    return static_cast<uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), d.data(), d.size()));
  }

  Bytes Build() const {
    Bytes out;
    std::vector<uint32_t> offsets;
    for (const Entry& e : entries) {
      offsets.push_back(static_cast<uint32_t>(out.size()));
      Put32(out, 0x04034b50);
      Put16(out, 20);
      Put16(out, 0);
      Put16(out, e.method);
      Put16(out, 0);
      Put16(out, 0);
      Put32(out, Crc(e.data) ^ (e.badCrc ? 1u : 0u));
      Put32(out, static_cast<uint32_t>(e.data.size()));
      Put32(out, static_cast<uint32_t>(e.data.size()));
      Put16(out, static_cast<uint16_t>(e.name.size()));
      Put16(out, 0);
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.insert(out.end(), e.data.begin(), e.data.end());
    }
    const uint64_t cdOffset = out.size();
    for (size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      Put32(out, 0x02014b50);
      Put16(out, 20);
      Put16(out, 20);
      Put16(out, 0);
      Put16(out, e.method);
      Put16(out, 0);
      Put16(out, 0);
      Put32(out, Crc(e.data) ^ (e.badCrc ? 1u : 0u));
      Put32(out, e.zip64Sizes ? 0xFFFFFFFFu : static_cast<uint32_t>(e.data.size()));
      Put32(out, e.zip64Sizes ? 0xFFFFFFFFu : static_cast<uint32_t>(e.data.size()));
      Put16(out, static_cast<uint16_t>(e.name.size()));
      Put16(out, static_cast<uint16_t>(e.centralExtra.size()));
      Put16(out, 0);
      Put16(out, 0);
      Put16(out, 0);
      Put32(out, 0);
      Put32(out, offsets[i]);
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.insert(out.end(), e.centralExtra.begin(), e.centralExtra.end());
    }
    const uint64_t cdSize = out.size() - cdOffset;
    if (zip64Records) {
      const uint64_t recPos = out.size();
      Put32(out, 0x06064b50);
      Put64(out, 44);
      Put16(out, 45);
      Put16(out, 45);
      Put32(out, 0);
      Put32(out, 0);
      Put64(out, entries.size());
      Put64(out, entries.size());
      Put64(out, cdSize);
      Put64(out, cdOffset);
      Put32(out, 0x07064b50);
      Put32(out, 0);
      Put64(out, recPos);
      Put32(out, 1);
    }
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    const uint16_t count =
        countOverride >= 0 ? static_cast<uint16_t>(countOverride) : static_cast<uint16_t>(entries.size());
    Put16(out, count);
    Put16(out, count);
    Put32(out, static_cast<uint32_t>(cdSize));
    Put32(out, cdOffsetOverride >= 0 ? static_cast<uint32_t>(cdOffsetOverride) : static_cast<uint32_t>(cdOffset));
    Put16(out, static_cast<uint16_t>(comment.size()));
    out.insert(out.end(), comment.begin(), comment.end());
    return out;
  }
};

}  // namespace qlv::ziptest
