// NMEA sentences: checksum, sentence kind, RMC and GGA parsing.
#include <gtest/gtest.h>

#include <string>

#include "qlv/GPSBaseReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/payloads/GpsPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::MakeMessage;
using payloads::TextBytes;

// Checks the reading of NMEA sentences from GPS messages. Building a reader verifies the checksum,
// records a mismatch in the message's flags and determines the sentence kind; the GGA and RMC
// readers then parse the fields of their own sentence. Checksum and parsing are independent, so a
// sentence with a wrong sum can still be valid.
const TypeId kGps = payloads::MakeId(payloads::kGen2, InterfaceType::GPS, 1);
constexpr const char* kGga = "$GPGGA,123519,4807.0380,N,01131.0000,E,1,08,0.9,545.4,M,46.9,M,,*47";
// Without "$" and checksum, which BuildNmeaSentence adds.
constexpr const char* kRmcBody = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W,A";

CLoggerMessage Sentence(const std::string& text) { return MakeMessage(kGps, TextBytes(text)); }

TEST(GPSReaderTest, GgaSentence) {
  CLoggerMessage msg = Sentence(kGga);
  GPS::GPSGGAReader reader(msg);
  EXPECT_TRUE(reader.IsChecksumOk());
  EXPECT_EQ(msg.Flags & CLoggerMessage::kFlagCrcError, 0u);
  EXPECT_EQ(reader.GetSentenceType(), GPSBaseReader::kGGA);
  EXPECT_TRUE(reader.IsValid());
  // The first two digits are degrees and the rest minutes: 48 + 7.038 / 60 = 48.1173.
  EXPECT_NEAR(reader.GetLatitude(), 48.1173, 1e-9);
  EXPECT_NEAR(reader.GetLongitude(), 11.0 + 31.0 / 60, 1e-9);
  EXPECT_EQ(reader.GetFixQuality(), 1);
  EXPECT_EQ(reader.GetSatellites(), 8);
  // Integer getters drop the fraction, so 0.9 becomes 0 and 46.9 becomes 46. Empty fields, such as
  // the DGPS age, read as 0.
  EXPECT_EQ(reader.GetHdop(), 0);
  EXPECT_EQ(reader.GetAltitude(), 545);
  EXPECT_EQ(reader.GetGeoidSeparation(), 46);
  EXPECT_EQ(reader.GetDgpsAge(), 0);

  // South and west turn the sign. The stored checksum 47 no longer fits after the replacements,
  // which does not stop the parsing.
  std::string south = kGga;
  south.replace(south.find(",N,"), 3, ",S,");
  south.replace(south.find(",E,"), 3, ",W,");
  CLoggerMessage southMsg = Sentence(south);
  GPS::GPSGGAReader southReader(southMsg);
  EXPECT_NEAR(southReader.GetLatitude(), -48.1173, 1e-9);
  EXPECT_NEAR(southReader.GetLongitude(), -(11.0 + 31.0 / 60), 1e-9);
}

// The minutes are one decimal number, whatever the number of fraction
// digits: 4807.038 is 7.038 minutes, not 7.0038.
TEST(GPSReaderTest, MinutesKeepTheirFraction) {
  struct Case {
    const char* latitude;
    double degrees;
  };
  // The last two texts give no minutes at all. Read as a hexadecimal number, "0x1p3" would be 8
  // minutes; the reader stops at the "x" and keeps 0.
  const Case cases[] = {
      {"4807.038", 48 + 7.038 / 60},
      {"4807.0380", 48 + 7.038 / 60},
      {"4807.03800", 48 + 7.038 / 60},
      {"4807.5", 48 + 7.5 / 60},
      {"0000.0000", 0},
      // Texts that a general number conversion would take as NaN or hex.
      {"48nan0", 48},
      {"480x1p3", 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latitude);
    const std::string body = std::string("GPGGA,123519,") + c.latitude + ",N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";
    CLoggerMessage msg = MakeMessage(kGps, payloads::BuildNmeaSentence(body));
    GPS::GPSGGAReader reader(msg);
    EXPECT_TRUE(reader.IsValid());
    EXPECT_NEAR(reader.GetLatitude(), c.degrees, 1e-9);
    EXPECT_NEAR(reader.GetLongitude(), 11 + 31.0 / 60, 1e-9);
  }
}

