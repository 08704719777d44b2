/*
 * Parses a fixed-size Quorvin record, on the first getter call, into a type, a name and a list of
 * named values. Type 0 yields three values and type 1 one state text; another type or a wrong size
 * yields none and is invalid. Type and name are also available for invalid records, as long as the
 * payload was long enough to hold both.
 */
#include "qlv/QuorvinReader.h"

#include <cstring>

#include "qlv/LoggerMessage.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg {

namespace {
constexpr uint32_t kNameOffset = 4;
constexpr uint32_t kNameSize = 20;
}  // namespace

const char* QuorvinStateName(int32_t state) {
  switch (state) {
    case -1:
      return "Undefined";
    case 0:
      return "running";
    case 1:
      return "paused";
    case 2:
      return "off";
    default:
      return "Unknown";
  }
}

bool QuorvinReader::IsValid() const { return parsed_ ? valid_ : Parse(); }

bool QuorvinReader::Parse() const {
  valid_ = false;
  parsed_ = false;
  values_.clear();
  if (msg_.PayloadLen < kNameOffset + kNameSize) return false;
  recordType_ = platform::LoadBE32(msg_.Payload);
  const char* name = reinterpret_cast<const char*>(msg_.Payload + kNameOffset);
  // strnlen stops at the field's 20 bytes, so a name that fills them needs no terminating zero.
  name_.assign(name, strnlen(name, kNameSize));
  // Set before the size check, so a record of the wrong size keeps its name and is not parsed
  // again. A payload under 24 bytes never gets here and is parsed at each call.
  parsed_ = true;
  if (msg_.PayloadLen != kRecordSize) return false;
  if (recordType_ == 0) {
    values_.emplace_back("RawValue", UniValue::FromUInt64(platform::LoadBE32(msg_.Payload + 24)));
    values_.emplace_back("Counter", UniValue::FromUInt64(platform::LoadBE32(msg_.Payload + 28)));
    values_.emplace_back("Flag", UniValue::FromBool(msg_.Payload[32] != 0));
    valid_ = true;
  } else if (recordType_ == 1) {
    const auto state = static_cast<int32_t>(platform::LoadBE32(msg_.Payload + 24));
    values_.emplace_back("State", UniValue(QuorvinStateName(state)));
    valid_ = true;
  }
  return valid_;
}

uint32_t QuorvinReader::GetRecordType() const {
  IsValid();
  return recordType_;
}

const std::string& QuorvinReader::GetName() const {
  IsValid();
  return name_;
}

uint32_t QuorvinReader::GetValueCount() const {
  IsValid();
  return static_cast<uint32_t>(values_.size());
}

const std::pair<std::string, UniValue>* QuorvinReader::GetValue(uint32_t i) const {
  IsValid();
  return i < values_.size() ? &values_[i] : nullptr;
}

}  // namespace qlv::Msg
