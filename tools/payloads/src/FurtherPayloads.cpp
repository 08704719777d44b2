/*
 * Builds payloads for several unrelated sources: DLT, TQLog, UDS, analog samples, PSI5 and
 * Quorvin. Each builder writes a small header and then the data, and resizes with zeros where a
 * field must land on a fixed offset. Negative length or count arguments mean that the value is
 * derived from the data.
 */
#include "qlv/payloads/FurtherPayloads.h"

#include "qlv/payloads/TextPayloads.h"

namespace qlv::payloads {

Bytes BuildDltMessage(const Bytes& body, uint8_t version, int32_t length) {
  Bytes out;
  out.push_back(static_cast<uint8_t>((version & 0x07) << 5));
  out.push_back(0);
  // The derived length counts the four header bytes too, so a 10-byte body declares 14.
  PutBE16(out, static_cast<uint16_t>(length >= 0 ? length : static_cast<int32_t>(body.size() + 4)));
  Append(out, body);
  return out;
}

Bytes BuildDltFragment(uint16_t number, uint16_t count, const Bytes& data, uint32_t typeWord,
                       uint64_t firstTimeStamp) {
  // DLT fragments share the text fragment layout.
  return BuildFragment(typeWord, firstTimeStamp, number, count, data);
}

Bytes BuildDltEvent(uint32_t word, bool withKind) {
  Bytes out;
  if (withKind) PutBE32(out, 0x80000001u);
  PutBE32(out, word);
  return out;
}

Bytes BuildTQLogData(const Bytes& data, bool generation2, uint32_t headerWord) {
  Bytes out;
  if (generation2) {
    PutBE32(out, headerWord);
    // Zeros after the header word make the data start at offset 16; without generation2 it starts
    // at 0.
    out.resize(16, 0);
  }
  Append(out, data);
  return out;
}

Bytes BuildTQLogEvent(uint32_t bits, bool generation2, uint32_t formatWord) {
  Bytes out;
  if (generation2) PutBE32(out, 0x80000001u);
  PutBE32(out, formatWord);
  PutBE32(out, bits);
  return out;
}

Bytes BuildUdsMessage(const Bytes& data, int64_t declaredLength, uint32_t formatWord) {
  Bytes out;
  PutBE32(out, formatWord);
  // The gap up to offset 28 is zero, the little-endian length follows at 28 and the data at 32.
  out.resize(28, 0);
  PutLE32(out, static_cast<uint32_t>(declaredLength >= 0 ? declaredLength : static_cast<int64_t>(data.size())));
  Append(out, data);
  return out;
}

Bytes BuildAnalog(uint8_t format, const std::vector<uint16_t>& samples, uint8_t secondHeaderByte) {
  Bytes out;
  out.push_back(format);
  if (format == 3 || format == 4) out.push_back(secondHeaderByte);
  for (uint16_t s : samples) PutBE16(out, s);
  return out;
}

Bytes BuildPsi5Frames(const std::vector<Bytes>& frames, bool flag, uint8_t format, int32_t frameCount) {
  Bytes out;
  out.push_back(format);
  out.push_back(0);
  out.push_back(0);
  const uint32_t count = frameCount >= 0 ? static_cast<uint32_t>(frameCount) : static_cast<uint32_t>(frames.size());
  // Only three bits of the count fit above the flag: three frames with the flag set give 7, while
  // nine frames are recorded as 1 though all nine are appended.
  out.push_back(static_cast<uint8_t>(((count & 0x07) << 1) | (flag ? 1 : 0)));
  for (const Bytes& f : frames) {
    Bytes frame = f;
    // Each frame takes exactly 16 bytes, so shorter ones are padded with zeros and longer ones
    // cut.
    frame.resize(16, 0);
    Append(out, frame);
  }
  return out;
}

namespace {
Bytes QuorvinHead(uint32_t type, const std::string& name) {
  Bytes out;
  PutBE32(out, type);
  Bytes n(name.begin(), name.end());
  // The name field is always 20 bytes; a name that long or longer leaves no terminating zero.
  n.resize(20, 0);
  Append(out, n);
  return out;
}
}  // namespace

Bytes BuildQuorvinValues(const std::string& name, uint32_t rawValue, uint32_t counter, bool flag) {
  Bytes out = QuorvinHead(0, name);
  PutBE32(out, rawValue);
  PutBE32(out, counter);
  out.push_back(flag ? 1 : 0);
  return out;
}

Bytes BuildQuorvinState(const std::string& name, int32_t state) {
  Bytes out = QuorvinHead(1, name);
  PutBE32(out, static_cast<uint32_t>(state));
  // Padding from 28 to 33 bytes gives both Quorvin payloads the same size.
  out.resize(33, 0);
  return out;
}

}  // namespace qlv::payloads
