/*
 * Serializes event payloads into byte vectors, field by field, with multi-byte integers in
 * big-endian order. The functions are stateless and append caller data unchanged.
 */
#include "qlv/payloads/EventPayloads.h"

namespace qlv::payloads {

Bytes BuildEventGen1(uint8_t interfaceNumber, uint8_t subCode, uint8_t type) {
  return {interfaceNumber, subCode, 0, type};
}

Bytes BuildEventGen1Text(uint8_t interfaceNumber, uint8_t subCode, uint8_t type, std::string_view text) {
  Bytes out = BuildEventGen1(interfaceNumber, subCode, type);
  Append(out, text);
  out.push_back(0);
  return out;
}

// The data starts at offset 24, after the class word, two single bytes, a 16-bit value, the
// interface id, eight zeros and the length.
Bytes BuildEventClass1(const EventClass1& event) {
  Bytes out;
  PutBE32(out, 1);
  out.push_back(event.subClass);
  out.push_back(event.parameter);
  PutBE16(out, event.value);
  PutBE32(out, event.interfaceId);
  out.insert(out.end(), 8, 0);
  // A negative dataLength stands for the real data size; zero or more is written as given, even if
  // it disagrees with the data.
  PutBE32(out, static_cast<uint32_t>(event.dataLength >= 0 ? event.dataLength
                                                            : static_cast<int>(event.data.size())));
  Append(out, event.data);
  return out;
}

Bytes EventData(uint8_t type, uint8_t subCode, const Bytes& extra) {
  Bytes out = {type, subCode};
  Append(out, extra);
  return out;
}

Bytes BuildEventClass2(uint32_t value2, uint32_t interfaceWord, const Bytes& data, uint32_t word4) {
  Bytes out;
  PutBE32(out, 2);
  PutBE32(out, word4);
  PutBE32(out, value2);
  PutBE32(out, interfaceWord);
  Append(out, data);
  return out;
}

Bytes BuildEventClassShort(uint32_t eventClass, const Bytes& data, uint32_t word4) {
  Bytes out;
  PutBE32(out, eventClass);
  PutBE32(out, word4);
  Append(out, data);
  return out;
}

}  // namespace qlv::payloads
