// Field codecs of the BLF object records.
//
// Each record describes its fields once, in wire order, as a function
// template over an "IO" object (see the files in records/). The same
// description encodes a record into the file layout (Encoder), decodes one
// from it (Decoder) and releases the variable data a decoded record holds
// (Releaser), so the three can never disagree about order or width. All
// multi-byte values go through the little-endian helpers of Bytes.h; no
// struct is ever laid over file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <bit>

#include "binlog/ObjectHeader.h"
#include "qlv/platform/Bytes.h"

namespace binlog {

// Largest object the library writes or accepts when reading: far above any
// record (payload lengths are at most 16 bits for most, and environment
// values stay small), low enough that a damaged size cannot demand
// unbounded memory.
inline constexpr uint32_t kMaxObjectSize = 64u * 1024 * 1024;

// Largest fixed part of any record (FR_RCVMESSAGE_EX): the size of the
// buffers that hold one encoded or decoded fixed part.
inline constexpr size_t kMaxFixedSize = 376;

// The variable parts of a record being written, in wire order.
struct VarSpans {
  static constexpr int kMax = 2;
  const uint8_t* data[kMax] = {};
  uint64_t size[kMax] = {};
  int count = 0;
  uint64_t Total() const {
    uint64_t total = 0;
    for (int i = 0; i < count; ++i) total += size[i];
    return total;
  }
};

// Writes fields into a buffer of the record's fixed wire size.
class Encoder {
 public:
  Encoder(uint8_t* out, VarSpans& vars) : start_(out), p_(out), vars_(vars) {}

  void U8(const uint8_t& v) { *p_++ = v; }
  void U16(const uint16_t& v) { qlv::platform::StoreLE16(p_, v), p_ += 2; }
  void I16(const int16_t& v) { U16(static_cast<uint16_t>(v)); }
  void U32(const uint32_t& v) { qlv::platform::StoreLE32(p_, v), p_ += 4; }
  void I32(const int32_t& v) { U32(static_cast<uint32_t>(v)); }
  void U64(const uint64_t& v) { qlv::platform::StoreLE64(p_, v), p_ += 8; }
  void F64(const double& v) { U64(std::bit_cast<uint64_t>(v)); }
  template <typename T, size_t N>
  void Array(T (&v)[N]) {
    for (auto& e : v) Element(e);
  }
  template <size_t N>
  void Array(uint8_t (&v)[N]) {
    std::memcpy(p_, v, N), p_ += N;
  }
  // The slot where the in-memory record holds a pointer: zero in the file.
  void Zeros(size_t n) { std::memset(p_, 0, n), p_ += n; }
  // Variable data behind the fixed part: remembered, copied by the caller.
  template <typename T, typename L>
  void Var(T* const& ptr, const L& length) {
    if (length != 0 && ptr == nullptr) ok_ = false;
    if (vars_.count < VarSpans::kMax) {
      vars_.data[vars_.count] = reinterpret_cast<const uint8_t*>(ptr);
      vars_.size[vars_.count] = length;
      ++vars_.count;
    }
  }
  bool ok() const { return ok_; }
  size_t Written() const { return static_cast<size_t>(p_ - start_); }

 private:
  void Element(const uint8_t& v) { U8(v); }
  void Element(const uint16_t& v) { U16(v); }
  void Element(const uint32_t& v) { U32(v); }

  uint8_t* start_;
  uint8_t* p_;
  VarSpans& vars_;
  bool ok_ = true;
};

// Reads fields from a buffer of the record's fixed wire size (zero-filled
// beyond the bytes the object had); variable data comes from [var, varEnd).
class Decoder {
 public:
  Decoder(const uint8_t* fixed, const uint8_t* var, size_t varSize) : p_(fixed), var_(var), varLeft_(varSize) {}

