// The objects of a written BLF file taken straight from its bytes, by the
// published layout (file header, LOG_CONTAINER chunks of one object stream,
// each object followed by (size % 4) padding bytes). Tests check the fields
// of an object at their published offsets, independently of the record
// structs the writer fills. Only files written without compression
// (container method 0) are read.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qlv::blf_test {

// One object, header included; offsets as in the published tables.
struct RawObject {
  std::vector<uint8_t> bytes;

  uint64_t Le(size_t offset, size_t width) const {
    if (offset + width > bytes.size()) {
      ADD_FAILURE() << "field at " << offset << " beyond an object of " << bytes.size() << " bytes";
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = width; i-- > 0;) v = (v << 8) | bytes[offset + i];
    return v;
  }
  uint8_t U8(size_t offset) const { return static_cast<uint8_t>(Le(offset, 1)); }
  uint16_t U16(size_t offset) const { return static_cast<uint16_t>(Le(offset, 2)); }
  uint32_t U32(size_t offset) const { return static_cast<uint32_t>(Le(offset, 4)); }
  uint64_t U64(size_t offset) const { return Le(offset, 8); }

  // Base header and the 32-byte header.
  uint16_t HeaderSize() const { return U16(4); }
  uint16_t HeaderVersion() const { return U16(6); }
  uint32_t Size() const { return U32(8); }
  uint32_t Type() const { return U32(12); }
  uint32_t ObjectFlags() const { return U32(16); }
  uint16_t ClientIndex() const { return U16(20); }
  uint16_t ObjectVersion() const { return U16(22); }
  uint64_t Time() const { return U64(24); }

  // ENV_STRING: name and value lengths at 32 and 36, texts from 48.
  std::string EnvName() const { return Text(48, U32(32)); }
  std::string EnvValue() const { return Text(48 + U32(32), U32(36)); }

  std::string Hex(size_t offset, size_t count) const {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count && offset + i < bytes.size(); ++i) {
      out += digits[bytes[offset + i] >> 4];
      out += digits[bytes[offset + i] & 0xF];
    }
    return out;
  }
  // Whether every byte from `offset` to `end` is zero.
  bool ZeroFrom(size_t offset, size_t end) const {
    for (size_t i = offset; i < end && i < bytes.size(); ++i)
      if (bytes[i] != 0) return false;
    return true;
  }

 private:
  std::string Text(size_t offset, size_t length) const {
    if (offset + length > bytes.size()) return "<beyond the object>";
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
  }
};

// All objects inside the containers of an uncompressed file, in file order.
inline std::vector<RawObject> ReadRawObjects(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto le32 = [](const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  };
  auto isSignature = [](const std::vector<uint8_t>& b, size_t at, const char* sig) {
    return at + 4 <= b.size() && b[at] == sig[0] && b[at + 1] == sig[1] && b[at + 2] == sig[2] && b[at + 3] == sig[3];
  };
  std::vector<RawObject> objects;
  if (file.size() < 144 || !isSignature(file, 0, "LOGG")) {
    ADD_FAILURE() << path << ": no BLF file header";
    return objects;
  }
  // Join the container payloads into the object stream.
  std::vector<uint8_t> stream;
  for (size_t at = le32(file, 4); at + 32 <= file.size();) {
    if (!isSignature(file, at, "LOBJ") || le32(file, at + 12) != 10) {
      ADD_FAILURE() << path << ": no container at " << at;
      return objects;
    }
    const uint32_t size = le32(file, at + 8);
    const uint16_t method = static_cast<uint16_t>(file[at + 16] | file[at + 17] << 8);
    if (method != 0 || size < 32 || at + size > file.size()) {
      ADD_FAILURE() << path << ": container at " << at << " compressed or cut (method " << method << ")";
      return objects;
    }
    stream.insert(stream.end(), file.begin() + static_cast<std::ptrdiff_t>(at + 32),
                  file.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size + size % 4;
  }
  for (size_t at = 0; at + 16 <= stream.size();) {
    const uint32_t size = le32(stream, at + 8);
    if (!isSignature(stream, at, "LOBJ") || size < 16 || at + size > stream.size()) {
      ADD_FAILURE() << path << ": broken object at stream offset " << at;
      break;
    }
    RawObject o;
    o.bytes.assign(stream.begin() + static_cast<std::ptrdiff_t>(at),
                   stream.begin() + static_cast<std::ptrdiff_t>(at + size));
    objects.push_back(std::move(o));
    at += size + size % 4;
  }
  return objects;
}

// The objects written for the messages of one log: without the start
// objects of the log (the start marker, four creation texts and "Log
// Started") and its stop marker.
inline std::vector<RawObject> MessageObjects(const std::vector<RawObject>& all) {
  constexpr size_t kStartObjects = 6;
  if (all.size() < kStartObjects + 1 || all[0].Type() != 5 || all[kStartObjects - 1].EnvValue() != "Log Started" ||
      all.back().Type() != 5) {
    ADD_FAILURE() << "no complete log in " << all.size() << " objects";
    return {};
  }
  return std::vector<RawObject>(all.begin() + kStartObjects, all.end() - 1);
}

// The published 32-byte object header (header version 1) of an object
// written with nanosecond times: its time, and zero client index and object
// version.
inline void ExpectPlainHeader(const RawObject& o, uint64_t time) {
  EXPECT_EQ(o.HeaderSize(), 32u);
  EXPECT_EQ(o.HeaderVersion(), 1u);
  EXPECT_EQ(o.ObjectFlags(), 2u);
  EXPECT_EQ(o.ClientIndex(), 0u);
  EXPECT_EQ(o.ObjectVersion(), 0u);
  EXPECT_EQ(o.Time(), time);
}

// Shell command output (external readers).
inline std::string ShellOutput(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline bool HaveTshark() { return !ShellOutput("command -v tshark").empty(); }

}  // namespace qlv::blf_test
