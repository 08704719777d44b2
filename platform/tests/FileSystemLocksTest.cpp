// The run's files on file systems whose locks differ from a local disk's:
// none at all (NFS without its lock service: ENOLCK), or NFS's, where an
// exclusive flock is a byte-range write lock and needs a descriptor open
// for writing. flock below takes the system's place in this test program
// and passes every call on while no test asks otherwise.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>

#include "qlv/platform/OutputFiles.h"
#include "qlv/platform/PrivateFolders.h"
#include "FolderTest.h"
#include "qlv/platform/Process.h"

namespace {

enum class Locks { kLocal, kNone, kNfs, kBroken };
std::atomic<Locks> gLocks{Locks::kLocal};

}  // namespace

extern "C" int flock(int fd, int operation) noexcept {
  using Real = int (*)(int, int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "flock"));
  switch (gLocks.load()) {
    case Locks::kNone:
      errno = ENOLCK;
      return -1;
    case Locks::kNfs:
      if ((operation & LOCK_EX) != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
      }
      break;
    case Locks::kBroken:
      errno = EIO;
      return -1;
    case Locks::kLocal:
      break;
  }
  return real(fd, operation);
}

namespace qlv::platform {
namespace {

namespace fs = std::filesystem;

class FileSystemLocksTest : public test::FolderTest {
 protected:
  void SetUp() override {
    FolderTest::SetUp();
    fs::create_directories(dir_ / "sweep");
  }
  void TearDown() override {
    gLocks = Locks::kLocal;
    FolderTest::TearDown();
  }
  static bool AnyName(const std::string&) { return true; }
};

// Without locks the run still makes its files, unlocked; a look from
// outside cannot take their lock either, so it never takes them for a
// dead run's. Any other failure to lock refuses the file and leaves
// nothing.
TEST_F(FileSystemLocksTest, FilesAreMadeWithoutLocksAndNeverTakenThere) {
  struct Case {
    Locks locks;
    int error;  // 0: the file is made
  } const cases[] = {{Locks::kNone, 0}, {Locks::kBroken, EIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.locks));
    const std::string path = (dir_ / "held").string();
    gLocks = c.locks;
    HeldFile held;
    errno = 0;
    EXPECT_EQ(held.Create(path, 0600), c.error == 0);
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error);
      EXPECT_FALSE(fs::exists(path));
      continue;
    }
    ASSERT_TRUE(WriteAll(held.Fd(), "ours", 4));
    held.Close();  // as a killed run leaves it
    errno = 0;
    EXPECT_EQ(OpenIfUnlocked(path), -1);
    EXPECT_EQ(errno, ENOLCK);
    gLocks = Locks::kLocal;
    EXPECT_TRUE(fs::remove(path));
  }
}

// With NFS's locks a dead run's file and folder are taken and a live
// run's are not, as on a local disk.
TEST_F(FileSystemLocksTest, DeadRunsFilesAreTakenWithNfsLocks) {
  gLocks = Locks::kNfs;
  const std::string path = (dir_ / "held").string();
  HeldFile held;
  ASSERT_TRUE(held.Create(path, 0600));
  ASSERT_TRUE(WriteAll(held.Fd(), "ours", 4));
  errno = 0;
  EXPECT_EQ(OpenIfUnlocked(path), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  held.Close();
  const int fd = OpenIfUnlocked(path);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(HoldsExactly(fd, "ours"));
  EXPECT_TRUE(CloseFd(fd));

  MarkedFolder live;
  ASSERT_FALSE(live.Create((dir_ / "sweep").string(), "live_").empty());
  ASSERT_TRUE(live.Marked());
  std::string deadPath;
  {
    MarkedFolder dead;
    deadPath = dead.Create((dir_ / "sweep").string(), "dead_");
    ASSERT_TRUE(dead.Marked());
  }
  EXPECT_EQ(RemoveAbandonedFolders((dir_ / "sweep").string(), AnyName), 1u);
  EXPECT_FALSE(fs::exists(deadPath));
  EXPECT_TRUE(fs::exists(live.Path()));
}

}  // namespace
}  // namespace qlv::platform
