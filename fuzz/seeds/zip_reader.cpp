// Seeds of fuzz_zip_reader: recordings packed by the recording generator
// (our zip writer: deflated members), and small stored archives.
#include <filesystem>
#include <system_error>

#include "FuzzRecording.h"
#include "Seeds.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::fuzz {
namespace {

namespace fs = std::filesystem;

// The files packed by recgen::PackZip, each member under prefix + name.
Bytes Packed(const std::vector<NamedFile>& files, const std::string& prefix) {
  const fs::path folder = Scratch() / "zip-seed";
  fs::create_directories(folder);
  std::vector<std::pair<std::string, fs::path>> members;
  for (const auto& [name, bytes] : files) {
    WriteFile(folder / name, bytes);
    members.emplace_back(prefix + name, folder / name);
  }
  const fs::path zip = Scratch() / "seed.zip";
  if (!recgen::PackZip(zip, members)) Fail("packing a seed archive", __FILE__, __LINE__);
  Bytes out = ReadFile(zip);
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove(zip, ec);
  return out;
}

void WriteSeeds(const SeedSink& sink) {
  const std::vector<NamedFile> recording = SmallRecording(2, 2);
  sink("recording", Packed(recording, ""));
  sink("recording-in-folders", Packed(recording, "data/rec/"));
  sink("stored", StoredZip({{"rec.dli", Bytes{'[', 'x', ']', '\n'}}, {"sub/dir/file.bin", Bytes(40, 7)}}));
  sink("stored-empty-member", StoredZip({{"empty", {}}, {"a/b", Bytes{1}}}));
  sink("no-members", StoredZip({}));
}

}  // namespace

QLV_FUZZ_SEEDS("zip_reader", WriteSeeds);

}  // namespace qlv::fuzz
