// Seeds of fuzz_conversion: every file of the all-buses recordings (both
// generations) behind its selector byte; the info files also packed, at the
// top of the archive and in a folder of it.
#include "FuzzRecording.h"
#include "Seeds.h"

namespace qlv::fuzz {
namespace {

void WriteSeeds(const SeedSink& sink) { WriteRecordingSeeds(sink, RecordingMix::kAllBuses, 0); }

}  // namespace

QLV_FUZZ_SEEDS("conversion", WriteSeeds);

}  // namespace qlv::fuzz
