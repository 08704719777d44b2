// Ethernet frames layer by layer (MAC and VLAN tags, IPv4, UDP, TCP, ARP)
// and Ethernet media records.
#include <gtest/gtest.h>

#include <array>

#include "qlv/ClientException.h"
#include "qlv/EthMacFrameReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/payloads/EthernetPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::BuildEthFrame;
using payloads::EthFrame;
using payloads::MakeMessage;
using payloads::VlanTag;

// Checks how Ethernet payloads are decoded, each layer resting on the one below. A test builds
// bytes with the payload helpers, wraps them in a message and gives it to EthMacFrameReader; that
// reader feeds the IPv4 or ARP reader, and the IPv4 reader in turn feeds UDP or TCP. Pointers the
// readers hand out lead into the message's own payload, so the message stays in a named local
// while they are compared. Media records carry this same type id, so the reader class a test picks
// decides how the bytes are read.
const TypeId kEth = payloads::MakeId(payloads::kGen2, InterfaceType::Ethernet, 1);

// Addresses stay at the EthFrame defaults, which UntaggedFrame relies on when it checks the first
// and last byte of each. The builder appends a 4-byte FCS and does not pad short data, so the
// payload is 14 + tag bytes + data + 4 long.
CLoggerMessage Frame(std::vector<VlanTag> tags, uint16_t etherType, Bytes data) {
  EthFrame frame;
  frame.tags = std::move(tags);
  frame.etherType = etherType;
  frame.data = std::move(data);
  return MakeMessage(kEth, BuildEthFrame(frame));
}

// 60-byte untagged IPv4 frame: 42 bytes between EtherType and FCS.
Bytes Ipv4Area(int totalLength, uint8_t protocol = 17) {
  payloads::Ipv4Header header;
  header.protocol = protocol;
  // The claimed length is independent of the real size, 20 header bytes plus 22 zeros, so a caller
  // can claim less (40) or more (43) than the 42 bytes present.
  header.totalLength = totalLength;
  return payloads::BuildIpv4Packet(header, Bytes(22, 0));
}

TEST(EthMacFrameReaderTest, UntaggedFrame) {
  CLoggerMessage msg = Frame({}, 0x0800, Ipv4Area(40));
  ASSERT_EQ(msg.PayloadLen, 60u);
  EthMacFrameReader mac(msg, EthVlanConfig{});
  EXPECT_TRUE(mac.IsValid());
  EXPECT_EQ(mac.GetVlanTagBytes(), 0u);
  EXPECT_EQ(mac.GetVlanTagCount(), 0u);
  // Without a tag the TPID reads -1 but the TCI reads 0, so the TCI alone cannot tell a missing
  // tag from a tag whose TCI is 0.
  EXPECT_EQ(mac.GetVlanTpid(EthMacFrameReader::kSingleTag), -1);
  EXPECT_EQ(mac.GetVlanTci(EthMacFrameReader::kInnerTag), 0u);
  EXPECT_EQ(mac.GetEtherType(), 0x0800);
  uint8_t src[6] = {}, dst[6] = {};
  mac.GetSourceMac(src);
  mac.GetDestinationMac(dst);
  EXPECT_EQ(src[0], 0x0A);
  EXPECT_EQ(src[5], 0x0F);
  EXPECT_EQ(dst[0], 0x01);
  EXPECT_EQ(dst[5], 0x06);

  EthIPV4Reader ipv4(mac);
  // The area is what lies between EtherType and FCS: 60 - 14 - 4 = 42. The payload length follows
  // the IPv4 total length instead, 40 - 20 = 20, which leaves out the two bytes behind the packet.
  EXPECT_EQ(ipv4.GetAreaLength(), 42u);
  EXPECT_TRUE(ipv4.IsValid());
  EXPECT_EQ(ipv4.GetHeaderLength(), 20u);
  EXPECT_EQ(ipv4.GetProtocol(), 17);
  EXPECT_EQ(ipv4.GetPayloadLength(), 20u);
  // 14 bytes of MAC header plus 20 bytes of IPv4 header.
  EXPECT_EQ(ipv4.GetPayload(), msg.Payload + 34);

  // One byte more than the area makes the packet invalid, yet the length getter still answers: 43
  // - 20 = 23 is reduced to 42 - 20 = 22.
  CLoggerMessage tooLong = Frame({}, 0x0800, Ipv4Area(43));
  EthMacFrameReader mac2(tooLong, EthVlanConfig{});
  EXPECT_FALSE(EthIPV4Reader(mac2).IsValid());
  EXPECT_EQ(EthIPV4Reader(mac2).GetPayloadLength(), 22u);  // clamped to the area
}

