#include "qlv/Trace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "qlv/TraceLogFile.h"
#include "qlv/platform/LockFile.h"
#include "qlv/platform/Process.h"

namespace qlv {
namespace {

namespace fs = std::filesystem;

TEST(TraceTest, LevelledLinesFollowLevelAndGroup) {
  TraceCapture cap;
  // Defaults (level 0, group 0): no group bit, so nothing levelled passes.
  cap.SetLevel(0, 0);
  GetTrace().TraceLevel(0, 0xFFFFFFFF, "never");
  EXPECT_FALSE(cap.Contains("never"));

  cap.SetLevel(30, 0x40);
  EXPECT_TRUE(CXTrace::LevelEnabled(20, 0x40));
  EXPECT_FALSE(CXTrace::LevelEnabled(40, 0x100));
  GetTrace().TraceLevel(20, 0x40, "thread %d", 1);
  GetTrace().TraceLevel(30, 0x40, "start %s", "recv");
  GetTrace().TraceLevel(40, 0x100, "per message");
  GetTrace().TraceLevel(30, 0x1, "other group");
  GetTrace().TraceLevel(-5, 0x41, "low level, one common bit");
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"thread 1", "start recv", "low level, one common bit"}));
}

TEST(TraceTest, SetLevelIsUndoneWithTheCapture) {
  const int32_t level = GetConfigDB().GetInt(ConfigDB::kTraceLevel);
  {
    TraceCapture cap;
    cap.SetLevel(99, 0xFFFF);
  }
  EXPECT_EQ(GetConfigDB().GetInt(ConfigDB::kTraceLevel), level);
}

TEST(TraceTest, LineEndIsAlwaysAppendedAndLongTextsAreCut) {
  TraceCapture cap;
  GetTrace().TraceInfo("abc\n");
  GetTrace().TraceWarning("%s", std::string(5000, 'w').c_str());
  GetTrace().TraceInfo("%s", std::string(4090, 'x').c_str());
  GetTrace().TraceInfo("%s", std::string(4091, 'y').c_str());
  auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "abc\n");  // the format's own line end, then ours
  EXPECT_EQ(lines[1], std::string(4089, 'w'));
  EXPECT_EQ(lines[2], std::string(4090, 'x'));
  EXPECT_EQ(lines[3], std::string(4089, 'y'));
}

TEST(TraceTest, TraceErrorIsCounted) {
  TraceCapture cap;
  const uint64_t before = CXTrace::ErrorCount();
  GetTrace().TraceError("bad %u", 7u);
  EXPECT_EQ(CXTrace::ErrorCount(), before + 1);
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"bad 7"});
}

TEST(TraceTest, AssertReportWritesInfoLineAndReturns) {
  TraceCapture cap;
  AssertReport("x > 0", "a.cpp", 12);
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"Assert:'x > 0' a.cpp:12"});
}

TEST(TraceTest, DumpRows) {
  TraceCapture cap;
  const uint8_t four[4] = {0x41, 0x00, 0x7F, 0xFF};
  GetTrace().Dump(four, 4, "T");
  auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 1u);
  std::ostringstream addr;
  addr << static_cast<const void*>(four);
  std::string expected = "T [" + addr.str() +
                         "_000000] 41 00 7f ff 20 20 20 20  20 20 20 20 20 20 20 20  A..\xff" + std::string(13, ' ');
  EXPECT_EQ(lines[0], expected);

  // 2080 bytes: 130 rows and no closing line; 3000: 130 rows and the line
  // naming what was left out.
  std::vector<uint8_t> big(3000, 0x30);
  cap.Clear();
  GetTrace().Dump(big.data(), 2080, nullptr);
  EXPECT_EQ(cap.Lines().size(), 130u);
  EXPECT_EQ(cap.Lines().back().find(" ["), 0u);  // null title reads as ""
  cap.Clear();
  GetTrace().Dump(big.data(), 3000, "big");
  lines = cap.Lines();
  ASSERT_EQ(lines.size(), 131u);
  EXPECT_NE(lines[129].find("_000810] "), std::string::npos);
  std::ostringstream tail;
  tail << static_cast<const void*>(big.data() + 2080);
  EXPECT_EQ(lines[130], "big [" + tail.str() + "_000820] ... (dropped remaining 920 Byte) ");

  cap.Clear();
  GetTrace().Dump(nullptr, 100, "null");
  EXPECT_TRUE(cap.Lines().empty());
}

