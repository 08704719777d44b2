/*
 * Turns the header into its wire bytes and back. One templated field list runs with an Encoder or
 * a Decoder, so both directions share the same order and widths, and a change to the list changes
 * the file format.
 */
#include "FileHeader.h"

#include "Codec.h"

namespace binlog {
namespace {

// Eight 16-bit fields, in the order of the structure.
template <typename IO>
void SystemTimeFields(IO& io, SYSTEMTIME& t) {
  io.U16(t.wYear);
  io.U16(t.wMonth);
  io.U16(t.wDayOfWeek);
  io.U16(t.wDay);
  io.U16(t.wHour);
  io.U16(t.wMinute);
  io.U16(t.wSecond);
  io.U16(t.wMilliseconds);
}

// The header in wire order.
template <typename IO>
void FileHeaderFields(IO& io, FileHeader& h) {
  io.U32(h.signature);
  io.U32(h.headerSize);
  io.U32(h.apiNumber);
  io.U8(h.applicationId);
  io.U8(h.compressionLevel);
  io.U8(h.applicationMajor);
  io.U8(h.applicationMinor);
  io.U64(h.fileSize);
  io.U64(h.uncompressedSize);
  io.U32(h.objectCount);
  io.U32(h.applicationBuild);
  SystemTimeFields(io, h.measurementStartTime);
  SystemTimeFields(io, h.lastObjectTime);
  io.U64(h.restorePointsOffset);
  // The fields above take 80 bytes, and 80 + 64 = 144 is the total Encode checks for.
  io.Zeros(64);  // reserved
}

}  // namespace

bool FileHeader::Encode(uint8_t (&out)[kFileHeaderSize]) const {
  FileHeader h = *this;  // the description takes its fields by reference
  Encoder io(out);
  FileHeaderFields(io, h);
  return io.ok() && io.Written() == kFileHeaderSize;
}

bool FileHeader::Decode(const uint8_t* in, size_t size) {
  // The Decoder is given no length, so short input has to be turned away here.
  if (size < kFileHeaderSize) return false;
  FileHeader h;
  Decoder io(in);
  FileHeaderFields(io, h);
  if (h.signature != kFileSignature) return false;
  *this = h;
  return true;
}

}  // namespace binlog
