#include "qlv/LoggerFileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "ReaderTestUtil.h"
#include "qlv/ConfigDB.h"
#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"

namespace qlv {
namespace {

using testutil::PayloadOf;
using testutil::RecordingConsumer;
using testutil::TsOf;
using testutil::WaitFor;

class LoggerFileReaderTest : public ::testing::Test {
 protected:
  // Connects, installs the consumer, reads everything with the read thread
  // and waits for the thread to stop the consumer.
  void ReadAll(CLoggerFileReader& r, RecordingConsumer& c) {
    r.SetConsumer(&c);
    ASSERT_EQ(r.DataStart(0), 0);
    ASSERT_TRUE(WaitFor([&] { return !r.IsRunning() && !r.IsConsuming(); }));
  }
  // Zeroes the sync word of a message (23 bytes each) of a part.
  static void BreakSync(const std::filesystem::path& folder, uint64_t part, uint64_t message) {
    char name[32];
    std::snprintf(name, sizeof name, "rec_%04u.dlf", static_cast<unsigned>(part));
    ASSERT_TRUE(recgen::PatchBytes(folder / name, 1024 + message * 23, std::vector<uint8_t>{0}));
  }
  // Connects r to the recording at path and reads all of it into c, with
  // the payloads.
  void ReadWithPayloads(CLoggerFileReader& r, const std::string& path, RecordingConsumer& c) {
    ASSERT_EQ(r.Connect(path.c_str()), 0);
    c.keepPayloads = true;
    ReadAll(r, c);
  }
  static std::vector<uint64_t> Iota(uint64_t n) {
    std::vector<uint64_t> v(n);
    std::iota(v.begin(), v.end(), 0);
    return v;
  }
  static const std::vector<std::string>& FullRun() {
    static const std::vector<std::string> e = {"start 10", "start 20", "stop 20", "stop 10"};
    return e;
  }
  testutil::TempDir dir_;
};

// ---- connecting and reading whole recordings ----

TEST_F(LoggerFileReaderTest, ReadsRecordingsCompletelyAndInOrder) {
  struct Case {
    const char* what;
    int generation;
    uint64_t perPart;
    bool index;
    bool zip;
    std::string version;
  } cases[] = {
      {"gen1 one part", 1, 0, true, false, "1.04"},
      {"gen2 several parts", 2, 700, true, false, "1.07"},
      {"gen2 no index", 2, 400, false, false, "1.06"},
      {"gen1 packed", 1, 900, true, true, "1.05"},
      {"gen2 packed in a folder", 2, 1000, true, true, "1.07"},
  };
  const uint64_t n = 2500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opt = testutil::Options(dir_.path() / c.what, c.generation);
    opt.messages_per_part = c.perPart;
    opt.write_index = c.index;
    opt.info_version = c.version;
    std::string path = testutil::Write(opt, n).string();
    if (c.zip) {
      auto zip = dir_.path() / (std::string(c.what) + ".zip");
      std::string folder = c.perPart == 1000 ? "data/rec" : "";
      std::vector<std::pair<std::string, std::filesystem::path>> members;
      for (auto& f : std::filesystem::directory_iterator(opt.folder))
        members.emplace_back((folder.empty() ? "" : folder + "/") + f.path().filename().string(), f.path());
      ASSERT_TRUE(recgen::PackZip(zip, members));
      std::filesystem::remove_all(opt.folder);
      path = zip.string() + "?" + (folder.empty() ? "" : folder + "/") + "rec.dli";
    }
    CLoggerFileReader r;
    ASSERT_EQ(r.Connect(path.c_str()), 0);
    EXPECT_EQ(r.GetStatistic(4), n);
    EXPECT_EQ(r.GetStatistic(5), TsOf(0));
    EXPECT_EQ(r.GetStatistic(6), TsOf(n - 1));
    EXPECT_EQ(r.FileSet().IsSeekable(), c.index);
    RecordingConsumer cons;
    cons.keepPayloads = true;
    ReadAll(r, cons);
    EXPECT_EQ(cons.Positions(), Iota(n));
    auto payloads = cons.Payloads();
    ASSERT_EQ(payloads.size(), n);
    EXPECT_EQ(payloads[1234], PayloadOf(1234));
    EXPECT_EQ(cons.Events(), FullRun());
    EXPECT_TRUE(r.IsEndOfData());
    EXPECT_EQ(r.GetMessagesRead(), n);
    EXPECT_EQ(r.GetStatistic(0), r.GetStatistic(1));
    r.Disconnect();
    EXPECT_FALSE(r.IsConnected());
  }
}

TEST_F(LoggerFileReaderTest, InterfacesLinkedFilesAndStatistics) {
  auto opt = testutil::Options(dir_.path());
  opt.interfaces = {{0x81, "CAN_2"}, {0x80, "CAN_1"}};
  opt.bus_ids = {{0x80, {5, 6}}};
  opt.linked_files = {"video.mp4"};
  auto path = testutil::Write(opt, 3);
  CLoggerFileReader r;
  ErrorCode code;
  uint32_t count = 7;
  r.GetInterfaceCount(code, count);
  EXPECT_EQ(code.Value(), -1);
  EXPECT_EQ(count, 7u);
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  r.GetInterfaceCount(code, count);
  EXPECT_EQ(count, 2u);
  logger::LgInterface itf;
  r.GetInterfaceInfo(code, 0, itf);
  EXPECT_EQ(code.Value(), 0);
  EXPECT_EQ(itf.GetTypeId(), 0x02000080u);
  EXPECT_EQ(itf.GetBusId(), 5);
  EXPECT_EQ(itf.GetAlias(), "CAN_1");
  r.GetInterfaceInfo(code, 2, itf);
  EXPECT_EQ(code.Value(), -1);
  EXPECT_EQ(r.GetStatistic(10), 0u);

  RecordingConsumer cons;
  ReadAll(r, cons);
  auto ev = cons.Events();
  ASSERT_EQ(ev.size(), 5u);
  EXPECT_EQ(ev[2], "prop LinkedFile=" + (dir_.path() / "video.mp4").string());
}

TEST_F(LoggerFileReaderTest, ConnectFailures) {
  TraceCapture cap;
  CLoggerFileReader r;
  EXPECT_EQ(r.Connect((dir_.path() / "missing.dli").c_str()), -1);
  EXPECT_TRUE(cap.Contains("connect to file '"));

  // A gap between parts: 0+500 then 600.
  auto opt = testutil::Options(dir_.path() / "gap");
  opt.messages_per_part = 500;
  auto path = testutil::Write(opt, 1500);
  ASSERT_TRUE(recgen::PatchLE64(opt.folder / "rec_0001.dlf", recgen::kHeadMsgOffset, 600));
  cap.Clear();
  EXPECT_EQ(r.Connect(path.c_str()), -1);
  EXPECT_TRUE(cap.Contains("' Gap to prior (MsgCnt [0+500]->[600..])"));
  EXPECT_TRUE(cap.Contains("Error 98765 validating dli-Files to '"));
  EXPECT_EQ(r.FileSet().Entries().size(), 2u);  // the third part is not opened

  // A broken archive: the local-header signature, then nothing usable.
  auto bad = dir_.path() / "bad.zip";
  {
    std::FILE* f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint8_t bytes[] = {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0};
    std::fwrite(bytes, 1, sizeof bytes, f);
    std::fclose(f);
  }
  cap.Clear();
  EXPECT_EQ(r.Connect((bad.string() + "?rec.dli").c_str()), -1);
  EXPECT_TRUE(cap.Contains("Read end of central directory record failed"));

  // Connecting twice.
  auto good = testutil::Write(testutil::Options(dir_.path() / "good"), 5);
  ASSERT_EQ(r.Connect(good.c_str()), 0);
  EXPECT_EQ(r.Connect(good.c_str()), -1);
}

class CollectingListener : public IErrorListener {
 public:
  void OnError(const Util::IError& err) override {
    texts.push_back(err.GetText());
    severities.push_back(err.GetSeverity());
  }
  std::vector<std::string> texts;
  std::vector<int32_t> severities;
};

TEST_F(LoggerFileReaderTest, ErrorListenerHearsIrregularities) {
  auto opt = testutil::Options(dir_.path());
  opt.messages_per_part = 500;
  auto path = testutil::Write(opt, 1500);
  ASSERT_TRUE(recgen::PatchLE64(opt.folder / "rec_0001.dlf", recgen::kHeadMsgOffset, 600));
  CLoggerFileReader r;
  auto listener = std::make_shared<CollectingListener>();
  EXPECT_TRUE(r.AddErrorListener(listener));
  EXPECT_FALSE(r.AddErrorListener(std::make_shared<CollectingListener>()));
  EXPECT_EQ(r.Connect(path.c_str()), -1);
  ASSERT_FALSE(listener->texts.empty());
  EXPECT_NE(listener->texts[0].find("Gap to prior"), std::string::npos);
  EXPECT_EQ(listener->severities[0], kSeverityError);
  EXPECT_FALSE(r.RemoveErrorListener(nullptr));  // clears, answers false
  EXPECT_FALSE(r.RemoveErrorListener(listener));
}

// Names read from the info file: a backslash separates folders, and a name that
// leaves the recording's folder is refused.
TEST_F(LoggerFileReaderTest, DataFileNamesStayInsideTheFolder) {
  auto opt = testutil::Options(dir_.path() / "sub");
  testutil::Write(opt, 4);
  struct Case {
    const char* listed;
    int32_t rc;
  } cases[] = {{"sub\\rec_0000.dlf", 0}, {"..\\qlv\\rec_0000.dlf", -1}, {"/etc/rec_0000.dlf", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.listed);
    auto o2 = testutil::Options(dir_.path());
    o2.override_data_files = true;
    o2.data_files = {c.listed};
    o2.write_index = false;
    auto path = testutil::Write(o2, 0);
    CLoggerFileReader r;
    EXPECT_EQ(r.Connect(path.c_str()), c.rc);
    EXPECT_EQ(r.GetStatistic(4), c.rc == 0 ? 4u : 0u);
  }
}

TEST_F(LoggerFileReaderTest, EmptyFileListConnectsWithNothingToRead) {
  auto opt = testutil::Options(dir_.path());
  opt.override_data_files = true;
  opt.data_files = {""};  // an empty line: the section is there, with no name
  auto path = testutil::Write(opt, 0);
  TraceCapture cap;
  cap.SetLevel(20, 0x40);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  EXPECT_TRUE(cap.Contains("End of Measurement reached(No further DLF-File)"));
  EXPECT_EQ(r.GetStatistic(4), 0u);
  EXPECT_FALSE(r.FileSet().IsSeekable());
}

TEST_F(LoggerFileReaderTest, FirstPartNotStartOfMeasurement) {
  auto opt = testutil::Options(dir_.path());
  opt.messages_per_part = 1000;
  auto path = testutil::Write(opt, 2500);
  std::filesystem::remove(opt.folder / "rec_0000.dlf");
  // List only the later parts.
  auto info = std::filesystem::path(path);
  {
    auto o2 = opt;
    o2.override_data_files = true;
    o2.data_files = {"rec_0001.dlf", "rec_0002.dlf"};
    o2.folder = dir_.path() / "w";
    testutil::Write(o2, 1);
    std::filesystem::copy_file(o2.folder / "rec.dli", info, std::filesystem::copy_options::overwrite_existing);
  }
  TraceCapture cap;
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  EXPECT_TRUE(cap.Contains("not Start of Measurement (MsgCnt [1000..] FilePos ["));
  EXPECT_TRUE(cap.Contains("in *.dli is not the Start of Measurement. No Seek supported"));
  EXPECT_FALSE(r.FileSet().IsSeekable());
  RecordingConsumer cons;
  ReadAll(r, cons);
  EXPECT_EQ(cons.rxCount.load(), 1500u);
  EXPECT_EQ(cons.Positions().front(), 1000u);
}

TEST_F(LoggerFileReaderTest, IndexMustCoverEveryThousandMessages) {
  for (uint64_t n : {999u, 1000u}) {
    SCOPED_TRACE(n);
    auto opt = testutil::Options(dir_.path() / std::to_string(n));
    auto path = testutil::Write(opt, n);
    // Keep only entry 0.
    ASSERT_TRUE(recgen::TruncateFile(opt.folder / "rec.dlm", 8));
    CLoggerFileReader r;
    ASSERT_EQ(r.Connect(path.c_str()), 0);
    EXPECT_EQ(r.FileSet().IsSeekable(), n == 999);
  }
}

// Damage inside a part is passed over and counted: reading resumes at the
// next message of the same part, and the parts after it are read.
TEST_F(LoggerFileReaderTest, ReadErrorInAPartCostsOnlyItsMessage) {
  struct Case {
    int part;
    int message;     // in the part; its sync word is broken (each message is 23 bytes)
    uint64_t count;  // messages of the recording, 100 per part unless 0
    bool perPart;
    bool counted;    // an index entry or the part's head behind the damage tells the messages lost
  } cases[] = {{1, 50, 300, true, true}, {0, 0, 300, true, true}, {0, 1500, 2500, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.part << "/" << c.message);
    auto opt = testutil::Options(dir_.path() / (std::to_string(c.part) + "_" + std::to_string(c.message)));
    if (c.perPart) opt.messages_per_part = 100;
    auto path = testutil::Write(opt, c.count);
    BreakSync(opt.folder, static_cast<uint64_t>(c.part), static_cast<uint64_t>(c.message));
    TraceCapture cap;
    CLoggerFileReader r;
    RecordingConsumer cons;
    ReadWithPayloads(r, path, cons);
    const uint64_t lost = (c.perPart ? 100u * c.part : 0u) + c.message;
    std::vector<std::vector<uint8_t>> expected;
    for (uint64_t i = 0; i < c.count; ++i)
      if (i != lost) expected.push_back(PayloadOf(i));
    EXPECT_EQ(cons.Payloads(), expected);
    const DLFileSet::DamageFigures d = r.GetDamage();
    EXPECT_EQ(d.places, 1u);
    EXPECT_EQ(d.bytes, 23u);
    EXPECT_EQ(d.messages, c.counted ? 1u : 0u);
    EXPECT_EQ(d.placesWithoutCount, c.counted ? 0u : 1u);
    // With the count known, the messages behind keep their numbers.
    if (c.counted) {
      EXPECT_EQ(cons.Positions().back(), c.count - 1);
    }
    EXPECT_TRUE(cap.Contains("damaged places skipped so far"));
    EXPECT_EQ(cons.Events(), FullRun());
    ReadAll(r, cons);  // a second run meets the same damage once
    EXPECT_EQ(r.GetReadErrorCount(), 1u);
    EXPECT_EQ(r.GetDamage().bytes, 23u);
  }
}

// A part damaged at many places traces the first sixteen one by one and
// the rest in one line when reading leaves it; counting and reading are the
// same as for a few places. Part 0 is broken at every tenth message (25
// places), part 1 at 3 (each message is 23 bytes).
TEST_F(LoggerFileReaderTest, APartDamagedAtManyPlacesTracesSixteenAndCountsTheRest) {
  auto opt = testutil::Options(dir_.path() / "many");
  opt.messages_per_part = 250;
  auto path = testutil::Write(opt, 500);
  std::vector<uint64_t> broken;
  for (int m = 2; m < 250; m += 10) broken.push_back(m);
  for (int m : {10, 50, 90}) broken.push_back(250 + m);
  for (uint64_t i : broken) BreakSync(opt.folder, i / 250, i % 250);
  TraceCapture cap;
  CLoggerFileReader r;
  RecordingConsumer cons;
  ReadWithPayloads(r, path, cons);
  std::vector<std::vector<uint8_t>> expected;
  for (uint64_t i = 0; i < 500; ++i)
    if (std::find(broken.begin(), broken.end(), i) == broken.end()) expected.push_back(PayloadOf(i));
  EXPECT_EQ(cons.Payloads(), expected);
  EXPECT_EQ(r.GetDamage().places, 28u);
  EXPECT_EQ(r.GetDamage().messages, 28u);
  EXPECT_EQ(cap.Count("Error Reading MsgHead"), 16u + 3u);
  EXPECT_EQ(cap.Count("Bytes passed over, messages missing: "), 16u + 3u);
  EXPECT_EQ(cap.Count("not traced one by one"), 1u);
  EXPECT_TRUE(cap.Contains("Error reading DLF-File '" + (opt.folder / "rec_0000.dlf").string() +
                           "': 9 more damaged places, not traced one by one (25 damaged places skipped so far)"))
      << ::testing::PrintToString(cap.Lines());
}

// Parts that go away while a recording is read (removed, their extraction
// folder removed, cut below their head) are damaged
// places that cost their messages and bytes, named with the reason in the
// failure notes; reading goes on with the next part and the run ends as a
// whole run does. Six parts of 100 messages (23 bytes each).
TEST_F(LoggerFileReaderTest, PartsThatCannotBeOpenedWhenReadingReachesThemAreDamagedPlaces) {
  struct Case {
    const char* what;
    bool packed;
    std::vector<int> removed;  // parts removed (all: the extraction folder)
    int cut = -1;              // this part cut to 100 bytes
    std::vector<std::string> notes;  // how each missing part is named ("%s": its path)
  } cases[] = {
      {"two parts removed", false, {2, 3}, -1,
       {"Cannot open data file '%s': No such file or directory"}},
      {"the last part removed", false, {5}, -1, {"Cannot open data file '%s': No such file or directory"}},
      {"a part cut below its head", false, {}, 4, {"Cannot read data file '%s': its head cannot be read"}},
      {"the extraction folder removed", true, {1, 2, 3, 4, 5}, -1,
       {"Cannot open data file '%s': No such file or directory"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto opt = testutil::Options(dir_.path() / c.what);
    opt.messages_per_part = 100;
    std::string path = testutil::Write(opt, 600).string();
    if (c.packed) {
      std::vector<std::pair<std::string, std::filesystem::path>> members;
      for (auto& f : std::filesystem::directory_iterator(opt.folder))
        members.emplace_back(f.path().filename().string(), f.path());
      const auto zip = dir_.path() / (std::string(c.what) + ".zip");
      ASSERT_TRUE(recgen::PackZip(zip, members));
      path = zip.string() + "?rec.dli";
    }
    CLoggerFileReader r;
    ASSERT_EQ(r.Connect(path.c_str()), 0);
    const std::filesystem::path folder = r.GetFolder();
    auto part = [&](int n) {
      char name[32];
      std::snprintf(name, sizeof name, "rec_%04d.dlf", n);
      return (folder / name).string();
    };
    // Reading has started (parked before its first message, part 0 open)
    // when the files go.
    RecordingConsumer cons;
    cons.keepPayloads = true;
    r.SetConsumer(&cons);
    ASSERT_TRUE(r.ReadRawMsgs(0).IsOk());
    ASSERT_TRUE(WaitFor([&] { return r.IsIdle() && r.IsRunning(); }));
    if (c.packed) {
      std::filesystem::remove_all(folder);
    } else {
      for (int n : c.removed) std::filesystem::remove(part(n));
      if (c.cut >= 0) {
        ASSERT_TRUE(recgen::TruncateFile(part(c.cut), 100));
      }
    }
    (void)TakeFailureNotes();
    ASSERT_EQ(r.DataStart(0), 0);
    ASSERT_TRUE(WaitFor([&] { return !r.IsRunning() && !r.IsConsuming(); }));
    std::vector<int> missing = c.removed;
    if (c.cut >= 0) missing.push_back(c.cut);
    std::vector<std::vector<uint8_t>> expected;
    for (uint64_t i = 0; i < 600; ++i)
      if (std::find(missing.begin(), missing.end(), static_cast<int>(i / 100)) == missing.end())
        expected.push_back(PayloadOf(i));
    EXPECT_EQ(cons.Payloads(), expected);
    EXPECT_EQ(cons.Events(), FullRun());
    EXPECT_TRUE(r.IsEndOfData());
    const DLFileSet::DamageFigures d = r.GetDamage();
    EXPECT_EQ(d.places, missing.size());
    EXPECT_EQ(d.messages, 100u * missing.size());
    EXPECT_EQ(d.bytes, 2300u * missing.size());
    EXPECT_EQ(d.placesWithoutCount, 0u);
    std::vector<std::string> notes;
    for (int n : missing) {
      char line[512];
      std::snprintf(line, sizeof line, c.notes[0].c_str(), part(n).c_str());
      notes.push_back(line);
    }
    EXPECT_EQ(TakeFailureNotes(), notes);
    r.Disconnect();
  }
}

// A recording cut anywhere (a writer that died, a copy that broke off), on
// disk or as a packed archive: connecting fails cleanly or the messages
// before the cut come through whole and in order, and the run ends.
TEST_F(LoggerFileReaderTest, EveryCutOfARecordingIsReadUpToTheCut) {
  auto opt = testutil::Options(dir_.path() / "src");
  opt.messages_per_part = 6;
  std::vector<std::vector<uint8_t>> expected;
  {
    recgen::RecordingWriter w(opt);
    for (uint64_t i = 0; i < 10; ++i) {
      if (i == 4 || i == 7 || i == 9) {
        // Fragment sets in both parts, one the last message: one message each, id 0x02000081.
        std::vector<uint8_t> joined(100);
        for (size_t k = 0; k < joined.size(); ++k) joined[k] = static_cast<uint8_t>(k * 7 + i);
        ASSERT_TRUE(w.AddFragmentSet(0, TsOf(i), 0x02000081, 77 + i, joined, 30));
        expected.push_back(joined);
        continue;
      }
      ASSERT_TRUE(w.Add(testutil::kCan1, 0, TsOf(i), PayloadOf(i)));
      expected.push_back(PayloadOf(i));
    }
    ASSERT_TRUE(w.Finish());
  }
  auto zip = dir_.path() / "rec.zip";
  {
    std::vector<std::pair<std::string, std::filesystem::path>> members;
    for (auto& f : std::filesystem::directory_iterator(opt.folder))
      members.emplace_back(f.path().filename().string(), f.path());
    ASSERT_TRUE(recgen::PackZip(zip, members));
  }
  struct Case {
    const char* what;
    std::filesystem::path victim;  // the file that is cut
    bool packed;
  } cases[] = {{"second part", opt.folder / "rec_0001.dlf", false}, {"archive", zip, true}};
  for (const auto& c : cases) {
    const auto size = std::filesystem::file_size(c.victim);
    int connected = 0;
    for (uint64_t cut = 0; cut < size; cut += c.packed ? 5 : 3) {
      SCOPED_TRACE(std::string(c.what) + " cut at " + std::to_string(cut));
      auto work = dir_.path() / "work";
      std::filesystem::remove_all(work);
      std::filesystem::copy(opt.folder, work);
      std::filesystem::copy_file(zip, dir_.path() / "work.zip", std::filesystem::copy_options::overwrite_existing);
      auto victim = c.packed ? dir_.path() / "work.zip" : work / c.victim.filename();
      ASSERT_TRUE(recgen::TruncateFile(victim, cut));
      std::string path = c.packed ? victim.string() + "?rec.dli" : (work / "rec.dli").string();
      CLoggerFileReader r;
      if (r.Connect(path.c_str()) != 0) continue;
      ++connected;
      RecordingConsumer cons;
      cons.keepPayloads = true;
      ReadAll(r, cons);
      auto got = cons.Payloads();
      ASSERT_LE(got.size(), expected.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << i;
      if (!c.packed) {
        EXPECT_GE(got.size(), 6u);  // the first part is whole
        // The cut, wherever it lies (a head, a payload, a set), is one damaged place.
        EXPECT_EQ(r.GetReadErrorCount(), 1u);
      }
      EXPECT_EQ(cons.Events(), FullRun());
    }
    // Cuts behind the part's head still connect (its head is read as is).
    if (!c.packed) {
      EXPECT_GT(connected, 0);
    }
  }
}

// ---- the read thread ----

TEST_F(LoggerFileReaderTest, NoConsumerAndReceiveModeOneReadAndCount) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 50);
  {
    CLoggerFileReader r;
    ASSERT_EQ(r.Connect(path.c_str()), 0);
    ASSERT_EQ(r.DataStart(0), 0);
    ASSERT_TRUE(WaitFor([&] { return !r.IsRunning() && !r.IsConsuming(); }));
    EXPECT_EQ(r.GetMessagesRead(), 50u);
  }
  ConfigDB& db = GetConfigDB();
  int32_t saved = db.GetInt(ConfigDB::kRecvCut);
  db.SetInt(ConfigDB::kRecvCut, 1);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  ReadAll(r, cons);
  db.SetInt(ConfigDB::kRecvCut, saved);
  EXPECT_EQ(cons.rxCount.load(), 0u);
  EXPECT_EQ(r.GetMessagesRead(), 50u);
  EXPECT_EQ(cons.Events(), FullRun());
}

// Before a connect and after a disconnect nothing is started: no thread
// reads parts that are gone or about to be rebuilt.
TEST_F(LoggerFileReaderTest, StartWithoutAConnectedRecordingStartsNothing) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 5);
  for (bool connectFirst : {false, true}) {
    SCOPED_TRACE(connectFirst);
    CLoggerFileReader r;
    if (connectFirst) {
      ASSERT_EQ(r.Connect(path.c_str()), 0);
      r.Disconnect();
    }
    RecordingConsumer cons;
    r.SetConsumer(&cons);
    EXPECT_EQ(r.DataStart(0), 43);
    EXPECT_FALSE(r.IsConsuming());
    EXPECT_FALSE(r.GetThreadHandle());
    EXPECT_TRUE(cons.Events().empty());
    r.SetConsumer(nullptr);
  }
}

