// QuorvinReader: one recorded Quorvin record of 33 bytes.
//
//   0  u32 record type: 0 values, 1 state
//   4  20-byte zero-padded name (a 20-character name has no zero)
//   24 type 0: raw value (u32); type 1: state (i32)
//   28 type 0: counter (u32)
//   32 type 0: flag, non-zero = true
// A values record yields the named values "RawValue", "Counter" (UInt64)
// and "Flag" (Bool); a state record "State" (String, QuorvinStateName).
//
// A view: the message must outlive it. Parses on first use.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qlv/MsgReaderBase.h"
#include "qlv/UniValue.h"

namespace qlv::Msg {

class QuorvinReader : public MsgReaderBase {
 public:
  static constexpr uint32_t kRecordSize = 33;

  explicit QuorvinReader(const CLoggerMessage& msg) : MsgReaderBase(msg) {}
  ~QuorvinReader() override = default;

  // The kept answer once a record of at least 24 bytes was parsed.
  bool IsValid() const override;
  uint32_t GetRecordType() const;
  const std::string& GetName() const;
  uint32_t GetValueCount() const;
  // Name and value of named value i; null for i not below the count.
  const std::pair<std::string, UniValue>* GetValue(uint32_t i) const;

 private:
  bool Parse() const;

  mutable bool valid_ = false;
  mutable bool parsed_ = false;
  mutable uint32_t recordType_ = 0;
  mutable std::string name_;
  mutable std::vector<std::pair<std::string, UniValue>> values_;
};

// -1 "Undefined", 0 "running", 1 "paused", 2 "off", anything else "Unknown".
const char* QuorvinStateName(int32_t state);

}  // namespace qlv::Msg
