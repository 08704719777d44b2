#include "qlv/ZipArchive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ZipArchiveTestUtil.h"
#include "qlv/DliFile.h"
#include "qlv/FailureNotes.h"
#include "qlv/LoggerFileReader.h"
#include "qlv/Trace.h"
#include "qlv/ZipWriter.h"
#include "qlv/platform/Interrupt.h"
#include "qlv/platform/PrivateFolders.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::Files {
namespace {

namespace fs = std::filesystem;
using ziptest::Bytes;
using ziptest::ScratchDir;
using ziptest::ZipBuilder;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The names directly inside a folder, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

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

// The folder gets a random name nobody can take first, and it and what is
// extracted into it are private to this user, whatever the umask.
TEST_F(ZipArchiveTest, TemporaryFolderIsRandomAndPrivate) {
  const std::string pid = std::to_string(::getpid());
  ZipBuilder b;
  b.entries.push_back({"sub/a.txt", Text("hello")});
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  // What an attacker could predict: the pattern itself, and the names that
  // earlier versions derived from the process id and the time.
  const std::string temp = fs::temp_directory_path().string() + "/";
  const std::vector<std::string> planted = {temp + "qlv_" + pid + "_XXXXXX",
                                            temp + "qlv_" + pid + "_20261215-041713-0250"};
  for (const std::string& p : planted) ziptest::WriteText(p, "planted");

  // Exactly private whatever the umask, also one that takes the owner's
  // write permission (nothing could be extracted otherwise).
  const mode_t oldMask = ::umask(0277);
  FileArchiveZLib other;
  ASSERT_TRUE(other.Open(path_).IsOk());
  const bool extracted = zip_.Unzip("sub/a.txt", 0).IsOk() && other.Unzip("sub/a.txt", 0).IsOk();
  ::umask(oldMask);
  ASSERT_TRUE(extracted);

  const std::string folder = zip_.GetTempFolder();
  ASSERT_EQ(folder.back(), '/');
  EXPECT_EQ(fs::path(folder).parent_path().parent_path(), fs::temp_directory_path());
  EXPECT_THAT(fs::path(folder).parent_path().filename().string(),
              ::testing::MatchesRegex("qlv_" + pid + "_[A-Za-z0-9]{6}"));
  EXPECT_NE(other.GetTempFolder(), folder);
  struct Case {
    std::string path;
    fs::perms perms;
  } cases[] = {{folder, fs::perms::owner_all},
               {folder + "sub", fs::perms::owner_all},
               {folder + "sub/a.txt", fs::perms::owner_read | fs::perms::owner_write},
               {folder + platform::kFolderMarkerName, fs::perms::owner_read | fs::perms::owner_write}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs::status(c.path).permissions(), c.perms);
  }
  EXPECT_EQ(ziptest::ReadFile(zip_.GetExtractedPath("sub/a.txt")), Text("hello"));
  for (const std::string& p : planted) {
    EXPECT_EQ(ziptest::ReadFile(p), Text("planted"));
    fs::remove(p);
  }
}

// Inside the folder too, nothing is created through a link or over a file
// that is there already: such an extraction fails and leaves both alone.
TEST_F(ZipArchiveTest, ExtractionNeverWritesThroughWhatIsThere) {
  ZipBuilder b;
  b.entries.push_back({"a.txt", Text("hello")});
  b.entries.push_back({"b.txt", Text("world")});
  b.entries.push_back({"sub/c.txt", Text("deeper")});
  b.entries.push_back({platform::kFolderMarkerName, Text(platform::kFolderMark)});
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  ASSERT_TRUE(zip_.Unzip("a.txt", 0).IsOk());
  const std::string folder = zip_.GetTempFolder();
  const std::string outside = dir_ / "outside";
  fs::create_directory(outside);
  ziptest::WriteText(outside + "/b.txt", "mine");
  const std::string marker = folder + platform::kFolderMarkerName;
  struct Case {
    const char* request;
    const char* planted;  // a link to the folder outside, at this name; null: none
    std::string error;
  } cases[] = {
      {"b.txt", "b.txt", "Error creating target file '" + folder + "b.txt': File exists"},
      {"sub/c.txt", "sub", "Error creating target file '" + folder + "sub/c.txt': '" + folder +
                               "sub': not a folder (a symbolic link)"},
      // The folder's own marker is no member's to replace.
      {platform::kFolderMarkerName, nullptr, "Error creating target file '" + marker + "': File exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string link = c.planted != nullptr ? folder + c.planted : std::string();
    if (!link.empty()) fs::create_symlink(c.planted == std::string("b.txt") ? outside + "/b.txt" : outside, link);
    const ErrorResult r = zip_.Unzip(c.request, 0);
    EXPECT_FALSE(r.IsOk());
    EXPECT_THAT(Msg(r), ::testing::HasSubstr(c.error));
    if (!link.empty()) {
      EXPECT_TRUE(fs::is_symlink(link));
      fs::remove(link);
    }
  }
  EXPECT_EQ(ziptest::ReadFile(outside + "/b.txt"), Text("mine"));
  // The marker is whole and still this archive's: its lock is held.
  EXPECT_EQ(ziptest::ReadFile(marker), Text(platform::kFolderMark));
  EXPECT_EQ(FileArchiveBase::RemoveStaleFolders(fs::path(folder).parent_path().parent_path().string()), 0u);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(outside + "/c.txt"));
}

