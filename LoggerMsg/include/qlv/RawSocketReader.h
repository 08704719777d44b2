// RawSocketReader: raw-socket messages. It adds nothing to the base but an always-true
// validity; its users read the payload through the base operations.
#pragma once

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class RawSocketReader : public MsgReaderBase {
 public:
  explicit RawSocketReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~RawSocketReader() override = default;
  bool IsValid() const override { return true; }
};

}  // namespace qlv::Msg
