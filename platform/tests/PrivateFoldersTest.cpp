#include "qlv/platform/PrivateFolders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FolderTest.h"
#include "qlv/platform/Process.h"

namespace qlv::platform {
namespace {

namespace fs = std::filesystem;

using test::Text;

class PrivateFoldersTest : public test::FolderTest {
 protected:
  static void Write(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  }
  // A folder with a file and a folder in it, and a link leading outside.
  void Fill(const fs::path& folder) {
    fs::create_directories(folder / "deeper");
    Write(folder / "deeper" / "part.dlf", "data");
    fs::create_directory_symlink(Outside(), folder / "into_outside");
  }
  fs::path Outside() {
    const fs::path outside = dir_ / "outside";
    if (!fs::exists(outside)) {
      fs::create_directories(outside);
      Write(outside / "keep.txt", "keep");
    }
    return outside;
  }
  // Accepts every name: the tests here are about the mark, not the name.
  static bool AnyName(const std::string&) { return true; }
  size_t Sweep() { return RemoveAbandonedFolders((dir_ / "sweep").string(), AnyName); }
  // A marked folder whose maker has gone: the object released the lock and
  // left the folder with its mark, as a killed run does.
  fs::path Abandoned(const std::string& prefix) {
    MarkedFolder folder;
    const std::string path = folder.Create((dir_ / "sweep").string(), prefix);
    EXPECT_TRUE(folder.Marked());
    return path;
  }
};

// A folder made and marked: private, with the complete mark in a private
// marker whose lock the object holds (another open file cannot take it)
// until it goes; the folder with its mark stays after that. The modes are
// exactly those, whatever the umask (one that takes the owner's write
// permission too: nothing could be made in the folder, and a clean-up could
// not open the marker for its lock).
TEST_F(PrivateFoldersTest, CreatedFolderIsPrivateMarkedAndLocked) {
  std::string reason;
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    const mode_t oldMask = ::umask(mask);
    auto folder = std::make_unique<MarkedFolder>();
    const std::string path = folder->Create(dir_.string(), "run_", &reason);
    ::umask(oldMask);
    ASSERT_FALSE(path.empty()) << reason;
    EXPECT_EQ(folder->Path(), path);
    EXPECT_TRUE(folder->Marked());
    EXPECT_EQ(fs::path(path).parent_path(), dir_);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    const fs::path marker = fs::path(path) / kFolderMarkerName;
    EXPECT_EQ(fs::symlink_status(marker).type(), fs::file_type::regular);
    EXPECT_EQ(fs::status(marker).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Text(marker), kFolderMark);

    auto lockable = [&marker] {
      const int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC);
      const bool taken = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (fd >= 0) ::close(fd);
      return taken;
    };
    EXPECT_FALSE(lockable());
    folder.reset();
    EXPECT_TRUE(lockable());
    EXPECT_EQ(Text(marker), kFolderMark);
  }
  // A folder below it is made private the same way.
  const mode_t oldMask = ::umask(0277);
  bool created = false;
  const bool made = MakePrivateSubfolder((dir_ / "sub").string(), created, &reason);
  ::umask(oldMask);
  ASSERT_TRUE(made) << reason;
  EXPECT_TRUE(created);
  EXPECT_EQ(fs::status(dir_ / "sub").permissions(), fs::perms::owner_all);

  // Where the folder cannot be made, nothing is made.
  MarkedFolder none;
  EXPECT_EQ(none.Create((dir_ / "missing").string(), "run_", &reason), "");
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_FALSE(none.Marked());
}

