#include "FileHeader.h"

#include <cstring>

#include "qlv/platform/Bytes.h"

namespace binlog {
namespace {

using namespace qlv::platform;

void StoreTime(uint8_t* p, const SYSTEMTIME& t) {
  const uint16_t v[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
  for (int i = 0; i < 8; ++i) StoreLE16(p + 2 * i, v[i]);
}

SYSTEMTIME LoadTime(const uint8_t* p) {
  SYSTEMTIME t;
  t.wYear = LoadLE16(p);
  t.wMonth = LoadLE16(p + 2);
  t.wDayOfWeek = LoadLE16(p + 4);
  t.wDay = LoadLE16(p + 6);
  t.wHour = LoadLE16(p + 8);
  t.wMinute = LoadLE16(p + 10);
  t.wSecond = LoadLE16(p + 12);
  t.wMilliseconds = LoadLE16(p + 14);
  return t;
}

}  // namespace

void FileHeader::Encode(uint8_t (&out)[kFileHeaderSize]) const {
  std::memset(out, 0, sizeof out);
  StoreLE32(out + 0, kFileSignature);
  StoreLE32(out + 4, kFileHeaderSize);
  StoreLE32(out + 8, apiNumber);
  out[12] = applicationId;
  out[13] = compressionLevel;
  out[14] = applicationMajor;
  out[15] = applicationMinor;
  StoreLE64(out + 16, fileSize);
  StoreLE64(out + 24, uncompressedSize);
  StoreLE32(out + 32, objectCount);
  StoreLE32(out + 36, applicationBuild);
  StoreTime(out + 40, measurementStartTime);
  StoreTime(out + 56, lastObjectTime);
  StoreLE64(out + 72, restorePointsOffset);
}

bool FileHeader::Decode(const uint8_t* in, size_t size) {
  if (size < kFileHeaderSize || LoadLE32(in) != kFileSignature) return false;
  headerSize = LoadLE32(in + 4);
  apiNumber = LoadLE32(in + 8);
  applicationId = in[12];
  compressionLevel = in[13];
  applicationMajor = in[14];
  applicationMinor = in[15];
  fileSize = LoadLE64(in + 16);
  uncompressedSize = LoadLE64(in + 24);
  objectCount = LoadLE32(in + 32);
  applicationBuild = LoadLE32(in + 36);
  measurementStartTime = LoadTime(in + 40);
  lastObjectTime = LoadTime(in + 56);
  restorePointsOffset = LoadLE64(in + 72);
  return true;
}

}  // namespace binlog
