/*
 * Builds the commands that read system, logger and interface properties and turns the answer lines
 * into LoggerProperty objects. ParseProperties hands each line to ParseLine, which derives key,
 * interface id, typed value, flags and group. The interface command knows two kinds of answer: a
 * list that confirms the bound interface while validated_ is false, and property lines once it is
 * true.
 */
#include "qlv/cmd/PropertyCmds.h"

#include "CmdTrace.h"
#include "Numbers.h"
#include "PropertyGroups.h"
#include "Results.h"
#include "qlv/HiResDateTime.h"
#include "qlv/UniValue.h"
#include "qlv/cmd/Meaning.h"

namespace qlv::logger::cmd {

namespace {

constexpr const char* kUnit = "Cmds_Property_Impl";

// The position is checked first because compare throws when it lies beyond the end of the word.
bool MatchesAt(const std::string& word, size_t pos, const char* text, size_t length) {
  return pos <= word.size() && word.compare(pos, length, text) == 0;
}

}  // namespace

// Moves pos past each qualifier and compares the rest as a whole. For "const volatile uint32" pos
// goes from 0 to 6 to 15, and "uint32" gives UInt64. const is looked for before volatile, so the
// reverse order ends as Unknown. The two flags are set but not cleared here; the caller must start
// them as false.
uint32_t ValueTypeFromDecl(const std::string& word, bool* isConst, bool* isVolatile) {
  size_t pos = 0;
  if (MatchesAt(word, pos, "const", 5)) {
    *isConst = true;
    pos += 6;  // the qualifier and one separator character of any kind
  }
  if (MatchesAt(word, pos, "volatile", 8)) {
    *isVolatile = true;
    pos += 9;
  }
  // A qualifier without its separator ("const", "const volatile") leaves
  // the position beyond the word: the type name is then empty.
  const std::string name = pos <= word.size() ? word.substr(pos) : std::string();
  using T = UniValue::Type;
  T type = T::Unknown;
  if (name == "bool") {
    type = T::Bool;
  } else if (name == "string") {
    type = T::String;
  } else if (name == "int32") {
    type = T::Int32;
  } else if (name == "uint8" || name == "uint32" || name == "uint64") {
    // The unsigned widths share one 64-bit type, so the declared width is not kept.
    type = T::UInt64;
  } else if (name == "bytearray") {
    type = T::ByteArray;
  }
  return static_cast<uint32_t>(type);
}

// The tag is the front part of the property key. ParseLine compares a full key that starts with
// the generation 2 tag, so the two texts must stay in step.
const char* GenerationTag(int32_t platformGeneration) {
  switch (platformGeneration) {
    case -1: return "@undefined:";
    case 1: return "@V1(eCos):";
    case 2: return "@V2(Linux):";
    case 3: return "@V3(Quintbox):";
    default: return "@unknown:";
  }
}

void PropertyCmdSlots::FillPropertyGroupMaps() {
  (void)InterfaceGroupTable();
  (void)SystemGroupTable();
}

std::string PropertyCmdSlots::FindGroupOfName(std::string name, int propertyType) const {
  return cmd::FindGroupOfName(name, propertyType);
}

// Drops the filled flag: after a wrong item count the property is unchanged, and only the returned
// warning tells so.
ErrorResult PropertyCmdSlots::ParsePropertyAnswerLine(const AnswerParam& line, LoggerProperty& property) const {
  bool filled = false;
  return ParseLine(line, property, filled);
}

// Works on a local property and moves it out at the end together with filled, so a line with a
// wrong item count leaves the caller's object alone. A value that does not fit its declared type
// still gives a filled property, with a warning as result.
ErrorResult PropertyCmdSlots::ParseLine(const AnswerParam& line, LoggerProperty& property, bool& filled) const {
  filled = false;
  ErrorResult result = OkResult();
  if (line.ItemsFound() != 5) return ItemCountWarning(5, line.ItemsFound(), line.RawText(), kUnit, __LINE__);

  const std::string& path = line.GetItem(0);
  const std::string& name = line.GetItem(1);
  const std::string& typeWord = line.GetItem(2);
  const std::string& meaning = line.GetItem(3);
  const std::string& valueText = line.GetItem(4);

  LoggerProperty p;
  p.SetName(name);
  const std::string key = GenerationTag(platformGeneration_) + KeyPrefix(path) + "." + name;
  p.SetKey(key);
  HiResDateTime now;
  (void)now.SetNowPrecise();
  p.SetTime(now);
  p.SetDestination(connection::ConnectionType::Generation_2);

  UniValue id(UniValue::Type::UInt64, 0);
  // A path that reads as a number gives the id: its low 24 bits go under the prefix 0x02, so 0x15
  // becomes 0x02000015. For another path no id is set.
  if (id.Assign(path)) p.SetInterfaceId(0x02000000u + (id.asUInt32() & 0x00FFFFFFu));

  bool isConst = false;
  bool isVolatile = false;
  UniValue value(ValueTypeFromDecl(typeWord, &isConst, &isVolatile), 0);
  if (!value.Assign(valueText)) {
    const std::string text = "Info : Can't init ValueType'" + typeWord + "' from ValueString'" + valueText +
                             "' -> Changed ValueType to String. (" + line.RawText() + ")";
    result = LineWarning(text, kUnit, __LINE__);
    value.SetString(valueText);
  }
  p.SetValue(value);
  uint32_t flags = p.GetFlags() | LoggerProperty::kValueSet;
  // This one key is read-only whatever its declaration says.
  if (isConst || key == "@V2(Linux):sys.prop.net.activate_config") flags |= LoggerProperty::kReadOnly;
  if (isVolatile) flags |= LoggerProperty::kVolatile;
  p.SetFlags(flags);

  p.SetGroup(FindGroupOfName(name, PropertyType()));
  MarkProperty(p);
  FormatPropertyValue(p, meaning, GetInterfaceKind());
  // The copies are taken after FormatPropertyValue so that they describe the value as it stands in
  // its final form.
  p.SetValueTypeCopy(p.GetValue().GetTypeCode());
  p.SetMeaningCopy(p.GetValue().GetMeaning());

  property = std::move(p);
  filled = true;
  return result;
}

// Returns the last result that is not ok. Warnings count as ok, so a line kept as String is still
// added and its warning stays in the trace.
ErrorResult PropertyCmdSlots::ParseProperties(const Answer& answer, std::vector<LoggerProperty>& out) const {
  ErrorResult result = OkResult();
  for (const AnswerParam& line : answer.Lines()) {
    LoggerProperty property;
    bool filled = false;
    ErrorResult r = ParseLine(line, property, filled);
    if (!r.IsOk()) {
      result = r;
    } else if (filled) {
      // A line that could not be read (wrong item count) adds nothing: an
      // empty property would have no name to be filed under.
      out.push_back(std::move(property));
    }
  }
  return result;
}

bool ReadSysInfo_Impl2::BuildCommand(std::string& cmdText, unsigned step) {
  if (step != 0) return false;
  cmdText = "sys.prop.all";
  return true;
}

bool ReadLogInfo_Impl2::BuildCommand(std::string& cmdText, unsigned step) {
  if (step != 0) return false;
  cmdText = "log.prop";
  return true;
}

bool ReadIfInfo_Impl2::BuildCommand(std::string& cmdText, unsigned step) {
  if (step != 0) return false;
  // Switches ParseAnswer from the interface list to property lines, so it has to happen before the
  // answer to this command is parsed.
  validated_ = true;
  if (data_ == nullptr || data_->pIf == nullptr) {
    trace::Assert("pIf != NULL", kUnit, __LINE__);
    return false;
  }
  // The handle is the low 15 bits of the type id: 0x02000015 gives "if.0x15.prop".
  cmdText = "if.0x" + Hex(data_->pIf->GetTypeId() & 0x7FFFu) + ".prop";
  return true;
}

int ReadIfInfo_Impl2::GetInterfaceKind() const {
  // Kind 0 is handed to the value formatting when no interface is bound.
  if (data_ == nullptr || data_->pIf == nullptr) return 0;
  return static_cast<int>(qlv::Msg::intern::GetInterfaceType(data_->pIf->GetTypeId()));
}

ErrorResult ReadIfInfo_Impl2::ParseAnswer(const Answer& answer) {
  if (validated_) return ParseProperties(answer, data_->properties);

  // The answer lists the logger's interfaces: confirm the bound one.
  const LgInterface* itf = data_ != nullptr ? data_->pIf : nullptr;
  bool found = false;
  for (const AnswerParam& line : answer.Lines()) {
    if (line.ItemsFound() != 3) {
      (void)ItemCountWarning(3, line.ItemsFound(), line.RawText(), kUnit, __LINE__);
      // A bad line is skipped so that a later one can still confirm the interface.
      continue;
    }
    UniValue handle(UniValue::Type::UInt64, 0);
    if (!handle.Assign(line.GetItem(0))) {
      trace::Info("%s", ("Error : Decoding Interface-Hdl '" + line.GetItem(0) + "'. Can't Validate selected Interface")
                            .c_str());
      trace::Assert("0", kUnit, __LINE__);
      continue;
    }
    // Compares the same 15 bits that BuildCommand writes into the command.
    if (itf != nullptr && handle.asUInt32() == (itf->GetTypeId() & 0x7FFFu)) found = true;
  }
  // Set whatever the outcome, so the next answer is read as properties and not as a list.
  validated_ = true;
  if (found) return OkPropertyResult();
  const std::string text =
      itf != nullptr ? "Error : Found no matching Interface with Hdl='" +
                           std::to_string(static_cast<int32_t>(itf->GetTypeId())) + "' an Name='" + itf->GetName() +
                           "'"
                     : std::string("Error : Found no matching Interface with Hdl='Undefined'");
  trace::Info("%s", text.c_str());
  ErrorResult r = MakeResult(kGroupCommandObj, kCodeProtocolErr, text, kSeverityError);
  trace::Assert("0", kUnit, __LINE__);
  return r;
}

}  // namespace qlv::logger::cmd
