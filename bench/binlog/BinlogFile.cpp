// One BLF file per process, for timing the library as a program uses it:
// loading, thread start, first touch of every buffer and the release at
// close all count. Links the library alone, so the process costs little
// besides it (e.g. under /usr/bin/time -v, or one iteration of the
// ProcessWrite and ProcessRead cases of binlog_bench).
//
//   binlog_file write FILE COUNT LEVEL   writes COUNT CAN frames at LEVEL, closes
//   binlog_file read FILE                reads every object, prints the count
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchFiles.h"

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "write") == 0) {
    const uint64_t count = std::strtoull(argv[3], nullptr, 10);
    const auto level = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    return binlog_bench::WriteCanFile(argv[2], count, level) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "read") == 0) {
    uint64_t sum = 0;
    const int64_t objects = binlog_bench::ReadCanFile(argv[2], &sum);
    std::printf("%" PRId64 " objects, sum %" PRIu64 "\n", objects, sum);
    return objects < 0 ? 1 : 0;
  }
  std::fprintf(stderr, "usage: binlog_file write FILE COUNT LEVEL | read FILE\n");
  return 2;
}
