// The message dispatcher: which slot and which reader each message kind
// reaches, the fall-backs, switching kinds off, the interface caches and
// their reloads, the properties, and what happens when a slot throws.
//
// The dispatcher is driven directly (Init, Start, rx, Stop) with a small
// fake receiver that hands out the data properties.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <typeindex>
#include <vector>

#include "../src/DispatcherCaches.h"
#include "qlv/AnalogReader.h"
#include "qlv/ButtonReader.h"
#include "qlv/CameraReader.h"
#include "qlv/CanReader.h"
#include "qlv/ClientException.h"
#include "qlv/CustomReader.h"
#include "qlv/DLTReader.h"
#include "qlv/DataProperties.h"
#include "qlv/DbgReader.h"
#include "qlv/DiagnoseCCPEventReader.h"
#include "qlv/DiagnoseCCPReader.h"
#include "qlv/DiagnoseUDSReader.h"
#include "qlv/DiagnoseXCPEventReader.h"
#include "qlv/DiagnoseXCPReader.h"
#include "qlv/EthMacFrameReader.h"
#include "qlv/EventReader.h"
#include "qlv/EventWriter.h"
#include "qlv/FlexRayReader.h"
#include "qlv/GPSBaseReader.h"
#include "qlv/LinReader.h"
#include "qlv/LoggerMsgDispatcher.h"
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
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/CcpPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/EventPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/FurtherPayloads.h"
#include "qlv/payloads/GpsPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/MostPayloads.h"
#include "qlv/payloads/TextPayloads.h"
#include "qlv/payloads/XcpPayloads.h"
#include "qlv/testsupport/FakeLogger.h"

// --- Allocation counter ----------------------------------------------------------------
// The common bus kinds must cost no heap allocation per message. The global
// allocation functions are replaced by forwarding ones that count while a
// test asks them to (on its own thread only). Sanitizer builds keep their
// own allocator.
#if defined(__SANITIZE_ADDRESS__)
#define QLV_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature query sits in an #if of its own, because a preprocessor without __has_feature could
// not parse the call if it shared a line with defined().
#define QLV_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef QLV_COUNT_ALLOCATIONS
// Reached when neither branch above has set the macro. That includes a compiler that knows
// __has_feature but reports no address sanitizer, a case that a plain #else on the outer chain
// would miss.
#define QLV_COUNT_ALLOCATIONS 1
#endif

#if QLV_COUNT_ALLOCATIONS
namespace {
// Starts false, so allocations made before main and in the other tests pass through uncounted.
// Being thread-local, it also keeps work on other threads out of a measurement.
thread_local bool tCounting = false;
// Needs no atomic, since each thread has its own copy. Nothing here resets it: a test sets it to
// zero itself before it turns tCounting on.
thread_local size_t tAllocations = 0;

// Out of line, so that the compiler does not pair a free() it can see with
// the operator new at the call site.
[[gnu::noinline]] void* CountedAlloc(std::size_t size) {
  // Counted before malloc runs, so a request that fails counts as well.
  if (tCounting) ++tAllocations;
  // malloc(0) may return null, which the throwing operator new would take for lack of memory.
  // Asking for one byte instead gives a zero-size request a pointer of its own.
  return std::malloc(size == 0 ? 1 : size);
}
// The delete forms below end here, just as the new forms end in malloc. The two sides must stay
// paired, because free() on memory from another allocator corrupts the heap. A null pointer needs
// no check, as free() ignores it.
[[gnu::noinline]] void Release(void* p) { std::free(p); }
}  // namespace
// The throwing forms may not return null: the new expression constructs the object in the returned
// memory without testing it.
void* operator new(std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = CountedAlloc(size)) return p;
  throw std::bad_alloc();
}
// The nothrow forms hand a null from malloc on to the caller. CountedAlloc throws nothing itself,
// so noexcept holds.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// Since C++14 the compiler may call the sized forms for an ordinary delete, so they have to be
// replaced along with the others. The size is dropped, because free() knows the block.
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
// The nothrow delete forms run when a constructor throws inside a new(std::nothrow) expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
#endif

// Named (not anonymous) so that the "Name" property shows a stable class name.
namespace qlv::dispatch_test {

using logger::DataProperties;
using logger::LgInterface;
using logger::LoggerProperty;
using payloads::AsEvent;
using payloads::Bytes;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;
using VR = VisitResult;
using Cache = LoggerMsgDispatcher::Implementation;

// The receiver as the dispatcher sees it: it only hands out the data
// properties (null until a test publishes some).
using FakeRecv = testsupport::FakeLoggerDatRecv;

// One visit. std::type_info can be neither copied nor assigned, so the type is held as a
// std::type_index, which a vector can store and EXPECT_EQ can compare.
struct Call {
  std::string slot;
  std::type_index reader;
};

// Records every slot with the dynamic type of its reader and answers as
// told (Handled unless `answers` says otherwise). A few slots also keep what
// the dispatcher prepared in their reader.
class RecordingVisitor : public LoggerMessageVisitor2_Interface {
 public:
  // Grows until a test clears it. DispatcherTest::Rx does so before each message, so there it
  // holds the visits of the latest message.
  std::vector<Call> calls;
  // Keyed by the full slot name, such as "VisitCAN" or "PreVisit". An entry stays in force for
  // later messages until the test replaces it, and a misspelt key has no effect: the slot simply
  // goes on answering Handled.
  std::map<std::string, VR> answers;
  int logStarts = 0;
  int logStops = 0;
  // Starts at a value that the channel cache does not give in these tests (they see 0, 1 and -2),
  // so a check made without a visit to VisitFR_Msg fails instead of passing by chance.
  int frChannel = -100;
  uint32_t analogNumerator = 0;
  std::string analogUnit;
  uint32_t vlanTpid = 0;
  uint16_t vlanVid3 = 0;
  // 0 stands both for "no such visit yet" and for a reader without implementation or matching
  // definitions, so a test that expects 0 should first have seen another value.
  uint32_t ccpSignals = 0;
  uint32_t xcpSignals = 0;

  void OnLogStart() override { ++logStarts; }
  void OnLogStop() override { ++logStops; }