TEST_F(LoggerFileReaderTest, StepMode) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 20);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  r.SetConsumer(&cons);
  EXPECT_TRUE(r.ReadRawMsgs(0).IsOk());
  ASSERT_TRUE(WaitFor([&] { return r.IsIdle() && r.IsRunning(); }));
  EXPECT_TRUE(r.IsConsuming());
  EXPECT_EQ(cons.rxCount.load(), 0u);

  EXPECT_TRUE(r.ReadRawMsgs(5).IsOk());
  ASSERT_TRUE(WaitFor([&] { return cons.rxCount.load() == 5 && r.IsIdle(); }));
  uint64_t counter = 0;
  EXPECT_TRUE(r.GetMsgCounter(counter).IsOk());
  EXPECT_EQ(counter, 5u);

  // Resume to the end: DataStart while parked touches nothing else.
  EXPECT_EQ(r.DataStart(0), 0);
  ASSERT_TRUE(WaitFor([&] { return !r.IsRunning() && !r.IsConsuming(); }));
  EXPECT_EQ(cons.Positions(), Iota(20));
  EXPECT_EQ(cons.Events(), FullRun());
}

TEST_F(LoggerFileReaderTest, StepModeAfterTheLastMessageAnswersEndOfFile) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 3);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  ASSERT_TRUE(r.ReadRawMsgs(3).IsOk());
  ASSERT_TRUE(WaitFor([&] { return r.GetMessagesRead() == 3 && r.IsIdle(); }));
  ErrorResult res = r.ReadRawMsgs(1);
  EXPECT_EQ(res.GetError().GetCode(), 6);  // EndOfFile
  EXPECT_EQ(r.DataStop(), 0);
}

