/*
 * Turns event codes into display text through one switch that returns string literals, so the
 * caller must not free the result. Codes without a case, -2 among them, read as "Unknown", while
 * -1 has its own text, "Undefined".
 */
#include "qlv/MostEventBaseReader.h"

namespace qlv::Msg {

const char* MostNetworkEventName(int32_t code) {
  switch (code) {
    case -3:
      return "Multi";
    case -1:
      return "Undefined";
    case 0:
      return "Light Off";
    case 1:
      return "Light On";
    case 2:
      return "Unlock";
    case 3:
      return "Lock";
    case 4:
      return "Segment Boundary Change";
    case 5:
      return "Network Change - MPR";
    case 6:
      return "Channel Ressource Allocation - Part1";
    case 7:
      return "Channel Ressource Allocation - Part2";
    case 8:
      return "System Lock Flag Change";
    case 9:
      return "Shutdown Flag Change";
    default:
      return "Unknown";
  }
}

}  // namespace qlv::Msg
