/*
 * Converts a signal definition to and from two text forms, one with entries between '|' characters
 * and one in braces, and wraps the text in a property. ToString chooses the form by its argument,
 * FromString by the first character. Both readers share the Apply helpers, so source, offset,
 * datatype and signame are read alike in either form. Several keys can set the same field, which
 * makes the order of applying them matter. A reader returns true from a count of eight on, but the
 * fields it has read stay set in either case.
 */
#include "qlv/cmd/SignalDefinition.h"

#include <stdexcept>

#include "Numbers.h"
#include "qlv/StringHelpers.h"
#include "qlv/cmd/KeyValueParser.h"

namespace qlv::logger::cmd::signal {

namespace {

using qlv::Msg::intern::GetInstIdGen2;
using qlv::Msg::intern::GetInterfaceTypeGen2;
using qlv::Msg::intern::InterfaceTypeFromName;
using qlv::Msg::intern::InterfaceTypeName;
using qlv::Msg::intern::MakeInterfaceNumberGen2;

int KindNumber(InterfaceType kind) { return static_cast<int>(kind); }

// 1 << (instance - 1) for instances 1..32; no bit for anything else (a
// recorded number may name an instance the mask cannot hold).
uint32_t InstanceBit(uint32_t instance) { return instance >= 1 && instance <= 32 ? 1u << (instance - 1) : 0u; }

// Sets kind and mask from a generation-2 interface number.
void SetInterfaceFromNumber(SignalDefinition& d, uint64_t number) {
  // The prefix is lost again in the cast to 16 bits, so kind and instance depend only on the bits
  // that kNumberMask keeps.
  const TypeId id = 0x02000000u + static_cast<uint32_t>(number & 0x00FFFFFFu);
  const auto n = static_cast<uint16_t>(id & qlv::Msg::intern::kNumberMask);
  d.interfaceKind = GetInterfaceTypeGen2(n);
  d.interfaceMask = InstanceBit(GetInstIdGen2(n));
}

// The change is one-way: a name read back from the braced form keeps its underscores.
std::string ReplaceBlanks(const std::string& text) { return qlv::ReplaceAll(text, " ", "_"); }

std::string Coefficients(const std::array<double, 3>& c) {
  std::string out = FormatDouble(c[0]);
  // Drops zeros at the end but keeps those in between: 1, 0, 2 stays "1,0,2", while 1, 0, 0
  // becomes "1" and three zeros become "0".
  const int count = c[2] != 0.0 ? 3 : (c[1] != 0.0 ? 2 : 1);
  for (int i = 1; i < count; ++i) out += "," + FormatDouble(c[static_cast<size_t>(i)]);
  return out;
}

// Reads up to three elements of a list text into `out`; missing elements
// keep their value.
void ReadCoefficients(const std::string& listText, std::array<double, 3>& out) {
  KeyValueParser p(listText);
  (void)p.parse();  // a malformed list yields fewer elements
  const auto list = p.getList();
  for (size_t i = 0; i < list.size() && i < out.size(); ++i) out[i] = ReadDouble(list[i]);
}

// "signame" of both text forms: "<frame>.<signal>" splits at its last dot;
// without a dot the whole name is the signal alias and the frame alias stays.
void ApplySigName(const std::string& value, std::string& frameAlias, std::string& signalAlias) {
  const std::string name = StripQuotes(value);
  // "A.B.Speed" gives the frame alias "A.B" and the signal alias "Speed".
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    signalAlias = name;
  } else {
    frameAlias = name.substr(0, dot);
    signalAlias = name.substr(dot + 1);
  }
}

}  // namespace

// Only the coefficients decide. A range with limits but no coefficient counts as unused, and
// ToBracedString leaves it out.
bool SignalRange::InUse() const {
  for (double c : num)
    if (c != 0.0) return true;
  for (double c : den)
    if (c != 0.0) return true;
  return false;
}

// Changes the argument in place and also returns its new content. Only spaces are removed, tabs
// stay, and a text of spaces alone becomes empty.
std::string SignalDefinition::TrimBlanks(std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) {
    text.clear();
    return text;
  }
  const size_t last = text.find_last_not_of(' ');
  text = text.substr(first, last - first + 1);
  return text;
}

std::string SignalDefinition::ToString(int form) const {
  switch (form) {
    case kFormPipe: return ToPipeString();
    case kFormBraced: return ToBracedString();
    // An unknown form gives an empty text, which ToProperty then stores as the value.
    default: return std::string();
  }
}