TEST(TraceTest, ShowCallstackWritesDbgLines) {
  if (platform::IsDebuggerAttached()) GTEST_SKIP() << "would break into the debugger";
  TraceCapture cap;
  GetTrace().ShowCallstack();
  auto lines = cap.Lines();
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) EXPECT_EQ(l.rfind("[DBG] ", 0), 0u) << l;
}

TEST(TraceTest, ConcurrentLinesAllArriveWhole) {
  TraceCapture cap;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) GetTrace().TraceInfo("thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(cap.Count("thread "), 800u);
  EXPECT_TRUE(cap.Contains("thread 3 line 199"));
}

TEST(TraceTest, ProcessLogIsOpenUnderAppData) {
  // The test runner points APPDATA into the build tree.
  const char* appdata = std::getenv("APPDATA");
  if (appdata == nullptr) GTEST_SKIP() << "APPDATA not set";
  GetTrace();
  std::string path = CXTraceFile::LogPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.rfind(std::string(appdata) + "/qlv/", 0), 0u) << path;

  // Lines reach the debugger output only through an open log.
  std::vector<std::string> seen;
  auto old = platform::SetDebugOutputSink([&](const char* t) { seen.emplace_back(t); });
  GetTrace().TraceInfo("to the debugger");
  platform::SetDebugOutputSink(old);
  EXPECT_EQ(seen, std::vector<std::string>{"to the debugger\n"});
}

TEST(TraceDeathTest, TracingFromExitDestructorsIsSafe) {
  // Objects destroyed at exit (after the trace would have been, were it an
  // ordinary static) still trace without touching freed memory. The
  // threadsafe style runs the statement in a fresh process, where the trace
  // is created after `late` and would be destroyed before it.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static struct Late {
          ~Late() {
            GetTrace().TraceInfo("late line");
            GetTrace().TraceLevel(0, 1, "late levelled");
            GetTrace().Flush();
          }
        } late;
        (void)late;
        GetTrace().TraceInfo("early line");
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  GTEST_FLAG_SET(death_test_style, style);
}

// ---- the log file itself -----------------------------------------------------

class TraceLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = platform::TempFolder() + "/tracelog-" + std::to_string(platform::ProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  // "[yyyy.mm.dd hh:mm:ss] <at least seven digits>l <text>"
  static bool IsLogLine(const std::string& line, const std::string& text) {
    const std::string shape = "[0000.00.00 00:00:00] ";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i)
      if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
    size_t p = shape.size(), digits = 0;
    while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) ++p, ++digits;
    return digits >= 7 && line.compare(p, std::string::npos, "l " + text) == 0;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string folder_;
};

TEST_F(TraceLogFileTest, LineFormatAndFlushAfterEleventhLine) {
  TraceLogFile log;
  ASSERT_TRUE(log.Open(folder_, "prog", 1000));
  EXPECT_EQ(log.LogPath(), folder_ + "/prog.log");
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(log.Write("line\n"));
  EXPECT_EQ(fs::file_size(log.LogPath()), 0u);  // ten lines stay buffered
  log.Write("eleventh\n");
  std::string text = Read(log.LogPath());
  EXPECT_TRUE(IsLogLine(text.substr(0, text.find('\n')), "line")) << text;
  EXPECT_NE(text.find("l eleventh\n"), std::string::npos);
  EXPECT_EQ(log.ByteCount(), 5u * 10 + 9 + 11 * TraceLogFile::kLinePrefixBytes);
}

TEST_F(TraceLogFileTest, RotatesAtCheckWhenLimitExceeded) {
  TraceLogFile log;
  ASSERT_TRUE(log.Open(folder_, "prog", 0, "/dll"));
  const std::string line(100, 'r');
  for (int i = 0; i < 10; ++i) log.Write(line.c_str());
  EXPECT_FALSE(fs::exists(log.BackupPath()));
  log.Write(line.c_str());  // 11th: flush, 1419 bytes counted > 0 units
  ASSERT_TRUE(fs::exists(log.BackupPath()));
  EXPECT_EQ(log.ByteCount(), TraceLogFile::kContinueBytes);
  log.Flush();
  std::string fresh = Read(log.LogPath());
  EXPECT_EQ(fresh.rfind("Continue --------- (SDK 02.04.04 Build ", 0), 0u) << fresh;
  EXPECT_NE(fresh.find(") --------- \n------------------ DLL-Path:/dll \n"), std::string::npos) << fresh;
  EXPECT_NE(Read(log.BackupPath()).find(line), std::string::npos);
}

