#include "qlv/DlmFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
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


// --- An index larger than its recording ---------------------------------------------------

// One entry per 1000 messages after entry 0, the messages as small as a head.
TEST(DlmFileTest, MaxEntriesForCountsTheSmallestMessages) {
  struct Case {
    uint64_t bytes;
    uint32_t messageBytes;
    uint64_t entries;
  } cases[] = {
      {0, 20, 1},          {19999, 20, 1},      {20000, 20, 2},   {39999, 20, 2},
      {13999, 14, 1},      {14000, 14, 2},      {140000000, 14, 10001},
      {5000, 0, 6},        // no head size known: every byte could be a message
      {UINT64_MAX, 1, UINT64_MAX / 1000 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " / " + std::to_string(c.messageBytes));
    EXPECT_EQ(DLMetafile::MaxEntriesFor(c.bytes, c.messageBytes), c.entries);
  }
}

// An index with more entries than allowed is refused before it is read:
// no entries (reading goes on without seeking), and a trace line, a console
// line and a failure note name it with the figures. At the limit it is read.
TEST(DlmFileTest, IndexBeyondItsLimitIsRefused) {
  ScratchDir dir;
  ziptest::WriteFile(dir / "rec.dlm", Entries({0, 100, 200, 300}));
  const std::string refused = "Index file '" + (dir / "rec.dlm") +
                              "' refused: 4 entries, more than the 3 the recording can need "
                              "(reading goes on without seeking)";
  struct Case {
    uint64_t limit;
    bool read;
  } cases[] = {{DLMetafile::kNoLimit, true}, {5, true}, {4, true}, {3, false}, {1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    (void)TakeFailureNotes();
    TraceCapture trace;
    DLMetafile index;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(index.Open(dir / "rec", false, false, c.limit));
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (c.read) {
      EXPECT_EQ(index.Entries(), (std::vector<uint64_t>{0, 100, 200, 300}));
      EXPECT_EQ(out, "");
      EXPECT_TRUE(TakeFailureNotes().empty());
      continue;
    }
    EXPECT_TRUE(index.Entries().empty());
    uint64_t msg = 1500;
    EXPECT_EQ(index.Lookup(msg), DLMetafile::kNoEntry);
    if (c.limit == 3) {
      EXPECT_EQ(trace.Count(refused), 1u);
      EXPECT_EQ(out, refused + "\n");
      EXPECT_EQ(TakeFailureNotes(), std::vector<std::string>{refused});
    }
    EXPECT_TRUE(trace.Contains("Error reading MetaInfo in '" + (dir / "rec.dlm") + "' no Seek Avail"));
  }
}

// Through the file set, which reads the index once every part is open: an
// index padded beyond what the parts' bytes can hold is refused, the set is
// not seekable, and every message is still read, in order.
class IndexOfASetTest : public ::testing::Test {
 protected:
  // Writes `parts` parts of `perPart` messages (23 bytes each); the info
  // file lists the parts from `firstListed` on.
  void Write(uint64_t parts, uint64_t perPart, uint64_t firstListed = 0) {
    auto opt = testutil::Options(dir_.path());
    opt.messages_per_part = perPart;
    recgen::RecordingWriter w(opt);
    for (uint64_t i = 0; i < parts * perPart; ++i)
      ASSERT_TRUE(w.Add(testutil::kCan1, 0, testutil::TsOf(i), testutil::PayloadOf(i)));
    ASSERT_TRUE(w.Finish());
    files_.clear();
    partBytes_ = 0;
    for (uint64_t p = firstListed; p < parts; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "rec_%04u.dlf", static_cast<unsigned>(p));
      files_.push_back(name);
      partBytes_ += std::filesystem::file_size(dir_.path() / name);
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
    return got;
  }
  std::string IndexPath() const { return (dir_.path() / "rec.dlm").string(); }

  testutil::TempDir dir_;
  std::vector<std::string> files_;
  uint64_t partBytes_ = 0;
  std::shared_ptr<DLDatafile> data_;
  DLFileSet set_;
};

TEST_F(IndexOfASetTest, IndexLargerThanThePartsCanNeedIsRefused) {
  Write(3, 1000);
  const uint64_t limit = DLMetafile::MaxEntriesFor(partBytes_, DLDatafile::kGen2HeadSize);
  const Bytes written = ziptest::ReadFile(IndexPath());
  ASSERT_EQ(written.size(), 3u * 8);  // messages 0, 1000, 2000
  struct Case {
    const char* what;
    uint64_t entries;  // the index padded with zeros to this many
    bool used;
  } cases[] = {
      {"as written", 3, true},
      {"at the limit", limit, true},
      {"one entry more", limit + 1, false},
      {"a gigabyte", (uint64_t{1} << 30) / 8, false},  // sparse: refused before a byte is read
  };
  std::vector<uint64_t> all(3000);
  for (uint64_t i = 0; i < all.size(); ++i) all[i] = i;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ziptest::WriteFile(IndexPath(), written);
    std::filesystem::resize_file(IndexPath(), c.entries * 8);
    (void)TakeFailureNotes();
    TraceCapture trace;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(BuildAndRead(), all);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string line = "Index file '" + IndexPath() + "' refused: " + std::to_string(c.entries) +
                             " entries, more than the " + std::to_string(limit) +
                             " the recording can need (reading goes on without seeking)";
    EXPECT_EQ(set_.Data()->GetMetaCount(), c.used ? c.entries : 0u);
    EXPECT_EQ(trace.Count(line), c.used ? 0u : 1u);
    EXPECT_EQ(out.find(line) != std::string::npos, !c.used) << out;
    EXPECT_EQ(TakeFailureNotes(), c.used ? std::vector<std::string>{} : std::vector<std::string>{line});
    if (!c.used) {
      // As without an index.
      EXPECT_FALSE(set_.IsSeekable());
      EXPECT_TRUE(trace.Contains("Meta-Data is not suitable to Meassurement(4 Entries expected, 0 found)"));
    }
  }
}

