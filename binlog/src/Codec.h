// Field codecs of the BLF file header, object headers and object records.
//
// Each structure describes its fields once, in wire order, as a function
// template over an "IO" object (see the files in records/, FileHeader.cpp
// and ContainerHeaderFields below). The same description encodes it into
// the file layout (Encoder), decodes it from there (Decoder) and releases
// the variable data a decoded record holds (Releaser), so the three can
// never disagree about order or width. All multi-byte values go through the
// little-endian helpers of Bytes.h; no struct is ever laid over file bytes.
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

// What encoding a record tells the writer besides the bytes of its fixed
// part, taken from the record's fields rather than read back from the bytes.
struct EncodedRecord {
  VarSpans vars;
  uint32_t timeFlags = 0;  // the header's object flags: unit of the time stamp
  uint64_t timeStamp = 0;  // the header's object time stamp
  // Smallest object size that holds the counted data bytes (CAN FD and
  // FlexRay frames); 0 for records without such a count.
  uint32_t dataEnd = 0;
};

// Writes fields into a buffer of the structure's fixed wire size.
class Encoder {
 public:
  // sink: where a record's variable parts and counted data go; null for
  // structures that have neither.
  explicit Encoder(uint8_t* out, EncodedRecord* sink = nullptr) : start_(out), p_(out), sink_(sink) {}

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
    if ((length != 0 && ptr == nullptr) || sink_ == nullptr || sink_->vars.count == VarSpans::kMax) {
      ok_ = false;
      return;
    }
    VarSpans& vars = sink_->vars;
    vars.data[vars.count] = reinterpret_cast<const uint8_t*>(ptr);
    vars.size[vars.count] = length;
    ++vars.count;
  }
  // A count of valid bytes in the CountedData array that follows it.
  void DataCount(const uint8_t& v) { U8(v), count_ = v; }
  void DataCount(const uint16_t& v) { U16(v), count_ = v; }
  // The count may claim no more bytes than the array holds; the object must
  // reach as far as the counted bytes.
  template <size_t N>
  void CountedData(const uint8_t (&v)[N]) {
    if (count_ > N) ok_ = false;
    if (sink_ != nullptr) sink_->dataEnd = static_cast<uint32_t>(Written() + count_);
    std::memcpy(p_, v, N), p_ += N;
  }
  bool ok() const { return ok_; }
  size_t Written() const { return static_cast<size_t>(p_ - start_); }

 private:
  void Element(const uint8_t& v) { U8(v); }
  void Element(const uint16_t& v) { U16(v); }
  void Element(const uint32_t& v) { U32(v); }

  uint8_t* start_;
  uint8_t* p_;
  EncodedRecord* sink_;
  uint32_t count_ = 0;
  bool ok_ = true;
};

// Reads fields from a buffer of the structure's fixed wire size. For a
// record the buffer is zero-filled beyond the objectSize bytes the object
// had, and variable data comes from [var, var + varSize).
class Decoder {
 public:
  explicit Decoder(const uint8_t* in) : Decoder(in, UINT32_MAX, nullptr, 0) {}
  Decoder(const uint8_t* fixed, uint32_t objectSize, const uint8_t* var, size_t varSize)
      : start_(fixed), p_(fixed), objectSize_(objectSize), var_(var), varLeft_(varSize) {}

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
  void DataCount(uint8_t& v) { U8(v), count8_ = &v; }
  void DataCount(uint16_t& v) { U16(v), count16_ = &v; }
  // The count read before is lowered to the bytes the array holds and the
  // object really has.
  template <size_t N>
  void CountedData(uint8_t (&v)[N]) {
    const size_t offset = static_cast<size_t>(p_ - start_);
    Array(v);
    size_t present = objectSize_ > offset ? objectSize_ - offset : 0;
    if (present > N) present = N;
    if (count8_ != nullptr && *count8_ > present) *count8_ = static_cast<uint8_t>(present);
    if (count16_ != nullptr && *count16_ > present) *count16_ = static_cast<uint16_t>(present);
  }

 private:
  void Element(uint8_t& v) { U8(v); }
  void Element(uint16_t& v) { U16(v); }
  void Element(uint32_t& v) { U32(v); }

  const uint8_t* start_;
  const uint8_t* p_;
  uint32_t objectSize_;
  const uint8_t* var_;
  size_t varLeft_;
  uint8_t* count8_ = nullptr;
  uint16_t* count16_ = nullptr;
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
  template <typename T>
  void DataCount(T&) {}
  template <typename T>
  void CountedData(T&) {}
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

// LOG_CONTAINER: the base header alone (no flags, no time stamp), then the
// fields below; the payload, a chunk of the object stream, follows.
inline constexpr uint32_t kContainerHeaderSize = 32;
inline constexpr uint16_t kMethodStored = 0;  // payload as it is
inline constexpr uint16_t kMethodZlib = 2;    // payload is one zlib stream

struct ContainerHeader {
  VBLObjectHeaderBase base{BL_OBJ_SIGNATURE, BL_HEADER_BASE_SIZE, 1, kContainerHeaderSize, BL_OBJ_TYPE_LOG_CONTAINER};
  uint16_t compressionMethod = kMethodStored;
  uint16_t reserved1 = 0;
  uint32_t reserved2 = 0;
  uint32_t uncompressedSize = 0;  // payload bytes after inflating
  uint32_t reserved3 = 0;
};

template <typename IO>
void ContainerHeaderFields(IO& io, ContainerHeader& h) {
  BaseHeaderFields(io, h.base);
  io.U16(h.compressionMethod);
  io.U16(h.reserved1);
  io.U32(h.reserved2);
  io.U32(h.uncompressedSize);
  io.U32(h.reserved3);
}

// What the library knows of one record type.
struct RecordInfo {
  uint16_t headerSize = 0;  // 32 or 40
  uint32_t fixedSize = 0;   // wire bytes of header and fixed part
  uint32_t minSize = 0;     // smallest object size of a fixed record
  bool variable = false;    // object size = fixed size + variable data
  size_t recordSize = 0;    // sizeof the in-memory record
  // Encodes header and fixed part into out[fixedSize] and tells what else
  // the writer needs; false when a variable part has a null pointer or a
  // count claims more bytes than its record holds.
  bool (*encode)(const VBLObjectHeaderBase* record, uint8_t* out, EncodedRecord& encoded) = nullptr;
  // Decodes into the record from fixed[fixedSize], of which the object had
  // objectSize bytes, and the variable bytes.
  void (*decode)(const uint8_t* fixed, uint32_t objectSize, const uint8_t* var, size_t varSize,
                 VBLObjectHeaderBase* record) = nullptr;
  // Frees the variable data of a decoded record.
  void (*release)(VBLObjectHeaderBase* record) = nullptr;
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
  info.encode = [](const VBLObjectHeaderBase* base, uint8_t* out, EncodedRecord& encoded) {
    // Fields are only read through the encoder; the const_cast spares a
    // second, const copy of every field description.
    R& r = *const_cast<R*>(reinterpret_cast<const R*>(base));
    encoded.timeFlags = r.mHeader.mObjectFlags;
    encoded.timeStamp = r.mHeader.mObjectTimeStamp;
    Encoder io(out, &encoded);
    HeaderFields(io, r.mHeader);
    F{}(io, r);
    // A description that disagrees with the record's size is refused rather
    // than written.
    return io.ok() && io.Written() == kFixed;
  };
  info.decode = [](const uint8_t* fixed, uint32_t objectSize, const uint8_t* var, size_t varSize,
                   VBLObjectHeaderBase* base) {
    R r{};
    Decoder io(fixed, objectSize, var, varSize);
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
