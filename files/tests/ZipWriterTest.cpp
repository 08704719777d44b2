/*
 * Exercises the zip writer by making archives in a per-test scratch folder and reading them back
 * in up to three ways: raw byte offsets, the project's own FileArchiveZLib reader, and python or
 * unzip where present. A typical test adds entries, finishes the archive by Finish or by the
 * writer's destructor, and only then reads the file, so the writers sit in inner scopes. The byte
 * checks rest on one layout rule: a local header takes 286 bytes, 30 fixed ones plus a 256-byte
 * area shared by the name and a filler extra field.
 */
#include "qlv/ZipWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZipArchiveTestUtil.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchive.h"

namespace qlv::Files {
namespace {

using platform::LoadLE16;
using platform::LoadLE32;
using ziptest::Bytes;
using ziptest::ScratchDir;

// Inflates raw deflate data; fails the test on a stream error.
Bytes InflateRaw(const uint8_t* data, size_t size) {
  // Zeroing the struct leaves the allocator callbacks null, which makes zlib use its default ones.
  z_stream zs{};
  // Negative window bits select raw deflate with a 32 KB window. Zip entries carry no zlib header
  // or checksum, so a positive value would reject them.
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  Bytes out;
  uint8_t buf[16384];
  zs.next_in = const_cast<Bytef*>(data);
  zs.avail_in = static_cast<uInt>(size);
  int r;
  do {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    r = inflate(&zs, Z_NO_FLUSH);
    EXPECT_TRUE(r == Z_OK || r == Z_STREAM_END) << r;
    // Appends just the bytes this round produced. A full buffer may mean that more output is
    // pending, so the loop goes on in that case even when the input is used up.
    out.insert(out.end(), buf, buf + (sizeof buf - zs.avail_out));
  } while (r == Z_OK && (zs.avail_in != 0 || zs.avail_out == 0));
  EXPECT_EQ(r, Z_STREAM_END) << "the stream must end with its final block";
  inflateEnd(&zs);
  return out;
}

TEST(ZipWriterTest, LocalHeaderHasAFixedNameArea) {
  ScratchDir dir;
  const Bytes data = ziptest::Pattern(5000);
  std::FILE* f = std::fopen((dir / "a.zip").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  {
    // The writer gets a stream that the test opened itself, so entries start at its current
    // position, 0, and Finish is never called. The file therefore holds local entries to inspect
    // but is not a complete archive.
    FileArchiveZLibWriter writer(f, 4096, 1);
    // AddMemFile keeps just the last path component: the drive and folder are gone from the stored
    // name checked below.
    ASSERT_TRUE(writer.AddMemFile(data.data(), data.size(), "C:\\x\\rec_0001.dlf"));
    ASSERT_TRUE(writer.AddMemFile(data.data(), 100, "second.dlm"));
    const auto& added = writer.AddedEntries();
    ASSERT_EQ(added.size(), 2u);
    // The first entry starts at 0, so the second follows its 286 header bytes and its compressed
    // data.
    EXPECT_EQ(added[1].localHeaderOffset, 286 + added[0].compressedSize);
    // The stream stands at the end of the last entry's data.
    EXPECT_EQ(static_cast<uint64_t>(ftello(f)), added[1].localHeaderOffset + 286 + added[1].compressedSize);
    // The kept record does not hold on to the caller's buffer, which may be gone by the time the
    // records are read.
    EXPECT_EQ(added[0].data, nullptr);
  }
  std::fclose(f);  // borrowed: not finished, not closed by the writer
  const Bytes zip = ziptest::ReadFile(dir / "a.zip");
  ASSERT_GT(zip.size(), 286u);
  EXPECT_EQ(LoadLE32(zip.data()), 0x04034b50u);
  EXPECT_EQ(LoadLE16(zip.data() + 8), 8);
  EXPECT_EQ(LoadLE16(zip.data() + 26), 12);   // "rec_0001.dlf"
  EXPECT_EQ(LoadLE16(zip.data() + 28), 244);  // 256 - 12
  EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 42), "rec_0001.dlf");
  EXPECT_EQ(LoadLE16(zip.data() + 42), 0);    // filler ID
  // The filler's ID and size take 4 bytes of the extra field: 244 - 4 = 240. Name and extra field
  // together always make 256, so the data starts at 286 whatever the name length.
  EXPECT_EQ(LoadLE16(zip.data() + 44), 240);  // filler size
  const uint32_t csize = LoadLE32(zip.data() + 18);
  EXPECT_EQ(LoadLE32(zip.data() + 22), 5000u);
  EXPECT_EQ(InflateRaw(zip.data() + 286, csize), data);
  EXPECT_EQ(LoadLE32(zip.data() + 14), ziptest::ZipBuilder::Crc(data));
}

TEST(ZipWriterTest, RefusesMissingDataAndUnsafeNames) {
  ScratchDir dir;
  FileArchiveZLibWriter writer;
  ASSERT_TRUE(writer.Create(dir / "a.zip"));
  const Bytes data = ziptest::Pattern(10);
  TraceCapture trace;
  EXPECT_FALSE(writer.AddMemFile(data.data(), 0, "empty.bin"));
  EXPECT_FALSE(writer.AddMemFile(nullptr, 10, "null.bin"));
  // A zero size and a null pointer are refused with the same message, hence two hits.
  EXPECT_EQ(trace.Count("can't add mem file, NULL POINTER(ARCH:"), 2u);
  EXPECT_TRUE(trace.Contains("add empty.bin to archive failed"));

  // Parent steps are refused with either slash and also inside a path, as are absolute and
  // drive-relative names.
  for (const char* name : {"../up.bin", "a/../../up.bin", "/abs.bin", "C:drive.bin", "a\\..\\..\\b"}) {
    SCOPED_TRACE(name);
    ZipEntryDesc desc;
    desc.name = name;
    desc.data = data.data();
    desc.uncompressedSize = data.size();
    EXPECT_FALSE(writer.AddEntry(desc));
  }
  ZipEntryDesc longName;
  // The 256-byte area must also hold the filler's 4-byte header, so 252 characters is the longest
  // name that fits, with a filler size of 0.
  longName.name = std::string(253, 'n');
  longName.data = data.data();
  longName.uncompressedSize = data.size();
  EXPECT_FALSE(writer.AddEntry(longName));
  longName.name.resize(252);
  EXPECT_TRUE(writer.AddEntry(longName));
  // The failure flag is sticky: the successful add just before does not clear it, and Finish still
  // works with it set.
  EXPECT_TRUE(writer.Failed());
  EXPECT_EQ(writer.AddedEntries().size(), 1u);
  ASSERT_TRUE(writer.Finish());
  // Nothing was written for the refused entries.
  EXPECT_EQ(writer.AddedEntries()[0].localHeaderOffset, 0u);
}

// Single- and multi-threaded compression give one valid raw deflate stream
// whatever the chunk size, worker count and data size.
TEST(ZipWriterTest, CompressionRoundTrips) {
  // The sizes probe chunk borders: 50000 in chunks of 10000 gives five for two workers, 40000 ends
  // exactly on a border, 3001 in chunks of 1000 leaves a last chunk of one byte and fewer chunks
  // than workers, and 100 bytes never fill one chunk.
  struct Case {
    int workers;
    int chunk;
    size_t size;
    bool noise;
  } cases[] = {
      {1, 65536, 300000, false},  {0, 65536, 1, false},      {2, 10000, 50000, false},   // five chunks
      {2, 10000, 40000, false},   {3, 4096, 40960, true},    {4, 64, 5000, true},        // tiny chunks
      {2, 1 << 20, 100, false},   {8, 1000, 3001, false},
      // Beyond the size that is compressed in memory: the header is filled
      // in behind the data.
      {1, 1 << 18, 3 << 20, false}, {3, 1 << 18, (3 << 20) + 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("workers " + std::to_string(c.workers) + " chunk " + std::to_string(c.chunk) + " size " +
                 std::to_string(c.size));
    // Each round has the same test name and so the same folder; the constructor empties it, so no
    // archive or extracted file carries over from the previous case.
    ScratchDir dir;
    const Bytes data = c.noise ? ziptest::Noise(c.size) : ziptest::Pattern(c.size);
    {
      FileArchiveZLibWriter writer(nullptr, c.chunk, c.workers);
      ASSERT_TRUE(writer.Create(dir / "a.zip"));
      ASSERT_TRUE(writer.AddMemFile(data.data(), data.size(), "d.bin"));
      ASSERT_TRUE(writer.Finish());
    }
    const Bytes zip = ziptest::ReadFile(dir / "a.zip");
    // Inflating the bytes directly checks the size in the local header, separately from what the
    // reader makes of the archive.
    EXPECT_EQ(InflateRaw(zip.data() + 286, LoadLE32(zip.data() + 18)), data);
    FileArchiveZLib reader;
    ASSERT_TRUE(reader.Open(dir / "a.zip").IsOk());
    ASSERT_TRUE(reader.Unzip("d.bin", 0).IsOk());
    EXPECT_EQ(ziptest::ReadFile(reader.GetExtractedPath("d.bin")), data);
  }
}

TEST(ZipWriterTest, AddFileStreamsFromDisk) {
  ScratchDir dir;
  const Bytes data = ziptest::Pattern(1500000, 9);  // more than is compressed in memory
  ziptest::WriteFile(dir / "src.bin", data);
  ziptest::WriteFile(dir / "empty.bin", {});
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    {
      FileArchiveZLibWriter writer(nullptr, 30000, workers);
      ASSERT_TRUE(writer.Create(dir / "a.zip"));
      ASSERT_TRUE(writer.AddFile(dir / "src.bin", "sub/src.bin"));
      // An empty file is a valid entry here, whereas AddMemFile refuses a zero size.
      ASSERT_TRUE(writer.AddFile(dir / "empty.bin", "empty.bin"));
      EXPECT_FALSE(writer.AddFile(dir / "missing.bin", "missing.bin"));
    }  // the destructor finishes the archive
    FileArchiveZLib reader;
    ASSERT_TRUE(reader.Open(dir / "a.zip").IsOk());
    // The failed add of the missing file leaves no entry behind, and the exact list also shows
    // that the second round does not keep entries of the first.
    EXPECT_EQ(reader.GetEntryNames(), (std::vector<std::string>{"sub/src.bin", "empty.bin"}));
    ASSERT_TRUE(reader.Unzip("sub/src.bin", 0).IsOk());
    ASSERT_TRUE(reader.Unzip("empty.bin", 0).IsOk());
    EXPECT_EQ(ziptest::ReadFile(reader.GetExtractedPath("sub/src.bin")), data);
    EXPECT_TRUE(ziptest::ReadFile(reader.GetExtractedPath("empty.bin")).empty());
  }
}

// Independent readers accept what the writer makes.
TEST(ZipWriterTest, StandardToolsAcceptTheArchive) {
  // The system interpreter starts fastest; any python3 will do.
  const std::string python = std::system("test -x /usr/bin/python3") == 0 ? "/usr/bin/python3" : "python3";
  if (std::system((python + " -c 'import zipfile' >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "no python3";
  ScratchDir dir;
  const std::string path = dir / "tools.zip";
  {
    FileArchiveZLibWriter writer(nullptr, 8192, 2);
    ASSERT_TRUE(writer.Create(path));
    const Bytes a = ziptest::Pattern(100000, 5);
    const Bytes b = ziptest::Noise(20000);
    ASSERT_TRUE(writer.AddMemFile(a.data(), a.size(), "rec.dli"));
    // AddEntry is used because it keeps the folder part of the name, which AddMemFile would strip.
    ZipEntryDesc sub;
    sub.name = "folder\\rec_0000.dlf";  // stored with '/'
    sub.data = b.data();
    sub.uncompressedSize = b.size();
    ASSERT_TRUE(writer.AddEntry(sub));
    ASSERT_TRUE(writer.Finish());
  }
  // A failed assert makes python exit with a nonzero status, which the check below sees. testzip
  // reads the entries and returns None when their CRCs match.
  const std::string py = python + " -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                         "assert z.testzip() is None; "
                         "assert z.namelist()==['rec.dli','folder/rec_0000.dlf'], z.namelist(); "
                         "assert len(z.read('rec.dli'))==100000\" " + path;
  EXPECT_EQ(std::system(py.c_str()), 0);
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("unzip -tq " + path + " >/dev/null").c_str()), 0);
  }
}

}  // namespace
}  // namespace qlv::Files