// A set with a part that cannot be opened is not read, nor its index: the
// parts before it would make a whole index look too large.
TEST_F(IndexOfASetTest, SetThatCannotBeBuiltLeavesItsIndexUnread) {
  Write(3, 1000);
  std::filesystem::remove(dir_.path() / "rec_0001.dlf");
  data_ = std::make_shared<DLDatafile>();
  data_->SetConnectionType(logger::connection::ConnectionType::Generation_2);
  TraceCapture trace;
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(set_.Build(dir_.path().string(), files_, {}, data_));
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Index file"), std::string::npos);
  EXPECT_EQ(trace.Count("Index file"), 0u);
  EXPECT_EQ(data_->GetMetaCount(), 0u);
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

// The index of a set whose first part does not start the measurement holds
// the entries of the messages before it too: it is no larger than the
// recording can need, and is refused only beyond them.
TEST_F(IndexOfASetTest, EntriesBeforeTheFirstListedPartAreNeeded) {
  Write(10, 1000, 8);  // parts 8 and 9 listed: messages 8000 to 9999
  const Bytes written = ziptest::ReadFile(IndexPath());
  ASSERT_EQ(written.size(), 10u * 8);
  // Entries for messages 0 to 7000 before the listed parts.
  const uint64_t limit = DLMetafile::MaxEntriesFor(partBytes_, DLDatafile::kGen2HeadSize) + 8;
  ASSERT_LT(DLMetafile::MaxEntriesFor(partBytes_, DLDatafile::kGen2HeadSize), 10u);
  std::vector<uint64_t> expected(2000);
  for (uint64_t i = 0; i < expected.size(); ++i) expected[i] = 8000 + i;
  for (const uint64_t entries : {uint64_t{10}, limit, limit + 1}) {
    SCOPED_TRACE(entries);
    ziptest::WriteFile(IndexPath(), written);
    std::filesystem::resize_file(IndexPath(), entries * 8);
    (void)TakeFailureNotes();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(BuildAndRead(), expected);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const bool used = entries <= limit;
    EXPECT_EQ(set_.Data()->GetMetaCount(), used ? entries : 0u);
    EXPECT_EQ(out.find("' refused: ") == std::string::npos, used) << out;
    EXPECT_EQ(TakeFailureNotes().empty(), used);
  }
}

// Whatever the index holds and however long it is, every message is read in
// order and no more entries are kept than the parts can need.
TEST_F(IndexOfASetTest, AnyIndexLeavesTheMessagesWhole) {
  Write(3, 1000);
  const uint64_t limit = DLMetafile::MaxEntriesFor(partBytes_, DLDatafile::kGen2HeadSize);
  std::vector<uint64_t> all(3000);
  for (uint64_t i = 0; i < all.size(); ++i) all[i] = i;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    const size_t size = static_cast<size_t>(rng() % ((2 * limit + 1) * 8 + 8));
    Bytes index = ziptest::Noise(size, seed);
    // Some entries plausible: positions inside the parts.
    for (size_t at = 0; at + 8 <= index.size(); at += 8)
      if (rng() % 2) platform::StoreLE64(index.data() + at, rng() % partBytes_);
    ziptest::WriteFile(IndexPath(), index);
    (void)TakeFailureNotes();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(BuildAndRead(), all);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_LE(set_.Data()->GetMetaCount(), limit);
    EXPECT_EQ(set_.Data()->GetMetaCount() == 0, size / 8 == 0 || size / 8 > limit);
  }
}

}  // namespace
}  // namespace qlv::Files
