/*
 * Builds LIN frame and event payloads in two layouts: a compact one for format 0, and one with an
 * eight-byte header for the other formats. The protected id is formed the same way for both.
 */
#include "qlv/payloads/LinPayloads.h"

namespace qlv::payloads {

uint8_t LinParityOf(uint8_t id) {
  auto bit = [id](int n) { return (id >> n) & 1; };
  // For id 0x01 both parity bits are 1, so the protected id becomes 0xC1.
  const int p0 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4);
  const int p1 = 1 ^ (bit(1) ^ bit(3) ^ bit(4) ^ bit(5));
  return static_cast<uint8_t>(p0 | (p1 << 1));
}

Bytes BuildLinFrame(const LinFrame& frame) {
  const uint8_t parity = frame.parity >= 0 ? static_cast<uint8_t>(frame.parity & 3) : LinParityOf(frame.id);
  const auto pid = static_cast<uint8_t>((frame.id & 0x3F) | (parity << 6));
  Bytes out;
  if (frame.format == 0) {
    // The status bits are ordered differently here than in the longer layout: a checksum error is
    // 0x02 here but 0x08 there.
    uint8_t status = 0;
    if (frame.queueOverrun) status |= 0x01;
    if (frame.checksumError) status |= 0x02;
    if (frame.parityError) status |= 0x04;
    if (frame.framingError) status |= 0x08;
    if (frame.transmitError) status |= 0x10;
    if (frame.sendError) status |= 0x20;
    if (frame.shortFrameError) status |= 0x40;
    out = {0, status, pid};
    Append(out, frame.data);
    out.push_back(frame.checksum);
    return out;
  }
  const int length = frame.dataLength >= 0 ? frame.dataLength : static_cast<int>(frame.data.size());
  uint8_t byte4 = static_cast<uint8_t>((length & 0x0F) << 4);
  // Format 2 splits the low nibble into a two-bit checksum model and a two-bit record kind;
  // otherwise the model code fills it.
  if (frame.format == 2) {
    byte4 |= static_cast<uint8_t>((frame.checksumModelCode & 0x03) | ((frame.recordKind & 0x03) << 2));
  } else {
    byte4 |= frame.checksumModelCode & 0x0F;
  }
  uint8_t status = 0;
  if (frame.sendError) status |= 0x01;
  if (frame.framingError) status |= 0x02;
  if (frame.parityError) status |= 0x04;
  if (frame.checksumError) status |= 0x08;
  if (frame.flag4) status |= 0x10;
  if (frame.flag5) status |= 0x20;
  out = {frame.format, 0, 0, 0, byte4, pid, frame.checksum, status};
  Append(out, frame.data);
  return out;
}

Bytes BuildLinEvent(uint32_t code) {
  // 0x0C puts 3 in the record kind bits that BuildLinFrame uses for format 2.
  Bytes out = {2, 0, 0, 0, 0x0C, 0, 0, 0};
  PutBE32(out, code);
  return out;
}

}  // namespace qlv::payloads