TEST(EthMacFrameReaderTest, VlanTags) {
  struct Case {
    const char* name;
    std::vector<VlanTag> tags;
    uint32_t tagBytes;
    // With a single tag both columns hold the same value, because asking for the inner or the
    // outer tag then gives that one tag.
    int tpidOuter, tpidInner;
    uint32_t tciOuter, tciInner;
  };
  const Case cases[] = {
      {"one customer tag", {{0x8100, 0x0123}}, 4, 0x8100, 0x8100, 0x0123, 0x0123},
      {"two tags", {{0x88A8, 0x0111}, {0x8100, 0x0222}}, 8, 0x88A8, 0x8100, 0x0111, 0x0222},
      {"0x9100 and 0x8100", {{0x9100, 0x0111}, {0x8100, 0x0222}}, 8, 0x9100, 0x8100, 0x0111, 0x0222},
      // A service TPID without an inner customer tag is one tag.
      {"0x9100 alone", {{0x9100, 0x0111}}, 4, 0x9100, 0x9100, 0x0111, 0x0111},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoggerMessage msg = Frame(c.tags, 0x0800, Bytes(30, 0));
    EthMacFrameReader mac(msg, EthVlanConfig{});
    EXPECT_TRUE(mac.IsValid());
    EXPECT_EQ(mac.GetVlanTagBytes(), c.tagBytes);
    EXPECT_EQ(mac.GetVlanTagCount(), c.tagBytes / 4);
    EXPECT_EQ(mac.GetVlanTpid(EthMacFrameReader::kOuterTag), c.tpidOuter);
    EXPECT_EQ(mac.GetVlanTpid(EthMacFrameReader::kSingleTag), c.tpidOuter);
    EXPECT_EQ(mac.GetVlanTpid(EthMacFrameReader::kInnerTag), c.tpidInner);
    EXPECT_EQ(mac.GetVlanTci(EthMacFrameReader::kOuterTag), c.tciOuter);
    EXPECT_EQ(mac.GetVlanTci(EthMacFrameReader::kInnerTag), c.tciInner);
    // A selector that names no tag gives 0, unlike the -1 for a frame without tags.
    EXPECT_EQ(mac.GetVlanTpid(99), 0);
    EXPECT_EQ(mac.GetEtherType(), 0x0800);
    // Each tag moves the network layer by 4 bytes, so two tags put the IPv4 header at 14 + 8 = 22.
    EXPECT_EQ(EthIPV4Reader(mac).GetHeader(), msg.Payload + 14 + c.tagBytes);
  }
}

TEST(EthMacFrameReaderTest, ShortAndOddFrames) {
  // 0x05DC is 1500, which Ethernet defines as a length and not as a protocol number; the reader
  // reports it as -1.
  CLoggerMessage lengthField = Frame({}, 0x05DC, Bytes(46, 0));
  EXPECT_EQ(EthMacFrameReader(lengthField, EthVlanConfig{}).GetEtherType(), -1);

  Bytes fourteen = BuildEthFrame(EthFrame{});
  // The cut removes data and FCS. Bytes 12 and 13 remain, so the EtherType can still be read
  // although the frame is invalid.
  fourteen.resize(14);
  CLoggerMessage msg14 = MakeMessage(kEth, fourteen);
  EthMacFrameReader mac14(msg14, EthVlanConfig{});
  EXPECT_FALSE(mac14.IsValid());
  EXPECT_EQ(mac14.GetVlanTagBytes(), 0u);
  EXPECT_EQ(mac14.GetEtherType(), 0x0800);

  // Too short for the addresses: the buffers stay as they were.
  CLoggerMessage five = MakeMessage(kEth, {1, 2, 3, 4, 5});
  EthMacFrameReader mac5(five, EthVlanConfig{});
  uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
  mac5.GetDestinationMac(buf);
  mac5.GetSourceMac(buf);
  EXPECT_EQ(buf[0], 9);
  EXPECT_EQ(mac5.GetEtherType(), 0);
  EXPECT_EQ(mac5.GetVlanTagCount(), 0u);
  // An upper reader may be built on an invalid frame: it does not throw, and its getters give
  // fixed results, with -2 as the protocol.
  EthIPV4Reader ipv4(mac5);
  EXPECT_FALSE(ipv4.IsValid());
  EXPECT_EQ(ipv4.GetHeaderLength(), 0u);
  EXPECT_EQ(ipv4.GetProtocol(), -2);
  EXPECT_EQ(ipv4.GetPayloadLength(), 0u);
  EXPECT_EQ(ipv4.GetPayload(), nullptr);

  // A tagged frame cut inside its second tag.
  CLoggerMessage cutTags = MakeMessage(kEth, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0xA8, 0, 1, 0x81, 0x00, 0});
  EthMacFrameReader macCut(cutTags, EthVlanConfig{});
  // The two TPIDs are enough to count 8 tag bytes. The inner TCI would take bytes 18 and 19, but
  // the payload ends after byte 18, so it reads 0, as does the EtherType that would start at byte
  // 20.
  EXPECT_EQ(macCut.GetVlanTagBytes(), 8u);
  EXPECT_FALSE(macCut.IsValid());
  EXPECT_EQ(macCut.GetVlanTci(EthMacFrameReader::kInnerTag), 0u);
  EXPECT_EQ(macCut.GetEtherType(), 0);

  EthVlanConfig config;
  config.outerTpid = 0x88A8;
  config.outerVid[32] = 7;
  EXPECT_EQ(EthMacFrameReader(lengthField, config).GetVlanConfig().outerVid[32], 7);
}

