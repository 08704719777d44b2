/*
 * Merges visited interface properties into the configuration's interface table, keyed by type id;
 * the other visits return true and change nothing.
 */
#include "qlv/ConfigReader.h"

namespace qlv {

bool ConfigReader::VisitSignal(logger::LoggerProperty& /*property*/) { return true; }

bool ConfigReader::VisitSystemProperty(logger::LoggerProperty& /*property*/) { return true; }

bool ConfigReader::VisitLoggerProperty(logger::LoggerProperty& /*property*/) { return true; }

bool ConfigReader::VisitInterfaceProperty(const logger::LgInterface& iface, logger::LoggerProperty& property) {
  // The first descriptor of an id stays; the properties below update it.
  logger::LgInterface& entry = config_->Interfaces.emplace(iface.GetTypeId(), iface).first->second;
  const std::string& name = property.GetName();
  if (name == "bus_id") {
    // An empty text counts as not set: the entry keeps the bus id it has.
    if (property.HasValue() && !property.GetValue().asString().empty()) {
      entry.SetBusId(property.GetValue().asInt32());
    }
  } else if (name == "alias") {
    // Unlike for the bus id, an empty text is stored and replaces the earlier alias.
    if (property.HasValue()) entry.SetAlias(property.GetValue().asString());
  } else if (name == "description") {
    if (property.HasValue()) entry.SetDescription(property.GetValue().asString());
  }
  // Other names change no field, but their interface has still been entered above.
  return true;
}

}  // namespace qlv
