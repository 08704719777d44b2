// Opens the trace log before any test runs, so that the log's own start
// lines never land in a test's trace capture.
#include <gtest/gtest.h>

#include "qlv/Trace.h"

namespace {

class TraceWarmup : public ::testing::Environment {
 public:
  void SetUp() override { (void)qlv::GetTrace(); }
};

[[maybe_unused]] ::testing::Environment* const kWarmup = ::testing::AddGlobalTestEnvironment(new TraceWarmup);

}  // namespace
