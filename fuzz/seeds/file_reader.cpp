// Seeds of fuzz_file_reader: every file of the small recordings (both
// generations), plain and packed, behind its selector byte.
#include <filesystem>

#include "FuzzRecording.h"
#include "Seeds.h"

namespace qlv::fuzz {
namespace {

void WriteSeeds(const SeedSink& sink) {
  // The info files also with steps and seeks.
  WriteRecordingSeeds(sink, RecordingMix::kReader, 0x20);
}

}  // namespace

void WriteRecordingSeeds(const SeedSink& sink, RecordingMix mix, uint8_t plainInfoBits) {
  const char* packings[] = {"plain", "packed", "packed-in-folder"};
  for (int generation : {2, 1}) {
    std::vector<NamedFile> files = SmallRecording(generation, 2, mix);
    int part = 0;
    for (const auto& [name, bytes] : files) {
      const std::string ext = std::filesystem::path(name).extension().string();
      const int which = ext == ".dli" ? 0 : ext == ".dlm" ? 1 : 2 + part++;
      for (int packing = 0; packing < 3; ++packing) {
        // Packings multiply the seeds without new bytes: only the info
        // file is seeded in every packing.
        if (packing != 0 && which != 0) continue;
        Bytes in;
        const uint8_t extra = which == 0 && packing == 0 ? plainInfoBits : 0;
        in.push_back(static_cast<uint8_t>(MakeSelector(which, packing, generation) | extra));
        in.insert(in.end(), bytes.begin(), bytes.end());
        sink("gen" + std::to_string(generation) + "-" + packings[packing] + "-" + name, in);
      }
    }
  }
}

QLV_FUZZ_SEEDS("file_reader", WriteSeeds);

}  // namespace qlv::fuzz
