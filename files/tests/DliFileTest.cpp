#include "qlv/DliFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ZipArchiveTestUtil.h"
#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchive.h"
#include "qlv/ZipWriter.h"
#include "qlv/platform/Interrupt.h"

namespace qlv::Files {
namespace {

using ziptest::ScratchDir;

class DliFileTest : public ::testing::Test {
 protected:
  // Writes the text as rec.dli and reads it.
  bool Read(const std::string& text) {
    ziptest::WriteText(dir_ / "rec.dli", text);
    return info_.Open(dir_ / "rec", false, false);
  }
  ScratchDir dir_;
  DLInfo info_;
  TraceCapture trace_;
};

TEST_F(DliFileTest, ReadsEveryVersion) {
  const std::string v104 = "<Format-version>\n1.04\n<Interfaces>\n0x1000080=CAN 1\n<Files>\nrec_0000.dlf\n";
  ASSERT_TRUE(Read(v104));
  EXPECT_EQ(info_.GetConnectionType(), 0);
  EXPECT_EQ(info_.GetInterfaces().at(0x1000080), "CAN 1");
  EXPECT_EQ(info_.GetDataFiles(), std::vector<std::string>{"rec_0000.dlf"});

  // Windows line ends, repeated ids (the first wins), an empty line under
  // <Files>, a folder written with '\'.
  const std::string v107 =
      "<Format-version>\r\n1.07\r\n<ConnectionInfo>\r\nType=Generation_2\r\n<Interfaces>\r\n"
      "0x2000080=A\r\n0x2000080=B\r\n0x3\r\n<BusIds>\r\n0x3=|1|5|7\r\n<Files>\r\n\r\n"
      "sub\\rec_0000.dlf\r\nsub\\rec_0001.dlf\r\n<LinkedFiles>\r\nvideo.mp4\r\n\r\n";
  ASSERT_TRUE(Read(v107));
  EXPECT_EQ(info_.GetConnectionType(), 1);
  EXPECT_EQ(info_.GetInterfaces().at(0x2000080), "A");
  EXPECT_EQ(info_.GetInterfaces().at(0x3), "");  // no '='
  EXPECT_EQ(info_.GetBusIds(0x02000003), (std::vector<uint32_t>{1, 5, 7}));
  EXPECT_TRUE(info_.GetBusIds(0x3).empty());
  EXPECT_EQ(info_.GetDataFiles(), (std::vector<std::string>{"sub/rec_0000.dlf", "sub/rec_0001.dlf"}));
  EXPECT_EQ(info_.GetLinkedFilePaths(), std::vector<std::string>{dir_ / "video.mp4"});
}

TEST_F(DliFileTest, BusIdsTakeTheRecordingsGeneration) {
  ASSERT_TRUE(Read("<Format-version>\n1.05\n<Interfaces>\n<BusIds>\n0xA=,\"2\",\"3\"\n0xB=;12x;;7\n<Files>\nr.dlf\n"));
  EXPECT_EQ(info_.GetBusIds(0x0100000A), (std::vector<uint32_t>{2, 3}));
  EXPECT_EQ(info_.GetBusIds(0x0100000B), (std::vector<uint32_t>{12, 7}));

  // 1.06 without <ConnectionInfo>: the generation stays unknown and every
  // bus-id line reports the assertion, keeping the id as written.
  trace_.Clear();
  ASSERT_TRUE(Read("<Format-version>\n1.06\n<Interfaces>\n0x5=x\n<BusIds>\n0x5=|9\n<Files>\nr.dlf\n"));
  EXPECT_EQ(info_.GetConnectionType(), -1);
  EXPECT_EQ(info_.GetBusIds(0x5), std::vector<uint32_t>{9});
  EXPECT_EQ(trace_.Count("Assert:"), 1u);
}

TEST_F(DliFileTest, BrokenFilesFailWithTheirLines) {
  struct Case {
    const char* what;
    std::string text;
    std::string line;
  } cases[] = {
      {"bad token", "<Format>\n1.04\n", "Error invalid <Format-version>-Token at Start.\n"},
      {"empty file", "", "Error reading <Format-version>-Token at Start.\n"},
      {"no version", "<Format-version>\n", "Error reading Format-Version\n"},
      {"unknown version", "<Format-version>\n1.08\n", "Error invalid Version.\n"},
      {"empty interface line", "<Format-version>\n1.04\n<Interfaces>\n\n<Files>\nr.dlf\n",
       "Error Scanning Id from InterfaceId=Alias Line=''\n"},
      {"bad bus-id line", "<Format-version>\n1.05\n<Interfaces>\n<BusIds>\nA=1\n<Files>\nr.dlf\n",
       "Error Scanning Id from InterfaceId=BusId Line='A=1'\n"},
      {"unknown generation", "<Format-version>\n1.06\n<ConnectionInfo>\nType=Gen3\n<Files>\nr.dlf\n",
       "Error Scanning Connection::TypeId from 'Type=AliasId'! Line='Type=Gen3'\n"},
      {"no data files", "<Format-version>\n1.07\n<Interfaces>\n<Files>\n<LinkedFiles>\nv.mp4\n",
       "Error reading Data (Interface + BusIds + Files + LinkedFiles)\n"},
      {"files section missing", "<Format-version>\n1.04\n<Interfaces>\n0x1=a\n",
       "Error reading Data (Interface + Files)\n"},
      {"data file leaving the folder", "<Format-version>\n1.04\n<Files>\n..\\other\\r.dlf\n",
       "Error reading Data (Interface + Files)\n"},
      {"absolute data file", "<Format-version>\n1.05\n<Files>\n/etc/r.dlf\n",
       "Error reading Data (Interface + BusIds + Files)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace_.Clear();
    EXPECT_FALSE(Read(c.text));
    EXPECT_TRUE(trace_.Contains(c.line));
  }
  trace_.Clear();
  EXPECT_FALSE(info_.Open(dir_ / "missing", false, false));
  EXPECT_TRUE(trace_.Contains("opening File " + (dir_ / "missing.dli") + " for Reading"));
}

// --- Info files that are no info files ---------------------------------------------------

// A FIFO without a writer would block a plain open for ever: this test ends
// only because the open refuses it at once.
TEST_F(DliFileTest, NonRegularInfoFilesAreRefusedAtOnce) {
  const std::string fifo = dir_ / "fifo.dli";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_ / "folder.dli";
  std::filesystem::create_directory(folder);
  const std::pair<std::string, const char*> cases[] = {{fifo, "a FIFO"}, {folder, "a directory"}};
  for (const auto& [path, kind] : cases) {
    SCOPED_TRACE(path);
    trace_.Clear();
    (void)TakeFailureNotes();
    EXPECT_FALSE(info_.Open(path, false, false));
    EXPECT_TRUE(trace_.Contains("Error " + std::to_string(EINVAL) + " opening File " + path + " for Reading"));
    EXPECT_EQ(TakeFailureNotes(),
              std::vector<std::string>{"Cannot open info file '" + path + "': not a regular file (" + kind + ")"});
  }
}

// An info file is small: one beyond the size cap is not read at all, and a
// line beyond the line cap fails the file wherever it stands (also in the
// last section, which otherwise ends at the end of the file).
TEST_F(DliFileTest, InfoFileBeyondItsCapsIsRefused) {
  const std::string longLine(kMaxInfoLineLength + 1, 'v');
  struct Case {
    const char* what;
    std::string text;
    const char* line;  // the Part's error line
    int lineNumber;    // of the line beyond the cap
  } cases[] = {
      {"first line", longLine + "\n1.04\n", "Error reading <Format-version>-Token at Start.\n", 1},
      {"no line break at all", longLine, "Error reading <Format-version>-Token at Start.\n", 1},
      {"interface alias", "<Format-version>\n1.04\n<Interfaces>\n0x1=" + longLine + "\n<Files>\nr.dlf\n",
       "Error reading Data (Interface + Files)\n", 4},
      {"last linked file", "<Format-version>\n1.07\n<Files>\nr.dlf\n<LinkedFiles>\nv.mp4\n" + longLine,
       "Error reading Data (Interface + BusIds + Files + LinkedFiles)\n", 7},
  };
  const std::string path = dir_ / "rec.dli";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace_.Clear();
    (void)TakeFailureNotes();
    EXPECT_FALSE(Read(c.text));
    EXPECT_TRUE(trace_.Contains(c.line));
    EXPECT_EQ(TakeFailureNotes(), std::vector<std::string>{"Cannot read info file '" + path + "': line " +
                                                           std::to_string(c.lineNumber) + " is longer than " +
                                                           std::to_string(kMaxInfoLineLength) + " characters"});
  }

  // A line at the cap and a file at the cap are read.
  const std::string alias(kMaxInfoLineLength - 4, 'a');
  std::string text = "<Format-version>\n1.04\n<Interfaces>\n0x1=" + alias + "\n<Files>\nr.dlf\n";
  text.resize(kMaxInfoFileBytes, '\n');  // empty lines under <Files> are skipped
  (void)TakeFailureNotes();
  ASSERT_TRUE(Read(text));
  EXPECT_EQ(info_.GetInterfaces().at(1), alias);
  EXPECT_TRUE(TakeFailureNotes().empty());

  // One byte more is refused before a line is read.
  trace_.Clear();
  EXPECT_FALSE(Read(text + "\n"));
  EXPECT_TRUE(trace_.Contains("Error " + std::to_string(EFBIG) + " opening File " + path + " for Reading"));
  const std::string note = "Cannot read info file '" + path + "': " + std::to_string(kMaxInfoFileBytes + 1) +
                           " bytes, more than the " + std::to_string(kMaxInfoFileBytes) + " an info file may have";
  EXPECT_EQ(TakeFailureNotes(), std::vector<std::string>{note});
}

TEST_F(DliFileTest, UnsafeLinkedFilesAreSkipped) {
  ASSERT_TRUE(Read("<Format-version>\n1.07\n<Files>\nr.dlf\n<LinkedFiles>\n../up.mp4\nC:\\v.mp4\ncam\\v.mp4\n"));
  ASSERT_EQ(info_.GetLinkedFiles().size(), 1u);
  EXPECT_EQ(info_.GetLinkedFiles()[0].name, "cam/v.mp4");
  EXPECT_EQ(info_.GetLinkedFilePaths(), std::vector<std::string>{dir_ / "cam/v.mp4"});
}

TEST_F(DliFileTest, NameGetsItsExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"rec.DLI", "rec.DLI"}, {"rec", "rec.dli"}, {"rec.dlx", "rec.dlx.dli"}, {"a.dli.x", "a.dli.x.dli"}, {".dli", ".dli"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(DLInfo::WithExtension(in), out);
}

// What the writer writes, the reader reads back, for every version.
TEST_F(DliFileTest, WrittenFilesReadBack) {
  struct Version {
    bool busIds, conn, linked;
    const char* text;
  } versions[] = {{false, false, false, "1.04"},
                  {true, false, false, "1.05"},
                  {true, true, false, "1.06"},
                  {true, true, true, "1.07"}};
  for (const Version& v : versions) {
    SCOPED_TRACE(v.text);
    ziptest::WriteText(dir_ / "w.dli", "old");  // replaced
    {
      DLInfo w(v.busIds, v.conn, v.linked);
      w.SetConnectionType(v.conn ? 1 : 0);
      w.AddInterface(0x2000080, "CAN 1");
      w.AddInterface(0x2000081, "");
      w.AddBusIds(0x2000080, {4, 5});
      w.AddDataFile("w_0000.dlf");
      w.AddDataFile("w_0001.dlf");
      w.AddLinkedFile("clip.mp4");
      ASSERT_TRUE(w.Open(dir_ / "w", true, false));
      ASSERT_TRUE(w.WriteSections());
      w.Close(true);
    }
    const ziptest::Bytes written = ziptest::ReadFile(dir_ / "w.dli");
    EXPECT_EQ(std::string(written.begin(), written.begin() + 21), std::string("<Format-version>\n") + v.text);
    DLInfo r;
    ASSERT_TRUE(r.Open(dir_ / "w.dli", false, false));
    EXPECT_EQ(r.GetConnectionType(), v.conn ? 1 : 0);
    EXPECT_EQ(r.GetInterfaces().size(), 2u);
    EXPECT_EQ(r.GetDataFiles().size(), 2u);
    EXPECT_EQ(r.GetBusIds(v.conn ? 0x2000080 : 0x1000080).size(), v.busIds ? 2u : 0u);
    EXPECT_EQ(r.GetLinkedFiles().size(), v.linked ? 1u : 0u);
  }
}

TEST_F(DliFileTest, InMemoryInfoFileGoesIntoTheArchive) {
  {
    FileArchiveZLibWriter zip;
    ASSERT_TRUE(zip.Create(dir_ / "rec.zip"));
    DLInfo w;
    w.SetZipWriter(&zip);
    w.SetConnectionType(1);
    w.AddDataFile("rec_0000.dlf");
    ASSERT_TRUE(w.Open("rec", true, true));
    ASSERT_TRUE(w.WriteSections());
    w.Close(true);
    ASSERT_TRUE(zip.Finish());
  }
  FileArchiveZLib archive;
  ASSERT_TRUE(archive.Open(dir_ / "rec.zip").IsOk());
  ASSERT_TRUE(archive.Unzip("rec.dli", 0).IsOk());
  DLInfo r;
  ASSERT_TRUE(r.Open(archive.GetExtractedPath("rec.dli"), false, false));
  EXPECT_EQ(r.GetDataFiles(), std::vector<std::string>{"rec_0000.dlf"});
}


// --- Long lists ---------------------------------------------------------------------------

// The reader of a recording asks for its interfaces by position, one after
// the other: a position must be found without a walk from the first entry,
// or a long interface list costs the square of its length.
static_assert(std::random_access_iterator<DLInterfaceTable::const_iterator>);

using Entries = std::vector<std::pair<uint32_t, std::string>>;

Entries EntriesOf(const DLInterfaceTable& table) {
  Entries out;
  for (size_t i = 0; i < table.size(); ++i) out.push_back(table[i]);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), table.begin(), table.end()));
  return out;
}

