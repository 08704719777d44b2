/*
 * Decides whether a CCP event payload is long enough for the layout that its byte 4 selects. The
 * check runs at the first IsValid call and its result is kept for later ones.
 */
#include "qlv/DiagnoseCCPEventReader.h"

#include "CcpXcpCommon.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

bool DiagnoseCCPEventReader::IsValid() const {
  if (!parsed_) Parse();
  return valid_;
}

void DiagnoseCCPEventReader::Parse() const {
  valid_ = false;
  try {
    const uint32_t len = msg_.PayloadLen;
    if (len >= 8) {
      const uint64_t dataLen = platform::LoadBE16(msg_.Payload + 6);
      switch (msg_.Payload[4]) {
        case 1:
          // dataLen is 64 bits wide, so the sum cannot wrap; a dataLen of 10 requires 34 bytes
          // here.
          valid_ = len >= 24 + dataLen;
          break;
        case 2:
          valid_ = len >= 28 + dataLen;
          break;
        case 3:
          valid_ = intern::WalkEventRecords(msg_, 16, true, [](uint16_t, uint16_t, uint32_t) {});
          break;
        default:
          break;
      }
    }
  } catch (...) {
    // Every access above is length-checked; an internal fault here is a bug.
    GetTrace().TraceError("Exception CCP Event init at %s:%d\n", __FILE_NAME__, __LINE__);
    // parsed_ stays false on this path, so the next IsValid call parses again.
    valid_ = false;
    return;
  }
  parsed_ = true;
}

}  // namespace qlv::Msg