std::string SignalDefinition::ToPipeString() const {
  uint32_t instance = 0;
  // This form names a single interface, so only the lowest bit of the mask is written: 0x6 gives
  // instance 2. An empty mask gives instance 0.
  for (uint32_t n = 0; n < 32; ++n) {
    if (interfaceMask & (1u << n)) {
      instance = n + 1;
      break;
    }
  }
  // Records built from recorded input may name a kind or instance that has no
  // generation-2 number (MOST without sub-kind, an unknown bus); the numbering
  // reports it, and the record is written with the number 0 rather than
  // failing as a whole.
  uint16_t number = 0;
  try {
    number = MakeInterfaceNumberGen2(InterfaceDesc{interfaceKind, instance, 0});
  } catch (const char*) {
    number = 0;
  }
  std::string out;
  out += "|source=if://0x" + Hex(number);
  out += "|frameid=0x" + Hex(frameId);
  // One non-zero value is enough to write both, so mask and pattern appear as a pair.
  if (mask != 0 || pattern != 0) {
    out += "|relevant_mask=0x" + Hex(mask);
    out += "|relevant_pattern=0x" + Hex(pattern);
  }
  // The reverse of ApplyOffset: start bit 805 becomes "100.5".
  out += "|offset=" + std::to_string(startBit / 8) + "." + std::to_string(startBit % 8);
  out += "|lenbits=" + std::to_string(length);
  out += "|framealias=\"" + frameAlias + "\"";
  out += "|signalalias=\"" + signalAlias + "\"";
  // Any byte order other than 0 is written as big-endian.
  out += "|datatype=" + dataType + (byteOrder != 0 ? "_BE" : "_LE");
  out += "|timeoutms=" + std::to_string(timeout);
  out += "|";
  return out;
}

std::string SignalDefinition::ToBracedString() const {
  const int kind = KindNumber(interfaceKind);
  std::string out = "{version=V2";
  out += ",signame=";
  if (!frameAlias.empty()) out += ReplaceBlanks(frameAlias) + ".";
  out += ReplaceBlanks(signalAlias);
  out += ",datatype=" + dataType;
  // The length is rounded up to the next usual width, so 12 bits of "uint" become "uint16"; the
  // exact number follows in the length key. A type that already has its width, as after reading
  // this form, matches neither word and is not extended again.
  if (dataType == "int" || dataType == "uint") {
    out += length <= 8 ? "8" : length <= 16 ? "16" : length <= 32 ? "32" : "64";
  }
  out += ",byteorder=" + std::to_string(byteOrder);
  out += ",length=" + std::to_string(length);
  out += ",startbit=" + std::to_string(startBit);
  out += ",bustype=";
  out += (kind >= 1 && kind <= 26) ? InterfaceTypeName(interfaceKind, true) : "Unknown";
  out += ",if-id-mask=0x" + Hex(interfaceMask);
  // The only way this form can carry a mask offset, as the plain mask and pattern keys have no
  // place for it.
  const auto maskExt = [&] {
    return ",mask_ext=[{mask=0x" + Hex(mask) + ",pattern=0x" + Hex(pattern) + ",offset=" + std::to_string(maskOffset) +
           "}]";
  };
  // The kind decides how the mask is written. The first group uses the plain keys unless there is
  // an offset, kind 2 always uses mask_ext and adds cycle and channel, and other kinds write no
  // mask.
  switch (kind) {
    case 1: case 6: case 11: case 21: case 22:
      if (maskOffset == 0) {
        out += ",mask=0x" + Hex(mask) + ",pattern=0x" + Hex(pattern);
      } else {
        out += maskExt();
      }
      break;
    case 2:
      out += maskExt();
      out += ",cycleoffset=" + std::to_string(cycleOffset);
      out += ",cyclerepetition=" + std::to_string(cycleRepetition);
      // The reader turns 1 back into 'A' and other numbers into 'B'.
      out += ",channel=" + std::string(channel == 'A' ? "1" : "2");
      break;
    default:
      break;
  }
  // These two kinds are identified by an address in place of a frame id.
  if (kind == 21 || kind == 22) {
    out += ",address=0x" + Hex(address);
  } else {
    out += ",frame-id=0x" + Hex(frameId);
  }
  out += ",frametype=std";
  out += ",interval=" + std::to_string(timeout);
  out += ",metaInfoSignal=" + std::string(metaInfoSignal ? "1" : "0");
  if (!physUnit.empty()) out += ",PhysUnit=" + physUnit;
  bool first = true;
  for (const auto& r : ranges) {
    if (!r.InUse()) continue;
    // The list is opened by the first used range and closed below only if it was opened; without a
    // used range the key is missing altogether.
    out += first ? ",ranges=[" : ",";
    first = false;
    out += "{";
    // Limits that are both 0 are left out; if one differs from 0, both are written.
    if (r.min != 0.0 || r.max != 0.0) out += "min=" + FormatDouble(r.min) + ",max=" + FormatDouble(r.max) + ",";
    out += "num=[" + Coefficients(r.num) + "],den=[" + Coefficients(r.den) + "]}";
  }
  if (!first) out += "]";
  // Writes back the keys FromBracedString did not know, so they survive reading and writing.
  for (const auto& [key, value] : extraKeys) out += "," + key + "=" + value;
  out += "}";
  return out;
}

