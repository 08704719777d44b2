/*
 * Turns the texts of definitions and answers into numbers, writes numbers as text and builds
 * signal properties. The readers share Typed and differ in the UniValue type that parses the text
 * and in the step that narrows the result.
 */
#include "Numbers.h"

#include <cstdio>

#include "qlv/HiResDateTime.h"
#include "qlv/LoggerProperty.h"
#include "qlv/UniValue.h"

namespace qlv::logger::cmd {

namespace {

UniValue Typed(UniValue::Type type, const std::string& text) {
  UniValue v(type, 0);
  (void)v.Assign(text);  // a refused text leaves the zero of the type
  return v;
}

}  // namespace

uint64_t ReadU64(const std::string& text) { return Typed(UniValue::Type::UInt64, text).asUInt64(); }
// The cast keeps the low half of the 64 bits, so 0x100000001 gives 1; ReadU32 leaves the narrowing
// to asUInt32.
uint32_t ReadU64Low32(const std::string& text) { return static_cast<uint32_t>(ReadU64(text)); }
uint32_t ReadU32(const std::string& text) { return Typed(UniValue::Type::UInt64, text).asUInt32(); }
uint16_t ReadU16(const std::string& text) { return Typed(UniValue::Type::UInt64, text).asUInt16(); }
int32_t ReadI32(const std::string& text) { return Typed(UniValue::Type::Int32, text).asInt32(); }
int32_t ReadU64AsI32(const std::string& text) { return Typed(UniValue::Type::UInt64, text).asInt32(); }
uint64_t ReadI32AsU64(const std::string& text) { return Typed(UniValue::Type::Int32, text).asUInt64(); }
double ReadDouble(const std::string& text) { return Typed(UniValue::Type::Double, text).asDouble(); }

std::string FormatDouble(double v) {
  char buf[64];
  // Six significant digits are kept, so 1234567 becomes 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

std::string Hex(uint64_t v) {
  // Sixteen digits and the terminator fit.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string StripQuotes(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  if (first < last && text[first] == '"') ++first;
  // Tests against the moved start, so a text of one lone double quote loses it once and gives an
  // empty text instead of a negative length.
  if (first < last && text[last - 1] == '"') --last;
  return text.substr(first, last - first);
}

LoggerProperty MakeSignalProperty(const std::string& name, const std::string& text) {
  LoggerProperty p;
  p.SetName(name);
  p.SetKey(name);
  p.SetGroup("cfg");
  p.SetValue(UniValue(text));
  p.SetFlags(LoggerProperty::kNameSet | LoggerProperty::kGroupSet | LoggerProperty::kValueSet |
             LoggerProperty::kSignalDefinition);
  p.SetValueTypeCopy(static_cast<uint32_t>(UniValue::Type::String));
  p.SetMeaningCopy(0);
  HiResDateTime now;
  (void)now.SetNowPrecise();
  p.SetTime(now);
  p.SetDestination(connection::ConnectionType::Generation_2);
  return p;
}

}  // namespace qlv::logger::cmd
