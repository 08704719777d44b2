#include "qlv/DlmFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ReaderTestUtil.h"
#include "ZipArchiveTestUtil.h"
#include "qlv/DLFileSet.h"
#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchive.h"
#include "qlv/platform/Bytes.h"
#include "qlv/platform/Interrupt.h"
#include "qlv/ZipWriter.h"

namespace qlv::Files {
namespace {

using ziptest::Bytes;
using ziptest::ScratchDir;

Bytes Entries(std::initializer_list<uint64_t> values) {
  Bytes b;
  for (uint64_t v : values) ziptest::ZipBuilder::Put64(b, v);
  return b;
}

TEST(DlmFileTest, ReadsWholeEntriesAndIgnoresATrailingRest) {
  ScratchDir dir;
  Bytes bytes = Entries({0, 0x1122334455667788ull});
  bytes.insert(bytes.end(), {1, 2, 3, 4});
  ziptest::WriteFile(dir / "rec.dlm", bytes);
  TraceCapture trace;
  DLMetafile index;
  ASSERT_TRUE(index.Open(dir / "rec", false, false));
  EXPECT_EQ(index.Entries(), (std::vector<uint64_t>{0, 0x1122334455667788ull}));
  EXPECT_TRUE(trace.Contains("MetaData-Size 20 is no multiple of 8 "));
}

TEST(DlmFileTest, MissingOrEmptyIndexOpensWithoutEntries) {
  ScratchDir dir;
  ziptest::WriteFile(dir / "empty.dlm", {});
  for (const char* name : {"missing", "empty"}) {
    SCOPED_TRACE(name);
    TraceCapture trace;
    DLMetafile index;
    EXPECT_TRUE(index.Open(dir / name, false, false));
    EXPECT_TRUE(index.Entries().empty());
    EXPECT_TRUE(trace.Contains("Error reading MetaInfo in '"));
    uint64_t msg = 5;
    EXPECT_EQ(index.Lookup(msg), DLMetafile::kNoEntry);
  }
}

TEST(DlmFileTest, IndexIsFoundExactlyFirstThenIgnoringCase) {
  ScratchDir dir;
  ziptest::WriteFile(dir / "rec.DLM", Entries({0, 1}));
  DLMetafile upper;
  ASSERT_TRUE(upper.Open(dir / "rec", false, false));
  EXPECT_EQ(upper.Entries().size(), 2u);
  EXPECT_EQ(upper.GetName(), dir / "rec.DLM");

  ziptest::WriteFile(dir / "rec.dlm", Entries({0, 1, 2}));
  DLMetafile exact;
  ASSERT_TRUE(exact.Open(dir / "rec", false, false));
  EXPECT_EQ(exact.Entries().size(), 3u);
  EXPECT_EQ(FindIndexFile(dir / "none.dlm"), dir / "none.dlm");
}

TEST(DlmFileTest, LookupFallsBackToTheLastEntry) {
  ScratchDir dir;
  ziptest::WriteFile(dir / "three.dlm", Entries({0, 100, 200}));
  ziptest::WriteFile(dir / "two.dlm", Entries({0, 100}));
  struct Case {
    const char* file;
    uint64_t msg;
    uint64_t pos;
    uint64_t msgAfter;
    const char* line;  // error line expected, or null
  } cases[] = {
      {"three", 2500, 200, 2000, nullptr},
      {"three", 999, 0, 0, nullptr},
      {"three", 1000, 100, 1000, nullptr},
      {"two", 2500, 100, 1000, "Inconsistency in MetaData Last Msg-Idx 1000 requested 2500"},
      {"two", 5000000000000ull, DLMetafile::kNoEntry, 5000000000000ull,
       "Inconsistency in MetaData Msg-Count 5000000000000 to big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.msg));
    TraceCapture trace;
    DLMetafile index;
    ASSERT_TRUE(index.Open(dir / c.file, false, false));
    uint64_t msg = c.msg;
    EXPECT_EQ(index.Lookup(msg), c.pos);
    EXPECT_EQ(msg, c.msgAfter);
    if (c.line) {
      EXPECT_TRUE(trace.Contains(c.line));
    }
  }
}

TEST(DlmFileTest, ShiftDownLeavesTheFirstAndTooSmallEntries) {
  ScratchDir dir;
  ziptest::WriteFile(dir / "rec.dlm", Entries({0, 8000, 4000}));
  DLMetafile index;
  ASSERT_TRUE(index.Open(dir / "rec", false, false));
  TraceCapture trace;
  EXPECT_FALSE(index.ShiftDown(5000));
  EXPECT_EQ(index.Entries(), (std::vector<uint64_t>{0, 3000, 4000}));
  EXPECT_TRUE(trace.Contains("Error Shifting MetaOffsets down at Idx[2] (4000 < 5000)\n"));
  EXPECT_TRUE(index.ShiftDown(1000));

  // Only an entry greater than the base moves: one equal to it stays and
  // fails the shift; the first stays whatever it holds.
  ziptest::WriteFile(dir / "odd.dlm", Entries({9000, 8000, 5000}));
  DLMetafile odd;
  ASSERT_TRUE(odd.Open(dir / "odd", false, false));
  EXPECT_FALSE(odd.ShiftDown(5000));
  EXPECT_EQ(odd.Entries(), (std::vector<uint64_t>{9000, 3000, 5000}));
  EXPECT_TRUE(trace.Contains("Error Shifting MetaOffsets down at Idx[2] (5000 < 5000)\n"));
}

// An entry that is none (past the last, or lost to a file that shrank)
// stays none through a shift: a shift never makes a position of it.
TEST(DlmFileTest, NoEntryStaysNoneAfterAShift) {
  struct Case {
    const char* what;
    bool write;
    bool cut;  // the file loses its last entry after it was opened
  } cases[] = {{"read", false, false}, {"written", true, false}, {"read, cut after the open", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    DLMetafile index;
    if (c.write) {
      ASSERT_TRUE(index.Open(dir / "rec", true, false));
      ASSERT_TRUE(index.Append(8000));
      ASSERT_TRUE(index.Append(9000));
    } else {
      ziptest::WriteFile(dir / "rec.dlm", Entries({0, 8000, 9000}));
      ASSERT_TRUE(index.Open(dir / "rec", false, false));
      if (c.cut) std::filesystem::resize_file(dir / "rec.dlm", 16);
    }
    EXPECT_TRUE(index.ShiftDown(5000));
    const uint64_t last = c.cut ? DLMetafile::kNoEntry : 4000;
    EXPECT_EQ(index.Entries(), (std::vector<uint64_t>{0, 3000, last}));
    EXPECT_EQ(index.Back(), last);
    for (uint64_t i : {uint64_t{3}, uint64_t{1000}, DLMetafile::kNoEntry}) {
      EXPECT_EQ(index.Entry(i), DLMetafile::kNoEntry) << i;
    }
    uint64_t msg = 7000;
    EXPECT_EQ(index.Lookup(msg), last);
    EXPECT_EQ(msg, 2000u);
  }
}

TEST(DlmFileTest, SecondOpenFailsAndKeepsTheFirst) {
  ScratchDir dir;
  ziptest::WriteFile(dir / "a.dlm", Entries({0, 10}));
  ziptest::WriteFile(dir / "b.dlm", Entries({0, 20, 30}));
  DLMetafile index;
  ASSERT_TRUE(index.Open(dir / "a", false, false));
  TraceCapture trace;
  EXPECT_FALSE(index.Open(dir / "b", false, false));
  EXPECT_TRUE(trace.Contains("Error opening File '" + (dir / "b.dlm") + "'! Already openend File '" + (dir / "a.dlm") +
                             "'\n"));
  EXPECT_EQ(index.Entries(), (std::vector<uint64_t>{0, 10}));
  index.Close();
  EXPECT_EQ(index.Entries().size(), 2u);  // entries outlive the file
  EXPECT_TRUE(index.Open(dir / "b", false, false));
  EXPECT_EQ(index.Entries().size(), 3u);
}

TEST(DlmFileTest, WrittenIndexReadsBackOnDiskAndFromAnArchive) {
  ScratchDir dir;
  {
    DLMetafile w;
    ASSERT_TRUE(w.Open(dir / "disk", true, false));
    EXPECT_TRUE(w.Append(1234));
    EXPECT_TRUE(w.Append(5678));
  }
  DLMetafile r;
  ASSERT_TRUE(r.Open(dir / "disk", false, false));
  EXPECT_EQ(r.Entries(), (std::vector<uint64_t>{0, 1234, 5678}));

  {
    FileArchiveZLibWriter zip;
    ASSERT_TRUE(zip.Create(dir / "rec.zip"));
    DLMetafile m;
    m.SetZipWriter(&zip);
    ASSERT_TRUE(m.Open("C:\\rec\\mem", true, true));
    for (uint64_t i = 1; i <= 2000; ++i) ASSERT_TRUE(m.Append(i * 64));  // grows past 10240 bytes
    m.Close();
    EXPECT_FALSE(m.IsOpen());
    ASSERT_TRUE(zip.Finish());
  }
  FileArchiveZLib archive;
  ASSERT_TRUE(archive.Open(dir / "rec.zip").IsOk());
  ASSERT_TRUE(archive.Unzip("mem.dlm", 0).IsOk());
  const std::string extracted = archive.GetExtractedPath("mem.dlm");
  DLMetafile back;
  ASSERT_TRUE(back.Open(extracted.substr(0, extracted.size() - 4), false, false));
  ASSERT_EQ(back.Entries().size(), 2001u);
  EXPECT_EQ(back.Entries()[2000], 128000u);
}


// --- Indexes of any size -----------------------------------------------------------------

// The peak resident memory of this process since the last reset, in bytes
// (0 where /proc does not tell).
uint64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
bool ResetPeakResident() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// Entries are read from the file when asked for, a block at a time: walks
// in either direction and entries at block borders.
TEST(DlmFileTest, EntriesAreReadWhenAskedFor) {
  ScratchDir dir;
  const uint64_t count = 3 * DLMetafile::kWindowEntries + 5;
  Bytes bytes;
  for (uint64_t i = 0; i < count; ++i) ziptest::ZipBuilder::Put64(bytes, i * 7);
  ziptest::WriteFile(dir / "rec.dlm", bytes);
  DLMetafile index;
  ASSERT_TRUE(index.Open(dir / "rec", false, false));
  ASSERT_EQ(index.Count(), count);
  for (uint64_t i : {count - 1, uint64_t{0}, uint64_t{DLMetafile::kWindowEntries},
                     uint64_t{DLMetafile::kWindowEntries - 1}, count - 2, uint64_t{1}}) {
    EXPECT_EQ(index.Entry(i), i * 7) << i;
  }
  EXPECT_EQ(index.Entry(count), DLMetafile::kNoEntry);
  EXPECT_EQ(index.Back(), (count - 1) * 7);
  index.Close();
  EXPECT_EQ(index.Entry(count - 3), (count - 3) * 7);  // entries outlive the file
}

// An index that shrinks while it is read: the block that comes short is
// told as a short read of the whole index, with both lines, and reading
// goes on without the index from the first entry it lacks, even when the
// file is whole again; the entries before it stay.
TEST(DlmFileTest, ShortBlockEndsTheIndexThere) {
  ScratchDir dir;
  const uint64_t count = 5 * DLMetafile::kWindowEntries + 5;
  const auto value = [](uint64_t i) { return 1000 + i * 7; };
  Bytes whole;
  for (uint64_t i = 0; i < count; ++i) ziptest::ZipBuilder::Put64(whole, value(i));
  ziptest::WriteFile(dir / "rec.dlm", whole);
  DLMetafile index;
  ASSERT_TRUE(index.Open(dir / "rec", false, false));
  EXPECT_EQ(index.Entry(3), value(3));
  // Block 3 keeps 100 entries and 3 bytes of the next (the blocks before
  // may sit in the stream's buffer already).
  const uint64_t kept = 3 * DLMetafile::kWindowEntries + 100;
  std::filesystem::resize_file(dir / "rec.dlm", kept * 8 + 3);
  TraceCapture trace;
  EXPECT_EQ(index.Entry(kept - 1), value(kept - 1));
  EXPECT_EQ(index.Entry(kept), DLMetafile::kNoEntry);
  const std::vector<std::string> expected = {
      "MetaData-Error Read only " + std::to_string(kept * 8 + 3) + " Bytes from " + std::to_string(count * 8),
      "Error reading MetaInfo in '" + (dir / "rec.dlm") + "' no Seek Avail"};
  EXPECT_EQ(trace.Lines(), expected);

  ziptest::WriteFile(dir / "rec.dlm", whole);
  EXPECT_EQ(index.Entry(4 * DLMetafile::kWindowEntries + 1), DLMetafile::kNoEntry);
  EXPECT_EQ(index.Entry(count - 1), DLMetafile::kNoEntry);
  EXPECT_EQ(index.Entry(5), value(5));
  EXPECT_EQ(index.Entry(kept - 1), value(kept - 1));
  EXPECT_EQ(trace.Lines(), expected);  // told once
}

// An index of three blocks cut twice while it is read, the second cut
// inside a block before the first: each cut is told once, with both lines,
// naming the bytes the file then holds (as a read of the whole index would),
// however its blocks are read after it: the block it falls in read again,
// or an emptied block behind it read first. Which block each read takes
// from the file follows the two windows (the one used longer ago goes);
// the stream's buffer holds only the block beyond when a cut is made.
TEST(DlmFileTest, EachShorteningIsToldOnce) {
  constexpr uint64_t W = DLMetafile::kWindowEntries;
  const uint64_t count = 3 * W;
  const auto value = [](uint64_t i) { return 1000 + i * 7; };
  const uint64_t kept1 = 2 * W + 100, bytes1 = kept1 * 8 + 3;  // the first cut: in the last block
  const uint64_t kept2 = W + 50, bytes2 = kept2 * 8 + 5;       // the second: in the middle one
  const auto pair = [&](const std::string& path, uint64_t bytes) {
    return std::vector<std::string>{
        "MetaData-Error Read only " + std::to_string(bytes) + " Bytes from " + std::to_string(count * 8),
        "Error reading MetaInfo in '" + path + "' no Seek Avail"};
  };
  struct Case {
    const char* what;
    std::vector<uint64_t> beforeSecondCut;  // entries read, then the file is cut
    std::vector<uint64_t> afterSecondCut;
  } cases[] = {
      {"read again at its own block", {}, {kept2 - 1, kept2, 2 * W}},
      {"seen first at a block behind it", {W, 0}, {2 * W, kept2 - 1, kept2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir / "rec.dlm";
    Bytes whole;
    for (uint64_t i = 0; i < count; ++i) ziptest::ZipBuilder::Put64(whole, value(i));
    ziptest::WriteFile(path, whole);
    DLMetafile index;
    ASSERT_TRUE(index.Open(dir / "rec", false, false));
    TraceCapture trace;
    EXPECT_EQ(index.Entry(0), value(0));
    std::filesystem::resize_file(path, bytes1);
    EXPECT_EQ(index.Entry(kept1 - 1), value(kept1 - 1));
    EXPECT_EQ(index.Entry(kept1), DLMetafile::kNoEntry);
    std::vector<std::string> expected = pair(path, bytes1);
    EXPECT_EQ(trace.Lines(), expected);
    // The cut block read again from the file: the same cut, not told again.
    for (uint64_t i : {W, uint64_t{0}, 2 * W, kept1 - 1, kept1}) {
      EXPECT_EQ(index.Entry(i), i < kept1 ? value(i) : DLMetafile::kNoEntry) << i;
    }
    EXPECT_EQ(trace.Lines(), expected);

    for (uint64_t i : c.beforeSecondCut) EXPECT_EQ(index.Entry(i), value(i)) << i;
    std::filesystem::resize_file(path, bytes2);
    for (uint64_t i : c.afterSecondCut) {
      EXPECT_EQ(index.Entry(i), i < kept2 ? value(i) : DLMetafile::kNoEntry) << i;
    }
    for (const std::string& line : pair(path, bytes2)) expected.push_back(line);
    EXPECT_EQ(trace.Lines(), expected);
  }
}

// The reader closes each part with its index (DLDatafile::Close) and opens
// the index once per recording: the entries of blocks not read yet still
// come after a part was closed and the next opened, and a block that comes
// short then names the index.
TEST(DlmFileTest, ClosingAPartLeavesTheIndexBeingRead) {
  testutil::TempDir dir;
  auto opt = testutil::Options(dir.path());
  opt.messages_per_part = 10;
  testutil::Write(opt, 20);
  const std::string indexPath = (dir.path() / "rec.dlm").string();
  const uint64_t count = 5 * DLMetafile::kWindowEntries + 5;
  Bytes bytes;
  for (uint64_t i = 0; i < count; ++i) ziptest::ZipBuilder::Put64(bytes, i * 7);
  ziptest::WriteFile(indexPath, bytes);

  DLDatafile data;
  data.SetConnectionType(logger::connection::ConnectionType::Generation_2);
  ASSERT_EQ(data.Open((dir.path() / "rec_0000.dlf").string()), 0);
  EXPECT_EQ(data.GetMetaEntry(1), 7u);
  data.Close();
  ASSERT_EQ(data.Open((dir.path() / "rec_0001.dlf").string()), 0);
  const uint64_t later = 2 * DLMetafile::kWindowEntries + 1;  // beyond the stream's buffer
  EXPECT_EQ(data.GetMetaEntry(later), later * 7);
  data.Close();
  std::filesystem::resize_file(indexPath, 4 * DLMetafile::kWindowEntries * 8);
  TraceCapture trace;
  EXPECT_EQ(data.GetMetaEntry(4 * DLMetafile::kWindowEntries), DLMetafile::kNoEntry);
  EXPECT_TRUE(trace.Contains("Error reading MetaInfo in '" + indexPath + "' no Seek Avail"));
}

// A stop request ends the walk of ShiftDown: the entries after it are not
// checked, so the shift cannot answer that all of them could be shifted.
// Run in a child process: the request cannot be taken back.
TEST(DlmFileTest, ShiftDownStoppedAnswersFalse) {
  ScratchDir dir;
  Bytes bytes;
  for (uint64_t i = 0; i < 2 * DLMetafile::kWindowEntries + 1; ++i) ziptest::ZipBuilder::Put64(bytes, 100 + i);
  ziptest::WriteFile(dir / "rec.dlm", bytes);
  EXPECT_EXIT(
      {
        DLMetafile index;
        bool ok = index.Open(dir / "rec", false, false);
        ok = ok && index.ShiftDown(50);  // all of them greater
        platform::RequestInterrupt(SIGTERM);
        ok = ok && !index.ShiftDown(10);
        ok = ok && index.Entry(1) == 101 - 50 - 10;  // the shift holds
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Through the file set, which opens the index with the first part: an
// index of any size is taken as it is (an intact one that indexes parts the
// info file does not list, a padded or hostile one), costs no memory of its
// size, and every message is read in order.
class IndexOfASetTest : public ::testing::Test {
 protected:
  // Writes `parts` parts of `perPart` messages (23 bytes each); the info
  // file lists the parts from `firstListed` on, `listed` of them (0: all).
  void Write(uint64_t parts, uint64_t perPart, uint64_t firstListed = 0, uint64_t listed = 0) {
    auto opt = testutil::Options(dir_.path());
    opt.messages_per_part = perPart;
    recgen::RecordingWriter w(opt);
    for (uint64_t i = 0; i < parts * perPart; ++i)
      ASSERT_TRUE(w.Add(testutil::kCan1, 0, testutil::TsOf(i), testutil::PayloadOf(i)));
    ASSERT_TRUE(w.Finish());
    files_.clear();
    const uint64_t last = listed == 0 ? parts : firstListed + listed;
    for (uint64_t p = firstListed; p < last; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "rec_%04u.dlf", static_cast<unsigned>(p));
      files_.push_back(name);
    }
  }
  // Builds the set over the listed parts and reads it to its end.
  std::vector<uint64_t> BuildAndRead() {
    data_ = std::make_shared<DLDatafile>();
    data_->SetConnectionType(logger::connection::ConnectionType::Generation_2);
    EXPECT_TRUE(set_.Build(dir_.path().string(), files_, {}, data_));
    std::vector<uint64_t> got;
    CLoggerMessage m;
    int32_t code;
    while ((code = set_.ReadMsg(m)) == 0) got.push_back(m.Payload[0] | m.Payload[1] << 8);
    EXPECT_EQ(code, DLDatafile::kEndOfFile);
    EXPECT_EQ(set_.Damage().places, 0u);
    return got;
  }
  std::string IndexPath() const { return (dir_.path() / "rec.dlm").string(); }

  testutil::TempDir dir_;
  std::vector<std::string> files_;
  std::shared_ptr<DLDatafile> data_;
  DLFileSet set_;
};

TEST_F(IndexOfASetTest, IndexOfAnySizeIsTakenInBoundedMemory) {
  Write(10, 1000, 0, 2);  // the info file lists 2 of the 10 parts
  const Bytes written = ziptest::ReadFile(IndexPath());
  ASSERT_EQ(written.size(), 10u * 8);
  struct Case {
    const char* what;
    uint64_t entries;  // the index padded with zeros to this many
  } cases[] = {
      {"the whole recording's", 10},
      {"a gigabyte", (uint64_t{1} << 30) / 8},  // sparse: a read of it all would show
  };
  std::vector<uint64_t> all(2000);
  for (uint64_t i = 0; i < all.size(); ++i) all[i] = i;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ziptest::WriteFile(IndexPath(), written);
    std::filesystem::resize_file(IndexPath(), c.entries * 8);
    (void)TakeFailureNotes();
    const bool peakKnown = ResetPeakResident() && PeakResidentBytes() != 0;
    const uint64_t before = PeakResidentBytes();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(BuildAndRead(), all);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    if (peakKnown) {
      EXPECT_LT(PeakResidentBytes() - before, uint64_t{64} << 20);
    }
    EXPECT_EQ(set_.Data()->GetMetaCount(), c.entries);
    EXPECT_TRUE(set_.IsSeekable());
    EXPECT_TRUE(TakeFailureNotes().empty());
    EXPECT_TRUE(set_.SeekMsg(DLFileSet::Seek_Begin, 1500).IsOk());
    CLoggerMessage m;
    ASSERT_EQ(set_.ReadMsg(m), 0);
    EXPECT_EQ(m.RawPosition, 1499u);  // the position counts the messages before the next
  }
}

// A set whose first part does not start the measurement rebases the index
// by that part's stream offset, once the index is read.
TEST_F(IndexOfASetTest, IndexIsShiftedWhenTheFirstPartDoesNotStartTheMeasurement) {
  Write(3, 500, 1);  // parts 1 and 2 listed: messages 500 to 1499
  std::vector<uint64_t> expected(1000);
  for (uint64_t i = 0; i < expected.size(); ++i) expected[i] = 500 + i;
  TraceCapture trace;
  EXPECT_EQ(BuildAndRead(), expected);
  EXPECT_TRUE(trace.Contains("Shifted MetaData with FilePos_Off 11500 to fix Error"));
  EXPECT_EQ(data_->GetMetaIndex(), (std::vector<uint64_t>{0, 23000 - 11500}));
}

// Whatever the index holds and however long it is, every message is read in
// order and no more entries are kept than the parts can need.
TEST_F(IndexOfASetTest, AnyIndexLeavesTheMessagesWhole) {
  Write(3, 1000);
  const uint64_t partBytes = 3 * 1000 * 23;
  std::vector<uint64_t> all(3000);
  for (uint64_t i = 0; i < all.size(); ++i) all[i] = i;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    const size_t size = static_cast<size_t>(rng() % (16 * 8 + 8));
    Bytes index = ziptest::Noise(size, seed);
    // Some entries plausible: positions inside the parts.
    for (size_t at = 0; at + 8 <= index.size(); at += 8)
      if (rng() % 2) platform::StoreLE64(index.data() + at, rng() % partBytes);
    ziptest::WriteFile(IndexPath(), index);
    (void)TakeFailureNotes();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(BuildAndRead(), all);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(set_.Data()->GetMetaCount(), size / 8);
  }
}

}  // namespace
}  // namespace qlv::Files
