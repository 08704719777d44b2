// Every reader over every cut and every garbled copy of a well-formed
// payload: no read beyond the payload (the sanitizer build sees each payload
// as a heap block of exactly its length), and every pointer a reader hands
// out lies, with the length it hands out beside it, inside the payload.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qlv/AnalogReader.h"
#include "qlv/CameraReader.h"
#include "qlv/CanReader.h"
#include "qlv/ClientException.h"
#include "qlv/DLTReader.h"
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
#include "qlv/TQLogReader.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/CcpPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/EventPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/GpsPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/XcpPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;

// Runs the payload readers over samples cut to each possible length and checks that what they
// answer stays inside the message. Cases() pairs a sample payload with a probe, and the test at
// the end builds a message per cut and hands it to that probe. A probe calls the accessors and
// passes each pointer with its length to this check, which accepts null as "no data" and adds
// offset and length in 64 bits, so that a huge length cannot wrap round. Values are mostly read
// and dropped, since the sweep is about memory bounds and not about decoding.
void ExpectInside(const CLoggerMessage& msg, const uint8_t* p, uint64_t length) {
  if (p == nullptr) return;
  ASSERT_NE(msg.Payload, nullptr) << "pointer into a message without payload";
  EXPECT_GE(p, msg.Payload) << "pointer before the payload";
  EXPECT_LE(static_cast<uint64_t>(p - msg.Payload) + length, msg.PayloadLen) << "answer reaches past the payload";
}

// Reads every field of a MOST value answer; nothing to check beyond the read.
void Touch(MostValue v) { (void)v.Raw(); }

// The accessors are called whatever IsValid() answers, because a damaged frame is just where they
// must keep to the payload.
void ProbeCan(const CLoggerMessage& msg) {
  CanReader r(msg);
  (void)r.IsValid();
  (void)r.HasError();
  (void)r.IsRemoteFrame();
  (void)r.IsEsi();
  (void)r.IsExtendedId();
  (void)r.IsAcknowledged();
  (void)r.IsTx();
  (void)r.IsBrs();
  (void)r.IsEdl();
  (void)r.HasCrc();
  (void)r.GetCrc();
  (void)r.GetId();
  (void)r.GetRawId();
  (void)r.GetDataAsUInt64();
  ExpectInside(msg, r.GetData(), r.GetDataLength());
  // ExpectInside returns early on null, so a null pointer with a length above zero has to be
  // caught here.
  if (r.GetData() == nullptr) {
    EXPECT_EQ(r.GetDataLength(), 0u);
  }
}

void ProbeLin(const CLoggerMessage& msg) {
  (void)LinEventReader::IsLinEvent(msg);
  (void)LinEventReader(msg).GetEventKind();
  LinReader r(msg);
  // An empty payload or a first byte above 2 names none of the formats 0 to 2, and GetId() must
  // then throw. The probe ends there, as the calls below expect a known format. The length is
  // tested first, so that Payload[0] is not read from an empty message.
  if (!r.IsValid() && (msg.PayloadLen == 0 || msg.Payload[0] > 2)) {
    EXPECT_THROW(r.GetId(), CClientException);
    return;
  }
  (void)r.HasError();
  (void)r.GetChecksumModel();
  (void)r.GetId();
  (void)r.GetParity();
  (void)r.GetChecksum();
  ExpectInside(msg, r.GetData(), r.GetDataLength());
}

// Frames and status records share one interface id, so both readers have to cope with the same
// bytes.
void ProbeFlexRay(const CLoggerMessage& msg) {
  FlexRayReader r(msg);
  (void)r.IsValid();
  (void)r.IsStatusFrame();
  (void)r.GetStatusKind();
  (void)r.GetFrameId();
  (void)r.GetHeaderCrc();
  (void)r.GetCycle();
  (void)r.GetFrameCrc();
  ExpectInside(msg, r.GetFramePayload(), r.GetFramePayloadLength());
  FlexRayEventReader e(msg);
  (void)e.IsValid();
  (void)e.GetStatusCode();
}

