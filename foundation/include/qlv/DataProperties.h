// DataProperties: everything a recording says about the logger that made
// it: its signal definitions, system properties, logger properties and, per
// interface, that interface's properties with its descriptor (LgInterface),
// plus copies of the recorded messages those properties came from.
//
// All properties of one DataProperties belong to one platform generation
// (the destination, fixed by the first add). Every add copies the property;
// nothing is kept by reference. Properties only accumulate: the clear
// operations remove whole sets.
//
// Property sets are ordered by name, descending by unsigned bytes, with
// "sigdef_table" after every other name; interface groups by the
// descriptor's TypeId as a signed number. A name occurs once per set.
//
// While Accept walks the data it is read-only: the clear operations and
// the emptying step of CopyFrom then refuse, so a visitor may call back into
// the same object without pulling the data from under the walk. Adds and
// updates during a walk are safe.
//
// No locking: one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "qlv/LgInterface.h"
#include "qlv/LoggerMessage.h"
#include "qlv/LoggerProperty.h"
#include "qlv/MsgUtils.h"

namespace qlv::logger {

// The visitor of DataProperties::Accept. Each visit gets its own copy of
// the property; answering false ends the walk.
class PropertyBagVisitor_If {
 public:
  virtual ~PropertyBagVisitor_If() = default;
  virtual bool VisitSignal(LoggerProperty& property) = 0;
  virtual bool VisitSystemProperty(LoggerProperty& property) = 0;
  virtual bool VisitLoggerProperty(LoggerProperty& property) = 0;
  virtual bool VisitInterfaceProperty(const LgInterface& iface, LoggerProperty& property) = 0;
  virtual void BeginInterface(const LgInterface& /*iface*/) {}
  virtual void EndInterface(const LgInterface& /*iface*/) {}
};

class DataProperties {
 public:
  // Descending by name (unsigned bytes; a prefix is lower), "sigdef_table"
  // last.
  struct PropertyOrder {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using PropertySet = std::map<std::string, LoggerProperty, PropertyOrder>;
  struct InterfaceGroup {
    PropertySet properties;
    LgInterface descriptor;
  };
  // Keyed by the descriptor's TypeId as a signed number.
  using GroupSet = std::map<int32_t, InterfaceGroup>;

  // The five message lists.
  enum class MessageList { Signals = 0, SystemProps = 1, LoggerProps = 2, InterfaceProps = 3, Other = 4 };
  using Messages = std::deque<CLoggerMessage>;

  // Phases of a Position, in walk order: system, interface, logger, signals.
  static constexpr int kPhaseSystem = 2;
  static constexpr int kPhaseInterface = 3;
  static constexpr int kPhaseLogger = 5;
  static constexpr int kPhaseSignals = 4;

  // A position over every property: the system properties, each interface
  // group's properties in group order, the logger properties, the signals.
  // Valid while the DataProperties lives and is not cleared.
  class Position {
   public:
    bool AtEnd() const;
    // The current property; null at the end.
    const LoggerProperty* Current() const;
    // The descriptor of the current group in the interface phase, else null.
    const LgInterface* Interface() const;
    int Phase() const { return phase_; }

   private:
    friend class DataProperties;
    const DataProperties* owner_ = nullptr;
    PropertySet::const_iterator system_, logger_, signals_, groupProperty_;
    GroupSet::const_iterator group_;
    int phase_ = kPhaseSignals;
  };

  // Empty sets and lists, destination -1, not read-only.
  DataProperties() = default;
  DataProperties(const DataProperties&) = delete;
  DataProperties& operator=(const DataProperties&) = delete;
  // Moves leave Positions into the source invalid; never move a
  // DataProperties that Accept is walking.
  DataProperties(DataProperties&&) = default;
  DataProperties& operator=(DataProperties&&) = default;
  ~DataProperties() = default;

  // The destination rule of every add: a type above 4 (as unsigned, so
  // also every negative one) is an assertion report and false; the first
  // valid type becomes the destination; a later different one is an
  // assertion report and false.
  bool CheckConnectionType(connection::ConnectionType type);
  connection::ConnectionType GetDestination() const { return destination_; }

