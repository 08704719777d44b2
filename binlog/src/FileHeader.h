// The 144-byte file header ("LOGG").
#pragma once

#include <cstddef>
#include <cstdint>

#include "binlog/Types.h"

namespace binlog {

inline constexpr uint32_t kFileHeaderSize = 144;
inline constexpr uint32_t kFileSignature = 0x47474F4Cu;  // "LOGG"
// Version of this library as the header's API number: 1.0.0.0.
inline constexpr uint32_t kApiNumber = 1000000;

struct FileHeader {
  uint32_t signature = kFileSignature;    // "LOGG"
  uint32_t headerSize = kFileHeaderSize;  // bytes before the first object
  uint32_t apiNumber = kApiNumber;        // major*1000000 + minor*10000 + build*100 + patch
  uint8_t applicationId = 0;              // writing application, 0 unknown
  uint8_t compressionLevel = 0;           // 0 stored, 1..9 deflate level
  uint8_t applicationMajor = 0;           // application version major
  uint8_t applicationMinor = 0;           // application version minor
  uint64_t fileSize = kFileHeaderSize;    // length of the whole file
  uint64_t uncompressedSize = kFileHeaderSize;  // 144 + sum of (32 + payload) per container
  uint32_t objectCount = 0;               // objects inside the containers
  uint32_t applicationBuild = 0;          // application build
  SYSTEMTIME measurementStartTime{};      // local time of the measurement start
  SYSTEMTIME lastObjectTime{};            // start + time of the last object
  uint64_t restorePointsOffset = 0;       // file offset of the restore-point container, 0 none
  // 64 reserved bytes follow.

  // False when the field description does not fill the header exactly.
  bool Encode(uint8_t (&out)[kFileHeaderSize]) const;
  // False, leaving the header as it was, when the bytes are not a file header.
  bool Decode(const uint8_t* in, size_t size);
};

}  // namespace binlog
