// MostEvent25Reader: one recorded MOST25 network event.
//
// Three payload forms:
//   short           4 bytes, byte 0 = 0xE0; byte 1 names the event (0x00 unlock,
//                   0x20 segment boundary change, 0x30 lock, 0x40 light off,
//                   0x50 light on, 0x60 network change; others unknown)
//   raw lock word   4 bytes, byte 0 other than 0xE0: the big-endian word with
//                   its low byte cleared, 0xAA000100 lock, 0xAA000000 unlock
//   extended        36 bytes (extended control-frame form) with bit 0 of byte
//                   35 set; byte 32: 0/1 channel resource allocation part 1/2
// In the 4-byte forms byte 2 holds value A (low nibble) and the second value
// A (high nibble) and is the second value B; byte 3 is the parameter and
// value B. Fields beyond a short payload are not available.
//
// A view: the message must outlive it; no state.
#pragma once

#include "qlv/MostEventBaseReader.h"

namespace qlv::Msg {

class MostEvent25Reader : public MostEventBaseReader {
 public:
  explicit MostEvent25Reader(const CLoggerMessage& msg) : MostEventBaseReader(msg) {}
  ~MostEvent25Reader() override = default;

  // Short form, or the extended form with bit 0 of byte 35.
  bool IsValid() const override;
  // GetEventCode for n = 0, else -1.
  int32_t GetEventCodeAt(uint32_t n) const override;
  int32_t GetEventCode() const override;
  uint32_t GetEventCount() const override { return 1; }
  MostValue GetEventParam() const override;
  // (byte 2 & 0x0F) + 0x190000; second: (byte 2 >> 4) + 0x190000 on a
  // layout-2 id, else not available.
  MostValue GetEventValueA(uint32_t* second) const override;
  // Byte 3; second: byte 2.
  MostValue GetEventValueB(uint32_t* second) const override;
  // Payload bytes 0-31 and bits 2-5 of byte 35, for a payload of 36 bytes or more.
  std::optional<ValueBlock> GetEventValueC() const override;
  std::optional<ValueBlock> GetEventValueD() const override { return GetEventValueC(); }
  // 0; the second output is not written.
  MostValue GetEventFlagA(uint32_t* second) const override;
  MostValue GetEventFlagB(uint32_t* second) const override;
};

}  // namespace qlv::Msg