  // Add a copy; false for a wrong destination, a property without a name
  // (traced) or a name already in the set (the stored one stays).
  bool AddSignal(const LoggerProperty& property);
  bool AddSystemProp(const LoggerProperty& property);
  bool AddLoggerProp(const LoggerProperty& property);
  // Adds to the group of iface's TypeId, making the group (with a copy of
  // iface; renamed from its id when the destination is Generation_1) when
  // there is none. The properties "name", "alias", "bus_id",
  // "client_defined_info" and "enable" with a value also set the group
  // descriptor's Name, Alias, BusId and enabled flag.
  bool AddInterfaceProp(const LgInterface& iface, const LoggerProperty& property);

  // Replace the value of the stored property of that name: converted into
  // the stored type with UniValue::Assign when the argument has a value,
  // cleared (with its value flag) when it has none. False for a destination
  // other than the data's (also while it is unset), an unknown name, a
  // read-only stored property (not for interface properties) or a refused
  // conversion.
  bool UpdateSignal(const LoggerProperty& property);
  bool UpdateSystemProp(const LoggerProperty& property);
  bool UpdateLoggerProp(const LoggerProperty& property);
  bool UpdateInterfaceProp(const LgInterface& iface, const LoggerProperty& property);

  bool HasSignal(const std::string& name) const;
  bool HasSystemProp(const std::string& name) const;
  bool HasLoggerProp(const std::string& name) const;
  // Some group whose id has this kind and instance holds the name.
  bool HasInterfaceProp(InterfaceType type, uint32_t instance, const std::string& name) const;
  bool HasInterfacePropById(const LgInterface& iface, const std::string& name) const;

  // Found: `out` becomes a copy of the stored property, true. Otherwise
  // `out` is untouched, false.
  bool GetSystemProp(const std::string& name, LoggerProperty& out) const;
  bool GetInterfaceProp(InterfaceType type, uint32_t instance, const std::string& name, LoggerProperty& out) const;

  // Empty one set (or all groups) and its message list; refused (false)
  // while Accept walks the data. The destination stays.
  bool ClearSignals();
  bool ClearSystemProps();
  bool ClearLoggerProps();
  bool ClearInterfaceProps();
  // Empties the list of other messages.
  bool ClearMessages();
  // Everything; false and nothing changed while Accept walks the data.
  bool Clear();

  // Adds copies of everything of `other` (whose destination must pass the
  // destination rule). Unless read-only, everything is emptied first. False
  // when any add failed, or when read-only.
  bool CopyFrom(const DataProperties& other);

  // Signals; each interface group (BeginInterface, its properties with
  // "passive" and then "enable" held back to the end, EndInterface); logger
  // properties; system properties. Read-only during the walk, also when a
  // visitor throws.
  void Accept(PropertyBagVisitor_If& visitor);
  bool IsReadOnly() const { return walking_ > 0; }

  // Properties in all sets and groups.
  size_t Count() const;

  Position Begin() const;
  // Moves to the next property; with skipRest the rest of the current phase
  // (in the interface phase: of the current group) is passed over.
  void Next(Position& position, bool skipRest = false) const;

  // Appends a copy of a recorded message (may throw as the message's copy
  // does).
  void AddMessage(MessageList list, const CLoggerMessage& message);
  const Messages& GetMessages(MessageList list) const { return messages_[static_cast<int>(list)]; }

  const PropertySet& Signals() const { return signals_; }
  const PropertySet& SystemProps() const { return system_; }
  const PropertySet& LoggerProps() const { return logger_; }
  const GroupSet& InterfaceGroups() const { return groups_; }

 private:
  bool AddTo(PropertySet& set, const LoggerProperty& property, const char* operation);
  bool UpdateIn(PropertySet& set, const LoggerProperty& property, bool honourReadOnly, const char* operation);
  bool CheckUpdateDestination(connection::ConnectionType type) const;
  const InterfaceGroup* FindGroup(InterfaceType type, uint32_t instance, const std::string& name) const;
  void Settle(Position& position) const;

  PropertySet signals_;
  PropertySet system_;
  PropertySet logger_;
  GroupSet groups_;
  Messages messages_[5];
  connection::ConnectionType destination_ = connection::ConnectionType::Invalid;
  int walking_ = 0;  // nesting depth of Accept
};

}  // namespace qlv::logger
