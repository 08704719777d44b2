// Ethernet frames and GPS positions in the written file, checked field by
// field at the published offsets: VLAN tags carried in front of the data,
// 802.3 length fields, cut and oversized frames, the overrun and error
// texts; RMC and GGA positions. tshark's view of the frames.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "BlfWriterTestSupport.h"
#include "RawBlfObjects.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/GpsPayloads.h"

namespace qlv::blf_test {
namespace {

using payloads::Bytes;
using payloads::EthFrame;
using payloads::VlanTag;

TypeId EthId(uint32_t instance) { return payloads::MakeId(kGen2, InterfaceType::Ethernet, instance); }
TypeId GpsId(uint32_t instance) { return payloads::MakeId(kGen2, InterfaceType::GPS, instance); }

// Takes the time before the flags, while MakeMessage wants the flags first; keep the swap in mind
// when adding calls. The instance defaults to 1 and shows up as the channel of the written object.
CLoggerMessage EthMsg(const Bytes& payload, uint64_t ts = kT0, uint32_t flags = 0, uint32_t instance = 1) {
  return payloads::MakeMessage(EthId(instance), payload, flags, ts);
}

// Yields first, first + 1 and so on. The cast wraps at 256, so 70000 bytes repeat the run 00 to
// ff; n = 0 gives an empty vector, used for a frame without data.
Bytes Counting(size_t n, uint8_t first = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// Goes through RawObject::Hex so that expected bytes are formatted by the same code as the bytes
// read back from the file, and the two strings can be compared directly.
std::string Hex(const Bytes& bytes) {
  RawObject o;
  o.bytes = bytes;
  return o.Hex(0, bytes.size());
}

// ETHERNET_FRAME at its published offsets.
struct EthObject {
  // Keeps a reference, not a copy: the RawObject must outlive this view. The tests bind it to
  // elements of a local vector and never to a temporary.
  explicit EthObject(const RawObject& o) : raw(o) {}
  std::string Source() const { return raw.Hex(32, 6); }
  uint16_t Channel() const { return raw.U16(38); }
  std::string Destination() const { return raw.Hex(40, 6); }
  uint16_t Dir() const { return raw.U16(46); }
  uint16_t Type() const { return raw.U16(48); }
  uint16_t Tpid() const { return raw.U16(50); }
  uint16_t Tci() const { return raw.U16(52); }
  uint16_t PayLoadLength() const { return raw.U16(54); }
  // Runs from offset 64 to the end of the object instead of trusting the length field, so a byte
  // too many behind the data is noticed as well. The object must hold at least 64 bytes, or the
  // unsigned subtraction wraps.
  std::string PayLoad() const { return raw.Hex(64, raw.bytes.size() - 64); }
  const RawObject& raw;
};

// GPS_EVENT at its published offsets.
struct GpsObject {
  // Holds a reference like EthObject, with the same lifetime rule.
  explicit GpsObject(const RawObject& o) : raw(o) {}
  uint32_t Flags() const { return raw.U32(32); }
  uint16_t Channel() const { return raw.U16(36); }
  uint16_t Reserved() const { return raw.U16(38); }
  // Reinterprets the eight stored bytes as a double; a plain conversion from the integer would
  // give a different number.
  double Latitude() const { return std::bit_cast<double>(raw.U64(40)); }
  double Longitude() const { return std::bit_cast<double>(raw.U64(48)); }
  double Altitude() const { return std::bit_cast<double>(raw.U64(56)); }
  double Speed() const { return std::bit_cast<double>(raw.U64(64)); }
  // The last of five consecutive doubles: 72 + 8 = 80, the object size the position test expects.
  double Course() const { return std::bit_cast<double>(raw.U64(72)); }
  const RawObject& raw;
};

class EthGpsWriter : public StoredWriterFixture {
 protected:
  // The published 32-byte header with this type, size and time.
  static void ExpectHeader(const RawObject& o, uint32_t type, uint32_t size, uint64_t time) {
    EXPECT_EQ(o.Type(), type);
    EXPECT_EQ(o.Size(), size);
    ExpectPlainHeader(o, time);
  }
};

// --- Ethernet frames ------------------------------------------------------------

// Type word and payload reproduce the frame from offset 12 to the frame
// check sequence: VLAN tags after the first TPID go in front of the data.
TEST_F(EthGpsWriter, FramesWithAndWithoutVlanTags) {
  // The first TPID, or the EtherType of an untagged frame, becomes mType; what follows it up to
  // the data becomes the prefix. For the double tag, 88A8 0123 8100 0456 86DD gives type 0x88A8
  // and prefix 0123 8100 0456 86dd. An EtherType of 0x0040 is too small to be a protocol number
  // and counts as an 802.3 length; it is written as 0xFFFF, in mType or, behind a tag, at the end
  // of the prefix.
  struct Case {
    const char* what;
    std::vector<VlanTag> tags;
    uint16_t etherType;
    size_t dataSize;
    uint16_t type;       // mType
    const char* prefix;  // in front of the data
  } const cases[] = {
      {"untagged 64-byte frame", {}, 0x0800, 46, 0x0800, ""},
      {"one 802.1Q tag", {{0x8100, 0x2064}}, 0x0800, 46, 0x8100, "20640800"},
      {"double tag", {{0x88A8, 0x0123}, {0x8100, 0x0456}}, 0x86DD, 10, 0x88A8, "01238100045686dd"},
      {"802.3 length field", {}, 0x0040, 20, 0xFFFF, ""},
      {"802.3 length field behind a tag", {{0x8100, 0x0005}}, 0x0040, 20, 0x8100, "0005ffff"},
      {"service tag alone", {{0x9100, 0x0007}}, 0x88B5, 3, 0x9100, "000788b5"},
      {"header and check sequence only", {}, 0x88B5, 0, 0x88B5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EthFrame f;
    f.tags = c.tags;
    f.etherType = c.etherType;
    f.data = Counting(c.dataSize, 0x40);
    // A recognisable check sequence: the comparison of the whole payload fails if any of these
    // four bytes is written to the file.
    f.fcs = 0xDEADBEEF;
    const Bytes payload = payloads::BuildEthFrame(f);
    // The only message comes 3 ms after kT0, yet its object time is expected to be 0, because
    // object times count from the first message of the log. Instance 2 must come back as channel
    // 2.
    const auto objects = Convert({EthMsg(payload, kT0 + 3 * kMs, 0, 2)});
    ASSERT_EQ(objects.size(), 1u);
    const EthObject e(objects[0]);
    const std::string expectedPayLoad = c.prefix + Hex(f.data);
    // Two hex digits make one byte. For the single tag, 4 prefix bytes and 46 data bytes give 50,
    // so the object is 64 + 50 = 114 bytes long.
    const uint32_t payLoadLength = static_cast<uint32_t>(expectedPayLoad.size() / 2);
    ExpectHeader(objects[0], BL_OBJ_TYPE_ETHERNET_FRAME, 64 + payLoadLength, 0);
    EXPECT_EQ(e.Source(), "0a0b0c0d0e0f");
    EXPECT_EQ(e.Channel(), 2u);
    EXPECT_EQ(e.Destination(), "010203040506");
    EXPECT_EQ(e.Dir(), 0u);
    EXPECT_EQ(e.Type(), c.type);
    // These two fields stay zero even for tagged frames, since the tags are carried by mType and
    // the payload.
    EXPECT_EQ(e.Tpid(), 0u);
    EXPECT_EQ(e.Tci(), 0u);
    EXPECT_EQ(e.PayLoadLength(), payLoadLength);
    EXPECT_TRUE(objects[0].ZeroFrom(56, 64));  // the pointer slot
    EXPECT_EQ(e.PayLoad(), expectedPayLoad);
  }
  // The published example: an untagged 64-byte frame carries 46 bytes.
  EthFrame plain;
  // 14 bytes of addresses and EtherType, 46 of data and 4 of check sequence make 64.
  plain.data = Counting(46);
  EXPECT_EQ(payloads::BuildEthFrame(plain).size(), 64u);
}

TEST_F(EthGpsWriter, OverrunAndErrorTextsPrecedeTheFrame) {
  constexpr uint32_t kOverrun = CLoggerMessage::kFlagOverrun;
  constexpr uint32_t kError = CLoggerMessage::kFlagCorrupted;
  const char* const kOverrunText = "First valid message after Ethernet queue was overrun";
  const char* const kErrorText = "Following message had an Logger/Client Error and may be corrupted";
  // With both flags set only the overrun text is expected, so there is never more than one text
  // for a frame.
  struct Case {
    uint32_t flags;
    const char* text;  // null: none
  } const cases[] = {{0, nullptr}, {kOverrun, kOverrunText}, {kError, kErrorText}, {kOverrun | kError, kOverrunText}};
  EthFrame f;
  f.data = Counting(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    // The first message carries no flags and fixes the start of the log; the second, 2 ms later,
    // carries the flags under test. Its time is therefore 2000000 ns, and the text in front of it
    // must bear the same time.
    const auto objects =
        Convert({EthMsg(payloads::BuildEthFrame(f)), EthMsg(payloads::BuildEthFrame(f), kT0 + 2 * kMs, c.flags)});
    // Three objects are first frame, text, second frame. This must be an ASSERT, because the
    // checks below index the vector and call back().
    ASSERT_EQ(objects.size(), c.text != nullptr ? 3u : 2u);
    const RawObject& last = objects.back();
    EXPECT_EQ(last.Type(), BL_OBJ_TYPE_ETHERNET_FRAME);
    EXPECT_EQ(last.Time(), 2000000u);
    if (c.text != nullptr) {
      EXPECT_EQ(objects[1].Type(), BL_OBJ_TYPE_ENV_STRING);
      EXPECT_EQ(objects[1].EnvName(), "QLV_Debug");
      EXPECT_EQ(objects[1].EnvValue(), c.text);
      EXPECT_EQ(objects[1].Time(), 2000000u);
    }
  }
}

// Frames cut anywhere: every message gives one frame, whose payload holds
// the tag prefix and only bytes the message has.
TEST_F(EthGpsWriter, CutFramesStayInsideThePayload) {
  // 12 address bytes, two tags of 4, an EtherType of 2, 10 data bytes and 4 of check sequence add
  // up to 36.
  EthFrame f;
  f.tags = {{0x88A8, 0x0123}, {0x8100, 0x0456}};
  f.etherType = 0x88B5;
  f.data = Counting(10, 0x70);
  const Bytes full = payloads::BuildEthFrame(f);  // 36 bytes
  std::vector<CLoggerMessage> messages;
  // Message n holds the first n bytes, from empty up to the complete frame, so the index of an
  // object below is also the length of its message.
  for (size_t n = 0; n <= full.size(); ++n) messages.push_back(EthMsg(Bytes(full.begin(), full.begin() + n)));
  const auto objects = Convert(messages);
  ASSERT_EQ(objects.size(), full.size() + 1);
  for (size_t n = 0; n < objects.size(); ++n) {
    SCOPED_TRACE(n);
    const EthObject e(objects[n]);
    EXPECT_EQ(objects[n].Size(), 64u + e.PayLoadLength());
    // The 8 is the longest prefix: two TCIs, the second TPID and the EtherType. The 18 is an
    // untagged head of 14 bytes plus 4 of check sequence. The condition keeps n - 18 from wrapping
    // for shorter messages.
    EXPECT_LE(e.PayLoadLength(), 8u + (n > 18 ? n - 18 : 0));
  }
  // The last four bytes of a cut frame are still taken as its check sequence. At length 30 the
  // data starts at offset 22 and ends at 26, which leaves 70 71 72 73. At length 17 only one byte
  // follows the first TCI, so no second tag is seen and the missing EtherType is written as 0000.
  struct Exact {
    size_t length;
    const char* destination;
    const char* source;
    uint16_t type;
    const char* payLoad;
  } const exact[] = {
      {0, "000000000000", "000000000000", 0, ""},
      {11, "010203040506", "000000000000", 0, ""},               // the source address is cut
      {14, "010203040506", "0a0b0c0d0e0f", 0x88A8, ""},          // no room for a tag
      {17, "010203040506", "0a0b0c0d0e0f", 0x88A8, "01230000"},  // one tag seen, EtherType cut
      {30, "010203040506", "0a0b0c0d0e0f", 0x88A8,
       "012381000456"
       "88b5"
       "70717273"},
  };
  for (const Exact& x : exact) {
    SCOPED_TRACE(x.length);
    const EthObject e(objects[x.length]);
    EXPECT_EQ(e.Destination(), x.destination);
    EXPECT_EQ(e.Source(), x.source);
    EXPECT_EQ(e.Type(), x.type);
    EXPECT_EQ(e.PayLoad(), x.payLoad);
  }
}

// mPayLoadLength is 16 bits wide: a larger frame is cut to what fits instead
// of being refused by the library for a length that does not match.
TEST_F(EthGpsWriter, OversizedFrameIsCutToTheLengthField) {
  for (bool tagged : {false, true}) {
    SCOPED_TRACE(tagged);
    EthFrame f;
    if (tagged) f.tags = {{0x8100, 0x0001}};
    f.etherType = 0x88B5;
    f.data = Counting(70000);
    const auto objects = Convert({EthMsg(payloads::BuildEthFrame(f))});
    ASSERT_EQ(objects.size(), 1u);
    const EthObject e(objects[0]);
    EXPECT_EQ(e.PayLoadLength(), 0xFFFFu);
    EXPECT_EQ(objects[0].Size(), 64u + 0xFFFF);
    // The prefix counts against the 65535 bytes: with a tag, its 4 bytes leave room for 65531
    // bytes of data.
    const std::string prefix = tagged ? "000188b5" : "";
    EXPECT_EQ(objects[0].Hex(64, 8 + prefix.size() / 2), prefix + "0001020304050607");
    // The last two bytes in the object show where the data was cut: data[65533] and data[65534]
    // without a tag, data[65529] and data[65530] with one.
    EXPECT_EQ(objects[0].Hex(64 + 0xFFFF - 2, 2), Hex(Bytes(f.data.begin() + (0xFFFF - prefix.size() / 2 - 2),
                                                            f.data.begin() + (0xFFFF - prefix.size() / 2))));
  }
  EXPECT_EQ(writer->GetWriteErrors(), 0u);
}

// tshark rebuilds the frames from type and payload: addresses, tags,
// EtherType, data, channels and times.
TEST_F(EthGpsWriter, TsharkReadsTheFrames) {
  if (!HaveTshark()) GTEST_SKIP() << "tshark not installed";
  // UTC applies here while the file is written and again in the tshark command, so no local offset
  // can shift the times compared below.
  ScopedTimeZone tz("UTC");
  EthFrame plain;
  plain.etherType = 0x88B5;  // local experimental: shown as data
  plain.data = {0x11, 0x22, 0x33};
  // Copies of plain, so the three frames differ in nothing but their tags.
  EthFrame single = plain;
  single.tags = {{0x8100, 0x2064}};
  EthFrame twice = plain;
  twice.tags = {{0x88A8, 0x0123}, {0x8100, 0x0456}};
  (void)Convert({EthMsg(payloads::BuildEthFrame(plain), kT0, 0, 1),
                 EthMsg(payloads::BuildEthFrame(single), kT0 + kMs, 0, 2),
                 EthMsg(payloads::BuildEthFrame(twice), kT0 + 2 * kMs, 0, 1)});
  const std::string out = ShellOutput("TZ=UTC tshark -r '" + path +
                                      "' -T fields -E separator=, -e frame.time_epoch -e frame.interface_name"
                                      " -e eth.dst -e eth.src -e eth.type -e vlan.id -e vlan.etype -e data.data"
                                      " 2>/dev/null");
  // The log starts at kT0: 1600000000.123 s (the file keeps milliseconds).
  const std::string expected =
      "1600000000.123000000,ETH-1,01:02:03:04:05:06,0a:0b:0c:0d:0e:0f,0x88b5,,,112233\n"
      "1600000000.124000000,ETH-2,01:02:03:04:05:06,0a:0b:0c:0d:0e:0f,0x8100,100,0x88b5,112233\n"
      "1600000000.125000000,ETH-1,01:02:03:04:05:06,0a:0b:0c:0d:0e:0f,0x88a8,1110,0x88b5,112233\n";
  // vlan.id is the low 12 bits of the TCI: 0x2064 gives 0x064 = 100, without the priority bits.
  // For the double tag the column shows the inner tag alone, 0x456 = 1110. The untagged frame
  // leaves both VLAN columns empty.
  EXPECT_EQ(out, expected);
}

// --- GPS positions ----------------------------------------------------------------

TEST_F(EthGpsWriter, RmcAndGgaPositions) {
  // Positions are degrees and minutes: 4807.038 is 48 + 7.038 / 60 = 48.1173, negative for S and
  // W. Speed goes from knots to km/h, 10.0 * 1.852 = 18.52. A course above 180 has 360 taken off,
  // 270 giving -90. Altitude loses its fraction towards zero: 545.4 gives 545 and -430.5 gives
  // -430. RMC leaves the altitude at 0, GGA the speed and course.
  struct Case {
    const char* what;
    const char* body;
    double latitude, longitude, altitude, speed, course;
  } const cases[] = {
      {"RMC, course beyond south counts westwards",
       "GPRMC,123519,A,4807.038,N,01131.000,E,010.0,270.0,230394,003.1,W,A", 48.1173, 11.516666666666667, 0, 18.52,
       -90},
      {"RMC, course 180 stays", "GPRMC,123519,A,4807.038,N,01131.000,E,000.5,180,230394,003.1,W,A", 48.1173,
       11.516666666666667, 0, 0.926, 180},
      {"GGA, whole metres", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", 48.1173,
       11.516666666666667, 545, 0, 0},
      {"GGA, southern and western hemispheres", "GPGGA,123519,3351.000,S,15112.000,W,1,08,0.9,12.0,M,46.9,M,,", -33.85,
       -151.2, 12, 0, 0},
      {"GGA below sea level stays negative", "GPGGA,123519,3130.000,N,03530.000,E,1,08,0.9,-430.5,M,0.0,M,,", 31.5,
       35.5, -430, 0, 0},
      {"GGA with a field missing: zero values", "GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M", 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every GPS receiver is channel 1, whatever its instance and any fixed
    // channel.
    StartLog();
    // Set between StartLog and Rx, so that it is in place when the message arrives. Neither the
    // bus id 7 nor the instance 3 may show up as the channel.
    writer->GetConfig().ChnId[GpsId(3)].SetBusId(7);
    Rx(payloads::MakeMessage(GpsId(3), payloads::BuildNmeaSentence(c.body, -1, true), 0, kT0));
    StopLog();
    const auto objects = MessageObjects(ReadRawObjects(path));
    // Holds for the GGA sentence with a missing field too: it still produces an object, filled
    // with zeros.
    ASSERT_EQ(objects.size(), 1u);
    ExpectHeader(objects[0], BL_OBJ_TYPE_GPS_EVENT, 80, 0);
    const GpsObject g(objects[0]);
    EXPECT_EQ(g.Flags(), 0u);
    EXPECT_EQ(g.Channel(), 1u);
    EXPECT_EQ(g.Reserved(), 0u);
    // Dividing minutes by 60 leaves rounding errors, hence the tolerance in degrees; the remaining
    // values are compared to within a few units in the last place.
    EXPECT_NEAR(g.Latitude(), c.latitude, 1e-9);
    EXPECT_NEAR(g.Longitude(), c.longitude, 1e-9);
    EXPECT_DOUBLE_EQ(g.Altitude(), c.altitude);
    EXPECT_DOUBLE_EQ(g.Speed(), c.speed);
    EXPECT_DOUBLE_EQ(g.Course(), c.course);
  }
}

TEST_F(EthGpsWriter, OtherSentencesWriteNothing) {
  // Two complete sentences of other types and a text that ends inside the sentence name. None may
  // fall back to a zero position as the incomplete GGA sentence does.
  const auto objects = Convert({
      payloads::MakeMessage(GpsId(1), payloads::BuildNmeaSentence("GPGSV,3,1,11,03,03,111,00,04,15,270,00"), 0, kT0),
      payloads::MakeMessage(GpsId(1), payloads::BuildNmeaSentence("GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), 0,
                            kT0),
      payloads::MakeMessage(GpsId(1), payloads::TextBytes("$GP"), 0, kT0),
  });
  EXPECT_TRUE(objects.empty());
}

}  // namespace
}  // namespace qlv::blf_test
