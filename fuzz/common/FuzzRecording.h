// A small recording written by the recording generator, for the targets
// that need well-formed files around the one they fuzz and for their seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"

namespace qlv {
class TraceCapture;
}

namespace qlv::fuzz {

// A file of a recording: its name and bytes.
using NamedFile = std::pair<std::string, Bytes>;

// What the recording's messages are.
enum class RecordingMix {
  // CAN, LIN and Ethernet frames, system records, and debug texts
  // (generation 1) or file-fragment sets (generation 2).
  kReader,
  // The same and, in turn with them, what a converter writes of every bus:
  // a recorded LIN baud rate, CAN error, remote and flagged frames, CAN FD
  // and GPS (generation 2), LIN frames of every format with errors and LIN
  // events, FlexRay frames and status records, tagged Ethernet frames, MOST
  // control messages, packets and events, logger events, debug and system
  // texts.
  kAllBuses,
};

// A recording of about 40 messages (kAllBuses: about 50), a file-fragment
// set (generation 2) and a recorded configuration text: info file
// "rec.dli" first, then the index "rec.dlm" and the data-file parts.
// generation 1 or 2; parts: 1 or 2 data files.
std::vector<NamedFile> SmallRecording(int generation, int parts, RecordingMix mix = RecordingMix::kReader);

// The file a selector names: 0 the info file, 1 the index, 2 and up the
// data-file parts in turn.
std::string FileOfSelector(const std::vector<NamedFile>& files, int which);

// Writes the recording into the scratch folder "rec" (emptied first), the
// file named `fuzzed` with the given bytes instead of its own. packing 0:
// plain files; 1: a stored zip archive "rec.zip" with the files at its top;
// 2: the same with the files in its folder "data/rec". Answers the path to
// connect to (for an archive "rec.zip?<info file in it>").
std::string PlaceRecording(const std::vector<NamedFile>& files, const std::string& fuzzed, const uint8_t* data,
                           size_t size, int packing);

// The selector byte in front of the fuzzed file of the recording targets:
// bits 0-1 the file (as FileOfSelector), bits 2-3 the packing (as
// PlaceRecording; 3 is no input), bit 4 a generation-1 recording.
inline int SelectedGeneration(uint8_t selector) { return (selector & 0x10) != 0 ? 1 : 2; }
inline bool SelectorHasPacking(uint8_t selector) { return ((selector >> 2) & 3) != 3; }
inline uint8_t MakeSelector(int which, int packing, int generation) {
  return static_cast<uint8_t>(which | (packing << 2) | (generation == 1 ? 0x10 : 0));
}
// PlaceRecording with the file and packing the selector names.
std::string PlaceSelectedRecording(const std::vector<NamedFile>& files, uint8_t selector, const uint8_t* data,
                                   size_t size);

// An exception ended the file reader's read thread or escaped the
// consumer's stop: one of the read thread's handler lines ("Exception <what>
// at LoggerFileReader.cpp:N", "Unexcepted Execption at ...") stands in the
// trace as a whole line. A message the pipeline threw on and that was passed
// over (its handler line followed by the message's number) does not count.
// Recorded text (file names, messages) only ever appears inside longer
// lines, so it cannot pass for a handler line.
bool ReadThreadFailed(const qlv::TraceCapture& trace);

}  // namespace qlv::fuzz
