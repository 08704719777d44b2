#include "qlv/MsgWriterBase.h"

#include "qlv/LoggerMessage.h"

namespace qlv::Msg {

bool MsgWriterBase::SizePayload(CLoggerMessage& msg, uint32_t size) {
  if (size > kMaxPayloadSize) return false;
  msg.SetPayloadSize(size, true);
  return true;
}

bool MsgWriterBase::MakeId(InterfaceType type, uint32_t instance, TypeId& id) const {
  InterfaceDesc desc;
  desc.Type = type;
  desc.InstId = instance;
  desc.SubType = 0;
  try {
    id = intern::MakeTypeId(connectionType_, desc);
    return true;
  } catch (const char*) {
    // The numbering refused the interface and traced why; writers never throw.
    return false;
  }
}

}  // namespace qlv::Msg