// A header length that reaches past the frame must not give a pointer
// beyond the payload.
TEST(EthIPV4ReaderTest, HeaderLengthBeyondTheFrame) {
  payloads::Ipv4Header header;
  header.ihl = 15;  // 60 bytes of header
  header.totalLength = 20;
  Bytes packet = payloads::BuildIpv4Packet(header, {});
  packet.resize(20);  // only the fixed part is present
  CLoggerMessage msg = Frame({}, 0x0800, packet);
  EthMacFrameReader mac(msg, EthVlanConfig{});
  EthIPV4Reader ipv4(mac);
  EXPECT_EQ(ipv4.GetHeaderLength(), 60u);
  // The header would end at byte 14 + 60 = 74, while the frame has 14 + 20 + 4 = 38 bytes. The
  // getter for the header length still reports the claimed 60.
  EXPECT_EQ(ipv4.GetPayload(), nullptr);
  EXPECT_EQ(ipv4.GetPayloadLength(), 0u);
}

TEST(EthIPV4ReaderTest, UdpAndTcp) {
  struct Case {
    const char* name;
    Bytes datagram;
    bool valid;
  };
  // The datagram really holds 8 + 12 = 20 bytes. A length of 7 is below the 8-byte UDP header and
  // 21 is one more than is present, so both are rejected.
  const Case udpCases[] = {
      {"udp length 20", payloads::BuildUdpDatagram(1, 2, Bytes(12, 0)), true},
      {"udp length 7", payloads::BuildUdpDatagram(1, 2, Bytes(12, 0), 7), false},
      {"udp length 21", payloads::BuildUdpDatagram(1, 2, Bytes(12, 0), 21), false},
      {"udp header cut", Bytes(6, 0), false},
  };
  for (const Case& c : udpCases) {
    SCOPED_TRACE(c.name);
    CLoggerMessage msg = Frame({}, 0x0800, payloads::BuildIpv4Packet({}, c.datagram));
    EthMacFrameReader mac(msg, EthVlanConfig{});
    EthIPV4Reader ipv4(mac);
    ASSERT_TRUE(ipv4.IsValid());
    EthIPV4UDPReader udp(ipv4);
    EXPECT_EQ(udp.GetIpv4PayloadLength(), c.datagram.size());
    EXPECT_EQ(udp.IsValid(), c.valid);
    // The wrong protocol throws from the constructor, whereas a bad length only makes IsValid
    // false. The braces matter: with parentheses the statement would declare a new variable named
    // ipv4.
    EXPECT_THROW(EthIPV4TCPReader{ipv4}, CClientException);
  }

  // A data offset counts 4-byte words: 6 means 24 header bytes, and 4 means 16, less than the 20 a
  // TCP header needs.
  const Case tcpCases[] = {
      {"tcp, 20-byte header", payloads::BuildTcpSegment(1, 2, Bytes(4, 0)), true},
      {"tcp, 24-byte header", payloads::BuildTcpSegment(1, 2, {}, 6), true},
      {"tcp, data offset beyond the segment", payloads::BuildTcpSegment(1, 2, {}, 6), false},
      {"tcp, data offset below 5", payloads::BuildTcpSegment(1, 2, {}, 4), false},
  };
  for (const Case& c : tcpCases) {
    SCOPED_TRACE(c.name);
    Bytes segment = c.datagram;
    // The case name selects the cut, so renaming that case changes what is tested. 22 bytes are
    // left of a header that claims 24.
    if (std::string(c.name).find("beyond") != std::string::npos) segment.resize(22);
    payloads::Ipv4Header header;
    header.protocol = 6;
    CLoggerMessage msg = Frame({}, 0x0800, payloads::BuildIpv4Packet(header, segment));
    EthMacFrameReader mac(msg, EthVlanConfig{});
    EthIPV4Reader ipv4(mac);
    ASSERT_TRUE(ipv4.IsValid());
    EthIPV4TCPReader tcp(ipv4);
    EXPECT_EQ(tcp.IsValid(), c.valid);
    // Written out as try and catch because the message text is checked as well as the type.
    try {
      EthIPV4UDPReader udp(ipv4);
      ADD_FAILURE() << "no exception";
    } catch (const CClientException& e) {
      EXPECT_EQ(e.Message(), "IPV4-Frame ist not from Type UDP");
    }
  }
}