// Whatever order the lines come in, the interfaces come out in the order of
// their ids, and of an id written twice the first line counts, as before.
TEST_F(DliFileTest, InterfacesComeInTheOrderOfTheirIds) {
  struct Case {
    const char* what;
    std::string lines;  // of the <Interfaces> section
    Entries expected;
  } cases[] = {
      {"rising", "0x1=a\n0x2=b\n0x30=c\n", {{0x1, "a"}, {0x2, "b"}, {0x30, "c"}}},
      {"falling", "0x30=c\n0x2=b\n0x1=a\n", {{0x1, "a"}, {0x2, "b"}, {0x30, "c"}}},
      {"mixed, repeats", "0x5=first\n0x1=a\n0x5=second\n0xFFFFFFFF=top\n0x1=b\n0x0=zero\n0x5=third\n",
       {{0x0, "zero"}, {0x1, "a"}, {0x5, "first"}, {0xFFFFFFFF, "top"}}},
      {"one id only", "0x7=x\n0x7=y\n0x7=z\n", {{0x7, "x"}}},
      {"none", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Read("<Format-version>\n1.04\n<Interfaces>\n" + c.lines + "<Files>\nr.dlf\n"));
    EXPECT_EQ(EntriesOf(info_.GetInterfaces()), c.expected);
    for (const auto& [id, alias] : c.expected) EXPECT_EQ(info_.GetInterfaces().at(id), alias);
    EXPECT_EQ(info_.GetInterfaces().find(0x12345), info_.GetInterfaces().end());
    EXPECT_THROW((void)info_.GetInterfaces().at(0x12345), std::out_of_range);
  }

  // The write side keeps the same order and the same first-wins rule.
  DLInfo w;
  for (const auto& [id, alias] : Entries{{0x30, "c"}, {0x2, "b"}, {0x30, "again"}, {0x40, "d"}, {0x1, "a"}})
    w.AddInterface(id, alias);
  EXPECT_EQ(EntriesOf(w.GetInterfaces()), (Entries{{0x1, "a"}, {0x2, "b"}, {0x30, "c"}, {0x40, "d"}}));
}