TEST_F(LoggerFileReaderTest, BusyWhileReading) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 100);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  std::atomic<bool> release{false};
  cons.onRx = [&](CLoggerMessage&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  r.SetConsumer(&cons);
  TraceCapture cap;
  ASSERT_EQ(r.DataStart(0), 0);
  ASSERT_TRUE(WaitFor([&] { return !r.IsIdle(); }));
  EXPECT_EQ(r.DataStart(0), -23);
  EXPECT_TRUE(cap.Contains("DataConsumation always started when starting."));
  EXPECT_EQ(r.ReadRawMsgs(1).GetError().GetCode(), 1);  // BusyReading
  EXPECT_EQ(r.SeekMsg(DLFileSet::Seek_Begin, 5).GetError().GetCode(), 1);
  release = true;
  ASSERT_TRUE(WaitFor([&] { return !r.IsRunning() && !r.IsConsuming(); }));
  EXPECT_EQ(cons.rxCount.load(), 100u);
}

TEST_F(LoggerFileReaderTest, LevelTenHeldByTheCaller) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 4);
  CLoggerFileReader r;
  EXPECT_EQ(r.StartConsumer(true, 0), -1);
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  r.SetConsumer(&cons);
  EXPECT_EQ(r.StartConsumer(true, 0), 0);
  EXPECT_EQ(r.GetStatistic(9), 1u);
  ReadAll(r, cons);
  EXPECT_EQ(r.StartConsumer(false, 0), 0);
  EXPECT_EQ(cons.Events(), (std::vector<std::string>{"start 10", "start 20", "stop 20", "stop 10"}));
  EXPECT_EQ(r.GetStatistic(9), 0u);
}

