// Heap allocations of the whole benchmark program, counted by replacing the
// global operator new (AllocCount.cpp; link the object library
// qlv_bench_alloc_count into the benchmark executable to take it in).
//
// Each thread counts in a slot of its own, on its own cache line and written
// only by that thread, so counting adds no locked instruction to an
// allocation and does not slow down the code it measures. Threads beyond the
// slots share the last one through an atomic add.
#pragma once

#include <cstdint>

namespace qlv::bench {

// Allocations so far, all threads.
uint64_t AllocationsTotal();

// Allocations so far by the calling thread (shared with other threads only
// once more threads have allocated than there are slots).
uint64_t AllocationsOnThisThread();

}  // namespace qlv::bench