// Folders that killed runs left in the temporary folder go; nothing else
// does, whatever process id a name shows: not a live run's folder (its
// lock is held, also where its id is one no process here has, as for a run
// in another process namespace), not a user's folder that merely looks
// like ours, not folders of earlier versions (they carry no mark), not a
// link or a file of the pattern, not marked folders of other names, and
// nothing is followed through a link inside.
TEST(ZipArchiveStaleFolderTest, OnlyAbandonedMarkedFoldersAreRemoved) {
  ScratchDir dir;
  const std::string outside = dir / "outside";
  fs::create_directory(outside);
  ziptest::WriteText(outside + "/keep.txt", "keep");
  ZipBuilder b;
  b.entries.push_back({"data/part.dlf", Text("data")});
  ziptest::WriteFile(dir / "rec.zip", b.Build());

  // A run killed after unpacking: its archive never got to clean up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TMPDIR", dir.Path().c_str(), 1);
    FileArchiveZLib zip;
    const bool ok = zip.Open(dir / "rec.zip").IsOk() && zip.Unzip("data/part.dlf", 0).IsOk();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string killed;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    if (entry.path().filename().string().rfind("qlv_" + std::to_string(child) + "_", 0) == 0)
      killed = entry.path().filename().string();
  ASSERT_FALSE(killed.empty());
  ASSERT_TRUE(fs::exists(dir / killed + "/data/part.dlf"));

  // A live run's folder whose name shows a process id that does not exist.
  platform::MarkedFolder live;
  ASSERT_FALSE(live.Create(dir.Path(), "qlv_99999999_").empty());
  // Marked folders whose maker has gone, then given these names.
  auto abandoned = [&dir](const std::string& name) {
    std::string made;
    {
      platform::MarkedFolder folder;
      made = folder.Create(dir.Path(), "any_");
    }
    fs::rename(made, dir / name);
  };

  struct Case {
    std::string name;
    enum Kind { kKilled, kLive, kMarked, kUnmarked, kEmptyShared, kEmptyPrivate, kLink, kFile } kind;
    bool removed;
  } cases[] = {
      {killed, Case::kKilled, true},
      {fs::path(live.Path()).filename().string(), Case::kLive, false},
      {"qlv_1_a1B2c3", Case::kMarked, true},
      {"qlv_2024_photos", Case::kUnmarked, false},  // the user's
      {"qlv_99995_backup", Case::kUnmarked, false},
      // Empty: a folder others may enter is the user's; a private one is
      // what a run killed before its mark leaves.
      {"qlv_2023_photos", Case::kEmptyShared, false},
      {"qlv_7_backup", Case::kEmptyShared, false},
      {"qlv_8_a1B2c3", Case::kEmptyPrivate, true},
      {"qlv_" + std::to_string(child) + "_d4E5f6", Case::kUnmarked, false},
      {"qlv_" + std::to_string(child) + "_20261215-041713-0250", Case::kUnmarked, false},  // an earlier version's
      {"qlv_1_link00", Case::kLink, false},
      {"qlv_1_file00", Case::kFile, false},
      {"qlv_1_a1B2c3d", Case::kMarked, false},  // not a name we make
      {"qlv_1_a1-2c3", Case::kMarked, false},
      {"qlv__a1B2c3", Case::kMarked, false},
      {"other_1_a1B2c3", Case::kMarked, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    switch (c.kind) {
      case Case::kMarked: abandoned(c.name); break;
      case Case::kUnmarked: fs::create_directory(path); break;
      case Case::kEmptyShared:
      case Case::kEmptyPrivate:
        fs::create_directory(path);
        fs::permissions(path, c.kind == Case::kEmptyShared ? static_cast<fs::perms>(0755) : fs::perms::owner_all);
        continue;
      case Case::kLink:
        abandoned("linked");
        fs::create_directory_symlink(dir / "linked", path);
        continue;
      case Case::kFile: ziptest::WriteText(path, platform::kFolderMark); continue;
      default: break;
    }
    fs::create_directories(path + "/deeper");
    ziptest::WriteText(path + "/deeper/part.dlf", "data");
    fs::create_symlink(outside, path + "/into_outside");
  }
  EXPECT_EQ(FileArchiveBase::RemoveStaleFolders(dir.Path()), 3u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / c.name)), !c.removed);
    if (!c.removed && c.kind != Case::kLink && c.kind != Case::kFile && c.kind != Case::kEmptyShared) {
      EXPECT_EQ(ziptest::ReadFile(dir / c.name + "/deeper/part.dlf"), Text("data"));
    }
  }
  EXPECT_TRUE(fs::exists(dir / "linked/" + platform::kFolderMarkerName));
  EXPECT_EQ(ziptest::ReadFile(outside + "/keep.txt"), Text("keep"));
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
    // What stays is left to the user: unmarked, no clean-up takes it.
    EXPECT_FALSE(fs::exists(folder + platform::kFolderMarkerName));
    fs::remove_all(folder);
  }
}

