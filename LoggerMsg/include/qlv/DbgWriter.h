// DbgWriter: builds a debug text message (debug interface instance 2), such
// as the fragment reassembly's "Skipped Fragment" notices. The payload is the
// text's bytes without a terminator.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/MsgWriterBase.h"

namespace qlv::Msg {

class DbgWriter : public MsgWriterBase {
 public:
  DbgWriter() = default;
  ~DbgWriter() override = default;

  // Empties the text.
  void Reset() override { text_.clear(); }
  // Payload = the text; Id = the debug interface, instance 2, of the
  // connection type. TimeStamp, Flags and RawPosition are left as they are.
  bool Write(CLoggerMessage& msg) override;

  void SetText(std::string text) { text_ = std::move(text); }
  const std::string& GetText() const { return text_; }

 private:
  uint8_t instance_ = 2;
  std::string text_;
  InterfaceType interfaceType_ = InterfaceType::Debug;
};

}  // namespace qlv::Msg