TEST_F(LoggerFileReaderTest, FailedConsumerStartTakesStartedLevelsBack) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 4);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  cons.start20Result = -5;
  r.SetConsumer(&cons);
  EXPECT_EQ(r.DataStart(0), -5);
  EXPECT_FALSE(r.GetThreadHandle());
  EXPECT_FALSE(r.IsConsuming());
  EXPECT_EQ(cons.Events(), (std::vector<std::string>{"start 10", "start 20", "stop 10"}));
}

TEST_F(LoggerFileReaderTest, ExceptionFromConsumerSkipsOnlyThatMessage) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 10);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  cons.onRx = [](CLoggerMessage& m) {
    if (m.RawPosition == 3) throw "bad payload";
  };
  TraceCapture cap;
  ReadAll(r, cons);
  EXPECT_EQ(cons.rxCount.load(), 9u);
  EXPECT_EQ(r.GetMessagesRead(), 10u);
  EXPECT_TRUE(cap.Contains("Fatal Error processing Msg #3/3 ("));
  EXPECT_EQ(cons.Events(), FullRun());
}

// The read thread stops the consumer itself at the end of the data; an
// exception from that stop has nowhere to go and must not end the process.
TEST_F(LoggerFileReaderTest, ExceptionFromTheFinalStopIsTracedAndTheThreadEnds) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 3);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  cons.onStop = [](int level) {
    if (level == 20) throw std::runtime_error("stop failed");
  };
  TraceCapture cap;
  ReadAll(r, cons);
  EXPECT_EQ(cons.rxCount.load(), 3u);
  EXPECT_TRUE(cap.Contains("Unexcepted Execption at "));
  EXPECT_FALSE(r.GetThreadHandle());
}

