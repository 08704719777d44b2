// ButtonReader: button messages. It adds nothing to the base but an always-true
// validity; its users read the payload through the base operations.
#pragma once

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class ButtonReader : public MsgReaderBase {
 public:
  explicit ButtonReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~ButtonReader() override = default;
  bool IsValid() const override { return true; }
};

}  // namespace qlv::Msg
