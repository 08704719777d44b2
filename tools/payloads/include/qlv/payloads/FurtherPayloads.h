// Payloads of the further interface kinds: DLT, TQLog, diagnostic UDS,
// analog inputs, PSI5 and Quorvin records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

// A DLT standard header (version in bits 5-7 of byte 0) followed by `body`;
// the length field counts header and body unless `length` is given.
Bytes BuildDltMessage(const Bytes& body, uint8_t version = 1, int32_t length = -1);
// A DLT fragment: the 16-byte fragment header (type word `typeWord`) and data.
Bytes BuildDltFragment(uint16_t number, uint16_t count, const Bytes& data, uint32_t typeWord = 0,
                       uint64_t firstTimeStamp = 0);
// A DLT event word, with the event kind word 0x80000001 in front when `withKind`.
Bytes BuildDltEvent(uint32_t word, bool withKind);

// TQLog data: generation 2 puts the 16-byte header (first word `headerWord`) first.
Bytes BuildTQLogData(const Bytes& data, bool generation2, uint32_t headerWord = 1);
// TQLog event record (format word, event bits), behind 0x80000001 for generation 2.
Bytes BuildTQLogEvent(uint32_t bits, bool generation2, uint32_t formatWord = 1);

// UDS: format word, 24 header bytes, little-endian data length, data.
Bytes BuildUdsMessage(const Bytes& data, int64_t declaredLength = -1, uint32_t formatWord = 1);

// Analog: format byte, the second header byte for formats 3 and 4, samples
// big-endian.
Bytes BuildAnalog(uint8_t format, const std::vector<uint16_t>& samples, uint8_t secondHeaderByte = 0);

// PSI5 frame list: format, two bytes, flag and frame count, 16-byte frames.
Bytes BuildPsi5Frames(const std::vector<Bytes>& frames, bool flag = false, uint8_t format = 1,
                      int32_t frameCount = -1);

// Quorvin record of 33 bytes: type, 20-byte name, then value, counter and
// flag (type 0) or the state (type 1).
Bytes BuildQuorvinValues(const std::string& name, uint32_t rawValue, uint32_t counter, bool flag);
Bytes BuildQuorvinState(const std::string& name, int32_t state);

}  // namespace qlv::payloads