// The caller has to rule out an empty text, which throws. Only the very first character is looked
// at, so a blank before the brace selects the pipe form.
bool SignalDefinition::FromString(std::string text) {
  if (text.empty()) throw std::out_of_range("invalid string position");
  return text[0] == '{' ? FromBracedString(text) : FromPipeString(text);
}

void SignalDefinition::ApplySource(const std::string& value) {
  interfaceByName = 0;
  if (value.find("if://") == std::string::npos) return;
  SetInterfaceFromNumber(*this, ReadU64(value.size() > 5 ? value.substr(5) : std::string()));
  valuesValid = false;
  dataType = "uint";
  byteOrder = 1;
}

void SignalDefinition::ApplyOffset(const std::string& value) {
  // "byte.bit". The byte number may have any number of digits: a signal at
  // byte 100 or beyond is as valid as one below it.
  const size_t dot = value.find('.');
  // Without a dot or a byte part the start bit keeps its value.
  if (dot == std::string::npos || dot == 0) return;
  startBit = ReadU64Low32(value.substr(0, dot)) * 8u + ReadU64Low32(value.substr(dot + 1));
}

// "uint_LE" gives "uint" and byte order 0. Without a suffix the byte order stays as it is, since
// the braced form has its own key for it.
void SignalDefinition::ApplyDataType(const std::string& value) {
  size_t at = value.rfind("_LE");
  if (at != std::string::npos) {
    byteOrder = 0;
    dataType = value.substr(0, at);
    return;
  }
  at = value.rfind("_BE");
  if (at != std::string::npos) {
    byteOrder = 1;
    dataType = value.substr(0, at);
    return;
  }
  dataType = value;
}

bool SignalDefinition::FromBracedString(const std::string& text) {
  KeyValueParser parser(text);
  (void)parser.parse();  // a malformed text simply yields fewer pairs

  // Keys listed here are taken from the parser before the rest goes to extraKeys, so a new key
  // needs both an entry here and a call below. version and frametype are taken but not applied:
  // ToBracedString writes fixed texts for them, and as extra keys they would appear twice.
  static const char* const kKeys[] = {
      "version", "source",  "bustype",  "if-id-mask",     "frametype", "frame-id",  "address",
      "framealias", "signalalias", "signame", "length",   "startbit",  "offset",    "datatype",
      "byteorder", "interval", "mask", "pattern", "metaInfoSignal", "ranges", "PhysUnit",
      "channel", "cycleoffset", "cyclerepetition", "mask_ext"};
  std::map<std::string, std::string> known;
  for (const char* key : kKeys) known[key] = parser.takeValue(key);
  extraKeys = parser.getMap();

  int counted = 0;
  // Applies and counts a key only when its value is not empty, so a missing key leaves its field
  // alone.
  auto value = [&](const char* key, auto&& apply) {
    const std::string& v = known[key];
    if (v.empty()) return;
    apply(v);
    ++counted;
  };
  // The order of these calls decides, not the order in the text. source comes first because it
  // resets type and byte order; after it bustype overrides the kind, signame the aliases, offset
  // the start bit and byteorder the suffix of the data type.
  value("source", [&](const std::string& v) { ApplySource(v); });
  value("bustype", [&](const std::string& v) {
    interfaceByName = 1;
    interfaceKind = InterfaceTypeFromName(v.c_str());
    if (KindNumber(interfaceKind) < 0) interfaceKind = InterfaceType::None;
    valuesValid = false;
  });
  value("if-id-mask", [&](const std::string& v) { interfaceMask = ReadU64Low32(v); });
  value("frame-id", [&](const std::string& v) { frameId = ReadU64Low32(v); });
  value("address", [&](const std::string& v) { address = ReadU64(v); });
  value("framealias", [&](const std::string& v) { frameAlias = StripQuotes(v); });
  value("signalalias", [&](const std::string& v) { signalAlias = StripQuotes(v); });
  value("signame", [&](const std::string& v) { ApplySigName(v, frameAlias, signalAlias); });
  value("length", [&](const std::string& v) { length = ReadU32(v); });
  value("startbit", [&](const std::string& v) { startBit = ReadU32(v); });
  value("offset", [&](const std::string& v) { ApplyOffset(v); });
  value("datatype", [&](const std::string& v) { ApplyDataType(v); });
  value("byteorder", [&](const std::string& v) { byteOrder = ReadI32(v); });
  value("interval", [&](const std::string& v) { timeout = ReadU32(v); });
  value("mask", [&](const std::string& v) { mask = ReadU64(v); });
  value("pattern", [&](const std::string& v) { pattern = ReadU64(v); });
  value("metaInfoSignal", [&](const std::string& v) { metaInfoSignal = ReadU64(v) != 0; });
  value("PhysUnit", [&](const std::string& v) { physUnit = v; });
  value("channel", [&](const std::string& v) { channel = ReadU64(v) == 1 ? 'A' : 'B'; });
  value("cycleoffset", [&](const std::string& v) { cycleOffset = ReadU16(v); });
  value("cyclerepetition", [&](const std::string& v) { cycleRepetition = ReadU16(v); });
  value("mask_ext", [&](const std::string& v) {
    KeyValueParser list(v);
    (void)list.parse();
    // There is one mask, pattern and offset, so with several elements the last one that names a
    // part wins.
    for (const std::string& element : list.getList()) {
      KeyValueParser obj(element);
      (void)obj.parse();
      std::string s = obj.getValue("mask");
      if (!s.empty()) mask = ReadU64(s);
      s = obj.getValue("pattern");
      if (!s.empty()) pattern = ReadU64(s);
      s = obj.getValue("offset");
      if (!s.empty()) maskOffset = ReadU64Low32(s);
    }
  });
  value("ranges", [&](const std::string& v) {
    KeyValueParser list(v);
    (void)list.parse();
    const auto elements = list.getList();
    // Elements beyond the size of the array are ignored. Limits are overwritten for each element
    // read, while coefficients missing from a list keep their former value.
    for (size_t i = 0; i < elements.size() && i < ranges.size(); ++i) {
      KeyValueParser obj(elements[i]);
      (void)obj.parse();
      ranges[i].min = ReadDouble(obj.getValue("min"));
      ranges[i].max = ReadDouble(obj.getValue("max"));
      ReadCoefficients(obj.getValue("num"), ranges[i].num);
      ReadCoefficients(obj.getValue("den"), ranges[i].den);
    }
  });
  return counted >= 8;
}