// The end of the data and a stop from outside race; the consumer is stopped
// exactly once either way.
TEST_F(LoggerFileReaderTest, ConsumerIsStoppedOnceWhenStopsRace) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 200);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    CLoggerFileReader r;
    ASSERT_EQ(r.Connect(path.c_str()), 0);
    RecordingConsumer cons;
    r.SetConsumer(&cons);
    ASSERT_EQ(r.DataStart(0), 0);
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
    r.Disconnect();
    EXPECT_FALSE(r.IsRunning());
    auto ev = cons.Events();
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "stop 20"), 1);
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "stop 10"), 1);
  }
}

// A stop from outside races the end of the data, and a restart follows at
// once: the restart must neither hang on the leaving thread nor let the
// consumer be stopped twice or left started.
TEST_F(LoggerFileReaderTest, RestartRightAfterAStopThatRacedTheEnd) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 50);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  r.SetConsumer(&cons);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(r.DataStart(0), 0);
    EXPECT_FALSE(r.IsEndOfData() && r.GetMessagesRead() == 0);  // no end left over from the last run
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(20 * round));
    (void)r.DataStop();
  }
  r.Disconnect();
  auto ev = cons.Events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "start 20"), 40);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "stop 20"), 40);
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "stop 10"), 40);
}

TEST_F(LoggerFileReaderTest, RestartReadsFromTheBeginningAgain) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 30);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  ReadAll(r, cons);
  ReadAll(r, cons);
  auto pos = cons.Positions();
  ASSERT_EQ(pos.size(), 60u);
  EXPECT_EQ(pos[30], 0u);
}

