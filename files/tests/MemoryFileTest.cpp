#include "qlv/MemoryFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ZipArchiveTestUtil.h"
#include "qlv/FailureNotes.h"
#include "qlv/ZipArchive.h"
#include "qlv/ZipWriter.h"

namespace qlv::Files {
namespace {

using ziptest::Bytes;
using ziptest::ScratchDir;

TEST(MemoryFileTest, OwnedBufferGrowsByStepOrByCount) {
  MemFile f;
  f.SetBuffer(nullptr, 10240);
  const Bytes block(30000, 0x5A);
  EXPECT_EQ(f.Write(block.data(), 10240), 10240u);
  EXPECT_EQ(f.BufferSize(), 10240u);
  EXPECT_EQ(f.Write(block.data(), 1), 1u);
  EXPECT_EQ(f.BufferSize(), 20480u);

  MemFile g;
  g.SetBuffer(nullptr, 10240);
  EXPECT_EQ(g.Write(block.data(), 30000), 30000u);
  EXPECT_EQ(g.BufferSize(), 40240u);
  EXPECT_EQ(g.Position(), 30000u);
  // Writing in the middle overwrites and never shrinks.
  ASSERT_EQ(g.Seek(10, 0), 0);
  EXPECT_EQ(g.Write("ab", 2), 2u);
  EXPECT_EQ(g.BufferSize(), 40240u);
  EXPECT_EQ(std::memcmp(g.Data() + 10, "ab", 2), 0);
}

TEST(MemoryFileTest, BorrowedBufferIsNeverGrownOrFreed) {
  uint8_t storage[8] = {};
  MemFile f;
  f.SetBuffer(nullptr, 64);  // an owned buffer first: attaching frees it
  f.SetBuffer(storage, sizeof storage);
  EXPECT_FALSE(f.OwnsBuffer());
  EXPECT_EQ(f.Write("abcd", 4), 4u);
  EXPECT_EQ(f.Write("efghijkl", 8), 0u);  // would need growth
  EXPECT_EQ(f.Position(), 4u);
  EXPECT_EQ(f.BufferSize(), 8u);
  EXPECT_EQ(f.Data(), storage);
  f.Reset();  // must not free the caller's bytes
  EXPECT_EQ(std::memcmp(storage, "abcd", 4), 0);
}

TEST(MemoryFileTest, SeekStaysInsideTheBuffer) {
  struct Case {
    int64_t offset;
    int origin;
    int result;
    uint64_t position;
  } cases[] = {
      {0, 2, 0, 100}, {-101, 2, -1, 40}, {101, 0, -1, 40},  {100, 0, 0, 100}, {-41, 1, -1, 40},
      {-40, 1, 0, 0}, {61, 1, -1, 40},   {-1, 0, -1, 40},   {5, 3, -1, 40},
  };
  Bytes data(100, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(c.origin));
    MemFile f;
    f.SetBuffer(data.data(), data.size());
    ASSERT_EQ(f.Seek(40, 0), 0);
    EXPECT_EQ(f.Seek(c.offset, c.origin), c.result);
    EXPECT_EQ(f.Position(), c.position);
    EXPECT_EQ(f.Eof(), c.position == 100);
  }
}

TEST(MemoryFileTest, ReadStopsAtTheEnd) {
  Bytes data = {1, 2, 3, 4, 5};
  MemFile f;
  f.SetBuffer(data.data(), data.size());
  uint8_t out[8] = {};
  EXPECT_EQ(f.Read(out, 3), 3u);
  EXPECT_EQ(f.Read(out, 8), 2u);
  EXPECT_EQ(out[1], 5);
  EXPECT_EQ(f.Read(out, 8), 0u);
  EXPECT_TRUE(f.Eof());

  MemFile closed;  // not open: every operation answers its "nothing" value
  EXPECT_EQ(closed.Read(out, 1), 0u);
  EXPECT_EQ(closed.Write(out, 1), 0u);
  EXPECT_EQ(closed.Seek(0, 0), -1);
  EXPECT_EQ(closed.Tell(), 0);
  EXPECT_EQ(closed.ReadLine(), 0u);
}

TEST(MemoryFileTest, ReadLineInMemorySkipsBreaksAndReturnsTheLastLine) {
  std::string text = "ab\r\n\r\ncd\n";
  MemFile f;
  f.SetBuffer(text.data(), text.size());
  EXPECT_EQ(f.ReadLine(), 2u);
  EXPECT_EQ(f.Line(), "ab");
  EXPECT_EQ(f.ReadLine(), 2u);
  EXPECT_EQ(f.Line(), "cd");
  EXPECT_EQ(f.ReadLine(), 0u);

  // A last line without a line break is still returned; so is a line far
  // longer than any fixed buffer.
  std::string tail = "x\n" + std::string(2000, 'y');
  MemFile g;
  g.SetBuffer(tail.data(), tail.size());
  EXPECT_EQ(g.ReadLine(), 1u);
  EXPECT_EQ(g.ReadLine(), 2000u);
  EXPECT_EQ(g.Line(), std::string(2000, 'y'));
  EXPECT_EQ(g.ReadLine(), 0u);
}

TEST(MemoryFileTest, ReadLineInFileModeKeepsTheLineFeed) {
  ScratchDir dir;
  ziptest::WriteText(dir / "t.txt", "abc\n" + std::string(1500, 'z') + "\nlast");
  MemFile f;
  ASSERT_TRUE(f.OpenFile(dir / "t.txt", "r"));
  EXPECT_EQ(f.ReadLine(), 4u);
  EXPECT_EQ(f.Line(), "abc\n");
  EXPECT_EQ(f.ReadLine(), 1501u);
  EXPECT_EQ(f.ReadLine(), 4u);
  EXPECT_EQ(f.Line(), "last");
  EXPECT_EQ(f.ReadLine(), 0u);
  f.Close();
  EXPECT_FALSE(f.IsOpen());
}

// A line beyond the limit is not read in either mode; one at the limit is.
TEST(MemoryFileTest, ReadLineRefusesALineBeyondItsLimit) {
  const std::string text = "abcd\nabcde\nz";
  ScratchDir dir;
  ziptest::WriteText(dir / "t.txt", text);
  MemFile file;
  ASSERT_TRUE(file.OpenFile(dir / "t.txt", "r"));
  EXPECT_EQ(file.ReadLine(4), 5u);  // the line feed does not count
  EXPECT_FALSE(file.LineTooLong());
  EXPECT_EQ(file.ReadLine(4), 0u);
  EXPECT_TRUE(file.LineTooLong());
  EXPECT_EQ(file.Line(), "");

  std::string bytes = text;
  MemFile memory;
  memory.SetBuffer(bytes.data(), bytes.size());
  EXPECT_EQ(memory.ReadLine(4), 4u);
  EXPECT_EQ(memory.ReadLine(4), 0u);
  EXPECT_TRUE(memory.LineTooLong());
  EXPECT_EQ(memory.ReadLine(5), 5u);  // the same line with room for it
  EXPECT_FALSE(memory.LineTooLong());

  // A file without any line break holds no more than the limit in memory.
  ziptest::WriteText(dir / "one.txt", std::string(1 << 20, 'x'));
  MemFile one;
  ASSERT_TRUE(one.OpenFile(dir / "one.txt", "rb"));
  EXPECT_EQ(one.ReadLine(100), 0u);
  EXPECT_TRUE(one.LineTooLong());
  EXPECT_LE(one.Line().capacity(), 1000u);
}

// Reading opens refuse anything but a regular file at once: a FIFO without
// a writer would block a plain open for ever, so this test ends only
// because the open does not wait. The reason is recorded for the user with
// the kind of recording file the name tells.
TEST(MemoryFileTest, ReadingOpensOnlyRegularFiles) {
  ScratchDir dir;
  struct Kind {
    const char* what;
    bool (*make)(const std::string& path);
    const char* reason;
  } kinds[] = {
      {"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "not a regular file (a FIFO)"},
      {"directory", [](const std::string& p) { return std::filesystem::create_directory(p); },
       "not a regular file (a directory)"},
      {"link-to-dev-null",
       [](const std::string& p) {
         std::filesystem::create_symlink("/dev/null", p);
         return true;
       },
       "not a regular file (a character device)"},
  };
  struct Name {
    const char* extension;
    const char* note;  // %s: the path, %s: the reason
  } names[] = {
      {".dli", "Cannot open info file '%s': %s"},
      {".DLF", "Cannot open data file '%s': %s"},
      {".dlm", "Cannot open index file '%s': %s (reading goes on without seeking)"},
      {".bin", "Cannot open file '%s': %s"},
  };
  auto expected = [](const char* format, const std::string& path, const char* reason) {
    char text[1024];
    std::snprintf(text, sizeof text, format, path.c_str(), reason);
    return std::vector<std::string>{text};
  };
  for (const Kind& kind : kinds) {
    for (const Name& name : names) {
      const std::string path = dir / (std::string(kind.what) + name.extension);
      SCOPED_TRACE(path);
      ASSERT_TRUE(kind.make(path));
      for (const char* mode : {"r", "rb"}) {
        (void)TakeFailureNotes();
        MemFile f;
        errno = 0;
        EXPECT_FALSE(f.OpenFile(path, mode));
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(TakeFailureNotes(), expected(name.note, path, kind.reason));
      }
    }
  }

  // A missing data file is recorded; a missing index is no failure.
  (void)TakeFailureNotes();
  MemFile missing;
  EXPECT_FALSE(missing.OpenFile(dir / "rec_0001.dlf", "rb"));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(missing.OpenFile(dir / "rec.dlm", "rb"));
  EXPECT_EQ(TakeFailureNotes(),
            expected("Cannot open data file '%s': %s", dir / "rec_0001.dlf", "No such file or directory"));

  // A regular file opens, and writing modes still create files.
  MemFile w;
  ASSERT_TRUE(w.OpenFile(dir / "rec_0000.dlf", "wb"));
  w.Close();
  MemFile r;
  EXPECT_TRUE(r.OpenFile(dir / "rec_0000.dlf", "rb"));
  EXPECT_TRUE(TakeFailureNotes().empty());
}

TEST(MemoryFileTest, FileModeRoundTrip) {
  ScratchDir dir;
  MemFile w;
  ASSERT_TRUE(w.OpenFile(dir / "f.bin", "wb"));
  const std::string longText(3000, 'q');
  EXPECT_EQ(w.Printf("%d-%s", 42, longText.c_str()), 3003u);  // not cut at 1023
  w.Close();
  MemFile r;
  ASSERT_TRUE(r.OpenFile(dir / "f.bin", "rb"));
  EXPECT_EQ(r.Seek(0, 2), 0);
  EXPECT_EQ(r.Tell(), 3003);
  EXPECT_EQ(r.Seek(1, 0), 0);
  char two[2];
  EXPECT_EQ(r.Read(two, 2), 2u);
  EXPECT_EQ(std::string(two, 2), "2-");
  EXPECT_FALSE(r.OpenFile(dir / "missing", "rb"));
  EXPECT_FALSE(r.IsOpen());
}

// One memory file reads file after file through the same stream buffer, as
// a recording's parts are read: each open sees only its own file's bytes,
// whatever the one before left buffered, and tells that file's size.
TEST(MemoryFileTest, ReopenedFileReadsOnlyItsOwnBytes) {
  ScratchDir dir;
  struct File {
    const char* name;
    size_t size;  // around the stream buffer's size, and one far larger
  } files[] = {{"a.dlf", 100}, {"b.dlf", 8191}, {"c.dlf", 8193}, {"d.dlf", 3}, {"e.dlf", 300000}, {"f.dlf", 0}};
  uint32_t seed = 1;
  for (const File& f : files) ziptest::WriteFile(dir / f.name, ziptest::Noise(f.size, seed++));
  MemFile r;
  seed = 1;
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    const ziptest::Bytes expected = ziptest::Noise(f.size, seed++);
    ASSERT_TRUE(r.OpenFile(dir / f.name, "rb"));
    EXPECT_EQ(r.OpenedSize(), f.size);
    // A small read first fills the buffer; the rest comes in a large one.
    ziptest::Bytes got(f.size + 10);
    const size_t first = r.Read(got.data(), std::min<size_t>(f.size, 7));
    const size_t rest = r.Read(got.data() + first, got.size() - first);
    got.resize(first + rest);
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(r.Eof());
    // Leave bytes in the buffer for the next open to ignore.
    if (f.size > 20) {
      EXPECT_EQ(r.Seek(5, 0), 0);
      uint8_t one = 0;
      EXPECT_EQ(r.Read(&one, 1), 1u);
      EXPECT_EQ(one, expected[5]);
    }
  }
  // A writing open has no opened size; nor has a failed read open.
  ASSERT_TRUE(r.OpenFile(dir / "w.bin", "wb"));
  EXPECT_EQ(r.OpenedSize(), 0u);
  EXPECT_FALSE(r.OpenFile(dir / "missing.bin", "rb"));
  EXPECT_EQ(r.OpenedSize(), 0u);
}

TEST(MemoryFileTest, EntryNameDropsFoldersAndDrive) {
  MemFile f;
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\a\\b\\rec_0001.dlf", "rec_0001.dlf"}, {"/tmp/x/rec.dlm", "rec.dlm"}, {"C:rec.dli", "rec.dli"}, {"plain", "plain"}};
  for (const auto& [path, name] : cases) {
    EXPECT_TRUE(f.SetEntryName(path));
    EXPECT_EQ(f.EntryName(), name);
  }
}

TEST(MemoryFileTest, CloseWithoutWriterKeepsTheBuffer) {
  MemFile f;
  f.SetBuffer(nullptr, 16);
  f.Write("abc", 3);
  f.Close();
  EXPECT_TRUE(f.IsOpen());
  f.CloseAsync(true, false);
  EXPECT_TRUE(f.IsOpen());
  EXPECT_TRUE(f.WaitZipping(0));  // never zipped
}

// A written memory file goes into the archive when it is closed, at once or
// on its zipping thread; either way the buffer is released.
TEST(MemoryFileTest, ClosingZipsTheWrittenBytes) {
  ScratchDir dir;
  const Bytes first = ziptest::Pattern(50000, 3);
  const Bytes second = ziptest::Pattern(70000, 4);
  {
    FileArchiveZLibWriter writer;
    ASSERT_TRUE(writer.Create(dir / "out.zip"));
    MemFile a;
    a.SetZipWriter(&writer);
    a.SetBuffer(nullptr, 1024);
    a.SetEntryName("C:\\rec\\a_0000.dlf");
    a.Write(first.data(), first.size());
    a.CloseAsync(false, true);
    EXPECT_TRUE(a.WaitZipping());
    EXPECT_FALSE(a.IsOpen());

    MemFile b;
    b.SetZipWriter(&writer);
    b.SetBuffer(nullptr, 1024);
    b.SetEntryName("b_0001.dlf");
    b.Write(second.data(), second.size());
    b.Close();
    EXPECT_FALSE(b.IsOpen());
    ASSERT_TRUE(writer.Finish());
  }
  FileArchiveZLib zip;
  ASSERT_TRUE(zip.Open(dir / "out.zip").IsOk());
  EXPECT_EQ(zip.GetEntryNames(), (std::vector<std::string>{"a_0000.dlf", "b_0001.dlf"}));
  ASSERT_TRUE(zip.Unzip("a_0000.dlf", 0).IsOk());
  EXPECT_EQ(ziptest::ReadFile(zip.GetExtractedPath("a_0000.dlf")), first);
  ASSERT_TRUE(zip.Unzip("b_0001.dlf", 0).IsOk());
  EXPECT_EQ(ziptest::ReadFile(zip.GetExtractedPath("b_0001.dlf")), second);
}

// The destructor waits for a zipping thread that still runs.
TEST(MemoryFileTest, DestroyingJoinsTheZippingThread) {
  ScratchDir dir;
  FileArchiveZLibWriter writer;
  ASSERT_TRUE(writer.Create(dir / "out.zip"));
  {
    MemFile f;
    f.SetZipWriter(&writer);
    f.SetBuffer(nullptr, 1 << 20);
    const Bytes data = ziptest::Noise(1 << 20);
    f.Write(data.data(), data.size());
    f.SetEntryName("big.bin");
    f.CloseAsync(false, true);
  }
  ASSERT_EQ(writer.AddedEntries().size(), 1u);
  EXPECT_EQ(writer.AddedEntries()[0].uncompressedSize, 1u << 20);
}

}  // namespace
}  // namespace qlv::Files
