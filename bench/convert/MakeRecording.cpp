// Writes a recording of the conversion benchmark (BenchRecording.h): COUNT
// generation-2 messages of KIND (can, mixed, lin, flexray, ethernet; can by
// default) into FOLDER, a new part every PER_PART messages (1000000).
//
//   bench_convert_recording COUNT FOLDER [PER_PART] [KIND]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchRecording.h"

int main(int argc, char** argv) {
  qlv::bench::BenchMix mix = qlv::bench::BenchMix::kCan;
  if (argc < 3 || (argc > 4 && !qlv::bench::ParseBenchMix(argv[4], mix))) {
    std::fprintf(stderr, "usage: bench_convert_recording COUNT FOLDER [PER_PART] [can|mixed|lin|flexray|ethernet]\n");
    return 2;
  }
  const uint64_t count = std::strtoull(argv[1], nullptr, 10);
  const uint64_t perPart = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000000;
  return qlv::bench::WriteBenchRecording(mix, count, argv[2], perPart) ? 0 : 1;
}
