/*
 * Checks the process helpers: path splitting, folders chosen from the environment, the debug text
 * sink, thread ids and call stacks. The environment and the sink belong to the whole process, so
 * the tests that change them put the old state back before they end. OuterFrameForStackTest is a
 * known frame that the call stack test finds by its name.
 */
#include "qlv/platform/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// External linkage, so that the exported symbol table names it.
void __attribute__((noinline)) OuterFrameForStackTest(std::vector<std::string>* out) {
  *out = qlv::platform::CallStack();
}

namespace qlv::platform {
namespace {

TEST(ProcessTest, PathParts) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
    const char* stem;
  } cases[] = {
      {"/opt/tools/conv.exe", "/opt/tools", "conv.exe", "conv"},
      {"/opt/a.b.exe", "/opt", "a.b.exe", "a.b"},
      {"/conv", "/", "conv", "conv"},
      {"conv", "", "conv", "conv"},
      {"/x/.hidden", "/x", ".hidden", ".hidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathFolder(c.path), c.folder);
    EXPECT_EQ(PathFileName(c.path), c.name);
    EXPECT_EQ(PathStem(c.path), c.stem);
  }
}

TEST(ProcessTest, ProgramPathIsThisTest) {
  EXPECT_EQ(PathFileName(ProgramPath()), "platform_tests");
}

// Puts one environment variable back at scope end, telling unset from empty through had_. The
// value is copied because setenv may invalidate the pointer from getenv; the name is kept as a
// pointer and must outlive the guard.
class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) {
      had_ = true;
      old_ = v;
    }
  }
  ~EnvGuard() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

TEST(ProcessTest, AppDataFolderFallsBackToXdgState) {
  EnvGuard a("APPDATA"), x("XDG_STATE_HOME"), h("HOME");
  setenv("APPDATA", "/ad", 1);
  EXPECT_EQ(AppDataFolder(), "/ad");
  // An empty APPDATA counts like an unset one: both fall through to XDG_STATE_HOME.
  setenv("APPDATA", "", 1);
  setenv("XDG_STATE_HOME", "/state", 1);
  EXPECT_EQ(AppDataFolder(), "/state");
  unsetenv("APPDATA");
  setenv("XDG_STATE_HOME", "/state", 1);
  EXPECT_EQ(AppDataFolder(), "/state");
  unsetenv("XDG_STATE_HOME");
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(AppDataFolder(), "/home/u/.local/state");
}

TEST(ProcessTest, TempFolderHonoursTmpdir) {
  EnvGuard t("TMPDIR");
  setenv("TMPDIR", "/tmp/", 1);
  EXPECT_EQ(TempFolder(), "/tmp");
}

TEST(ProcessTest, DebugOutputGoesToTheSink) {
  std::string seen;
  DebugSink old = SetDebugOutputSink([&](const char* t) { seen += t; });
  DebugOutput("one ");
  DebugOutput(nullptr);
  DebugOutput("two");
  // Put back before `seen` goes out of scope, because the lambda holds a reference to it.
  SetDebugOutputSink(old);
  EXPECT_EQ(seen, "one two");
}

TEST(ProcessTest, ThreadIdsDiffer) {
  uint32_t main = ThreadId();
  uint32_t other = 0;
  // The join guarantees that `other` is written before it is read.
  std::thread([&] { other = ThreadId(); }).join();
  EXPECT_NE(main, 0u);
  EXPECT_NE(main, other);
  EXPECT_EQ(main, ProcessId());  // the main thread's id is the process id
}

TEST(ProcessTest, CallStackHasFrames) {
  std::vector<std::string> frames;
  OuterFrameForStackTest(&frames);
  ASSERT_GE(frames.size(), 2u);
  // Names need the symbol table; the test binary is not stripped.
  bool named = false;
  for (const auto& f : frames) named = named || f.find("OuterFrameForStackTest") != std::string::npos;
  EXPECT_TRUE(named) << frames[0];
}

}  // namespace
}  // namespace qlv::platform
