/*
 * Exercises the configuration store against real files in a scratch directory. The fixture fills
 * the store with defaults first; a test then reads one file with ReadFile, or lets Load find a
 * general file and a program-specific one, whose settings win. Results are read back as numbers,
 * as raw entries with their file and line, or by walking with NextEntry. Messages raised while
 * loading are kept inside the store as held lines, and the tests compare those instead of any
 * printed output.
 */
#include "qlv/ConfigDB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qlv/SdkInfo.h"
#include "qlv/platform/Process.h"

namespace qlv {
namespace {

namespace fs = std::filesystem;

class ConfigDBTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together give each test its own directory, so test processes
    // running side by side do not delete each other's files.
    dir_ = platform::TempFolder() + "/configdb-" + std::to_string(platform::ProcessId()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Clears what an earlier run may have left under the same name; a stale .xdb file would
    // otherwise be loaded as well.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    db_.SetDefaults();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Binary mode keeps line ends exactly as written, which the "\r\n" case relies on. The temporary
  // stream is closed at the end of its statement, so the content is on disk before the path is
  // returned.
  std::string WriteFile(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Picks the held lines of one kind and keeps their order, so that tests can compare whole lists.
  std::vector<std::string> Held(bool errors) const {
    std::vector<std::string> out;
    for (const auto& h : db_.HeldLines())
      if (h.IsError == errors) out.push_back(h.Text);
    return out;
  }
  // Only the path matters: no test creates "prog" itself, but its directory and name decide which
  // .xdb files Load finds.
  SdkInfo Info() const {
    SdkInfo info = SdkInfo::ForProgram(dir_ + "/prog");
    return info;
  }

  std::string dir_;
  ConfigDB db_;
};

TEST_F(ConfigDBTest, Defaults) {
  EXPECT_EQ(db_.GetInt(ConfigDB::kTraceLevel), 0);
  EXPECT_EQ(db_.GetInt(ConfigDB::kTraceLogfileSize), 1000);
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvIgnoreInvalidMsgErrors), -1);
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvTCPResvBufferSize), 786432);
  EXPECT_EQ(db_.GetInt(ConfigDB::kAppDumpXDB), 10);
  const ConfigDBEntry* e = db_.FindEntry("Recv.TCPResvBufferSize");
  ASSERT_NE(e, nullptr);
  // The default's text is the expression, while GetInt above gives the product 786432. The same
  // text read from a file gives only 768, as LineSyntax shows.
  EXPECT_EQ(e->Value, "768*1024");
  EXPECT_EQ(e->FileNo, -1);
  EXPECT_EQ(e->LineNo, -1);
  // KnownKey stays false on a default, even for a key with a number of its own; it is true once a
  // file has set such a key.
  EXPECT_FALSE(e->KnownKey);
  EXPECT_EQ(db_.GetCmd(1), "");
  EXPECT_EQ(db_.GetCmd(7), "");
  EXPECT_STREQ(ConfigDB::IntKeyName(ConfigDB::kMsgRdrMOST25CRCCheck), "MsgRdr.MOST25.CRCCheck");
  EXPECT_EQ(ConfigDB::FindIntKey("Recv.Cut"), ConfigDB::kRecvCut);
  EXPECT_EQ(ConfigDB::FindIntKey("recv.cut"), -1);
}

