// Heap allocations per message of the conversion, in the process: a
// recording of one kind (lin, flexray, ethernet, can, or mixed; see
// BenchRecording.h) is converted as VarnelConverter converts it (logger-
// control object, receiver, BLF writer filter with its dispatcher and
// visitor, FileRead, FileState until the end of the data), with a counting
// operator new (bench/common/AllocCount). The writer filter is wrapped in a
// filter that counts the messages it hands on and reads the read thread's
// allocation count at the 10th and the 90th percent of them, so the steady
// figure is the read thread's own: receiver, dispatcher, visitor slot and the
// BLF library's object write, without the start and the end of the log and
// without the compression threads.
//
//   bench_convert_allocs [--messages N] [--folder DIR] [KIND...]
//
// N defaults to 1000000 per kind, DIR to $TMPDIR/qlv_convert_allocs (the
// recordings are kept there for the next run), KIND to lin flexray ethernet
// mixed. Prints per kind: messages/s of the whole conversion in the process,
// steady allocations per message on the read thread, and allocations per
// message of the whole process (all threads, start and end included).
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocCount.h"
#include "BenchRecording.h"
#include "qlv/ConnectParams.h"
#include "qlv/FileWriterBLFVector.h"
#include "qlv/LoggerCtrlFile.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/cmd/FileCmds.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Hands everything to the writer filter and counts on the read thread.
class CountingFilter : public qlv::ILoggerDataRecvFilter {
 public:
  CountingFilter(std::shared_ptr<qlv::ILoggerDataRecvFilter> inner, uint64_t expected)
      : inner_(std::move(inner)), from_(expected / 10), to_(expected - expected / 10) {}

  qlv::ErrorCode Init(qlv::ILoggerCtrl* ctrl) override {
    // The writer asks its receiver for the recorded configuration.
    inner_->SetRecv(GetRecv());
    return inner_->Init(ctrl);
  }
  qlv::ErrorCode Start(const int& level) override { return inner_->Start(level); }
  qlv::ErrorCode Stop(const int& level) override { return inner_->Stop(level); }
  qlv::ErrorCode rx(const qlv::CLoggerMessage& msg) override {
    // Counted before the message is handed on: the window covers the
    // messages from_ to to_ - 1 completely.
    ++count_;
    if (count_ == from_) allocsFrom_ = qlv::bench::AllocationsOnThisThread();
    if (count_ == to_) allocsTo_ = qlv::bench::AllocationsOnThisThread();
    return inner_->rx(msg);
  }
  bool HasError() override { return inner_->HasError(); }
  qlv::ErrorCode SetProperty(const std::string& name, const std::string& value) override {
    return inner_->SetProperty(name, value);
  }
  qlv::ErrorCode GetProperty(const std::string& name, std::string& value) override {
    return inner_->GetProperty(name, value);
  }

  // Read after the read thread has stopped.
  uint64_t Count() const { return count_; }
  uint64_t SteadyMessages() const { return to_ - from_; }
  uint64_t SteadyAllocs() const { return allocsTo_ - allocsFrom_; }

 private:
  std::shared_ptr<qlv::ILoggerDataRecvFilter> inner_;
  const uint64_t from_, to_;
  uint64_t count_ = 0;
  uint64_t allocsFrom_ = 0, allocsTo_ = 0;
};

struct Result {
  uint64_t messages = 0;  // handed to the writer (the receiver's own start text included)
  double seconds = 0;
  uint64_t steadyMessages = 0, steadyAllocs = 0, allocs = 0;
  std::string writeErrors;
};

bool Convert(const std::string& info, const fs::path& output, uint64_t expected, Result& result) {
  const uint64_t allocsBefore = qlv::bench::AllocationsTotal();
  std::shared_ptr<qlv::ILoggerCtrlFile> ctrl = qlv::CreateLoggerCtrlFile();
  qlv::logger::connection::ConnectParams params;
  params.Kind = qlv::logger::connection::ConnectParams::kKindFile;
  params.Address = info;
  if (!ctrl->Connect(params).IsOk()) {
    std::fprintf(stderr, "cannot connect %s\n", info.c_str());
    return false;
  }
  auto writer = qlv::CreateFileWriterBLFVector();
  auto counting = std::make_shared<CountingFilter>(writer, expected);
  (void)ctrl->GetDataReceiver()->AddFilter(counting);
  (void)counting->SetProperty("Filename", output.string());
  const auto t0 = Clock::now();
  qlv::logger::cmd::FileRead read;
  if (!ctrl->ExecuteCommand(read).IsOk()) {
    std::fprintf(stderr, "FileRead failed for %s\n", info.c_str());
    return false;
  }
  for (;;) {
    qlv::logger::cmd::FileState state;
    if (!ctrl->ExecuteCommand(state).IsOk() || state->EndOfData || !state->Busy) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ctrl->Disconnect();  // stops the reader and closes the BLF file
  result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  ctrl.reset();
  result.messages = counting->Count();
  result.steadyMessages = counting->SteadyMessages();
  result.steadyAllocs = counting->SteadyAllocs();
  (void)writer->GetProperty("WriteErrors", result.writeErrors);
  counting.reset();
  writer.reset();
  result.allocs = qlv::bench::AllocationsTotal() - allocsBefore;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t messages = 1000000;
  const char* tmp = std::getenv("TMPDIR");
  fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / "qlv_convert_allocs";
  std::vector<std::string> kinds;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--messages") && i + 1 < argc) {
      messages = std::strtoull(argv[++i], nullptr, 0);
    } else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) {
      folder = argv[++i];
    } else {
      kinds.emplace_back(argv[i]);
    }
  }
  if (kinds.empty()) kinds = {"lin", "flexray", "ethernet", "mixed"};
  std::printf("cores: %u   messages per kind: %" PRIu64 "\n", std::thread::hardware_concurrency(), messages);
  std::printf("  %-9s %12s %14s %14s %10s\n", "kind", "messages/s", "steady allocs", "all allocs", "errors");
  std::printf("  %-9s %12s %14s %14s %10s\n", "", "", "per msg, read", "per msg", "");
  int rc = 0;
  for (const std::string& kind : kinds) {
    qlv::bench::BenchMix mix{};
    if (!qlv::bench::ParseBenchMix(kind, mix)) {
      std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
      return 2;
    }
    const fs::path rec = folder / (kind + "_" + std::to_string(messages));
    std::error_code ec;
    if (!fs::exists(rec / "complete", ec)) {
      fs::remove_all(rec, ec);
      if (!qlv::bench::WriteBenchRecording(mix, messages, rec, 1000000)) return 1;
      if (std::FILE* f = std::fopen((rec / "complete").c_str(), "w")) std::fclose(f);
    }
    Result r;
    if (!Convert((rec / "rec.dli").string(), folder / ("converted_" + kind), messages, r)) return 1;
    fs::remove(folder / ("converted_" + kind + ".blf"), ec);
    std::printf("  %-9s %12.0f %14.6f %14.6f %10s\n", kind.c_str(), static_cast<double>(r.messages) / r.seconds,
                static_cast<double>(r.steadyAllocs) / static_cast<double>(r.steadyMessages),
                static_cast<double>(r.allocs) / static_cast<double>(r.messages), r.writeErrors.c_str());
    // Every recorded message reaches the writer (plus the receiver's start text).
    if (r.messages < messages || r.writeErrors != "0") rc = 1;
  }
  return rc;
}
