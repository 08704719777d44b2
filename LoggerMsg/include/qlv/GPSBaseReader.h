// GPS readers: one NMEA 0183 sentence per message, from the leading "$" to
// the checksum digits, possibly followed by the line end.
//
// GPSBaseReader checks the sentence's checksum (the XOR of the characters
// between "$" and "*" against the hex digits behind "*") and tells the
// sentence kind; a mismatch is recorded as message flag bit 2 (0x04).
// GPS::GPSRMCReader and GPS::GPSGGAReader split and convert the RMC and GGA
// sentences:
//   $GPRMC,time,status,lat,N|S,lon,E|W,speed,course,date,magvar,E|W,mode*cs
//   $GPGGA,time,lat,N|S,lon,E|W,fix,satellites,hdop,altitude,M,geoid,M,age,station*cs
// Positions are ddmm.mmmm (latitude) and dddmm.mmmm (longitude); the minutes
// are read as one decimal number, whatever the number of fraction digits.
//
// Views: the message must outlive the reader. Malformed sentences never
// throw; they leave the parsed values at their defaults with valid false.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qlv/HiResDateTime.h"
#include "qlv/MsgReaderBase.h"

namespace qlv::Msg {

class GPSBaseReader : public MsgReaderBase {
 public:
  // Sentence kinds: the three letters behind the talker as a number.
  static constexpr int kRMC = 0x524D43;
  static constexpr int kGGA = 0x474741;
  static constexpr int kGSA = 0x475341;
  static constexpr int kGSV = 0x475356;

  // Checks the sentence; sets message flag bit 2 on a checksum mismatch.
  explicit GPSBaseReader(const CLoggerMessage& msg);
  ~GPSBaseReader() override = default;

  // kRMC, kGGA, kGSA or kGSV by payload bytes 3-5 (the talker is not
  // examined); -1 for a payload shorter than 6 bytes or another kind.
  int GetSentenceType() const;

  uint8_t GetStoredChecksum() const { return storedChecksum_; }
  uint8_t GetComputedChecksum() const { return computedChecksum_; }
  bool IsChecksumOk() const { return storedChecksum_ == computedChecksum_; }
  const std::string& GetText() const { return text_; }

  // degrees + minutes / 60.
  static double ToDecimalDegrees(int16_t degrees, double minutes);

 protected:
  // Splits the sentence at every "," and "*", keeping empty fields.
  std::vector<std::string> SplitFields() const;
  bool StartsWith(const char* prefix) const;

 private:
  void NmeaSentenceCheck();

  uint8_t storedChecksum_ = 0;
  std::string text_;
  uint8_t computedChecksum_ = 0;
};

namespace GPS {

// A position in decimal degrees as parsed, with its hemispheres.
struct Position {
  double latitude = 0;
  bool north = true;
  double longitude = 0;
  bool east = true;
};

class GPSRMCReader : public GPSBaseReader {
 public:
  explicit GPSRMCReader(const CLoggerMessage& msg);
  ~GPSRMCReader() override = default;

  // "$GPRMC" and a complete parse.
  bool IsValid() const override;

  // Decimal degrees, negative for the southern / western hemisphere.
  double GetLatitude() const;
  double GetLongitude() const;
  double GetSpeed() const { return speed_; }      // knots
  uint32_t GetCourse() const { return course_; }  // whole degrees
  const HiResDateTime& GetFixTime() const { return fixTime_; }
  bool IsStatusValid() const { return statusValid_; }
  int GetMagneticVariation() const { return magneticVariation_; }
  bool IsVariationWest() const { return variationWest_; }

 private:
  void Parse();

  bool valid_ = false;
  HiResDateTime fixTime_;
  bool statusValid_ = false;
  Position position_{0, false, 0, false};
  double speed_ = 0;
  uint32_t course_ = 0;
  int magneticVariation_ = 0;
  bool variationWest_ = false;
};

class GPSGGAReader : public GPSBaseReader {
 public:
  explicit GPSGGAReader(const CLoggerMessage& msg);
  ~GPSGGAReader() override = default;

  // "$GPGGA" and a complete parse.
  bool IsValid() const override;

  double GetLatitude() const;
  double GetLongitude() const;
  // Whole metres above mean sea level; negative below it.
  int32_t GetAltitude() const { return altitude_; }
  int GetFixQuality() const { return fixQuality_; }
  int GetSatellites() const { return satellites_; }
  int GetHdop() const { return hdop_; }
  int GetGeoidSeparation() const { return geoidSeparation_; }
  int GetDgpsAge() const { return dgpsAge_; }
  int GetDgpsStation() const { return dgpsStation_; }
  const HiResDateTime& GetFixTime() const { return fixTime_; }

 private:
  void Parse();

  bool valid_ = false;
  HiResDateTime fixTime_;
  Position position_;
  int fixQuality_ = 0;
  int satellites_ = 0;
  int hdop_ = 0;
  int32_t altitude_ = 0;
  int geoidSeparation_ = 0;
  int dgpsAge_ = 0;
  int dgpsStation_ = 0;
};

}  // namespace GPS

}  // namespace qlv::Msg
