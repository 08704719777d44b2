// Speed of the BLF library: CAN_MESSAGE objects (48 bytes each) written
// through BLWriteObject and read back through BLPeekObject and
// BLReadObjectSecure. Files go to $TMPDIR (or /tmp) and are removed
// afterwards.
//
// Two kinds of case:
//   Level0/1/6, ReadLevel0/6   in this process, one file per iteration;
//                              memory freed by one iteration is reused by
//                              the next, so these show the library's own
//                              speed at its best.
//   ProcessWrite, ProcessRead  a fresh process per iteration (binlog_file,
//                              beside this program, started through the
//                              shell), as a user runs the library: thread
//                              start, first touch of every buffer and the
//                              release at close all count. The shell adds
//                              about a millisecond.
//
//   binlog_bench                                        every case
//   binlog_bench --benchmark_filter=Level6/20000000     one long run
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchFiles.h"

namespace {

using binlog_bench::ReadCanFile;
using binlog_bench::WriteCanFile;

// binlog_file, beside this program.
std::string filePath;

std::string TempPath(const char* name) { return (std::filesystem::temp_directory_path() / name).string(); }

void WriteCanMessages(benchmark::State& state, uint32_t level) {
  const auto count = static_cast<uint64_t>(state.range(0));
  const std::string path = TempPath("binlog_bench.blf");
  for (auto _ : state) {
    // Truncating the previous run's file frees its page cache, which can
    // take longer than writing it: keep that out of the measured time.
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    if (!WriteCanFile(path, count, level)) {
      state.SkipWithError("writing failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * sizeof(VBLCANMessage)));
  std::error_code ignored;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path, ignored)) / 1e6;
  std::filesystem::remove(path);
}

void ReadCanMessages(benchmark::State& state, uint32_t level) {
  const auto count = static_cast<uint64_t>(state.range(0));
  const std::string path = TempPath("binlog_bench_read.blf");
  if (!WriteCanFile(path, count, level)) {
    state.SkipWithError("writing the input failed");
    return;
  }
  for (auto _ : state) {
    uint64_t sum = 0;
    if (ReadCanFile(path, &sum) != static_cast<int64_t>(count)) {
      state.SkipWithError("reading gave another count");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * sizeof(VBLCANMessage)));
  std::filesystem::remove(path);
}

// One fresh process per iteration running `command`; `output`, when not
// empty, is removed before each (outside the measured time, as above).
void RunProcesses(benchmark::State& state, const std::string& command, uint64_t count,
                  const std::string& output) {
  for (auto _ : state) {
    if (!output.empty()) {
      state.PauseTiming();
      std::filesystem::remove(output);
      state.ResumeTiming();
    }
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}

void ProcessWrite(benchmark::State& state) {
  const auto count = static_cast<uint64_t>(state.range(0));
  const auto level = static_cast<uint32_t>(state.range(1));
  const std::string path = TempPath("binlog_bench_process.blf");
  RunProcesses(state, "'" + filePath + "' write '" + path + "' " + std::to_string(count) + " " + std::to_string(level),
               count, path);
  std::filesystem::remove(path);
}

void ProcessRead(benchmark::State& state) {
  const auto count = static_cast<uint64_t>(state.range(0));
  const auto level = static_cast<uint32_t>(state.range(1));
  const std::string path = TempPath("binlog_bench_process_read.blf");
  if (!WriteCanFile(path, count, level)) {
    state.SkipWithError("writing the input failed");
    return;
  }
  RunProcesses(state, "'" + filePath + "' read '" + path + "' >/dev/null", count, "");
  std::filesystem::remove(path);
}

void Level0(benchmark::State& state) { WriteCanMessages(state, 0); }
void Level1(benchmark::State& state) { WriteCanMessages(state, 1); }
void Level6(benchmark::State& state) { WriteCanMessages(state, 6); }
void ReadLevel0(benchmark::State& state) { ReadCanMessages(state, 0); }
void ReadLevel6(benchmark::State& state) { ReadCanMessages(state, 6); }

BENCHMARK(Level0)->Arg(2000000)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Level1)->Arg(2000000)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Level6)->Arg(2000000)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadLevel0)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadLevel6)->Arg(2000000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arguments: objects, level.
BENCHMARK(ProcessWrite)
    ->ArgNames({"objects", "level"})
    ->Args({10000, 6})
    ->Args({2000000, 0})
    ->Args({2000000, 6})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ProcessRead)
    ->ArgNames({"objects", "level"})
    ->Args({2000000, 0})
    ->Args({2000000, 6})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  filePath = (std::filesystem::absolute(argv[0]).parent_path() / "binlog_file").string();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