// Follows the layers as the readers report them: the EtherType picks ARP (0x0806) or IPv4
// (0x0800), and the protocol number picks UDP (17) or TCP (6). An inner reader is built from the
// outer one, which stays in scope while the inner one is used.
void ProbeEthernet(const CLoggerMessage& msg) {
  EthMacFrameReader mac(msg, EthVlanConfig{});
  (void)mac.IsValid();
  (void)mac.GetVlanTagCount();
  for (int selector : {10, 11, 20, 0}) {
    (void)mac.GetVlanTpid(selector);
    (void)mac.GetVlanTci(selector);
  }
  // A MAC address has six bytes and is written into the caller's buffer. Both calls may share it
  // because the content is not compared.
  uint8_t address[6] = {};
  mac.GetSourceMac(address);
  mac.GetDestinationMac(address);
  const int etherType = mac.GetEtherType();
  if (etherType == 0x0806) {
    EthARPReader arp(mac);
    (void)arp.IsValid();
    ExpectInside(msg, arp.GetArpData(), arp.GetAreaLength());
  }
  if (etherType != 0x0800) return;
  EthIPV4Reader ip(mac);
  (void)ip.IsValid();
  (void)ip.GetHeaderLength();
  ExpectInside(msg, ip.GetHeader(), ip.GetAreaLength());
  ExpectInside(msg, ip.GetPayload(), ip.GetPayloadLength());
  if (ip.GetProtocol() == 17) {
    EthIPV4UDPReader udp(ip);
    (void)udp.IsValid();
    ExpectInside(msg, udp.GetIpv4Payload(), udp.GetIpv4PayloadLength());
  }
  if (ip.GetProtocol() == 6) {
    EthIPV4TCPReader tcp(ip);
    (void)tcp.IsValid();
    ExpectInside(msg, tcp.GetIpv4Payload(), tcp.GetIpv4PayloadLength());
  }
}

void ProbeEthMedia(const CLoggerMessage& msg) {
  // The copy must be taken before the reader is built, so that a write made while parsing shows up
  // in the comparison at the end.
  const Bytes before(msg.Payload, msg.Payload + msg.PayloadLen);
  EthMediaReader r(msg);
  (void)r.IsValid();
  // The texts are checked by size: a text taken from the payload cannot be longer than the payload
  // itself.
  for (const auto& entry : r.GetEntries()) EXPECT_LE(entry.text.size(), msg.PayloadLen);
  EXPECT_EQ(Bytes(msg.Payload, msg.Payload + msg.PayloadLen), before) << "the media reader changed the payload";
}

void ProbeEvent(const CLoggerMessage& msg) {
  EventReader r(msg);
  (void)r.IsValid();
  (void)r.GetEventCode();
  (void)r.GetInterfaceHandle();
  (void)r.GetEventValue();
  (void)r.GetEventValue2();
  // The odd start value shows whether GetData() sets the length when it returns null; if it were
  // left alone, the check for zero below would fail.
  uint32_t length = 0xDEAD;
  const uint8_t* data = r.GetData(length);
  ExpectInside(msg, data, length);
  if (data == nullptr) {
    EXPECT_EQ(length, 0u);
  }
}

void ProbeCameraEvent(const CLoggerMessage& msg) {
  CameraEventReader r(msg);
  (void)r.IsValid();
  EXPECT_LE(r.GetRecord().text.size(), msg.PayloadLen);
}

