// MostEventBaseReader: the questions every MOST network-event reader answers
// (MostEvent25Reader, MostEvent150Reader).
//
// A MOST25 event message carries one event; a MOST150 record can signal
// several at once, so events are numbered from 0 and answered per event.
// Event codes: -3 several events, -2 unknown event, -1 none, 0 light off,
// 1 light on, 2 unlock, 3 lock, 4 segment boundary change, 5 network change
// (MPR), 6/7 channel resource allocation part 1/2, 8 system lock flag change,
// 9 shutdown flag change.
//
// Operations with an optional second output write it only where the concrete
// reader says so; a null pointer is allowed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "qlv/MostReaderBase.h"

namespace qlv::Msg {

class MostEventBaseReader : public MostReaderBase {
 public:
  static constexpr int32_t kMultipleEvents = -3;
  static constexpr int32_t kUnknownEvent = -2;
  static constexpr int32_t kNoEvent = -1;

  // 32 payload bytes followed by the 4-bit extension field of byte 35.
  using ValueBlock = std::array<uint8_t, 33>;

  explicit MostEventBaseReader(const CLoggerMessage& msg) : MostReaderBase(msg) {}
  ~MostEventBaseReader() override = default;

  bool IsValid() const override = 0;
  virtual int32_t GetEventCodeAt(uint32_t n) const = 0;
  virtual int32_t GetEventCode() const = 0;
  virtual uint32_t GetEventCount() const = 0;
  virtual MostValue GetEventParam() const = 0;
  virtual MostValue GetEventValueA(uint32_t* second) const = 0;
  virtual MostValue GetEventValueB(uint32_t* second) const = 0;
  virtual std::optional<ValueBlock> GetEventValueC() const = 0;
  virtual std::optional<ValueBlock> GetEventValueD() const = 0;
  virtual MostValue GetEventFlagA(uint32_t* second) const = 0;
  virtual MostValue GetEventFlagB(uint32_t* second) const = 0;
};

// Name of an event code ("Light On", "Multi", ...); "Unknown" for codes
// outside the table. The texts live as long as the program.
const char* MostNetworkEventName(int32_t code);

}  // namespace qlv::Msg
