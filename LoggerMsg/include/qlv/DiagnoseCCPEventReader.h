// DiagnoseCCPEventReader: checks one recorded CCP event message.
//
// Byte 4 gives the kind: kind 1 needs 24 + n bytes, kind 2 28 + n bytes (n:
// the big-endian 16-bit length at 6); kind 3 is a list of records from
// offset 16, each a big-endian 16-bit type and length L followed by L bytes
// and padded to a multiple of 4; records of type 2 or 3 must have L = 4.
// Everything else is not valid.
//
// A view: the message must outlive the reader. Parses on first use.
#pragma once

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class DiagnoseCCPEventReader : public MsgReaderBase {
 public:
  explicit DiagnoseCCPEventReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~DiagnoseCCPEventReader() override = default;

  bool IsValid() const override;

 private:
  void Parse() const;

  mutable bool parsed_ = false;
  mutable bool valid_ = false;
};

}  // namespace qlv::Msg