TEST(GPSReaderTest, NegativeAltitudeAndShortCoordinate) {
  CLoggerMessage below = MakeMessage(
      kGps, payloads::BuildNmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,-12.7,M,46.9,M,5,0012"));
  GPS::GPSGGAReader reader(below);
  // The fraction is cut towards zero: rounding down would give -13.
  EXPECT_EQ(reader.GetAltitude(), -12);
  EXPECT_EQ(reader.GetDgpsAge(), 5);
  // Leading zeros do not make the number octal; "0012" is 12.
  EXPECT_EQ(reader.GetDgpsStation(), 12);

  // Two digits give degrees but no minutes, which makes the whole sentence invalid and leaves the
  // latitude at 0.
  CLoggerMessage shortLat =
      MakeMessage(kGps, payloads::BuildNmeaSentence("GPGGA,123519,48,N,01131.000,E,1,08,0.9,1,M,46.9,M,,"));
  GPS::GPSGGAReader shortReader(shortLat);
  EXPECT_FALSE(shortReader.IsValid());
  EXPECT_EQ(shortReader.GetLatitude(), 0.0);
}

TEST(GPSReaderTest, RmcSentence) {
  CLoggerMessage msg = MakeMessage(kGps, payloads::BuildNmeaSentence(kRmcBody, -1, true));
  GPS::GPSRMCReader reader(msg);
  EXPECT_TRUE(reader.IsChecksumOk());
  EXPECT_EQ(reader.GetSentenceType(), GPSBaseReader::kRMC);
  EXPECT_TRUE(reader.IsValid());
  EXPECT_TRUE(reader.IsStatusValid());
  EXPECT_NEAR(reader.GetLatitude(), 48 + 7.038 / 60, 1e-9);
  EXPECT_NEAR(reader.GetLongitude(), 11 + 31.0 / 60, 1e-9);
  EXPECT_DOUBLE_EQ(reader.GetSpeed(), 22.4);
  EXPECT_EQ(reader.GetCourse(), 84u);
  EXPECT_EQ(reader.GetMagneticVariation(), 3);
  EXPECT_TRUE(reader.IsVariationWest());
  char text[32];
  // Stops the test if nothing was written, because the buffer is not initialised and is read next.
  ASSERT_GT(reader.GetFixTime().ToString(text, sizeof text, HiResDateTime::kFormDateTime), 0);
  EXPECT_EQ(std::string(text), "2024-03-23 12:35:19");  // two-digit years are 20xx
}

TEST(GPSReaderTest, SentencesThatDoNotParse) {
  // 13 fields: not an RMC sentence of the expected form.
  CLoggerMessage thirteen =
      MakeMessage(kGps, payloads::BuildNmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230324,003.1,W"));
  GPS::GPSRMCReader rmc(thirteen);
  EXPECT_FALSE(rmc.IsValid());
  EXPECT_EQ(rmc.GetLatitude(), 0.0);

  // Another talker: the kind is RMC, the RMC reader does not take it.
  CLoggerMessage gn = MakeMessage(kGps, payloads::BuildNmeaSentence(std::string("GN") + (kRmcBody + 2)));
  EXPECT_EQ(GPSBaseReader(gn).GetSentenceType(), GPSBaseReader::kRMC);
  EXPECT_FALSE(GPS::GPSRMCReader(gn).IsValid());

  // A GGA sentence is no RMC sentence.
  CLoggerMessage gga = Sentence(kGga);
  EXPECT_FALSE(GPS::GPSRMCReader(gga).IsValid());

  // One letter too short to name a kind.
  CLoggerMessage five = Sentence("$GPGG");
  EXPECT_EQ(GPSBaseReader(five).GetSentenceType(), -1);
  EXPECT_FALSE(GPS::GPSGGAReader(five).IsValid());
  // The characters add up to 0x48 and not 00, yet the kind is still read.
  CLoggerMessage gsv = Sentence("$GPGSV,1*00");
  EXPECT_EQ(GPSBaseReader(gsv).GetSentenceType(), GPSBaseReader::kGSV);
  CLoggerMessage zda = Sentence("$GPZDA,1*00");
  EXPECT_EQ(GPSBaseReader(zda).GetSentenceType(), -1);

  CLoggerMessage empty = MakeMessage(kGps, {});
  GPS::GPSGGAReader emptyReader(empty);
  EXPECT_FALSE(emptyReader.IsValid());
  EXPECT_EQ(emptyReader.GetSentenceType(), -1);
}

TEST(GPSReaderTest, ChecksumMismatchMarksTheMessage) {
  std::string wrong = kGga;
  wrong.replace(wrong.size() - 2, 2, "48");
  CLoggerMessage msg = Sentence(wrong);
  GPS::GPSGGAReader reader(msg);
  EXPECT_FALSE(reader.IsChecksumOk());
  // The flag sits in the message and outlives the reader, so it must be checked after a reader was
  // built.
  EXPECT_NE(msg.Flags & CLoggerMessage::kFlagCrcError, 0u);
  EXPECT_TRUE(reader.IsValid());  // still parsed

  // A sentence without "*" counts as a mismatch.
  CLoggerMessage noStar = Sentence("$GPGGA,1");
  EXPECT_FALSE(GPSBaseReader(noStar).IsChecksumOk());
  EXPECT_NE(noStar.Flags & CLoggerMessage::kFlagCrcError, 0u);

  // Must be in place before the reader is built, which is when the checksum text is converted.
  TraceCapture trace;
  const std::string body = "GPGGA,1";
  CLoggerMessage big = Sentence("$" + body + "*1FF");
  GPSBaseReader bigReader(big);
  EXPECT_TRUE(trace.Contains("CRCfromString <= 0xFF"));
  // 0x1FF does not fit a one-byte sum; the reader reports it in the trace and keeps 0xFF.
  EXPECT_EQ(bigReader.GetStoredChecksum(), 0xFF);
}

}  // namespace
}  // namespace qlv::Msg