TEST_F(TraceLogFileTest, NegativeLimitNeverRotates) {
  TraceLogFile log;
  ASSERT_TRUE(log.Open(folder_, "prog", -1));
  const std::string line(2000, 'n');
  for (int i = 0; i < 33; ++i) log.Write(line.c_str());
  EXPECT_FALSE(fs::exists(log.BackupPath()));
}

TEST_F(TraceLogFileTest, NameInUseTakesNextNumber) {
  platform::MakeFolders(folder_);
  platform::LockFile other;  // another program holding "prog"
  ASSERT_EQ(other.TryAcquire(folder_ + "/QLV-LogFile_prog"), platform::LockFile::kAcquired);
  TraceLogFile log;
  ASSERT_TRUE(log.Open(folder_, "prog", 1000));
  EXPECT_EQ(log.BaseName(), "prog_2");
  EXPECT_EQ(log.LogPath(), folder_ + "/prog_2.log");
  // While this log holds prog_2, a third one gets prog_3.
  TraceLogFile third;
  ASSERT_TRUE(third.Open(folder_, "prog", 1000));
  EXPECT_EQ(third.BaseName(), "prog_3");
}

TEST_F(TraceLogFileTest, AllNamesInUseDisablesTheLog) {
  platform::MakeFolders(folder_);
  std::vector<std::unique_ptr<platform::LockFile>> held;
  for (int n = 1; n <= 101; ++n) {
    held.push_back(std::make_unique<platform::LockFile>());
    std::string name = n == 1 ? "prog" : "prog_" + std::to_string(n);
    ASSERT_EQ(held.back()->TryAcquire(folder_ + "/QLV-LogFile_" + name), platform::LockFile::kAcquired);
  }
  TraceLogFile log;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(log.Open(folder_, "prog", 1000));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No free Logfile-Name found. Disabled Logfile!\n");
  EXPECT_TRUE(log.IsDisabled());
  EXPECT_FALSE(log.Write("nothing"));
}

TEST_F(TraceLogFileTest, UncreatableFolderLeavesLogClosed) {
  // A file where the folder should be.
  platform::MakeFolders(folder_);
  std::ofstream(folder_ + "/file").put('x');
  TraceLogFile log;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(log.Open(folder_ + "/file/qlv", "prog", 1000));
  std::string console = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("Creating LogFile-Event 'QLV-LogFile_prog'. Try Using Logfile 'prog.log'"),
            std::string::npos)
      << console;
  EXPECT_FALSE(log.IsOpen());
  EXPECT_FALSE(log.Write("nothing"));
  EXPECT_EQ(log.Problem(), "'" + folder_ + "/file/qlv': the folder cannot be created");
}

