// ConfigReader: copies the interface settings of a recording's
// DataProperties into the BLF writer's interface table (bus id, alias,
// description), which gives the BLF channels their bus ids. Built on the
// stack for one DataProperties::Accept walk; the visitor empties
// Config.Interfaces just before the walk.
#pragma once

#include "qlv/BlfWriterConfig.h"
#include "qlv/DataProperties.h"

namespace qlv {

class ConfigReader : public logger::PropertyBagVisitor_If {
 public:
  // config must outlive the reader.
  explicit ConfigReader(BlfWriterConfig* config) : config_(config) {}
  ~ConfigReader() override = default;

  // Ignored; the walk goes on.
  bool VisitSignal(logger::LoggerProperty& property) override;
  bool VisitSystemProperty(logger::LoggerProperty& property) override;
  bool VisitLoggerProperty(logger::LoggerProperty& property) override;
  // Adds the interface to the table (once per TypeId) and applies
  // "bus_id" (a value with non-empty text), "alias" and "description" (a
  // value). Always true. A property without a name throws as
  // LoggerProperty::GetName does.
  bool VisitInterfaceProperty(const logger::LgInterface& iface, logger::LoggerProperty& property) override;

 private:
  BlfWriterConfig* config_;
};

}  // namespace qlv
