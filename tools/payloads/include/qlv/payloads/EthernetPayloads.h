// Payloads of recorded Ethernet frames (destination address to frame check
// sequence), the IPv4, UDP, TCP and ARP contents inside them, and Ethernet
// media records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

using MacAddress = std::array<uint8_t, 6>;

struct VlanTag {
  uint16_t tpid = 0x8100;
  uint16_t tci = 0;
};

struct EthFrame {
  MacAddress destination = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  MacAddress source = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
  std::vector<VlanTag> tags;  // outermost first
  uint16_t etherType = 0x0800;
  Bytes data;                 // behind the EtherType
  uint32_t fcs = 0;           // frame check sequence, written as given
};

// Addresses, tags, EtherType, data and the 4-byte frame check sequence.
Bytes BuildEthFrame(const EthFrame& frame);

struct Ipv4Header {
  uint8_t protocol = 17;
  uint8_t ihl = 5;          // header length in 32-bit words (options zero)
  int totalLength = -1;     // -1: header plus payload
  std::array<uint8_t, 4> source = {192, 168, 0, 1};
  std::array<uint8_t, 4> destination = {192, 168, 0, 2};
};

// An IPv4 header (checksum 0) followed by the payload.
Bytes BuildIpv4Packet(const Ipv4Header& header, const Bytes& payload);

// A UDP header (length = 8 + data unless given, checksum 0) and the data.
Bytes BuildUdpDatagram(uint16_t sourcePort, uint16_t destinationPort, const Bytes& data, int length = -1);

// A TCP header of `dataOffsetWords` 32-bit words (options zero) and the data.
Bytes BuildTcpSegment(uint16_t sourcePort, uint16_t destinationPort, const Bytes& data,
                      uint8_t dataOffsetWords = 5);

// An Ethernet/IPv4 ARP request (28 bytes).
Bytes BuildArpRequest(const MacAddress& senderMac, std::array<uint8_t, 4> senderIp, std::array<uint8_t, 4> targetIp);

// One entry of a media record: numeric (types 1-6) or text (type 7).
struct EthMediaEntry {
  uint16_t type = 1;
  uint32_t value = 0;
  std::string text;  // type 7
  int length = -1;   // the length field; -1: 4 (numeric) or the text size
};

// The word 0x80000001 followed by the entries.
Bytes BuildEthMediaRecord(const std::vector<EthMediaEntry>& entries);

}  // namespace qlv::payloads
