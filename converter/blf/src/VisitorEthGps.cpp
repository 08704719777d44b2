// Ethernet and GPS slots of the BLF visitor.
//
// An Ethernet frame becomes an ETHERNET_FRAME object. That record keeps one
// type word and the bytes behind it, but no VLAN tags of their own (its
// mTPID/mTCI pair stays 0): a tagged frame is therefore written with the
// first tag's TPID as its type and the rest of the tags and the EtherType in
// front of the data, so type and data together give the frame from offset 12
// up to the frame check sequence, which is left out. Readers that rebuild
// the frame from type and data (Wireshark does) see the tags again.
//
// A GPS message becomes a GPS_EVENT object for RMC and GGA sentences; other
// sentences are not written.
#include <algorithm>
#include <cstring>
#include <memory>

#include "qlv/EthMacFrameReader.h"
#include "qlv/GPSBaseReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/VectorBLFWriterVisitor.h"
#include "qlv/platform/Bytes.h"

namespace qlv {
namespace {

using Msg::EthMacFrameReader;

constexpr uint32_t kEthernetFrameFixedSize = 64;  // in the file, pointer slot included
constexpr uint32_t kMacHeaderSize = 14;           // two addresses and the type word
constexpr uint32_t kFcsSize = 4;
constexpr uint32_t kMaxPayLoad = 0xFFFF;  // mPayLoadLength is 16 bits wide
constexpr uint32_t kMaxPrefix = 8;        // two tags: TCI, TPID, TCI, EtherType

constexpr double kKmPerHourPerKnot = 1.852;

// The bytes that go in front of the data of a tagged frame (empty without
// tags), big-endian as on the wire; returns their number.
uint32_t BuildVlanPrefix(const EthMacFrameReader& reader, uint8_t (&prefix)[kMaxPrefix]) {
  const auto etherType = static_cast<uint16_t>(reader.GetEtherType());  // -1 (802.3 length) shows as 0xFFFF
  switch (reader.GetVlanTagCount()) {
    case 0:
      return 0;
    case 1:
      platform::StoreBE16(prefix, static_cast<uint16_t>(reader.GetVlanTci(EthMacFrameReader::kSingleTag)));
      platform::StoreBE16(prefix + 2, etherType);
      return 4;
    default:
      platform::StoreBE16(prefix, static_cast<uint16_t>(reader.GetVlanTci(EthMacFrameReader::kOuterTag)));
      platform::StoreBE16(prefix + 2, static_cast<uint16_t>(reader.GetVlanTpid(EthMacFrameReader::kInnerTag)));
      platform::StoreBE16(prefix + 4, static_cast<uint16_t>(reader.GetVlanTci(EthMacFrameReader::kInnerTag)));
      platform::StoreBE16(prefix + 6, etherType);
      return 8;
  }
}

// Where prefix and data of a tagged frame are joined for the library, which
// copies them during the write. One buffer per thread, sized once for the
// largest payload the record can carry, so frames cost no allocation; left
// uninitialised, as only the bytes of the frame at hand are ever read.
uint8_t* JoinBuffer() {
  thread_local std::unique_ptr<uint8_t[]> buffer;
  if (!buffer) buffer.reset(new uint8_t[kMaxPayLoad]);
  return buffer.get();
}

}  // namespace

VisitResult VectorBLFWriterVisitor::VisitEth_MacFrame(Msg::EthMacFrameReader& reader) {
  const CLoggerMessage& msg = reader.GetMessage();
  const uint64_t time = RelativeTime(reader);
  // The overrun note covers a possibly corrupted frame as well.
  if ((msg.Flags & CLoggerMessage::kFlagOverrun) != 0) {
    (void)WriteEnvString(time, "QLV_Debug", "First valid message after Ethernet queue was overrun");
  } else if ((msg.Flags & CLoggerMessage::kFlagCorrupted) != 0) {
    (void)WriteEnvString(time, "QLV_Debug", "Following message had an Logger/Client Error and may be corrupted");
  }

  const uint32_t size = msg.Payload != nullptr ? msg.PayloadLen : 0;
  const uint32_t tagBytes = reader.GetVlanTagBytes();
  const uint32_t dataStart = kMacHeaderSize + tagBytes;
  uint32_t dataLength = size > dataStart + kFcsSize ? size - dataStart - kFcsSize : 0;

  VBLEthernetFrame frame{};
  reader.GetSourceMac(frame.mSourceAddress);
  frame.mChannel = GetChannel(reader);
  reader.GetDestinationMac(frame.mDestinationAddress);
  frame.mDir = 0;
  if (tagBytes == 0) {
    frame.mType = static_cast<uint16_t>(reader.GetEtherType());
  } else {
    // A tag implies more than 14 bytes, so its TPID is there even where the
    // reader declines to answer for a frame cut inside the tag.
    const int tpid = reader.GetVlanTpid(EthMacFrameReader::kOuterTag);
    frame.mType = tpid >= 0 ? static_cast<uint16_t>(tpid) : platform::LoadBE16(msg.Payload + 12);
  }
  frame.mTPID = 0;
  frame.mTCI = 0;

  uint8_t prefix[kMaxPrefix] = {};
  const uint32_t prefixLength = BuildVlanPrefix(reader, prefix);
  dataLength = std::min(dataLength, kMaxPayLoad - prefixLength);
  const uint32_t payLoadLength = prefixLength + dataLength;
  frame.mPayLoadLength = static_cast<uint16_t>(payLoadLength);
  if (prefixLength == 0) {
    // The library only reads through the pointer.
    frame.mPayLoad = dataLength != 0 ? const_cast<uint8_t*>(msg.Payload + dataStart) : nullptr;
  } else {
    uint8_t* joined = JoinBuffer();
    std::memcpy(joined, prefix, prefixLength);
    if (dataLength != 0) std::memcpy(joined + prefixLength, msg.Payload + dataStart, dataLength);
    frame.mPayLoad = joined;
  }
  InitHeader(frame.mHeader, BL_OBJ_TYPE_ETHERNET_FRAME, kEthernetFrameFixedSize + payLoadLength, time);
  (void)WriteObject(frame.mHeader.mBase);  // a failure is traced and counted by the write rule
  return VisitResult::Handled;
}

VisitResult VectorBLFWriterVisitor::VisitGPS(Msg::GPSBaseReader& reader) {
  VBLGPSEvent gps{};
  const int sentence = reader.GetSentenceType();
  if (sentence == Msg::GPSBaseReader::kGGA) {
    const Msg::GPS::GPSGGAReader gga(reader.GetMessage());
    gps.mLatitude = gga.GetLatitude();
    gps.mLongitude = gga.GetLongitude();
    // Below sea level stays below it.
    gps.mAltitude = static_cast<double>(gga.GetAltitude());
  } else if (sentence == Msg::GPSBaseReader::kRMC) {
    const Msg::GPS::GPSRMCReader rmc(reader.GetMessage());
    gps.mLatitude = rmc.GetLatitude();
    gps.mLongitude = rmc.GetLongitude();
    gps.mSpeed = rmc.GetSpeed() * kKmPerHourPerKnot;
    // Courses beyond south are counted westwards, as negative degrees.
    const uint32_t course = rmc.GetCourse();
    gps.mCourse = course > 180 ? static_cast<double>(course) - 360.0 : static_cast<double>(course);
  } else {
    return VisitResult::Handled;
  }
  gps.mFlags = 0;
  // Every GPS receiver is written as channel 1; the channel rule of the
  // buses does not apply.
  gps.mChannel = 1;
  InitHeader(gps.mHeader, BL_OBJ_TYPE_GPS_EVENT, sizeof gps, RelativeTime(reader));
  (void)WriteObject(gps.mHeader.mBase);  // a failure is traced and counted by the write rule
  return VisitResult::Handled;
}

}  // namespace qlv
