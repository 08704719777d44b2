// The three property queries of the logger's text protocol: system
// ("sys.prop.all"), logger ("log.prop") and interface ("if.0x<n>.prop")
// properties. Each answer has one five-item data line (code 113) per
// property: path, name, value type, meaning, value. ParseAnswer turns every
// line into a typed, keyed and grouped LoggerProperty appended to the
// caller's data object.
//
// The recorded configuration decoder uses these parsers without Init, so
// the platform generation stays -1 and every key carries "@undefined:".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qlv/LgInterface.h"
#include "qlv/LoggerProperty.h"
#include "qlv/cmd/Cmd2Base.h"

namespace qlv::logger::cmd {

// Reads a value-type word: an optional "const" and one separator character,
// an optional "volatile" and one separator character, then the type name
// ("bool", "string", "int32", "uint8", "uint32", "uint64", "bytearray").
// Sets *isConst / *isVolatile when present (never clears them) and returns
// the UniValue type number; any other name, the empty one included, gives
// Unknown (1). Never throws: "const" alone reads as an empty type name.
uint32_t ValueTypeFromDecl(const std::string& word, bool* isConst, bool* isVolatile);

// "@undefined:", "@V1(eCos):", "@V2(Linux):", "@V3(Quintbox):" or "@unknown:".
const char* GenerationTag(int32_t platformGeneration);

struct ReadSysInfo_Data {
  void Clear() { properties.clear(); }
  std::vector<LoggerProperty> properties;
};

struct ReadLogInfo_Data {
  void Clear() { properties.clear(); }
  std::vector<LoggerProperty> properties;
};

struct ReadIfInfo_Data {
  void Clear() { properties.clear(); }
  std::vector<LoggerProperty> properties;
  // The interface the command is about; set by BindData, valid while the
  // command lives.
  const LgInterface* pIf = nullptr;
};

// What differs between the three commands, and the line parser they share.
class PropertyCmdSlots {
 public:
  virtual int GetInterfaceKind() const = 0;
  virtual std::string KeyPrefix(const std::string& path) const = 0;
  virtual void MarkProperty(LoggerProperty& property) const = 0;
  virtual int PropertyType() const = 0;

  // Turns one property line into `property`. A line without exactly five
  // items gives a Warning and leaves `property` alone; a value that does not
  // fit its declared type is kept as a String, also with a Warning.
  ErrorResult ParsePropertyAnswerLine(const AnswerParam& line, LoggerProperty& property) const;
  std::string FindGroupOfName(std::string name, int propertyType) const;

  int32_t PlatformGeneration() const { return platformGeneration_; }

 protected:
  PropertyCmdSlots() { FillPropertyGroupMaps(); }
  ~PropertyCmdSlots() = default;
  // Makes sure the interface and system group tables are built. They never
  // change, so one pair, built on first use under the thread-safe
  // initialisation of function-local statics, serves every command object
  // (rather than 353 entries built anew per recorded message).
  static void FillPropertyGroupMaps();
  // Appends a property for every good line; returns the last failure.
  ErrorResult ParseProperties(const Answer& answer, std::vector<LoggerProperty>& out) const;

  int32_t platformGeneration_ = -1;

 private:
  // As ParsePropertyAnswerLine; `filled` tells whether `property` was set.
  ErrorResult ParseLine(const AnswerParam& line, LoggerProperty& property, bool& filled) const;
};

template <class T>
class ReadPropBase_Impl2 : public Cmd_Impl2_Base<T>, public PropertyCmdSlots {
 public:
  ErrorResult Init(IInterpreter* interpreter) override {
    platformGeneration_ = interpreter->GetRawVersion();
    return OkPropertyResult();
  }
  ErrorResult ParseAnswer(const Answer& answer) override { return ParseProperties(answer, this->data_->properties); }
  ErrorResult OnEndCode(const int& /*code*/) override { return ErrorResult(); }

 protected:
  // Group 7, code 0, severity Error: a success because the code is 0.
  static ErrorResult OkPropertyResult() {
    ErrorResult r;
    r.Set(kGroupCommandObj, 0, std::string(), kSeverityError);
    return r;
  }
};

class ReadSysInfo_Impl2 : public ReadPropBase_Impl2<ReadSysInfo_Data> {
 public:
  bool BuildCommand(std::string& cmdText, unsigned step) override;
  int GetInterfaceKind() const override { return 0; }
  std::string KeyPrefix(const std::string& path) const override { return "sys.prop." + path; }
  void MarkProperty(LoggerProperty& property) const override { property.AddFlags(LoggerProperty::kSystemProperty); }
  int PropertyType() const override { return 2; }
};

class ReadLogInfo_Impl2 : public ReadPropBase_Impl2<ReadLogInfo_Data> {
 public:
  bool BuildCommand(std::string& cmdText, unsigned step) override;
  int GetInterfaceKind() const override { return 0; }
  std::string KeyPrefix(const std::string& /*path*/) const override { return "log.prop"; }
  void MarkProperty(LoggerProperty& property) const override { property.AddFlags(LoggerProperty::kLoggerProperty); }
  int PropertyType() const override { return 5; }
};

class ReadIfInfo_Impl2 : public ReadPropBase_Impl2<ReadIfInfo_Data> {
 public:
  explicit ReadIfInfo_Impl2(const LgInterface& itf) : interface_(itf) {}

  ErrorResult Init(IInterpreter* interpreter) override {
    validated_ = false;
    return ReadPropBase_Impl2::Init(interpreter);
  }
  // Before validation the answer is read as the logger's interface list
  // (three-item lines) to confirm the bound interface; afterwards as
  // property lines.
  ErrorResult ParseAnswer(const Answer& answer) override;
  // Marks the interface validated, then builds "if.0x<n>.prop".
  bool BuildCommand(std::string& cmdText, unsigned step) override;
  void BindData() override { data_->pIf = &interface_; }

  int GetInterfaceKind() const override;
  std::string KeyPrefix(const std::string& path) const override { return "if." + path + ".prop"; }
  void MarkProperty(LoggerProperty& property) const override {
    property.AddFlags(LoggerProperty::kInterfaceProperty);
  }
  int PropertyType() const override { return 3; }

  bool Validated() const { return validated_; }
  const LgInterface& Interface() const { return interface_; }

 private:
  LgInterface interface_;
  bool validated_ = false;
};

}  // namespace qlv::logger::cmd
