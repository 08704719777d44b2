/*
 * Holds named properties as signals, system properties, logger properties and groups per
 * interface, all for one destination connection type. The first add fixes that destination; later
 * adds and updates must agree with it. Adding never replaces a stored property, and updating never
 * creates one. Accept shows copies of the properties to a visitor and keeps the bag read-only
 * meanwhile, so that the methods that clear properties refuse. Begin and Next let a caller step
 * through the same properties with a Position, in a different order from Accept.
 */
#include "qlv/DataProperties.h"

#include "qlv/Trace.h"

namespace qlv::logger {

using connection::ConnectionType;

namespace {

constexpr const char* kSigdefTable = "sigdef_table";
// Assertion reports name the unit of the property code.
constexpr const char* kUnit = "LoggerProperty";

// True means refused, so callers return false on it.
bool RefuseNameless(const LoggerProperty& property, const char* operation) {
  if (property.HasName()) return false;
  GetTrace().TraceError("Error : Property without Name refused in DataProperties::%s", operation);
  return true;
}

// Ends the read-only state of a walk on every way out, exceptions included.
class WalkGuard {
 public:
  // A counter instead of a flag lets walks nest: when an inner walk ends, the outer one still
  // holds the bag read-only.
  explicit WalkGuard(int& walking) : walking_(walking) { ++walking_; }
  ~WalkGuard() { --walking_; }
  WalkGuard(const WalkGuard&) = delete;
  WalkGuard& operator=(const WalkGuard&) = delete;