// A name in the log folder that leads elsewhere is never written through:
// the log is refused and stays closed (the console and Problem say why),
// whatever the link leads to stays as it was and nothing is created where
// a dangling link points. Opening never waits for the reader of a FIFO.
TEST_F(TraceLogFileTest, LogNameThatLeadsElsewhereIsRefused) {
  const std::string outside = folder_ + "-outside";
  fs::remove_all(outside);
  fs::create_directories(outside);
  std::ofstream(outside + "/victim") << "the user's text\n";
  using Path = const std::string&;
  struct Case {
    const char* what;
    void (*plant)(Path log, Path outside);
    const char* kind;
  } cases[] = {
      {"symbolic link to a file", [](Path log, Path o) { fs::create_symlink(o + "/victim", log); }, "a symbolic link"},
      {"dangling symbolic link", [](Path log, Path o) { fs::create_symlink(o + "/new", log); }, "a symbolic link"},
      {"second hard link", [](Path log, Path o) { fs::create_hard_link(o + "/victim", log); }, "a file with 2 links"},
      {"FIFO", [](Path log, Path) { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }, "a FIFO"},
      {"folder", [](Path log, Path) { fs::create_directory(log); }, "a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    platform::MakeFolders(folder_);
    const std::string path = folder_ + "/prog.log";
    c.plant(path, outside);
    TraceLogFile log;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(log.Open(folder_, "prog", 1000));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Logfile '" + path + "' refused: " + c.kind + ". Disabled Logfile!\n");
    EXPECT_EQ(log.Problem(), "'" + path + "' refused: " + c.kind);
    EXPECT_TRUE(log.IsDisabled());
    EXPECT_FALSE(log.IsOpen());
    EXPECT_FALSE(log.Write("nothing\n"));
    EXPECT_FALSE(log.Open(folder_, "prog", 1000));  // stays off for the run
    EXPECT_EQ(Read(outside + "/victim"), "the user's text\n");
    EXPECT_FALSE(fs::exists(outside + "/new"));
  }
  fs::remove_all(outside);
}

// The lock file of a name is never created nor locked through a link; the
// log itself is then opened as the console line says.
TEST_F(TraceLogFileTest, LockFileNameThatIsALinkIsNotFollowed) {
  const std::string outside = folder_ + "-outside";
  fs::remove_all(outside);
  fs::create_directories(outside);
  platform::MakeFolders(folder_);
  fs::create_symlink(outside + "/lock", folder_ + "/QLV-LogFile_prog");
  TraceLogFile log;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(log.Open(folder_, "prog", 1000));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error 40 Creating LogFile-Event 'QLV-LogFile_prog'. Try Using Logfile 'prog.log'\n");
  EXPECT_FALSE(fs::exists(outside + "/lock"));
  EXPECT_TRUE(fs::is_symlink(folder_ + "/QLV-LogFile_prog"));
  EXPECT_EQ(log.LogPath(), folder_ + "/prog.log");
  EXPECT_EQ(log.Problem(), "");
  fs::remove_all(outside);
}

// A rotation acts on the names themselves: a link planted at the backup's
// name is replaced, not written through, and a link planted at the log's
// name while it is open is moved aside with the log; the new log is a
// file of its own. Where the log cannot be moved aside (a folder holds the
// backup's name), the link left at the log's name is refused as at the
// start and the log stays closed.
TEST_F(TraceLogFileTest, RotationNeverWritesThroughPlantedLinks) {
  const std::string outside = folder_ + "-outside";
  fs::remove_all(outside);
  fs::create_directories(outside);
  std::ofstream(outside + "/victim") << "the user's text\n";
  struct Case {
    const char* what;
    bool linkAtLog;
    bool folderAtBackup;  // else a link to the victim
    fs::file_type backupAfter;
    bool openAfter;
  } cases[] = {
      {"link at the backup's name", false, false, fs::file_type::regular, true},
      {"link at the log's name", true, false, fs::file_type::symlink, true},
      {"link at the log's name that stays", true, true, fs::file_type::directory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder_);
    TraceLogFile log;
    ASSERT_TRUE(log.Open(folder_, "prog", 0));
    if (c.folderAtBackup) {
      fs::create_directories(log.BackupPath() + "/inside");
    } else {
      fs::create_symlink(outside + "/victim", log.BackupPath());
    }
    if (c.linkAtLog) {
      fs::remove(log.LogPath());
      fs::create_symlink(outside + "/victim", log.LogPath());
    }
    const std::string line(100, 'r');
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 11; ++i) log.Write(line.c_str());  // the 11th rotates
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.IsOpen(), c.openAfter);
    EXPECT_EQ(fs::symlink_status(log.BackupPath()).type(), c.backupAfter);
    if (c.openAfter) {
      EXPECT_EQ(console, "");
      EXPECT_EQ(fs::symlink_status(log.LogPath()).type(), fs::file_type::regular);
      log.Flush();
      EXPECT_EQ(Read(log.LogPath()).rfind("Continue --------- ", 0), 0u);
    } else {
      EXPECT_EQ(console, "Logfile '" + log.LogPath() + "' refused: a symbolic link. Disabled Logfile!\n");
      EXPECT_FALSE(log.Write("nothing\n"));
    }
    EXPECT_EQ(Read(outside + "/victim"), "the user's text\n");
  }
  fs::remove_all(outside);
}

}  // namespace
}  // namespace qlv