void ProbeMostCtrl25(const CLoggerMessage& msg) {
  MostCtrl25Reader r(msg);
  // This reader may hand out a pointer into its own object instead of the payload. Such a pointer
  // is measured against the size of the object: offset 8 with length 12, for example, needs sizeof
  // r to be at least 20. It is good only as long as the reader lives.
  const auto* self = reinterpret_cast<const uint8_t*>(&r);
  auto inside = [&](const uint8_t* p, uint64_t length) {
    if (p >= self && p < self + sizeof r) {
      EXPECT_LE(static_cast<uint64_t>(p - self) + length, sizeof r);
    } else {
      ExpectInside(msg, p, length);
    }
  };
  for (MostValue v : {r.GetHeaderWord(), r.GetSourceAddress(), r.GetTargetAddress(), r.GetRType(), r.GetCrc(),
                      r.GetAckNack(), r.GetFBlockId(), r.GetInstId(), r.GetFktId(), r.GetOpType(), r.GetTelId(),
                      r.GetPIndex(), r.GetExtByte34(), r.GetExtField35()}) {
    Touch(v);
  }
  inside(r.GetRawData(), r.GetRawDataLength());
  inside(r.GetTelData(), r.GetTelLen());
  (void)r.GetExtByte33();
  (void)r.GetExtFlag35();
}

void ProbeMostCtrl150(const CLoggerMessage& msg) {
  MostCtrl150Reader r(msg);
  (void)r.IsValid();
  for (MostValue v : {r.GetHeaderWord(), r.GetSourceAddress(), r.GetTargetAddress(), r.GetCrc(), r.GetAckNack(),
                      r.GetFBlockId(), r.GetInstId(), r.GetFktId(), r.GetOpType(), r.GetTelId(), r.GetPriority(),
                      r.GetPIndex()}) {
    Touch(v);
  }
  ExpectInside(msg, r.GetRawData(), r.GetRawDataLength());
  ExpectInside(msg, r.GetTelData(), r.GetTelLen());
}

// Takes the common base, so that the MOST25 and the MOST150 event reader go through the same
// calls.
void ProbeMostEvent(const MostEventBaseReader& r) {
  (void)r.IsValid();
  (void)r.GetEventCode();
  // Indices 0 to 8 are asked for without looking at how many events the record holds, so a cut or
  // empty record is asked for events it does not have.
  for (uint32_t n = 0; n < 9; ++n) (void)r.GetEventCodeAt(n);
  uint32_t second = 0;
  Touch(r.GetEventParam());
  Touch(r.GetEventValueA(&second));
  Touch(r.GetEventValueB(&second));
  Touch(r.GetEventFlagA(&second));
  Touch(r.GetEventFlagB(&second));
  (void)r.GetEventValueC();
}

// Both readers get the same bytes, whichever layout the message has. The temporary readers live
// until the end of their full statement, which covers the call.
void ProbeMostEvents(const CLoggerMessage& msg) {
  ProbeMostEvent(MostEvent25Reader(msg));
  ProbeMostEvent(MostEvent150Reader(msg));
}

void ProbeMostAsync(const MostAsyncBaseReader& r, const CLoggerMessage& msg) {
  (void)r.IsValid();
  Touch(r.GetArbitration());
  Touch(r.GetSourceAddress());
  Touch(r.GetTargetAddress());
  Touch(r.GetCrc());
  Touch(r.GetAckNack());
  Touch(r.GetPIndex());
  ExpectInside(msg, r.GetData(), r.GetDataLength());
}

// The three packet layouts place their length fields differently, so a sample made for one of them
// is a garbled message for another.
void ProbeMostAsyncAll(const CLoggerMessage& msg) {
  ProbeMostAsync(MostAsync25Reader(msg), msg);
  ProbeMostAsync(MostAsync150DataReader(msg), msg);
  ProbeMostAsync(MostAsync150EthernetReader(msg), msg);
}

// Definitions that reach into every ODT of the sample messages below.
const OdtEntryList& SweepOdtDefs() {
  // Built once and kept for the whole run, because ProbeDiag hands out the address of this list
  // and not a copy.
  static const OdtEntryList defs = [] {
    OdtEntryList list;
    for (uint8_t odt = 0; odt < 3; ++odt) {
      OdtEntryDef d;
      d.odt = odt;
      d.offset = 1;
      // Four bytes are more than the second ODT of the XCP sample has (2 bytes), so a definition
      // that does not fit is met even before the sample is cut.
      d.size = 4;
      d.id = odt;
      d.address = 0x1000u + odt;
      list.push_back(d);
    }
    return list;
  }();
  return defs;
}