// Applies the segments in the order of the text, so of two keys for one field the later wins. A
// source behind datatype would reset the type again. Unknown keys are dropped here, while the
// braced form keeps them.
bool SignalDefinition::FromPipeString(const std::string& text) {
  qlv::StringSplitter splitter(text, false);
  const int segments = splitter.Count();
  for (int i = 0; i < segments; ++i) {
    const std::string segment = splitter.Token(i);
    const size_t eq = segment.find('=');
    if (eq == std::string::npos) continue;
    std::string key = segment.substr(0, eq);
    std::string v = segment.substr(eq + 1);
    // Blanks around the name would otherwise keep " frameid " from matching.
    TrimBlanks(key);
    TrimBlanks(v);
    if (key == "source") {
      ApplySource(v);
    } else if (key == "bustype") {
      interfaceByName = 1;
      interfaceKind = InterfaceTypeFromName(v.c_str());
      if (KindNumber(interfaceKind) < 0) interfaceKind = InterfaceType::None;
      valuesValid = false;
    } else if (key == "if-id-mask") {
      interfaceMask = ReadU64Low32(v);
    } else if (key == "address") {
      address = ReadU64(v);
    } else if (key == "framealias") {
      frameAlias = StripQuotes(v);
    } else if (key == "signalalias") {
      signalAlias = StripQuotes(v);
    } else if (key == "signame") {
      ApplySigName(v, frameAlias, signalAlias);
    } else if (key == "startbit") {
      startBit = ReadU32(v);
    } else if (key == "offset") {
      ApplyOffset(v);
    } else if (key == "datatype") {
      ApplyDataType(v);
    } else if (key == "byteorder") {
      byteOrder = ReadI32(v);
    } else if (key == "metaInfoSignal") {
      metaInfoSignal = ReadU64(v) != 0;
    } else if (key == "PhysUnit") {
      physUnit = v;
    } else if (key == "frameid" || key == "frame-id") {
      // Both spellings are accepted: the first is the one ToPipeString writes, the second belongs
      // to the braced form.
      frameId = ReadU64Low32(v);
    } else if (key == "lenbits" || key == "length") {
      length = ReadU32(v);
    } else if (key == "timeoutms") {
      timeout = ReadU32(v);
    } else if (key == "relevant_mask" || key == "mask") {
      mask = ReadU64(v);
    } else if (key == "relevant_pattern" || key == "pattern") {
      pattern = ReadU64(v);
    }
  }
  // Counts segments, including those without '=' or with an unknown key, whereas the braced form
  // counts applied keys.
  return segments >= 8;
}

LoggerProperty SignalDefinition::ToProperty(std::string name, int form) const {
  return MakeSignalProperty(name, ToString(form));
}

}  // namespace qlv::logger::cmd::signal
