#include "qlv/platform/OutputFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "qlv/platform/Process.h"

namespace qlv::platform {
namespace {

namespace fs = std::filesystem;

class OutputFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(TempFolder()) / ("output-files-test-" + std::to_string(ProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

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

}  // namespace
}  // namespace qlv::platform
