/*
 * Packs CAN and CAN FD frames into big-endian header words followed by the data bytes. Both
 * builders settle the DLC first, merge it with the shared status bits into word0, put identifier
 * and frame flags into word1, then append the data unchanged. An explicit DLC is cut to 4 bits and
 * not compared with the data size, so header and data can disagree on purpose.
 */
#include "qlv/payloads/CanPayloads.h"

#include <algorithm>

namespace qlv::payloads {

namespace {

constexpr uint32_t kFdLength[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

uint32_t StatusBits(const CanStatus& s) {
  uint32_t w = 0;
  if (s.crcError) w |= 1u << 4;
  if (s.formError) w |= 1u << 5;
  if (s.otherError) w |= 1u << 6;
  if (s.stuffError) w |= 1u << 7;
  if (s.bitError) w |= 1u << 8;
  if (s.overload) w |= 1u << 9;
  if (s.tx) w |= 1u << 12;
  if (s.notAcknowledged) w |= 1u << 14;
  return w;
}

}  // namespace

uint8_t CanFdDlcOf(size_t length) {
  // The table ascends, so the first hit is the smallest fit: 9 bytes give DLC 9, which stands for
  // 12. Lengths above 64 end at 15.
  for (uint8_t dlc = 0; dlc < 16; ++dlc) {
    if (kFdLength[dlc] >= length) return dlc;
  }
  return 15;
}

uint32_t CanFdLengthOf(uint8_t dlc) { return kFdLength[dlc & 0x0F]; }

Bytes BuildCanClassic(const CanClassicFrame& frame) {
  const uint32_t dlc = frame.dlc >= 0 ? static_cast<uint32_t>(frame.dlc) & 0x0F
                                      : static_cast<uint32_t>(std::min<size_t>(frame.data.size(), 8));
  const uint32_t word0 = dlc | StatusBits(frame.status) | (uint32_t{frame.crc} << 16);
  // Identifiers are left-aligned here: standard 0x123 becomes 0x24600000.
  uint32_t word1 = frame.extended ? (frame.id << 3) | (1u << 2) : (frame.id << 21);
  if (frame.remote) word1 |= 1u << 1;
  Bytes out;
  PutBE32(out, word0);
  PutBE32(out, word1);
  Append(out, frame.data);
  return out;
}

Bytes BuildCanFd(const CanFdFrame& frame) {
  const uint32_t dlc = frame.dlc >= 0 ? static_cast<uint32_t>(frame.dlc) & 0x0F : CanFdDlcOf(frame.data.size());
  uint32_t word0 = dlc | StatusBits(frame.status);
  if (frame.crcWord) word0 |= 1u << 11;
  // Bit 13 has two meanings, chosen by edl: esi for FD frames, remote for classic ones.
  if ((frame.edl && frame.esi) || (!frame.edl && frame.remote)) word0 |= 1u << 13;
  if (!frame.crcWord) {
    word0 |= (frame.crc & 0xFFFF) << 16;
    if (frame.crcPresent) word0 |= 1u << 16;
  }
  uint32_t word1 = frame.extended ? (frame.id & 0x1FFFFFFF) | (1u << 31) : (frame.id & 0x7FF);
  if (frame.brs) word1 |= 1u << 29;
  if (frame.edl) word1 |= 1u << 30;
  Bytes out;
  PutBE32(out, word0);
  PutBE32(out, word1);
  if (frame.crcWord) PutBE32(out, frame.crc & 0x1FFFFF);
  Append(out, frame.data);
  return out;
}

}  // namespace qlv::payloads
