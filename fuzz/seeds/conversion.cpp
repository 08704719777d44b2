// Seeds of fuzz_conversion: every file of the all-buses recordings (both
// generations) behind its selector byte; the info files also packed, at the
// top of the archive and in a folder of it.
#include <filesystem>

#include "FuzzRecording.h"
#include "Seeds.h"

namespace qlv::fuzz {
namespace {

void WriteSeeds(const SeedSink& sink) {
  const char* packings[] = {"plain", "packed", "packed-in-folder"};
  for (int generation : {2, 1}) {
    std::vector<NamedFile> files = SmallRecording(generation, 2, RecordingMix::kAllBuses);
    int part = 0;
    for (const auto& [name, bytes] : files) {
      const std::string ext = std::filesystem::path(name).extension().string();
      const int which = ext == ".dli" ? 0 : ext == ".dlm" ? 1 : 2 + part++;
      for (int packing = 0; packing < 3; ++packing) {
        // Packings multiply the seeds without new bytes: only the info
        // file is seeded in every packing.
        if (packing != 0 && which != 0) continue;
        Bytes in;
        in.push_back(static_cast<uint8_t>(which | (packing << 2) | (generation == 1 ? 0x10 : 0)));
        in.insert(in.end(), bytes.begin(), bytes.end());
        sink("gen" + std::to_string(generation) + "-" + packings[packing] + "-" + name, in);
      }
    }
  }
}

}  // namespace

QLV_FUZZ_SEEDS("conversion", WriteSeeds);

}  // namespace qlv::fuzz
