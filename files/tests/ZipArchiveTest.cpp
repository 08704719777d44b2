#include "qlv/ZipArchive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <memory>
#include <string>

#include "ZipArchiveTestUtil.h"
#include "qlv/LoggerFileReader.h"
#include "qlv/Trace.h"
#include "qlv/ZipWriter.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::Files {
namespace {

namespace fs = std::filesystem;
using ziptest::Bytes;
using ziptest::ScratchDir;
using ziptest::ZipBuilder;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class ZipArchiveTest : public ::testing::Test {
 protected:
  // Writes the archive and opens it; the result of Open.
  ErrorResult OpenBuilt(const ZipBuilder& b) { return OpenBytes(b.Build()); }
  ErrorResult OpenBytes(const Bytes& bytes) {
    ziptest::WriteFile(path_, bytes);
    return zip_.Open(path_);
  }
  static std::string Msg(const ErrorResult& r) { return r.GetError().GetText(); }

  ScratchDir dir_;
  std::string path_ = dir_ / "rec.zip";
  FileArchiveZLib zip_;
};

// ---- Directory structure ----

TEST_F(ZipArchiveTest, EndRecordWithCommentsOfAnyLength) {
  for (size_t len : {size_t{0}, size_t{1}, size_t{65535}}) {
    SCOPED_TRACE(len);
    ZipBuilder b;
    b.entries.push_back({"a.txt", Text("hello")});
    b.comment = std::string(len, 'c');
    // A comment that holds the end signature itself must not confuse the search.
    if (len > 30) b.comment.replace(4, 4, "PK\x05\x06");
    ASSERT_TRUE(OpenBuilt(b).IsOk());
    EXPECT_EQ(zip_.GetEntryNames(), std::vector<std::string>{"a.txt"});
  }
}

TEST_F(ZipArchiveTest, DamagedEndRecordsGiveTheirTexts) {
  TraceCapture trace;
  ZipBuilder b;
  b.entries.push_back({"a.txt", Text("hello")});
  Bytes good = b.Build();

  Bytes longer = good;  // two bytes after a record that declares no comment
  longer.push_back('x');
  longer.push_back('y');
  ErrorResult r = OpenBytes(longer);
  EXPECT_FALSE(r.IsOk());
  EXPECT_EQ(Msg(r), "ZLib: Zip-File structur broken '" + path_ + "'");
  EXPECT_TRUE(trace.Contains("Read end of central directory record failed, ZLib: Zip-File structur broken"));

  r = OpenBytes(Bytes(good.end() - 21, good.end()));  // shorter than the record
  EXPECT_EQ(Msg(r), "ZLib: Error reading Zip-File structur  '" + path_ + "'");

  r = OpenBytes(Bytes(70000, 'z'));  // no record in the whole window
  EXPECT_EQ(Msg(r), "ZLib: Zip-File structur unknown '" + path_ + "'");
  EXPECT_EQ(r.GetError().GetGroup(), kGroupFileReader);
  EXPECT_EQ(r.GetError().GetCode(), 11);

  r = zip_.Open(dir_ / "missing.zip");
  EXPECT_EQ(Msg(r), "ZLib: Zip-File '" + (dir_ / "missing.zip") + "' not exists");
  r = zip_.Open("");
  EXPECT_EQ(Msg(r), "ZLib: No Zip-Filename defined");
}

TEST_F(ZipArchiveTest, EmptyArchiveOpensWithoutEntries) {
  ZipBuilder b;
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  EXPECT_TRUE(zip_.GetEntryNames().empty());
  EXPECT_EQ(FileArchiveBase::IsZipFile(path_), 0);  // begins with the end record
}

TEST_F(ZipArchiveTest, Zip64EndRecordsAreFollowed) {
  ZipBuilder b;
  b.entries.push_back({"a.txt", Text("hello")});
  b.entries.push_back({"b.txt", Text("world")});
  b.zip64Records = true;
  b.countOverride = 0xFFFF;
  b.cdOffsetOverride = 0xFFFFFFFF;
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  EXPECT_EQ(zip_.GetEntryNames().size(), 2u);

  // Without the zip64 records the overflow markers cannot be resolved.
  struct Case {
    int64_t count;
    int64_t offset;
  } cases[] = {{0xFFFF, -1}, {-1, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    TraceCapture trace;
    ZipBuilder plain;
    plain.entries.push_back({"a.txt", Text("hello")});
    plain.countOverride = c.count;
    plain.cdOffsetOverride = c.offset;
    const ErrorResult r = OpenBuilt(plain);
    EXPECT_EQ(Msg(r), "Corrupt signature/corrupt offset in zip64 locator");
    EXPECT_TRUE(trace.Contains("failed to read zip64 end of directory locator"));
    EXPECT_TRUE(trace.Contains("Could not read zip64 end of directory record"));
  }
}

TEST_F(ZipArchiveTest, Zip64ExtraFieldFollowsTheStandardLayout) {
  const Bytes data = Text("0123456789");
  struct Case {
    const char* what;
    Bytes extra;
    const char* error;  // null: opens and extracts
  } cases[] = {
      {"standard size", ZipBuilder::Zip64Field(16, {10, 10}), nullptr},
      {"size counting its head", ZipBuilder::Zip64Field(20, {10, 10}), nullptr},
      {"after another field", [] {
         Bytes e = {0x99, 0x99, 3, 0, 1, 2, 3};
         Bytes z = ZipBuilder::Zip64Field(16, {10, 10});
         e.insert(e.end(), z.begin(), z.end());
         return e;
       }(), nullptr},
      {"too small", ZipBuilder::Zip64Field(8, {10}), "Invalid zip64 extra field found in extended information"},
      {"absent", Bytes{0x99, 0x99, 0, 0}, "No zip64 extra field found in extended information"},
      {"zero-size fields only", Bytes(12, 0), "No zip64 extra field found in extended information"},
      {"runs past the extra data", [] {
         Bytes z = ZipBuilder::Zip64Field(16, {10});
         return z;
       }(), "Invalid zip64 extra field found in extended information"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipBuilder b;
    ZipBuilder::Entry e{"d.bin", data};
    e.zip64Sizes = true;
    e.centralExtra = c.extra;
    b.entries.push_back(e);
    FileArchiveZLib zip;
    ziptest::WriteFile(path_, b.Build());
    const ErrorResult r = zip.Open(path_);
    if (c.error == nullptr) {
      ASSERT_TRUE(r.IsOk()) << Msg(r);
      ASSERT_TRUE(zip.Unzip("d.bin", 0).IsOk());
      EXPECT_EQ(ziptest::ReadFile(zip.GetExtractedPath("d.bin")), data);
    } else {
      EXPECT_EQ(Msg(r), c.error);
    }
  }
}

TEST_F(ZipArchiveTest, UnsupportedMethodAndCountMismatchFailOpen) {
  ZipBuilder b;
  b.entries.push_back({"a.txt", Text("hello")});
  b.entries.push_back({"b.bin", Text("x"), 9});
  EXPECT_EQ(Msg(OpenBuilt(b)), "ZLib: Zip-File contains unsupported Compression-Method 9(Deflate64(zlib))");
  EXPECT_STREQ(CompressionMethodName(14), "LZMA (EFS)");
  EXPECT_STREQ(CompressionMethodName(7), "unknown");

  ZipBuilder c;
  c.entries.push_back({"a.txt", Text("hello")});
  c.countOverride = 3;
  EXPECT_EQ(Msg(OpenBuilt(c)), "ZLib: Zip-File directory count diverge '" + path_ + "' 3 != 1");
  // A huge zip64 count ends at the end of the file, not after 2^64 rounds.
  c.zip64Records = true;
  c.countOverride = 0xFFFF;
  Bytes bytes = c.Build();
  const size_t rec = bytes.size() - 22 - 20 - 56;
  platform::StoreLE64(bytes.data() + rec + 24, ~uint64_t{0});
  EXPECT_NE(Msg(OpenBytes(bytes)).find("directory count diverge"), std::string::npos);
}

// ---- Extraction ----

TEST_F(ZipArchiveTest, UnzipNormalisesTheNameAndIgnoresCase) {
  ZipBuilder b;
  b.entries.push_back({"SUB/File.DLI", Text("info")});
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  ASSERT_TRUE(zip_.Extract("sub\\file.dli", 0).IsOk());  // taken as given: no entry
  EXPECT_EQ(zip_.GetExtractedPath("sub\\file.dli"), "");

  ASSERT_TRUE(zip_.Unzip("sub\\file.dli", 0).IsOk());
  const std::string path = zip_.GetExtractedPath("sub\\file.dli");
  EXPECT_EQ(path, zip_.GetTempFolder() + "sub/file.dli");
  EXPECT_EQ(ziptest::ReadFile(path), Text("info"));
  EXPECT_EQ(zip_.GetEntryDir("sub\\file.dli"), "sub");
  EXPECT_EQ(zip_.GetEntryDir("file.dli"), "");
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  EXPECT_TRUE(zip_.GetEntrySize("SUB\\FILE.dli", data, size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 4u);

  // Again: nothing to do. A missing name: success, nothing extracted.
  fs::remove(path);
  EXPECT_TRUE(zip_.Unzip("sub/file.dli", 0).IsOk());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(zip_.Unzip("nothere.dlf", 0).IsOk());
  EXPECT_EQ(zip_.GetExtractedPath("nothere.dlf"), "");
}

TEST_F(ZipArchiveTest, EarlierDataFileIsReleasedByTheNext) {
  for (bool dlfFirst : {true, false}) {
    SCOPED_TRACE(dlfFirst);
    ZipBuilder b;
    if (dlfFirst) {
      b.entries.push_back({"r_0000.dlf", Text("part0")});
      b.entries.push_back({"r_0001.DLF", Text("part1")});
    } else {
      b.entries.push_back({"r_0001.DLF", Text("part1")});
      b.entries.push_back({"r_0000.dlf", Text("part0")});
    }
    FileArchiveZLib zip;
    ziptest::WriteFile(path_, b.Build());
    ASSERT_TRUE(zip.Open(path_).IsOk());
    ASSERT_TRUE(zip.Unzip("r_0000.dlf", 0).IsOk());
    const std::string first = zip.GetExtractedPath("r_0000.dlf");
    ASSERT_TRUE(zip.Unzip("r_0001.dlf", 0).IsOk());
    // Only a data file before the requested one in the directory is released.
    EXPECT_EQ(zip.GetExtractedPath("r_0000.dlf").empty(), dlfFirst);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_FALSE(zip.GetExtractedPath("r_0001.dlf").empty());
  }
}

TEST_F(ZipArchiveTest, UnsafeNamesAreNeverExtracted) {
  ZipBuilder b;
  for (const char* n : {"../evil.txt", "a/../../evil.txt", "/abs/evil.txt", "C:evil.txt", "ok/../../evil.txt"})
    b.entries.push_back({n, Text("bad")});
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  TraceCapture trace;
  for (const char* n : {"../evil.txt", "a\\..\\..\\evil.txt", "/abs/evil.txt", "C:evil.txt", "ok/../../evil.txt"}) {
    SCOPED_TRACE(n);
    const ErrorResult r = zip_.Unzip(n, 0);
    EXPECT_FALSE(r.IsOk());
    EXPECT_NE(Msg(r).find("entry name refused"), std::string::npos);
  }
  EXPECT_TRUE(trace.Contains("failed to extract ../evil.txt, ZLib: Zip-File entry name refused"));
  const std::string outside = fs::path(zip_.GetTempFolder()).parent_path().parent_path().string();
  EXPECT_FALSE(fs::exists(outside + "/evil.txt"));
  EXPECT_FALSE(fs::exists("/abs/evil.txt"));
}

// Damaged member data fails the extraction and leaves no partial file.
TEST_F(ZipArchiveTest, DamagedDataFailsAndLeavesNothing) {
  const Bytes data = ziptest::Pattern(40000, 2);
  struct Case {
    const char* what;
    const char* error;
    std::function<void(Bytes&, size_t dataStart)> damage;
  } cases[] = {
      {"flipped stored byte", "size or CRC-32 mismatch", [](Bytes& z, size_t at) { z[at + 100] ^= 0xFF; }},
      {"local header signature", "Error reading local file header", [](Bytes& z, size_t) { z[0] ^= 0xFF; }},
      {"data cut off", "Error reading Zip-File data",
       [](Bytes& z, size_t) {
         // Move the directory records closer to the data by cutting 30000
         // data bytes: the entry's declared data now runs past the file.
         z.erase(z.begin() + 5000, z.begin() + 35000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipBuilder b;
    b.entries.push_back({"p_0000.dlf", data});
    Bytes bytes = b.Build();
    const size_t dataStart = 30 + 10;
    c.damage(bytes, dataStart);
    // Re-point the end record at the directory, wherever it now is.
    const size_t end = bytes.size() - 22;
    const size_t cdSize = platform::LoadLE32(bytes.data() + end + 12);
    platform::StoreLE32(bytes.data() + end + 16, static_cast<uint32_t>(end - cdSize));
    FileArchiveZLib zip;
    ziptest::WriteFile(path_, bytes);
    ASSERT_TRUE(zip.Open(path_).IsOk());
    const ErrorResult r = zip.Unzip("p_0000.dlf", 0);
    EXPECT_FALSE(r.IsOk());
    EXPECT_NE(Msg(r).find(c.error), std::string::npos) << Msg(r);
    EXPECT_FALSE(fs::exists(zip.GetTempFolder() + "p_0000.dlf"));
    EXPECT_EQ(zip.GetExtractedPath("p_0000.dlf"), "");
  }

  // A deflated entry whose stream is broken.
  ScratchDir dir;
  {
    FileArchiveZLibWriter w;
    ASSERT_TRUE(w.Create(dir / "d.zip"));
    ASSERT_TRUE(w.AddMemFile(data.data(), data.size(), "d.bin"));
    ASSERT_TRUE(w.Finish());
  }
  Bytes d = ziptest::ReadFile(dir / "d.zip");
  for (size_t i = 286; i < 286 + 40; ++i) d[i] = 0xFF;
  ziptest::WriteFile(dir / "d.zip", d);
  FileArchiveZLib zip;
  ASSERT_TRUE(zip.Open(dir / "d.zip").IsOk());
  const ErrorResult r = zip.Unzip("d.bin", 0);
  EXPECT_EQ(Msg(r), "ZLib: Zip-File 'd.bin' -> state not clobbered");
  EXPECT_FALSE(fs::exists(zip.GetTempFolder() + "d.bin"));
}

// Any single damaged byte of an archive, in headers, names, directory or
// data: opening and extracting never read out of bounds, and an extraction
// that answers success has produced exactly the stored bytes (or nothing,
// for a name the damaged directory no longer lists).
TEST_F(ZipArchiveTest, EveryDamagedByteFailsCleanlyOrExtractsTheTruth) {
  const Bytes packed = ziptest::Pattern(3000, 4);  // compresses
  const Bytes noise = ziptest::Noise(200, 9);
  {
    FileArchiveZLibWriter w;
    ASSERT_TRUE(w.Create(path_));
    ASSERT_TRUE(w.AddMemFile(packed.data(), packed.size(), "a.dlf"));
    ASSERT_TRUE(w.AddMemFile(noise.data(), noise.size(), "b.dlf"));
    ASSERT_TRUE(w.Finish());
  }
  const Bytes good = ziptest::ReadFile(path_);
  const std::pair<const char*, const Bytes*> members[] = {{"a.dlf", &packed}, {"b.dlf", &noise}};
  for (size_t at = 0; at < good.size(); ++at) {
    for (uint8_t value : {uint8_t(good[at] ^ 0xFF), uint8_t(0)}) {
      SCOPED_TRACE("byte " + std::to_string(at) + " := " + std::to_string(value));
      Bytes bad = good;
      bad[at] = value;
      ziptest::WriteFile(path_, bad);
      FileArchiveZLib zip;
      if (!zip.Open(path_).IsOk()) continue;
      for (const auto& [name, content] : members) {
        if (!zip.Unzip(name, 0).IsOk()) continue;
        const std::string out = zip.GetExtractedPath(name);
        if (fs::exists(out)) {
          EXPECT_EQ(ziptest::ReadFile(out), *content) << name;
        }
      }
    }
  }
}

TEST_F(ZipArchiveTest, InMemoryExtractionWithAndWithoutLimit) {
  const Bytes data = ziptest::Pattern(100000, 6);
  {
    FileArchiveZLibWriter w;
    ASSERT_TRUE(w.Create(path_));
    ASSERT_TRUE(w.AddMemFile(data.data(), data.size(), "m.bin"));
    ASSERT_TRUE(w.Finish());
  }
  FileArchiveZLib zip;
  zip.SetInMemory(true);
  ASSERT_TRUE(zip.Open(path_).IsOk());
  ASSERT_TRUE(zip.Unzip("m.bin", 1000).IsOk());
  const uint8_t* p = nullptr;
  uint64_t size = 0;
  ASSERT_TRUE(zip.GetEntrySize("m.bin", p, size));
  EXPECT_GT(size, 1000u);
  EXPECT_LE(size, 1000u + 30720u);
  EXPECT_TRUE(std::equal(p, p + size, data.begin()));
  ASSERT_TRUE(zip.Unzip("m.bin", 0).IsOk());
  ASSERT_TRUE(zip.GetEntrySize("m.bin", p, size));
  EXPECT_EQ(Bytes(p, p + size), data);
  EXPECT_TRUE(zip.GetExtractedFiles().empty());
}

// ---- Temporary folder and clean-up ----

TEST_F(ZipArchiveTest, TemporaryFolderIsNamedAndClaimedExclusively) {
  const std::string folder = zip_.GetTempFolder();
  const std::string name = fs::path(folder.substr(0, folder.size() - 1)).filename().string();
  // qlv_<pid>_<yyyymmdd>-<hhmmss>-<msec>
  EXPECT_EQ(name.rfind("qlv_", 0), 0u);
  EXPECT_THAT(name, ::testing::MatchesRegex("qlv_[0-9]{4,}_[0-9]{8}-[0-9]{6}-[0-9]{4}"));
  EXPECT_EQ(fs::path(folder).parent_path().parent_path(), fs::temp_directory_path());

  ZipBuilder b;
  b.entries.push_back({"a.txt", Text("hello")});
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  // Another archive of the same millisecond got there first.
  fs::create_directory(folder.substr(0, folder.size() - 1));
  ziptest::WriteText(folder + "foreign.txt", "theirs");
  ASSERT_TRUE(zip_.Unzip("a.txt", 0).IsOk());
  EXPECT_NE(zip_.GetTempFolder(), folder);
  EXPECT_EQ(ziptest::ReadFile(zip_.GetExtractedPath("a.txt")), Text("hello"));
  EXPECT_EQ(ziptest::ReadFile(folder + "foreign.txt"), Text("theirs"));
  fs::remove_all(folder);
}

TEST_F(ZipArchiveTest, DestroyingRemovesWhatWasExtracted) {
  ZipBuilder b;
  b.entries.push_back({"x/y/deep.txt", Text("deep")});
  b.entries.push_back({"top.txt", Text("top")});
  ziptest::WriteFile(path_, b.Build());
  for (bool foreign : {false, true}) {
    SCOPED_TRACE(foreign);
    std::string folder;
    {
      FileArchiveZLib zip;
      ASSERT_TRUE(zip.Open(path_).IsOk());
      ASSERT_TRUE(zip.Unzip("x\\y\\deep.txt", 0).IsOk());
      ASSERT_TRUE(zip.Unzip("top.txt", 0).IsOk());
      folder = zip.GetTempFolder();
      EXPECT_TRUE(fs::exists(folder + "x/y/deep.txt"));
      if (foreign) ziptest::WriteText(folder + "x/other.txt", "someone else's");
    }
    EXPECT_FALSE(fs::exists(folder + "x/y/deep.txt"));
    EXPECT_FALSE(fs::exists(folder + "top.txt"));
    EXPECT_FALSE(fs::exists(folder + "x/y"));
    EXPECT_EQ(fs::exists(folder), foreign);
    EXPECT_EQ(fs::exists(folder + "x/other.txt"), foreign);
    fs::remove_all(folder);
  }
}

// Whatever an extraction fails on, nothing it created stays: not at once
// (the files and folders of the failed call are gone), and not after the
// archive object is destroyed (nor its temporary folder).
TEST_F(ZipArchiveTest, FailedExtractionsLeaveNothingBehind) {
  const Bytes data = ziptest::Pattern(500, 3);
  struct Case {
    const char* what;
    std::vector<ZipBuilder::Entry> entries;
    const char* request;
    size_t damageAt;  // a byte to flip, or 0
  } cases[] = {
      // The first entry extracts, the second (same name in other case) has a
      // broken local header: the first one's file used to stay for good.
      {"second of two names differing in case", {{"sub/rec.dlf", data}, {"SUB/REC.DLF", data}}, "sub/rec.dlf",
       30 + 11 + 500},
      // A directory entry asked for by name: its folder was made, the file
      // could not be, and the folder stayed.
      {"directory entry", {{"dir/", {}}}, "dir/", 0},
      {"folders of a damaged member", {{"a/b/c.bin", data}}, "a/b/c.bin", 30 + 9 + 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZipBuilder b;
    b.entries = c.entries;
    Bytes bytes = b.Build();
    if (c.damageAt != 0) bytes[c.damageAt] ^= 0xFF;
    ziptest::WriteFile(path_, bytes);
    std::string folder;
    {
      FileArchiveZLib zip;
      ASSERT_TRUE(zip.Open(path_).IsOk());
      EXPECT_FALSE(zip.Unzip(c.request, 0).IsOk());
      folder = zip.GetTempFolder();
      EXPECT_EQ(zip.GetExtractedPath(c.request), "");
      EXPECT_TRUE(fs::is_empty(folder));
    }
    EXPECT_FALSE(fs::exists(folder));
  }
}

// The same through the file reader: a packed recording whose data part is
// stored twice (names differing in case), the second copy damaged, fails to
// connect and leaves no data part (nor the temporary folder) behind.
TEST_F(ZipArchiveTest, FailedConnectOfAPackedRecordingLeavesNothing) {
  recgen::RecordingOptions opt;
  opt.folder = dir_ / "rec";
  opt.interfaces = {{0x80, "CAN_1"}};
  std::vector<std::pair<std::string, Bytes>> files;
  {
    recgen::RecordingWriter w(opt);
    for (uint64_t i = 0; i < 50; ++i) ASSERT_TRUE(w.Add(0x02000080, 0, 17000000000000000ull + i, Bytes(8, 1)));
    ASSERT_TRUE(w.Finish());
    for (const auto& f : w.Files()) files.emplace_back(f.filename().string(), ziptest::ReadFile(f.string()));
  }
  ZipBuilder b;
  std::string part;
  for (const auto& [name, bytes] : files) {
    b.entries.push_back({name, bytes});
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dlf") == 0) part = name;
  }
  ASSERT_FALSE(part.empty());
  std::string upper = part;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  size_t copyAt = 0;  // the second copy's local header
  for (const auto& e : b.entries) copyAt += 30 + e.name.size() + e.data.size();
  b.entries.push_back({upper, files.back().second});
  Bytes bytes = b.Build();
  bytes[copyAt] ^= 0xFF;  // its local header signature: refused before anything is written
  ziptest::WriteFile(path_, bytes);
  std::string folder;
  {
    CLoggerFileReader reader;
    EXPECT_EQ(reader.Connect((path_ + "?rec.dli").c_str()), -1);
    folder = reader.GetFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(fs::exists(folder + "/" + part));
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST(ZipArchiveIsZipFileTest, RecognisesOnlyTheLocalHeaderSignature) {
  ScratchDir dir;
  ziptest::WriteFile(dir / "short", {'P', 'K', 3});
  ziptest::WriteFile(dir / "other", {'P', 'K', 5, 6, 0, 0});
  ziptest::WriteFile(dir / "zip", {'P', 'K', 3, 4, 0});
  EXPECT_EQ(FileArchiveBase::IsZipFile(""), 0);
  EXPECT_EQ(FileArchiveBase::IsZipFile(dir / "missing"), 0);
  EXPECT_EQ(FileArchiveBase::IsZipFile(dir / "short"), 0);
  EXPECT_EQ(FileArchiveBase::IsZipFile(dir / "other"), 0);
  EXPECT_EQ(FileArchiveBase::IsZipFile(dir / "zip"), 1);
}

}  // namespace
}  // namespace qlv::Files