  void U8(uint8_t& v) { v = *p_++; }
  void U16(uint16_t& v) { v = qlv::platform::LoadLE16(p_), p_ += 2; }
  void I16(int16_t& v) { v = static_cast<int16_t>(qlv::platform::LoadLE16(p_)), p_ += 2; }
  void U32(uint32_t& v) { v = qlv::platform::LoadLE32(p_), p_ += 4; }
  void I32(int32_t& v) { v = static_cast<int32_t>(qlv::platform::LoadLE32(p_)), p_ += 4; }
  void U64(uint64_t& v) { v = qlv::platform::LoadLE64(p_), p_ += 8; }
  void F64(double& v) { v = std::bit_cast<double>(qlv::platform::LoadLE64(p_)), p_ += 8; }
  template <typename T, size_t N>
  void Array(T (&v)[N]) {
    for (auto& e : v) Element(e);
  }
  template <size_t N>
  void Array(uint8_t (&v)[N]) {
    std::memcpy(v, p_, N), p_ += N;
  }
  void Zeros(size_t n) { p_ += n; }
  // The declared length is clamped to the bytes the object really holds.
  template <typename T, typename L>
  void Var(T*& ptr, L& length) {
    size_t n = length < varLeft_ ? static_cast<size_t>(length) : varLeft_;
    ptr = nullptr;
    if (n != 0) ptr = static_cast<T*>(std::malloc(n));
    if (ptr == nullptr) n = 0;
    if (n != 0) std::memcpy(ptr, var_, n);
    length = static_cast<L>(n);
    var_ += n;
    varLeft_ -= n;
  }

 private:
  void Element(uint8_t& v) { U8(v); }
  void Element(uint16_t& v) { U16(v); }
  void Element(uint32_t& v) { U32(v); }

  const uint8_t* p_;
  const uint8_t* var_;
  size_t varLeft_;
};

// Frees what a Decoder allocated.
class Releaser {
 public:
  template <typename T>
  void U8(T&) {}
  template <typename T>
  void U16(T&) {}
  template <typename T>
  void I16(T&) {}
  template <typename T>
  void U32(T&) {}
  template <typename T>
  void I32(T&) {}
  template <typename T>
  void U64(T&) {}
  template <typename T>
  void F64(T&) {}
  template <typename T>
  void Array(T&) {}
  void Zeros(size_t) {}
  template <typename T, typename L>
  void Var(T*& ptr, L&) {
    std::free(ptr);
    ptr = nullptr;
  }
};

// The part both header versions begin with.
template <typename IO>
void BaseHeaderFields(IO& io, VBLObjectHeaderBase& b) {
  io.U32(b.mSignature);
  io.U16(b.mHeaderSize);
  io.U16(b.mHeaderVersion);
  io.U32(b.mObjectSize);
  io.U32(b.mObjectType);
}

template <typename IO>
void HeaderFields(IO& io, VBLObjectHeader& h) {
  BaseHeaderFields(io, h.mBase);
  io.U32(h.mObjectFlags);
  io.U16(h.mClientIndex);
  io.U16(h.mObjectVersion);
  io.U64(h.mObjectTimeStamp);
}

template <typename IO>
void HeaderFields(IO& io, VBLObjectHeader2& h) {
  BaseHeaderFields(io, h.mBase);
  io.U32(h.mObjectFlags);
  io.U8(h.mTimeStampStatus);
  io.U8(h.mReserved1);
  io.U16(h.mObjectVersion);
  io.U64(h.mObjectTimeStamp);
  io.U64(h.mOriginalTimeStamp);
}

// What the library knows of one record type.
struct RecordInfo {
  uint16_t headerSize = 0;  // 32 or 40
  uint32_t fixedSize = 0;   // wire bytes of header and fixed part
  uint32_t minSize = 0;     // smallest object size of a fixed record
  bool variable = false;    // object size = fixed size + variable data
  size_t recordSize = 0;    // sizeof the in-memory record
  // Encodes header and fixed part into out[fixedSize] and collects the
  // variable parts; false when a variable part has a null pointer.
  bool (*encode)(const VBLObjectHeaderBase* record, uint8_t* out, VarSpans& vars) = nullptr;
  // Decodes into the record from fixed[fixedSize] and the variable bytes.
  void (*decode)(const uint8_t* fixed, const uint8_t* var, size_t varSize, VBLObjectHeaderBase* record) = nullptr;
  // Frees the variable data of a decoded record.
  void (*release)(VBLObjectHeaderBase* record) = nullptr;
  // Fixed records with a count of valid data bytes (CAN FD, FlexRay): where
  // the count sits (offset, 1 or 2 bytes), where the data starts and how
  // many bytes the record holds there. countWidth 0: no such count.
  uint16_t countOffset = 0;
  uint8_t countWidth = 0;
  uint16_t dataOffset = 0;
  uint16_t dataCapacity = 0;

