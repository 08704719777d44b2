/*
 * Walks the records of an XCP event message once and keeps what the getters need: where the type 1
 * data lies and which marks were seen. The getters call IsValid first to trigger that walk.
 */
#include "qlv/DiagnoseXCPEventReader.h"

#include "CcpXcpCommon.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kRecordsOffset = 12;
}  // namespace

bool DiagnoseXCPEventReader::IsValid() const {
  if (!parsed_) Parse();
  return valid_;
}

// The result is a payload offset, and 0 means that no type 1 record was met; if there are several,
// the last one counts.
uint32_t DiagnoseXCPEventReader::GetType1DataOffset() const {
  IsValid();
  return type1Data_;
}

uint8_t DiagnoseXCPEventReader::Marks() const {
  IsValid();
  return marks_;
}

void DiagnoseXCPEventReader::Parse() const {
  valid_ = false;
  type1Data_ = 0;
  marks_ = 0;
  try {
    if (msg_.PayloadLen > kRecordsOffset && platform::LoadBE32(msg_.Payload) == 0x80000001u) {
      // Types 2 and 3 with other lengths than 4 are accepted here.
      valid_ = intern::WalkEventRecords(msg_, kRecordsOffset, false, [this](uint16_t type, uint16_t len, uint32_t data) {
        if (type == 1) type1Data_ = data;
        if ((type == 2 || type == 3) && len == 4) {
          const uint32_t value = platform::LoadBE32(msg_.Payload + data);
          // Bits add up over the records, so one message can carry several marks: type 2 with
          // value 1 and type 3 with value 0 give 0x1 | 0x4 = 0x5.
          if (type == 2 && value == 1) marks_ |= 0x1;
          if (type == 2 && value == 0) marks_ |= 0x2;
          if (type == 3 && value == 0) marks_ |= 0x4;
          if (type == 3 && value == 1) marks_ |= 0x8;
        }
      });
    }
  } catch (...) {
    // Every access above is length-checked; an internal fault here is a bug.
    GetTrace().TraceError("Exception XCP Event init at %s:%d\n", __FILE_NAME__, __LINE__);
    valid_ = false;
    // Leaving parsed_ false lets the next query try again.
    return;
  }
  parsed_ = true;
}

}  // namespace qlv::Msg