TEST_F(ConfigDBTest, LineSyntax) {
  // "Comment=" has 8 characters, so with 503 more the text "Recv.Sort=5" starts at offset 511. A
  // reader with a 512-byte line buffer would split right there and take the tail for a setting.
  const std::string longValue(503, 'x');
  std::string path = WriteFile("a.xdb",
                               "#QLV-Config-DB 1.0\n"
                               "  Recv.Cut  :=  1 \n"             // line 2
                               "Cmd.3=abc\n"                      // 3
                               "Foo:bar\n"                        // 4
                               "#Trace.Level=5\n"                 // 5: comment
                               "!Trace.Group=5\n"                 // 6: comment
                               "  #Hash: 1\n"                     // 7: not a comment
                               "Trace.Level\n"                    // 8: no separator
                               "\n"                               // 9
                               "Recv.TCPResvBufferSize=768*1024\n"  // 10
                               "Trace.Group=0x40\n"               // 11: atoi gives 0
                               "Trace.LogfileSize=7\r\n"          // 12
                               "Recv.Delay:=99999999999\n"        // 13: saturates
                               "Comment=" + longValue + "Recv.Sort=5\n"  // 14: one long line
                               "Recv.Sort=3=4");                  // 15: no line end
  EXPECT_EQ(db_.ReadFile(path), 0);
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvCut), 1);
  const ConfigDBEntry* cut = db_.FindEntry("Recv.Cut");
  ASSERT_NE(cut, nullptr);
  // Blanks around the key are dropped, but those after the separator stay in the value; the number
  // is still read as 1.
  EXPECT_EQ(cut->Value, "  1 ");
  EXPECT_EQ(cut->LineNo, 2);
  EXPECT_TRUE(cut->KnownKey);
  EXPECT_EQ(db_.GetCmd(3), "abc");
  EXPECT_TRUE(db_.FindEntry("Cmd.3")->KnownKey);
  EXPECT_FALSE(db_.FindEntry("Foo")->KnownKey);
  EXPECT_EQ(db_.FindEntry("Foo")->Value, "bar");
  EXPECT_EQ(db_.GetInt(ConfigDB::kTraceLevel), 0);
  ASSERT_NE(db_.FindEntry("#Hash"), nullptr);
  EXPECT_EQ(db_.FindEntry("#Hash")->LineNo, 7);
  // Number reading stops at the '*'; nothing is multiplied.
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvTCPResvBufferSize), 768);
  EXPECT_EQ(db_.GetInt(ConfigDB::kTraceGroup), 0);
  EXPECT_EQ(db_.FindEntry("Trace.Group")->Value, "0x40");
  EXPECT_EQ(db_.GetInt(ConfigDB::kTraceLogfileSize), 7);
  EXPECT_EQ(db_.FindEntry("Trace.LogfileSize")->Value, "7");
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvDelay), INT32_MAX);
  // The long line is one line: its tail is part of the value, not a setting.
  EXPECT_EQ(db_.FindEntry("Comment")->Value, longValue + "Recv.Sort=5");
  // The line is split at its first '='. Splitting at the last one would give the key "Recv.Sort=3"
  // and leave this setting unchanged.
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvSort), 3);
  EXPECT_EQ(db_.FindEntry("Recv.Sort")->LineNo, 15);
  EXPECT_TRUE(db_.HeldLines().empty());
}

TEST_F(ConfigDBTest, ReadFileResults) {
  EXPECT_EQ(db_.ReadFile(dir_ + "/missing.xdb"), -1);
  // An empty file gets the same answer as a missing one, and neither leaves a held line. A file
  // with just the header is valid.
  EXPECT_EQ(db_.ReadFile(WriteFile("empty.xdb", "")), -1);
  EXPECT_TRUE(db_.HeldLines().empty());
  EXPECT_EQ(db_.ReadFile(WriteFile("only.xdb", "#QLV-Config-DB 1.0\n")), 0);

  std::string bad = WriteFile("bad.xdb", "#QLV-Config-DB 1.0 \nTrace.Level=40\n");
  // The blank after "1.0" is enough to make the header invalid. The file is then refused as a
  // whole, so Trace.Level keeps its default.
  EXPECT_EQ(db_.ReadFile(bad), -3);
  EXPECT_EQ(db_.GetInt(ConfigDB::kTraceLevel), 0);
  EXPECT_EQ(Held(true), std::vector<std::string>{"No Valid DB-File " + bad + "\n"});
}

TEST_F(ConfigDBTest, SecondFileOverridesFirstAndDumpListsFileEntries) {
  std::string first = WriteFile("QLVVarnelWin32.xdb", "#QLV-Config-DB 1.0\nTrace.Level=40\nRecv.Cut=1\n");
  std::string second = WriteFile("prog_QLVVarnelWin32.xdb", "#QLV-Config-DB 1.0\n# c\nTrace.Level=20\n");
  db_.Load(Info());
  EXPECT_EQ(db_.GetInt(ConfigDB::kTraceLevel), 20);
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvCut), 1);
  std::string key, value, file;
  int32_t line = 0;
  // Walk to "Trace.Level" and check that it names the second file.
  bool found = false;
  while (db_.NextEntry(key, value, file, line) == 0) {
    if (key == "Trace.Level") {
      found = true;
      EXPECT_EQ(file, second);
      EXPECT_EQ(line, 3);
    }
    if (key == "Recv.Delay") {
      EXPECT_EQ(file, "");  // a default
    }
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(Held(false), std::vector<std::string>{"Default-Setting changed via XDB:"});
  // Entries are listed in key order with the file and line that set them last. The first file's
  // Trace.Level:40 is missing because it was overridden.
  EXPECT_EQ(Held(true), (std::vector<std::string>{"[" + first + ":3] Recv.Cut:'1'",
                                                  "[" + second + ":3] Trace.Level:'20'"}));
}