const PollingEntryList& SweepPollDefs() {
  // 0x20 and 4 agree with the address and the data length of the polling sample in Cases().
  static const PollingEntryList defs = {{0x20, 4, 0, 7}};
  return defs;
}

template <typename Reader>
void ProbeDiag(const CLoggerMessage& msg) {
  Reader r(msg);
  // The implementation may be null, and then just the calls on the outer reader below are made.
  if (auto* impl = r.GetImplementation()) {
    // DAQ numbers 0 to 16 get the same list, so the definitions apply whichever of these numbers
    // the payload names. They are set before signals are counted or decoded.
    for (uint32_t daq = 0; daq < 17; ++daq) impl->SetSignalDefs(daq, &SweepOdtDefs());
    impl->SetPollDefs(&SweepPollDefs());
    uint64_t t1 = 0, t2 = 0, t3 = 0;
    (void)impl->GetHeaderTimes(msg, t1, t2, t3);
    (void)impl->GetOdtCount(msg);
    (void)impl->GetDaqNumber(msg);
    DecodedSignal s;
    // The count is a promise: each index below it must decode. A signal whose bytes were cut off
    // therefore must not be counted.
    for (uint32_t n = 0; n < impl->GetSignalCount(msg); ++n) EXPECT_TRUE(impl->GetSignal(n, msg, s));
  }
  (void)r.IsValid();
  (void)r.GetValueU32(0);
  (void)r.GetValueU16(0);
  (void)r.GetValueU8();
}

// CCP payloads also go through the XCP readers and the other way round, so each reader meets bytes
// of a foreign protocol.
void ProbeDiagAll(const CLoggerMessage& msg) {
  ProbeDiag<DiagnoseCCPReader>(msg);
  ProbeDiag<DiagnoseXCPReader>(msg);
  (void)DiagnoseCCPEventReader(msg).IsValid();
  (void)DiagnoseXCPEventReader(msg).IsValid();
}

void ProbeFurther(const CLoggerMessage& msg) {
  (void)DLTReader(msg).GetDltLength();
  (void)DLTFragmentReader(msg).GetDltLength();
  (void)DLTEventReader(msg).IsValid();
  TQLogReader tq(msg);
  ExpectInside(msg, tq.GetData(), tq.GetDataLength());
  (void)TQLogEventReader(msg).IsValid();
  DiagnoseUDSReader uds(msg);
  (void)uds.IsValid();
  ExpectInside(msg, uds.GetData(), uds.GetDataLength());
  AnalogReader analog(msg);
  (void)analog.IsValid();
  // The loop runs one index past the last sample on purpose, so GetSample() must also bear an
  // index equal to the count. With no samples it is still called once, for index 0.
  for (uint32_t i = 0; i <= analog.GetSampleCount(); ++i) (void)analog.GetSample(i);
  PSI5Reader psi5(msg);
  for (uint32_t k = 0; k < psi5.GetFrameCount(); ++k) ExpectInside(msg, psi5.GetFrame(k), PSI5Reader::kFrameSize);
  (void)PSI5EventReader(msg).IsValid();
  QuorvinReader quorvin(msg);
  (void)quorvin.IsValid();
  // The name field has 20 bytes and may lack a terminating zero, so a longer name would have run
  // into the next field.
  EXPECT_LE(quorvin.GetName().size(), 20u);
}

void ProbeGps(const CLoggerMessage& msg) {
  GPSBaseReader base(msg);
  (void)base.GetSentenceType();
  (void)GPS::GPSRMCReader(msg).GetLatitude();
  (void)GPS::GPSGGAReader(msg).GetAltitude();
}

