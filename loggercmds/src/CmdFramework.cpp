/*
 * Runs a command against an interpreter as a series of text exchanges. DoCmd() resets the command,
 * lets Init() prepare it, checks the protocol version and then alternates NextCmd(), Execute() and
 * ParseAnswer() until no further text is built or a step fails. Cmd_Impl_Base keeps the two things
 * these steps share, the stored result and the index of the next command text. A run that
 * exchanged something returns the result of its last exchange, while a run that built no text at
 * all returns the stored result.
 */
#include "qlv/cmd/CmdFramework.h"

#include "CmdTrace.h"
#include "Results.h"

namespace qlv::logger::cmd {

// Packs the three fields into one decimal number for messages: 2.5.13 becomes (2 * 100 + 5) * 1000
// + 13 = 205013.
uint32_t ProtVersion::Number() const {
  // Plain 32-bit arithmetic, done unsigned so that odd values wrap instead of
  // overflowing.
  const uint32_t m = static_cast<uint32_t>(major) * 100u + static_cast<uint32_t>(minor);
  return m * 1000u + static_cast<uint32_t>(patch);
}

// A negative field in `required` makes no demand, and a negative field in `offered` fails a demand
// made on it. The patch level is compared only if no minor version is required.
bool IsCompatible(const ProtVersion& offered, const ProtVersion& required) {
  if (required.major < 0) return true;
  if (offered.major < 0 || offered.major < required.major) return false;
  if (required.minor >= 0) return offered.minor >= 0 && offered.minor >= required.minor;
  if (required.patch < 0) return true;
  return offered.patch >= 0 && offered.patch >= required.patch;
}

const ErrorResult& IBase::GetResult() { return GetRaw()->GetResult(); }

ErrorResult IRaw1::Init(IInterpreter* /*interpreter*/) { return OkResult(); }

// Can be called repeatedly, since each run starts with Reset(). The interpreter is dereferenced as
// soon as Init() succeeds, so it must not be null unless Init() refuses null.
ErrorResult IRaw1::DoCmd(IInterpreter* interpreter) {
  std::string cmdText;
  std::vector<std::string> answerLines;
  std::string answerText;
  int n = 0;

  // Reset() has to come before Init(), because an Init() may put its own start value into the
  // stored result, as FileBase_Impl does.
  Reset();
  ErrorResult result = Init(interpreter);
  if (!result.IsOk()) {
    const auto& e = result.GetError();
    trace::Error("Error %d/%d:'%s' by Init of Cmd\n", e.GetGroup(), e.GetCode(), e.GetText());
    return result;
  }

  const ProtVersion& required = GetRequiredProtVersion();
  const ProtVersion& offered = interpreter->GetProtVersion();
  if (!IsCompatible(offered, required)) {
    std::string text = "Error Cmd '" + cmdText + "' requests Protversion " + std::to_string(required.Number()) +
                       ", Version " + std::to_string(offered.Number()) + " is available";
    SetErr(result, kGroupCommandObj, kCodeFailed, text, kSeverityError);
    trace::Level(30, 1, "%s", result.GetErrorStd().ToString().c_str());
    return result;
  }

  // Marks "no exchange yet"; every exchange replaces the result.
  {
    auto& e = result.GetErrorStd();
    e.Set(e.GetGroup(), kCodeUndefined, e.GetText(), e.GetSeverity());
  }

  while (NextCmd(cmdText)) {
    const int rc = interpreter->Execute(cmdText, answerLines, answerText);
    // Zero and above count as an answer. For negative codes other than a closed connection,
    // answerText carries the error text.
    if (rc >= 0) {
      result = ParseAnswer(answerLines);
    } else if (rc == TE_ConnectionClosed) {
      SetErr(result, kGroupCommandObj, kCodeNoConnection, "No Connection. No Cmd-Execution possible",
                kSeverityError);
      trace::Level(30, 1, "%s", "No Connection. No Cmd-Execution possible");
      SetResult(result);
    } else {
      result = OnTransportError(answerText, cmdText);
    }
    if (!result.IsOk()) {
      const auto& e = result.GetError();
      trace::Error("Error %d/%d:'%s' by Cmd '%s'\n", e.GetGroup(), e.GetCode(), e.GetText(), cmdText.c_str());
      break;
    }
    // Stops a command whose NextCmd() never returns false. n counts the earlier exchanges, so the
    // current one has already been parsed here.
    if (n >= kMaxExchanges) {
      std::string text = "Max CmdCount(" + std::to_string(n) + ") reached. Canceled Execution of Cmd '" +
                         "qlv::logger::cmd::IRaw1::DoCmd" + "'";
      SetErr(result, kGroupCommandObj, kCodeMaxInternLoop, text, kSeverityError);
      trace::Error("%s", result.GetErrorStd().ToString().c_str());
      break;
    }
    ++n;
  }

  // n is still 0 in two cases. If the code is still undefined, NextCmd() built nothing and the
  // stored result speaks for the run; commands that do their work inside BuildCmd() return their
  // outcome this way. Otherwise the first exchange failed before n was raised, and its error is
  // kept.
  if (n == 0) {
    if (result.GetError().GetCode() == kCodeUndefined) {
      result = GetResult();
      const auto& e = result.GetError();
      trace::Error("Set BaseErr %d/%d:'%s' by Cmd '%s'\n", e.GetGroup(), e.GetCode(), e.GetText(), cmdText.c_str());
    } else if (!result.IsOk()) {
      const auto& e = result.GetError();
      trace::Level(30, 1, "Keep Err %d/%d:'%s' by Cmd '%s'\n", e.GetGroup(), e.GetCode(), e.GetText(),
                   cmdText.c_str());
    }
  }
  return result;
}

// The stored result starts as an undefined error, so success has to be stored explicitly by a
// command that sends nothing.
void Cmd_Impl_Base::Reset() {
  result_.Reset();
  SetErr(result_, kGroupCommandObj, kCodeUndefined, std::string(), kSeverityError);
  index_ = 0;
}

// The index moves on only after a text was built, so BuildCmd() sees 0, 1, 2 and so on within a
// run.
bool Cmd_Impl_Base::NextCmd(std::string& cmdText) {
  const bool built = BuildCmd(cmdText, index_);
  if (built) ++index_;
  return built;
}

// Default for commands that expect no answer lines: none is success, and even one is a protocol
// error quoting the first line.
ErrorResult Cmd_Impl_Base::ParseAnswer(const std::vector<std::string>& answerLines) {
  if (answerLines.empty()) return OkResult();
  std::string text = "Error : Got unexpected " + std::to_string(answerLines.size()) +
                     " Answer-Parameters Sending Msg. [0]='" + answerLines.front() + "'";
  trace::Info("%s", text.c_str());
  return MakeResult(kGroupCommandObj, kCodeProtocolErr, text, kSeverityError);
}

// The error is stored before OnCmdError() is called, because that method returns the stored
// result.
ErrorResult Cmd_Impl_Base::OnTransportError(const std::string& answerText, const std::string& cmdText) {
  std::string text = "Error:'" + answerText + "' on Command:'" + cmdText + "'";
  SetErr(result_, kGroupCommandObj, kCodeProtocolErr, text, kSeverityError);
  return OnCmdError(answerText, cmdText);
}

ErrorResult Cmd_Impl_Base::StoreResult(const ErrorResult& result) {
  result_ = result;
  return result_;
}

ErrorResult Cmd_Impl_Base::OnCmdError(const std::string& errorText, const std::string& cmdText) {
  trace::Level(30, 1, "Error : Got Error '%s' on Cmd'%s'\n", errorText.c_str(), cmdText.c_str());
  return result_;
}

bool LogStart_Impl::BuildCmd(std::string& /*cmdText*/, unsigned /*index*/) {
  // Nothing to send to a recording; the run ends with the stored result.
  return false;
}

}  // namespace qlv::logger::cmd
