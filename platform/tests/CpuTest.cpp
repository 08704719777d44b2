#include "qlv/platform/Cpu.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace {

using qlv::platform::UsableCpuCount;

// The count follows the affinity set, as taskset restricts it.
TEST(CpuTest, CountFollowsTheAffinitySet) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(UsableCpuCount(), static_cast<unsigned>(CPU_COUNT(&all)));

  // Restricted to the first processor of the set, in a thread of its own so
  // that the test process keeps its processors.
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  unsigned restricted = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) restricted = UsableCpuCount();
  }).join();
  EXPECT_EQ(restricted, 1u);
}

}  // namespace
