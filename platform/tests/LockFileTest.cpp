#include "qlv/platform/LockFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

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

// A name that is no regular file of its own is neither followed nor
// locked: nothing is created where a link points, and a FIFO does not make
// the open wait.
TEST(LockFileTest, NameThatIsNoRegularFileIsRefused) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(TempFolder()) / ("lockfile-refused-" + std::to_string(ProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "target") << "keep";
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_symlink(dir / "created-through-link", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int error;
  } cases[] = {{"link", ELOOP}, {"dangling", ELOOP}, {"fifo", EINVAL}, {"folder", EISDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LockFile lock;
    int error = 0;
    EXPECT_EQ(lock.TryAcquire((dir / c.name).string(), &error), LockFile::kError);
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(lock.Held());
  }
  EXPECT_FALSE(fs::exists(dir / "created-through-link"));
  std::ifstream in(dir / "target");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qlv::platform
