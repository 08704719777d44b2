// The zip archive reader over a fuzzed archive: open it, extract every
// member by name to disk, then again into memory with and without a limit.
// Whatever the archive holds, nothing may appear outside the archive
// object's private temporary folder, every extracted path must lie inside
// it, and once the object is destroyed nothing of it may be left.
//
// Input: the archive file.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "qlv/ZipArchive.h"

namespace {

namespace fs = std::filesystem;
using qlv::Files::FileArchiveZLib;
using qlv::fuzz::ListTree;
using qlv::fuzz::Scratch;
using qlv::fuzz::ScratchTmp;

const fs::path& ArchivePath() {
  static const fs::path path = Scratch() / "archive.zip";
  return path;
}

// Reads every byte of a memory copy: the address sanitizer checks them.
void Touch(const uint8_t* p, uint64_t length) {
  uint8_t sum = 0;
  for (uint64_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + p[i]);
  asm volatile("" : : "r"(sum));
}

// The entry names once each, as the file reader would ask for them.
std::vector<std::string> NamesOf(const FileArchiveZLib& zip) {
  std::vector<std::string> names = zip.GetEntryNames();
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// What the scratch folder may hold: the archive, the file that keeps the
// trace log closed, the folder of temporary folders and the private
// temporary folder with what lies in it.
void CheckOnlyInside(const std::string& privateFolder) {
  for (const std::string& entry : ListTree(Scratch())) {
    if (entry == "archive.zip" || entry == "no-trace-log" || entry == "tmp") continue;
    const bool inside = !privateFolder.empty() && (entry == "tmp/" + privateFolder ||
                                                   entry.rfind("tmp/" + privateFolder + "/", 0) == 0);
    if (!inside) {
      std::fprintf(stderr, "outside the private folder: %s\n", entry.c_str());
      FUZZ_CHECK(inside);
    }
  }
}

void ExtractToDisk() {
  std::string privateFolder;
  {
    FileArchiveZLib zip;
    const fs::path temp = zip.GetTempFolder();  // ends in '/'
    privateFolder = temp.parent_path().filename().string();
    (void)zip.Open(ArchivePath().string());
    for (const std::string& name : NamesOf(zip)) {
      (void)zip.Unzip(name, 0);
      // Re-read after the extraction: the folder takes a suffix when its
      // name was taken.
      privateFolder = fs::path(zip.GetTempFolder()).parent_path().filename().string();
      const std::string path = zip.GetExtractedPath(name);
      if (!path.empty()) FUZZ_CHECK(path.rfind(zip.GetTempFolder(), 0) == 0);
      const uint8_t* data = nullptr;
      uint64_t size = 0;
      if (zip.GetEntrySize(name, data, size)) FUZZ_CHECK(data == nullptr);
    }
    for (const std::string& file : zip.GetExtractedFiles())
      FUZZ_CHECK(file.empty() || file.rfind(zip.GetTempFolder(), 0) == 0);
    CheckOnlyInside(privateFolder);
  }
  // Destroyed: nothing of it stays.
  const std::vector<std::string> left = ListTree(ScratchTmp());
  for (const std::string& entry : left) std::fprintf(stderr, "left after destruction: %s\n", entry.c_str());
  FUZZ_CHECK(left.empty());
}

void ExtractToMemory(uint32_t limit) {
  FileArchiveZLib zip;
  zip.SetInMemory(true);
  (void)zip.Open(ArchivePath().string());
  for (const std::string& name : NamesOf(zip)) {
    (void)zip.Unzip(name, limit);
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (zip.GetEntrySize(name, data, size) && data != nullptr) Touch(data, size);
    FUZZ_CHECK(zip.GetExtractedPath(name).empty());
  }
  // The in-memory mode writes nothing to disk.
  FUZZ_CHECK(ListTree(ScratchTmp()).empty());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)Scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qlv::fuzz::WriteFile(ArchivePath(), data, size);
  ExtractToDisk();
  ExtractToMemory(0);
  ExtractToMemory(100);
  return 0;
}
