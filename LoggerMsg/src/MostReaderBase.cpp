/*
 * Sorts raw MOST acknowledge, address, status and receive-type values into yes/no answers or small
 * class numbers, with -2 for a number that fits no class. The functions keep no state and do not
 * depend on each other.
 */
#include "qlv/MostReaderBase.h"

namespace qlv::Msg {

bool IsMostAckType1(int32_t value) { return value == 0x10 || value == 0x11 || value == 0x30 || value == 0x31; }

bool IsMostAckType2(int32_t value) { return value == 0x11 || value == 0x20 || value == 0x30 || value == 0x31; }

int32_t MostAddressClass(MostValue address) {
  const uint64_t a = address.Raw();
  // The ranges are tested in this order; the first match wins.
  if (a <= 0x000F) return 0;
  if (a <= 0x00FF) return 1;
  if (a <= 0x013F) return 2;
  if (a <= 0x02FF) return 3;
  if (a <= 0x03FF) return a == 0x03C8 ? 5 : 4;
  if (a <= 0x043F) return 6;
  if (a <= 0x044F) return 7;
  if (a <= 0x04FF) return -2;
  if (a <= 0x0FEF) return 3;
  if (a == 0x0FF0) return 11;
  if (a <= 0x0FFD) return 7;
  if (a <= 0x0FFF) return 8;
  if (a <= 0xFFFE) return 9;
  if (a == 0xFFFF) return 10;
  return -2;
}

int32_t MostStatusClass(MostValue ack) {
  const uint32_t v = ack.Get();
  const uint32_t lo = v & 0xFF;
  const uint32_t hi = (v >> 8) & 0xFF;
  // Each group of bits adds its own power of two, so the sum names the combination: 0x0205 gives 1
  // + 2 + 8 = 11, which is accepted, while 0x0001 gives 1 and ends as -2.
  int32_t c = 0;
  if (lo & 0x03) c += 1;
  if (lo & 0x04) c += 2;
  if (hi & 0x01) c += 4;
  if (hi & 0x06) c += 8;
  if (v & 0x10000) c += 128;
  switch (c) {
    case 0:
    case 4:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 128:
    case 132:
    case 133:
      return c;
    default:
      return -2;
  }
}

int32_t MostCrcTable(MostValue receiveType) {
  if (receiveType.Raw() <= 5) return static_cast<int32_t>(receiveType.Raw());
  // Reached only for raw values above 5; a raw 3 has already been returned as 3.
  if (!receiveType.IsAvailable()) return -1;
  return -2;
}

}  // namespace qlv::Msg
