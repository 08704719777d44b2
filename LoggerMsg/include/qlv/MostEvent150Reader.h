// MostEvent150Reader: one recorded MOST150 status record (20 bytes; 16-bit
// fields little-endian) that can signal several events at once.
//
//   0  u16 value B               11 u8 event bits: 1 lock, 0 unlock, 3 segment
//   2  u16 raw value A                 boundary, 2 network change, 4 light
//   4  u8  bit 0 system lock flag,     change, 5-7 unknown events
//          bit 1 shutdown flag    12 u16 second value B
//   6  u16 event parameter        14 u16 second raw value A
//                                 19 u8 bit 0 shutdown flag change, bit 1
//                                    system lock flag change, bit 2 light on
//
// Events are numbered from 0 in this order, each present when its bit is set:
// lock, unlock, segment boundary change, network change, light change (code
// 1 with byte 19 bit 2, else 0), unknown (one for any of bits 5-7), system
// lock flag change, shutdown flag change. Bytes beyond a short payload count
// as 0 (no event); value fields beyond it are not available.
//
// A view: the message must outlive it; no state.
#pragma once

#include "qlv/MostEventBaseReader.h"

namespace qlv::Msg {

class MostEvent150Reader : public MostEventBaseReader {
 public:
  static constexpr uint32_t kRecordSize = 20;

  explicit MostEvent150Reader(const CLoggerMessage& msg) : MostEventBaseReader(msg) {}
  ~MostEvent150Reader() override = default;

  // Payload of 20 bytes.
  bool IsValid() const override;
  // Code of event n; -1 when n is not below the count.
  int32_t GetEventCodeAt(uint32_t n) const override;
  // -3 for several events, else the code of event 0 (-1 for none).
  int32_t GetEventCode() const override;
  uint32_t GetEventCount() const override;
  MostValue GetEventParam() const override;
  // 0x96005D minus raw value A; second (from 16 bytes on): the same with the
  // second raw value A.
  MostValue GetEventValueA(uint32_t* second) const override;
  // Value B; second (from 14 bytes on): the second value B.
  MostValue GetEventValueB(uint32_t* second) const override;
  std::optional<ValueBlock> GetEventValueC() const override { return std::nullopt; }
  std::optional<ValueBlock> GetEventValueD() const override { return std::nullopt; }
  // System lock flag as 0/1; second (from 5 bytes on): the opposite.
  MostValue GetEventFlagA(uint32_t* second) const override;
  // Shutdown flag as 0/1; second (from 5 bytes on): the opposite.
  MostValue GetEventFlagB(uint32_t* second) const override;

 private:
  // The codes of the record's events in order; returns their number (0-8).
  uint32_t CollectEvents(int32_t (&codes)[8]) const;
  MostValue LE16(uint32_t offset) const;
  MostValue Flag(uint8_t mask, uint32_t* second) const;
};

}  // namespace qlv::Msg