// At the end the object removes the folder when it holds nothing but the
// marker; a folder with something else in it keeps its mark for a later
// clean-up; an unmarked folder is the user's, never taken by one.
TEST_F(PrivateFoldersTest, EndOfAFolderDependsOnWhatIsLeftInIt) {
  fs::create_directories(dir_ / "sweep");
  struct Case {
    const char* what;
    bool leaveFile;
    bool unmark;
    bool folderStays;
    size_t sweptAfterwards;
  } cases[] = {
      {"empty: removed", false, false, false, 0},
      {"something left: stays marked", true, false, true, 1},
      {"unmarked: stays, the user's", true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path;
    {
      MarkedFolder folder;
      path = folder.Create((dir_ / "sweep").string(), "run_");
      ASSERT_FALSE(path.empty());
      if (c.leaveFile) Write(fs::path(path) / "left.txt", "left");
      if (c.unmark) {
        folder.Unmark();
        EXPECT_FALSE(folder.Marked());
      } else {
        EXPECT_EQ(folder.RemoveIfEmpty(), c.folderStays ? MarkedFolder::Removal::kOthersInside
                                                        : MarkedFolder::Removal::kRemoved);
      }
    }
    EXPECT_EQ(fs::exists(path), c.folderStays);
    EXPECT_EQ(Sweep(), c.sweptAfterwards);
    fs::remove_all(path);
  }
}

// The clean-up removes a folder only when it carries the complete mark and
// no one holds its lock. Everything else of a name it looks at stays, and
// nothing is followed through a link.
TEST_F(PrivateFoldersTest, CleanUpTakesOnlyAbandonedMarkedFolders) {
  const fs::path sweep = dir_ / "sweep";
  fs::create_directories(sweep);
  MarkedFolder live;  // a live run's: its lock is held
  ASSERT_FALSE(live.Create(sweep.string(), "live_").empty());
  Fill(live.Path());

  struct Case {
    const char* what;
    std::function<fs::path()> make;
    bool removed;
    bool fill = true;  // things of the run put into it (Fill)
  };
  // A new folder's marker whose lock its maker holds, before the mark.
  int heldMarker = -1;
  std::vector<Case> cases = {
      {"abandoned marked folder", [&] { return Abandoned("dead_"); }, true},
      // Left by runs killed before they wrote their mark.
      {"empty folder",
       [&] {
         fs::create_directories(sweep / "bare");
         fs::permissions(sweep / "bare", fs::perms::owner_all);
         return sweep / "bare";
       },
       true, false},
      // Left by nobody who makes private folders: the user's, however empty.
      {"empty folder others may enter",
       [&] {
         fs::create_directories(sweep / "photos");
         fs::permissions(sweep / "photos", fs::perms::owner_all | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
         return sweep / "photos";
       },
       false, false},
      {"only an empty marker in a folder others may enter",
       [&] {
         const fs::path p = Abandoned("shared_");
         Write(p / kFolderMarkerName, "");
         fs::permissions(p, fs::perms::group_exec, fs::perm_options::add);
         return p;
       },
       false, false},
      {"only an empty marker",
       [&] {
         const fs::path p = Abandoned("unwritten_");
         Write(p / kFolderMarkerName, "");
         return p;
       },
       true, false},
      {"only an empty marker whose lock is held",
       [&] {
         const fs::path p = Abandoned("making_");
         Write(p / kFolderMarkerName, "");
         heldMarker = ::open((p / kFolderMarkerName).c_str(), O_WRONLY | O_CLOEXEC);
         EXPECT_EQ(::flock(heldMarker, LOCK_EX | LOCK_NB), 0);
         return p;
       },
       false, false},
      {"only a marker cut short",
       [&] {
         const fs::path p = Abandoned("cut_");
         Write(p / kFolderMarkerName, std::string(kFolderMark).substr(0, 10));
         return p;
       },
       false, false},
      {"only an empty marker with a second link",
       [&] {
         const fs::path p = Abandoned("twice_");
         Write(p / kFolderMarkerName, "");
         fs::create_hard_link(p / kFolderMarkerName, dir_ / "second_empty");
         return p;
       },
       false, false},
      {"empty folder and a file",
       [&] {
         fs::create_directories(sweep / "mine");
         Write(sweep / "mine" / "photo.jpg", "the user's");
         return sweep / "mine";
       },
       false, false},
      {"live run's folder", [&] { return fs::path(live.Path()); }, false},
      {"unmarked folder",
       [&] {
         fs::create_directories(sweep / "plain");
         return sweep / "plain";
       },
       false},
      {"empty marker (its maker about to write the mark)",
       [&] {
         const fs::path p = Abandoned("empty_");
         Write(p / kFolderMarkerName, "");
         return p;
       },
       false},
      {"marker a folder",
       [&] {
         const fs::path p = Abandoned("folder_");
         fs::remove(p / kFolderMarkerName);
         fs::create_directory(p / kFolderMarkerName);
         return p;
       },
       false},
      {"marker a link to a complete mark",
       [&] {
         const fs::path p = Abandoned("link_");
         fs::rename(p / kFolderMarkerName, dir_ / "mark");
         fs::create_symlink(dir_ / "mark", p / kFolderMarkerName);
         return p;
       },
       false},
      {"marker with a second link",
       [&] {
         const fs::path p = Abandoned("hard_");
         fs::create_hard_link(p / kFolderMarkerName, dir_ / "second");
         return p;
       },
       false},
      {"marker a FIFO (opening it must not wait)",
       [&] {
         const fs::path p = Abandoned("fifo_");
         fs::remove(p / kFolderMarkerName);
         EXPECT_EQ(::mkfifo((p / kFolderMarkerName).c_str(), 0600), 0);
         return p;
       },
       false},
      {"link to an abandoned marked folder",
       [&] {
         const fs::path target = Abandoned("linked_");
         fs::rename(target, dir_ / "linked");
         fs::create_directory_symlink(dir_ / "linked", sweep / "link");
         return sweep / "link";
       },
       false},
      {"file",
       [&] {
         Write(sweep / "file", kFolderMark);
         return sweep / "file";
       },
       false},
  };
  // Another user's things, where this user may change owners.
  if (::geteuid() == 0) {
    constexpr uid_t kOther = 65534;
    cases.push_back({"abandoned marked folder of another user",
                     [&] {
                       const fs::path p = Abandoned("other_");
                       EXPECT_EQ(::chown(p.c_str(), kOther, kOther), 0);
                       return p;
                     },
                     false});
    // Told by its owner, not its group: the group may well be ours.
    cases.push_back({"abandoned marked folder of another user in our group",
                     [&] {
                       const fs::path p = Abandoned("group_");
                       EXPECT_EQ(::chown(p.c_str(), kOther, ::getegid()), 0);
                       return p;
                     },
                     false});
    cases.push_back({"marker of another user",
                     [&] {
                       const fs::path p = Abandoned("foreign_");
                       EXPECT_EQ(::chown((p / kFolderMarkerName).c_str(), kOther, kOther), 0);
                       return p;
                     },
                     false});
  }
  std::vector<fs::path> paths;
  size_t removable = 0;
  for (const Case& c : cases) {
    paths.push_back(c.make());
    if (c.fill && fs::is_directory(fs::symlink_status(paths.back())) && paths.back() != fs::path(live.Path()))
      Fill(paths.back());
    removable += c.removed ? 1 : 0;
  }
  EXPECT_EQ(Sweep(), removable);
  if (heldMarker >= 0) ::close(heldMarker);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(fs::exists(fs::symlink_status(paths[i])), !cases[i].removed);
  }
  EXPECT_EQ(Text(dir_ / "mark"), kFolderMark);
  EXPECT_TRUE(fs::exists(dir_ / "linked" / kFolderMarkerName));
  EXPECT_EQ(Text(Outside() / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(fs::path(live.Path()) / "deeper" / "part.dlf"));
  EXPECT_TRUE(live.Marked());
}

// A mount for the time of a test: a bind mount of a folder (`type` null)
// or a fresh file system of that type. Needs the super-user; detached
// whatever the test's end, before the fixture removes its folder.
class ScopedMount {
 public:
  ScopedMount(const fs::path& source, const fs::path& target, const char* type) : target_(target) {
    mounted_ = type == nullptr ? ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0
                               : ::mount("qlv-test", target.c_str(), type, 0, nullptr) == 0;
  }
  ~ScopedMount() { Unmount(); }
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  bool Mounted() const { return mounted_; }
  void Unmount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
    mounted_ = false;
  }

 private:
  fs::path target_;
  bool mounted_ = false;
};

// The clean-up stays on the mount it starts on. What is mounted inside an
// abandoned folder (another file system, or a folder of this one through a
// bind mount, which has the same device) stays whole, and so do the
// folders above it and the mark; the rest goes, and once the mount is gone
// a later clean-up finishes. A marked folder mounted at a name of the
// pattern is not looked into at all.
TEST_F(PrivateFoldersTest, CleanUpNeverCrossesIntoAnotherMount) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting needs the super-user";
  const fs::path sweep = dir_ / "sweep";
  fs::create_directories(sweep);
  struct Case {
    const char* what;
    const char* type;  // null: a bind mount of a folder beside the sweep
    bool folderItself;  // the mount point is the marked folder's name
  };
  const Case cases[] = {
      {"bind mount inside", nullptr, false},
      {"other file system inside", "tmpfs", false},
      {"bind mount of an abandoned marked folder", nullptr, true},
      // Holding nothing but the mark, whose removal alone would succeed.
      {"other file system at the name, holding only a mark", "tmpfs", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path other = dir_ / "other";
    fs::create_directories(other);
    fs::path top;
    fs::path point;
    if (c.folderItself && c.type != nullptr) {
      top = sweep / "dead_mounted";
      fs::create_directory(top);
      ScopedMount mount(other, top, c.type);
      ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);
      Write(top / kFolderMarkerName, kFolderMark);  // nobody holds its lock
      EXPECT_EQ(Sweep(), 0u);
      EXPECT_EQ(Text(top / kFolderMarkerName), kFolderMark);
    } else if (c.folderItself) {
      const fs::path source = Abandoned("source_");
      fs::rename(source, other / "marked");
      Fill(other / "marked");
      top = sweep / "dead_mounted";
      point = top;
      fs::create_directory(point);
      ScopedMount mount(other / "marked", point, nullptr);
      ASSERT_TRUE(mount.Mounted());
      EXPECT_EQ(Sweep(), 0u);
      EXPECT_TRUE(fs::exists(other / "marked" / "deeper" / "part.dlf"));
      EXPECT_TRUE(fs::exists(other / "marked" / kFolderMarkerName));
    } else {
      top = Abandoned("dead_");
      Fill(top);
      point = top / "deeper" / "mounted";
      fs::create_directories(point);
      ScopedMount mount(other, point, c.type);
      ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);
      Fill(point);  // written into the mounted tree
      EXPECT_EQ(Sweep(), 0u);
      EXPECT_EQ(Text(point / "deeper" / "part.dlf"), "data");
      EXPECT_TRUE(fs::is_symlink(point / "into_outside"));
      EXPECT_TRUE(fs::exists(top / kFolderMarkerName));
      EXPECT_FALSE(fs::exists(top / "deeper" / "part.dlf"));  // the folder's own
      EXPECT_FALSE(fs::exists(fs::symlink_status(top / "into_outside")));
      mount.Unmount();
      if (c.type == nullptr) {
        EXPECT_EQ(Text(other / "deeper" / "part.dlf"), "data");
      }
      EXPECT_EQ(Sweep(), 1u);
      EXPECT_FALSE(fs::exists(top));
    }
    EXPECT_EQ(Text(Outside() / "keep.txt"), "keep");
    fs::remove_all(other);
    fs::remove_all(top);
  }
}

