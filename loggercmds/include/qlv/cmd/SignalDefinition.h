// SignalDefinition: one signal a logger picks out of the frames it records,
// with its two text forms.
//
//   pipe form (0):   |source=if://0x80|frameid=0x123|offset=2.3|...|
//   braced form (1): {version=V2,signame=Frame.Signal,datatype=uint8,...}
//
// ToString writes either form, FromString reads either (the first character
// decides), ToProperty wraps the text in a signal property. A record is a
// plain value; one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "qlv/LoggerProperty.h"
#include "qlv/MsgUtils.h"

namespace qlv::logger::cmd::signal {

// A conversion range; in use when one of its six coefficients is not 0.0.
struct SignalRange {
  double min = 0.0;
  double max = 0.0;
  std::array<double, 3> num{};
  std::array<double, 3> den{};
  bool InUse() const;
};

class SignalDefinition {
 public:
  static constexpr int kFormPipe = 0;
  static constexpr int kFormBraced = 1;

  // Form 0 the pipe form, 1 the braced form, anything else an empty text.
  // Never throws: an interface that has no generation-2 number is written
  // with the number 0.
  std::string ToString(int form) const;

  // Reads a text of either form into the record; only the fields the text
  // mentions change (a braced text always replaces the extra keys). True
  // when the text was substantial: at least 8 known keys with a value
  // (braced) or at least 8 segments (pipe). An empty text is refused with
  // std::out_of_range before anything changes.
  bool FromString(std::string text);

  // A signal property named `name` whose String value is ToString(form).
  LoggerProperty ToProperty(std::string name, int form) const;

  // Removes the spaces (not tabs) at both ends, in place; returns a copy.
  static std::string TrimBlanks(std::string& text);

  InterfaceType interfaceKind = InterfaceType::None;
  uint32_t interfaceMask = 0;  // bit n-1 set for instance n
  int32_t handle = -1;
  std::string reference;
  uint64_t cnt_used = 0;
  uint64_t cnt_seen = 0;
  uint64_t address = 0;  // DiagCCP / DiagXCP address, written instead of the frame id
  uint32_t frameId = 0;
  std::string frameAlias;
  std::string signalAlias;
  uint32_t startBit = 0;  // byte * 8 + bit
  uint32_t length = 0;    // bits
  std::string dataType;   // without byte-order suffix: "uint", "int", "float", ...
  int32_t byteOrder = 1;  // 0 little-endian ("_LE"), otherwise big-endian ("_BE")
  bool valuesValid = false;
  std::string data;
  uint64_t ts = 0;
  uint64_t rawvalsig = 0;
  uint32_t timeout = 0;
  uint64_t mask = 0;
  uint64_t pattern = 0;
  bool metaInfoSignal = false;
  std::string physUnit;
  char channel = 0;  // FlexRay 'A' or 'B'
  uint32_t maskOffset = 0;
  uint16_t cycleOffset = 0;
  uint16_t cycleRepetition = 0;
  std::array<SignalRange, 3> ranges{};
  uint32_t interfaceByName = 0;  // 1 when the kind came from a "bustype" name
  std::map<std::string, std::string> extraKeys;

 private:
  std::string ToPipeString() const;
  std::string ToBracedString() const;
  bool FromBracedString(const std::string& text);
  bool FromPipeString(const std::string& text);
  void ApplySource(const std::string& value);
  void ApplyOffset(const std::string& value);
  void ApplyDataType(const std::string& value);
};

}  // namespace qlv::logger::cmd::signal
