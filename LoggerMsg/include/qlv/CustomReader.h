// CustomReader: custom messages. It adds nothing to the base but an always-true
// validity; its users read the payload through the base operations.
#pragma once

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class CustomReader : public MsgReaderBase {
 public:
  explicit CustomReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~CustomReader() override = default;
  bool IsValid() const override { return true; }
};

}  // namespace qlv::Msg
