// Command framework: command objects run against an interpreter.
//
// A command has three faces:
//   IBase  the public object a program creates and hands over (CmdBase<T>);
//   IRaw   the raw face the logger-control object asks what kind of command
//          it holds (IRawCompatOld for first-generation commands);
//   IRaw1  the implementation that builds command texts and parses their
//          answers (on top of Cmd_Impl_Base).
// IRaw1::DoCmd runs a command once: Reset, Init, the protocol-version check
// and then exchanges (next text, Execute, parse) until the command has no
// further text, an exchange fails or the exchange limit is reached.
//
// Commands and interpreters are used by one thread at a time; nothing here
// takes a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qlv/ErrorResult.h"

namespace qlv::logger::cmd {

using qlv::ErrorResult;

// A protocol version. In a requirement -1 in any place means "any".
struct ProtVersion {
  int32_t major = -1;
  int32_t minor = -1;
  int32_t patch = -1;

  // (major * 100 + minor) * 1000 + patch in 32-bit arithmetic, as unsigned:
  // {1, 0, -1} gives 99999, {2, 0, 0} gives 200000.
  uint32_t Number() const;
};

// Whether an interpreter offering `offered` satisfies `required`. Each place
// is compared on its own: {2, 0, 0} does not satisfy {1, 5, 0}.
bool IsCompatible(const ProtVersion& offered, const ProtVersion& required);

// Negative results of IInterpreter::Execute and SendRaw.
enum TransportError : int {
  TE_TimeOut = -10,
  TE_Connection = -11,
  TE_TCP = -12,
  TE_Command = -13,
  TE_ConnectionFailed = -20,
  TE_DataConnectionFailed = -21,
  TE_UpdateConnectionFailed = -22,
  TE_Internal = -23,
  TE_ConnectionClosed = -24,
  TE_DataConnectionClosed = -25,
  TE_UpdateConnectionClosed = -26,
  TE_Winsock = -27,
  TE_Data = -28,
  TE_DataAfterLmit = -30,
  TE_FragmentedMessage = -31,
  TE_InvalidProtversion = -40,
};

class IInterpreterBase {
 protected:
  ~IInterpreterBase() = default;
};

// The executor a command runs against.
class IInterpreter : public IInterpreterBase {
 public:
  // The raw-command generation this interpreter executes.
  virtual int GetRawVersion() = 0;
  virtual ~IInterpreter() = default;
  // Sends raw bytes; nothing in this system calls it.
  virtual int SendRaw(const void* data, uint32_t length) = 0;
  // Sends one command text and fills the answer lines and the answer text.
  // Non-negative when the logger answered, a TransportError otherwise.
  virtual int Execute(const std::string& cmdText, std::vector<std::string>& answerLines, std::string& answerText) = 0;
  virtual const ProtVersion& GetProtVersion() = 0;
};

class IRaw1;
class IRaw2;

// The raw face of a command.
class IRaw {
 public:
  virtual ~IRaw() = default;
  virtual const ErrorResult& GetResult() = 0;
  virtual bool SupportsRawVersion(int rawVersion) = 0;
  virtual IRaw1* GetRaw1() = 0;
  // Two further accessors; nothing in this system calls them.
  virtual IRaw2* GetRaw2() = 0;
  virtual void* GetRawExt() = 0;
};

// The public command face. Command objects are destroyed through their own
// type, never through IBase.
class IBase {
 public:
  virtual IRaw* GetRaw() = 0;
  // The command's stored result (that of its raw face).
  virtual const ErrorResult& GetResult();

 protected:
  ~IBase() = default;
};

class Depends_ProtVers_Base {
 public:
  virtual ~Depends_ProtVers_Base() = default;
  virtual const ProtVersion& GetRequiredProtVersion() const = 0;
};

// Requires {Major, Minor, -1}.
template <int Major, int Minor>
class Depends_ProtVers : public virtual Depends_ProtVers_Base {
 public:
  const ProtVersion& GetRequiredProtVersion() const override {
    static const ProtVersion kRequired{Major, Minor, -1};
    return kRequired;
  }
};

// A command of the first generation.
class IRaw1 : public virtual Depends_ProtVers_Base {
 public:
  virtual void Reset() = 0;
  // Default: success (group 7, code 0).
  virtual ErrorResult Init(IInterpreter* interpreter);
  // Writes the next command text; false when there is none.
  virtual bool NextCmd(std::string& cmdText) = 0;
  virtual ErrorResult ParseAnswer(const std::vector<std::string>& answerLines) = 0;
  // The interpreter failed to execute cmdText; answerText is what it left.
  virtual ErrorResult OnTransportError(const std::string& answerText, const std::string& cmdText) = 0;
  virtual void SetResult(const ErrorResult& result) = 0;
  virtual const ErrorResult& GetResult() = 0;
  // Default false: the command needs a connected logger.
  virtual bool NoConnectionNeeded() { return false; }

