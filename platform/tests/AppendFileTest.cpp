#include "qlv/platform/AppendFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "FolderTest.h"
#include "qlv/platform/Process.h"

namespace qlv::platform {
namespace {

namespace fs = std::filesystem;

using test::Text;

// A missing file is created and an existing one appended to; a name that
// leads elsewhere, or to something that is no regular file, is refused for
// what it is, without writing through it or waiting; a failure of the
// system is told as such.
TEST(AppendFileTest, AppendsOnlyToARegularFileOfItsOwnName) {
  const fs::path dir = fs::path(TempFolder()) / ("append-file-test-" + std::to_string(ProcessId()));
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "target") << "keep";
  std::ofstream(dir / "old") << "old,";
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_symlink(dir / "created-through-link", dir / "dangling");
  fs::create_hard_link(dir / "target", dir / "hard");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* reason;  // null: opens
    bool refused;
  } cases[] = {
      {"new", nullptr, false},
      {"old", nullptr, false},
      {"link", "a symbolic link", true},
      {"dangling", "a symbolic link", true},
      {"hard", "a file with 2 links", true},
      {"fifo", "a FIFO", true},
      {"folder", "a directory", true},
      {"missing/file", "No such file or directory", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    bool refused = !c.refused;
    std::FILE* file = OpenAppendFile((dir / c.name).string(), &reason, &refused);
    EXPECT_EQ(refused, c.refused);
    if (c.reason != nullptr) {
      EXPECT_EQ(file, nullptr);
      EXPECT_EQ(reason, c.reason);
      continue;
    }
    ASSERT_NE(file, nullptr);
    std::fputs("appended", file);
    EXPECT_EQ(std::fclose(file), 0);
  }
  EXPECT_EQ(Text(dir / "new"), "appended");
  EXPECT_EQ(Text(dir / "old"), "old,appended");
  EXPECT_EQ(Text(dir / "target"), "keep");
  EXPECT_FALSE(fs::exists(dir / "created-through-link"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qlv::platform
