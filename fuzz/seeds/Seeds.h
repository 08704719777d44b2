// The seed writers: each target's well-formed inputs, built with the payload
// builders, the recording generator and the BLF library. fuzz_seeds runs
// every writer and stores its inputs in corpus/<target>/<name>; the corpora
// are kept in the repository and rewritten only when a writer changes.
#pragma once

#include <functional>
#include <string>

#include "FuzzRecording.h"
#include "FuzzSupport.h"

namespace qlv::fuzz {

// Receives one seed: its file name (unique within the target) and bytes.
using SeedSink = std::function<void(const std::string& name, const Bytes& bytes)>;

// Registers the writer of a target's seeds; QLV_FUZZ_SEEDS does it at start.
bool RegisterSeedWriter(const char* target, void (*write)(const SeedSink& sink));

// The seeds of a recording target: every file of the small recording of
// `mix` (both generations, two parts) behind its selector byte, plain; the
// info files also packed, at the top of the archive and in a folder of it.
// `plainInfoBits` are or-ed into the selector of the plain info files.
void WriteRecordingSeeds(const SeedSink& sink, RecordingMix mix, uint8_t plainInfoBits);

#define QLV_FUZZ_SEEDS(target, function) \
  static const bool registered_##function = ::qlv::fuzz::RegisterSeedWriter(target, function)

}  // namespace qlv::fuzz