// A list near the size cap in falling order with repeats is read whole, in
// the order of the ids (its time is measured by bench/info, as a process).
TEST_F(DliFileTest, LongInterfaceListIsReadWhole) {
  constexpr uint32_t kCount = 200000;
  std::string text = "<Format-version>\n1.04\n<Interfaces>\n";
  for (uint32_t i = kCount; i-- > 0;) text += "0x" + std::to_string(i) + "=" + (i % 2 ? "odd" : "even") + "\n";
  text += "0x10=repeat\n<Files>\nr.dlf\n";
  ASSERT_TRUE(Read(text));
  const DLInterfaceTable& table = info_.GetInterfaces();
  // "0x<decimal digits>" reads them as hexadecimal: distinct, in falling order.
  ASSERT_EQ(table.size(), kCount);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
  EXPECT_EQ(table.at(0x10), "even");
  EXPECT_EQ(table[1], (std::pair<uint32_t, std::string>{0x1, "odd"}));
}

// --- Stopping ------------------------------------------------------------------------------

uint64_t gStopQueries = 0;
uint64_t gStopAtQuery = 0;  // the query that answers true (0: none)
bool FakeStopQuery() { return ++gStopQueries == gStopAtQuery; }

class StopQueryScope {
 public:
  explicit StopQueryScope(uint64_t stopAt) {
    gStopQueries = 0;
    gStopAtQuery = stopAt;
    previous_ = DLInfo::SetStopQuery(FakeStopQuery);
  }
  ~StopQueryScope() { DLInfo::SetStopQuery(previous_); }

