// The signal definition command ("log.signal.*") and the signal processing
// command ("log.sigprocess.*"): text commands whose answer parsers also read
// the signal lists and binnings a logger records into its data.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qlv/cmd/Binning.h"
#include "qlv/cmd/Cmd2Base.h"
#include "qlv/cmd/SignalDefinition.h"

namespace qlv::logger::cmd::signal {

class SignalShow_Data : public ILogCmd_Data {
 public:
  void Clear() override {
    entries.clear();
    configuration = false;
  }

  std::vector<SignalDefinition> entries;
  // Set when the list was read through "log.signal.cfg".
  bool configuration = false;
};

// Reads the signal definitions of a logger. Steps: 0 "log.signal.cfg" on
// protocol version 2 (else "log.signal.show"), 1 "log.signal.show" on
// version 2, 2 "log.signal.getRef all", 3.. one "log.signal.getRef <h>" per
// signal. Every parser visits every line; a wrong item count or an unknown
// handle is a Warning (still ok), an unreadable offset an Error.
class SignalShow_Impl2 : public Cmd_Impl2_Base<SignalShow_Data> {
 public:
  ErrorResult Init(IInterpreter* interpreter) override;
  bool BuildCommand(std::string& cmdText, unsigned step) override;
  ErrorResult ParseAnswer(const Answer& answer) override;
  ErrorResult OnEndCode(const int& code) override;

  // Braced form: lines of 2 items (handle, definition text). Replaces the list.
  ErrorResult ParseCfgAnswer(const Answer& answer);
  // Pipe form: lines of 4 items (interface, handle, key, value), one line per
  // key, consecutive lines of one handle forming one signal. Replaces the list.
  ErrorResult ParseShowAnswer(const Answer& answer);
  // Live values: lines of 5 items (handle, -, rawvalsig, cnt_seen, ts).
  ErrorResult ParseShowValuesAnswer(const Answer& answer);
  // References: lines of 3 items (-, handle, reference).
  ErrorResult ParseGetRefAllAnswer(const Answer& answer);
  ErrorResult ParseGetRefAnswer(const Answer& answer);

  uint32_t LastStep() const { return lastStep_; }
  uint32_t HandleIndex() const { return handleIndex_; }
  bool Stopped() const { return stop_; }

 private:
  bool ProtVersion2() const;

  IInterpreter* interpreter_ = nullptr;
  uint32_t lastStep_ = 0;
  uint32_t handleIndex_ = 0;
  bool stop_ = false;
};

class SignalProcessShow_Data : public ILogCmd_Data {
 public:
  void Clear() override { binnings.clear(); }

  std::vector<std::shared_ptr<types::Base_Binning>> binnings;
};

// Reads the binnings of a logger: step 0 "log.sigprocess.cfg" (handle,
// category word, definition per line), step 1 "log.sigprocess.show" (handle
// and two values per line). Refused lines are Warnings.
class SignalProcessShow_Impl2 : public Cmd_Impl2_Base<SignalProcessShow_Data> {
 public:
  ErrorResult Init(IInterpreter* interpreter) override;
  bool BuildCommand(std::string& cmdText, unsigned step) override;
  // Dispatches on the step of the latest BuildCommand; call that first.
  ErrorResult ParseAnswer(const Answer& answer) override;
  ErrorResult OnEndCode(const int& code) override;

  ErrorResult ParseCfgAnswer(const Answer& answer);
  ErrorResult ParseShowAnswer(const Answer& answer);

  uint32_t LastStep() const { return lastStep_; }

 private:
  // No step has been built yet: ParseAnswer answers an empty result.
  uint32_t lastStep_ = 0xFFFFFFFFu;
};

}  // namespace qlv::logger::cmd::signal