// ---- the run's states and their transitions ----

using State = CLoggerFileReader::State;

// Who moves the reader between states: the caller's start, step, stop and
// the read thread's parking and end of data.
TEST_F(LoggerFileReaderTest, StatesFollowTheRun) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 10);
  CLoggerFileReader r;
  EXPECT_EQ(r.GetState(), State::kIdle);
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  r.SetConsumer(&cons);
  ASSERT_TRUE(r.ReadRawMsgs(0).IsOk());
  ASSERT_TRUE(WaitFor([&] { return r.GetState() == State::kStepPause; }));
  EXPECT_TRUE(r.IsConsuming() && r.IsRunning() && r.IsIdle() && r.GetThreadHandle());
  EXPECT_EQ(r.DataStop(), 0);
  EXPECT_EQ(r.GetState(), State::kIdle);
  EXPECT_FALSE(r.IsConsuming() || r.IsRunning() || r.GetThreadHandle());

  ReadAll(r, cons);
  EXPECT_EQ(r.GetState(), State::kEndOfData);
  // A stop after the end changes nothing: the end of data stays visible.
  EXPECT_EQ(r.DataStop(), 0);
  EXPECT_EQ(r.GetState(), State::kEndOfData);
  // A new start forgets it.
  ASSERT_TRUE(r.ReadRawMsgs(0).IsOk());
  EXPECT_FALSE(r.IsEndOfData());
  r.Disconnect();
  EXPECT_EQ(r.GetState(), State::kIdle);
  auto ev = cons.Events();
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "stop 20"), 3);
}