 private:
  DLInfo::StopQuery previous_;
};

// A stop request ends the reading before the next line, wherever it comes:
// the open fails with one trace line naming the line and without an error
// line or a failure note (the stop is the news, not the file). The stop is
// asked for once a line, so a long file never keeps a stop waiting.
TEST_F(DliFileTest, StopRequestEndsTheReading) {
  const std::string text =
      "<Format-version>\n1.07\n<ConnectionInfo>\nType=Generation_2\n<Interfaces>\n0x80=CAN_1\n0x81=CAN_2\n"
      "<BusIds>\n0x80=,\"1\"\n<Files>\nr_0000.dlf\nr_0001.dlf\n<LinkedFiles>\nclip.mp4\n";
  constexpr uint64_t kLines = 14;
  const std::string path = dir_ / "rec.dli";
  for (uint64_t stopAt = 1; stopAt <= kLines; ++stopAt) {
    SCOPED_TRACE(stopAt);
    trace_.Clear();
    (void)TakeFailureNotes();
    StopQueryScope stop(stopAt);
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Read(text));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(trace_.Count("Reading info file '" + path + "' stopped at line " + std::to_string(stopAt) +
                           " by a stop request"),
              1u);
    EXPECT_EQ(trace_.Count("Error"), 0u);
    EXPECT_TRUE(TakeFailureNotes().empty());
    EXPECT_EQ(gStopQueries, stopAt);
    // Nothing half read is kept.
    EXPECT_TRUE(info_.GetInterfaces().empty());
    EXPECT_TRUE(info_.GetDataFiles().empty());
  }
  // Asked once a line and once at the end of the file, never more.
  {
    StopQueryScope stop(0);
    ASSERT_TRUE(Read(text));
    EXPECT_EQ(gStopQueries, kLines + 1);
  }
  EXPECT_EQ(info_.GetDataFiles().size(), 2u);
  EXPECT_EQ(info_.GetLinkedFiles().size(), 1u);
}

// The default query is the process's stop request (a stop signal). Run in a
// child process: the request cannot be taken back.
TEST_F(DliFileTest, StopSignalEndsTheReading) {
  ziptest::WriteText(dir_ / "rec.dli", "<Format-version>\n1.04\n<Files>\nr.dlf\n");
  EXPECT_EXIT(
      {
        TraceCapture trace;
        DLInfo info;
        bool ok = info.Open(dir_ / "rec", false, false);
        platform::RequestInterrupt(SIGTERM);
        ok = ok && !info.Open(dir_ / "rec", false, false);
        ok = ok && trace.Contains("stopped at line 1 by a stop request");
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qlv::Files
