// Outcomes of SDK operations: the error interface, its one implementation,
// the result handle that every operation returns by value, and the compact
// numeric ErrorCode of the receiver and filter interfaces.
//
// Thread safety: results that share one error object may be destroyed on
// different threads (the share count is atomic); everything else about a
// result and its error object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qlv {

// Severities of an error object.
enum ErrorSeverity : int32_t {
  kSeverityUndefined = -2,
  kSeverityInfo = 0,
  kSeverityWarning = 1,
  kSeverityError = 2,
  kSeverityFatal = 3,
};

// Error groups; the codes of each group are listed beside ErrorCodeName.
enum ErrorGroup : int32_t {
  kGroupUndefined = -2,
  kGroupConnection = 0,
  kGroupScanService = 1,
  kGroupMsgConversion = 2,
  kGroupRawMsgConversion = 3,
  kGroupMessagefilter = 4,
  kGroupSystemDesign = 5,
  kGroupFileReader = 6,
  kGroupCommandObj = 7,
  kGroupPipeline = 8,
};

// Codes shared by every group.
constexpr int32_t kCodeNone = 0;
constexpr int32_t kCodeUndefined = -2;

// Static names, never null. Unknown values give "Unknown".
const char* ErrorSeverityName(int32_t severity);
const char* ErrorGroupName(int32_t group);
const char* ErrorCodeName(int32_t group, int32_t code);

class ErrorResult;

namespace Util {

// The error interface. Texts returned are never null and stay valid until
// the error object is changed or destroyed.
class IError {
 public:
  virtual ~IError() = default;
  virtual const char* GetText() const = 0;
  virtual int32_t GetGroup() const = 0;
  virtual int32_t GetCode() const = 0;
  virtual int32_t GetSeverity() const = 0;
  virtual void* GetPayload() const = 0;
  virtual const char* GetDetail() const = 0;
};

// The one implementation of IError. A payload is never attached by this
// system; the owns flag exists so an owned payload would be released.
class ErrorStd : public IError {
 public:
  // Empty texts; severity, group and code -2.
  ErrorStd() = default;
  // Copies severity, group, code, text and detail (null texts read as
  // empty); the payload is never copied.
  explicit ErrorStd(const IError& src);
  // Severity Error, empty detail.
  ErrorStd(int32_t group, int32_t code, const std::string& text);
  ErrorStd(const ErrorStd&) = delete;
  ErrorStd& operator=(const ErrorStd&) = delete;
  ~ErrorStd() override;

  const char* GetText() const override { return text_.c_str(); }
  int32_t GetGroup() const override { return group_; }
  int32_t GetCode() const override { return code_; }
  int32_t GetSeverity() const override { return severity_; }
  void* GetPayload() const override { return payload_; }
  const char* GetDetail() const override { return detail_.c_str(); }

  // Sets the four values, empties the detail and drops the payload pointer
  // (without deleting it).
  void Set(int32_t group, int32_t code, const std::string& text, int32_t severity);
  void SetText(const std::string& text) { text_ = text; }
  // detail := "<file>:<line>", e.g. "Reader.cpp:202".
  void SetDetail(const char* file, int32_t line);

  // "<severity> <group>/<code> '<text>'", then " <detail>" when there is one.
  std::string ToString() const;

 private:
  friend class qlv::ErrorResult;  // Clone copies the detail and payload pointer
  std::string text_;
  std::string detail_;
  int32_t severity_ = kSeverityUndefined;
  int32_t group_ = kGroupUndefined;
  int32_t code_ = kCodeUndefined;
  void* payload_ = nullptr;
  bool ownsPayload_ = false;
};

}  // namespace Util

using Util::ErrorStd;
using Util::IError;

// The outcome of an SDK operation, returned by value. It owns a small heap
// implementation that holds a shared ErrorStd, or none while it is empty.
// Copies share one error object: a Set through one copy is seen through all
// of them; Clone makes an independent one.
//
// An empty result reads as severity, group and code -2 and is not ok.
// GetError and GetErrorStd create that default error object on first use
// (so even the const GetError changes an empty result).
class [[nodiscard]] ErrorResult {
 public:
  ErrorResult();
  explicit ErrorResult(const IError& error);
  ErrorResult(const ErrorResult& other);
  ErrorResult& operator=(const ErrorResult& other);
  ~ErrorResult();

  // Drops this result's share of the error object; it is empty again.
  void Reset();
  const IError& GetError() const;
  ErrorStd& GetErrorStd();
  // A new result with its own copy of text, detail, severity, group and code.
  ErrorResult Clone() const;

  // Code 0, or a non-zero code with severity Info or Warning.
  bool IsOk() const;
  // "<severity> <group>/<code> '<text>'" (no detail).
  std::string ToString() const;

  // Shorthand for GetErrorStd().Set(...): fills the result on an exit path.
  void Set(int32_t group, int32_t code, const std::string& text, int32_t severity) {
    GetErrorStd().Set(group, code, text, severity);
  }
  // True while no error object is held.
  bool IsEmpty() const;

 private:
  struct Impl;
  std::shared_ptr<ErrorStd>& Shared() const;
  Impl* impl_;
};

// group * 1000 + code, or the bare code when the group is -2; 0 is success.
class ErrorCode {
 public:
  constexpr ErrorCode() = default;
  // A raw value (e.g. the -1 that some query operations return).
  constexpr ErrorCode(int32_t value) : value_(value) {}  // NOLINT: implicit on purpose
  constexpr ErrorCode(int32_t group, int32_t code)
      : value_(group == kGroupUndefined ? code
                                        : static_cast<int32_t>(static_cast<uint32_t>(group) * 1000u +
                                                               static_cast<uint32_t>(code))) {}
  static constexpr ErrorCode Make(int32_t group, int32_t code) { return ErrorCode(group, code); }
  static constexpr ErrorCode FromValue(int32_t value) {
    ErrorCode c;
    c.value_ = value;
    return c;
  }
  // The process-wide success constant.
  static const ErrorCode& NoError();

  // Copies the value and hands back a copy.
  ErrorCode Assign(const ErrorCode& other) {
    value_ = other.value_;
    return *this;
  }
  constexpr int32_t Value() const { return value_; }
  constexpr explicit operator int32_t() const { return value_; }
  constexpr bool IsNoError() const { return value_ == 0; }
  friend constexpr bool operator==(ErrorCode a, ErrorCode b) { return a.value_ == b.value_; }
  friend constexpr bool operator==(ErrorCode a, int32_t b) { return a.value_ == b; }

 private:
  int32_t value_ = 0;
};

}  // namespace qlv
