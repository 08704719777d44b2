// Reads a BLF file back through our BLF library's C API and gives every
// object as one line of text: its type, its time and, for the objects the
// converter writes around CAN (CAN and CAN FD frames and errors, triggers,
// environment strings), its fields. Tests compare these lines with what a
// recording should become; the blfsummary program prints them or counts
// them by type.
//
// Not thread-safe per call; independent calls may run at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "binlog/binlog.h"

namespace qlv::blfdump {

struct BlfObject {
  uint32_t type = 0;
  uint32_t objectFlags = 0;  // time unit: 2 nanoseconds, 1 ten microseconds
  uint64_t time = 0;         // mObjectTimeStamp as stored
  // The fields after the header, e.g. "ch=1 flags=0x00 dlc=8 id=0x123
  // data=0102030405060708"; empty for types without a field list here.
  std::string fields;
};

struct BlfContents {
  VBLFileStatisticsEx statistics{};
  std::vector<BlfObject> objects;
};

// Reads every object; false with error set when the file cannot be opened
// or an object cannot be read (the objects before it are kept).
bool ReadBlf(const std::string& path, BlfContents& out, std::string& error);

// Reads the objects one by one and hands each to `each` as it is read,
// keeping none, so memory does not grow with the file; `statistics` gets
// the file's figures first. Answers and errors as ReadBlf; `each` has seen
// the objects before a failure.
bool ForEachObject(const std::string& path, VBLFileStatisticsEx& statistics,
                   const std::function<void(const BlfObject&)>& each, std::string& error);

// "CAN_MESSAGE", "ENV_STRING", ... ("TYPE_<n>" for a number without a name).
std::string ObjectTypeName(uint32_t type);

// "<TYPE> t=<time> <fields>" (without the blank and fields when empty).
std::string Line(const BlfObject& object);

// Objects per type, in type order.
std::map<uint32_t, uint64_t> CountByType(const std::vector<BlfObject>& objects);

// Bytes as upper-case hex pairs without separators.
std::string Hex(const uint8_t* data, size_t length);
// Text with '\\', '\n', '\r', '\t' and bytes outside 0x20..0x7E escaped.
std::string Escape(const uint8_t* data, size_t length);

}  // namespace qlv::blfdump
