#include "qlv/DlmFile.h"

#include <gtest/gtest.h>

#include <string>

#include "ZipArchiveTestUtil.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchive.h"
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

}  // namespace
}  // namespace qlv::Files