  constexpr RecordInfo WithDataCount(uint16_t offset, uint8_t width, uint16_t data, uint16_t capacity) const {
    RecordInfo info = *this;
    info.countOffset = offset;
    info.countWidth = width;
    info.dataOffset = data;
    info.dataCapacity = capacity;
    return info;
  }
  // The count in an encoded fixed part.
  uint32_t DataCount(const uint8_t* fixed) const {
    if (countWidth == 0) return 0;
    return countWidth == 1 ? fixed[countOffset] : qlv::platform::LoadLE16(fixed + countOffset);
  }
  // True when the count claims no more bytes than the record holds and
  // than an object of objectSize bytes carries.
  bool DataCountFits(const uint8_t* fixed, uint32_t objectSize) const {
    const uint32_t count = DataCount(fixed);
    return countWidth == 0 || (count <= dataCapacity && dataOffset + count <= objectSize);
  }
  // Lowers the count in an encoded fixed part to the bytes present.
  void ClampDataCount(uint8_t* fixed, uint32_t objectSize) const {
    if (countWidth == 0) return;
    uint32_t present = objectSize > dataOffset ? objectSize - dataOffset : 0;
    if (present > dataCapacity) present = dataCapacity;
    if (DataCount(fixed) <= present) return;
    if (countWidth == 1) {
      fixed[countOffset] = static_cast<uint8_t>(present);
    } else {
      qlv::platform::StoreLE16(fixed + countOffset, static_cast<uint16_t>(present));
    }
  }
};

// Builds the RecordInfo of record R from its field description F, a
// function object (io, R&) that lists the fields after the header. kFixed is
// the wire size of header and fixed part, kMin the smallest object size a
// fixed record may be written with, kVariable whether variable data follows.
template <typename R, typename F, uint32_t kFixed, uint32_t kMin, bool kVariable>
constexpr RecordInfo MakeRecordInfo() {
  static_assert(kFixed <= kMaxFixedSize && kMin <= kFixed);
  static_assert(sizeof(R::mHeader) == BL_HEADER_SIZE || sizeof(R::mHeader) == BL_HEADER2_SIZE);
  RecordInfo info;
  info.headerSize = sizeof(R::mHeader);
  info.fixedSize = kFixed;
  info.minSize = kMin;
  info.variable = kVariable;
  info.recordSize = sizeof(R);
  info.encode = [](const VBLObjectHeaderBase* base, uint8_t* out, VarSpans& vars) {
    // Fields are only read through the encoder; the const_cast spares a
    // second, const copy of every field description.
    R& r = *const_cast<R*>(reinterpret_cast<const R*>(base));
    Encoder io(out, vars);
    HeaderFields(io, r.mHeader);
    F{}(io, r);
    // A description that disagrees with the record's size is refused rather
    // than written.
    return io.ok() && io.Written() == kFixed;
  };
  info.decode = [](const uint8_t* fixed, const uint8_t* var, size_t varSize, VBLObjectHeaderBase* base) {
    R r{};
    Decoder io(fixed, var, varSize);
    HeaderFields(io, r.mHeader);
    F{}(io, r);
    std::memcpy(static_cast<void*>(base), &r, sizeof(R));
  };
  info.release = [](VBLObjectHeaderBase* base) {
    R& r = *reinterpret_cast<R*>(base);
    Releaser io;
    F{}(io, r);
  };
  return info;
}

// The record of an object type, or null for a type without one.
const RecordInfo* FindRecord(uint32_t objectType);

}  // namespace binlog
