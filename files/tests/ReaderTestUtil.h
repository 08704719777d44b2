// Shared helpers of the data-file, file-set and file-reader tests: a fresh
// folder per test, recordings written with the recording generator, and a
// consumer that records what it is given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qlv/DLFileSet.h"
#include "qlv/IMessageConsumer.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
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

// ---- reading a set in every way a machine could ----

// One way the machine can read: by ReadMsg or by the read thread's
// ReadMsgs, with the read-ahead allowed or not, with a fill block of a
// size (0: the usual sizes). The read-ahead runs only with more than one
// usable processor and where the part holds two blocks ahead.
struct Way {
  std::string name;
  bool blockwise = false;
  bool ahead = false;
  size_t block = 0;
};

// Both read paths, the read-ahead on and off, small, usual and large blocks.
inline std::vector<Way> EveryWay() {
  std::vector<Way> ways;
  for (const bool blockwise : {false, true}) {
    for (const bool ahead : {false, true}) {
      for (const size_t block : {size_t{0}, size_t{96} << 10, size_t{4} << 20}) {
        std::string name = blockwise ? "blockwise" : "message by message";
        name += ahead ? ", read-ahead on" : ", read-ahead off";
        name += block == 0 ? ", usual blocks" : block < (1u << 20) ? ", 96 KiB blocks" : ", 4 MiB blocks";
        ways.push_back({name, blockwise, ahead, block});
      }
    }
  }
  return ways;
}

// Two ways for the tests that read many copies: message by message as the
// seeks' check reads do, and blockwise as the read thread does, without the
// read-ahead and in small blocks (its walk meets a block's end often).
inline std::vector<Way> TwoWays() {
  return {{"message by message, read-ahead on, usual blocks", false, true, 0},
          {"blockwise, read-ahead off, 96 KiB blocks", true, false, size_t{96} << 10}};
}

// A message handed on, with where reading stood behind it.
struct Handed {
  Seen msg;
  uint64_t number = 0;  // RawPosition
  size_t part = 0;
  uint64_t end = 0;  // the file position behind it in its part
  bool operator==(const Handed&) const = default;
};

// What one reading of a set handed on and said.
struct SetReading {
  bool built = false;  // the set's Build answered true
  std::vector<Handed> got;
  int32_t code = 0;
  uint64_t places = 0;
  uint64_t bytes = 0;
  uint64_t missing = 0;  // messages the places say are missing
  uint64_t withoutCount = 0;
  uint64_t differences = 0;
  std::vector<std::string> countLines = {};
  // The set's figures from its parts' heads.
  uint64_t totalMessages = 0;
  uint64_t startTime = 0;
  uint64_t endTime = 0;
  bool operator==(const SetReading&) const = default;
};

// The parts of a recording to read as a set.
struct SetFiles {
  std::filesystem::path folder;
  std::vector<std::string> names;
  int generation = 2;
  // The recording's interfaces as the file reader tells them from the info
  // file (empty: not told).
  std::vector<uint32_t> interfaces = {};
};

// Reads the set one way, to its end or 2,000,000 messages.
// QLV_READ_TRACE=1 prints the trace lines of every reading.
inline SetReading ReadSet(const SetFiles& files, const Way& way) {
  std::unique_ptr<TraceCapture> trace;
  if (std::getenv("QLV_READ_TRACE") != nullptr) trace = std::make_unique<TraceCapture>();
  SetReading r;
  auto data = std::make_shared<Files::DLDatafile>();
  data->SetConnectionType(files.generation == 1 ? logger::connection::ConnectionType::Generation_1
                                                : logger::connection::ConnectionType::Generation_2);
  data->SetReadAhead(way.ahead);
  if (way.block != 0) data->SetBlockBytes(way.block);
  data->SetInterfaces(files.interfaces);
  DLFileSet set;
  r.built = set.Build(files.folder.string(), files.names, {}, data);
  EXPECT_EQ(set.Entries().size(), files.names.size()) << "a part could not be opened";
  constexpr size_t kMost = 2000000;
  const auto keep = [&](const CLoggerMessage& m) {
    const DLFileEntry& e = set.Entries()[set.Current()];
    r.got.push_back(Handed{SeenOf(m), m.RawPosition, set.Current(),
                           set.Data()->GetStreamPos() - e.FileOffset + Files::LoggerMsgFileHead::kSize});
    return r.got.size() < kMost;
  };
  CLoggerMessage m;
  if (way.blockwise) {
    r.code = set.ReadMsgs(m, keep);
  } else {
    while ((r.code = set.ReadMsg(m)) == 0 && keep(m)) {
    }
  }
  const DLFileSet::DamageFigures d = set.Damage();
  r.places = d.places;
  r.bytes = d.bytes;
  r.missing = d.messages;
  r.withoutCount = d.placesWithoutCount;
  r.differences = d.countDifferences;
  r.countLines = d.countLines;
  r.totalMessages = set.TotalMessages();
  r.startTime = set.StartTime();
  r.endTime = set.EndTime();
  if (trace) {
    std::printf("read %s:\n", way.name.c_str());
    for (const std::string& line : trace->Lines()) std::printf("  | %s\n", line.c_str());
  }
  return r;
}

// How two readings differ, in a line (describe: a message handed on).
inline std::string Difference(const SetReading& a, const SetReading& b,
                              const std::function<std::string(const Handed&)>& describe) {
  std::ostringstream out;
  const size_t n = std::min(a.got.size(), b.got.size());
  size_t k = 0;
  while (k < n && a.got[k] == b.got[k]) ++k;
  if (k < n) {
    out << "message " << k << ": " << describe(a.got[k]) << " / " << describe(b.got[k]);
  } else if (a.got.size() != b.got.size()) {
    out << a.got.size() << " / " << b.got.size() << " messages handed on";
  }
  out << "; places " << a.places << " / " << b.places << ", missing " << a.missing << " / " << b.missing
      << ", without count " << a.withoutCount << " / " << b.withoutCount << ", count lines " << a.countLines.size()
      << " / " << b.countLines.size() << ", code " << a.code << " / " << b.code;
  return out.str();
}

// The distinct readings of a set read in each of the ways, each with the
// ways that gave it.
struct Readings {
  std::vector<SetReading> distinct;
  std::vector<std::string> waysOf;
};

// Reads the set in each of the ways; every way must give the same reading
// (the bytes alone decide), and a failure names the ways that differ and
// where.
inline Readings ReadSetEachWay(const SetFiles& files, const std::vector<Way>& ways,
                               const std::function<std::string(const Handed&)>& describe =
                                   [](const Handed& h) { return Describe(h.msg) + ", number " + std::to_string(h.number); }) {
  Readings all;
  for (const Way& way : ways) {
    SetReading r = ReadSet(files, way);
    const auto same = std::find(all.distinct.begin(), all.distinct.end(), r);
    if (same == all.distinct.end()) {
      all.distinct.push_back(std::move(r));
      all.waysOf.push_back(way.name);
    } else {
      all.waysOf[static_cast<size_t>(same - all.distinct.begin())] += "; " + way.name;
    }
  }
  for (size_t k = 1; k < all.distinct.size(); ++k) {
    ADD_FAILURE() << "the reading depends on how the machine reads: [" << all.waysOf[0] << "] against ["
                  << all.waysOf[k] << "]: " << Difference(all.distinct[0], all.distinct[k], describe);
  }
  return all;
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
