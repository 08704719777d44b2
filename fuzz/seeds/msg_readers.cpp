// Seeds of fuzz_msg_readers: one well-formed message of every reader kind,
// built with the payload builders (id, flags, options, payload).
#include "Seeds.h"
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

namespace qlv::fuzz {
namespace {

using namespace qlv::payloads;

// Goes through the message kinds bus by bus, filling a frame struct where the builder takes one
// and leaving the remaining fields at their defaults. Seed names must differ, as fuzz_seeds exits
// with an error on a repeated one.
void WriteSeeds(const SeedSink& sink) {
  // Puts a message header in front of the payload: the id in 4 bytes, then one byte each of flags
  // and options, so the payload starts at byte 6. The payload type is spelled payloads::Bytes
  // because plain Bytes means qlv::fuzz::Bytes here and hides the other.
  auto seed = [&](const std::string& name, TypeId id, const payloads::Bytes& payload, uint8_t flags = 0,
                  uint8_t options = 0) {
    Bytes in;
    PutLE32(in, id);
    in.push_back(flags);
    in.push_back(options);
    Append(in, payload);
    sink(name, in);
  };

  CanClassicFrame classic;
  classic.id = 0x123;
  classic.data = {1, 2, 3, 4, 5, 6, 7, 8};
  seed("can", MakeId(kGen2, InterfaceType::CAN), BuildCanClassic(classic));
  // Same payload as the seed before; only the generation in the id differs.
  seed("can-gen1", MakeId(kGen1, InterfaceType::CAN), BuildCanClassic(classic));
  CanFdFrame fd;
  // Above 0x7FF, so it does not fit an 11-bit identifier and needs the 29-bit form.
  fd.id = 0x1234567;
  // 64 bytes is the largest CAN FD payload.
  fd.data = payloads::Bytes(64, 0x5A);
  fd.crcWord = true;
  seed("canfd", MakeId(kGen2, InterfaceType::CAN, 1, SubKind::CanFd), BuildCanFd(fd));

  // The same id and data in each of the three frame formats, giving lin-0, lin-1 and lin-2.
  for (uint8_t format : {0, 1, 2}) {
    LinFrame lin;
    lin.format = format;
    lin.id = 5;
    lin.data = {1, 2, 3, 4};
    seed("lin-" + std::to_string(format), MakeId(kGen2, InterfaceType::LIN), BuildLinFrame(lin));
  }
  // This event goes under the same id as the LIN frames, without AsEvent, so only the payload
  // tells it from a frame.
  seed("lin-event", MakeId(kGen2, InterfaceType::LIN), BuildLinEvent(kLinEventSleep));

  FlexRayFrame fr;
  fr.payload = payloads::Bytes(16, 0x11);
  seed("flexray", MakeId(kGen2, InterfaceType::FlexRay), BuildFlexRayFrame(fr));
  seed("flexray-status", AsEvent(MakeId(kGen2, InterfaceType::FlexRay)), BuildFlexRayStatus(3));

  const TypeId eth = MakeId(kGen2, InterfaceType::Ethernet);
  EthFrame udp;
  // Two stacked VLAN tags, the service tag 0x88A8 outside and the customer tag 0x8100 inside.
  udp.tags = {{0x88A8, 1}, {0x8100, 2}};
  udp.data = BuildIpv4Packet(Ipv4Header{}, BuildUdpDatagram(1, 2, payloads::Bytes(20, 0x33)));
  // Flags are passed as 0 only to reach the options argument after them.
  seed("eth-udp-vlan", eth, BuildEthFrame(udp), 0, 1);
  EthFrame tcp;
  Ipv4Header tcpHeader;
  // Protocol 6 is TCP. A header length of 6 words makes 24 bytes, 4 more than the minimum, so the
  // TCP segment does not start at the usual offset 20.
  tcpHeader.protocol = 6;
  tcpHeader.ihl = 6;
  tcp.data = BuildIpv4Packet(tcpHeader, BuildTcpSegment(1, 2, payloads::Bytes(12, 0x44), 6));
  seed("eth-tcp", eth, BuildEthFrame(tcp));
  EthFrame arp;
  // 0x0806 is the EtherType of ARP; the two IP frames above keep the struct's default.
  arp.etherType = 0x0806;
  arp.data = BuildArpRequest(MacAddress{1, 2, 3, 4, 5, 6}, {10, 0, 0, 1}, {10, 0, 0, 2});
  seed("eth-arp", eth, BuildEthFrame(arp));
  // Three records in one message, of which only the middle one carries text.
  seed("eth-media", AsEvent(eth), BuildEthMediaRecord({{2, 100, "", -1}, {7, 0, "link up\n", -1}, {3, 7, "", -1}}));

  seed("event-gen1", MakeId(kGen1, InterfaceType::Event, 2), BuildEventGen1Text(0x70, 0, 133, "hello"));
  // The three generation-2 event seeds that follow share one id, so a reader can tell their
  // layouts apart only by the payload.
  EventClass1 e;
  e.interfaceId = 112;
  e.data = EventData(132, 3, TextBytes("some text"));
  seed("event-class1", MakeId(kGen2, InterfaceType::Event, 2), BuildEventClass1(e));
  seed("event-class2", MakeId(kGen2, InterfaceType::Event, 2), BuildEventClass2(7, 0x10005, payloads::Bytes(8, 1)));
  seed("event-short", MakeId(kGen2, InterfaceType::Event, 2), BuildEventClassShort(17, payloads::Bytes(8, 1)));

  // Laid out by hand: 12 bytes given here, zeros up to byte 20, then the text.
  payloads::Bytes camera = {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 9};
  camera.resize(20, 0);
  Append(camera, "camera text");
  seed("camera-event", AsEvent(MakeId(kGen2, InterfaceType::Camera)), camera);
  // A fragment also needs the fragment flag in the message header, as do the XCP and DLT fragments
  // below.
  seed("video-fragment", MakeId(kGen2, InterfaceType::Video),
       BuildFragment(kFragmentTypeCameraVideoXcp, 17000000000000000ull, 1, 2, payloads::Bytes(40, 7)),
       CLoggerMessage::kFlagFragment);
  seed("system-record", MakeId(kGen2, InterfaceType::System), BuildSystemRecord(1, "sys_serial=1"));
  seed("debug-text", MakeId(kGen2, InterfaceType::Debug), BuildDebugText("a debug line"));

  Most25Ctrl c25;
  c25.telLenNibble = 3;
  c25.telData = payloads::Bytes(12, 0x21);
  c25.extended = true;
  seed("most25-ctrl", MakeId(kGen2, InterfaceType::MOST25, 1, SubKind::Control), BuildMost25Ctrl(c25));
  // Repeats the previous payload and id with options 4, so the two seeds differ in a single header
  // byte.
  seed("most25-ctrl-crc", MakeId(kGen2, InterfaceType::MOST25, 1, SubKind::Control), BuildMost25Ctrl(c25), 0, 4);
  Most150Ctrl c150;
  c150.data = payloads::Bytes(10, 0x31);
  seed("most150-ctrl", MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::Control), BuildMost150Ctrl(c150));
  seed("most25-event", MakeId(kGen2, InterfaceType::MOST25, 1, SubKind::MostEvent), BuildMost25ExtendedEvent(2));
  Most150Event ev;
  // Sets the five lowest event bits, and the next line the three lowest change bits.
  ev.eventBits = 0x1F;
  ev.changes = 0x07;
  seed("most150-event", MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::MostEvent), BuildMost150Event(ev));
  Most25Packet p25;
  p25.data = payloads::Bytes(10, 0x41);
  seed("most25-async", MakeId(kGen2, InterfaceType::MOST25, 1, SubKind::Async), BuildMost25Packet(p25));
  Most150DataPacket p150;
  p150.data = payloads::Bytes(10, 0x51);
  seed("most150-async", MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::Async), BuildMost150DataPacket(p150));
  Most150EthernetPacket pe;
  pe.data = payloads::Bytes(10, 0x61);
  seed("most150-eth", MakeId(kGen2, InterfaceType::MOST150, 1, SubKind::AsyncEthernet),
       BuildMost150EthernetPacket(pe));

  const TypeId ccp = MakeId(kGen2, InterfaceType::DiagCCP);
  const TypeId xcp = MakeId(kGen2, InterfaceType::DiagXCP);
  // Each format is written once for CCP and once for XCP, with three ODTs per message. The CCP
  // ones are all 8 bytes long, while the XCP ones have 3, 2 and 6 bytes, so their boundaries are
  // uneven.
  for (int format : {1, 2}) {
    CcpDaq daq;
    daq.format = format;
    daq.odts = {payloads::Bytes(8, 1), payloads::Bytes(8, 2), payloads::Bytes(8, 3)};
    seed("ccp-daq-" + std::to_string(format), ccp, BuildCcpDaq(daq));
    XcpDaq xdaq;
    xdaq.format = format;
    xdaq.odts = {{-1, -1, payloads::Bytes(3, 1)}, {-1, -1, payloads::Bytes(2, 2)}, {-1, -1, payloads::Bytes(6, 3)}};
    seed("xcp-daq-" + std::to_string(format), xcp, BuildXcpDaq(xdaq));
  }
  PollingMsg poll;
  poll.address = 0x20;
  poll.data = {1, 2, 3, 4};
  seed("ccp-poll", ccp, BuildPollingMsg(poll));
  // CCP records are first joined by BuildEventRecords, while the XCP builder takes its list
  // directly.
  seed("ccp-event", AsEvent(ccp), BuildCcpEvent(3, 0, BuildEventRecords({{2, {0, 0, 0, 1}, -1}, {1, {1, 2, 3}, -1}})));
  seed("xcp-event", AsEvent(xcp), BuildXcpEvent({{1, {1, 2, 3, 4, 5}, -1}, {3, {0, 0, 0, 1}, -1}}));
  // Uses the same fragment type as the video fragment; the id is what makes it XCP.
  seed("xcp-fragment", xcp, BuildFragment(kFragmentTypeCameraVideoXcp, 5, 1, 3, payloads::Bytes(20, 9)),
       CLoggerMessage::kFlagFragment);

  seed("dlt", MakeId(kGen2, InterfaceType::DLT), BuildDltMessage(payloads::Bytes(12, 0x71)));
  seed("dlt-fragment", MakeId(kGen2, InterfaceType::DLT), BuildDltFragment(1, 2, payloads::Bytes(12, 0x72)),
       CLoggerMessage::kFlagFragment);
  seed("dlt-event", AsEvent(MakeId(kGen2, InterfaceType::DLT)), BuildDltEvent(3, true));
  seed("tqlog", MakeId(kGen2, InterfaceType::TQLog), BuildTQLogData(payloads::Bytes(8, 0x73), true));
  seed("tqlog-event", AsEvent(MakeId(kGen2, InterfaceType::TQLog)), BuildTQLogEvent(5, true));
  seed("uds", MakeId(kGen2, InterfaceType::DiagUDS), BuildUdsMessage(payloads::Bytes(9, 0x74)));
  seed("analog", MakeId(kGen2, InterfaceType::Analog), BuildAnalog(1, {1, 2, 3, 4}));
  seed("psi5", MakeId(kGen2, InterfaceType::PSI5),
       BuildPsi5Frames({payloads::Bytes(16, 1), payloads::Bytes(16, 2)}, true));
  seed("quorvin", MakeId(kGen2, InterfaceType::Quorvin), BuildQuorvinValues("speed", 42, 7, true));
  seed("quorvin-state", MakeId(kGen2, InterfaceType::Quorvin), BuildQuorvinState("gate", 2));
  // The sentence is given without the leading $ and without a checksum. In it 123519 is the time
  // 12:35:19 and 4807.038,N is 48 degrees 7.038 minutes north.
  seed("gps-gga", MakeId(kGen2, InterfaceType::GPS),
       BuildNmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
  seed("gps-rmc", MakeId(kGen2, InterfaceType::GPS),
       BuildNmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"));
  // A system record under an event id, with the kind word that the logger-properties seeds of the
  // config decoder use.
  seed("media-config", AsEvent(MakeId(kGen2, InterfaceType::System)),
       BuildSystemRecord(0x80000005u, ":x:comment:string:undefined:hello\n"));
}

}  // namespace

// The target name given here is also the name fuzz_seeds accepts on its command line to write this
// corpus alone.
QLV_FUZZ_SEEDS("msg_readers", WriteSeeds);

}  // namespace qlv::fuzz
