// The dispatcher's per-interface cache: the settings some readers need,
// loaded from the recording's interface properties and kept converted per
// interface instance (1 to 32), so that preparing a reader costs a few
// copies and no property look-up.
//
// Loads read the DataProperties pointer that the dispatcher stored in its
// visitor; while it is null, a load changes nothing. A property counts only
// when it is found and has a value. Loads run at the dispatcher's Init and on
// the receiver's data-property events; while messages flow only
// AddUniquePollTuple changes the cache. No lock: the receiver never overlaps
// Init and rx.
//
// Instances outside 1 to 32 read the initial values of entry 0, which no load
// writes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "qlv/CcpXcpDefinitions.h"
#include "qlv/EthMacFrameReader.h"
#include "qlv/LoggerMsgDispatcher.h"

namespace qlv {

class LoggerMsgDispatcher::Implementation {
 public:
  static constexpr uint32_t kEntries = 33;  // entry 0 is not used
  static constexpr uint32_t kCcpDaqLists = 13;
  static constexpr uint32_t kXcpDaqLists = 17;  // list 16 is never filled

  struct CcpDefinitions {
    std::array<Msg::OdtEntryList, kCcpDaqLists> signals;
    Msg::PollingEntryList polling;
    bool spy = false;
    // REQUIRES: daq < kCcpDaqLists.
    const Msg::OdtEntryList& Signals(uint32_t daq) const { return signals[daq]; }
  };
  struct XcpDefinitions {
    // Lists 0 to 15 as the "sigdef_" parser fills them; list 16 stays empty.
    std::array<Msg::OdtEntryList, Msg::kXcpDaqListCount> signals;
    Msg::OdtEntryList list16;
    Msg::PollingEntryList polling;
    bool spy = false;
    const Msg::OdtEntryList& Signals(uint32_t daq) const { return daq < signals.size() ? signals[daq] : list16; }
  };
  struct AnalogScaling {
    uint64_t sampleRate = 0;
    uint64_t divider = 1;
    uint32_t numerator = 1;
    uint32_t denominator = 1;
    uint32_t adResolution = 14;
    std::string unit;
  };

  // `visitor` must outlive the cache (the dispatcher owns both).
  explicit Implementation(LoggerMessageVisitor2_Interface& visitor);
  ~Implementation();
  Implementation(const Implementation&) = delete;
  Implementation& operator=(const Implementation&) = delete;

  // "channel" of FlexRay instances: "A" 0, "B" 1, any other text -2.
  void LoadChannelProperties();
  // "sample_rate", "divider", "numerator", "denominator", "ad_resolution",
  // "unit" of Analog instances.
  void LoadSampleRateProperties();
  // "brr_vlan_outer_tpid" and "brr_vlan_outer_vid0".."32" of Ethernet
  // instances; the VIDs are reset at every load, the TPID is not.
  void LoadVlanProperties();
  // Definitions of DiagCCP / DiagXCP instance `inst` (1 to 32), or of every
  // instance for any other value. The instance's lists are emptied first.
  void LoadCcpProperties(int32_t inst);
  void LoadXcpProperties(int32_t inst);
  // Everything, in the order channel, analog, VLAN, CCP, XCP.
  void LoadAll();

  // Appends {extension << 32 | address, length} unless an equal entry is
  // present (a logger that only listened to a polling exchange still yields
  // the polled addresses).
  static void AddUniquePollTuple(uint32_t address, uint16_t extension, uint8_t length, Msg::PollingEntryList& list);

  int32_t Channel(uint32_t inst) const { return channel_[Index(inst)]; }
  const AnalogScaling& Analog(uint32_t inst) const { return analog_[Index(inst)]; }
  const Msg::EthVlanConfig& Vlan(uint32_t inst) const { return vlan_[Index(inst)]; }
  CcpDefinitions& Ccp(uint32_t inst) { return ccp_[Index(inst)]; }
  XcpDefinitions& Xcp(uint32_t inst) { return xcp_[Index(inst)]; }

 private:
  static uint32_t Index(uint32_t inst) { return inst < kEntries ? inst : 0; }
  void LoadCcpInstance(const logger::DataProperties& props, uint32_t i);
  void LoadXcpInstance(const logger::DataProperties& props, uint32_t i);

  LoggerMessageVisitor2_Interface& visitor_;
  std::array<int32_t, kEntries> channel_{};
  std::array<AnalogScaling, kEntries> analog_;
  std::array<Msg::EthVlanConfig, kEntries> vlan_;
  std::array<CcpDefinitions, kEntries> ccp_;
  std::array<XcpDefinitions, kEntries> xcp_;
};

}  // namespace qlv
