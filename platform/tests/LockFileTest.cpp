#include "qlv/platform/LockFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "qlv/platform/Process.h"

namespace qlv::platform {
namespace {

TEST(LockFileTest, SecondHolderIsRefusedUntilRelease) {
  std::string path = TempFolder() + "/lockfile-test-" + std::to_string(ProcessId());
  {
    LockFile a, b;
    EXPECT_EQ(a.TryAcquire(path), LockFile::kAcquired);
    EXPECT_TRUE(a.Held());
    EXPECT_EQ(b.TryAcquire(path), LockFile::kInUse);
    EXPECT_FALSE(b.Held());
    EXPECT_TRUE(a.Release());
    EXPECT_EQ(b.TryAcquire(path), LockFile::kAcquired);
  }
  LockFile c;  // the destructor released b
  EXPECT_EQ(c.TryAcquire(path), LockFile::kAcquired);
  c.Release();
  std::filesystem::remove(path);

  int error = 0;
  EXPECT_EQ(c.TryAcquire("/nonexistent-folder/x/lock", &error), LockFile::kError);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace qlv::platform
