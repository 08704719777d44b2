/*
 * Turns each logger message into a call of one visitor slot with a reader built for that kind of
 * message. rx() lets the visitor see the message in PreVisit, then a short-lived Dispatch picks
 * the reader and slot from interface type and subtype, and VisitUnhandled is the fall-back. Every
 * kind owns a bit in a 64-bit mask, and a slot that answers NotInterested loses its bit, so later
 * messages of that kind skip it until Init sets all bits again. Readers that need channel,
 * scaling, VLAN, CCP or XCP data get it from a cache tied to the visitor. That cache is loaded by
 * Init and reloaded by the receiver's property events, so SetVisitor belongs before Init.
 */
#include "qlv/LoggerMsgDispatcher.h"

#include <cxxabi.h>

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <typeinfo>

#include "DispatcherCaches.h"
#include "qlv/AnalogReader.h"
#include "qlv/ButtonReader.h"
#include "qlv/CameraReader.h"
#include "qlv/CanReader.h"
#include "qlv/CustomReader.h"
#include "qlv/DLTReader.h"
#include "qlv/DbgReader.h"
#include "qlv/DiagnoseCCPEventReader.h"
#include "qlv/DiagnoseCCPReader.h"
#include "qlv/DiagnoseUDSReader.h"
#include "qlv/DiagnoseXCPEventReader.h"
#include "qlv/DiagnoseXCPReader.h"
#include "qlv/EthMacFrameReader.h"
#include "qlv/EventReader.h"
#include "qlv/FlexRayReader.h"
#include "qlv/GPSBaseReader.h"
#include "qlv/LinReader.h"
#include "qlv/MostAsync150DataReader.h"
#include "qlv/MostAsync150EthernetReader.h"
#include "qlv/MostAsync25Reader.h"
#include "qlv/MostCtrl150Reader.h"
#include "qlv/MostCtrl25Reader.h"
#include "qlv/MostEvent150Reader.h"
#include "qlv/MostEvent25Reader.h"
#include "qlv/PSI5Reader.h"
#include "qlv/QuorvinReader.h"
#include "qlv/RS232Reader.h"
#include "qlv/RawSocketReader.h"
#include "qlv/TQLogReader.h"
#include "qlv/Trace.h"

namespace qlv {

namespace {

using namespace Msg::intern;

// The unit and lines that the exception line ("Unexcepted Execption at
// LoggerMsgDispatcher:1610") and the assertion line of a kind registry out
// of bits ("Assert:'BitNo < 64' LoggerMsgDispatcher:621") show. They are
// part of those texts, not positions in this file.
constexpr const char* kUnit = "LoggerMsgDispatcher";
constexpr int kExceptionLine = 1610;
constexpr uint32_t kBitAssertLine = 621;
// Upper bound of the payload dump when a visit throws: a payload of 2000 bytes is dumped with
// length 80, one of 8 bytes with length 8.
constexpr uint32_t kDumpLimit = 80;

// Indexed by the numeric value of RxKind, so the order here must follow that enumeration. The
// names are also the keys under which bits are registered: two equal names would share one bit,
// and a missing entry would be a null pointer from which KindMasks builds a string.
constexpr const char* kKindNames[kRxKindCount] = {
    "rx_LIN_Msg",       "rx_LIN_Event",     "rx_CAN",          "rx_FR_Event",     "rx_FR_Msg",
    "rx_MOST25_Ctrl",   "rx_MOST150_Ctrl",  "rx_MOST25_Async", "rx_MOST150_Async", "rx_MOST150_AsyncEth",
    "rx_MOST25_Event",  "rx_MOST150_Event", "rx_MOST25_Other", "rx_MOST150_Other", "rx_Eth_MacFrame",
    "rx_Eth_Media",     "rx_Eth_IPv4",      "rx_Eth_IPv4_UDP", "rx_Eth_IPv4_TCP", "rx_Eth_ARP",
    "rx_Event",         "rx_RS232",         "rx_Button",       "rx_TQLog",        "rx_TQLog_Event",
    "rx_DBG",           "rx_System",        "rx_Custom",       "rx_Analog",       "rx_GPS",
    "rx_PSI5",          "rx_PSI5_Event",    "rx_Quorvin",      "rx_RawSocket",    "rx_Camera",
    "rx_Camera_Event",  "rx_DiagUDS",       "rx_DiagCCP",      "rx_DiagCCP_Event", "rx_DiagXCP",
    "rx_DiagXCP_Event", "rx_DLT_Msg",       "rx_DLT_Event",    "rx_Other",        "rx_Media",
    "rx_Unhandled",
};

// The masks of every kind, asked for once (thread-safe static) and then read
// by index: the kind test on the message path is one load and one AND.
class KindMasks {
 public:
  // Out of line, so that Masks(), asked on every message, is inlined as the
  // bare test of its static's guard.
  [[gnu::noinline]] KindMasks() {
    // Bits are handed out in the order of first registration. If some other name was registered
    // through RxKindBit earlier, the bits here start later, so a mask must be looked up and never
    // computed from the kind's number.
    for (uint32_t i = 0; i < kRxKindCount; ++i) masks_[i] = RxKindBit(kKindNames[i]);
  }
  // Does no range check; the kind must be below kRxKindCount. RxKindMask is the checked way in for
  // callers outside this unit.
  uint64_t operator()(RxKind kind) const { return masks_[static_cast<uint32_t>(kind)]; }