// One of the archive's own files cannot be removed at its end (here it is
// made immutable): the folder keeps its mark, a failure note says what
// stays and why, and once the file can go, the next clean-up removes the
// folder. Needs the super-user and a file system with the attribute.
TEST_F(ZipArchiveTest, WhatOfOursCannotBeRemovedKeepsTheFolderMarked) {
  if (::geteuid() != 0) GTEST_SKIP() << "the immutable attribute needs the super-user";
  ZipBuilder b;
  b.entries.push_back({"data/part.dlf", Text("data")});
  ziptest::WriteFile(path_, b.Build());
  const std::string tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  const char* old = std::getenv("TMPDIR");
  const std::string oldTmp = old != nullptr ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const auto setImmutable = [](const std::string& file, bool on) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
  };
  std::string folder;
  std::string part;
  bool immutable = false;
  (void)TakeFailureNotes();
  {
    FileArchiveZLib zip;
    ASSERT_TRUE(zip.Open(path_).IsOk());
    ASSERT_TRUE(zip.Unzip("data/part.dlf", 0).IsOk());
    folder = zip.GetTempFolder();
    part = zip.GetExtractedPath("data/part.dlf");
    immutable = setImmutable(part, true);
  }
  if (old != nullptr) {
    ::setenv("TMPDIR", oldTmp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  if (!immutable) {
    fs::remove_all(tmp);
    GTEST_SKIP() << "no immutable attribute on this file system";
  }
  EXPECT_EQ(ziptest::ReadFile(folder + platform::kFolderMarkerName), Text(platform::kFolderMark));
  const std::string name = folder.substr(0, folder.size() - 1);
  EXPECT_THAT(TakeFailureNotes(),
              ::testing::ElementsAre("The temporary folder '" + name + "' could not be removed ('" + part +
                                     "': Operation not permitted): the next run removes it"));
  EXPECT_EQ(FileArchiveBase::RemoveStaleFolders(tmp), 0u);  // the file still cannot go
  ASSERT_TRUE(setImmutable(part, false));
  EXPECT_EQ(FileArchiveBase::RemoveStaleFolders(tmp), 1u);
  EXPECT_TRUE(fs::is_empty(tmp));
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
      // Two names differing in case: only the one of exactly the requested
      // name is tried (its local header is broken); the other stays packed.
      {"the exact one of two names differing in case", {{"sub/rec.dlf", data}, {"SUB/REC.DLF", data}},
       "SUB/REC.DLF", 30 + 11 + 500},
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
      EXPECT_THAT(Names(folder), ::testing::ElementsAre(platform::kFolderMarkerName));
    }
    EXPECT_FALSE(fs::exists(folder));
  }
}

// ---- Names ----

