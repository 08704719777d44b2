// Plays a generated generation-2 recording through the logger-control object
// (CLoggerCtrlFile), the receiver (CLoggerDatRecvStd) and the dispatcher
// (LoggerMsgDispatcher) into a visitor that reads the id, flags and data of
// every frame, the way the converter runs it: Connect, FileRead, then
// FileState until the end of the data.
//
//   bench_pipeline [--messages N] [--folder DIR] [benchmark flags]
//
// BM_PipelineCan plays N CAN frames (10 million by default). BM_PipelineMixed
// plays N/10 messages of CAN, LIN, FlexRay and Ethernet in turn, to show
// that none of these kinds allocates per message. The recordings are
// written once under DIR (default $TMPDIR/qlv_bench_pipeline) and reused.
//
// Counters:
//   messages/s, MB/s     FileRead until the read thread's final stop; MB are
//                        the recorded stream bytes (message heads included)
//   thread messages/s    the read thread from its first message to its stop
//   thread cpu msg/s     the same over the read thread's CPU time
//   allocs/msg           every heap allocation of a pass, all threads
//   steady allocs/msg    on the read thread, between the 10th and the 90th
//                        percent of the messages
//   peak RSS MB          the process's high-water mark so far
//   cores                hardware threads of the machine
// Peak memory of the pipeline alone: run once to write the recording, then
// time a second run, e.g.
//   /usr/bin/time -v bench_pipeline --messages 1000000 --benchmark_filter=Can
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocCount.h"
#include "RecordingBenchMain.h"
#include "qlv/CanReader.h"
#include "qlv/EthMacFrameReader.h"
#include "qlv/FlexRayReader.h"
#include "qlv/LinReader.h"
#include "qlv/LoggerCtrlFile.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/LoggerMessageVisitor2_Interface.h"
#include "qlv/LoggerMsgDispatcher.h"
#include "qlv/cmd/FileCmds.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/Message.h"
#include "qlv/recgen/RecordingWriter.h"

namespace {

using qlv::InterfaceType;
using qlv::VisitResult;
using qlv::payloads::Bytes;
using qlv::payloads::kGen2;
using qlv::payloads::MakeId;
using Clock = std::chrono::steady_clock;

uint64_t g_messages = 10'000'000;
std::filesystem::path g_folder;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double PeakRssMb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kB on Linux
}

// ---- the recordings ----

// A few variants of each kind, cycled, so ids and data change from message
// to message without building a payload per message.
std::vector<std::pair<qlv::TypeId, Bytes>> Variants(bool mixed) {
  std::vector<std::pair<qlv::TypeId, Bytes>> v;
  for (uint32_t k = 0; k < 16; ++k) {
    const uint8_t b = static_cast<uint8_t>(k);
    qlv::payloads::CanClassicFrame can;
    can.id = 0x100 + k * 7;
    can.extended = (k & 4) != 0;
    can.data = {b, 1, 2, 3, 4, 5, 6, static_cast<uint8_t>(~b)};
    v.emplace_back(MakeId(kGen2, InterfaceType::CAN, 1 + k % 2), qlv::payloads::BuildCanClassic(can));
    if (!mixed) continue;
    qlv::payloads::LinFrame lin;
    lin.id = static_cast<uint8_t>(k * 3 & 0x3F);
    lin.data = {b, 0x55, 0xAA, 0x0F};
    v.emplace_back(MakeId(kGen2, InterfaceType::LIN, 1), qlv::payloads::BuildLinFrame(lin));
    qlv::payloads::FlexRayFrame fr;
    fr.frameId = static_cast<uint16_t>(10 + k);
    fr.cycle = static_cast<uint8_t>(k);
    fr.payload = Bytes(16, b);
    v.emplace_back(MakeId(kGen2, InterfaceType::FlexRay, 1), qlv::payloads::BuildFlexRayFrame(fr));
    qlv::payloads::EthFrame eth;
    eth.data = qlv::payloads::BuildIpv4Packet({}, qlv::payloads::BuildUdpDatagram(4000, 5000 + k, Bytes(32, b)));
    v.emplace_back(MakeId(kGen2, InterfaceType::Ethernet, 1), qlv::payloads::BuildEthFrame(eth));
  }
  return v;
}