 private:
  uint64_t masks_[kRxKindCount] = {};
};

inline const KindMasks& Masks() {
  static const KindMasks masks;
  return masks;
}

// The visitor's class as the dispatcher's "Name" property shows it: "class "
// and the demangled qualified name, e.g. "class qlv::VectorBLFWriterVisitor".
// A name that cannot be demangled is given as the compiler wrote it.
std::string ClassName(const std::type_info& type) {
  int status = 0;
  // With a null buffer the demangler allocates the text itself, and on failure it returns null and
  // a status other than 0.
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = "class ";
  name += (status == 0 && demangled != nullptr) ? demangled : type.name();
  // The text came from malloc, hence free and not delete, and only after it has been copied into
  // name. After a failure the pointer is null, which free accepts.
  std::free(demangled);
  return name;
}

// Media-configuration and data-property events of every interface.
bool IsMediaMessage(const CLoggerMessage& msg) {
  // Every test below needs a generation-2 event. Frames of a known
  // generation, most messages, are told apart here without a call; an
  // unknown generation is reported by IsEventId.
  const uint32_t generation = msg.Id >> 24;
  if (generation == 1 || (generation == 2 && (msg.Id & kEventFlag) == 0)) return false;
  if (!IsEventId(msg.Id)) return false;
  const int32_t kind = GetEventKind(msg);
  // Kinds 1 and 5 are the events from which the receiver reads data properties and their updates.
  // A message accepted here never reaches Classify: rx() offers it to VisitOther under the Media
  // bit instead.
  return kind == 1 || kind == 5 || IsSysEvent3Msg(msg) || IsEvent2Msg(msg) || IsEvent3Msg(msg);
}

}  // namespace

// Gives null for a value outside the enumeration, so the result must be tested before it is used
// as a string.
const char* RxKindName(RxKind kind) {
  const uint32_t i = static_cast<uint32_t>(kind);
  return i < kRxKindCount ? kKindNames[i] : nullptr;
}

// The first call with a name claims the next free bit, and each later call with that name returns
// the same mask. The lock covers search and insertion together, so two threads that register the
// same new name cannot take two bits.
uint64_t RxKindRegistry::Bit(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = masks_.find(name);
  if (found != masks_.end()) return found->second;
  // The number is used up even when it is 64 or more, so once the registry is full each further
  // new name gets mask 0.
  const uint32_t bitNo = next_++;
  uint64_t mask = 0;
  if (bitNo >= 64) {
    AssertReport("BitNo < 64", kUnit, kBitAssertLine);
  } else {
    // The 64-bit one is needed, as shifting a plain int by 32 or more is undefined. Bit number 5
    // gives mask 0x20, and bit number 40 still fits.
    mask = uint64_t{1} << bitNo;
  }
  // A zero mask is stored as well, so the assertion is reported once per name and not on every
  // request.
  masks_.emplace(name, mask);
  return mask;
}

// One registry serves the whole process, so a name means the same bit in every dispatcher.
uint64_t RxKindBit(const std::string& name) {
  static RxKindRegistry registry;  // lives until the process ends
  return registry.Bit(name);
}

// A value outside the enumeration yields 0, a mask without a bit, instead of reading past the
// table.
uint64_t RxKindMask(RxKind kind) {
  return static_cast<uint32_t>(kind) < kRxKindCount ? Masks()(kind) : 0;
}

// The classification of one message: which reader, which slot, which
// fall-back. r starts as PreVisit's answer; a rule that calls no slot leaves
// it so.
struct LoggerMsgDispatcher::Dispatch {
  LoggerMsgDispatcher& d;
  Visitor& v;
  // Taken from impl_ without a test in rx(), which relies on SetVisitor creating the cache
  // together with the visitor.
  Implementation& cache;
  const CLoggerMessage& msg;
  const KindMasks& mask;
  uint32_t inst;
  VisitResult r;
  // Asks for VisitUnhandled even if r holds another answer than NotHandled. It is needed where a
  // message is turned away before any slot is called, since r is then still PreVisit's answer.
  bool toUnhandled = false;

  bool On(RxKind kind) const { return d.IsKindEnabled(mask(kind)); }
  // Joins the masks into one, so a whole interface is ruled out with a single test before its
  // subtype is read or a reader is built.
  template <class... Kinds>
  bool AnyOn(Kinds... kinds) const {
    return d.IsKindEnabled((mask(kinds) | ...));
  }