// Names written with '\' are found under '/'; of names differing in case
// only, the exact one wins, and each request gets its own file: no entry's
// extraction replaces what another produced.
TEST_F(ZipArchiveTest, BackslashNamesAndCaseFindTheirOwnEntry) {
  ZipBuilder b;
  b.entries.push_back({"rec\\rec.dli", Text("backslash")});
  b.entries.push_back({"Data/Part.DLF", Text("upper")});
  b.entries.push_back({"data/part.dlf", Text("lower")});
  b.entries.push_back({"..\\evil.txt", Text("evil")});
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  EXPECT_THAT(zip_.GetEntryNames(), ::testing::ElementsAre("rec/rec.dli", "Data/Part.DLF", "data/part.dlf",
                                                          "../evil.txt"));
  struct Case {
    const char* request;
    const char* content;  // null: refused
    const char* file;     // where it lands, below the temporary folder
  } cases[] = {
      {"rec/rec.dli", "backslash", "rec/rec.dli"},
      {"rec\\rec.dli", "backslash", "rec/rec.dli"},  // the same entry, extracted already
      {"data/part.dlf", "lower", "data/part.dlf"},   // exact, though another comes first
      {"DATA/PART.dlf", "upper", "DATA/PART.dlf"},   // no exact one: the first in any case
      {"../evil.txt", nullptr, nullptr},             // refused after '\' became '/'
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const ErrorResult r = zip_.Unzip(c.request, 0);
    if (c.content == nullptr) {
      EXPECT_THAT(Msg(r), ::testing::HasSubstr("entry name refused"));
      continue;
    }
    ASSERT_TRUE(r.IsOk()) << Msg(r);
    EXPECT_EQ(zip_.GetExtractedPath(c.request), zip_.GetTempFolder() + c.file);
    uint64_t declared = 0;
    EXPECT_TRUE(zip_.GetDeclaredSize(c.request, declared));
    EXPECT_EQ(declared, std::string(c.content).size());
  }
  // Every file still holds what its own entry holds.
  for (const Case& c : cases) {
    if (c.content != nullptr) {
      EXPECT_EQ(ziptest::ReadFile(zip_.GetTempFolder() + c.file), Text(c.content)) << c.file;
    }
  }
  EXPECT_FALSE(fs::exists(fs::path(zip_.GetTempFolder()).parent_path().parent_path() / "evil.txt"));
}

// ---- Free space ----

uint64_t gFakeFree = 0;
int gFreeQueries = 0;
int gInterruptAtQuery = 0;  // the query that asks for a stop (0: none)
bool FakeFreeSpace(const std::string&, uint64_t& available) {
  if (++gFreeQueries == gInterruptAtQuery) platform::RequestInterrupt(SIGTERM);
  available = gFakeFree;
  return true;
}

// Replaces the free-space answer for one test.
class FakeFreeSpaceScope {
 public:
  explicit FakeFreeSpaceScope(uint64_t available, int interruptAt = 0) {
    gFakeFree = available;
    gFreeQueries = 0;
    gInterruptAtQuery = interruptAt;
    previous_ = FileArchiveBase::SetFreeSpaceQuery(FakeFreeSpace);
  }
  ~FakeFreeSpaceScope() { FileArchiveBase::SetFreeSpaceQuery(previous_); }

 private:
  FileArchiveBase::FreeSpaceQuery previous_;
};

