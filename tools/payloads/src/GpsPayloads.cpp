/*
 * Builds NMEA sentences from a body, adding the leading dollar sign, the XOR checksum in
 * hexadecimal and an optional line end.
 */
#include "qlv/payloads/GpsPayloads.h"

#include <cstdio>

namespace qlv::payloads {

uint8_t NmeaChecksumOf(std::string_view body) {
  uint8_t sum = 0;
  for (char c : body) sum ^= static_cast<uint8_t>(c);
  return sum;
}

std::string NmeaSentence(std::string_view body, int checksum, bool lineEnd) {
  // A negative checksum asks for the computed one; other values are printed unchecked.
  const unsigned value = checksum >= 0 ? static_cast<unsigned>(checksum) : NmeaChecksumOf(body);
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02X", value);
  std::string out = "$";
  out.append(body);
  out += '*';
  out += digits;
  if (lineEnd) out += "\r\n";
  return out;
}

}  // namespace qlv::payloads
