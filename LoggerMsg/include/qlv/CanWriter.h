// CanWriter: builds one classic CAN frame in the recorded classic layout
// (big-endian word0 status with the DLC in bits 0-3, word1 identifier word,
// then the data bytes), for example the frame that a generation-2 trigger
// event embeds.
#pragma once

#include <cstdint>

#include "qlv/MsgWriterBase.h"

namespace qlv::Msg {

class CanWriter : public MsgWriterBase {
 public:
  // The pending frame; the owner fills word0, word1 and data directly.
  struct Record {
    uint8_t instance = 1;  // interface instance, 1-based; kept by Reset
    uint32_t word0 = 0;    // status word; bits 0-3 the DLC
    uint32_t word1 = 0;    // identifier word (standard id in bits 21-31)
    uint8_t data[8] = {};
  };

  explicit CanWriter(uint8_t instance);
  ~CanWriter() override = default;

  // word0, word1 and the data zero; the instance stays.
  void Reset() override;
  // Payload: word0, word1, then the data bytes, at most 8 (a DLC of 9 to 15
  // stands for 8 bytes, as the reader takes it). Id: the CAN interface of
  // the record's instance for the connection type (0 when the connection
  // type is unset). TimeStamp and Flags are not touched.
  bool Write(CLoggerMessage& msg) override;

  Record& GetRecord() { return record_; }
  const Record& GetRecord() const { return record_; }

 private:
  Record record_;
};

}  // namespace qlv::Msg
