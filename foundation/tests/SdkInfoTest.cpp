/*
 * Checks how a program path is split into a module name and folder, and what the process-wide SDK
 * record holds. The first test builds a fresh SdkInfo for each path; the second reads the one
 * shared object that GetSdkInfo returns by reference on both calls.
 */
#include "qlv/SdkInfo.h"

#include <gtest/gtest.h>

namespace qlv {
namespace {

TEST(SdkInfoTest, NameAndFolderFromProgramPath) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
  } cases[] = {
      {"/opt/tools/conv", "conv", "/opt/tools"},
      {"/opt/tools/conv.exe", "conv", "/opt/tools"},
      {"/opt/a.b.exe", "a.b", "/opt"},
      {"/conv", "conv", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SdkInfo info = SdkInfo::ForProgram(c.path);
    EXPECT_EQ(info.ModuleName, c.name);
    EXPECT_EQ(info.ModuleDir, c.dir);
  }
}

TEST(SdkInfoTest, ProcessRecord) {
  const SdkInfo& info = GetSdkInfo();
  EXPECT_EQ(&info, &GetSdkInfo());
  EXPECT_EQ(info.ModuleName, "foundation_tests");
  EXPECT_FALSE(info.ModuleDir.empty());
  EXPECT_NE(info.ModuleDir.back(), '/');
  EXPECT_TRUE(info.DllPath.empty());
  EXPECT_TRUE(info.DllName.empty());
  EXPECT_EQ(info.Vendor, "qlv");
  EXPECT_EQ(info.Suite, "VM_VARNEL_SUITE");
  EXPECT_EQ(info.BuildTag, "Undefined");
  EXPECT_EQ(info.VersionMajor, 2u);
  EXPECT_EQ(info.VersionMinor, 4u);
  EXPECT_EQ(info.VersionPatch, 4u);
  // "Mmm dd yyyy" "hh:mm:ss"
  ASSERT_EQ(info.BuildDate.size(), 24u);
  EXPECT_EQ(info.BuildDate.front(), '"');
  // Offset 12 follows from one quote plus eleven date characters: closing quote at 12, space at
  // 13, opening quote of the time at 14.
  EXPECT_EQ(info.BuildDate.substr(12, 3), "\" \"");
}

}  // namespace
}  // namespace qlv
