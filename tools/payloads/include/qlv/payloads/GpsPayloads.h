// Payloads of recorded GPS messages: one NMEA 0183 sentence each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

// XOR of the characters of the sentence body (between "$" and "*").
uint8_t NmeaChecksumOf(std::string_view body);

// "$" + body + "*" + two upper-case hex digits of the checksum, then the line
// end when asked. `checksum` -1 computes it; any other value is written as
// given (to build mismatches).
std::string NmeaSentence(std::string_view body, int checksum = -1, bool lineEnd = false);

inline Bytes BuildNmeaSentence(std::string_view body, int checksum = -1, bool lineEnd = false) {
  return TextBytes(NmeaSentence(body, checksum, lineEnd));
}

}  // namespace qlv::payloads
