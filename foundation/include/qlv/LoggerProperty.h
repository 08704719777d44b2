// LoggerProperty: one named, typed setting of a logger (a system property,
// a logger property, a property of one interface, or a signal definition).
//
// It carries its value as a UniValue, a flag word that says which parts are
// set (kNameSet, kGroupSet, kValueSet) and what kind of property it is, the
// key it was read under, the interface it belongs to, the time it was
// captured and the platform generation (destination) it belongs to.
//
// Makers fill the fields with the setters, which set the matching flag bits.
// GetName and GetValue throw CClientException ("Property Name not set",
// "Property Value not set", code 0) when their flag is clear; callers that
// may meet a nameless or valueless property test HasName / HasValue first.
//
// A plain value: copies are deep (the value keeps its type and meaning),
// moves and self-assignment are safe. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/HiResDateTime.h"
#include "qlv/MsgUtils.h"
#include "qlv/UniValue.h"

namespace qlv::logger {

class LoggerProperty {
 public:
  // Flag bits.
  static constexpr uint32_t kNameSet = 0x2;
  static constexpr uint32_t kGroupSet = 0x8;
  static constexpr uint32_t kValueSet = 0x10;
  static constexpr uint32_t kReadOnly = 0x1000;  // updates of signal, system and logger properties refused
  static constexpr uint32_t kVolatile = 0x4000;
  static constexpr uint32_t kSystemProperty = 0x10000;
  static constexpr uint32_t kInterfaceProperty = 0x20000;
  static constexpr uint32_t kSignalDefinition = 0x40000;
  static constexpr uint32_t kLoggerProperty = 0x80000;

  // Empty texts, Undefined value, flags 0, destination -1, time 0.
  LoggerProperty() = default;
  LoggerProperty(const LoggerProperty& other);
  LoggerProperty(LoggerProperty&& other) noexcept = default;
  LoggerProperty& operator=(const LoggerProperty& other);
  LoggerProperty& operator=(LoggerProperty&& other) noexcept;
  ~LoggerProperty() = default;

  // Throw CClientException when the name (value) flag is clear.
  const std::string& GetName() const;
  const UniValue& GetValue() const;
  UniValue& GetValue();

  bool HasName() const { return (flags_ & kNameSet) != 0; }
  bool HasValue() const { return (flags_ & kValueSet) != 0; }
  bool HasGroup() const { return (flags_ & kGroupSet) != 0; }

  // Set the field together with its flag bit.
  void SetName(const std::string& name);
  void SetGroup(const std::string& group);
  // The value is copied with its type and meaning; the type and meaning
  // copies are taken from it.
  void SetValue(const UniValue& value);
  // Value Undefined (meaning 0), value flag cleared.
  void ClearValue();

  uint32_t GetFlags() const { return flags_; }
  void SetFlags(uint32_t flags) { flags_ = flags; }
  void AddFlags(uint32_t bits) { flags_ |= bits; }

  // Raw fields: readable whatever the flags say.
  const std::string& GetNameText() const { return name_; }
  // The stored value without the flag check (Undefined when never set).
  const UniValue& GetValueRaw() const { return value_; }
  UniValue& GetValueRaw() { return value_; }
  const std::string& GetAlias() const { return alias_; }
  void SetAlias(const std::string& alias) { alias_ = alias; }
  const std::string& GetGroup() const { return group_; }
  const std::string& GetKey() const { return key_; }
  void SetKey(const std::string& key) { key_ = key; }
  uint32_t GetValueTypeCopy() const { return valueType_; }
  uint32_t GetMeaningCopy() const { return meaning_; }
  void SetValueTypeCopy(uint32_t type) { valueType_ = type; }
  void SetMeaningCopy(uint32_t meaning) { meaning_ = meaning; }
  TypeId GetInterfaceId() const { return interfaceId_; }
  void SetInterfaceId(TypeId id) { interfaceId_ = id; }
  const HiResDateTime& GetTime() const { return time_; }
  void SetTime(const HiResDateTime& time) { time_ = time; }
  connection::ConnectionType GetDestination() const { return destination_; }
  void SetDestination(connection::ConnectionType destination) { destination_ = destination; }

 private:
  std::string name_;   // valid with kNameSet
  std::string alias_;  // empty in every property this system makes
  std::string group_;  // valid with kGroupSet
  UniValue value_;     // valid with kValueSet
  uint32_t flags_ = 0;
  std::string key_;          // generation tag, key prefix, "." and name; or the name
  uint32_t valueType_ = 0;   // the value's type when the property was made
  uint32_t meaning_ = 0;     // the value's meaning when the property was made
  TypeId interfaceId_ = 0;   // interface of a parsed property line
  HiResDateTime time_;       // when the property was captured
  connection::ConnectionType destination_ = connection::ConnectionType::Invalid;
};

}  // namespace qlv::logger
