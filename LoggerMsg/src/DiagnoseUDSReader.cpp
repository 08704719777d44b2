/*
 * Checks the fixed header of a UDS message and gives access to the data behind it. The leading
 * word is big-endian, the declared length at offset 28 little-endian.
 */
#include "qlv/DiagnoseUDSReader.h"

#include <algorithm>
#include <cstring>

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

// Only success is cached; an invalid message is parsed again at each call.
bool DiagnoseUDSReader::IsValid() const { return valid_ || Parse(); }

bool DiagnoseUDSReader::Parse() const {
  valid_ = false;
  parsed_ = false;
  if (msg_.PayloadLen < kHeaderSize) return false;
  std::memcpy(header_, msg_.Payload, kHeaderSize);
  const uint64_t declared = platform::LoadLE32(header_ + 28);
  if (platform::LoadBE32(header_) == 1 && msg_.PayloadLen >= declared + 31) {
    valid_ = true;
    parsed_ = true;
  }
  return valid_;
}

uint32_t DiagnoseUDSReader::GetDeclaredLength() const {
  return msg_.PayloadLen >= kHeaderSize ? platform::LoadLE32(msg_.Payload + 28) : 0;
}

const uint8_t* DiagnoseUDSReader::GetData() const {
  return msg_.PayloadLen > kHeaderSize ? msg_.Payload + kHeaderSize : nullptr;
}

uint32_t DiagnoseUDSReader::GetDataLength() const {
  if (msg_.PayloadLen <= kHeaderSize) return 0;
  // A declared length of 100 with 60 bytes behind the header gives 60, so the data never runs past
  // the payload.
  return std::min(GetDeclaredLength(), msg_.PayloadLen - kHeaderSize);
}

}  // namespace qlv::Msg