 private:
  int& walking_;
};

}  // namespace

// Descending byte order with "sigdef_table" behind everything else: "a", "sigdef_table" and "z"
// come out as "z", "a", "sigdef_table". Two equal names compare false both ways, as an ordered
// container requires.
bool DataProperties::PropertyOrder::operator()(const std::string& a, const std::string& b) const {
  const bool aLast = a == kSigdefTable;
  const bool bLast = b == kSigdefTable;
  if (aLast != bLast) return bLast;
  return b < a;  // std::string compares bytes as unsigned values
}

// --- Destination ------------------------------------------------------------------

bool DataProperties::CheckConnectionType(ConnectionType type) {
  // Codes 0..4 are accepted; the unsigned cast makes a negative code large, so one comparison
  // refuses both ends.
  if (static_cast<uint32_t>(type) > 4) {
    AssertReport("Invalid Destination-ConnectionType!", kUnit, __LINE__);
    return false;
  }
  if (destination_ == ConnectionType::Invalid) {
    // Adopted once and kept: the Clear methods do not reset it, so an emptied bag still refuses
    // properties for another destination.
    destination_ = type;
    return true;
  }
  if (destination_ == type) return true;
  AssertReport("Expected ConnectionType differs from Destination-ConnectionType", kUnit, __LINE__);
  return false;
}

bool DataProperties::CheckUpdateDestination(ConnectionType type) const {
  if (static_cast<uint32_t>(type) > 4) {
    AssertReport("Invalid Destination-ConnectionType!", kUnit, __LINE__);
    return false;
  }
  if (type != destination_) {  // an update never adopts a destination
    AssertReport("Expected ConnectionType differs from Destination-ConnectionType", kUnit, __LINE__);
    return false;
  }
  return true;
}

// --- Adding ---------------------------------------------------------------------------

bool DataProperties::AddTo(PropertySet& set, const LoggerProperty& property, const char* operation) {
  // Checked before the destination, so that a nameless property cannot fix the destination of an
  // empty bag.
  if (RefuseNameless(property, operation)) return false;
  if (!CheckConnectionType(property.GetDestination())) return false;
  // emplace keeps an existing entry, so a duplicate name gives false and the stored property stays
  // as it was.
  return set.emplace(property.GetNameText(), property).second;
}

bool DataProperties::AddSignal(const LoggerProperty& property) { return AddTo(signals_, property, "AddSignal"); }
bool DataProperties::AddSystemProp(const LoggerProperty& property) {
  return AddTo(system_, property, "AddSystemProp");
}
bool DataProperties::AddLoggerProp(const LoggerProperty& property) {
  return AddTo(logger_, property, "AddLoggerProp");
}

// Files the property under the interface's type id and creates the group on first use. Some names
// also change the group's descriptor, which is the interface that Accept and Position hand out.
bool DataProperties::AddInterfaceProp(const LgInterface& iface, const LoggerProperty& property) {
  if (RefuseNameless(property, "AddInterfaceProp")) return false;
  if (!CheckConnectionType(property.GetDestination())) return false;

  const std::string& name = property.GetNameText();
  const int32_t key = static_cast<int32_t>(iface.GetTypeId());
  auto found = groups_.find(key);
  if (found != groups_.end()) {
    // A duplicate name leaves here, before its value could change the descriptor.
    if (!found->second.properties.emplace(name, property).second) return false;
  } else {
    InterfaceGroup group;
    // The descriptor comes from the first interface seen with this id. Later calls with the same
    // id add their property, but the rest of their interface data is not taken over.
    group.descriptor = iface;
    // Must run before the name handling below, so that a "name" property added with the group
    // replaces the built name.
    if (destination_ == ConnectionType::Generation_1) group.descriptor.BuildName();
    group.properties.emplace(name, property);
    found = groups_.emplace(key, std::move(group)).first;
  }

  // A few names describe the interface itself. Without a value there is
  // nothing to take over.
  if (!property.HasValue()) return true;
  LgInterface& descriptor = found->second.descriptor;
  const UniValue& value = property.GetValueRaw();
  if (name == "name") {
    descriptor.SetName(value.asString());
  } else if (name == "alias") {
    descriptor.SetAlias(value.asString());
  } else if (name == "client_defined_info" || name == "bus_id") {
    // The value is read as 32 unsigned bits and then reinterpreted as signed, so 4294967295
    // becomes bus id -1.
    descriptor.SetBusId(static_cast<int32_t>(value.asUInt32()));
  } else if (name == "enable") {
    descriptor.SetEnabled(value.asBool());
  }
  return true;
}

// --- Updating ---------------------------------------------------------------------------

bool DataProperties::UpdateIn(PropertySet& set, const LoggerProperty& property, bool honourReadOnly,
                              const char* operation) {
  // Here the destination is checked before the name, so a property that fails both is reported for
  // its destination.
  if (!CheckUpdateDestination(property.GetDestination())) return false;
  if (RefuseNameless(property, operation)) return false;
  const auto found = set.find(property.GetNameText());
  if (found == set.end()) return false;
  LoggerProperty& stored = found->second;
  // The flag of the stored property decides; the flags of the incoming one are not looked at.
  if (honourReadOnly && (stored.GetFlags() & LoggerProperty::kReadOnly) != 0) return false;
  // Assign converts into the stored value's own type, so an update cannot change type or meaning:
  // a String "12" sent to an Int32 property stores 12. If the conversion is impossible, the result
  // is false and the old value stays.
  if (property.HasValue()) return stored.GetValueRaw().Assign(property.GetValueRaw());
  // An update without a value empties the stored one but keeps the property itself.
  stored.ClearValue();
  return true;
}

bool DataProperties::UpdateSignal(const LoggerProperty& property) {
  return UpdateIn(signals_, property, true, "UpdateSignal");
}
bool DataProperties::UpdateSystemProp(const LoggerProperty& property) {
  return UpdateIn(system_, property, true, "UpdateSystemProp");
}
bool DataProperties::UpdateLoggerProp(const LoggerProperty& property) {
  return UpdateIn(logger_, property, true, "UpdateLoggerProp");
}

// Only the stored property changes. The descriptor keeps the name, alias, bus id and enabled state
// it took over while properties were added.
bool DataProperties::UpdateInterfaceProp(const LgInterface& iface, const LoggerProperty& property) {
  const auto found = groups_.find(static_cast<int32_t>(iface.GetTypeId()));
  if (found == groups_.end()) {
    // Same checks and reports as for a group that exists.
    if (!CheckUpdateDestination(property.GetDestination())) return false;
    return false;
  }
  // A read-only interface property is updated and stays read-only.
  return UpdateIn(found->second.properties, property, false, "UpdateInterfaceProp");
}

// --- Queries --------------------------------------------------------------------------------

bool DataProperties::HasSignal(const std::string& name) const { return signals_.count(name) != 0; }
bool DataProperties::HasSystemProp(const std::string& name) const { return system_.count(name) != 0; }
bool DataProperties::HasLoggerProp(const std::string& name) const { return logger_.count(name) != 0; }

// The groups are keyed by the whole type id, while callers know only type and instance, so all
// groups are searched. A group that fits but lacks the name does not end the search, because
// another id may have the same type and instance.
const DataProperties::InterfaceGroup* DataProperties::FindGroup(InterfaceType type, uint32_t instance,
                                                                const std::string& name) const {
  for (const auto& [key, group] : groups_) {
    const TypeId id = group.descriptor.GetTypeId();
    if (Msg::intern::GetInterfaceType(id) == type && Msg::intern::GetInstId(id) == instance &&
        group.properties.count(name) != 0) {
      return &group;
    }
  }
  return nullptr;
}

bool DataProperties::HasInterfaceProp(InterfaceType type, uint32_t instance, const std::string& name) const {
  return FindGroup(type, instance, name) != nullptr;
}

// Unlike HasInterfaceProp this compares the whole type id, so one direct lookup is enough.
bool DataProperties::HasInterfacePropById(const LgInterface& iface, const std::string& name) const {
  const auto found = groups_.find(static_cast<int32_t>(iface.GetTypeId()));
  return found != groups_.end() && found->second.properties.count(name) != 0;
}

bool DataProperties::GetSystemProp(const std::string& name, LoggerProperty& out) const {
  const auto found = system_.find(name);
  // When the name is missing, the caller's object stays untouched.
  if (found == system_.end()) return false;
  out = found->second;
  return true;
}

bool DataProperties::GetInterfaceProp(InterfaceType type, uint32_t instance, const std::string& name,
                                      LoggerProperty& out) const {
  const InterfaceGroup* group = FindGroup(type, instance, name);
  if (group == nullptr) return false;
  // at() cannot throw here, since FindGroup returns only a group that holds the name.
  out = group->properties.at(name);
  return true;
}

// Counts properties only; messages and the groups themselves do not add to the number.
size_t DataProperties::Count() const {
  size_t count = signals_.size() + system_.size() + logger_.size();
  for (const auto& [key, group] : groups_) count += group.properties.size();
  return count;
}

// --- Clearing and copying ----------------------------------------------------------------

bool DataProperties::ClearSignals() {
  // Emptying the set during a walk would invalidate the iterators Accept is using. The other
  // property sets are guarded for the same reason.
  if (IsReadOnly()) return false;
  signals_.clear();
  messages_[static_cast<int>(MessageList::Signals)].clear();
  return true;
}

bool DataProperties::ClearSystemProps() {
  if (IsReadOnly()) return false;
  system_.clear();
  messages_[static_cast<int>(MessageList::SystemProps)].clear();
  return true;
}

bool DataProperties::ClearLoggerProps() {
  if (IsReadOnly()) return false;
  logger_.clear();
  messages_[static_cast<int>(MessageList::LoggerProps)].clear();
  return true;
}

bool DataProperties::ClearInterfaceProps() {
  if (IsReadOnly()) return false;
  groups_.clear();
  messages_[static_cast<int>(MessageList::InterfaceProps)].clear();
  return true;
}

// Needs no read-only test, because Accept does not walk the messages. Only the Other list is
// emptied; the remaining lists go together with their properties.
bool DataProperties::ClearMessages() {
  messages_[static_cast<int>(MessageList::Other)].clear();
  return true;
}

bool DataProperties::Clear() {
  // Tested once up front, so that a refused call empties nothing, not even the Other messages.
  if (IsReadOnly()) return false;
  ClearMessages();
  ClearSignals();
  ClearLoggerProps();
  ClearSystemProps();
  ClearInterfaceProps();
  return true;
}

bool DataProperties::CopyFrom(const DataProperties& other) {
  if (&other == this) return true;  // everything is there already
  // Comes before the clearing, so a bag for another destination is refused while this one still
  // has its contents.
  if (!CheckConnectionType(other.destination_)) return false;
  bool ok = Clear();  // false (nothing emptied) while read-only; the copying still happens

  // The add stands left of && so that it runs even after an earlier failure; one refused property
  // makes the result false but does not stop the copying.
  for (const auto& [name, property] : other.signals_) ok = AddSignal(property) && ok;
  for (const auto& [name, property] : other.logger_) ok = AddLoggerProp(property) && ok;
  for (const auto& [name, property] : other.system_) ok = AddSystemProp(property) && ok;
  for (const auto& [key, group] : other.groups_) {
    for (const auto& [name, property] : group.properties) ok = AddInterfaceProp(group.descriptor, property) && ok;
  }

  for (MessageList list : {MessageList::Other, MessageList::Signals, MessageList::LoggerProps,
                           MessageList::SystemProps, MessageList::InterfaceProps}) {
    for (const CLoggerMessage& message : other.GetMessages(list)) AddMessage(list, message);
  }
  return ok;
}

void DataProperties::AddMessage(MessageList list, const CLoggerMessage& message) {
  messages_[static_cast<int>(list)].emplace_back(message);
}

// --- Walking --------------------------------------------------------------------------------

void DataProperties::Accept(PropertyBagVisitor_If& visitor) {
  WalkGuard guard(walking_);

  for (const auto& [name, property] : signals_) {
    // The visitor works on a copy, so whatever it changes does not reach the bag.
    LoggerProperty copy(property);
    // A false answer ends the whole walk, not just the signals.
    if (!visitor.VisitSignal(copy)) return;
  }

  for (const auto& [key, group] : groups_) {
    visitor.BeginInterface(group.descriptor);
    for (const auto& [name, property] : group.properties) {
      if (name == "passive" || name == "enable") continue;  // visited last
      LoggerProperty copy(property);
      // Stopping here also skips EndInterface, so a visitor must not count on it for each
      // BeginInterface.
      if (!visitor.VisitInterfaceProperty(group.descriptor, copy)) return;
    }
    // Held back until the other properties of the group have been visited; "passive" comes before
    // "enable", and a missing one is skipped.
    for (const char* last : {"passive", "enable"}) {
      const auto found = group.properties.find(last);
      if (found == group.properties.end()) continue;
      LoggerProperty copy(found->second);
      if (!visitor.VisitInterfaceProperty(group.descriptor, copy)) return;
    }
    visitor.EndInterface(group.descriptor);
  }

  for (const auto& [name, property] : logger_) {
    LoggerProperty copy(property);
    if (!visitor.VisitLoggerProperty(copy)) return;
  }
  for (const auto& [name, property] : system_) {
    LoggerProperty copy(property);
    if (!visitor.VisitSystemProperty(copy)) return;
  }
}

// --- Position -------------------------------------------------------------------------------

bool DataProperties::Position::AtEnd() const {
  // Signals are the last phase, so only their end is the end of the walk; Settle moves on from any
  // other exhausted phase. A position without an owner counts as ended.
  return owner_ == nullptr || (phase_ == kPhaseSignals && signals_ == owner_->signals_.end());
}

const LoggerProperty* DataProperties::Position::Current() const {
  // Needed before the switch, because at the end the signals iterator must not be dereferenced.
  if (AtEnd()) return nullptr;
  switch (phase_) {
    case kPhaseSystem: return &system_->second;
    case kPhaseInterface: return &groupProperty_->second;
    case kPhaseLogger: return &logger_->second;
    default: return &signals_->second;
  }
}

const LgInterface* DataProperties::Position::Interface() const {
  if (AtEnd() || phase_ != kPhaseInterface) return nullptr;
  return &group_->second.descriptor;
}

// The order is system, interfaces, logger, signals. The position keeps iterators into this bag, so
// it must not be used after the bag is gone or the entry it stands on has been removed.
DataProperties::Position DataProperties::Begin() const {
  Position p;
  p.owner_ = this;
  p.system_ = system_.begin();
  p.logger_ = logger_.begin();
  p.signals_ = signals_.begin();
  p.group_ = groups_.begin();
  // Without groups this iterator stays unset, which is fine because Settle tests the group first.
  if (p.group_ != groups_.end()) p.groupProperty_ = p.group_->second.properties.begin();
  p.phase_ = kPhaseSystem;
  Settle(p);
  return p;
}

// Moves forward from the current phase to the first one with a property
// left (interface phase: the first group with one left).
void DataProperties::Settle(Position& p) const {
  // The phases fall through in order. With a single logger property, the system phase is empty,
  // the group iterator is at its end, and the position comes to rest in the logger phase. If
  // nothing is left, it ends in the signals phase at the end.
  if (p.phase_ == kPhaseSystem) {
    if (p.system_ != system_.end()) return;
    p.phase_ = kPhaseInterface;
  }
  if (p.phase_ == kPhaseInterface) {
    // The group is tested first, since its properties may be read only while it is a real one.
    while (p.group_ != groups_.end() && p.groupProperty_ == p.group_->second.properties.end()) {
      ++p.group_;
      if (p.group_ != groups_.end()) p.groupProperty_ = p.group_->second.properties.begin();
    }
    if (p.group_ != groups_.end()) return;
    p.phase_ = kPhaseLogger;
  }
  if (p.phase_ == kPhaseLogger) {
    if (p.logger_ != logger_.end()) return;
    p.phase_ = kPhaseSignals;
  }
}

// Does nothing for a position of another bag or one at the end. With skipRest the remainder of the
// current phase is passed over, but in the interface phase only that of the current group.
void DataProperties::Next(Position& p, bool skipRest) const {
  if (p.owner_ != this || p.AtEnd()) return;
  switch (p.phase_) {
    case kPhaseSystem:
      if (skipRest) p.system_ = system_.end(); else ++p.system_;
      break;
    case kPhaseInterface:
      if (skipRest) {
        // Pretends the group is used up; Settle then goes on to the next group.
        p.groupProperty_ = p.group_->second.properties.end();
      } else {
        ++p.groupProperty_;
      }
      break;
    case kPhaseLogger:
      if (skipRest) p.logger_ = logger_.end(); else ++p.logger_;
      break;
    default:
      if (skipRest) p.signals_ = signals_.end(); else ++p.signals_;
      break;
  }
  Settle(p);
}

}  // namespace qlv::logger