// The members to extract are checked together, before the first of them:
// an archive cannot fill the disk part by part.
TEST_F(ZipArchiveTest, FreeSpaceIsCheckedForAllMembersTogether) {
  ZipBuilder b;
  for (const char* n : {"a.dlf", "b.dlf", "c.dlf"}) b.entries.push_back({n, Bytes(400, 'x')});
  ASSERT_TRUE(OpenBuilt(b).IsOk());
  FakeFreeSpaceScope fake(1000);
  const std::string folder = fs::temp_directory_path().string();
  struct Case {
    std::vector<std::string> names;
    uint64_t free;
    uint64_t refusedNeeding;  // 0: enough room
  } cases[] = {
      {{"a.dlf", "b.dlf", "c.dlf"}, 1000, 1200},
      {{"a.dlf", "b.dlf"}, 1000, 0},
      {{"a.dlf", "A.DLF", "a.dlf", "b.dlf"}, 1000, 0},  // one entry counts once
      {{"b.dlf", "c.dlf"}, 800, 800},                   // all of the space is not enough
      {{"missing.dlf"}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    gFakeFree = c.free;
    const ErrorResult r = zip_.CheckFreeSpace(c.names);
    if (c.refusedNeeding == 0) {
      EXPECT_TRUE(r.IsOk()) << Msg(r);
    } else {
      EXPECT_EQ(Msg(r), "not enough free space in " + folder + ": " + std::to_string(c.refusedNeeding) +
                            " bytes needed, " + std::to_string(c.free) + " bytes free");
    }
  }
  // What is extracted already needs no more room.
  gFakeFree = 1000;
  ASSERT_TRUE(zip_.Unzip("a.dlf", 0).IsOk());
  EXPECT_TRUE(zip_.CheckFreeSpace({"a.dlf", "b.dlf", "c.dlf"}).IsOk());
  // A single member is still checked on its own, with its own text.
  gFakeFree = 400;
  EXPECT_EQ(Msg(zip_.Unzip("b.dlf", 0)), "ZLib: not enougth free disk space ");
}

// ---- Stopping ----

// A stop request ends an extraction between members and inside the copy
// of one (the fake free-space answer asks for it right before the copy),
// and nothing of the member stays. Run in a child process: the request
// cannot be taken back.
TEST_F(ZipArchiveTest, StopRequestEndsTheExtraction) {
  ZipBuilder b;
  b.entries.push_back({"big.dlf", ziptest::Pattern(200000, 5)});
  b.entries.push_back({"next.dlf", Text("next")});
  ziptest::WriteFile(path_, b.Build());
  EXPECT_EXIT(
      {
        FakeFreeSpaceScope fake(uint64_t{1} << 40, 1);
        FileArchiveZLib zip;
        bool ok = zip.Open(path_).IsOk();
        const ErrorResult inside = zip.Unzip("big.dlf", 0);
        ok = ok && std::string(inside.GetError().GetText()) == "interrupted";
        ok = ok && !fs::exists(zip.GetTempFolder() + "big.dlf") && zip.GetExtractedPath("big.dlf").empty();
        const ErrorResult between = zip.Unzip("next.dlf", 0);
        ok = ok && std::string(between.GetError().GetText()) == "interrupted" && gFreeQueries == 1;
        std::fprintf(stderr, "%s / %s\n", inside.GetError().GetText(), between.GetError().GetText());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---- Through the file reader ----

// A packed recording that cannot be unpacked fails to connect, says why in
// a failure note naming the member, the archive and the reason, and leaves
// nothing in the temporary folder.
class PackedRecordingFailureTest : public ZipArchiveTest {
 protected:
  void SetUp() override {
    recgen::RecordingOptions opt;
    opt.folder = dir_ / "rec";
    opt.interfaces = {{0x80, "CAN_1"}};
    opt.messages_per_part = 20;
    recgen::RecordingWriter w(opt);
    for (uint64_t i = 0; i < 50; ++i) ASSERT_TRUE(w.Add(0x02000080, 0, 17000000000000000ull + i, Bytes(8, 1)));
    ASSERT_TRUE(w.Finish());
    for (const auto& f : w.Files()) builder_.entries.push_back({f.filename().string(), ziptest::ReadFile(f.string())});
    ASSERT_EQ(builder_.entries.size(), 5u);  // rec.dli, three parts, rec.dlm
    tmp_ = dir_ / "tmp";
    fs::create_directory(tmp_);
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old != nullptr ? old : "";
    hadTmp_ = old != nullptr;
    ::setenv("TMPDIR", tmp_.c_str(), 1);
    (void)TakeFailureNotes();
  }
  void TearDown() override {
    if (hadTmp_) ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
  // Where entry i's data begins in the built archive.
  size_t DataOffset(size_t i) const {
    size_t at = 0;
    for (size_t k = 0; k < i; ++k) at += 30 + builder_.entries[k].name.size() + builder_.entries[k].data.size();
    return at + 30 + builder_.entries[i].name.size();
  }
  size_t Index(const std::string& name) const {
    for (size_t i = 0; i < builder_.entries.size(); ++i)
      if (builder_.entries[i].name == name) return i;
    ADD_FAILURE() << name;
    return 0;
  }

  ZipBuilder builder_;
  std::string tmp_;
  std::string oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(PackedRecordingFailureTest, ConnectFailsAndNamesTheCause) {
  const std::string fifo = dir_ / "fifo.zip";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  uint64_t partBytes = 0;
  for (const auto& e : builder_.entries)
    if (e.name.find(".dlf") != std::string::npos) partBytes += e.data.size();
  struct Case {
    const char* what;
    std::string archive;
    std::function<void(Bytes&)> damage;  // of the built archive
    uint64_t freeSpace;                  // 0: the real answer
    std::string note;                    // "" : none
  } cases[] = {
      {"damaged data member", path_, [&](Bytes& z) { z[DataOffset(Index("rec_0001.dlf")) + 5] ^= 0x55; }, 0,
       "Error unpacking 'rec_0001.dlf' from '" + path_ + "': ZLib: Zip-File 'rec_0001.dlf' -> size or CRC-32 mismatch"},
      // Room for the info file, the index and each part, not for all parts.
      {"no room for the data parts together", path_, nullptr, partBytes,
       "Error unpacking 3 files from '" + path_ + "': not enough free space in " + tmp_ + ": " +
           std::to_string(partBytes) + " bytes needed, " + std::to_string(partBytes) + " bytes free"},
      {"info file declares too much", path_,
       [&](Bytes& z) {
         // The central directory's uncompressed size of the first entry.
         const size_t end = z.size() - 22;
         const size_t cd = platform::LoadLE32(z.data() + end + 16);
         platform::StoreLE32(z.data() + cd + 24, (16u << 20) + 1);
       },
       0, "Error unpacking 'rec.dli' from '" + path_ + "': the info file declares 16777217 bytes, more than 16777216"},
      {"not a zip archive", dir_ / "rec/rec.dli", nullptr, 0, "'" + (dir_ / "rec/rec.dli") + "' is not a zip archive"},
      {"a FIFO as archive", fifo, nullptr, 0, "Cannot open archive '" + fifo + "': not a regular file (a FIFO)"},
      {"missing archive", dir_ / "missing.zip", nullptr, 0,
       "Cannot open archive '" + (dir_ / "missing.zip") + "': No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = builder_.Build();
    if (c.damage) c.damage(bytes);
    ziptest::WriteFile(path_, bytes);
    std::unique_ptr<FakeFreeSpaceScope> fake;
    if (c.freeSpace != 0) fake = std::make_unique<FakeFreeSpaceScope>(c.freeSpace);
    {
      CLoggerFileReader reader;
      EXPECT_EQ(reader.Connect((c.archive + "?rec.dli").c_str()), -1);
    }
    const std::vector<std::string> notes = TakeFailureNotes();
    if (c.note.empty()) {
      EXPECT_TRUE(notes.empty()) << notes.front();
    } else {
      EXPECT_THAT(notes, ::testing::ElementsAre(c.note));
    }
    EXPECT_TRUE(fs::is_empty(tmp_)) << "left in the temporary folder";
  }
}

// The info file's declared size is checked before a byte of it is written;
// 16 MiB itself is allowed (here it then fails as the lie it is).
TEST_F(PackedRecordingFailureTest, InfoFileCapIsSixteenMebibytes) {
  for (uint32_t declared : {16u << 20, 1u << 30}) {
    SCOPED_TRACE(declared);
    Bytes bytes = builder_.Build();
    const size_t end = bytes.size() - 22;
    const size_t cd = platform::LoadLE32(bytes.data() + end + 16);
    platform::StoreLE32(bytes.data() + cd + 24, declared);
    ziptest::WriteFile(path_, bytes);
    {
      CLoggerFileReader reader;
      EXPECT_EQ(reader.Connect((path_ + "?rec.dli").c_str()), -1);
    }
    const std::vector<std::string> notes = TakeFailureNotes();
    ASSERT_EQ(notes.size(), 1u);
    const std::string expected = declared > kMaxInfoFileBytes
                                     ? "the info file declares 1073741824 bytes, more than 16777216"
                                     : "ZLib: Zip-File 'rec.dli' -> sizes inconsistent";
    EXPECT_EQ(notes[0], "Error unpacking 'rec.dli' from '" + path_ + "': " + expected);
  }
  EXPECT_EQ(kMaxInfoFileBytes, 16u << 20);
}

// A stop request while the data parts are unpacked fails the connect with
// the reason and leaves nothing behind. In a child process, as above.
TEST_F(PackedRecordingFailureTest, StopRequestWhileUnpackingDataParts) {
  ziptest::WriteFile(path_, builder_.Build());
  EXPECT_EXIT(
      {
        // Queries: info and index together, each of them, the data parts
        // together, then the first part: the stop comes inside its copy.
        FakeFreeSpaceScope fake(uint64_t{1} << 40, 5);
        int rc = 0;
        {
          CLoggerFileReader reader;
          rc = reader.Connect((path_ + "?rec.dli").c_str());
        }
        const std::vector<std::string> notes = TakeFailureNotes();
        const std::string expected = "Error unpacking 'rec_0000.dlf' from '" + path_ + "': interrupted";
        const bool ok = rc == -1 && notes.size() == 1 && notes[0] == expected && fs::is_empty(tmp_);
        for (const std::string& n : notes) std::fprintf(stderr, "note: %s\n", n.c_str());
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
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
