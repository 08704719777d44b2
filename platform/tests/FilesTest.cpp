#include "qlv/platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "FolderTest.h"
#include "qlv/platform/Process.h"

namespace qlv::platform {
namespace {

namespace fs = std::filesystem;

class FilesTest : public test::FolderTest {};

// Only a regular file opens; every other kind is refused at once (a FIFO
// without a writer must not block), with its kind in the reason.
TEST_F(FilesTest, OnlyRegularInputFilesOpen) {
  std::ofstream(dir_ / "plain") << "abc";
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(dir_ / "plain", dir_ / "link");
  struct Case {
    const char* path;
    const char* reason;  // null: opens
  } cases[] = {
      {"plain", nullptr},
      {"link", nullptr},  // a link to a regular file is read like it
      {"fifo", "not a regular file (a FIFO)"},
      {"folder", "not a regular file (a directory)"},
      {"missing", "No such file or directory"},
      {"/dev/null", "not a regular file (a character device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string path = c.path[0] == '/' ? std::string(c.path) : (dir_ / c.path).string();
    std::string reason;
    uint64_t size = 99;
    std::FILE* f = OpenInputFile(path, &reason, &size);
    if (c.reason == nullptr) {
      ASSERT_NE(f, nullptr) << reason;
      EXPECT_EQ(size, 3u);
      char buffer[4] = {};
      EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, f), 3u);
      EXPECT_STREQ(buffer, "abc");
      std::fclose(f);
    } else {
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(reason, c.reason);
      EXPECT_EQ(size, 99u);  // untouched
    }
    // The descriptor form refuses and tells the same.
    std::string fdReason;
    const int fd = OpenInputFd(path, &fdReason);
    EXPECT_EQ(fd >= 0, c.reason == nullptr);
    if (fd >= 0) {
      char buffer[4] = {};
      EXPECT_EQ(::read(fd, buffer, sizeof buffer), 3);
      ::close(fd);
    } else {
      EXPECT_EQ(fdReason, c.reason);
    }
  }
}

// Creation never goes through a link and never takes an existing name;
// what it makes has the mode asked for.
TEST_F(FilesTest, ExclusiveCreationRefusesAnyExistingName) {
  std::ofstream(dir_ / "target") << "keep";
  fs::create_symlink(dir_ / "target", dir_ / "link");
  fs::create_symlink(dir_ / "nothing", dir_ / "dangling");
  for (const char* name : {"target", "link", "dangling"}) {
    SCOPED_TRACE(name);
    std::string reason;
    EXPECT_EQ(CreateFileExclusive((dir_ / name).string(), 0600, &reason), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(reason, "File exists");
  }
  EXPECT_FALSE(fs::exists(dir_ / "nothing"));
  std::ifstream in(dir_ / "target");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");

  // A new file gets the mode asked for, whatever the umask takes from it
  // (0477: its owner could not even read it back).
  for (const mode_t mask : {mode_t{022}, mode_t{0477}}) {
    SCOPED_TRACE(mask);
    const mode_t oldMask = ::umask(mask);
    const int fd = CreateFileExclusive((dir_ / ("new" + std::to_string(mask))).string(), 0600);
    ::umask(oldMask);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::close(fd);
  }
}

}  // namespace
}  // namespace qlv::platform
