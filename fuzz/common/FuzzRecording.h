// A small recording written by the recording generator, for the targets
// that need well-formed files around the one they fuzz and for their seeds.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"

namespace qlv::fuzz {

// A file of a recording: its name and bytes.
using NamedFile = std::pair<std::string, Bytes>;

// A recording of about 40 messages of several bus kinds, a file-fragment
// set and a recorded configuration text: info file "rec.dli" first, then
// the index "rec.dlm" and the data-file parts. generation 1 or 2; parts: 1
// or 2 data files.
std::vector<NamedFile> SmallRecording(int generation, int parts);

}  // namespace qlv::fuzz
