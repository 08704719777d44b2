// LgInterface: the descriptor of one logger interface: its TypeId, the bus
// id that the logger's configuration assigns, a name (built from the id or
// taken from a "name" property), an alias, a description and an enabled
// flag. A plain value: copies are independent. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/MsgUtils.h"

namespace qlv::logger {

class LgInterface {
 public:
  // TypeId 0, BusId -1, empty texts, not enabled.
  LgInterface() = default;

  // TypeId 0, BusId -1, empty texts; the enabled flag keeps its value.
  void Clear();

  // The id becomes MakeTypeId of the pair (a ConnectionType outside 0..4 is
  // taken as -1, which gives 0 after the assertion reports of the id
  // builders); then the name is rebuilt. A numbering refusal passes its
  // thrown `const char*` on and leaves the descriptor unchanged.
  void SetId(connection::ConnectionType type, const InterfaceDesc& desc);
  // Stores the id and rebuilds the name; an id whose generation byte is
  // neither 1 nor 2 is stored all the same after two assertion reports.
  void SetId(TypeId id);
  // Name := "mctrl", "masync", "mparent" (MOST25), "MDP", "Control",
  // "Event", "MEP" (MOST150), else the lower-case kind name, "_" and the
  // instance: can_1, lin_17, TQLog_1, Unknown_1.
  void BuildName();

  TypeId GetTypeId() const { return typeId_; }
  int32_t GetBusId() const { return busId_; }
  const std::string& GetName() const { return name_; }
  const std::string& GetAlias() const { return alias_; }
  const std::string& GetDescription() const { return description_; }
  bool IsEnabled() const { return enabled_; }

  void SetBusId(int32_t busId) { busId_ = busId; }
  void SetName(const std::string& name) { name_ = name; }
  void SetAlias(const std::string& alias) { alias_ = alias; }
  void SetDescription(const std::string& description) { description_ = description; }
  void SetEnabled(bool enabled) { enabled_ = enabled; }

  bool operator==(const LgInterface&) const = default;

 private:
  TypeId typeId_ = 0;      // the interface's id; its event flag is never set here
  int32_t busId_ = -1;     // -1: none
  std::string name_;
  std::string alias_;
  std::string description_;
  bool enabled_ = false;   // set from an "enable" property
};

}  // namespace qlv::logger
