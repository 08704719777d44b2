// Reads a generated generation-2 CAN recording (10 million messages by
// default) through CLoggerFileReader and its read thread into a consumer
// that only counts, and reports messages/s and MB/s of message data.
//
//   bench_file_reader [--messages N] [--folder DIR] [--no-cat] [--info=PATH] [benchmark flags]
//
// The recording is written once into DIR (default: $TMPDIR/qlv_bench_rec)
// and reused while its message count matches. --info=PATH reads the
// recording of that info file instead, as it is (a damaged one, written by
// qlv_recgen --bulk with --bad-every and --index): no count is expected,
// and the messages read and the damaged places are reported.
//
// Each iteration first copies the recording's data files with `cat` to
// /dev/null (from the page cache, as the reader then reads them), outside the
// timed region, so the figure to beat is measured in the same run on the
// same files, cat and reader in turn: "cat MB/s" is the data files' bytes
// over cat's wall time, "file MB/s" the same bytes over the reader's (connect
// to end of data), and "vs cat" the median over the iterations of cat's time
// over the reader's, so one disturbed iteration on a busy machine does not
// decide it. --no-cat leaves cat out (for timing the whole process).
//
// The binary counts every heap allocation (the replaced global operator new
// of bench/common). "allocs/msg" covers a whole pass (connect, thread start and part
// changes included); "steady allocs/msg" counts, on the read thread, only
// between the consumer's 10th and 90th percent of messages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AllocCount.h"
#include "RecordingBenchMain.h"
#include "qlv/IMessageConsumer.h"
#include "qlv/LoggerFileReader.h"
#include "qlv/recgen/RecordingWriter.h"

extern char** environ;

namespace {

uint64_t g_messages = 10'000'000;
std::filesystem::path g_folder;
bool g_withCat = true;
std::string g_info;  // a recording of the caller's, read as it is

class CountingConsumer : public qlv::IMessageConsumer {
 public:
  qlv::ErrorCode Start(const int&) override { return qlv::ErrorCode(); }
  int32_t rx(qlv::CLoggerMessage& msg) override {
    uint64_t n = count_.load(std::memory_order_relaxed) + 1;
    count_.store(n, std::memory_order_relaxed);
    bytes_ += msg.PayloadLen;
    if (n == steadyFrom_) allocsFrom_ = qlv::bench::AllocationsTotal();
    if (n == steadyTo_) allocsTo_ = qlv::bench::AllocationsTotal();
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
  // Allocations between the 10th and 90th percent of `expected` messages.
  uint64_t SteadyAllocs() const { return allocsTo_ - allocsFrom_; }
  uint64_t SteadyMessages() const { return steadyTo_ - steadyFrom_; }
  void Reset(uint64_t expected) {
    count_ = 0;
    bytes_ = 0;
    steadyFrom_ = expected / 10;
    steadyTo_ = expected - expected / 10;
    allocsFrom_ = allocsTo_ = 0;
  }

 private:
  std::atomic<uint64_t> count_{0};
  uint64_t bytes_ = 0;
  uint64_t steadyFrom_ = 0, steadyTo_ = 0;
  uint64_t allocsFrom_ = 0, allocsTo_ = 0;
};

std::string EnsureRecording() {
  if (!g_info.empty()) return g_info;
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

// The recording's data files in part order, and their total size.
std::vector<std::string> DataFiles(uint64_t& bytes) {
  std::vector<std::string> files;
  bytes = 0;
  std::error_code ec;
  const std::filesystem::path folder = g_info.empty() ? g_folder : std::filesystem::path(g_info).parent_path();
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    if (e.path().extension() != ".dlf") continue;
    files.push_back(e.path().string());
    bytes += e.file_size(ec);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Runs `cat files... >/dev/null`; answers its wall time in seconds, or a
// negative number when it could not run or failed.
double TimeCat(const std::vector<std::string>& files) {
  std::vector<char*> argv;
  std::string cat = "cat";
  argv.push_back(cat.data());
  std::vector<std::string> copies(files);
  for (std::string& f : copies) argv.push_back(f.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ReadRecording(benchmark::State& state) {
  const std::string info = EnsureRecording();
  uint64_t fileBytes = 0;
  const std::vector<std::string> files = DataFiles(fileBytes);
  CountingConsumer consumer;
  uint64_t messages = 0, bytes = 0, allocs = 0, steadyAllocs = 0, steadyMessages = 0, places = 0;
  double readSeconds = 0, catSeconds = 0;
  std::vector<double> ratios;  // cat's time over the reader's, per iteration
  ratios.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    double cat = 0;
    if (g_withCat) {
      state.PauseTiming();
      double s = TimeCat(files);
      state.ResumeTiming();
      if (s < 0) {
        state.SkipWithError("cat failed");
        return;
      }
      catSeconds += s;
      cat = s;
    }
    auto t0 = std::chrono::steady_clock::now();
    uint64_t allocsBefore = qlv::bench::AllocationsTotal();
    qlv::CLoggerFileReader reader;
    if (reader.Connect(info.c_str()) != 0) {
      state.SkipWithError("connect failed");
      return;
    }
    reader.SetConsumer(&consumer);
    const uint64_t expected = g_info.empty() ? g_messages : reader.FileSet().TotalMessages();
    consumer.Reset(expected);
    if (reader.DataStart(0) != 0) {
      state.SkipWithError("start failed");
      return;
    }
    while (reader.IsRunning() || reader.IsConsuming()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double read = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    readSeconds += read;
    if (g_withCat) ratios.push_back(cat / read);
    allocs += qlv::bench::AllocationsTotal() - allocsBefore;
    steadyAllocs += consumer.SteadyAllocs();
    steadyMessages += consumer.SteadyMessages();
    messages += consumer.Count();
    bytes += reader.GetStatistic(1);
    places += reader.FileSet().Damage().places;
    if (g_info.empty() && consumer.Count() != g_messages) state.SkipWithError("messages lost");
    reader.Disconnect();
    reader.SetConsumer(nullptr);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
  state.counters["file MB/s"] = static_cast<double>(fileBytes) * iterations / 1e6 / readSeconds;
  state.counters["allocs/msg"] = messages ? static_cast<double>(allocs) / static_cast<double>(messages) : 0;
  state.counters["steady allocs/msg"] =
      steadyMessages ? static_cast<double>(steadyAllocs) / static_cast<double>(steadyMessages) : 0;
  if (g_withCat && catSeconds > 0) {
    state.counters["cat MB/s"] = static_cast<double>(fileBytes) * iterations / 1e6 / catSeconds;
    std::sort(ratios.begin(), ratios.end());
    const size_t n = ratios.size();
    state.counters["vs cat"] = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
  }
  if (!g_info.empty()) {
    state.counters["messages read"] = static_cast<double>(messages) / iterations;
    state.counters["damaged places"] = static_cast<double>(places) / iterations;
  }
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}
BENCHMARK(BM_ReadRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return qlv::bench::RunRecordingBenchmarks(argc, argv, g_messages, g_folder, "qlv_bench_rec", [](const char* arg) {
    if (std::strncmp(arg, "--info=", 7) == 0) {
      g_info = arg + 7;
      return true;
    }
    if (std::strcmp(arg, "--no-cat") != 0) return false;
    g_withCat = false;
    return true;
  });
}