// The consumer stops the run from inside rx, on the read thread: the stop
// cannot wait for that thread, the consumer is stopped once, and a restart
// from the caller waits until the thread is gone.
TEST_F(LoggerFileReaderTest, StopFromInsideTheConsumer) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 20);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  std::atomic<bool> stopAtFive{true};
  cons.onRx = [&](CLoggerMessage& m) {
    if (stopAtFive && m.RawPosition == 5) {
      EXPECT_EQ(r.DataStop(), 0);
    }
  };
  r.SetConsumer(&cons);
  ASSERT_EQ(r.DataStart(0), 0);
  ASSERT_TRUE(WaitFor([&] { return !r.IsRunning() && !r.IsConsuming(); }));
  EXPECT_EQ(cons.rxCount.load(), 6u);
  EXPECT_FALSE(r.IsEndOfData());
  EXPECT_EQ(cons.Events(), FullRun());
  stopAtFive = false;
  ReadAll(r, cons);
  EXPECT_EQ(cons.rxCount.load(), 26u);
  EXPECT_EQ(cons.Events().size(), 8u);
}

// The read thread stops the consumer itself at the end of the data; clearing
// the consumer under the data lock (as its owner does before releasing it)
// waits until that stop has returned.
TEST_F(LoggerFileReaderTest, ClearingTheConsumerWaitsForTheStopOnTheReadThread) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 5);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  std::atomic<bool> inStop{false}, release{false};
  cons.onStop = [&](int level) {
    if (level != 20) return;
    inStop = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  r.SetConsumer(&cons);
  ASSERT_EQ(r.DataStart(0), 0);
  ASSERT_TRUE(WaitFor([&] { return inStop.load(); }));
  EXPECT_EQ(r.GetState(), State::kEndReached);
  EXPECT_EQ(r.DataStop(), 0);  // the thread owns this stop: nothing to do
  std::atomic<bool> cleared{false};
  std::thread owner([&] {
    std::lock_guard<CThreadLock> lock(r.DataLock());
    r.SetConsumer(nullptr);
    cleared = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(cleared.load());
  release = true;
  owner.join();
  EXPECT_TRUE(cleared.load());
  EXPECT_EQ(r.GetConsumer(), nullptr);
  EXPECT_EQ(cons.Events(), FullRun());
}

// A thread busy past the stop's time limit is never abandoned: the stop
// traces the time-out and keeps waiting, and the consumer is stopped only
// after the message in hand. The limit is 0 and the message in hand is
// finished only once the time-out line is out, so no clock decides.
TEST_F(LoggerFileReaderTest, StopWaitsPastItsTimeLimit) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 5);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  r.SetStopTimeLimit(std::chrono::milliseconds(0));
  const char* const timeout = "Error Timeout -> suspending FileRead-Thread";
  TraceCapture cap;
  RecordingConsumer cons;
  std::atomic<bool> inRx{false}, sawTimeout{false};
  std::atomic<uint64_t> rxAtStop{99};
  cons.onRx = [&](CLoggerMessage&) {
    if (!inRx.exchange(true)) sawTimeout = WaitFor([&] { return cap.Contains(timeout); });
  };
  cons.onStop = [&](int) { rxAtStop = cons.rxCount.load(); };
  r.SetConsumer(&cons);
  ASSERT_EQ(r.DataStart(0), 0);
  ASSERT_TRUE(WaitFor([&] { return inRx.load(); }));
  EXPECT_EQ(r.DataStop(), 0);
  EXPECT_TRUE(sawTimeout.load());
  EXPECT_EQ(cap.Count(timeout), 1u);
  EXPECT_EQ(rxAtStop.load(), 1u);
  EXPECT_EQ(cons.Events(), FullRun());
  EXPECT_FALSE(r.IsRunning());
}

// A consumer whose stop throws at the caller: the caller hears of it, and
// the reader is stopped all the same, ready for the next start.
TEST_F(LoggerFileReaderTest, ThrowingStopLeavesTheReaderStopped) {
  auto path = testutil::Write(testutil::Options(dir_.path()), 5);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  r.SetConsumer(&cons);
  ASSERT_TRUE(r.ReadRawMsgs(0).IsOk());
  ASSERT_TRUE(WaitFor([&] { return r.GetState() == State::kStepPause; }));
  cons.onStop = [](int) { throw std::runtime_error("stop failed"); };  // the thread is parked
  EXPECT_THROW((void)r.DataStop(), std::runtime_error);
  EXPECT_EQ(r.GetState(), State::kIdle);
  cons.onStop = nullptr;
  ReadAll(r, cons);
  EXPECT_EQ(cons.rxCount.load(), 5u);
}

// Several caller threads start, step, seek and stop at once: every start of
// the consumer is followed by exactly one stop before the next start, and
// nothing hangs.
TEST_F(LoggerFileReaderTest, CallersOnSeveralThreadsKeepStartsAndStopsPaired) {
  auto opt = testutil::Options(dir_.path());
  opt.messages_per_part = 40;
  auto path = testutil::Write(opt, 120);
  CLoggerFileReader r;
  ASSERT_EQ(r.Connect(path.c_str()), 0);
  RecordingConsumer cons;
  r.SetConsumer(&cons);
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&r, t] {
      for (int i = 0; i < 40; ++i) {
        switch ((i * 7 + t * 3) % 5) {
          case 0: (void)r.DataStart(0); break;
          case 1: (void)r.DataStop(); break;
          case 2: (void)r.ReadRawMsgs(3); break;
          case 3: (void)r.SeekMsg(DLFileSet::Seek_Begin, 30); break;
          default: (void)r.GetStatistic(8); break;
        }
      }
    });
  }
  for (auto& c : callers) c.join();
  r.Disconnect();
  EXPECT_FALSE(r.IsRunning() || r.IsConsuming());
  for (int level : {10, 20}) {
    SCOPED_TRACE(level);
    const std::string start = "start " + std::to_string(level), stop = "stop " + std::to_string(level);
    bool started = false;
    int runs = 0;
    for (const auto& e : cons.Events()) {
      if (e == start) {
        EXPECT_FALSE(started) << "started twice";
        started = true;
        ++runs;
      } else if (e == stop) {
        EXPECT_TRUE(started) << "stopped twice";
        started = false;
      }
    }
    EXPECT_FALSE(started);
    EXPECT_GT(runs, 0);
  }
}

