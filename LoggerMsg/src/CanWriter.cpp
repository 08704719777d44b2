#include "qlv/CanWriter.h"

#include <algorithm>
#include <cstring>

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

CanWriter::CanWriter(uint8_t instance) { record_.instance = instance; }

void CanWriter::Reset() {
  const uint8_t instance = record_.instance;
  record_ = Record{};
  record_.instance = instance;
}

bool CanWriter::Write(CLoggerMessage& msg) {
  TypeId id = 0;
  if (!MakeId(InterfaceType::CAN, record_.instance, id)) return false;
  // The record holds 8 data bytes; a larger DLC codes 8 bytes, as the
  // reader takes it, and must not copy beyond the record.
  const uint32_t length = std::min<uint32_t>(record_.word0 & 0x0F, sizeof record_.data);
  if (!SizePayload(msg, 8 + length)) return false;
  platform::StoreBE32(msg.Payload, record_.word0);
  platform::StoreBE32(msg.Payload + 4, record_.word1);
  if (length) std::memcpy(msg.Payload + 8, record_.data, length);
  msg.Id = id;
  return true;
}

}  // namespace qlv::Msg