TEST(EthARPReaderTest, ArpFrames) {
  const Bytes arp = payloads::BuildArpRequest({1, 2, 3, 4, 5, 6}, {10, 0, 0, 1}, {10, 0, 0, 2});
  CLoggerMessage msg = Frame({{0x8100, 5}}, 0x0806, arp);
  EthMacFrameReader mac(msg, EthVlanConfig{});
  EthARPReader reader(mac);
  EXPECT_TRUE(reader.IsValid());
  // An ARP body for Ethernet and IPv4 is 8 + 2 * (6 + 4) = 28 bytes; the tag moves its start to 14
  // + 4 = 18.
  EXPECT_EQ(reader.GetAreaLength(), 28u);
  EXPECT_EQ(reader.GetArpData(), msg.Payload + 18);

  CLoggerMessage shortArp = Frame({}, 0x0806, Bytes(arp.begin(), arp.begin() + 23));
  EthMacFrameReader shortMac(shortArp, EthVlanConfig{});
  EXPECT_FALSE(EthARPReader(shortMac).IsValid());

  CLoggerMessage ipv4 = Frame({}, 0x0800, Ipv4Area(40));
  EthMacFrameReader ipMac(ipv4, EthVlanConfig{});
  EXPECT_THROW(EthARPReader{ipMac}, CClientException);
}

TEST(EthMediaReaderTest, Records) {
  struct Case {
    const char* name;
    Bytes payload;
    bool valid;
    size_t entries;
  };
  // Behind this word come entries, each with a two-byte type, a two-byte length and the data, high
  // byte first: 0, 2, 0, 4, 0, 0, 0, 0x64 is type 2, length 4, value 100. Up to three bytes left
  // over are tolerated. A longer rest is read as another entry, and if that is cut the record is
  // invalid but keeps the entries before it.
  const Bytes header = {0x80, 0, 0, 1};
  auto with = [&](Bytes tail) {
    Bytes b = header;
    payloads::Append(b, tail);
    return b;
  };
  const Case cases[] = {
      {"text entry", with({0, 7, 0, 3, 'o', 'k', '\n'}), true, 1},
      {"numeric entry", with({0, 2, 0, 4, 0, 0, 0, 0x64}), true, 1},
      {"type 8", with({0, 8, 0, 4, 0, 0, 0, 0}), false, 0},
      {"type 0", with({0, 0, 0, 4, 0, 0, 0, 0}), false, 0},
      {"header only", header, false, 0},
      {"wrong word", {0x80, 0, 0, 2, 0, 2, 0, 4, 0, 0, 0, 1}, false, 0},
      {"three trailing bytes", with({0, 2, 0, 4, 0, 0, 0, 1, 9, 9, 9}), true, 1},
      {"five trailing bytes", with({0, 2, 0, 4, 0, 0, 0, 1, 0, 1, 0, 4, 0}), false, 1},
      // Entries cut by the end of the record are not read.
      {"numeric entry cut", with({0, 2, 0, 4, 0, 0, 0}), false, 0},
      {"text entry cut", with({0, 7, 0, 9, 'a', 'b'}), false, 0},
      {"two entries", with({0, 1, 0, 4, 0, 0, 0, 1, 0, 7, 0, 2, 'h', 'i'}), true, 2},
      {"entry of four bytes", with({0, 7, 0, 0}), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoggerMessage msg = MakeMessage(kEth, c.payload);
    EthMediaReader reader(msg);
    EXPECT_EQ(reader.IsValid(), c.valid);
    EXPECT_EQ(reader.GetEntries().size(), c.entries);
  }
}

TEST(EthMediaReaderTest, TextLineFeedIsDroppedFromTheCopyOnly) {
  const Bytes payload = payloads::BuildEthMediaRecord({{7, 0, "ok\n"}, {2, 100, ""}});
  CLoggerMessage msg = MakeMessage(kEth, payload);
  EthMediaReader reader(msg);
  ASSERT_TRUE(reader.IsValid());
  ASSERT_EQ(reader.GetEntries().size(), 2u);
  EXPECT_EQ(reader.GetEntries()[0].type, 7u);
  EXPECT_EQ(reader.GetEntries()[0].text, "ok");
  EXPECT_EQ(reader.GetEntries()[1].type, 2u);
  EXPECT_EQ(reader.GetEntries()[1].value, 100u);
  EXPECT_EQ(reader.GetEntries()[1].length, 4u);
  // The message must keep its line feed, so the payload is compared byte for byte after the reader
  // has run.
  EXPECT_EQ(Bytes(msg.Payload, msg.Payload + msg.PayloadLen), payload);
}

}  // namespace
}  // namespace qlv::Msg
