#include "qlv/platform/OutputFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "FolderTest.h"
#include "qlv/platform/Process.h"

namespace qlv::platform {
namespace {

namespace fs = std::filesystem;

using test::Text;

class OutputFilesTest : public test::FolderTest {};

// An output opens as a new or truncated regular file, never through a link
// (whose target stays as it was) and never waiting for the reader of a FIFO.
TEST_F(OutputFilesTest, OutputOpensNeitherThroughALinkNorBlocking) {
  std::ofstream(dir_ / "target") << "keep";
  std::ofstream(dir_ / "old") << "old content";
  fs::create_symlink(dir_ / "target", dir_ / "link");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int error;  // 0: opens
  } cases[] = {{"new", 0}, {"old", 0}, {"link", ELOOP}, {"fifo", ENXIO}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir_ / c.name;
    errno = 0;
    std::FILE* file = OpenOutputStream(path.c_str());
    if (c.error != 0) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(errno, c.error);
      continue;
    }
    ASSERT_NE(file, nullptr);
    std::fputs("written", file);
    EXPECT_EQ(std::fclose(file), 0);
    EXPECT_EQ(Text(path), "written");
  }
  EXPECT_EQ(Text(dir_ / "target"), "keep");
  EXPECT_TRUE(fs::is_symlink(dir_ / "link"));
}

// A file is removed only while its name still holds that very file.
TEST_F(OutputFilesTest, RemoveIfSameRemovesOnlyThatFile) {
  const fs::path path = dir_ / "side";
  std::ofstream(path) << "ours";
  const FileId ours = FileIdOfPath(path);
  ASSERT_TRUE(ours.known);
  fs::rename(path, dir_ / "moved");  // kept, so its inode is not reused
  std::ofstream(path) << "theirs";   // another file under the same name
  EXPECT_FALSE(RemoveIfSame(path, ours));
  EXPECT_EQ(Text(path), "theirs");
  EXPECT_FALSE(RemoveIfSame(path, FileId{}));
  EXPECT_TRUE(RemoveIfSame(path, FileIdOfPath(path)));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(dir_ / "moved"));
}

// The parts of a path the writer builds its names from.
TEST(OutputPathsTest, FolderAndLeaf) {
  struct Case {
    const char* path;
    const char* folder;
    const char* leaf;
  } const cases[] = {
      {"/out/rec.blf", "/out", "rec.blf"}, {"rec.blf", ".", "rec.blf"}, {"/rec.blf", "/", "rec.blf"},
      {"a/b/c", "a/b", "c"},               {"dir/", "dir", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOf(c.path), c.folder);
    EXPECT_EQ(LeafOf(c.path), c.leaf);
  }
  EXPECT_EQ(MaxNameLength(TempFolder()), 255u);  // every file system the tests run on
  EXPECT_EQ(MaxNameLength("/no/such/folder"), 255u);
}

