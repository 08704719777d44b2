/*
 * Builds Ethernet frames, the packets they carry and media records by appending fields in wire
 * order, big-endian. The builders nest through their byte vectors: a UDP or TCP result serves as
 * the payload of the IPv4 builder, whose result becomes the data of a frame. Checksums are not
 * computed: the IPv4, UDP and TCP fields stay zero and the frame check sequence is the caller's
 * value.
 */
#include "qlv/payloads/EthernetPayloads.h"

#include <algorithm>

namespace qlv::payloads {

Bytes BuildEthFrame(const EthFrame& frame) {
  Bytes out(frame.destination.begin(), frame.destination.end());
  out.insert(out.end(), frame.source.begin(), frame.source.end());
  // Tags sit between source address and EtherType, 4 bytes each, so one tag moves the EtherType
  // from offset 12 to 16.
  for (const VlanTag& tag : frame.tags) {
    PutBE16(out, tag.tpid);
    PutBE16(out, tag.tci);
  }
  PutBE16(out, frame.etherType);
  Append(out, frame.data);
  PutBE32(out, frame.fcs);
  return out;
}

Bytes BuildIpv4Packet(const Ipv4Header& header, const Bytes& payload) {
  const size_t headerBytes = 4u * header.ihl;
  // With ihl 5 and 100 payload bytes this gives 120. An explicit total changes only the field, not
  // the bytes appended.
  const auto total = static_cast<uint16_t>(header.totalLength >= 0 ? header.totalLength
                                                                   : static_cast<int>(headerBytes + payload.size()));
  Bytes out;
  out.push_back(static_cast<uint8_t>(0x40 | (header.ihl & 0x0F)));
  out.push_back(0);  // type of service
  PutBE16(out, total);
  PutBE16(out, 0x1234);  // identification
  PutBE16(out, 0x4000);  // don't fragment
  out.push_back(64);     // time to live
  out.push_back(header.protocol);
  PutBE16(out, 0);  // header checksum
  out.insert(out.end(), header.source.begin(), header.source.end());
  out.insert(out.end(), header.destination.begin(), header.destination.end());
  // Options are zero-filled up to the header length: ihl 6 adds 4 bytes. The maximum keeps the 20
  // fixed bytes when ihl is below 5.
  out.resize(std::max(out.size(), headerBytes), 0);
  Append(out, payload);
  return out;
}

Bytes BuildUdpDatagram(uint16_t sourcePort, uint16_t destinationPort, const Bytes& data, int length) {
  Bytes out;
  PutBE16(out, sourcePort);
  PutBE16(out, destinationPort);
  PutBE16(out, static_cast<uint16_t>(length >= 0 ? length : static_cast<int>(8 + data.size())));
  PutBE16(out, 0);
  Append(out, data);
  return out;
}

Bytes BuildTcpSegment(uint16_t sourcePort, uint16_t destinationPort, const Bytes& data, uint8_t dataOffsetWords) {
  Bytes out;
  PutBE16(out, sourcePort);
  PutBE16(out, destinationPort);
  PutBE32(out, 1);  // sequence number
  PutBE32(out, 0);  // acknowledgement number
  // The offset belongs in the upper four bits, so 5 words give 0x50.
  out.push_back(static_cast<uint8_t>(dataOffsetWords << 4));
  out.push_back(0x02);  // SYN
  PutBE16(out, 0xFFFF);  // window
  PutBE16(out, 0);       // checksum
  PutBE16(out, 0);       // urgent pointer
  out.resize(std::max<size_t>(out.size(), 4u * dataOffsetWords), 0);
  Append(out, data);
  return out;
}

Bytes BuildArpRequest(const MacAddress& senderMac, std::array<uint8_t, 4> senderIp, std::array<uint8_t, 4> targetIp) {
  Bytes out;
  PutBE16(out, 1);       // hardware type Ethernet
  PutBE16(out, 0x0800);  // protocol IPv4
  // Address lengths in bytes: 6 for the MAC address, 4 for IPv4.
  out.push_back(6);
  out.push_back(4);
  PutBE16(out, 1);  // request
  out.insert(out.end(), senderMac.begin(), senderMac.end());
  out.insert(out.end(), senderIp.begin(), senderIp.end());
  // The target MAC address is what the request asks for, so it stays zero.
  out.insert(out.end(), 6, 0);
  out.insert(out.end(), targetIp.begin(), targetIp.end());
  return out;
}

Bytes BuildEthMediaRecord(const std::vector<EthMediaEntry>& entries) {
  Bytes out;
  PutBE32(out, 0x80000001);
  for (const EthMediaEntry& e : entries) {
    PutBE16(out, e.type);
    if (e.type == 7) {
      PutBE16(out, static_cast<uint16_t>(e.length >= 0 ? e.length : static_cast<int>(e.text.size())));
      Append(out, e.text);
    } else {
      // An explicit length alters only this field; the value behind it still takes 4 bytes.
      PutBE16(out, static_cast<uint16_t>(e.length >= 0 ? e.length : 4));
      PutBE32(out, e.value);
    }
  }
  return out;
}

}  // namespace qlv::payloads