  // Visit `slot` with a `Built` reader when `kind` is enabled.
  template <class Built, class Param>
  void Visit(VisitResult (Visitor::*slot)(Param&), RxKind kind) {
    // Tested before the reader is built, so a kind that was switched off costs no parsing.
    if (!On(kind)) return;
    Built reader(msg);
    // A NotInterested answer comes back as NotHandled, so the message that made the visitor
    // decline still reaches VisitUnhandled. The reader is a local object, and the slot must not
    // keep a reference to it.
    r = d.CallVisit<Param>(slot, reader, mask(kind));
  }

  // The same, without the NotHandled translation: NotInterested switches the
  // kind off but does not lead to VisitUnhandled.
  template <class Built, class Param>
  void VisitDirect(VisitResult (Visitor::*slot)(Param&), RxKind kind) {
    if (!On(kind)) return;
    Built reader(msg);
    // r keeps NotInterested, which rx() does not take for NotHandled, so this message ends here.
    // Later ones stop at the test above with PreVisit's answer in r, and if that was NotHandled
    // they do go to VisitUnhandled.
    r = (v.*slot)(reader);
    d.DisableKind(mask(kind), r);
  }

  void Classify(InterfaceType type);
  void FlexRay();
  void Most25();
  void Most150();
  void Ethernet();
  void Event();
  void TQLog();
  void Lin();
  void Analog();
  void Camera();
  void Dlt();
  void Psi5();
  void Ccp();
  void Xcp();
  void Other(InterfaceType type);
};

// Reached only by messages that PreVisit did not drop and that are not media messages. Types with
// one reader and one slot are visited directly; types with subtypes, layers or cached definitions
// have a method of their own.
void LoggerMsgDispatcher::Dispatch::Classify(InterfaceType type) {
  switch (type) {
    case InterfaceType::CAN:
      Visit<Msg::CanReader>(&Visitor::VisitCAN, RxKind::CAN);
      break;
    case InterfaceType::FlexRay:
      FlexRay();
      break;
    case InterfaceType::MOST25:
      Most25();
      break;
    case InterfaceType::MOST150:
      Most150();
      break;
    case InterfaceType::Ethernet:
      Ethernet();
      break;
    case InterfaceType::Event:
      Event();
      break;
    case InterfaceType::RS232:
      Visit<Msg::RS232Reader>(&Visitor::VisitRS232, RxKind::RS232);
      break;
    case InterfaceType::TQLog:
      TQLog();
      break;
    case InterfaceType::Debug:
      Visit<Msg::DbgReader>(&Visitor::VisitDBG, RxKind::DBG);
      break;
    case InterfaceType::System:
      // Shares the reader class with Debug but has its own bit, so a visitor can decline one of
      // the two and keep the other.
      Visit<Msg::DbgReader>(&Visitor::VisitSystem, RxKind::System);
      break;
    case InterfaceType::LIN:
      Lin();
      break;
    case InterfaceType::Custom:
      Visit<Msg::CustomReader>(&Visitor::VisitCustom, RxKind::Custom);
      break;
    case InterfaceType::Analog:
      Analog();
      break;
    case InterfaceType::Camera:
    case InterfaceType::Video:
      Camera();
      break;
    case InterfaceType::DLT:
      Dlt();
      break;
    case InterfaceType::Button:
      Visit<Msg::ButtonReader>(&Visitor::VisitButton, RxKind::Button);
      break;
    case InterfaceType::GPS:
      Visit<Msg::GPSBaseReader>(&Visitor::VisitGPS, RxKind::GPS);
      break;
    case InterfaceType::PSI5:
      Psi5();
      break;
    case InterfaceType::DiagCCP:
      Ccp();
      break;
    case InterfaceType::DiagXCP:
      Xcp();
      break;
    case InterfaceType::DiagUDS:
      Visit<Msg::DiagnoseUDSReader>(&Visitor::VisitDiagUDS, RxKind::DiagUDS);
      break;
    case InterfaceType::Quorvin:
      Visit<Msg::QuorvinReader>(&Visitor::VisitQuorvin, RxKind::Quorvin);
      break;
    case InterfaceType::RawSocket:
      Visit<Msg::RawSocketReader>(&Visitor::VisitRawSocket, RxKind::RawSocket);
      break;
    default:
      Other(type);
      break;
  }
}

// TestSoft and TestHard are known types without a slot of their own and go to VisitOther without a
// report. The flag lives in the dispatcher, not in this per-message object, and Init clears it.
void LoggerMsgDispatcher::Dispatch::Other(InterfaceType type) {
  if (type != InterfaceType::TestSoft && type != InterfaceType::TestHard && !d.unknownKindReported_) {
    // A recording of a newer logger may carry kinds this program does not
    // know: say so once per log, then treat them like every other message.
    d.unknownKindReported_ = true;
    GetTrace().TraceInfo("Msg Id:0x%x of unknown interface kind %d (Msg#%" PRIu64 ") handed to VisitOther; "
                         "further ones are not reported",
                         msg.Id, static_cast<int32_t>(type), msg.RawPosition);
  }
  Visit<Msg::MsgReaderBase>(&Visitor::VisitOther, RxKind::Other);
}

void LoggerMsgDispatcher::Dispatch::FlexRay() {
  if (!AnyOn(RxKind::FR_Event, RxKind::FR_Msg)) return;
  Msg::FlexRayReader frame(msg);
  // The payload length tells the two apart. Exactly 2 bytes is an event as long as FR_Event is
  // enabled; every other length, or 2 bytes once FR_Event is off, takes the frame branch below.
  if (msg.PayloadLen == 2 && On(RxKind::FR_Event)) {
    Visit<Msg::FlexRayEventReader>(&Visitor::VisitFR_Event, RxKind::FR_Event);
  } else if (On(RxKind::FR_Msg)) {
    // The channel data of this instance must be in the reader before the slot runs. The event
    // branch has no use for it.
    frame.GetImplementation().SetChannel(cache.Channel(inst));
    r = d.CallVisit<Msg::FlexRayReader>(&Visitor::VisitFR_Msg, frame, mask(RxKind::FR_Msg));
  }
}

// The three known subtypes use VisitDirect, so declining one of them does not pass the message on
// to VisitUnhandled. Other subtypes have no reader: VisitMOST_Other gets the bare message, and
// through CallVisit a refusal there does lead on.
void LoggerMsgDispatcher::Dispatch::Most25() {
  if (!AnyOn(RxKind::MOST25_Ctrl, RxKind::MOST25_Async, RxKind::MOST25_Event, RxKind::MOST25_Other)) return;
  switch (GetMsgSubType(msg)) {
    case SubKind::Async:
      VisitDirect<Msg::MostAsync25Reader>(&Visitor::VisitMOST_Async, RxKind::MOST25_Async);
      break;
    case SubKind::Control:
      VisitDirect<Msg::MostCtrl25Reader>(&Visitor::VisitMOST_Ctrl, RxKind::MOST25_Ctrl);
      break;
    case SubKind::MostEvent:
      VisitDirect<Msg::MostEvent25Reader>(&Visitor::VisitMOST_Event, RxKind::MOST25_Event);
      break;
    default:
      if (On(RxKind::MOST25_Other)) {
        r = d.CallVisit<const CLoggerMessage>(&Visitor::VisitMOST_Other, msg, mask(RxKind::MOST25_Other));
      }
      break;
  }
}

// Works like Most25 and calls the same visitor slots, but under bits of its own: a visitor that
// declines asynchronous MOST25 data is still called for MOST150. AsyncEthernet also ends in
// VisitMOST_Async, again with a separate bit.
void LoggerMsgDispatcher::Dispatch::Most150() {
  if (!AnyOn(RxKind::MOST150_Ctrl, RxKind::MOST150_Async, RxKind::MOST150_AsyncEth, RxKind::MOST150_Event,
             RxKind::MOST150_Other)) {
    return;
  }
  switch (GetMsgSubType(msg)) {
    case SubKind::Async:
      VisitDirect<Msg::MostAsync150DataReader>(&Visitor::VisitMOST_Async, RxKind::MOST150_Async);
      break;
    case SubKind::Control:
      VisitDirect<Msg::MostCtrl150Reader>(&Visitor::VisitMOST_Ctrl, RxKind::MOST150_Ctrl);
      break;
    case SubKind::MostEvent:
      VisitDirect<Msg::MostEvent150Reader>(&Visitor::VisitMOST_Event, RxKind::MOST150_Event);
      break;
    case SubKind::AsyncEthernet:
      VisitDirect<Msg::MostAsync150EthernetReader>(&Visitor::VisitMOST_Async, RxKind::MOST150_AsyncEth);
      break;
    default:
      if (On(RxKind::MOST150_Other)) {
        r = d.CallVisit<const CLoggerMessage>(&Visitor::VisitMOST_Other, msg, mask(RxKind::MOST150_Other));
      }
      break;
  }
}

// Deepest layer first; each shallower layer is tried only when the deeper
// visit answered NotHandled (or declined the kind). Every layer's own kind
// bit is honoured, so a slot that declined its kind is not called again.
void LoggerMsgDispatcher::Dispatch::Ethernet() {
  if (!AnyOn(RxKind::Eth_MacFrame, RxKind::Eth_Media, RxKind::Eth_IPv4, RxKind::Eth_IPv4_UDP,
             RxKind::Eth_IPv4_TCP, RxKind::Eth_ARP)) {
    return;
  }
  if (IsEventId(msg.Id)) {  // link and media status record
    Visit<Msg::EthMediaReader>(&Visitor::VisitEth_Media, RxKind::Eth_Media);
    return;
  }
  // Replaces PreVisit's answer, because the fall-back below reads NotHandled as "no layer has
  // taken the frame yet". If no slot is called at all, the frame therefore goes to VisitUnhandled
  // whatever PreVisit said.
  r = VisitResult::NotHandled;
  Msg::EthMacFrameReader mac(msg, cache.Vlan(inst));
  if (mac.IsValid()) {
    const int etherType = mac.GetEtherType();
    // 0x0800 is the EtherType of IPv4, and 0x0806 further down that of ARP.
    if (etherType == 0x0800 && AnyOn(RxKind::Eth_IPv4_UDP, RxKind::Eth_IPv4_TCP, RxKind::Eth_IPv4)) {
      Msg::EthIPV4Reader ipv4(mac);
      const bool valid = ipv4.IsValid();
      // -2 stands for an unreadable IPv4 header; it matches neither 6 (TCP) nor 17 (UDP), so no
      // transport reader is built on such a header.
      const int protocol = valid ? ipv4.GetProtocol() : -2;
      if (protocol == 6 && On(RxKind::Eth_IPv4_TCP)) {
        Msg::EthIPV4TCPReader tcp(ipv4);
        if (tcp.IsValid()) {
          r = d.CallVisit<Msg::EthIPV4TCPReader>(&Visitor::VisitEth_IPv4_TCP, tcp, mask(RxKind::Eth_IPv4_TCP));
        }
      } else if (protocol == 17 && On(RxKind::Eth_IPv4_UDP)) {
        Msg::EthIPV4UDPReader udp(ipv4);
        if (udp.IsValid()) {
          r = d.CallVisit<Msg::EthIPV4UDPReader>(&Visitor::VisitEth_IPv4_UDP, udp, mask(RxKind::Eth_IPv4_UDP));
        }
      }
      // Example: a UDP packet while the UDP kind is off leaves r at NotHandled and is offered here
      // as IPv4; if that slot answers NotHandled too, it is offered once more as a MAC frame. A
      // packet with an invalid header also comes here, so the slot has to ask IsValid().
      if ((!valid || (protocol != 6 && protocol != 17) || r == VisitResult::NotHandled) && On(RxKind::Eth_IPv4)) {
        r = d.CallVisit<Msg::EthIPV4Reader>(&Visitor::VisitEth_IPv4, ipv4, mask(RxKind::Eth_IPv4));
      }
    } else if (etherType == 0x0806 && On(RxKind::Eth_ARP)) {
      Msg::EthARPReader arp(mac);
      r = d.CallVisit<Msg::EthARPReader>(&Visitor::VisitEth_ARP, arp, mask(RxKind::Eth_ARP));
    }
  }
  // Also taken when the MAC reader itself is invalid, so this slot too can receive a reader whose
  // IsValid() is false.
  if (r == VisitResult::NotHandled && On(RxKind::Eth_MacFrame)) {
    r = d.CallVisit<Msg::EthMacFrameReader>(&Visitor::VisitEth_MacFrame, mac, mask(RxKind::Eth_MacFrame));
  }
}

// Besides visiting the event, this keeps the cache in step with the receiver's data properties.
// The reload comes before VisitEvent, so when the visitor learns of the event the tables have
// already been renewed.
void LoggerMsgDispatcher::Dispatch::Event() {
  Msg::EventReader event(msg);
  if (inst == 2) {  // the receiver's generated events
    const int32_t code = event.GetEventCode();
    if (code == Msg::EventReader::kDataPropertiesAvailable) {
      // Only the tables of kinds that can still be visited are worth loading.
      if (AnyOn(RxKind::Analog, RxKind::FR_Msg, RxKind::Eth_MacFrame, RxKind::DiagXCP, RxKind::DiagCCP)) {
        // The visitor gets the receiver's present property set first, as the cache that is loaded
        // next works with that visitor.
        d.PassDataProperties();
        if (On(RxKind::FR_Msg)) cache.LoadChannelProperties();
        if (On(RxKind::Analog)) cache.LoadSampleRateProperties();
        if (On(RxKind::Eth_MacFrame)) cache.LoadVlanProperties();
        // -1 is passed in place of an instance number; the update event below names a single
        // instance instead.
        if (On(RxKind::DiagCCP)) cache.LoadCcpProperties(-1);
        if (On(RxKind::DiagXCP)) cache.LoadXcpProperties(-1);
      }
    } else if (code == Msg::EventReader::kDataPropertiesUpdated) {
      // The low 16 bits of the event value name the changed interface, without a generation byte.
      // Example: value 0x00012345 gives number 0x2345 and, with generation 2 put on top, the id
      // 0x02002345.
      const uint32_t number = event.GetEventValue() & 0xFFFF;
      GetTrace().TraceInfo("Event property update for Msg Id:0x%x", number);
      const TypeId updated = (uint32_t{2} << 24) | number;  // a generation-2 interface
      const InterfaceType type = GetInterfaceType(updated);
      const int32_t updatedInst = static_cast<int32_t>(GetInstId(updated));
      // Only CCP and XCP definitions are renewed one instance at a time. An update for any other
      // interface type is traced and visited but loads nothing.
      if (type == InterfaceType::DiagCCP && On(RxKind::DiagCCP)) {
        d.PassDataProperties();
        cache.LoadCcpProperties(updatedInst);
      } else if (type == InterfaceType::DiagXCP && On(RxKind::DiagXCP)) {
        d.PassDataProperties();
        cache.LoadXcpProperties(updatedInst);
      }
    }
  }
  if (On(RxKind::Event)) r = d.CallVisit<Msg::EventReader>(&Visitor::VisitEvent, event, mask(RxKind::Event));
}

void LoggerMsgDispatcher::Dispatch::TQLog() {
  // An event that is declined ends there, while a declined TQLog message still goes to
  // VisitUnhandled, because only the second path uses Visit.
  if (IsTQLogEventMsg(msg)) {
    VisitDirect<Msg::TQLogEventReader>(&Visitor::VisitTQLog_Event, RxKind::TQLog_Event);
  } else {
    Visit<Msg::TQLogReader>(&Visitor::VisitTQLog, RxKind::TQLog);
  }
}

void LoggerMsgDispatcher::Dispatch::Lin() {
  if (!AnyOn(RxKind::LIN_Event, RxKind::LIN_Msg)) return;
  // An event is read as such only while LIN_Event is enabled; otherwise it takes the message
  // branch like any frame.
  if (Msg::LinEventReader::IsLinEvent(msg) && On(RxKind::LIN_Event)) {
    Visit<Msg::LinEventReader>(&Visitor::VisitLIN_Event, RxKind::LIN_Event);
  } else {
    Visit<Msg::LinReader>(&Visitor::VisitLIN_Msg, RxKind::LIN_Msg);
  }
}

void LoggerMsgDispatcher::Dispatch::Analog() {
  if (!On(RxKind::Analog)) return;
  Msg::AnalogReader reader(msg);
  // The scaling belongs to the interface instance and comes from the cache, so all of it is set on
  // the reader before the visitor may ask for values.
  const Implementation::AnalogScaling& s = cache.Analog(inst);
  reader.SetSampleRate(s.sampleRate);
  reader.SetDivider(s.divider);
  reader.SetNumerator(s.numerator);
  reader.SetDenominator(s.denominator);
  reader.SetAdResolution(s.adResolution);
  reader.SetUnit(s.unit);
  r = d.CallVisit<Msg::AnalogReader>(&Visitor::VisitAnalog, reader, mask(RxKind::Analog));
}

void LoggerMsgDispatcher::Dispatch::Camera() {
  if (!On(RxKind::Camera)) return;
  // A message that still carries the fragment flag holds only a part of its data, so no
  // CameraReader is built on it.
  if ((msg.Flags & CLoggerMessage::kFlagFragment) != 0) {
    GetTrace().TraceInfo("VIDEO-Msg#%" PRIu64 " ts:%" PRIu64 " Fragment (If:0x%x)", msg.RawPosition, msg.TimeStamp,
                         msg.Id);
    toUnhandled = true;
  } else if (IsEventId(msg.Id)) {
    Visit<Msg::CameraEventReader>(&Visitor::VisitCamera_Event, RxKind::Camera_Event);
  } else {
    Msg::CameraReader reader(msg);
    r = d.CallVisit<Msg::CameraReader>(&Visitor::VisitCamera, reader, mask(RxKind::Camera));
  }
}

void LoggerMsgDispatcher::Dispatch::Dlt() {
  if (!AnyOn(RxKind::DLT_Event, RxKind::DLT_Msg)) return;
  if (IsDLTMsg(msg)) {
    // Comes before the fragment test, so a visitor that declined DLT messages causes no trace line
    // for each fragment.
    if (!On(RxKind::DLT_Msg)) return;
    if ((msg.Flags & CLoggerMessage::kFlagFragment) != 0) {
      GetTrace().TraceInfo("DLT-Msg#%" PRIu64 " ts:%" PRIu64 " Fragment (If:0x%x)", msg.RawPosition, msg.TimeStamp,
                           msg.Id);
      toUnhandled = true;
    } else {
      Visit<Msg::DLTReader>(&Visitor::VisitDLT_Msg, RxKind::DLT_Msg);
    }
  } else if (IsDLTEvent(msg)) {
    Visit<Msg::DLTEventReader>(&Visitor::VisitDLT_Event, RxKind::DLT_Event);
  } else {
    GetTrace().TraceInfo("DLT-Msg#%" PRIu64 " ts:%" PRIu64 " unsupported Subtype at IfHdl:0x%x", msg.RawPosition,
                         msg.TimeStamp, msg.Id);
    toUnhandled = true;
  }
}

// Message and event are told apart by subtype. Anything else is traced and handed to
// VisitUnhandled through the flag, since no slot is called that could set r.
void LoggerMsgDispatcher::Dispatch::Psi5() {
  if (!AnyOn(RxKind::PSI5_Event, RxKind::PSI5)) return;
  if (IsPsi5Msg(msg)) {
    Visit<Msg::PSI5Reader>(&Visitor::VisitPSI5, RxKind::PSI5);
  } else if (IsPsi5EventMsg(msg)) {
    Visit<Msg::PSI5EventReader>(&Visitor::VisitPSI5_Event, RxKind::PSI5_Event);
  } else {
    GetTrace().TraceInfo("Diagnose PSI5-Msg#%" PRIu64 " ts:%" PRIu64 " unsupported Subtype at IfHdl:0x%x",
                         msg.RawPosition, msg.TimeStamp, msg.Id);
    toUnhandled = true;
  }
}

namespace {

// Installs the cached definitions of one CCP or XCP instance in a data
// reader. A polling message of an instance in spy mode first adds its polled
// address to the instance's polling definitions. The header fields are read
// before any definitions are installed, so the reader answers them from the
// message header; a message too short to hold that header adds nothing.
template <class Reader, class Definitions>
void PrepareCcpXcp(Reader& reader, Definitions& defs, uint32_t listCount) {
  // Without an implementation object there is nowhere to install definitions; the caller visits
  // the reader all the same.
  auto* impl = reader.GetImplementation();
  if (impl == nullptr) return;
  const CLoggerMessage& msg = reader.GetMessage();
  // The comparison is strict: a payload that ends exactly with the header adds no address either.
  if (impl->IsPolling() && defs.spy && msg.PayloadLen > impl->GetHeaderSize()) {
    LoggerMsgDispatcher::Implementation::AddUniquePollTuple(reader.GetValueU32(0), reader.GetValueU16(0),
                                                           reader.GetValueU8(), defs.polling);
  }
  // The reader receives pointers into the cached definitions, not copies, so these must stay in
  // place until the visit is over. The caller's listCount decides how many lists are asked for.
  for (uint32_t daq = 0; daq < listCount; ++daq) impl->SetSignalDefs(daq, &defs.Signals(daq));
  impl->SetPollDefs(&defs.polling);
}

}  // namespace

void LoggerMsgDispatcher::Dispatch::Ccp() {
  if (!AnyOn(RxKind::DiagCCP, RxKind::DiagCCP_Event)) return;
  if (IsCcpMsg(msg)) {
    if (!On(RxKind::DiagCCP)) return;
    Msg::DiagnoseCCPReader reader(msg);
    // Must precede the visit, as the slot sees the definitions only through the reader. The number
    // of lists is the one difference from the XCP call.
    PrepareCcpXcp(reader, cache.Ccp(inst), Implementation::kCcpDaqLists);
    r = d.CallVisit<Msg::DiagnoseCCPReader>(&Visitor::VisitDiagCCP, reader, mask(RxKind::DiagCCP));
  } else if (IsCcpEventMsg(msg)) {
    Visit<Msg::DiagnoseCCPEventReader>(&Visitor::VisitDiagCCP_Event, RxKind::DiagCCP_Event);
  } else {
    GetTrace().TraceInfo("Diagnose CCP-Msg#%" PRIu64 " ts:%" PRIu64 " unsupported Subtype at IfHdl:0x%x",
                         msg.RawPosition, msg.TimeStamp, msg.Id);
    toUnhandled = true;
  }
}

void LoggerMsgDispatcher::Dispatch::Xcp() {
  if (!AnyOn(RxKind::DiagXCP, RxKind::DiagXCP_Event)) return;
  if (IsXcpMsg(msg)) {
    if (!On(RxKind::DiagXCP)) return;
    // Leaves before PrepareCcpXcp, so a partial message cannot add an address to the polling
    // definitions.
    if ((msg.Flags & CLoggerMessage::kFlagFragment) != 0) {
      GetTrace().TraceInfo("XCP-Msg#%" PRIu64 " ts:%" PRIu64 " Fragment (If:0x%x)", msg.RawPosition, msg.TimeStamp,
                           msg.Id);
      toUnhandled = true;
      return;
    }
    Msg::DiagnoseXCPReader reader(msg);
    PrepareCcpXcp(reader, cache.Xcp(inst), Implementation::kXcpDaqLists);
    r = d.CallVisit<Msg::DiagnoseXCPReader>(&Visitor::VisitDiagXCP, reader, mask(RxKind::DiagXCP));
  } else if (IsXcpEventMsg(msg)) {
    Visit<Msg::DiagnoseXCPEventReader>(&Visitor::VisitDiagXCP_Event, RxKind::DiagXCP_Event);
  } else {
    GetTrace().TraceInfo("Diagnose XCP-Msg#%" PRIu64 " ts:%" PRIu64 " unsupported Subtype at IfHdl:0x%x",
                         msg.RawPosition, msg.TimeStamp, msg.Id);
    toUnhandled = true;
  }
}

// --- LoggerMsgDispatcher ------------------------------------------------------------------

LoggerMsgDispatcher::LoggerMsgDispatcher() = default;

// Defined here, where Implementation is a complete type, which deleting the cache requires.
LoggerMsgDispatcher::~LoggerMsgDispatcher() = default;

// Keeps the rule that impl_ exists exactly when visitor_ does; rx() dereferences impl_ on the
// strength of it. The kind bits are not touched, so a new visitor takes over what the former one
// declined until Init runs.
void LoggerMsgDispatcher::SetVisitor(const std::shared_ptr<Visitor>& visitor) {
  impl_.reset();  // the cache refers to the visitor it was made for
  visitor_ = visitor;
  if (visitor_ != nullptr) impl_ = std::make_unique<Implementation>(*visitor_);
}

// The visitor must accept null: it gets that when the filter has no receiver, and also when
// CLoggerDatRecvStd has no valid properties at the moment.
void LoggerMsgDispatcher::PassDataProperties() {
  if (visitor_ == nullptr) return;
  ILoggerDatRecv* recv = GetRecv();  // an unattached filter is reported there
  visitor_->SetDataProperties(recv != nullptr ? recv->GetDataProperties() : nullptr);
}

// The properties go to the visitor before the cache loads. CLoggerDatRecvStd empties its property
// sets after Init and Start have returned, so what the log itself brings arrives later, through
// the events handled in Dispatch::Event().
ErrorCode LoggerMsgDispatcher::Init(ILoggerCtrl* /*ctrl*/) {
  PassDataProperties();
  if (impl_ != nullptr) impl_->LoadAll();
  enabledKinds_ = ~uint64_t{0};
  unknownKindReported_ = false;
  return 0;
}

// The counter restarts on every level, but the visitor is told of a log start on kRxLevelLogStart
// only; Stop mirrors this for the log's end.
ErrorCode LoggerMsgDispatcher::Start(const int& level) {
  rxCounter_.store(0, std::memory_order_relaxed);
  if (level == kRxLevelLogStart && visitor_ != nullptr) visitor_->OnLogStart();
  return 0;
}

ErrorCode LoggerMsgDispatcher::Stop(const int& level) {
  if (level == kRxLevelLogStart && visitor_ != nullptr) visitor_->OnLogStop();
  return 0;
}

// Returns 0 whatever the visitor answers; a failure shows only as an exception. A dropped message
// is counted but neither classified nor offered to VisitUnhandled. Without a visitor nothing is
// counted.
ErrorCode LoggerMsgDispatcher::rx(const CLoggerMessage& msg) {
  Visitor* visitor = visitor_.get();
  if (visitor == nullptr) return 0;
  try {
    const KindMasks& masks = Masks();
    Dispatch dispatch{*this, *visitor, *impl_, msg, masks, GetInstId(msg.Id), VisitResult::NotHandled};
    const InterfaceType type = GetInterfaceType(msg.Id);
    Msg::MsgReaderBase base(msg);
    dispatch.r = visitor->PreVisit(base);
    if (dispatch.r != VisitResult::Drop) {
      if (IsMediaMessage(msg)) {
        if (IsKindEnabled(masks(RxKind::Media))) {
          // VisitOther is called directly and judged by the Media bit. Declining media messages
          // thus leaves the Other kind enabled, and the flag below still sends this message to
          // VisitUnhandled.
          dispatch.r = visitor->VisitOther(base);
          if (dispatch.r == VisitResult::NotInterested) {
            enabledKinds_ &= ~masks(RxKind::Media);
            dispatch.toUnhandled = true;
          }
        }
      } else {
        dispatch.Classify(type);
      }
      // NotHandled may stem from a slot or, if none was called, from PreVisit. The base reader
      // built for PreVisit is used again here.
      if ((dispatch.r == VisitResult::NotHandled || dispatch.toUnhandled) &&
          IsKindEnabled(masks(RxKind::Unhandled))) {
        (void)CallVisit<Msg::MsgReaderBase>(&Visitor::VisitUnhandled, base, masks(RxKind::Unhandled));
      }
    }
    // Load and store instead of an atomic increment is enough with one writing thread; two threads
    // inside rx() could lose counts. Other threads may read the counter at any time.
    rxCounter_.store(rxCounter_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } catch (...) {
    CXTrace& trace = GetTrace();
    trace.TraceError("Unexcepted Execption at %s:%d\n", kUnit, kExceptionLine);
    // The failed message has not been counted yet, so this is the number of messages completed
    // since Start.
    trace.TraceInfo("MsgCnt:%" PRIu64, rxCounter_.load(std::memory_order_relaxed));
    trace.TraceInfo("Msg Id:0x%x TimeStamp:%" PRIu64 " Payload-Len:%u", msg.Id, msg.TimeStamp, msg.PayloadLen);
    if (msg.Payload != nullptr && msg.PayloadLen > 0) {
      trace.Dump(msg.Payload, std::min(msg.PayloadLen, kDumpLimit), "Data:");
    }
    trace.ShowCallstack();
    trace.Flush();
    // The same exception goes on to the receiver, whose DispatchToFilters traces it with the
    // filter's name and throws it further.
    throw;
  }
  return 0;
}

ErrorCode LoggerMsgDispatcher::GetProperty(const std::string& name, std::string& value) {
  if (name == "Name") {
    if (visitor_ == nullptr) {
      value = "MsgDispatcher (Base)";
    } else {
      const Visitor& visitor = *visitor_;
      // typeid on a reference to a polymorphic object gives the class of the actual visitor, not
      // the base class.
      value = "MsgDispatcher (" + ClassName(typeid(visitor)) + ")";
    }
    return 0;
  }
  if (name == "RxCounter") {
    value = std::to_string(GetRxCounter());
    return 0;
  }
  // Any other name is unknown here, "DCLevelTop" included. The receiver then falls back to
  // kRxLevelLogStart as the level on which it calls Init.
  return -1;
}

}  // namespace qlv
