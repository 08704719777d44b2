// UniValue: the one value type of properties and signals.
//
// A tagged value (Bool, UInt64, Int32, Double, String or ByteArray; or
// Undefined, Unknown) with a meaning code (0 = M_Undefined, valid 0..84)
// that says what the number stands for.
//
// Every as...() conversion yields the requested representation. One that
// cannot be made writes one error line to the trace log and yields that
// representation's zero; conversions never throw. canConvert tells in
// advance whether a conversion is possible, and Assign combines that test
// with the conversion into the value's own type.
//
// Text conversions follow the C library as recordings and settings written
// with 32-bit longs expect: strtol works on a 32-bit long, numbers are read
// with strtod, and out-of-range doubles convert to fixed values instead of
// undefined casts.
//
// Values are plain values: copies are deep, moves leave the source
// Undefined. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlv {

class UniValue {
 public:
  enum class Type : uint32_t {
    Undefined = 0,
    Unknown = 1,  // a declared type that the system does not know
    Bool = 2,
    UInt64 = 3,
    Int32 = 4,
    Double = 5,
    String = 6,
    ByteArray = 7,
  };

  // An owned byte buffer; copies copy the bytes.
  class ByteArray {
   public:
    ByteArray() = default;
    ByteArray(const uint8_t* data, uint32_t size) { Assign(data, size); }
    explicit ByteArray(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    const uint8_t* data() const { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint8_t* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    bool empty() const { return bytes_.empty(); }
    uint8_t operator[](uint32_t index) const { return bytes_.at(index); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

    void Assign(const uint8_t* data, uint32_t size) {
      if (data == nullptr) size = 0;
      bytes_.assign(data, data + size);
    }
    void push_back(uint8_t b) { bytes_.push_back(b); }
    void clear() { bytes_.clear(); }
    bool operator==(const ByteArray&) const = default;

   private:
    std::vector<uint8_t> bytes_;
  };

  static constexpr int32_t kMaxMeaning = 84;

  // Undefined, meaning 0.
  UniValue() = default;
  // The zero of `type` with that meaning; Unknown and codes above 7 write
  // "Error : Invalid/Unknown Type %d\n".
  UniValue(Type type, uint32_t meaning);
  UniValue(uint32_t type, uint32_t meaning) : UniValue(static_cast<Type>(type), meaning) {}
  // A String value holding a copy of the text, meaning 0.
  explicit UniValue(std::string text);
  explicit UniValue(const char* text) : UniValue(std::string(text ? text : "")) {}

  // Typed values with meaning 0.
  static UniValue FromBool(bool v);
  static UniValue FromUInt64(uint64_t v);
  static UniValue FromInt32(int32_t v);
  static UniValue FromDouble(double v);
  static UniValue FromBytes(const uint8_t* data, uint32_t size);

  // Copy: the copy takes the source's type, value and meaning.
  UniValue(const UniValue& other);
  UniValue(UniValue&& other) noexcept;
  // Takes the source's type and value. Meaning: a target with meaning 0
  // takes the source's; otherwise the target keeps its own and a different
  // source meaning writes "Error : Invalid Copy Meaning %d -> %d\n".
  UniValue& operator=(const UniValue& other);
  UniValue& operator=(UniValue&& other) noexcept;
  ~UniValue() = default;

  // Undefined, meaning 0.
  void Clear();
  // The zero of the current type (false, 0, 0.0, empty text or bytes).
  void ResetValue();

  Type GetType() const { return type_; }
  uint32_t GetTypeCode() const { return static_cast<uint32_t>(type_); }
  uint32_t GetMeaning() const { return meaning_; }
  bool IsUndefined() const { return type_ == Type::Undefined; }

  // Become a value of that type; the meaning stays.
  UniValue& SetString(const std::string& text);
  UniValue& SetBool(bool v);
  UniValue& SetUInt64(uint64_t v);
  UniValue& SetInt32(int32_t v);
  UniValue& SetDouble(double v);
  UniValue& SetByteArray(const ByteArray& bytes);
  // Stores the meaning; outside 0..84 it also writes
  // "Error : Invalid Meaning %d %s:%d\n".
  void SetMeaning(int32_t meaning);

  // Whether this value can be converted into `target` (see the table in the
  // source). A Double, Undefined or Unknown source asked for another type
  // writes "Error : Unsupported Value-Type:%d\n".
  bool canConvert(Type target) const;
  bool canConvert(uint32_t target) const { return canConvert(static_cast<Type>(target)); }

  // Converts `source` into this value's own type; type and meaning stay.
  // False (value unchanged) when the source has a non-zero meaning other
  // than this one, when the conversion is impossible, or when this value is
  // Undefined or Unknown. True also when the conversion itself traced an
  // error and produced a zero.
  bool Assign(const UniValue& source);
  // Assign of a String value with meaning 0.
  bool Assign(const std::string& text);

  bool asBool() const;
  int32_t asInt32() const;
  uint64_t asUInt64() const;
  // asUInt64 cut to the width, after "Error : Value %I64u to big as ..."
  // when it does not fit.
  uint32_t asUInt32() const;
  uint16_t asUInt16() const;
  double asDouble() const;
  // Form 0 and 1 decimal, 2 "0x" hex, 3 "b" binary digits, 4 "0x" hex padded
  // to the width; other forms give the empty text (numbers only).
  std::string asString(int form = 0) const;
  ByteArray asByteArray() const;

  // "Undefined" ... "ByteArray"; "Unknown" for other codes.
  static std::string TypeName(uint32_t type);
  static std::string TypeName(Type type) { return TypeName(static_cast<uint32_t>(type)); }

 private:
  void CopyValueFrom(const UniValue& other);
  void StealFrom(UniValue& other) noexcept;
  void ResetStorage() noexcept;

  uint32_t meaning_ = 0;
  Type type_ = Type::Undefined;
  union {
    bool b;
    uint64_t u64;
    int32_t i32;
    double d;
  } scalar_{};
  // The text of a String value and the bytes of a ByteArray value. Empty for
  // every other type.
  std::string text_;
  ByteArray bytes_;
};

}  // namespace qlv
