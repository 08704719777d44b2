// Reads a generated generation-2 CAN recording (10 million messages by
// default) through CLoggerFileReader and its read thread into a consumer
// that only counts, and reports messages/s and MB/s of message data.
//
//   bench_file_reader [--messages N] [--folder DIR] [benchmark flags]
//
// The recording is written once into DIR (default: $TMPDIR/qlv_bench_rec)
// and reused while its message count matches.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "qlv/IMessageConsumer.h"
#include "qlv/LoggerFileReader.h"
#include "qlv/recgen/RecordingWriter.h"

namespace {

uint64_t g_messages = 10'000'000;
std::filesystem::path g_folder;

class CountingConsumer : public qlv::IMessageConsumer {
 public:
  qlv::ErrorCode Start(const int&) override { return qlv::ErrorCode(); }
  int32_t rx(qlv::CLoggerMessage& msg) override {
    count_.store(count_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    bytes_ += msg.PayloadLen;
    return 0;
  }
  int32_t rxRawData(const uint8_t*, uint32_t) override { return 0; }
  int32_t Stop(const int&) override { return 0; }
  bool OnError(const qlv::Util::IError&) override { return false; }
  bool GetProperty(const char*, qlv::UniValue&) override { return false; }
  bool SetProperty(const char*, const std::string&) override { return true; }
  void Report(bool, std::string) override {}
  uint64_t Count() const { return count_.load(); }
  uint64_t PayloadBytes() const { return bytes_; }
  void Reset() {
    count_ = 0;
    bytes_ = 0;
  }

 private:
  std::atomic<uint64_t> count_{0};
  uint64_t bytes_ = 0;
};

std::string EnsureRecording() {
  qlv::recgen::RecordingOptions opt;
  opt.folder = g_folder;
  opt.generation = 2;
  opt.messages_per_part = 1'000'000;
  opt.interfaces = {{0x80, "CAN_1"}};
  std::filesystem::path info = g_folder / "rec.dli";
  std::filesystem::path stamp = g_folder / "messages.txt";
  std::error_code ec;
  if (std::filesystem::exists(info, ec) && std::filesystem::exists(stamp, ec)) {
    FILE* f = std::fopen(stamp.c_str(), "r");
    unsigned long long n = 0;
    bool same = f && std::fscanf(f, "%llu", &n) == 1 && n == g_messages;
    if (f) std::fclose(f);
    if (same) return info.string();
  }
  std::filesystem::remove_all(g_folder, ec);
  auto t0 = std::chrono::steady_clock::now();
  {
    qlv::recgen::RecordingWriter w(opt);
    // A CAN frame as 16 payload bytes: identifier, length, data.
    uint8_t payload[16] = {0x00, 0x00, 0x01, 0x23, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (uint64_t i = 0; i < g_messages; ++i) {
      payload[15] = static_cast<uint8_t>(i);
      if (!w.Add(0x02000080, 0, 17000000000000000ull + i * 1000, payload)) std::abort();
    }
    if (!w.Finish()) std::abort();
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "generated %llu messages in %.2f s\n", static_cast<unsigned long long>(g_messages), s);
  FILE* f = std::fopen(stamp.c_str(), "w");
  if (f) {
    std::fprintf(f, "%llu\n", static_cast<unsigned long long>(g_messages));
    std::fclose(f);
  }
  return info.string();
}

void BM_ReadRecording(benchmark::State& state) {
  const std::string info = EnsureRecording();
  CountingConsumer consumer;
  uint64_t messages = 0, bytes = 0;
  for (auto _ : state) {
    qlv::CLoggerFileReader reader;
    if (reader.Connect(info.c_str()) != 0) {
      state.SkipWithError("connect failed");
      return;
    }
    reader.SetConsumer(&consumer);
    consumer.Reset();
    if (reader.DataStart(0) != 0) {
      state.SkipWithError("start failed");
      return;
    }
    while (reader.IsRunning() || reader.IsConsuming()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    messages += consumer.Count();
    bytes += reader.GetStatistic(1);
    if (consumer.Count() != g_messages) state.SkipWithError("messages lost");
    reader.Disconnect();
    reader.SetConsumer(nullptr);
  }
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_ReadRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  g_folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "qlv_bench_rec";
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--messages") && i + 1 < argc) {
      g_messages = std::strtoull(argv[++i], nullptr, 0);
    } else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) {
      g_folder = argv[++i];
    } else {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
