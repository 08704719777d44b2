/*
 * Fills the per-interface cache from the recording's properties, converting each text or number
 * once. Every load fetches the properties through the visitor, walks the instances and takes over
 * the values that FindValue or FindText reports. Channel, analog and TPID values keep their
 * previous content when a property is missing, whereas VIDs and the CCP and XCP definitions are
 * reset before they are read again. LoadAll runs all loads; AddUniquePollTuple extends a polling
 * list outside of them.
 */
#include "DispatcherCaches.h"

#include <string>

#include "qlv/DataProperties.h"
#include "qlv/FlexRayReader.h"
#include "qlv/LoggerProperty.h"
#include "qlv/Trace.h"

namespace qlv {

namespace {

using logger::DataProperties;
using logger::LoggerProperty;

constexpr uint32_t kFirstInstance = 1;
// Inclusive, and used directly as an index, so the cache arrays need 33 entries.
constexpr uint32_t kLastInstance = 32;
constexpr uint32_t kPollCfgCount = 10;
constexpr uint32_t kSigdefIds = 16;

// The property `name` of interface (type, inst) when it exists and has a
// value.
bool FindValue(const DataProperties& props, InterfaceType type, uint32_t inst, const std::string& name,
               LoggerProperty& out) {
  // The order matters: HasValue looks at what the look-up has just written to `out`.
  return props.GetInterfaceProp(type, inst, name, out) && out.HasValue();
}

bool FindText(const DataProperties& props, InterfaceType type, uint32_t inst, const std::string& name,
              std::string& out) {
  LoggerProperty p;
  // On false `out` keeps its old text. Callers that reuse one string across a loop must therefore
  // read it only after true.
  if (!FindValue(props, type, inst, name, p)) return false;
  out = p.GetValueRaw().asString();
  return true;
}

// The instances a CCP/XCP load covers: one in 1..32, otherwise all.
void InstanceRange(int32_t inst, uint32_t& first, uint32_t& last) {
  // Compared as signed numbers so that -1 falls to the other branch: 5 gives 5 to 5, while -1, 0
  // and 33 all give 1 to 32.
  if (inst >= static_cast<int32_t>(kFirstInstance) && inst <= static_cast<int32_t>(kLastInstance)) {
    first = last = static_cast<uint32_t>(inst);
  } else {
    first = kFirstInstance;
    last = kLastInstance;
  }
}

// "poll_cfg_1" .. "poll_cfg_10" of one interface appended to `list`.
void LoadPollingDefinitions(const DataProperties& props, InterfaceType type, uint32_t inst,
                            Msg::PollingEntryList& list) {
  std::string text;
  // A missing number is skipped and does not end the search. The list is not emptied here; the
  // instance loaders do that beforehand.
  for (uint32_t n = 1; n <= kPollCfgCount; ++n) {
    if (FindText(props, type, inst, "poll_cfg_" + std::to_string(n), text)) {
      (void)Msg::ParsePollingEntryDefs(text, list);  // errors are traced by the parser; go on
    }
  }
}

bool LoadSpyFlag(const DataProperties& props, InterfaceType type, uint32_t inst) {
  LoggerProperty p;
  // A missing or empty property means false, so a reload also switches the flag off again.
  return FindValue(props, type, inst, "spy", p) && p.GetValueRaw().asBool();
}

}  // namespace

// Keeps just the reference and loads nothing. The properties pointer is fetched anew at each load,
// so one that is set later is picked up.
LoggerMsgDispatcher::Implementation::Implementation(LoggerMessageVisitor2_Interface& visitor) : visitor_(visitor) {}

LoggerMsgDispatcher::Implementation::~Implementation() {
  CXTrace& trace = GetTrace();
  trace.TraceLevel(30, 0x2, "~LoggerMsgDispatcher::Implementation enter");
  for (AnalogScaling& a : analog_) a.unit.clear();
  for (CcpDefinitions& c : ccp_) {
    // Swapping with an empty temporary releases the storage at the end of the statement, thus
    // between the two trace lines; clear alone might keep it.
    for (Msg::OdtEntryList& l : c.signals) Msg::OdtEntryList().swap(l);
    Msg::PollingEntryList().swap(c.polling);
  }
  for (XcpDefinitions& x : xcp_) {
    for (Msg::OdtEntryList& l : x.signals) Msg::OdtEntryList().swap(l);
    Msg::PollingEntryList().swap(x.polling);
  }
  trace.TraceLevel(30, 0x2, "~LoggerMsgDispatcher::Implementation quit");
}

void LoggerMsgDispatcher::Implementation::LoadChannelProperties() {
  const DataProperties* props = visitor_.GetDataProperties();
  if (props == nullptr) return;
  std::string text;
  for (uint32_t i = kFirstInstance; i <= kLastInstance; ++i) {
    if (FindText(*props, InterfaceType::FlexRay, i, "channel", text)) {
      // An instance that never had the property stays at the initial 0, the same value as channel
      // "A".
      channel_[i] = Msg::FlexRayChannelFromLetter(text.c_str());
    }
  }
}

void LoggerMsgDispatcher::Implementation::LoadSampleRateProperties() {
  const DataProperties* props = visitor_.GetDataProperties();
  if (props == nullptr) return;
  LoggerProperty p;
  for (uint32_t i = kFirstInstance; i <= kLastInstance; ++i) {
    // Each field is replaced on its own. If only "sample_rate" is recorded, the divider, numerator
    // and denominator stay 1 and the resolution 14, unless an earlier load changed them.
    AnalogScaling& a = analog_[i];
    if (FindValue(*props, InterfaceType::Analog, i, "sample_rate", p)) a.sampleRate = p.GetValueRaw().asUInt64();
    if (FindValue(*props, InterfaceType::Analog, i, "divider", p)) a.divider = p.GetValueRaw().asUInt64();
    if (FindValue(*props, InterfaceType::Analog, i, "numerator", p)) a.numerator = p.GetValueRaw().asUInt32();
    if (FindValue(*props, InterfaceType::Analog, i, "denominator", p)) a.denominator = p.GetValueRaw().asUInt32();
    if (FindValue(*props, InterfaceType::Analog, i, "ad_resolution", p)) {
      a.adResolution = p.GetValueRaw().asUInt32();
    }
    if (FindValue(*props, InterfaceType::Analog, i, "unit", p)) a.unit = p.GetValueRaw().asString();
  }
}

void LoggerMsgDispatcher::Implementation::LoadVlanProperties() {
  const DataProperties* props = visitor_.GetDataProperties();
  if (props == nullptr) return;
  LoggerProperty p;
  for (uint32_t i = kFirstInstance; i <= kLastInstance; ++i) {
    Msg::EthVlanConfig& v = vlan_[i];
    if (FindValue(*props, InterfaceType::Ethernet, i, "brr_vlan_outer_tpid", p)) {
      v.outerTpid = static_cast<uint32_t>(p.GetValueRaw().asUInt64());
    }
    // A VID that is no longer recorded must not survive a reload; the TPID
    // keeps its last recorded value.
    for (uint32_t n = 0; n < static_cast<uint32_t>(Msg::EthVlanConfig::kVidCount); ++n) {
      v.outerVid[n] = 0;
      if (FindValue(*props, InterfaceType::Ethernet, i, "brr_vlan_outer_vid" + std::to_string(n), p)) {
        // Keeps the low 16 bits of the recorded number: 0x10064 is stored as 0x0064.
        v.outerVid[n] = static_cast<uint16_t>(p.GetValueRaw().asUInt64());
      }
    }
  }
}

void LoggerMsgDispatcher::Implementation::LoadCcpProperties(int32_t inst) {
  const DataProperties* props = visitor_.GetDataProperties();
  // Returns before any list is emptied, so without properties the earlier definitions stay in
  // force.
  if (props == nullptr) return;
  uint32_t first = 0;
  uint32_t last = 0;
  InstanceRange(inst, first, last);
  for (uint32_t i = first; i <= last; ++i) LoadCcpInstance(*props, i);
}

void LoggerMsgDispatcher::Implementation::LoadXcpProperties(int32_t inst) {
  const DataProperties* props = visitor_.GetDataProperties();
  if (props == nullptr) return;
  uint32_t first = 0;
  uint32_t last = 0;
  InstanceRange(inst, first, last);
  for (uint32_t i = first; i <= last; ++i) LoadXcpInstance(*props, i);
}

void LoggerMsgDispatcher::Implementation::LoadCcpInstance(const DataProperties& props, uint32_t i) {
  CcpDefinitions& c = ccp_[i];
  // Emptied first because the loaders below append; without this a reload would double the polling
  // entries.
  for (Msg::OdtEntryList& l : c.signals) l.clear();
  c.polling.clear();
  c.spy = LoadSpyFlag(props, InterfaceType::DiagCCP, i);
  // Polling definitions do not depend on the signal table, so they are loaded before the early
  // return for a missing table.
  LoadPollingDefinitions(props, InterfaceType::DiagCCP, i, c.polling);

  std::string table;
  if (!FindText(props, InterfaceType::DiagCCP, i, "sigdef_table", table)) return;
  std::string text;
  for (uint32_t g = 1; g <= kSigdefIds; ++g) {
    uint32_t group = 0;
    // The table maps the definition number to its DAQ list. If it puts number 3 into group 5, the
    // text of "sigdef_3" fills signals[5].
    if (!Msg::FindIdGroup(table, g, group)) continue;
    // The table comes from the recording: a group without a DAQ list is
    // dropped rather than indexing past the lists.
    if (group >= kCcpDaqLists) {
      GetTrace().TraceWarning("sigdef_table of DiagCCP instance %u puts sigdef_%u into group %u: no DAQ list "
                              "(0 to %u), ignored",
                              i, g, group, kCcpDaqLists - 1);
      // Skips this number only; later definitions are still loaded. Group 12 is the last one
      // accepted.
      continue;
    }
    if (FindText(props, InterfaceType::DiagCCP, i, "sigdef_" + std::to_string(g), text)) {
      (void)Msg::ParseOdtEntryDefs(text, c.signals[group]);  // errors are traced by the parser; go on
    }
  }
}

void LoggerMsgDispatcher::Implementation::LoadXcpInstance(const DataProperties& props, uint32_t i) {
  XcpDefinitions& x = xcp_[i];
  for (Msg::OdtEntryList& l : x.signals) l.clear();
  // The list that Signals answers for a DAQ number beyond the array; no load here fills it.
  x.list16.clear();
  x.polling.clear();
  x.spy = LoadSpyFlag(props, InterfaceType::DiagXCP, i);
  LoadPollingDefinitions(props, InterfaceType::DiagXCP, i, x.polling);

  std::string table;
  if (!FindText(props, InterfaceType::DiagXCP, i, "sigdef_table", table)) return;
  std::string text;
  for (uint32_t g = 1; g <= kSigdefIds; ++g) {
    uint32_t group = 0;  // not used: the definition text names its DAQ list
    // For XCP the table decides only whether a definition counts. As the group is never used as an
    // index, it needs no range check here.
    if (!Msg::FindIdGroup(table, g, group)) continue;
    if (FindText(props, InterfaceType::DiagXCP, i, "sigdef_" + std::to_string(g), text)) {
      (void)Msg::ParseDaqOdtEntryDefs(text, x.signals);  // errors are traced by the parser; go on
    }
  }
}

void LoggerMsgDispatcher::Implementation::LoadAll() {
  LoadChannelProperties();
  LoadSampleRateProperties();
  LoadVlanProperties();
  // -1 lies outside 1 to 32 and so selects every instance. Each load writes an array of its own,
  // so none depends on another having run.
  LoadCcpProperties(-1);
  LoadXcpProperties(-1);
}

void LoggerMsgDispatcher::Implementation::AddUniquePollTuple(uint32_t address, uint16_t extension, uint8_t length,
                                                             Msg::PollingEntryList& list) {
  // A linear search, so the cost per call grows with the list. All three parts must match: the
  // same address with another length is a separate entry.
  for (const Msg::PollingEntryDef& e : list) {
    if (static_cast<uint32_t>(e.address) == address && static_cast<uint16_t>(e.address >> 32) == extension &&
        e.size == length) {
      return;
    }
  }
  Msg::PollingEntryDef e;
  // Widened before the shift, since a 16-bit value would be shifted as an int. Extension 2 and
  // address 0x1000 give 0x200001000, the packing that the comparison above takes apart.
  e.address = (uint64_t{extension} << 32) + address;
  e.size = length;
  e.third = 0;
  e.id = 0xFFFFFFFF;
  list.push_back(e);
}

}  // namespace qlv
