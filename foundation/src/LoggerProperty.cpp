#include "qlv/LoggerProperty.h"

#include "qlv/ClientException.h"

namespace qlv::logger {

LoggerProperty::LoggerProperty(const LoggerProperty& other)
    : name_(other.name_),
      alias_(other.alias_),
      group_(other.group_),
      value_(other.value_),
      flags_(other.flags_),
      key_(other.key_),
      valueType_(other.valueType_),
      meaning_(other.meaning_),
      interfaceId_(other.interfaceId_),
      time_(other.time_),
      destination_(other.destination_) {}

LoggerProperty& LoggerProperty::operator=(const LoggerProperty& other) {
  if (this == &other) return *this;
  name_ = other.name_;
  alias_ = other.alias_;
  group_ = other.group_;
  // Cleared first, so the value takes the source's type and meaning instead
  // of keeping its own meaning.
  value_.Clear();
  value_ = other.value_;
  flags_ = other.flags_;
  key_ = other.key_;
  valueType_ = other.valueType_;
  meaning_ = other.meaning_;
  interfaceId_ = other.interfaceId_;
  destination_ = other.destination_;
  time_ = other.time_;
  return *this;
}

LoggerProperty& LoggerProperty::operator=(LoggerProperty&& other) noexcept {
  if (this == &other) return *this;
  name_ = std::move(other.name_);
  alias_ = std::move(other.alias_);
  group_ = std::move(other.group_);
  value_.Clear();
  value_ = std::move(other.value_);
  flags_ = other.flags_;
  key_ = std::move(other.key_);
  valueType_ = other.valueType_;
  meaning_ = other.meaning_;
  interfaceId_ = other.interfaceId_;
  destination_ = other.destination_;
  time_ = other.time_;
  return *this;
}

namespace {
// The getters' exceptions name the unit. The name getter's exception text
// shows the line 430 ("[LoggerProperty:430] Property Name not set"): the
// number is part of that text, not a position in this file.
constexpr const char* kUnit = "LoggerProperty";
constexpr int32_t kGetNameLine = 430;
}  // namespace

const std::string& LoggerProperty::GetName() const {
  if ((flags_ & kNameSet) == 0) throw CClientException(kUnit, kGetNameLine, "Property Name not set", 0);
  return name_;
}

const UniValue& LoggerProperty::GetValue() const {
  if ((flags_ & kValueSet) == 0) throw CClientException(kUnit, __LINE__, "Property Value not set", 0);
  return value_;
}

UniValue& LoggerProperty::GetValue() {
  if ((flags_ & kValueSet) == 0) throw CClientException(kUnit, __LINE__, "Property Value not set", 0);
  return value_;
}

void LoggerProperty::SetName(const std::string& name) {
  name_ = name;
  flags_ |= kNameSet;
}

void LoggerProperty::SetGroup(const std::string& group) {
  group_ = group;
  flags_ |= kGroupSet;
}

void LoggerProperty::SetValue(const UniValue& value) {
  UniValue copy(value);  // `value` may be our own value
  value_.Clear();
  value_ = std::move(copy);
  valueType_ = value_.GetTypeCode();
  meaning_ = value_.GetMeaning();
  flags_ |= kValueSet;
}

void LoggerProperty::ClearValue() {
  value_.Clear();
  flags_ &= ~kValueSet;
}

}  // namespace qlv::logger
