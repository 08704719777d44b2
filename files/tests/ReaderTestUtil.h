// Shared helpers of the data-file, file-set and file-reader tests: a fresh
// folder per test, recordings written with the recording generator, and a
// consumer that records what it is given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qlv/IMessageConsumer.h"
#include "qlv/LoggerMessage.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::testutil {

inline constexpr uint32_t kCan1 = 0x02000080;
// Debug texts of interface 1: a kind whose payload may have any length (a
// classic CAN frame carries 16 bytes at most).
inline constexpr uint32_t kText1 = 0x020000E0;
inline constexpr uint64_t kT0 = 17000000000000000ull;

// A folder of its own under the test's temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / ("qlvtest_" + name);
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A file's bytes, and a file written with bytes (replacing it).
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Message i of a generated recording: payload {i & 0xFF, i >> 8, 0xA5}.
inline std::vector<uint8_t> PayloadOf(uint64_t i) {
  return {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), 0xA5};
}
inline uint64_t TsOf(uint64_t i) { return kT0 + i * 10; }

// Writes n messages (id kCan1 or its generation-1 form) with PayloadOf/TsOf.
inline recgen::RecordingOptions Options(const std::filesystem::path& folder, int generation = 2) {
  recgen::RecordingOptions o;
  o.folder = folder;
  o.generation = generation;
  o.interfaces = {{0x80, "CAN_1"}};
  o.bus_ids = {{0x80, {1}}};
  return o;
}

inline std::filesystem::path Write(recgen::RecordingOptions opt, uint64_t n) {
  recgen::RecordingWriter w(opt);
  uint32_t id = opt.generation == 1 ? 0x80 : kCan1;
  for (uint64_t i = 0; i < n; ++i) EXPECT_TRUE(w.Add(id, 0, TsOf(i), PayloadOf(i)));
  EXPECT_TRUE(w.Finish());
  return w.InfoPath();
}

// Records every call; rx keeps the raw position (or a hook's choice).
class RecordingConsumer : public IMessageConsumer {
 public:
  ErrorCode Start(const int& level) override {
    Log("start " + std::to_string(level));
    return ErrorCode::FromValue(level == 20 ? start20Result : 0);
  }
  int32_t rx(CLoggerMessage& msg) override {
    if (onRx) onRx(msg);
    std::lock_guard<std::mutex> lock(mutex_);
    positions_.push_back(msg.RawPosition);
    if (keepPayloads) payloads_.emplace_back(msg.Payload, msg.Payload + msg.PayloadLen);
    rxCount.fetch_add(1);
    return 0;
  }
  int32_t rxRawData(const uint8_t*, uint32_t) override { return 0; }
  int32_t Stop(const int& level) override {
    Log("stop " + std::to_string(level));
    if (onStop) onStop(level);
    return 0;
  }
  bool OnError(const Util::IError&) override { return false; }
  bool GetProperty(const char*, UniValue&) override { return false; }
  bool SetProperty(const char* name, const std::string& value) override {
    Log(std::string("prop ") + name + "=" + value);
    return true;
  }
  void Report(bool, std::string) override {}

  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<uint64_t> Positions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
  }
  std::vector<std::vector<uint8_t>> Payloads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return payloads_;
  }

  int32_t start20Result = 0;
  bool keepPayloads = false;
  std::function<void(CLoggerMessage&)> onRx;
  std::function<void(int level)> onStop;
  std::atomic<uint64_t> rxCount{0};

 private:
  void Log(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<uint64_t> positions_;
  std::vector<std::vector<uint8_t>> payloads_;
};

// A small random generator of our own: the same recordings and damage on
// every platform, for the randomized tests (fixed seeds).
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint64_t Next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
  uint64_t Between(uint64_t lo, uint64_t hi) { return lo + Below(hi - lo + 1); }
  bool OneIn(uint64_t n) { return Below(n) == 0; }
  // Spread evenly over the orders of magnitude between lo and hi.
  uint64_t LogBetween(uint64_t lo, uint64_t hi) {
    const double f = static_cast<double>(Below(1000001)) / 1e6;
    const double v = std::exp(std::log(static_cast<double>(lo)) +
                              f * (std::log(static_cast<double>(hi)) - std::log(static_cast<double>(lo))));
    return std::clamp(static_cast<uint64_t>(v), lo, hi);
  }

 private:
  uint64_t s_;
};

// One message as the reader hands it on (its id with the generation byte).
struct Seen {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint64_t ts = 0;
  std::vector<uint8_t> payload;
  bool operator==(const Seen&) const = default;
};

inline Seen SeenOf(const CLoggerMessage& m) {
  return Seen{m.Id, m.Flags, m.TimeStamp,
              m.PayloadLen ? std::vector<uint8_t>(m.Payload, m.Payload + m.PayloadLen) : std::vector<uint8_t>()};
}

inline std::string Describe(const Seen& s) {
  std::ostringstream out;
  out << "id " << std::hex << s.id << " flags " << s.flags << std::dec << " time t0 + "
      << static_cast<int64_t>(s.ts - kT0) << ", " << s.payload.size() << " bytes";
  return out.str();
}

// Polls cond every millisecond for at most 5 s.
inline bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 5000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

}  // namespace qlv::testutil
