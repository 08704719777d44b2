/*
 * Turns a text into a logger message; the id is assigned last, once the size and id checks have
 * passed.
 */
#include "qlv/DbgWriter.h"

#include <cstring>

#include "qlv/LoggerMessage.h"

namespace qlv::Msg {

bool DbgWriter::Write(CLoggerMessage& msg) {
  TypeId id = 0;
  if (text_.size() > kMaxPayloadSize || !MakeId(interfaceType_, instance_, id)) return false;
  if (!SizePayload(msg, static_cast<uint32_t>(text_.size()))) return false;
  if (!text_.empty()) std::memcpy(msg.Payload, text_.data(), text_.size());
  msg.Id = id;
  return true;
}

}  // namespace qlv::Msg
