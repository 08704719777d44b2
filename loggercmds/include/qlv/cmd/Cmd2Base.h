// Second-generation (text) commands.
//
// A text command produces command texts step by step; each is answered by
// answer lines (Answer.h). Cmd_Impl2_Base<T> is the base of the property,
// signal and signal-processing commands; T is the data object that receives
// what the command reads. The data object belongs to the command's creator:
// the command only points to it and never destroys it.
//
// This system has no runner for these commands and sends no text; the
// recorded configuration decoder uses their answer parsers.
#pragma once

#include <cstdint>
#include <string>

#include "qlv/ErrorResult.h"
#include "qlv/cmd/Answer.h"
#include "qlv/cmd/CmdFramework.h"

namespace qlv::logger::cmd {

// Base of data types used polymorphically.
class ILogCmd_Data {
 public:
  virtual ~ILogCmd_Data() = default;
  virtual void Clear() = 0;
};

class IRaw2 {
 public:
  virtual void Reset() = 0;
  virtual ErrorResult Init(IInterpreter* interpreter) = 0;
  virtual bool NextCmd(std::string& cmdText) = 0;
  virtual ErrorResult ParseAnswer(const Answer& answer) = 0;
  virtual ErrorResult OnEndCode(const int& code) = 0;
  virtual void SetResult(const ErrorResult& result) = 0;
  virtual const ErrorResult& GetResult() = 0;
  // An operation nothing in this system calls; every command answers false.
  virtual bool IsAsync() = 0;

 protected:
  ~IRaw2() = default;
};

// Reports an assertion and returns an empty (not ok) result.
ErrorResult OnUnexpectedDefault();
// "Error : Got Result <code> to last Command!" as a ProtocollErr failure; an
// ok code is reported as an assertion first.
ErrorResult OnBadEndCodeDefault(const AnswerCode& code);
// Drops the stored result's error object and stores "Undefined"
// (group 7, code -2, severity 2).
void ResetStoredResult(ErrorResult& stored);

template <class T>
class Cmd_Impl2_Base : public IRaw2 {
 public:
  Cmd_Impl2_Base() = default;
  virtual ~Cmd_Impl2_Base() = default;
  Cmd_Impl2_Base(const Cmd_Impl2_Base&) = delete;
  Cmd_Impl2_Base& operator=(const Cmd_Impl2_Base&) = delete;

  // REQUIRES: the data pointer is set.
  void Reset() override {
    step_ = 0;
    data_->Clear();
    ResetStoredResult(result_);
  }
  bool NextCmd(std::string& cmdText) override {
    const bool built = BuildCommand(cmdText, step_);
    if (built) ++step_;
    return built;
  }
  void SetResult(const ErrorResult& result) override { result_ = result; }
  const ErrorResult& GetResult() override { return result_; }
  bool IsAsync() override { return false; }

  virtual bool BuildCommand(std::string& cmdText, unsigned step) = 0;
  virtual ErrorResult OnUnexpected(const Answer& /*answer*/) { return OnUnexpectedDefault(); }
  virtual ErrorResult OnBadEndCode(const AnswerCode& code) { return OnBadEndCodeDefault(code); }
  // Lets a command connect itself to the data object once the pointer is set.
  virtual void BindData() {}

  // The creator's data object; null until the creator sets it.
  void SetData(T* data) { data_ = data; }
  T* Data() const { return data_; }
  uint32_t Step() const { return step_; }

 protected:
  T* data_ = nullptr;
  uint32_t step_ = 0;
  ErrorResult result_;
};

}  // namespace qlv::logger::cmd
