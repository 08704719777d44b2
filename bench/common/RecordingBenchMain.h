// The command line of the benchmarks that play a generated recording:
// --messages N and --folder DIR are taken out (the folder defaults to
// $TMPDIR, or /tmp, and a name of the benchmark's own), a benchmark's own
// switches go to `takeOwn`, and the rest is google benchmark's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace qlv::bench {

inline int RunRecordingBenchmarks(int argc, char** argv, uint64_t& messages, std::filesystem::path& folder,
                                  const char* folderName, const std::function<bool(const char*)>& takeOwn = {}) {
  const char* tmp = std::getenv("TMPDIR");
  folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / folderName;
  int out = 1;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--messages") && i + 1 < argc) {
      messages = std::strtoull(argv[++i], nullptr, 0);
    } else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc) {
      folder = argv[++i];
    } else if (!takeOwn || !takeOwn(argv[i])) {
      argv[out++] = argv[i];
    }
  }
  argc = out;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace qlv::bench