namespace qlv::Files {
namespace {

// 65535 entries do not fit the end record's 16-bit count: the zip64 end
// records carry it, and both our reader and python's find every entry.
TEST(ZipWriterTest, ManyEntriesGetZip64EndRecords) {
  ScratchDir dir;
  const std::string path = dir / "many.zip";
  const uint8_t byte = 'x';
  {
    FileArchiveZLibWriter writer;
    ASSERT_TRUE(writer.Create(path));
    // 0xFFFF is the lowest count that needs zip64, because the 16-bit field reserves that value as
    // the marker for "see the zip64 record".
    for (int i = 0; i < 0xFFFF; ++i) ASSERT_TRUE(writer.AddMemFile(&byte, 1, "e" + std::to_string(i)));
    ASSERT_TRUE(writer.Finish());
  }
  const Bytes zip = ziptest::ReadFile(path);
  // Without an archive comment the end record is the last 22 bytes, with an entry count at offset
  // 8. The 20-byte zip64 locator lies directly before it.
  EXPECT_EQ(LoadLE16(zip.data() + zip.size() - 22 + 8), 0xFFFF);
  EXPECT_EQ(LoadLE32(zip.data() + zip.size() - 22 - 20), 0x07064b50u);
  FileArchiveZLib reader;
  ASSERT_TRUE(reader.Open(path).IsOk());
  EXPECT_EQ(reader.GetEntryCount(), 0xFFFFu);
  ASSERT_TRUE(reader.Unzip("e65534", 0).IsOk());
  EXPECT_EQ(ziptest::ReadFile(reader.GetExtractedPath("e65534")), Bytes{'x'});
  if (std::system("test -x /usr/bin/python3") == 0) {
    const std::string py = "/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                           "assert len(z.namelist())==65535; assert z.read('e65534')==b'x'\" " + path;
    EXPECT_EQ(std::system(py.c_str()), 0);
  }
}

}  // namespace
}  // namespace qlv::Files

