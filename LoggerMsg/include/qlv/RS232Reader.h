// RS232Reader: RS232 messages. It adds nothing to the base but an always-true
// validity; its users read the payload through the base operations.
#pragma once

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class RS232Reader : public MsgReaderBase {
 public:
  explicit RS232Reader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~RS232Reader() override = default;
  bool IsValid() const override { return true; }
};

}  // namespace qlv::Msg