// The info file of a recording of `messages` messages, written when it is
// not there yet (a stamp file marks a finished recording).
std::string EnsureRecording(bool mixed, uint64_t messages) {
  const std::filesystem::path folder = g_folder / ((mixed ? "mixed_" : "can_") + std::to_string(messages));
  const std::filesystem::path stamp = folder / "complete";
  std::error_code ec;
  if (std::filesystem::exists(stamp, ec)) return (folder / "rec.dli").string();
  std::filesystem::remove_all(folder, ec);
  const auto t0 = Clock::now();
  qlv::recgen::RecordingOptions opt;
  opt.folder = folder;
  opt.generation = 2;
  opt.messages_per_part = 1'000'000;
  opt.interfaces = {{0x80, "CAN_1"}, {0x81, "CAN_2"}, {0xB0, "LIN_1"}, {0x20, "FR_1"}, {0x30, "ETH_1"}};
  {
    qlv::recgen::RecordingWriter w(opt);
    const auto variants = Variants(mixed);
    for (uint64_t i = 0; i < messages; ++i) {
      const auto& [id, payload] = variants[i % variants.size()];
      if (!w.Add(id, 0, 17000000000000000ull + i * 100, payload)) std::abort();
    }
    if (!w.Finish()) std::abort();
  }
  if (FILE* f = std::fopen(stamp.c_str(), "w")) std::fclose(f);
  std::fprintf(stderr, "wrote %llu messages to %s in %.1f s\n", static_cast<unsigned long long>(messages),
               folder.c_str(), std::chrono::duration<double>(Clock::now() - t0).count());
  return (folder / "rec.dli").string();
}

// ---- the visitor ----

// Reads what a converter reads of every frame and folds it into a checksum,
// so nothing is optimised away. Runs on the read thread; the main thread
// reads the results only after the stop.
class ReadingVisitor : public qlv::LoggerMessageVisitor2_Interface {
 public:
  explicit ReadingVisitor(uint64_t expected) : steadyFrom_(expected / 10), steadyTo_(expected - expected / 10) {}

  VisitResult VisitCAN(qlv::Msg::CanReader& r) override {
    const uint32_t flags = (r.IsExtendedId() ? 1u : 0u) | (r.IsRemoteFrame() ? 2u : 0u) | (r.IsFdFormat() ? 4u : 0u) |
                           (r.HasError() ? 8u : 0u) | (r.IsTx() ? 16u : 0u);
    Fold(r.GetId() ^ (flags << 29), r.GetData(), r.GetDataLength());
    return VisitResult::Handled;
  }
  VisitResult VisitLIN_Msg(qlv::Msg::LinReader& r) override {
    Fold(r.GetId() | (r.HasError() ? 0x100u : 0u), r.GetData(), r.GetDataLength());
    return VisitResult::Handled;
  }
  VisitResult VisitFR_Msg(qlv::Msg::FlexRayReader& r) override {
    Fold(r.GetFrameId() ^ (r.GetCycle() << 16), r.GetFramePayload(), r.GetFramePayloadLength());
    return VisitResult::Handled;
  }
  VisitResult VisitEth_IPv4_UDP(qlv::Msg::EthIPV4UDPReader& r) override {
    Fold(r.GetIpv4PayloadLength(), r.GetIpv4Payload(), r.GetIpv4PayloadLength());
    return VisitResult::Handled;
  }
  // The receiver's "SYS_INFO" text: not a recorded message.
  VisitResult VisitSystem(qlv::Msg::DbgReader&) override { return VisitResult::Handled; }

  void OnLogStop() override {
    endWall_ = Clock::now();
    endCpu_ = ThreadCpuSeconds();
    stopped_.store(true, std::memory_order_release);
  }

  bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
  uint64_t Count() const { return count_.load(std::memory_order_relaxed); }
  uint64_t Checksum() const { return checksum_; }
  double ThreadWallSeconds() const { return std::chrono::duration<double>(endWall_ - firstWall_).count(); }
  double ThreadCpuSecondsUsed() const { return endCpu_ - firstCpu_; }
  uint64_t SteadyAllocs() const { return allocsTo_ - allocsFrom_; }
  uint64_t SteadyMessages() const { return steadyTo_ - steadyFrom_; }
  Clock::time_point EndWall() const { return endWall_; }

