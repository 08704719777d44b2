// DiagnoseUDSReader: one recorded diagnostic UDS message.
//
//   0  u32 BE format word, must be 1
//   4  24 header bytes, not interpreted
//   28 u32 LE data length L (least significant byte first, unlike the
//      format word)
//   32 L data bytes
// The message counts as complete when the payload holds at least L + 31
// bytes (31, not 32, as the logger has it); the sum is taken in 64 bits so a
// huge L cannot wrap into a small one.
//
// A view: the message must outlive it. No heap allocation.
#pragma once

#include <cstdint>

#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class DiagnoseUDSReader : public MsgReaderBase {
 public:
  static constexpr uint32_t kHeaderSize = 32;

  explicit DiagnoseUDSReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~DiagnoseUDSReader() override = default;

  // Kept once found valid; an invalid message is parsed again at every call.
  bool IsValid() const override;
  // The declared data length L (0 below 32 bytes).
  uint32_t GetDeclaredLength() const;
  // The data behind the header, as far as the payload holds them.
  const uint8_t* GetData() const;
  uint32_t GetDataLength() const;

 private:
  bool Parse() const;

  mutable bool valid_ = false;
  mutable bool parsed_ = false;
  mutable uint8_t header_[kHeaderSize] = {};
};

}  // namespace qlv::Msg