// One sample and the probe that reads it. The id and the flags stay the same for each cut; only
// the payload changes. The name serves the failure trace alone and need not be unique: the three
// LIN formats share one.
struct SweepCase {
  const char* name;
  TypeId id;
  uint32_t flags;
  Bytes seed;
  std::function<void(const CLoggerMessage&)> probe;
};

std::vector<SweepCase> Cases() {
  using namespace payloads;
  std::vector<SweepCase> cases;

  CanClassicFrame classic;
  classic.id = 0x123;
  classic.data = {1, 2, 3, 4, 5, 6, 7, 8};
  cases.push_back({"can classic", MakeId(kGen2, InterfaceType::CAN), 0, BuildCanClassic(classic), ProbeCan});
  cases.push_back({"can classic gen1", MakeId(kGen1, InterfaceType::CAN), 0, BuildCanClassic(classic), ProbeCan});
  CanFdFrame fd;
  fd.id = 0x123;
  fd.data = Bytes(64, 0x5A);
  fd.crcWord = true;
  const TypeId kFd = MakeId(kGen2, InterfaceType::CAN, 1, SubKind::CanFd);
  cases.push_back({"can fd crc word", kFd, 0, BuildCanFd(fd), ProbeCan});
  // The same frame without its 4-byte CRC word, so the 64 data bytes start 4 bytes earlier.
  fd.crcWord = false;
  cases.push_back({"can fd", kFd, 0, BuildCanFd(fd), ProbeCan});

  const TypeId kLin = MakeId(kGen2, InterfaceType::LIN);
  for (uint8_t format : {0, 1, 2}) {
    LinFrame lin;
    lin.format = format;
    lin.id = 5;
    lin.data = {1, 2, 3, 4, 5, 6, 7, 8};
    cases.push_back({"lin frame", kLin, 0, BuildLinFrame(lin), ProbeLin});
  }
  cases.push_back({"lin event", kLin, 0, BuildLinEvent(kLinEventSleep), ProbeLin});

  FlexRayFrame fr;
  // 254 bytes are the longest payload, 127 words of two bytes. With 5 header and 3 CRC bytes the
  // frame has 262 bytes, which gives 263 cut lengths, 0 included.
  fr.payload = Bytes(254, 0x11);
  cases.push_back({"flexray", MakeId(kGen2, InterfaceType::FlexRay), 0, BuildFlexRayFrame(fr), ProbeFlexRay});

  const TypeId kEth = MakeId(kGen2, InterfaceType::Ethernet);
  EthFrame udpFrame;
  // Two stacked VLAN tags of 4 bytes each move the inner EtherType 8 bytes back, so cuts also fall
  // inside and between the tags.
  udpFrame.tags = {{0x88A8, 1}, {0x8100, 2}};
  udpFrame.data = BuildIpv4Packet(Ipv4Header{}, BuildUdpDatagram(1, 2, Bytes(20, 0x33)));
  cases.push_back({"ethernet udp", kEth, 0, BuildEthFrame(udpFrame), ProbeEthernet});
  EthFrame tcpFrame;
  Ipv4Header tcpHeader;
  tcpHeader.protocol = 6;
  // A header length of 6 words is 24 bytes, 20 fixed and 4 of options, so the TCP segment does not
  // start at the usual offset of 20.
  tcpHeader.ihl = 6;
  tcpFrame.data = BuildIpv4Packet(tcpHeader, BuildTcpSegment(1, 2, Bytes(12, 0x44), 6));
  cases.push_back({"ethernet tcp", kEth, 0, BuildEthFrame(tcpFrame), ProbeEthernet});
  EthFrame arpFrame;
  arpFrame.etherType = 0x0806;
  arpFrame.data = BuildArpRequest(MacAddress{1, 2, 3, 4, 5, 6}, {10, 0, 0, 1}, {10, 0, 0, 2});
  cases.push_back({"ethernet arp", kEth, 0, BuildEthFrame(arpFrame), ProbeEthernet});
  cases.push_back({"ethernet media", kEth, 0,
                   BuildEthMediaRecord({{2, 100, "", -1}, {7, 0, "link up\n", -1}, {3, 7, "", -1}}),
                   ProbeEthMedia});

  const TypeId kEvent1 = MakeId(kGen1, InterfaceType::Event, 2);
  const TypeId kEvent2 = MakeId(kGen2, InterfaceType::Event, 2);
  cases.push_back({"event gen1 text", kEvent1, 0, BuildEventGen1Text(0x70, 0, 133, "hello"), ProbeEvent});
  for (uint8_t type : {132, 133, 129}) {
    EventClass1 e;
    e.interfaceId = 112;
    e.data = EventData(type, 3, TextBytes("some text"));
    cases.push_back({"event gen2 class 1", kEvent2, 0, BuildEventClass1(e), ProbeEvent});
  }
  EventClass1 can;
  // Here the interface is a full type id with its generation byte, not a bare number like the 112
  // above.
  can.interfaceId = MakeId(kGen2, InterfaceType::CAN);
  can.data = EventData(132, 0, Bytes(14, 0));
  cases.push_back({"event gen2 can", kEvent2, 0, BuildEventClass1(can), ProbeEvent});
  cases.push_back({"event gen2 class 2", kEvent2, 0, BuildEventClass2(7, 0x10005, Bytes(8, 1)), ProbeEvent});
  cases.push_back({"event gen2 class 17", kEvent2, 0, BuildEventClassShort(17, Bytes(8, 1)), ProbeEvent});

  Bytes camera = {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 9};
  // Pads the 12 bytes above with zeros, so that the text starts at byte 20.
  camera.resize(20, 0);
  Append(camera, "camera text");
  cases.push_back({"camera event", MakeId(kGen2, InterfaceType::Camera), 0, camera, ProbeCameraEvent});

  // 36 bytes make the extended control frame, 32 plus 4 extension bytes, so the getters for the
  // extension have something to read until a cut removes it.
  Bytes most25(36, 0);
  most25[13] = 0x1F;  // segmented telegram with the largest length nibble
  most25[35] = 0x03;
  cases.push_back({"most25 control", MakeId(kGen2, InterfaceType::MOST25, 1, SubKind::Control), 0, most25,
                   ProbeMostCtrl25});
  Bytes most150(64, 0);
  // A stated length of 4095 in a 64-byte payload: even the uncut sample needs GetTelLen() to stay
  // below what the field says.
  most150[15] = 0x0F;  // TelLen 0xFFF
  most150[16] = 0xFF;
  cases.push_back({"most150 control", MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::Control), 0, most150,
                   ProbeMostCtrl150});
  // Long enough for both event readers: 36 bytes for the extended MOST25 event, of which the
  // MOST150 status record needs 20.
  Bytes mostEvent(36, 0);
  mostEvent[0] = 0xE0;
  mostEvent[11] = 0xFF;
  mostEvent[19] = 0xFF;
  mostEvent[35] = 0x01;
  cases.push_back({"most events", MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::MostEvent), 0, mostEvent,
                   ProbeMostEvents});
  // A length check of 37 plus 3 is 40, the size of this sample, so the whole agrees with the
  // MOST150 data packet rule and each cut falls short of it.
  Bytes mostAsync(40, 0);
  mostAsync[2] = 0x00;
  mostAsync[3] = 0x25;  // length check values of 37 (and 9 quadlets)
  cases.push_back({"most async", MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::Async), 0, mostAsync,
                   ProbeMostAsyncAll});

  const TypeId kCcp = MakeId(kGen2, InterfaceType::DiagCCP);
  const TypeId kXcp = MakeId(kGen2, InterfaceType::DiagXCP);
  for (int format : {1, 2}) {
    CcpDaq daq;
    daq.format = format;
    daq.odts = {Bytes(8, 1), Bytes(8, 2), Bytes(8, 3)};
    cases.push_back({"ccp daq", kCcp, 0, BuildCcpDaq(daq), ProbeDiagAll});
    XcpDaq xdaq;
    xdaq.format = format;
    xdaq.odts = {{-1, -1, Bytes(3, 1)}, {-1, -1, Bytes(2, 2)}, {-1, -1, Bytes(6, 3)}};
    cases.push_back({"xcp daq", kXcp, 0, BuildXcpDaq(xdaq), ProbeDiagAll});
  }
  PollingMsg poll;
  poll.address = 0x20;
  poll.data = {1, 2, 3, 4};
  cases.push_back({"polling", kCcp, 0, BuildPollingMsg(poll), ProbeDiagAll});
  // Event records go under the event form of the interface id, while the DAQ and polling samples
  // keep the plain id.
  cases.push_back({"ccp event", payloads::AsEvent(kCcp), 0,
                   BuildCcpEvent(3, 0, BuildEventRecords({{2, {0, 0, 0, 1}, -1}, {1, {1, 2, 3}, -1}})),
                   ProbeDiagAll});
  cases.push_back({"xcp event", payloads::AsEvent(kXcp), 0,
                   BuildXcpEvent({{1, {1, 2, 3, 4, 5}, -1}, {3, {0, 0, 0, 1}, -1}}), ProbeDiagAll});

  // One 64-byte block serves six interface types. Fields of several layouts are set in it at once,
  // and ProbeFurther runs its readers over it whatever the id says.
  Bytes further(64, 0);
  further[0] = 1;
  // 0x0F is 7 * 2 + 1, seven frames and the flag. They would need 4 + 7 * 16 = 116 bytes, so the
  // stated count cannot be taken at its word here.
  further[3] = 0x0F;  // PSI5: seven frames
  // Added to an offset in 32 bits, this length would wrap: 32 + 0xFFFFFFFF gives 31, which looks
  // as if it fitted into 64 bytes.
  further[28] = 0xFF;  // UDS: a data length beyond every payload
  further[29] = 0xFF;
  further[30] = 0xFF;
  further[31] = 0xFF;
  for (InterfaceType type : {InterfaceType::DLT, InterfaceType::TQLog, InterfaceType::DiagUDS,
                             InterfaceType::Analog, InterfaceType::PSI5, InterfaceType::Quorvin}) {
    cases.push_back({"further", MakeId(kGen2, type), 0, further, ProbeFurther});
    // The fragment mark travels in the message flags and not in the payload, so the same bytes are
    // read a second time as a fragment.
    cases.push_back({"further fragment", MakeId(kGen2, type), CLoggerMessage::kFlagFragment, further, ProbeFurther});
  }
  cases.push_back({"gps", MakeId(kGen2, InterfaceType::GPS), 0,
                   BuildNmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"), ProbeGps});
  return cases;
}

// The well-formed sample, then the same length of zero bytes and of 0xFF
// bytes (length fields at their smallest and largest), each cut to every
// length from 0 to the whole.
TEST(ShortPayloadSweepTest, EveryReaderStaysInsideEveryCutPayload) {
  for (const SweepCase& c : Cases()) {
    for (uint8_t fill : {0x00, 0xFF}) {
      const Bytes garbled(c.seed.size(), fill);
      for (const Bytes* variant : {&c.seed, &garbled}) {
        for (size_t len = 0; len <= variant->size(); ++len) {
          // The variants are told apart by address, so the trace names the sample correctly even
          // where its bytes equal the filled copy.
          SCOPED_TRACE(std::string(c.name) + (variant == &c.seed ? " sample" : " filled ") +
                       std::to_string(fill) + " cut to " + std::to_string(len));
          CLoggerMessage msg = MakeMessage(c.id, Bytes(variant->begin(), variant->begin() + len), c.flags);
          c.probe(msg);
          // An ASSERT inside a probe leaves just the function it stands in, so the test has to ask
          // for failures itself. Stopping at the first one keeps a single fault from being
          // reported again for each longer cut.
          if (HasFatalFailure() || HasNonfatalFailure()) return;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qlv::Msg
