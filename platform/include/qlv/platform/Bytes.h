// Byte-order helpers and a bounded cursor over a byte span.
//
// Every multi-byte field of a recorded payload, a data file or a BLF record
// goes through these helpers: they read and write byte by byte, so they make
// no assumption about the alignment of the buffer or the byte order of the
// host. The unchecked loads require the caller to have checked the length;
// ByteCursor checks it on every read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qlv::platform {

// REQUIRES: p points to at least 2/4/8 readable bytes.
inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline uint64_t LoadBE64(const uint8_t* p) { return (uint64_t{LoadBE32(p)} << 32) | LoadBE32(p + 4); }
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) { return uint64_t{LoadLE32(p)} | (uint64_t{LoadLE32(p + 4)} << 32); }

// REQUIRES: p points to at least 2/4/8 writable bytes.
inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  StoreBE16(p, static_cast<uint16_t>(v >> 16));
  StoreBE16(p + 2, static_cast<uint16_t>(v));
}
inline void StoreBE64(uint8_t* p, uint64_t v) {
  StoreBE32(p, static_cast<uint32_t>(v >> 32));
  StoreBE32(p + 4, static_cast<uint32_t>(v));
}
inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  StoreLE16(p, static_cast<uint16_t>(v));
  StoreLE16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
  StoreLE32(p, static_cast<uint32_t>(v));
  StoreLE32(p + 4, static_cast<uint32_t>(v >> 32));
}

// True when [offset, offset + size) lies inside a buffer of `total` bytes,
// without overflow whatever the three values are.
inline bool RangeFits(uint64_t offset, uint64_t size, uint64_t total) {
  return offset <= total && size <= total - offset;
}

// A read cursor over [data, data + size). The cursor does not own the bytes;
// they must outlive it. A read that does not fit fails, leaves the output and
// the position untouched and answers false.
class ByteCursor {
 public:
  ByteCursor() = default;
  ByteCursor(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

  size_t Position() const { return pos_; }
  size_t Size() const { return size_; }
  size_t Remaining() const { return size_ - pos_; }
  const uint8_t* Current() const { return data_ + pos_; }

  bool Seek(size_t pos) {
    if (pos > size_) return false;
    pos_ = pos;
    return true;
  }
  bool Skip(size_t n) {
    if (n > Remaining()) return false;
    pos_ += n;
    return true;
  }

  bool ReadU8(uint8_t& v) { return Read(1, [&](const uint8_t* p) { v = p[0]; }); }
  bool ReadBE16(uint16_t& v) { return Read(2, [&](const uint8_t* p) { v = LoadBE16(p); }); }
  bool ReadBE32(uint32_t& v) { return Read(4, [&](const uint8_t* p) { v = LoadBE32(p); }); }
  bool ReadBE64(uint64_t& v) { return Read(8, [&](const uint8_t* p) { v = LoadBE64(p); }); }
  bool ReadLE16(uint16_t& v) { return Read(2, [&](const uint8_t* p) { v = LoadLE16(p); }); }
  bool ReadLE32(uint32_t& v) { return Read(4, [&](const uint8_t* p) { v = LoadLE32(p); }); }
  bool ReadLE64(uint64_t& v) { return Read(8, [&](const uint8_t* p) { v = LoadLE64(p); }); }
  bool ReadBytes(void* out, size_t n) {
    return Read(n, [&](const uint8_t* p) {
      if (n) std::memcpy(out, p, n);
    });
  }

 private:
  template <typename F>
  bool Read(size_t n, F&& f) {
    if (n > Remaining()) return false;
    f(data_ + pos_);
    pos_ += n;
    return true;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
};

}  // namespace qlv::platform
