/*
 * Builds text records from a kind word and unterminated text, and fragments whose data starts at
 * offset 16, after type, time stamp, number and count.
 */
#include "qlv/payloads/TextPayloads.h"

namespace qlv::payloads {

Bytes BuildSystemRecord(uint32_t kindWord, std::string_view text) {
  Bytes out;
  PutBE32(out, kindWord);
  Append(out, text);
  return out;
}

Bytes BuildFragment(uint32_t typeWord, uint64_t firstTimeStamp, uint16_t number, uint16_t count,
                    const Bytes& data) {
  Bytes out;
  PutBE32(out, typeWord);
  PutLowWordFirst(out, firstTimeStamp);
  PutBE16(out, number);
  PutBE16(out, count);
  Append(out, data);
  return out;
}

}  // namespace qlv::payloads