// A live run in another process (whatever its id, which a clean-up in
// another process namespace could not see) keeps its folder; once that
// process has ended the folder goes.
TEST_F(PrivateFoldersTest, FolderOfAnotherProcessGoesOnlyWhenItHasEnded) {
  const fs::path sweep = dir_ / "sweep";
  fs::create_directories(sweep);
  int ready[2];
  int finish[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    MarkedFolder folder;
    const bool made = !folder.Create(sweep.string(), "child_").empty() && folder.Marked();
    char c = made ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(finish[0], &c, 1);
    ::_exit(0);  // without the destructor: the folder stays, marked
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(Sweep(), 0u);
  EXPECT_FALSE(fs::is_empty(sweep));
  ASSERT_EQ(::write(finish[1], &c, 1), 1);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_EQ(Sweep(), 1u);
  EXPECT_TRUE(fs::is_empty(sweep));
  for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

// Damaged marks: a marker whose content differs from the mark in any way
// (bytes changed, cut short, lengthened) never lets its folder go.
TEST_F(PrivateFoldersTest, DamagedMarkNeverLetsTheFolderGo) {
  const fs::path sweep = dir_ / "sweep";
  fs::create_directories(sweep);
  const std::string mark = kFolderMark;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::string damaged = mark;
    switch (random() % 3) {
      case 0: {  // one to three bytes changed
        const uint32_t n = 1 + random() % 3;
        for (uint32_t i = 0; i < n; ++i) damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
        break;
      }
      case 1:  // cut short
        damaged.resize(random() % damaged.size());
        break;
      default:  // lengthened
        damaged.append(1 + random() % 8, static_cast<char>(random()));
        break;
    }
    if (damaged == mark) continue;
    const fs::path p = Abandoned("seed_");
    Write(p / kFolderMarkerName, damaged);
    EXPECT_EQ(Sweep(), 0u);
    EXPECT_TRUE(fs::exists(p / kFolderMarkerName));
    fs::remove_all(p);
  }
}

}  // namespace
}  // namespace qlv::platform
