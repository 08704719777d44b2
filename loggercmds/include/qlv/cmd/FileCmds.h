// The two file commands the converter runs against the logger-control object
// of a recording (ILoggerCtrlFile).
//
// Both do their work while the framework asks them for their first command
// text and then answer that there is none, so no text ever reaches the
// interpreter; the run's result is the command's stored result, so a failed
// start reaches the caller of ExecuteCommand.
//
// FileRead: starts reading; Count -1 reads continuously to the end of the
//   data, any other value reads that many further messages (step mode).
// FileState: asks, in this order, IsBusy, GetReadState (which may stop a
//   reader that has finished and set the read state to 0), IsIdle and
//   IsEndOfData, and keeps the four answers.
#pragma once

#include <cstdint>
#include <string>

#include <boost/noncopyable.hpp>

#include "qlv/cmd/CmdFramework.h"

namespace qlv {
class ILoggerCtrlFile;
}

namespace qlv::logger::cmd {

class FileBase_Impl : public virtual Cmd_Impl_Base {
 public:
  // Stores success and binds the interpreter as logger-control object; an
  // interpreter that is none fails with group 5, code 1.
  ErrorResult Init(IInterpreter* interpreter) override;
  // Valid only while the logger-control object of the last run lives.
  virtual ILoggerCtrlFile* GetCtrlFile() { return ctrl_; }

 protected:
  ILoggerCtrlFile* ctrl_ = nullptr;
};

class FileRead_Impl : public FileBase_Impl, public Depends_ProtVers<1, 0> {
 public:
  static constexpr int64_t kReadAll = -1;

  ErrorResult Init(IInterpreter* interpreter) override;
  bool BuildCmd(std::string& cmdText, unsigned index) override;

  // Messages to read; kReadAll starts continuous reading. Set before a run.
  int64_t Count = kReadAll;
  // Success after Init; the failure of the last start when it failed.
  ErrorResult LastStartResult;
};

class FileState_Impl : public FileBase_Impl, public Depends_ProtVers<1, 0> {
 public:
  bool BuildCmd(std::string& cmdText, unsigned index) override;

  // Outputs of the last run.
  uint32_t State = 0xFFFFFFFFu;  // read state: -1 not connected, 0 idle, 4 reading
  bool EndOfData = false;
  bool Idle = false;
  bool Busy = false;
};

class FileRead final : public CmdBase<FileRead_Impl>, private boost::noncopyable {};
class FileState final : public CmdBase<FileState_Impl>, private boost::noncopyable {};

}  // namespace qlv::logger::cmd