// ---- seeking ----

class SeekTest : public LoggerFileReaderTest {
 protected:
  void SetUp() override {
    auto opt = testutil::Options(dir_.path());
    opt.messages_per_part = 1000;
    path_ = testutil::Write(opt, 2500).string();
    ASSERT_EQ(r_.Connect(path_.c_str()), 0);
    r_.SetConsumer(&cons_);
  }
  // The raw position of the next message delivered after a seek.
  uint64_t Next() {
    uint64_t before = cons_.rxCount.load();
    EXPECT_TRUE(r_.ReadRawMsgs(1).IsOk());
    EXPECT_TRUE(WaitFor([&] { return cons_.rxCount.load() == before + 1 && r_.IsIdle(); }));
    return cons_.Positions().back();
  }
  std::string path_;
  RecordingConsumer cons_;  // outlives the reader, which stops it
  CLoggerFileReader r_;
};

TEST_F(SeekTest, SeekMsgOrigins) {
  struct Case {
    int32_t origin;
    int64_t offset;
    int32_t code;      // FileReader code, 0 success
    uint64_t next;     // raw position read next
  } cases[] = {
      {DLFileSet::Seek_Begin, 0, 0, 0},       {DLFileSet::Seek_Begin, 1, 0, 0},
      {DLFileSet::Seek_Begin, 2500, 0, 2499}, {DLFileSet::Seek_Begin, 2501, 4, 0},
      {DLFileSet::Seek_Begin, 2500, 0, 2499}, {DLFileSet::Seek_Begin, 1001, 0, 1000},
      {DLFileSet::Seek_Current, 1, 0, 1001},  {DLFileSet::Seek_Current, 0, 0, 1001},
      {DLFileSet::Seek_Current, -5000, 4, 0}, {DLFileSet::Seek_End, 0, 2, 0},
      {DLFileSet::Seek_End, -1, 0, 2498},     {DLFileSet::Seek_End, -2501, 4, 0},
      {DLFileSet::Seek_Begin, -1, 2, 0},      {7, 0, 2, 0},
  };
  TraceCapture cap;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.origin) + "/" + std::to_string(c.offset));
    ErrorResult res = r_.SeekMsg(c.origin, c.offset);
    EXPECT_EQ(res.GetError().GetCode(), c.code) << res.ToString();
    if (c.code == 0) {
      EXPECT_EQ(Next(), c.next);
    }
  }
  EXPECT_TRUE(cap.Contains("'No positive Offset 0 with Seek_End allowed'"));
}

TEST_F(SeekTest, SeekMsgReadsForwardFromTheIndexEntry) {
  // Position 2500 is message number 2499: index entry 2 (message 2000) in
  // part 2, then 499 reads.
  TraceCapture cap;
  ASSERT_TRUE(r_.SeekMsg(DLFileSet::Seek_Begin, 2500).IsOk());
  EXPECT_FALSE(cap.Contains("Inconsistency"));
  EXPECT_EQ(r_.FileSet().Current(), 2u);
  EXPECT_EQ(Next(), 2499u);
}

TEST_F(SeekTest, SeekTimeAndTimestamp) {
  ASSERT_TRUE(r_.SeekTimestamp(TsOf(1700) - 3).IsOk());
  EXPECT_EQ(Next(), 1700u);
  ASSERT_TRUE(r_.SeekTime(DLFileSet::Seek_Begin, static_cast<int64_t>(TsOf(42))).IsOk());
  EXPECT_EQ(Next(), 42u);
  // Relative to the last message read (42).
  ASSERT_TRUE(r_.SeekTime(DLFileSet::Seek_Current, 100).IsOk());
  EXPECT_EQ(Next(), 52u);
  EXPECT_EQ(r_.SeekTimestamp(TsOf(2499) + 1).GetError().GetCode(), 4);  // OutOfRange
}

TEST_F(SeekTest, GapBetweenPartTimeRangesIsOutOfRange) {
  // Part 1's range is [TsOf(1000)..TsOf(1999)]; make it end earlier.
  r_.Disconnect();
  auto folder = std::filesystem::path(path_).parent_path();
  ASSERT_TRUE(recgen::PatchLE64(folder / "rec_0001.dlf", recgen::kHeadEndTime, TsOf(1990)));
  ASSERT_EQ(r_.Connect(path_.c_str()), 0);
  EXPECT_EQ(r_.SeekTimestamp(TsOf(1995)).GetError().GetCode(), 4);
  EXPECT_TRUE(r_.SeekTimestamp(TsOf(1985)).IsOk());
}

TEST_F(SeekTest, NotSeekableAnswersOnlyTheRewind) {
  r_.Disconnect();
  auto folder = std::filesystem::path(path_).parent_path();
  std::filesystem::remove(folder / "rec.dlm");
  ASSERT_EQ(r_.Connect(path_.c_str()), 0);
  EXPECT_TRUE(r_.SeekMsg(DLFileSet::Seek_Begin, 0).IsOk());
  ErrorResult res = r_.SeekMsg(DLFileSet::Seek_Begin, 3);
  EXPECT_EQ(res.GetError().GetCode(), 5);
  EXPECT_STREQ(res.GetError().GetText(), "Data not Seekable");
  EXPECT_EQ(r_.SeekTime(DLFileSet::Seek_Begin, 0).GetError().GetCode(), 5);
}

}  // namespace
}  // namespace qlv