 private:
  void Fold(uint32_t key, const uint8_t* data, uint32_t length) {
    uint64_t sum = checksum_ * 31 + key;
    for (uint32_t i = 0; i < length; ++i) sum += data[i];
    checksum_ = sum;
    const uint64_t n = count_.load(std::memory_order_relaxed) + 1;
    count_.store(n, std::memory_order_relaxed);
    if (n == 1) {
      firstWall_ = Clock::now();
      firstCpu_ = ThreadCpuSeconds();
    }
    if (n == steadyFrom_) allocsFrom_ = qlv::bench::AllocationsOnThisThread();
    if (n == steadyTo_) allocsTo_ = qlv::bench::AllocationsOnThisThread();
  }

  const uint64_t steadyFrom_, steadyTo_;
  std::atomic<uint64_t> count_{0};
  std::atomic<bool> stopped_{false};
  uint64_t checksum_ = 0;
  uint64_t allocsFrom_ = 0, allocsTo_ = 0;
  Clock::time_point firstWall_{}, endWall_{};
  double firstCpu_ = 0, endCpu_ = 0;
};

void RunPipeline(benchmark::State& state, bool mixed, uint64_t messages) {
  const std::string info = EnsureRecording(mixed, messages);
  uint64_t played = 0, bytes = 0, allocs = 0, steadyAllocs = 0, steadyMessages = 0, checksum = 0;
  double runSeconds = 0, threadSeconds = 0, threadCpu = 0;
  for (auto _ : state) {
    const uint64_t allocsBefore = qlv::bench::AllocationsTotal();
    std::shared_ptr<qlv::ILoggerCtrlFile> ctrl = qlv::CreateLoggerCtrlFile();
    auto visitor = std::make_shared<ReadingVisitor>(messages);
    auto dispatcher = std::make_shared<qlv::LoggerMsgDispatcher>();
    dispatcher->SetVisitor(visitor);
    if (ctrl->GetDataReceiver()->AddFilter(dispatcher) != 0) {
      state.SkipWithError("AddFilter failed");
      return;
    }
    qlv::logger::connection::ConnectParams params;
    params.Kind = qlv::logger::connection::ConnectParams::kKindFile;
    params.Address = info;
    if (!ctrl->Connect(params).IsOk()) {
      state.SkipWithError("connect failed");
      return;
    }
    const auto t0 = Clock::now();
    qlv::logger::cmd::FileRead read;
    if (!ctrl->ExecuteCommand(read).IsOk()) {
      state.SkipWithError("FileRead failed");
      return;
    }
    // The converter polls once a second; a finer step only sharpens the end.
    qlv::logger::cmd::FileState fileState;
    while (!visitor->Stopped()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      (void)ctrl->ExecuteCommand(fileState);
    }
    runSeconds += std::chrono::duration<double>(visitor->EndWall() - t0).count();
    threadSeconds += visitor->ThreadWallSeconds();
    threadCpu += visitor->ThreadCpuSecondsUsed();
    bytes += ctrl->GetTotalBytes();
    ctrl->Disconnect();
    ctrl.reset();
    allocs += qlv::bench::AllocationsTotal() - allocsBefore;
    steadyAllocs += visitor->SteadyAllocs();
    steadyMessages += visitor->SteadyMessages();
    played += visitor->Count();
    checksum ^= visitor->Checksum();
    if (visitor->Count() != messages) state.SkipWithError("messages lost");
  }
  benchmark::DoNotOptimize(checksum);
  const auto rate = [](double n, double s) { return s > 0 ? n / s : 0.0; };
  state.counters["messages/s"] = rate(static_cast<double>(played), runSeconds);
  state.counters["MB/s"] = rate(static_cast<double>(bytes) / 1e6, runSeconds);
  state.counters["thread messages/s"] = rate(static_cast<double>(played), threadSeconds);
  state.counters["thread cpu msg/s"] = rate(static_cast<double>(played), threadCpu);
  state.counters["allocs/msg"] = rate(static_cast<double>(allocs), static_cast<double>(played));
  state.counters["steady allocs/msg"] = rate(static_cast<double>(steadyAllocs), static_cast<double>(steadyMessages));
  state.counters["peak RSS MB"] = PeakRssMb();
  state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

void BM_PipelineCan(benchmark::State& state) { RunPipeline(state, false, g_messages); }
void BM_PipelineMixed(benchmark::State& state) {
  RunPipeline(state, true, std::max<uint64_t>(g_messages / 10, 1000));
}
BENCHMARK(BM_PipelineCan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PipelineMixed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return qlv::bench::RunRecordingBenchmarks(argc, argv, g_messages, g_folder, "qlv_bench_pipeline");
}