// A held file is locked from its creation: nobody else can take its lock
// until it is let go, and only then is it open to a look from outside.
// Removal and rename act only while its name still holds it.
TEST_F(OutputFilesTest, HeldFileIsLockedUntilLetGo) {
  const std::string path = (dir_ / "held").string();
  HeldFile held;
  ASSERT_TRUE(held.Create(path, 0600));
  EXPECT_TRUE(held.IsOpen());
  EXPECT_EQ(held.Id(), FileIdOfPath(path));
  HeldFile again;
  EXPECT_FALSE(again.Create(path, 0600));
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_EQ(OpenIfUnlocked(path), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  ASSERT_TRUE(WriteAll(held.Fd(), "ours", 4));
  EXPECT_TRUE(SyncFd(held.Fd()));
  held.Close();
  const int fd = OpenIfUnlocked(path);
  ASSERT_GE(fd, 0);
  char text[8] = {};
  EXPECT_EQ(ReadAt(fd, text, sizeof text, 1), 3);
  EXPECT_EQ(std::string(text), "urs");
  // Held by this look now: a second look is refused.
  EXPECT_EQ(OpenIfUnlocked(path), -1);
  EXPECT_TRUE(CloseFd(fd));

  // Renamed to its final name while its own name holds it.
  ASSERT_TRUE(held.Create((dir_ / "second").string(), 0600));
  ASSERT_TRUE(held.RenameTo((dir_ / "final").string()));
  EXPECT_FALSE(held.IsOpen());
  EXPECT_TRUE(fs::exists(dir_ / "final"));
  EXPECT_TRUE(SyncFolderOf((dir_ / "final").string()));

  // Another file took its name: neither renamed nor removed.
  ASSERT_TRUE(held.Create((dir_ / "third").string(), 0600));
  fs::rename(dir_ / "third", dir_ / "moved");
  std::ofstream(dir_ / "third") << "theirs";
  errno = 0;
  EXPECT_FALSE(held.RenameTo((dir_ / "final").string()));
  EXPECT_EQ(errno, ESTALE);
  EXPECT_TRUE(held.IsOpen());
  EXPECT_FALSE(held.Remove());
  EXPECT_FALSE(held.IsOpen());
  EXPECT_EQ(Text(dir_ / "third"), "theirs");
  EXPECT_EQ(Text(dir_ / "final"), "");
}

// A file kept for the user gets a name of its own that replaces nothing,
// and stays held under it; or, where it keeps its name, loses its write
// permissions through the descriptor.
TEST_F(OutputFilesTest, HeldFileTakesANewNameOrBecomesReadOnly) {
  const std::string path = (dir_ / "run.tmp").string();
  HeldFile held;
  ASSERT_TRUE(held.Create(path, 0644));
  ASSERT_TRUE(WriteAll(held.Fd(), "objects", 7));
  std::ofstream(dir_ / "taken.blf") << "the user's";
  errno = 0;
  EXPECT_FALSE(held.RenameToNew((dir_ / "taken.blf").string()));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(Text(dir_ / "taken.blf"), "the user's");
  EXPECT_EQ(held.Path(), path);
  ASSERT_TRUE(held.RenameToNew((dir_ / "kept.blf").string()));
  EXPECT_EQ(held.Path(), (dir_ / "kept.blf").string());
  EXPECT_TRUE(held.StillNamed());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(OpenIfUnlocked((dir_ / "kept.blf").string()), -1);  // still held
  ASSERT_TRUE(held.MakeReadOnly());
  EXPECT_EQ(fs::status(dir_ / "kept.blf").permissions(), fs::perms::owner_read | fs::perms::group_read |
                                                              fs::perms::others_read);
  held.Close();
  EXPECT_EQ(Text(dir_ / "kept.blf"), "objects");
}

// Whatever the umask, a held file is readable and writable for its owner
// while the run holds it (the library opens it again by name for writing,
// and a file its owner cannot write looks kept for the user); the rename
// to its final name gives it the mode the umask asked for.
TEST_F(OutputFilesTest, HeldFileIsTheOwnersWhateverTheUmaskUntilItsFinalName) {
  struct Case {
    mode_t mask;
    fs::perms held;
    fs::perms final;
  } const cases[] = {
      {022, static_cast<fs::perms>(0644), static_cast<fs::perms>(0644)},
      {0277, static_cast<fs::perms>(0600), static_cast<fs::perms>(0400)},
      {0222, static_cast<fs::perms>(0644), static_cast<fs::perms>(0444)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const std::string path = (dir_ / "run.tmp").string();
    HeldFile held;
    const mode_t oldMask = ::umask(c.mask);
    const bool created = held.Create(path, 0666);
    ::umask(oldMask);
    ASSERT_TRUE(created);
    EXPECT_EQ(fs::status(path).permissions(), c.held);
    std::FILE* again = OpenOutputStream(path.c_str());  // as the library opens it
    ASSERT_NE(again, nullptr);
    std::fclose(again);
    const int look = OpenIfUnlocked(path);
    EXPECT_EQ(look, -1);  // held
    EXPECT_TRUE(held.RenameTo((dir_ / "final.blf").string()));
    EXPECT_EQ(fs::status(dir_ / "final.blf").permissions(), c.final);
    fs::remove(dir_ / "final.blf");
  }
}

// Where a held file is now: the name that holds it after someone moved it,
// nothing once it has none.
TEST_F(OutputFilesTest, HeldFileTellsWhereItWasMoved) {
  HeldFile held;
  ASSERT_TRUE(held.Create((dir_ / "run.tmp").string(), 0600));
  EXPECT_EQ(held.CurrentPath(), fs::canonical(dir_ / "run.tmp").string());
  fs::create_directory(dir_ / "elsewhere");
  fs::rename(dir_ / "run.tmp", dir_ / "elsewhere" / "moved.blf");
  std::ofstream(dir_ / "run.tmp") << "the user's";
  EXPECT_FALSE(held.StillNamed());
  EXPECT_EQ(held.CurrentPath(), fs::canonical(dir_ / "elsewhere" / "moved.blf").string());
  fs::remove(dir_ / "elsewhere" / "moved.blf");
  EXPECT_EQ(held.CurrentPath(), "");
  held.Close();
  EXPECT_EQ(held.CurrentPath(), "");
}

// A look from outside opens only a regular file of this user, never
// through a link.
TEST_F(OutputFilesTest, OpenIfUnlockedRefusesWhatIsNotAPlainFileOfOurs) {
  std::ofstream(dir_ / "file") << "x";
  fs::create_symlink(dir_ / "file", dir_ / "link");
  fs::create_directory(dir_ / "folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int error;  // 0: opens
  } const cases[] = {
      {"file", 0}, {"link", ELOOP}, {"folder", EINVAL}, {"fifo", EINVAL}, {"missing", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    const int fd = OpenIfUnlocked((dir_ / c.name).string());
    if (c.error == 0) {
      EXPECT_GE(fd, 0);
      EXPECT_TRUE(CloseFd(fd));
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(errno, c.error);
    }
  }
  // A device is not even opened (opening one can act on it).
  if (::mknod((dir_ / "device").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    errno = 0;
    EXPECT_EQ(OpenIfUnlocked((dir_ / "device").string()), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  if (::geteuid() == 0) {
    // Another user's file (only the super-user can make one here), told
    // by its owner whatever its group.
    for (const gid_t group : {::getegid(), gid_t{65534}}) {
      SCOPED_TRACE(group);
      ASSERT_EQ(::chown((dir_ / "file").c_str(), 65534, group), 0);
      errno = 0;
      EXPECT_EQ(OpenIfUnlocked((dir_ / "file").string()), -1);
      EXPECT_EQ(errno, EPERM);
    }
  }
}

// In a sticky folder only a file's owner (or the folder's) may replace it:
// seen before the rename is tried. Run as another user in a child when the
// tests run as the super-user, who may replace anything.
TEST_F(OutputFilesTest, ReplaceRefusalInAStickyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs the super-user to make";
  const fs::path sticky = dir_ / "sticky";
  fs::create_directory(sticky);
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  std::ofstream(sticky / "root.blf") << "x";   // another user's, for the child
  std::ofstream(sticky / "child.blf") << "x";  // the child's own
  ASSERT_EQ(::chown((sticky / "child.blf").c_str(), 65534, 65534), 0);
  std::ofstream(dir_ / "plain.blf") << "x";   // not in a sticky folder
  const fs::path own = dir_ / "own_sticky";    // a sticky folder of the child's
  fs::create_directory(own);
  std::ofstream(own / "root.blf") << "x";
  ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(own.c_str(), 01755), 0);
  EXPECT_EQ(ReplaceRefusal((sticky / "root.blf").string()), 0);  // the super-user may
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(10);
    if (ReplaceRefusal((sticky / "root.blf").string()) != EPERM) _exit(11);
    if (ReplaceRefusal((sticky / "child.blf").string()) != 0) _exit(12);
    if (ReplaceRefusal((sticky / "missing.blf").string()) != 0) _exit(13);
    if (ReplaceRefusal((dir_ / "plain.blf").string()) != 0) _exit(14);
    if (ReplaceRefusal((own / "root.blf").string()) != 0) _exit(17);  // the folder's owner may
    // What the rename itself says.
    const int fd = ::open((sticky / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) _exit(15);
    ::close(fd);
    if (::rename((sticky / "new").c_str(), (sticky / "root.blf").c_str()) == 0 || errno != EPERM) _exit(16);
    const int ownFd = ::open((own / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (ownFd < 0) _exit(18);
    ::close(ownFd);
    if (::rename((own / "new").c_str(), (own / "root.blf").c_str()) != 0) _exit(19);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace qlv::platform
