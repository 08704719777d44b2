// Processors available to this process. Header-only, so that the BLF
// library, which links nothing of the platform layer, can size its thread
// pools by it.
#pragma once

#include <sched.h>

#include <thread>

namespace qlv::platform {

// Number of processors the calling thread may run on: its CPU affinity set,
// as taskset, cpusets and container runtimes restrict it; at least 1. Falls
// back to the machine's processor count when the set cannot be read.
inline unsigned UsableCpuCount() {
  // The kernel refuses a set smaller than its own; grow until it fits.
  for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const size_t size = CPU_ALLOC_SIZE(cpus);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? static_cast<unsigned>(count) : 1u;
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1u;
}

}  // namespace qlv::platform
