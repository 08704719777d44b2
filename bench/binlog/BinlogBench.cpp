// Writes N CAN_MESSAGE objects through BLWriteObject at compression levels
// 0, 1 and 6 and reports objects/s and MB/s of object stream (48 bytes per
// object). The file goes to $TMPDIR (or /tmp) and is removed afterwards.
//
//   binlog_bench                                  all levels, 2 M objects each
//   binlog_bench --benchmark_filter=Level6/20000000   one long run (peak memory with /usr/bin/time -v)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "binlog/binlog.h"

namespace {

std::string OutputPath() {
  return (std::filesystem::temp_directory_path() / "binlog_bench.blf").string();
}

void WriteCanMessages(benchmark::State& state, uint32_t level) {
  const auto count = static_cast<uint64_t>(state.range(0));
  const std::string path = OutputPath();
  for (auto _ : state) {
    // Truncating the previous run's file frees its page cache, which can
    // take longer than writing it: keep that out of the measured time.
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
    BLHANDLE h = BLCreateFile(path.c_str(), BL_GENERIC_WRITE);
    if (h == BL_INVALID_HANDLE_VALUE) {
      state.SkipWithError("cannot create the output file");
      break;
    }
    BLSetApplication(h, 0, 1, 0, 0);
    BLSetWriteOptions(h, level, 0);
    VBLCANMessage m{};
    m.mHeader.mBase.mSignature = BL_OBJ_SIGNATURE;
    m.mHeader.mBase.mHeaderSize = BL_HEADER_SIZE;
    m.mHeader.mBase.mHeaderVersion = 1;
    m.mHeader.mBase.mObjectSize = sizeof m;
    m.mHeader.mBase.mObjectType = BL_OBJ_TYPE_CAN_MESSAGE;
    m.mHeader.mObjectFlags = BL_OBJ_FLAG_TIME_ONE_NANS;
    m.mDLC = 8;
    // Frames like a vehicle bus: a few hundred ids, changing counters and
    // signals, times 100-300 us apart.
    uint64_t time = 0;
    uint32_t seed = 12345;
    for (uint64_t i = 0; i < count; ++i) {
      seed = seed * 1103515245u + 12345u;
      m.mChannel = static_cast<uint16_t>(1 + (seed >> 30));
      m.mID = 0x100 + (seed >> 20) % 300;
      time += 100000 + (seed >> 8) % 200000;
      m.mHeader.mObjectTimeStamp = time;
      m.mData[0] = static_cast<uint8_t>(i);
      m.mData[1] = static_cast<uint8_t>(i >> 8);
      m.mData[2] = static_cast<uint8_t>(seed >> 24);
      m.mData[5] = static_cast<uint8_t>(m.mID);
      if (!BLWriteObject(h, &m.mHeader.mBase)) {
        state.SkipWithError("BLWriteObject failed");
        break;
      }
    }
    if (!BLCloseHandle(h)) state.SkipWithError("BLCloseHandle failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * sizeof(VBLCANMessage)));
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  std::filesystem::remove(path);
}

void Level0(benchmark::State& state) { WriteCanMessages(state, 0); }
void Level1(benchmark::State& state) { WriteCanMessages(state, 1); }
void Level6(benchmark::State& state) { WriteCanMessages(state, 6); }

BENCHMARK(Level0)->Arg(2000000)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Level1)->Arg(2000000)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Level6)->Arg(2000000)->Arg(20000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
