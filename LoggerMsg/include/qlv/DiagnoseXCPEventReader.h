// DiagnoseXCPEventReader: checks one recorded XCP event message: more than
// 12 bytes, first word 0x80000001, and a well-formed list of records from
// offset 12 (big-endian 16-bit type and length L, L bytes, padded to a
// multiple of 4). It also keeps where a type-1 record's data lie and four
// marks of 4-byte records of type 2 or 3.
//
// A view: the message must outlive the reader. Parses on first use.
#pragma once

#include <cstdint>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class DiagnoseXCPEventReader : public MsgReaderBase {
 public:
  explicit DiagnoseXCPEventReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~DiagnoseXCPEventReader() override = default;

  bool IsValid() const override;

  // Payload offset of the data of the last type-1 record, 0 when none.
  uint32_t GetType1DataOffset() const;
  // Marks from 4-byte records: type 2 value 1 / value 0, type 3 value 0 / value 1.
  bool HasType2Value1() const { return Marks() & 0x1; }
  bool HasType2Value0() const { return Marks() & 0x2; }
  bool HasType3Value0() const { return Marks() & 0x4; }
  bool HasType3Value1() const { return Marks() & 0x8; }

 private:
  void Parse() const;
  uint8_t Marks() const;

  mutable bool parsed_ = false;
  mutable bool valid_ = false;
  mutable uint32_t type1Data_ = 0;
  mutable uint8_t marks_ = 0;
};

}  // namespace qlv::Msg