namespace qlv::Files {
namespace {

// A worker whose deflate fails answers its job all the same: the entry
// fails at once instead of leaving the caller waiting, and later entries
// are written normally.
TEST(ZipWriterTest, FailingWorkerFailsTheEntryWithoutHanging) {
  ScratchDir dir;
  const Bytes data = ziptest::Pattern(100000, 8);
  TraceCapture trace;
  {
    FileArchiveZLibWriter writer(nullptr, 10000, 3);
    ASSERT_TRUE(writer.Create(dir / "a.zip"));
    // 100000 bytes in chunks of 10000 make ten jobs, so the failure hits midway, with other chunks
    // before and after it.
    FileArchiveZLibWriter::FailCompressJobForTest(5);
    EXPECT_FALSE(writer.AddMemFile(data.data(), data.size(), "bad.bin"));
    // The setting is static and not tied to this writer, so it is reset before good.bin and before
    // other tests can meet it.
    FileArchiveZLibWriter::FailCompressJobForTest(0);
    EXPECT_TRUE(trace.Contains("deflate failed with"));
    EXPECT_TRUE(trace.Contains("add bad.bin to archive failed"));
    EXPECT_TRUE(writer.Failed());
    ASSERT_TRUE(writer.AddMemFile(data.data(), data.size(), "good.bin"));
    ASSERT_TRUE(writer.Finish());
  }
  FileArchiveZLib reader;
  ASSERT_TRUE(reader.Open(dir / "a.zip").IsOk());
  // The failed entry must not appear in the directory, and the next one must still be found and
  // extracted intact.
  EXPECT_EQ(reader.GetEntryNames(), std::vector<std::string>{"good.bin"});
  ASSERT_TRUE(reader.Unzip("good.bin", 0).IsOk());
  EXPECT_EQ(ziptest::ReadFile(reader.GetExtractedPath("good.bin")), data);
}

}  // namespace
}  // namespace qlv::Files