  // Slot names without the "Visit" prefix, in call order.
  std::vector<std::string> Slots() const {
    std::vector<std::string> out;
    for (const Call& c : calls) out.push_back(c.slot);
    return out;
  }

// typeid on a reference to a polymorphic object gives its dynamic type. A slot declared with a
// base class therefore still records the concrete reader: VisitMOST_Ctrl takes a
// MostCtrlBaseReader and records MostCtrl25Reader or MostCtrl150Reader. #Name yields the string
// used in `answers` and in the expected slot lists, and `override` stops the build when a slot
// name or parameter no longer matches the interface.
#define QLV_RECORD_SLOT(Name, Param) \
  VR Name(Param& r) override { return Record(#Name, typeid(r)); }
  QLV_RECORD_SLOT(PreVisit, Msg::MsgReaderBase)
  QLV_RECORD_SLOT(VisitLIN_Msg, Msg::LinReader)
  QLV_RECORD_SLOT(VisitLIN_Event, Msg::LinEventReader)
  QLV_RECORD_SLOT(VisitCAN, Msg::CanReader)
  QLV_RECORD_SLOT(VisitFR_Event, Msg::FlexRayEventReader)
  QLV_RECORD_SLOT(VisitMOST_Ctrl, Msg::MostCtrlBaseReader)
  QLV_RECORD_SLOT(VisitMOST_Async, Msg::MostAsyncBaseReader)
  QLV_RECORD_SLOT(VisitMOST_Event, Msg::MostEventBaseReader)
  QLV_RECORD_SLOT(VisitMOST_Other, const CLoggerMessage)
  QLV_RECORD_SLOT(VisitEth_Media, Msg::EthMediaReader)
  QLV_RECORD_SLOT(VisitEth_IPv4, Msg::EthIPV4Reader)
  QLV_RECORD_SLOT(VisitEth_IPv4_UDP, Msg::EthIPV4UDPReader)
  QLV_RECORD_SLOT(VisitEth_IPv4_TCP, Msg::EthIPV4TCPReader)
  QLV_RECORD_SLOT(VisitEth_ARP, Msg::EthARPReader)
  QLV_RECORD_SLOT(VisitEvent, Msg::EventReader)
  QLV_RECORD_SLOT(VisitRS232, Msg::RS232Reader)
  QLV_RECORD_SLOT(VisitButton, Msg::ButtonReader)
  QLV_RECORD_SLOT(VisitTQLog, Msg::TQLogReader)
  QLV_RECORD_SLOT(VisitTQLog_Event, Msg::TQLogEventReader)
  QLV_RECORD_SLOT(VisitDBG, Msg::DbgReader)
  QLV_RECORD_SLOT(VisitSystem, Msg::DbgReader)
  QLV_RECORD_SLOT(VisitCustom, Msg::CustomReader)
  QLV_RECORD_SLOT(VisitGPS, Msg::GPSBaseReader)
  QLV_RECORD_SLOT(VisitPSI5, Msg::PSI5Reader)
  QLV_RECORD_SLOT(VisitPSI5_Event, Msg::PSI5EventReader)
  QLV_RECORD_SLOT(VisitQuorvin, Msg::QuorvinReader)
  QLV_RECORD_SLOT(VisitRawSocket, Msg::RawSocketReader)
  QLV_RECORD_SLOT(VisitCamera, Msg::CameraReader)
  QLV_RECORD_SLOT(VisitCamera_Event, Msg::CameraEventReader)
  QLV_RECORD_SLOT(VisitDiagUDS, Msg::DiagnoseUDSReader)
  QLV_RECORD_SLOT(VisitDiagCCP_Event, Msg::DiagnoseCCPEventReader)
  QLV_RECORD_SLOT(VisitDiagXCP_Event, Msg::DiagnoseXCPEventReader)
  QLV_RECORD_SLOT(VisitDLT_Msg, Msg::DLTReader)
  QLV_RECORD_SLOT(VisitDLT_Event, Msg::DLTEventReader)
  QLV_RECORD_SLOT(VisitOther, Msg::MsgReaderBase)
  QLV_RECORD_SLOT(VisitUnhandled, Msg::MsgReaderBase)
#undef QLV_RECORD_SLOT

  VR VisitFR_Msg(Msg::FlexRayReader& r) override {
    // Copied out during the visit, so that a test can check it after rx has returned without
    // holding on to the reader.
    frChannel = r.GetChannel();
    return Record("VisitFR_Msg", typeid(r));
  }
  VR VisitAnalog(Msg::AnalogReader& r) override {
    analogNumerator = r.GetNumerator();
    analogUnit = r.GetUnit();
    return Record("VisitAnalog", typeid(r));
  }
  VR VisitEth_MacFrame(Msg::EthMacFrameReader& r) override {
    vlanTpid = r.GetVlanConfig().outerTpid;
    // Entry 3 belongs to the property "brr_vlan_outer_vid3"; the number at the end of the property
    // name is the index.
    vlanVid3 = r.GetVlanConfig().outerVid[3];
    return Record("VisitEth_MacFrame", typeid(r));
  }
  VR VisitDiagCCP(Msg::DiagnoseCCPReader& r) override {
    // A reader can come without an implementation, and then 0 is recorded instead of following a
    // null pointer. The count is asked for with the message itself, so it depends on the
    // definitions that apply to that message.
    ccpSignals = r.GetImplementation() ? r.GetImplementation()->GetSignalCount(r.GetMessage()) : 0;
    return Record("VisitDiagCCP", typeid(r));
  }
  VR VisitDiagXCP(Msg::DiagnoseXCPReader& r) override {
    xcpSignals = r.GetImplementation() ? r.GetImplementation()->GetSignalCount(r.GetMessage()) : 0;
    return Record("VisitDiagXCP", typeid(r));
  }

 private:
  VR Record(const char* slot, const std::type_info& reader) {
    // Stored before the answer is looked up, so a visit that declines or asks for a drop still
    // shows up in `calls`.
    calls.push_back({slot, std::type_index(reader)});
    // Uses find, not operator[], because operator[] would insert a value-initialized answer for
    // each slot that was merely asked about.
    const auto found = answers.find(slot);
    return found == answers.end() ? VR::Handled : found->second;
  }
};

// --- Messages -------------------------------------------------------------------------------

CLoggerMessage Gen2(InterfaceType type, const Bytes& payload, uint32_t inst = 1, int32_t sub = SubKind::None) {
  // Builds a generation-2 data message. Instance 1 without a sub-kind is the default; the MOST
  // rows and CAN FD pass a sub-kind, since for them it takes part in the choice of reader.
  return MakeMessage(MakeId(kGen2, type, inst, sub), payload);
}
// Same interface identifier with the event mark added. That mark is what separates "Camera" from
// "Camera event" in the kind table, although both name InterfaceType::Camera.
CLoggerMessage Gen2Event(InterfaceType type, const Bytes& payload, uint32_t inst = 1) {
  return MakeMessage(AsEvent(MakeId(kGen2, type, inst)), payload);
}

// An event record that starts with the big-endian word w and is filled with zero bytes up to
// `total`. Word(0x80000001, 8) gives 80 00 00 01 00 00 00 00. A total below 4 would cut the word
// itself.
Bytes Word(uint32_t w, size_t total = 4) {
  Bytes b;
  payloads::PutBE32(b, w);
  b.resize(total, 0);
  return b;
}

Bytes EthernetFrame(uint16_t etherType, const Bytes& data) {
  payloads::EthFrame f;
  f.etherType = etherType;
  f.data = data;
  return payloads::BuildEthFrame(f);
}
// The protocol number decides the slot in these tests: 17 is UDP, 6 is TCP, and another value such
// as 1 (ICMP) stays with the plain IPv4 slot.
Bytes Ipv4(uint8_t protocol, const Bytes& payload) {
  payloads::Ipv4Header h;
  h.protocol = protocol;
  return payloads::BuildIpv4Packet(h, payload);
}
// Built from the inside out: a UDP datagram with four data bytes, in an IPv4 packet with protocol
// 17, in a frame with EtherType 0x0800.
Bytes UdpFrame() { return EthernetFrame(0x0800, Ipv4(17, payloads::BuildUdpDatagram(1, 2, {1, 2, 3, 4}))); }

// Writes the events by which the receiver tells the dispatcher about properties. With `updated`
// set, the event names one interface that changed; otherwise it says that the data properties are
// available, and interfaceNumber is not used.
CLoggerMessage GeneratedEvent(bool updated, uint32_t interfaceNumber = 0) {
  Msg::EventWriter writer(kGen2);
  if (updated) {
    // EXPECT is used and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(writer.SetDataPropertiesUpdated(interfaceNumber, "x"));
  } else {
    EXPECT_TRUE(writer.SetDataPropertiesAvailable(true));
  }
  CLoggerMessage msg;
  EXPECT_TRUE(writer.Write(msg));
  return msg;
}

// The 16-bit number of an interface, in the form that the property update event carries. Deriving
// it from the same MakeId as the messages keeps number and message identifier in step.
uint16_t NumberOf(InterfaceType type, uint32_t inst) {
  return Msg::intern::InterfaceNumber(MakeId(kGen2, type, inst));
}

// A CCP DAQ message of DAQ list `daq` with one ODT.
Bytes CcpDaq(uint8_t daq) {
  // The list number ties the message to its signal definitions. With sigdef_table ";0(1);" the
  // definition sigdef_1 belongs to group 0, so CcpDaq(0) finds one signal.
  payloads::CcpDaq f;
  f.daq = daq;
  f.odts = {{0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}};
  return payloads::BuildCcpDaq(f);
}
Bytes XcpDaq(uint16_t daq) {
  payloads::XcpDaq f;
  // For XCP the list number is matched with the one inside the definition text, as in
  // "V1;0;0;...", and not with the group number of the table.
  f.daq = daq;
  f.odts = {{-1, -1, {0x11, 0x22, 0x33, 0x44}}};
  return payloads::BuildXcpDaq(f);
}
// Address, extension and data length together identify a polled item, so each of the three can be
// varied by the spy mode test.
Bytes Polling(uint32_t address, uint8_t extension, const Bytes& data) {
  payloads::PollingMsg f;
  f.address = address;
  f.extension = extension;
  f.data = data;
  return payloads::BuildPollingMsg(f);
}

// --- Fixture ----------------------------------------------------------------------------

class DispatcherTest : public testing::Test {
 protected:
  // The visitor is set first because the interface caches come with it: without a visitor,
  // GetImplementation returns null. The receiver is passed as a raw pointer and starts without
  // properties.
  DispatcherTest() {
    dispatcher_.SetVisitor(visitor_);
    dispatcher_.SetRecv(&recv_);
  }

  // Init and Start at levels 10 and 20, as the receiver does.
  void StartLog() {
    // Tests call this again in mid-test to begin a new log. Init switches declined kinds back on
    // and takes up the properties the receiver holds at that moment, and Start sets the message
    // counter to zero. A failed ASSERT leaves this helper but does not end the calling test.
    ASSERT_EQ(dispatcher_.Init(nullptr), 0);
    ASSERT_EQ(dispatcher_.Start(kRxLevelLogStart), 0);
    ASSERT_EQ(dispatcher_.Start(kRxLevelData), 0);
  }
  // The slots the message reached (PreVisit left out).
  std::vector<std::string> Rx(const CLoggerMessage& msg) {
    // Cleared first, so the result describes this one message.
    visitor_->calls.clear();
    EXPECT_EQ(dispatcher_.rx(msg), 0);
    std::vector<std::string> slots = visitor_->Slots();
    // Taken out at the front only. A PreVisit at another place stays in the list and makes the
    // comparison in the test fail. A message dropped by PreVisit gives an empty list.
    if (!slots.empty() && slots.front() == "PreVisit") slots.erase(slots.begin());
    return slots;
  }
  bool Enabled(RxKind kind) const { return dispatcher_.IsKindEnabled(RxKindMask(kind)); }

  // Records one property for a generation-2 interface in props_. This changes no cache by itself:
  // the value is seen at the next load, be it through Init, an event or a direct Load call.
  void AddProp(InterfaceType type, uint32_t inst, const std::string& name, const UniValue& value) {
    LgInterface iface;
    iface.SetId(kGen2, InterfaceDesc{type, inst, SubKind::None});
    LoggerProperty p;
    p.SetName(name);
    p.SetValue(value);
    p.SetDestination(kGen2);
    ASSERT_TRUE(props_.AddInterfaceProp(iface, p)) << name;
  }
  void AddText(InterfaceType type, uint32_t inst, const std::string& name, const std::string& text) {
    AddProp(type, inst, name, UniValue(text));
  }
  // Publishes the properties and sends the receiver's "available" event.
  void PublishProperties() {
    // The pointer has to be in place before the event is sent, because the dispatcher fetches the
    // properties from the receiver while it handles that event. The log must have been started.
    recv_.properties = &props_;
    (void)Rx(GeneratedEvent(false));
  }

  // Members are destroyed in reverse order, so the dispatcher goes first, while the receiver it
  // points to and the published properties still exist. Keep dispatcher_ last.
  FakeRecv recv_;
  DataProperties props_;
  std::shared_ptr<RecordingVisitor> visitor_ = std::make_shared<RecordingVisitor>();
  LoggerMsgDispatcher dispatcher_;
};

using Slots = std::vector<std::string>;

// --- Kind table ---------------------------------------------------------------------------

struct KindCase {
  const char* label;
  CLoggerMessage msg;
  const char* slot;
  // The dynamic type expected in the slot, which may be more specific than the slot's declared
  // parameter.
  std::type_index reader;
};

// Builds the table afresh on each call. The rows run through a single log with the visitor
// answering Handled throughout, so no row switches off a kind that a later row needs.
std::vector<KindCase> KindCases() {
  using IT = InterfaceType;
  payloads::LinFrame lin;
  lin.id = 5;
  lin.data = {1, 2};
  payloads::FlexRayFrame fr;
  fr.payload = {1, 2};
  payloads::CanClassicFrame can;
  can.id = 0x123;
  can.data = {1, 2, 3};
  payloads::Most25Packet m25p;
  m25p.data = {1, 2};
  payloads::Most150DataPacket m150p;
  m150p.data = {1, 2};
  payloads::Most150EthernetPacket m150e;
  m150e.data = {1, 2};
  const Bytes arp = payloads::BuildArpRequest({1, 2, 3, 4, 5, 6}, {10, 0, 0, 1}, {10, 0, 0, 2});
  const Bytes nmea = payloads::BuildNmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  using payloads::EventData;
  payloads::EventClass1 start;
  start.interfaceId = MakeId(kGen2, IT::Event, 1);
  start.data = EventData(1, 0);

  // Interface type, generation-independent sub-kind, event mark and payload choose the slot.
  // Ethernet shows the payload's part: EtherType 0x0800 leads to the UDP, TCP or plain IPv4 slot,
  // 0x0806 to ARP, and 0x1234 to the MAC frame. Among event records, a first word of 0x80000001
  // reaches the event slot of PSI5, Camera or CCP, while 1, 2, 3 or 5 ends in VisitOther.
  return {
      {"CAN", Gen2(IT::CAN, payloads::BuildCanClassic(can)), "VisitCAN", typeid(Msg::CanReader)},
      {"CAN gen1", MakeMessage(MakeId(kGen1, IT::CAN, 2), payloads::BuildCanClassic(can)), "VisitCAN",
       typeid(Msg::CanReader)},
      {"LIN frame", Gen2(IT::LIN, payloads::BuildLinFrame(lin)), "VisitLIN_Msg", typeid(Msg::LinReader)},
      {"LIN event", Gen2(IT::LIN, payloads::BuildLinEvent(payloads::kLinEventSleep)), "VisitLIN_Event",
       typeid(Msg::LinEventReader)},
      {"FlexRay frame", Gen2(IT::FlexRay, payloads::BuildFlexRayFrame(fr)), "VisitFR_Msg",
       typeid(Msg::FlexRayReader)},
      {"FlexRay status", Gen2(IT::FlexRay, payloads::BuildFlexRayStatus(0)), "VisitFR_Event",
       typeid(Msg::FlexRayEventReader)},
      {"MOST25 control", Gen2(IT::MOST25, payloads::BuildMost25Ctrl({}), 1, SubKind::Control), "VisitMOST_Ctrl",
       typeid(Msg::MostCtrl25Reader)},
      {"MOST25 event", Gen2(IT::MOST25, payloads::BuildMost25ShortEvent(1), 1, SubKind::MostEvent),
       "VisitMOST_Event", typeid(Msg::MostEvent25Reader)},
      {"MOST25 packet", Gen2(IT::MOST25, payloads::BuildMost25Packet(m25p), 1, SubKind::Async), "VisitMOST_Async",
       typeid(Msg::MostAsync25Reader)},
      {"MOST25 parent", Gen2(IT::MOST25, {1, 2, 3, 4}, 1, SubKind::Parent), "VisitMOST_Other",
       typeid(CLoggerMessage)},
      {"MOST150 control", Gen2(IT::MOST150, payloads::BuildMost150Ctrl({}), 1, SubKind::Control), "VisitMOST_Ctrl",
       typeid(Msg::MostCtrl150Reader)},
      {"MOST150 event", Gen2(IT::MOST150, payloads::BuildMost150Event({}), 1, SubKind::MostEvent),
       "VisitMOST_Event", typeid(Msg::MostEvent150Reader)},
      {"MOST150 packet", Gen2(IT::MOST150, payloads::BuildMost150DataPacket(m150p), 1, SubKind::Async),
       "VisitMOST_Async", typeid(Msg::MostAsync150DataReader)},
      {"MOST150 Ethernet packet",
       Gen2(IT::MOST150, payloads::BuildMost150EthernetPacket(m150e), 1, SubKind::AsyncEthernet),
       "VisitMOST_Async", typeid(Msg::MostAsync150EthernetReader)},
      {"Ethernet other EtherType", Gen2(IT::Ethernet, EthernetFrame(0x1234, {1, 2})), "VisitEth_MacFrame",
       typeid(Msg::EthMacFrameReader)},
      {"Ethernet UDP", Gen2(IT::Ethernet, UdpFrame()), "VisitEth_IPv4_UDP", typeid(Msg::EthIPV4UDPReader)},
      {"Ethernet TCP", Gen2(IT::Ethernet, EthernetFrame(0x0800, Ipv4(6, payloads::BuildTcpSegment(1, 2, {9})))),
       "VisitEth_IPv4_TCP", typeid(Msg::EthIPV4TCPReader)},
      {"Ethernet ICMP", Gen2(IT::Ethernet, EthernetFrame(0x0800, Ipv4(1, {1, 2, 3, 4}))), "VisitEth_IPv4",
       typeid(Msg::EthIPV4Reader)},
      {"Ethernet ARP", Gen2(IT::Ethernet, EthernetFrame(0x0806, arp)), "VisitEth_ARP", typeid(Msg::EthARPReader)},
      {"Ethernet media", Gen2Event(IT::Ethernet, payloads::BuildEthMediaRecord({{1, 5, "", -1}})),
       "VisitEth_Media", typeid(Msg::EthMediaReader)},
      {"Event", Gen2(IT::Event, payloads::BuildEventClass1(start)), "VisitEvent", typeid(Msg::EventReader)},
      {"RS232", Gen2(IT::RS232, {'a'}), "VisitRS232", typeid(Msg::RS232Reader)},
      {"Button", Gen2(IT::Button, {1}), "VisitButton", typeid(Msg::ButtonReader)},
      {"TQLog", Gen2(IT::TQLog, payloads::BuildTQLogData({1, 2}, true)), "VisitTQLog", typeid(Msg::TQLogReader)},
      {"TQLog event", Gen2Event(IT::TQLog, payloads::BuildTQLogEvent(1, true)), "VisitTQLog_Event",
       typeid(Msg::TQLogEventReader)},
      {"Debug", MakeMessage(MakeId(kGen2, IT::Debug, 2), payloads::BuildDebugText("x")), "VisitDBG",
       typeid(Msg::DbgReader)},
      {"System", Gen2(IT::System, payloads::BuildSystemRecord(1, "x")), "VisitSystem", typeid(Msg::DbgReader)},
      {"Custom", Gen2(IT::Custom, {1}), "VisitCustom", typeid(Msg::CustomReader)},
      {"Analog", Gen2(IT::Analog, payloads::BuildAnalog(1, {5})), "VisitAnalog", typeid(Msg::AnalogReader)},
      {"GPS", Gen2(IT::GPS, nmea), "VisitGPS", typeid(Msg::GPSBaseReader)},
      {"PSI5", Gen2(IT::PSI5, payloads::BuildPsi5Frames({Bytes(16, 0)})), "VisitPSI5", typeid(Msg::PSI5Reader)},
      {"PSI5 event", Gen2Event(IT::PSI5, Word(0x80000001, 8)), "VisitPSI5_Event", typeid(Msg::PSI5EventReader)},
      {"Quorvin", Gen2(IT::Quorvin, payloads::BuildQuorvinState("q", 1)), "VisitQuorvin",
       typeid(Msg::QuorvinReader)},
      {"RawSocket", Gen2(IT::RawSocket, {1, 2}), "VisitRawSocket", typeid(Msg::RawSocketReader)},
      {"Camera", Gen2(IT::Camera, {1, 2}), "VisitCamera", typeid(Msg::CameraReader)},
      {"Camera event", Gen2Event(IT::Camera, Word(0x80000001, 16)), "VisitCamera_Event",
       typeid(Msg::CameraEventReader)},
      {"Video", Gen2(IT::Video, {1, 2}), "VisitCamera", typeid(Msg::CameraReader)},
      {"UDS", Gen2(IT::DiagUDS, payloads::BuildUdsMessage({1, 2})), "VisitDiagUDS", typeid(Msg::DiagnoseUDSReader)},
      {"CCP DAQ", Gen2(IT::DiagCCP, CcpDaq(0)), "VisitDiagCCP", typeid(Msg::DiagnoseCCPReader)},
      {"CCP event", Gen2Event(IT::DiagCCP, Word(0x80000001, 16)), "VisitDiagCCP_Event",
       typeid(Msg::DiagnoseCCPEventReader)},
      {"XCP DAQ", Gen2(IT::DiagXCP, XcpDaq(0)), "VisitDiagXCP", typeid(Msg::DiagnoseXCPReader)},
      {"XCP event", Gen2Event(IT::DiagXCP, payloads::BuildXcpEvent({})), "VisitDiagXCP_Event",
       typeid(Msg::DiagnoseXCPEventReader)},
      {"DLT", Gen2(IT::DLT, payloads::BuildDltMessage({1, 2})), "VisitDLT_Msg", typeid(Msg::DLTReader)},
      {"DLT event", Gen2Event(IT::DLT, payloads::BuildDltEvent(1, true)), "VisitDLT_Event",
       typeid(Msg::DLTEventReader)},
      {"TestSoft", Gen2(IT::TestSoft, {1}), "VisitOther", typeid(Msg::MsgReaderBase)},
      {"TestHard", Gen2(IT::TestHard, {1}), "VisitOther", typeid(Msg::MsgReaderBase)},
      {"media kind 1", Gen2Event(IT::CAN, Word(1, 8)), "VisitOther", typeid(Msg::MsgReaderBase)},
      {"media kind 2", Gen2Event(IT::LIN, Word(2, 8)), "VisitOther", typeid(Msg::MsgReaderBase)},
      {"media kind 3", Gen2Event(IT::FlexRay, Word(3, 8)), "VisitOther", typeid(Msg::MsgReaderBase)},
      {"media kind 5", Gen2Event(IT::Ethernet, Word(5, 8)), "VisitOther", typeid(Msg::MsgReaderBase)},
      {"system event 3", Gen2Event(IT::System, Word(0x80000003, 8)), "VisitOther", typeid(Msg::MsgReaderBase)},
  };
}

TEST_F(DispatcherTest, EveryKindReachesItsSlotWithItsReader) {
  StartLog();
  for (const KindCase& c : KindCases()) {
    SCOPED_TRACE(c.label);
    visitor_->calls.clear();
    ASSERT_EQ(dispatcher_.rx(c.msg), 0);
    // Exactly two visits: PreVisit and one slot. A fall-back to a further slot would appear as a
    // third. The check is fatal because the lines below index both entries.
    ASSERT_EQ(visitor_->calls.size(), 2u) << testing::PrintToString(visitor_->Slots());
    EXPECT_EQ(visitor_->calls[0].slot, "PreVisit");
    // PreVisit is handed the plain base reader for each row, whatever reader the slot gets
    // afterwards.
    EXPECT_EQ(visitor_->calls[0].reader, std::type_index(typeid(Msg::MsgReaderBase)));
    EXPECT_EQ(visitor_->calls[1].slot, c.slot);
    EXPECT_EQ(visitor_->calls[1].reader, c.reader) << visitor_->calls[1].reader.name();
  }
  EXPECT_EQ(dispatcher_.GetRxCounter(), KindCases().size());
}

// Names of every kind are distinct, so each kind has a bit of its own.
TEST_F(DispatcherTest, EveryKindHasItsOwnBit) {
  // Collects the bits seen so far. A 64-bit mask has room for at most 64 kinds.
  uint64_t all = 0;
  for (uint32_t i = 0; i < kRxKindCount; ++i) {
    const uint64_t m = RxKindMask(static_cast<RxKind>(i));
    SCOPED_TRACE(RxKindName(static_cast<RxKind>(i)));
    // m & (m - 1) clears the lowest set bit, so it is 0 for a single bit: 8 & 7 is 0, but 12 & 11
    // is 8. It is 0 for m = 0 as well, hence the separate check that follows.
    EXPECT_EQ(m & (m - 1), 0u);
    EXPECT_NE(m, 0u);
    EXPECT_EQ(all & m, 0u);
    all |= m;
    // The way back from name to bit. If two kinds shared a name, one of them would get the bit of
    // the other and fail here.
    EXPECT_EQ(RxKindBit(RxKindName(static_cast<RxKind>(i))), m);
  }
}

// --- Visit protocol -----------------------------------------------------------------------

TEST_F(DispatcherTest, DropEndsTheVisitButTheMessageIsCounted) {
  StartLog();
  visitor_->answers["PreVisit"] = VR::Drop;
  payloads::CanClassicFrame can;
  // Rx has already removed PreVisit from the list, so empty means that neither VisitCAN nor
  // VisitUnhandled was called after the Drop.
  EXPECT_EQ(Rx(Gen2(InterfaceType::CAN, payloads::BuildCanClassic(can))), Slots{});
  EXPECT_EQ(dispatcher_.GetRxCounter(), 1u);
  std::string value;
  ASSERT_EQ(dispatcher_.GetProperty("RxCounter", value), 0);
  EXPECT_EQ(value, "1");
}

TEST_F(DispatcherTest, StartAndStopFrameTheLog) {
  ASSERT_EQ(dispatcher_.Init(nullptr), 0);
  ASSERT_EQ(dispatcher_.Start(kRxLevelLogStart), 0);
  (void)Rx(Gen2(InterfaceType::RS232, {1}));
  EXPECT_EQ(dispatcher_.GetRxCounter(), 1u);
  ASSERT_EQ(dispatcher_.Start(kRxLevelData), 0);
  EXPECT_EQ(dispatcher_.GetRxCounter(), 0u);  // zeroed at every level
  EXPECT_EQ(visitor_->logStarts, 1);
  // The levels are stopped in the reverse order of the start. OnLogStop belongs to the log-start
  // level, so stopping the data level alone must not call it.
  ASSERT_EQ(dispatcher_.Stop(kRxLevelData), 0);
  EXPECT_EQ(visitor_->logStops, 0);
  ASSERT_EQ(dispatcher_.Stop(kRxLevelLogStart), 0);
  EXPECT_EQ(visitor_->logStops, 1);
}

TEST_F(DispatcherTest, WithoutVisitorNothingIsCalledOrCounted) {
  LoggerMsgDispatcher bare;
  bare.SetRecv(&recv_);
  EXPECT_EQ(bare.Init(nullptr), 0);
  EXPECT_EQ(bare.Start(kRxLevelLogStart), 0);
  EXPECT_EQ(bare.rx(Gen2(InterfaceType::RS232, {1})), 0);
  EXPECT_EQ(bare.GetRxCounter(), 0u);
  EXPECT_EQ(bare.Stop(kRxLevelLogStart), 0);
  // The caches hang on the visitor, so code that uses GetImplementation has to set a visitor
  // first.
  EXPECT_EQ(bare.GetImplementation(), nullptr);
  const CLoggerMessage msg = Gen2(InterfaceType::RS232, {1});
  Msg::RS232Reader reader(msg);
  // Calling a slot directly without a visitor reports NoVisitor, a result distinct from a
  // visitor's own NotHandled.
  EXPECT_EQ(bare.CallVisit<Msg::RS232Reader>(&LoggerMessageVisitor2_Interface::VisitRS232, reader, 1),
            VR::NoVisitor);
}

// NotInterested switches a kind off until the next Init. Kinds visited
// through CallVisit go on to VisitUnhandled for that message; the MOST and
// TQLog event kinds, called directly, do not.
TEST_F(DispatcherTest, NotInterestedSwitchesTheKindOffUntilInit) {
  payloads::CanClassicFrame can;
  struct Case {
    const char* label;
    CLoggerMessage msg;
    const char* slot;
    RxKind kind;
    bool unhandled;  // VisitUnhandled follows the declining visit
  };
  // The UDP row expects no VisitUnhandled because the declined frame goes on to VisitEth_IPv4,
  // which answers Handled and ends the chain there.
  const Case cases[] = {
      {"CAN", Gen2(InterfaceType::CAN, payloads::BuildCanClassic(can)), "VisitCAN", RxKind::CAN, true},
      {"MOST150 control", Gen2(InterfaceType::MOST150, payloads::BuildMost150Ctrl({}), 1, SubKind::Control),
       "VisitMOST_Ctrl", RxKind::MOST150_Ctrl, false},
      {"MOST25 packet", Gen2(InterfaceType::MOST25, payloads::BuildMost25Packet({}), 1, SubKind::Async),
       "VisitMOST_Async", RxKind::MOST25_Async, false},
      {"TQLog event", Gen2Event(InterfaceType::TQLog, payloads::BuildTQLogEvent(1, true)), "VisitTQLog_Event",
       RxKind::TQLog_Event, false},
      {"media", Gen2Event(InterfaceType::CAN, Word(1, 8)), "VisitOther", RxKind::Media, true},
      {"Ethernet UDP", Gen2(InterfaceType::Ethernet, UdpFrame()), "VisitEth_IPv4_UDP", RxKind::Eth_IPv4_UDP, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case starts its own log, so a kind switched off by an earlier case is on again.
    StartLog();
    // Assigning the whole map also removes the answer of the previous case.
    visitor_->answers = {{c.slot, VR::NotInterested}, {"VisitEth_IPv4", VR::Handled}};
    const Slots first = Rx(c.msg);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), c.slot);
    // Compares two booleans, so the check works both ways: VisitUnhandled must come last when it
    // is expected and must not when it is not.
    EXPECT_EQ(first.back() == "VisitUnhandled", c.unhandled) << testing::PrintToString(first);
    EXPECT_FALSE(Enabled(c.kind));
    // The slot is not asked again, however the message continues.
    for (const std::string& s : Rx(c.msg)) EXPECT_NE(s, c.slot);
    // The answers still say NotInterested here, so it is Init alone that brings the kind back.
    // They are cleared before the next message, which would otherwise switch it off again.
    StartLog();
    EXPECT_TRUE(Enabled(c.kind));
    visitor_->answers.clear();
    EXPECT_EQ(Rx(c.msg).front(), c.slot);
  }
}

TEST_F(DispatcherTest, FallBacksOfOneKind) {
  StartLog();
  // A 2-byte FlexRay record is a status event, and a frame once events are off.
  visitor_->answers = {{"VisitFR_Event", VR::NotInterested}};
  const CLoggerMessage status = Gen2(InterfaceType::FlexRay, payloads::BuildFlexRayStatus(0));
  // The message that was declined is not tried again as a frame; it goes to VisitUnhandled. Only
  // the next record finds the event kind off and takes the frame path.
  EXPECT_EQ(Rx(status), (Slots{"VisitFR_Event", "VisitUnhandled"}));
  EXPECT_EQ(Rx(status), (Slots{"VisitFR_Msg"}));

  // A LIN event record is a frame once LIN events are off.
  visitor_->answers = {{"VisitLIN_Event", VR::NotInterested}};
  const CLoggerMessage linEvent = Gen2(InterfaceType::LIN, payloads::BuildLinEvent(payloads::kLinEventWakeUp1));
  EXPECT_EQ(Rx(linEvent), (Slots{"VisitLIN_Event", "VisitUnhandled"}));
  EXPECT_EQ(Rx(linEvent), (Slots{"VisitLIN_Msg"}));

  // UDP -> IPv4 -> MAC frame -> Unhandled, each on NotHandled.
  visitor_->answers = {{"VisitEth_IPv4_UDP", VR::NotHandled}, {"VisitEth_IPv4", VR::NotHandled}};
  const CLoggerMessage udp = Gen2(InterfaceType::Ethernet, UdpFrame());
  EXPECT_EQ(Rx(udp), (Slots{"VisitEth_IPv4_UDP", "VisitEth_IPv4", "VisitEth_MacFrame"}));
  // Adds to the two NotHandled answers already set. NotHandled leaves a kind on, so UDP and IPv4
  // are asked for each frame, while NotInterested takes the MAC frame out: the second frame below
  // goes from VisitEth_IPv4 directly to VisitUnhandled.
  visitor_->answers["VisitEth_MacFrame"] = VR::NotInterested;
  EXPECT_EQ(Rx(udp), (Slots{"VisitEth_IPv4_UDP", "VisitEth_IPv4", "VisitEth_MacFrame", "VisitUnhandled"}));
  EXPECT_EQ(Rx(udp), (Slots{"VisitEth_IPv4_UDP", "VisitEth_IPv4", "VisitUnhandled"}));
}

TEST_F(DispatcherTest, ShortOrUnknownEthernetFramesGoStraightToTheMacFrame) {
  StartLog();
  // The last two bytes are the IPv4 EtherType, so this frame shows that the EtherType alone does
  // not lead to the IPv4 slots.
  const Bytes bare14 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x08, 0x00};  // header only: not valid
  for (const Bytes& frame : {bare14, EthernetFrame(0x88B5, {1, 2, 3})}) {
    EXPECT_EQ(Rx(Gen2(InterfaceType::Ethernet, frame)), (Slots{"VisitEth_MacFrame"}));
  }
}

TEST_F(DispatcherTest, CameraFragmentsAndTheCameraGate) {
  StartLog();
  TraceCapture capture;
  CLoggerMessage fragment = Gen2(InterfaceType::Video, payloads::BuildFragment(1, 5, 1, 2, {1, 2}));
  // The flag marks the message as an unjoined piece. Position and time stamp are set because the
  // expected trace line contains both, as "#17" and "ts:99".
  fragment.Flags = CLoggerMessage::kFlagFragment;
  fragment.RawPosition = 17;
  fragment.TimeStamp = 99;
  visitor_->answers = {{"VisitCamera_Event", VR::NotInterested}};
  (void)Rx(Gen2Event(InterfaceType::Camera, Word(0x80000001, 16)));
  EXPECT_FALSE(Enabled(RxKind::Camera_Event));
  // Even with camera events switched off, the fragment is not offered to VisitCamera as picture
  // data.
  EXPECT_EQ(Rx(fragment), (Slots{"VisitUnhandled"}));
  char line[128];
  std::snprintf(line, sizeof line, "VIDEO-Msg#17 ts:99 Fragment (If:0x%x)", fragment.Id);
  EXPECT_TRUE(capture.Contains(line));

  // With camera data declined, camera events are not visited either.
  StartLog();
  visitor_->answers = {{"VisitCamera", VR::NotInterested}};
  (void)Rx(Gen2(InterfaceType::Camera, {1}));
  // The result is empty, so not even VisitUnhandled is called: declining the data slot closes the
  // event path of the camera too.
  EXPECT_EQ(Rx(Gen2Event(InterfaceType::Camera, Word(0x80000001, 16))), Slots{});
}

// Sub-kinds without a rule and unjoined fragments are traced and always go
// to VisitUnhandled; their kind bits stay as they are.
TEST_F(DispatcherTest, UnsupportedSubKindsAndFragmentsAreTracedAndUnhandled) {
  StartLog();
  struct Case {
    CLoggerMessage msg;
    uint32_t flags;
    // A printf pattern with one place for the message identifier. The position 5 and the time
    // stamp 7 are fixed in the text and must match the values set in the loop.
    const char* text;
  };
  const Case cases[] = {
      {Gen2(InterfaceType::DLT, payloads::BuildDltFragment(1, 2, {1})), CLoggerMessage::kFlagFragment,
       "DLT-Msg#5 ts:7 Fragment (If:0x%x)"},
      {Gen2Event(InterfaceType::DLT, Word(0x12345678)), 0, "DLT-Msg#5 ts:7 unsupported Subtype at IfHdl:0x%x"},
      {Gen2(InterfaceType::DiagXCP, payloads::BuildFragment(1, 0, 1, 2, {1})), CLoggerMessage::kFlagFragment,
       "XCP-Msg#5 ts:7 Fragment (If:0x%x)"},
      {Gen2Event(InterfaceType::DiagXCP, Word(0x12345678)), 0,
       "Diagnose XCP-Msg#5 ts:7 unsupported Subtype at IfHdl:0x%x"},
      {Gen2Event(InterfaceType::DiagCCP, Word(0x12345678)), 0,
       "Diagnose CCP-Msg#5 ts:7 unsupported Subtype at IfHdl:0x%x"},
      {Gen2Event(InterfaceType::PSI5, Word(0x12345678)), 0,
       "Diagnose PSI5-Msg#5 ts:7 unsupported Subtype at IfHdl:0x%x"},
  };
  visitor_->answers = {{"PreVisit", VR::Handled}};
  // Taken before the loop and compared after it, to show that going to VisitUnhandled this way
  // costs no kind its bit.
  const uint64_t kinds = dispatcher_.GetEnabledKinds();
  for (const Case& c : cases) {
    CLoggerMessage msg = c.msg;
    msg.Flags = c.flags;
    msg.RawPosition = 5;
    msg.TimeStamp = 7;
    char line[128];
    std::snprintf(line, sizeof line, c.text, msg.Id);
    SCOPED_TRACE(line);
    // A new capture for each case, so a line traced by an earlier row cannot satisfy the check.
    TraceCapture capture;
    EXPECT_EQ(Rx(msg), (Slots{"VisitUnhandled"}));
    EXPECT_TRUE(capture.Contains(line));
  }
  EXPECT_EQ(dispatcher_.GetEnabledKinds(), kinds);
}

// A kind without a rule goes to VisitOther; it is reported once per log,
// never fatal.
TEST_F(DispatcherTest, UnknownInterfaceKindIsReportedOnceAndHandedToOther) {
  StartLog();
  const CLoggerMessage unknown = MakeMessage(0x02007FFF, {1, 2});  // a generation-2 number no kind owns
  TraceCapture capture;
  EXPECT_EQ(Rx(unknown), (Slots{"VisitOther"}));
  EXPECT_EQ(Rx(unknown), (Slots{"VisitOther"}));
  EXPECT_EQ(capture.Count("of unknown interface kind"), 1u);
  StartLog();
  (void)Rx(unknown);
  // The capture was not cleared in between, so 2 means one report from the first log and one from
  // the second. Starting a log makes the report possible again.
  EXPECT_EQ(capture.Count("of unknown interface kind"), 2u);
}

// --- Caches ---------------------------------------------------------------------------------

TEST_F(DispatcherTest, DataPropertiesEventLoadsTheCachesIntoTheReaders) {
  AddText(InterfaceType::FlexRay, 1, "channel", "B");
  AddProp(InterfaceType::Analog, 1, "numerator", UniValue::FromUInt64(7));
  AddText(InterfaceType::Analog, 1, "unit", "mV");
  AddProp(InterfaceType::Ethernet, 1, "brr_vlan_outer_tpid", UniValue::FromUInt64(0x88A8));
  AddProp(InterfaceType::Ethernet, 1, "brr_vlan_outer_vid3", UniValue::FromUInt64(0x10005));
  AddText(InterfaceType::DiagCCP, 1, "sigdef_table", ";0(1);");
  AddText(InterfaceType::DiagCCP, 1, "sigdef_1", ";,0,1,*,0x100,2,;");
  AddText(InterfaceType::DiagXCP, 1, "sigdef_table", ";0(2);");
  // Chosen by the 2 in ";0(2);", and valid for DAQ list 0 by the second field of its own text.
  AddText(InterfaceType::DiagXCP, 1, "sigdef_2", "V1;0;0;,0,0,*,0x100,2,;");
  recv_.properties = &props_;  // known already at Init: loaded there
  StartLog();
  EXPECT_EQ(visitor_->GetDataProperties(), &props_);
  (void)Rx(Gen2(InterfaceType::FlexRay, payloads::BuildFlexRayFrame({})));
  // Channel letter "B" is kept as 1 and "A" as 0.
  EXPECT_EQ(visitor_->frChannel, 1);
  (void)Rx(Gen2(InterfaceType::Analog, payloads::BuildAnalog(1, {5})));
  EXPECT_EQ(visitor_->analogNumerator, 7u);
  EXPECT_EQ(visitor_->analogUnit, "mV");
  (void)Rx(Gen2(InterfaceType::Ethernet, EthernetFrame(0x1234, {1})));
  EXPECT_EQ(visitor_->vlanTpid, 0x88A8u);
  EXPECT_EQ(visitor_->vlanVid3, 5u);  // low 16 bits
  (void)Rx(Gen2(InterfaceType::DiagCCP, CcpDaq(0)));
  EXPECT_EQ(visitor_->ccpSignals, 1u);
  (void)Rx(Gen2(InterfaceType::DiagXCP, XcpDaq(0)));
  EXPECT_EQ(visitor_->xcpSignals, 1u);

  // The receiver withdraws the properties at the next start; the
  // "available" event (event interface instance 2, code 9) brings them back.
  recv_.properties = nullptr;
  StartLog();
  EXPECT_EQ(visitor_->GetDataProperties(), nullptr);
  DataProperties next;
  {
    // Put together by hand because AddProp writes into props_, and this step needs a second,
    // separate set of properties.
    LgInterface iface;
    iface.SetId(kGen2, InterfaceDesc{InterfaceType::FlexRay, 1, SubKind::None});
    LoggerProperty p;
    p.SetName("channel");
    p.SetValue(UniValue("A"));
    p.SetDestination(kGen2);
    ASSERT_TRUE(next.AddInterfaceProp(iface, p));
  }
  recv_.properties = &next;
  // Loading the caches does not use up the event: the visitor still gets it in VisitEvent.
  EXPECT_EQ(Rx(GeneratedEvent(false)), (Slots{"VisitEvent"}));
  EXPECT_EQ(visitor_->GetDataProperties(), &next);
  (void)Rx(Gen2(InterfaceType::FlexRay, payloads::BuildFlexRayFrame({})));
  EXPECT_EQ(visitor_->frChannel, 0);
  // The CCP lists were reloaded from properties that have none.
  (void)Rx(Gen2(InterfaceType::DiagCCP, CcpDaq(0)));
  EXPECT_EQ(visitor_->ccpSignals, 0u);
}

TEST_F(DispatcherTest, DataPropertiesEventLoadsNothingWhenItsKindsAreOff) {
  AddText(InterfaceType::FlexRay, 1, "channel", "B");
  StartLog();
  // Each of these slots gets one message below and declines it, which switches off five kinds
  // before the event arrives. The properties are published only after that, so an earlier load
  // cannot blur the result.
  visitor_->answers = {{"VisitAnalog", VR::NotInterested},       {"VisitFR_Msg", VR::NotInterested},
                       {"VisitEth_MacFrame", VR::NotInterested}, {"VisitDiagXCP", VR::NotInterested},
                       {"VisitDiagCCP", VR::NotInterested}};
  (void)Rx(Gen2(InterfaceType::Analog, payloads::BuildAnalog(1, {5})));
  (void)Rx(Gen2(InterfaceType::FlexRay, payloads::BuildFlexRayFrame({})));
  (void)Rx(Gen2(InterfaceType::Ethernet, EthernetFrame(0x1234, {1})));
  (void)Rx(Gen2(InterfaceType::DiagXCP, XcpDaq(0)));
  (void)Rx(Gen2(InterfaceType::DiagCCP, CcpDaq(0)));
  recv_.properties = &props_;
  EXPECT_EQ(Rx(GeneratedEvent(false)), (Slots{"VisitEvent"}));
  // The visitor is not even given the pointer, although the receiver has properties to offer by
  // now.
  EXPECT_EQ(visitor_->GetDataProperties(), nullptr);
  EXPECT_EQ(dispatcher_.GetImplementation()->Channel(1), 0);
}

TEST_F(DispatcherTest, PropertyUpdateEventReloadsOneCcpOrXcpInterface) {
  StartLog();
  // Publishes props_ while it is still empty. The visitor keeps a pointer to it, so what is added
  // below can be found by a later reload, while the caches stay as they are until an update event
  // arrives.
  PublishProperties();
  AddText(InterfaceType::DiagCCP, 5, "poll_cfg_1", "[0x30,2,1,12]");
  AddText(InterfaceType::DiagCCP, 6, "poll_cfg_1", "[0x30,2,1,12]");
  AddText(InterfaceType::DiagXCP, 3, "poll_cfg_1", "[0x40,1,0]");
  AddText(InterfaceType::FlexRay, 1, "channel", "B");
  Cache& cache = *dispatcher_.GetImplementation();

  TraceCapture capture;
  const uint16_t ccp5 = NumberOf(InterfaceType::DiagCCP, 5);
  EXPECT_EQ(Rx(GeneratedEvent(true, ccp5)), (Slots{"VisitEvent"}));
  char line[64];
  std::snprintf(line, sizeof line, "Event property update for Msg Id:0x%x", ccp5);
  EXPECT_TRUE(capture.Contains(line));
  EXPECT_EQ(cache.Ccp(5).polling.size(), 1u);
  // Instance 6 has the same property recorded but was not named in the event, so it stays empty.
  EXPECT_TRUE(cache.Ccp(6).polling.empty());

  (void)Rx(GeneratedEvent(true, NumberOf(InterfaceType::DiagXCP, 3)));
  EXPECT_EQ(cache.Xcp(3).polling.size(), 1u);

  // Another kind of interface: only the trace line.
  capture.Clear();
  (void)Rx(GeneratedEvent(true, NumberOf(InterfaceType::FlexRay, 1)));
  EXPECT_EQ(capture.Count("Event property update for Msg Id:"), 1u);
  // The recorded "B" would read as 1 if it had been loaded. The update event reloads CCP and XCP
  // interfaces, not the FlexRay channels.
  EXPECT_EQ(cache.Channel(1), 0);
}

TEST_F(DispatcherTest, SpyModeCollectsPolledAddresses) {
  AddProp(InterfaceType::DiagCCP, 2, "spy", UniValue::FromBool(true));
  AddProp(InterfaceType::DiagXCP, 2, "spy", UniValue::FromBool(true));
  StartLog();
  PublishProperties();
  Cache& cache = *dispatcher_.GetImplementation();
  for (InterfaceType type : {InterfaceType::DiagCCP, InterfaceType::DiagXCP}) {
    SCOPED_TRACE(static_cast<int>(type));
    (void)Rx(Gen2(type, Polling(0x1000, 1, {1, 2}), 2));
    (void)Rx(Gen2(type, Polling(0x1000, 1, {3, 4}), 2));  // same address, extension, length
    (void)Rx(Gen2(type, Polling(0x1000, 1, {5}), 2));     // another length
    (void)Rx(Gen2(type, Polling(0x2000, 0, {5}), 1));     // instance 1 does not spy
    Bytes cut = Polling(0x3000, 0, {});
    cut.resize(32);  // no room for the header fields: adds nothing
    (void)Rx(Gen2(type, cut, 2));
    const Msg::PollingEntryList& list =
        type == InterfaceType::DiagCCP ? cache.Ccp(2).polling : cache.Xcp(2).polling;
    // Five messages leave two entries: the first adds one, the second repeats it, the third adds
    // the one-byte length, the fourth belongs to an instance that does not spy, and the fifth is
    // too short to be read.
    ASSERT_EQ(list.size(), 2u);
    // The extension is placed above the 32-bit address: (1 << 32) | 0x1000 is 0x100001000. Equal
    // addresses with different extensions therefore stay apart.
    EXPECT_EQ(list[0].address, 0x100001000u);
    EXPECT_EQ(list[0].size, 2);
    EXPECT_EQ(list[0].id, 0xFFFFFFFFu);
    EXPECT_EQ(list[1].size, 1);
    EXPECT_TRUE((type == InterfaceType::DiagCCP ? cache.Ccp(1).polling : cache.Xcp(1).polling).empty());
  }
  // The collected definition decodes the next polling message.
  (void)Rx(Gen2(InterfaceType::DiagCCP, Polling(0x1000, 1, {7, 8}), 2));
  EXPECT_EQ(visitor_->ccpSignals, 1u);
}

class CacheTest : public DispatcherTest {
 protected:
  // Gives the properties to the visitor directly, so the Load functions can be called without a
  // receiver event or a started log.
  CacheTest() { visitor_->SetDataProperties(&props_); }
  // May be dereferenced because the base fixture has set a visitor in its constructor.
  Cache& cache() { return *dispatcher_.GetImplementation(); }
};

TEST_F(CacheTest, InitialValuesAndNoPropertiesLoadNothing) {
  // The loads read the visitor's pointer, not props_. The channel recorded next is therefore out
  // of reach and the initial values must remain.
  visitor_->SetDataProperties(nullptr);
  AddText(InterfaceType::FlexRay, 1, "channel", "B");
  cache().LoadAll();
  EXPECT_EQ(cache().Channel(1), 0);
  EXPECT_EQ(cache().Analog(1).divider, 1u);
  EXPECT_EQ(cache().Analog(1).adResolution, 14u);
  EXPECT_EQ(cache().Vlan(1).outerTpid, 0u);
  // Instances the numbering cannot give read the initial entry.
  EXPECT_EQ(cache().Channel(0), 0);
  EXPECT_EQ(cache().Channel(1000), 0);
}

TEST_F(CacheTest, FlexRayChannelLetters) {
  // Only the exact texts "A" and "B" are channels. Lower case or a longer text gives -2, which
  // differs from the 0 read when there is no property at all.
  const std::pair<const char*, int> cases[] = {{"A", 0}, {"B", 1}, {"b", -2}, {"AB", -2}};
  uint32_t inst = 1;
  // Case n goes to instance n + 1. The loop after the load counts the same way and leaves inst at
  // 5, an instance without a property.
  for (const auto& [text, channel] : cases) AddText(InterfaceType::FlexRay, inst++, "channel", text);
  cache().LoadChannelProperties();
  inst = 1;
  for (const auto& [text, channel] : cases) EXPECT_EQ(cache().Channel(inst++), channel) << text;
  EXPECT_EQ(cache().Channel(inst), 0);  // no property
}

TEST_F(CacheTest, VlanReloadResetsVidsButKeepsTheTpid) {
  // One bit above the 32-bit range, so the check shows that the upper part is cut off: 0x1000088A8
  // becomes 0x88A8.
  AddProp(InterfaceType::Ethernet, 4, "brr_vlan_outer_tpid", UniValue::FromUInt64(0x1000088A8));
  AddProp(InterfaceType::Ethernet, 4, "brr_vlan_outer_vid3", UniValue::FromUInt64(12));
  AddProp(InterfaceType::Ethernet, 4, "brr_vlan_outer_vid32", UniValue::FromUInt64(13));
  cache().LoadVlanProperties();
  EXPECT_EQ(cache().Vlan(4).outerTpid, 0x88A8u);  // low 32 bits
  EXPECT_EQ(cache().Vlan(4).outerVid[3], 12);
  EXPECT_EQ(cache().Vlan(4).outerVid[32], 13);

  DataProperties without;  // both properties gone
  visitor_->SetDataProperties(&without);
  cache().LoadVlanProperties();
  // The two halves of the entry behave differently on a reload: a missing VID property sets that
  // VID back to 0, while a missing TPID property leaves the earlier value in place.
  EXPECT_EQ(cache().Vlan(4).outerTpid, 0x88A8u);
  EXPECT_EQ(cache().Vlan(4).outerVid[3], 0);
  EXPECT_EQ(cache().Vlan(4).outerVid[32], 0);
}

TEST_F(CacheTest, AnalogScaling) {
  AddProp(InterfaceType::Analog, 3, "sample_rate", UniValue::FromUInt64(1000));
  AddProp(InterfaceType::Analog, 3, "divider", UniValue::FromUInt64(4));
  AddProp(InterfaceType::Analog, 3, "denominator", UniValue::FromUInt64(9));
  AddProp(InterfaceType::Analog, 3, "ad_resolution", UniValue::FromUInt64(12));
  cache().LoadSampleRateProperties();
  const Cache::AnalogScaling& a = cache().Analog(3);
  EXPECT_EQ(a.sampleRate, 1000u);
  EXPECT_EQ(a.divider, 4u);
  EXPECT_EQ(a.numerator, 1u);  // not recorded: stays
  EXPECT_EQ(a.denominator, 9u);
  EXPECT_EQ(a.adResolution, 12u);
}

TEST_F(CacheTest, CcpLoadsOneInstanceOrAll) {
  // DiagCCP numbers 16 instances.
  for (uint32_t inst : {1u, 5u, 16u}) AddText(InterfaceType::DiagCCP, inst, "poll_cfg_1", "[0x30,2,1,12]");
  // Loads instance 5 alone; instance 1 has the same property and must stay empty until a call that
  // covers all instances.
  cache().LoadCcpProperties(5);
  EXPECT_EQ(cache().Ccp(5).polling.size(), 1u);
  EXPECT_TRUE(cache().Ccp(1).polling.empty());
  // An argument that is no instance number (0, 33 or -1) means all instances.
  for (int32_t all : {0, 33, -1}) {
    SCOPED_TRACE(all);
    cache().LoadCcpProperties(all);
    EXPECT_EQ(cache().Ccp(1).polling.size(), 1u);  // emptied first: never doubled
    EXPECT_EQ(cache().Ccp(16).polling.size(), 1u);
  }
}

TEST_F(CacheTest, CcpDefinitionsByGroup) {
  AddText(InterfaceType::DiagCCP, 1, "poll_cfg_1", "[0x30,2,1,12]");
  AddText(InterfaceType::DiagCCP, 1, "poll_cfg_10", "[0x40,1,0]");
  AddText(InterfaceType::DiagCCP, 1, "sigdef_1", ";,0,1,*,0x100,2,;");  // no table: not read
  // Group 3 takes sigdef_1 and sigdef_16, and group 12 takes sigdef_2.
  AddText(InterfaceType::DiagCCP, 2, "sigdef_table", ";3(1,16);12(2);");
  AddText(InterfaceType::DiagCCP, 2, "sigdef_1", ";,0,1,*,0x100,2,;");
  AddText(InterfaceType::DiagCCP, 2, "sigdef_2", ";,0,1,*,0x200,2,;,1,0,*,0x300,1,;");
  AddText(InterfaceType::DiagCCP, 2, "sigdef_16", ";,0,3,*,0x400,1,;");
  cache().LoadCcpProperties(-1);
  EXPECT_EQ(cache().Ccp(1).polling.size(), 2u);
  for (const Msg::OdtEntryList& l : cache().Ccp(1).signals) EXPECT_TRUE(l.empty());
  EXPECT_EQ(cache().Ccp(2).signals[3].size(), 2u);  // sigdef_1 and sigdef_16
  // Two entries from a single text: sigdef_2 holds two definitions one after the other.
  EXPECT_EQ(cache().Ccp(2).signals[12].size(), 2u);
  // The entries keep the order of the table, so sigdef_16 with address 0x400 comes after sigdef_1.
  EXPECT_EQ(cache().Ccp(2).signals[3][1].address, 0x400u);
}

// A recorded group number without a DAQ list (13 and above) is ignored with
// a trace line; the other groups still load.
TEST_F(CacheTest, CcpGroupWithoutDaqListIsIgnored) {
  // Group 12 still loads in the test above, so 13 is the first number beyond the lists. The valid
  // group 0 is put last to show that the loop goes on after the two it ignores.
  AddText(InterfaceType::DiagCCP, 7, "sigdef_table", ";13(1);200(2);0(3);");
  for (const char* name : {"sigdef_1", "sigdef_2", "sigdef_3"}) {
    AddText(InterfaceType::DiagCCP, 7, name, ";,0,1,*,0x100,2,;");
  }
  TraceCapture capture;
  cache().LoadCcpProperties(7);
  EXPECT_EQ(capture.Count("sigdef_table of DiagCCP instance 7 puts sigdef_1 into group 13"), 1u);
  EXPECT_EQ(capture.Count("sigdef_table of DiagCCP instance 7 puts sigdef_2 into group 200"), 1u);
  // Summed over the lists of the instance, so a definition that ended up in a wrong list would be
  // noticed too.
  size_t total = 0;
  for (const Msg::OdtEntryList& l : cache().Ccp(7).signals) total += l.size();
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(cache().Ccp(7).signals[0].size(), 1u);
}

TEST_F(CacheTest, XcpDefinitionsByTheirOwnDaqNumber) {
  AddText(InterfaceType::DiagXCP, 9, "sigdef_table", ";40(1);");  // the group number is not used
  AddText(InterfaceType::DiagXCP, 9, "sigdef_1", "V1;15;0;,0,0,*,0x100,2,;");
  AddText(InterfaceType::DiagXCP, 9, "sigdef_3", "V1;2;0;,0,0,*,0x100,2,;");  // not in the table
  AddProp(InterfaceType::DiagXCP, 9, "spy", UniValue::FromBool(true));
  cache().LoadXcpProperties(9);
  const Cache::XcpDefinitions& x = cache().Xcp(9);
  // The definition is stored under 15, the second field of "V1;15;0;", and not under the 40 of the
  // table.
  EXPECT_EQ(x.signals[15].size(), 1u);
  EXPECT_TRUE(x.signals[2].empty());
  // Signals() answers a list number beyond the stored ones with an empty list, so a number of that
  // size can be looked up without a range check by the caller.
  EXPECT_TRUE(x.Signals(16).empty());
  EXPECT_TRUE(x.spy);
}

TEST(AddUniquePollTupleTest, AddsEachTupleOnce) {
  Msg::PollingEntryList list;
  Cache::AddUniquePollTuple(0x10, 2, 4, list);
  Cache::AddUniquePollTuple(0x10, 2, 4, list);
  Cache::AddUniquePollTuple(0x10, 2, 1, list);
  Cache::AddUniquePollTuple(0x10, 3, 1, list);
  // Four calls give three entries: the second call repeats the first, the third differs in length
  // and the fourth in extension.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].address, 0x200000010u);
  EXPECT_EQ(list[0].third, 0);
  EXPECT_EQ(list[0].id, 0xFFFFFFFFu);
}

// --- Properties ----------------------------------------------------------------------------

TEST_F(DispatcherTest, NameAndCounterProperties) {
  std::string value = "untouched";
  EXPECT_EQ(dispatcher_.GetProperty("Name", value), 0);
  EXPECT_EQ(value, "MsgDispatcher (class qlv::dispatch_test::RecordingVisitor)");
  LoggerMsgDispatcher bare;
  EXPECT_EQ(bare.GetProperty("Name", value), 0);
  EXPECT_EQ(value, "MsgDispatcher (Base)");
  // Refilled with a marker, so that the check further down proves that a refused name leaves the
  // output string alone. Names are case-sensitive: "name" is refused.
  value = "untouched";
  EXPECT_EQ(dispatcher_.GetProperty("name", value), -1);
  EXPECT_EQ(dispatcher_.GetProperty("Trace", value), -1);
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(dispatcher_.GetProperty("RxCounter", value), 0);
  EXPECT_EQ(value, "0");
  EXPECT_EQ(dispatcher_.SetProperty("Name", "x"), -1);
}

// --- Failures ------------------------------------------------------------------------------

// A visitor that reads the frame identifier of every LIN frame: a reader
// without implementation (empty payload) throws.
class LinIdVisitor : public RecordingVisitor {
 public:
  VR VisitLIN_Msg(Msg::LinReader& r) override {
    // For a reader without implementation this throws, so lastId keeps the value of the last good
    // frame. This slot does not call Record, hence `calls` holds no entry for it.
    lastId = r.GetId();
    return VR::Handled;
  }
  uint32_t lastId = 0;
};

TEST(DispatcherFailureTest, ExceptionIsTracedAndThrownOn) {
  FakeRecv recv;
  LoggerMsgDispatcher dispatcher;
  auto visitor = std::make_shared<LinIdVisitor>();
  dispatcher.SetVisitor(visitor);
  dispatcher.SetRecv(&recv);
  ASSERT_EQ(dispatcher.Init(nullptr), 0);
  ASSERT_EQ(dispatcher.Start(kRxLevelLogStart), 0);
  payloads::LinFrame lin;
  lin.id = 9;
  // One good frame first, so the counter stands at 1 when the bad one arrives; the trace is then
  // expected to say "MsgCnt:1".
  ASSERT_EQ(dispatcher.rx(Gen2(InterfaceType::LIN, payloads::BuildLinFrame(lin))), 0);
  EXPECT_EQ(visitor->lastId, 9u);

  CLoggerMessage bad = Gen2(InterfaceType::LIN, {0x07, 0xAB});  // format 7: no implementation
  bad.TimeStamp = 1234;
  TraceCapture capture;
  // The dispatcher writes its trace lines and lets the exception continue, so the caller of rx has
  // to be ready to catch it.
  EXPECT_THROW((void)dispatcher.rx(bad), CClientException);
  // Compared character by character, spelling included, so a change to the traced text has to be
  // made here as well.
  EXPECT_TRUE(capture.Contains("Unexcepted Execption at LoggerMsgDispatcher:1610\n"));
  EXPECT_TRUE(capture.Contains("MsgCnt:1"));
  char line[96];
  std::snprintf(line, sizeof line, "Msg Id:0x%x TimeStamp:1234 Payload-Len:2", bad.Id);
  EXPECT_TRUE(capture.Contains(line));
  EXPECT_TRUE(capture.Contains("Data:"));
  EXPECT_EQ(dispatcher.GetRxCounter(), 1u);  // the failed message is not counted

  // The next message goes through as before.
  ASSERT_EQ(dispatcher.rx(Gen2(InterfaceType::LIN, payloads::BuildLinFrame(lin))), 0);
  EXPECT_EQ(dispatcher.GetRxCounter(), 2u);
}

// --- Speed ---------------------------------------------------------------------------------

// CAN, LIN, FlexRay and Ethernet frames are read without a heap allocation:
// their readers keep their state in place.
TEST(DispatcherAllocationTest, CommonBusKindsAllocateNothing) {
#if !QLV_COUNT_ALLOCATIONS
  // Skipped rather than passed: without the replaced operators the counter would stay at 0 and the
  // test would succeed without measuring anything.
  GTEST_SKIP() << "allocation counting is off under the sanitizers";
#else
  // Answers Handled and remembers nothing.
  class QuietVisitor : public LoggerMessageVisitor2_Interface {
   public:
    // RecordingVisitor cannot be used here, since its strings and its growing vector would be
    // counted as allocations of the dispatcher.
    VR PreVisit(Msg::MsgReaderBase&) override { return VR::Handled; }
    // Calls into the reader, so the measurement covers reading the frame and not just the choice
    // of the slot.
    VR VisitCAN(Msg::CanReader& r) override { return r.IsValid() ? VR::Handled : VR::NotHandled; }
    VR VisitLIN_Msg(Msg::LinReader& r) override { return r.GetId() == 5 ? VR::Handled : VR::NotHandled; }
    VR VisitLIN_Event(Msg::LinEventReader&) override { return VR::Handled; }
    VR VisitFR_Msg(Msg::FlexRayReader& r) override { return r.IsValid() ? VR::Handled : VR::NotHandled; }
    VR VisitFR_Event(Msg::FlexRayEventReader&) override { return VR::Handled; }
    VR VisitEth_IPv4_UDP(Msg::EthIPV4UDPReader& r) override { return r.IsValid() ? VR::Handled : VR::NotHandled; }
    VR VisitEth_IPv4_TCP(Msg::EthIPV4TCPReader&) override { return VR::Handled; }
    VR VisitEth_MacFrame(Msg::EthMacFrameReader&) override { return VR::Handled; }
  };
  FakeRecv recv;
  LoggerMsgDispatcher dispatcher;
  dispatcher.SetVisitor(std::make_shared<QuietVisitor>());
  dispatcher.SetRecv(&recv);
  ASSERT_EQ(dispatcher.Init(nullptr), 0);
  ASSERT_EQ(dispatcher.Start(kRxLevelLogStart), 0);

  payloads::CanFdFrame fd;
  fd.data = Bytes(20, 1);
  payloads::CanClassicFrame can;
  can.data = {1};
  payloads::LinFrame lin;
  lin.id = 5;
  lin.data = {1};
  payloads::LinFrame lin0 = lin;
  lin0.format = 0;
  payloads::FlexRayFrame fr;
  fr.payload = {1, 2};
  // Built before the counting starts, so the payloads' own memory does not enter the result.
  const std::vector<CLoggerMessage> messages = {
      Gen2(InterfaceType::CAN, payloads::BuildCanClassic(can)),
      Gen2(InterfaceType::CAN, payloads::BuildCanFd(fd), 1, SubKind::CanFd),
      Gen2(InterfaceType::LIN, payloads::BuildLinFrame(lin)),
      Gen2(InterfaceType::LIN, payloads::BuildLinFrame(lin0)),
      Gen2(InterfaceType::LIN, payloads::BuildLinEvent(payloads::kLinEventSleep)),
      Gen2(InterfaceType::FlexRay, payloads::BuildFlexRayFrame(fr)),
      Gen2(InterfaceType::FlexRay, payloads::BuildFlexRayStatus(1)),
      Gen2(InterfaceType::Ethernet, UdpFrame()),
      Gen2(InterfaceType::Ethernet, EthernetFrame(0x0800, Ipv4(6, payloads::BuildTcpSegment(1, 2, {9})))),
      Gen2(InterfaceType::Ethernet, EthernetFrame(0x9000, {1, 2, 3})),
  };
  for (const CLoggerMessage& m : messages) ASSERT_EQ(dispatcher.rx(m), 0);  // first use of every site
  tAllocations = 0;
  tCounting = true;
  for (int round = 0; round < 3; ++round) {
    // The result is dropped on purpose: no test macro runs while counting is on, which leaves rx
    // as the code being measured.
    for (const CLoggerMessage& m : messages) (void)dispatcher.rx(m);
  }
  // Turned off before the checks, so that memory used by the test library for a message is not
  // counted.
  tCounting = false;
  EXPECT_EQ(tAllocations, 0u);
  // One warm-up pass and three counted rounds over ten messages make 40. A message that was not
  // counted would show here.
  EXPECT_EQ(dispatcher.GetRxCounter(), 4 * messages.size());
#endif
}

}  // namespace qlv::dispatch_test
