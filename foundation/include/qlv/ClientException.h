// Internal faults that the code treats as impossible (a property read
// before it was set, a reader built over a message of the wrong kind) are
// thrown as CClientException. Neither class derives from std::exception:
// only catch-all handlers catch them.
#pragma once

#include <cstdint>
#include <string>

namespace qlv {

class CExceptionBase {
 public:
  // `file` is a static text (usually __FILE_NAME__) that is not copied.
  CExceptionBase(const char* file, int32_t line) : file_(file ? file : ""), line_(line) {}
  CExceptionBase(const CExceptionBase&) = default;
  CExceptionBase& operator=(const CExceptionBase&) = default;
  virtual ~CExceptionBase() = default;

  // "[file:line]", cut to 199 characters. The text lives in this object and
  // stays valid until the next GetText on it or its destruction; it is never
  // shared with another object or thread.
  virtual const char* GetText() const;

  const char* File() const { return file_; }
  int32_t Line() const { return line_; }

 protected:
  static constexpr size_t kTextSize = 200;
  mutable char text_[kTextSize] = {};

 private:
  const char* file_;
  int32_t line_;
};

class CClientException : public CExceptionBase {
 public:
  // The message is copied.
  CClientException(const char* file, int32_t line, const char* message, int32_t code)
      : CExceptionBase(file, line), message_(message ? message : ""), code_(code) {}
  CClientException(const CClientException&) = default;
  CClientException& operator=(const CClientException&) = default;
  ~CClientException() override = default;

  // "[file:line] message", cut to 199 characters (see CExceptionBase).
  const char* GetText() const override;
  virtual int32_t GetCode() const { return code_; }
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
  int32_t code_;
};

}  // namespace qlv

// Throws a CClientException with the current source file name and line and
// code 0, as every throw of this kind in the system does.
#define QLV_THROW_CLIENT(message) throw ::qlv::CClientException(__FILE_NAME__, __LINE__, (message), 0)
