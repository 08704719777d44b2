/*
 * Builds MOST25 and MOST150 payloads for control messages, events and data packets. Byte order
 * changes from field to field within one layout, so each Put call matters as written. Negative
 * lengths, check values and quadlet counts are replaced by derived ones, while other values let a
 * caller declare sizes that do not match the data. CRC and acknowledge fields are copied from the
 * input.
 */
#include "qlv/payloads/MostPayloads.h"

#include "qlv/platform/Bytes.h"

namespace qlv::payloads {

namespace {
void PutMac(Bytes& out, uint64_t mac) {
  // Writes the lowest byte first: 0x112233445566 goes out as 66 55 44 33 22 11, and bits above 47
  // are dropped.
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<uint8_t>(mac >> (8 * i)));
}
}  // namespace

Bytes Most25CtrlFrame(const Most25Ctrl& f) {
  Bytes out;
  PutBE32(out, f.headerWord);
  PutBE16(out, f.target);
  PutBE16(out, f.source);
  out.push_back(f.rType);
  out.push_back(f.fblockId);
  out.push_back(f.instId);
  // The function id fills the upper 12 bits and the operation type the low nibble: 0x123 with 0xC
  // gives 0x123C.
  PutBE16(out, static_cast<uint16_t>((f.fktId << 4) | (f.opType & 0x0F)));
  out.push_back(static_cast<uint8_t>((f.telId << 4) | (f.telLenNibble & 0x0F)));
  Bytes area = f.telData;
  // The data area is fixed at 12 bytes, which keeps the whole frame at 32 bytes whatever the size
  // of telData.
  area.resize(12, 0);
  Append(out, area);
  PutBE16(out, f.crc);
  PutBE16(out, f.ack);
  PutBE16(out, 0);
  return out;
}

Bytes BuildMost25Ctrl(const Most25Ctrl& f) {
  Bytes frame = Most25CtrlFrame(f);
  Bytes out;
  if (f.padded) {
    // Two zeros go in after the header word and the frame's last two zero bytes are left out, so
    // the padded form is also 32 bytes long and the extension bytes start at offset 32 either way.
    for (size_t i = 0; i < 30; ++i) {
      if (i == 4) out.insert(out.end(), 2, uint8_t{0});
      out.push_back(frame[i]);
    }
  } else {
    out = frame;
  }
  if (f.extended || f.padded) {
    out.push_back(f.pIndex);
    out.push_back(f.ext33);
    out.push_back(f.ext34);
    out.push_back(static_cast<uint8_t>(f.padded ? (f.ext35 | 0x02) : f.ext35));
  }
  return out;
}

Bytes BuildMost150Ctrl(const Most150Ctrl& f) {
  const uint32_t telLen = f.telLen >= 0 ? static_cast<uint32_t>(f.telLen) : static_cast<uint32_t>(f.data.size());
  // There are 17 bytes before the data and 3 after it. Eight data bytes make a total of 28 and a
  // derived length check of 21.
  const size_t total = 17 + f.data.size() + 3;
  Bytes out;
  PutLE16(out, f.headerWord);
  out.push_back(f.priority);
  PutLE16(out, f.target);
  out.push_back(f.pAck);
  PutBE16(out, static_cast<uint16_t>(f.lengthCheck >= 0 ? f.lengthCheck : static_cast<int32_t>(total - 7)));
  out.push_back(f.pIndex);
  PutBE16(out, f.source);
  out.push_back(f.fblockId);
  out.push_back(f.instId);
  PutBE16(out, static_cast<uint16_t>((f.fktId << 4) | (f.opType & 0x0F)));
  // The 12-bit length is split over two bytes: 300, or 0x12C, puts 1 in this low nibble and 0x2C
  // in the next byte.
  out.push_back(static_cast<uint8_t>((f.telId << 4) | ((telLen >> 8) & 0x0F)));
  out.push_back(static_cast<uint8_t>(telLen));
  Append(out, f.data);
  PutBE16(out, f.crc);
  out.push_back(f.cAck);
  return out;
}

Bytes BuildMost25ShortEvent(uint8_t kind, uint8_t byte2, uint8_t byte3) { return {0xE0, kind, byte2, byte3}; }

Bytes BuildMost25LockWord(uint32_t word) {
  Bytes out;
  PutBE32(out, word);
  return out;
}

Bytes BuildMost25ExtendedEvent(uint8_t part, uint8_t extField) {
  Bytes out(36, 0);
  // Offsets 32 and 35 are where BuildMost25Ctrl puts pIndex and ext35.
  out[32] = part;
  out[35] = static_cast<uint8_t>(0x01 | ((extField & 0x0F) << 2));
  return out;
}

Bytes BuildMost150Event(const Most150Event& f) {
  // Starting from zeros lets the fields be stored at fixed offsets, with the gaps at 5, 8 to 10
  // and 16 to 18 left zero.
  Bytes out(20, 0);
  platform::StoreLE16(&out[0], f.valueB);
  platform::StoreLE16(&out[2], f.rawValueA);
  out[4] = f.flags;
  platform::StoreLE16(&out[6], f.param);
  out[11] = f.eventBits;
  platform::StoreLE16(&out[12], f.valueB2);
  platform::StoreLE16(&out[14], f.rawValueA2);
  out[19] = f.changes;
  return out;
}

Bytes BuildMost25Packet(const Most25Packet& f) {
  const uint32_t q = f.quadlets >= 0 ? static_cast<uint32_t>(f.quadlets)
                                     : static_cast<uint32_t>((f.data.size() + 2 + 3) / 4);
  Bytes out;
  out.push_back(f.arbitration);
  PutBE16(out, f.target);
  out.push_back(static_cast<uint8_t>(q));
  PutBE16(out, f.source);
  Bytes data = f.data;
  // Zero is excluded because 4 * q - 2 would wrap around in unsigned arithmetic; the data then
  // stays as given.
  if (q > 0) data.resize(4 * q - 2, 0);
  Append(out, data);
  PutBE32(out, f.crc);
  return out;
}

Bytes BuildMost150DataPacket(const Most150DataPacket& f) {
  Bytes out;
  PutLE16(out, f.arbitration);
  PutBE16(out, static_cast<uint16_t>(f.lengthCheck >= 0 ? f.lengthCheck : static_cast<int32_t>(f.data.size() + 10)));
  PutLE16(out, f.target);
  out.push_back(f.pAck);
  out.push_back(f.pIndex);
  PutBE16(out, f.source);
  Append(out, f.data);
  PutLE16(out, f.crc);
  out.push_back(f.cAck);
  return out;
}

Bytes BuildMost150EthernetPacket(const Most150EthernetPacket& f) {
  Bytes out;
  PutLE16(out, f.arbitration);
  uint16_t check = static_cast<uint16_t>(f.lengthCheck >= 0 ? f.lengthCheck : static_cast<int32_t>(f.data.size() + 19));
  // The length check keeps 15 bits, as bit 15 comes from checkTopBit alone: 100 data bytes give
  // 0x0077, or 0x8077 with the flag.
  check &= 0x7FFF;
  if (f.checkTopBit) check |= 0x8000;
  PutBE16(out, check);
  PutMac(out, f.destination);
  out.push_back(f.pAck);
  PutMac(out, f.source);
  Append(out, f.data);
  PutBE32(out, f.crc);
  out.push_back(f.cAck);
  return out;
}

}  // namespace qlv::payloads