TEST_F(ConfigDBTest, DumpLevelControlsHeldLines) {
  struct Case {
    const char* dump;
    std::vector<std::string> infos;
    size_t errors;
  };
  const std::string second = dir_ + "/prog_QLVVarnelWin32.xdb";
  const Case cases[] = {
      {"2", {"Reading Config fom File " + second + " ...\n", "Default-Setting changed via XDB:"}, 0},
      {"5", {"Default-Setting changed via XDB:"}, 0},
      {"0", {}, 0},
      {"11", {"Reading Config fom File " + second + " ...\n", "Default-Setting changed via XDB:"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    // A new store for each case keeps the held lines and the dump level of the previous case out
    // of this one.
    ConfigDB db;
    db.SetDefaults();
    // The level is set by the first file, so it can only govern what comes after it; that is why
    // the expected "Reading" lines name the second file alone. With 11, the single error line is
    // this App.Dump.XDB entry, the only setting in either file.
    WriteFile("QLVVarnelWin32.xdb", std::string("#QLV-Config-DB 1.0\nApp.Dump.XDB=") + c.dump + "\n");
    WriteFile("prog_QLVVarnelWin32.xdb", "#QLV-Config-DB 1.0\n");
    db.Load(Info());
    std::vector<std::string> infos;
    size_t errors = 0;
    for (const auto& h : db.HeldLines()) {
      if (h.IsError)
        ++errors;
      else
        infos.push_back(h.Text);
    }
    EXPECT_EQ(infos, c.infos);
    EXPECT_EQ(errors, c.errors);
  }
}

TEST_F(ConfigDBTest, NoFilesHoldsNothing) {
  db_.Load(Info());
  EXPECT_TRUE(db_.HeldLines().empty());
  EXPECT_EQ(db_.GetInt(ConfigDB::kTraceLogfileSize), 1000);
}

TEST_F(ConfigDBTest, DllNameBeforeDashNamesTheFirstFile) {
  fs::create_directories(dir_ + "/lib");
  WriteFile("lib/QLVX.xdb", "#QLV-Config-DB 1.0\nRecv.Cut=1\n");
  WriteFile("prog_QLVX.xdb", "#QLV-Config-DB 1.0\nRecv.Sort=0\n");
  SdkInfo info = Info();
  // The part before the dash, "QLVX", names both files: lib/QLVX.xdb in DllPath and prog_QLVX.xdb
  // next to the program.
  info.DllName = "QLVX-64";
  info.DllPath = dir_ + "/lib";
  db_.Load(info);
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvCut), 1);
  EXPECT_EQ(db_.GetInt(ConfigDB::kRecvSort), 0);
}

TEST_F(ConfigDBTest, NextEntryWrapsAround) {
  std::string key, value, file, first;
  int32_t line = 0;
  ASSERT_EQ(db_.NextEntry(first, value, file, line), 0);
  // Starts at 1 because the first entry has already been taken. The total shows that the defaults
  // hold one entry for each number key and each command.
  int n = 1;
  while (db_.NextEntry(key, value, file, line) == 0) ++n;
  EXPECT_EQ(n, ConfigDB::kIntKeyCount + ConfigDB::kCmdCount);
  // The nonzero answer that ended the loop also rewinds the walk, so this call starts again at the
  // first entry.
  ASSERT_EQ(db_.NextEntry(key, value, file, line), 0);
  EXPECT_EQ(key, first);
  EXPECT_EQ(first, "App.Dump.XDB");  // byte order: upper case first
}

}  // namespace
}  // namespace qlv