  // Runs the command once against the interpreter. A command that sends no
  // text ends with its own stored result, so what it did while building its
  // first text (a failed start, say) is the result of the run.
  // REQUIRES: interpreter is not null (Init may refuse it first).
  ErrorResult DoCmd(IInterpreter* interpreter);

  // The most exchanges DoCmd runs beyond the first before it gives up.
  static constexpr int kMaxExchanges = 1000;
};

// The raw adapter of a first-generation command. Does not own the command.
class IRawCompatOld : public IRaw {
 public:
  explicit IRawCompatOld(IRaw1* raw1) : raw1_(raw1) {}
  const ErrorResult& GetResult() override { return raw1_->GetResult(); }
  bool SupportsRawVersion(int rawVersion) override { return rawVersion == 1; }
  IRaw1* GetRaw1() override { return raw1_; }
  IRaw2* GetRaw2() override { return nullptr; }
  void* GetRawExt() override { return nullptr; }

 private:
  IRaw1* raw1_;
};

// The implementation base of first-generation commands. A concrete command
// also derives from a Depends_ProtVers<...>, which supplies the requirement.
class Cmd_Impl_Base : public virtual IRaw1 {
 public:
  Cmd_Impl_Base() = default;
  ~Cmd_Impl_Base() override = default;
  Cmd_Impl_Base(const Cmd_Impl_Base&) = delete;
  Cmd_Impl_Base& operator=(const Cmd_Impl_Base&) = delete;

  // Drops the stored result's error object (copies handed out keep theirs),
  // stores "Undefined" (group 7, code -2) and sets the index to 0.
  void Reset() override;
  bool NextCmd(std::string& cmdText) override;
  // Default: an answer without lines is a success.
  ErrorResult ParseAnswer(const std::vector<std::string>& answerLines) override;
  ErrorResult OnTransportError(const std::string& answerText, const std::string& cmdText) override;
  void SetResult(const ErrorResult& result) override { result_ = result; }
  const ErrorResult& GetResult() override { return result_; }

  virtual ErrorResult StoreResult(const ErrorResult& result);
  virtual ErrorResult OnCmdError(const std::string& errorText, const std::string& cmdText);
  // Writes command text number index (from 0); false when there is none.
  virtual bool BuildCmd(std::string& cmdText, unsigned index) = 0;

  uint32_t Index() const { return index_; }

 protected:
  // The stored result, for commands that set it in place.
  ErrorResult& StoredResult() { return result_; }

 private:
  uint32_t index_ = 0;
  ErrorResult result_;
};

// The public command object over an implementation T (a Cmd_Impl_Base).
// Creates the implementation and its raw adapter together and deletes both
// together. Not copyable. The public commands derived from it are final, as
// nothing destroys them through a base.
template <class T>
class CmdBase : public IBase {
 public:
  CmdBase() : impl_(std::make_unique<T>()), raw_(std::make_unique<IRawCompatOld>(impl_.get())) {}
  ~CmdBase() = default;
  CmdBase(const CmdBase&) = delete;
  CmdBase& operator=(const CmdBase&) = delete;

  IRaw* GetRaw() override { return raw_.get(); }

  // The implementation, with the command's parameters and outputs.
  T& Impl() { return *impl_; }
  const T& Impl() const { return *impl_; }
  T* operator->() { return impl_.get(); }

 private:
  // Declared in this order so that the adapter goes first.
  std::unique_ptr<T> impl_;
  std::unique_ptr<IRaw> raw_;
};

// The log-start command. A recording has no log to start: its logger-control
// object recognises this command by its type and starts reading instead.
class LogStart_Impl : public Cmd_Impl_Base, public Depends_ProtVers<1, 0> {
 public:
  bool BuildCmd(std::string& cmdText, unsigned index) override;
};

class LogStart final : public CmdBase<LogStart_Impl> {};

}  // namespace qlv::logger::cmd
