#include "qlv/cmd/Cmd2Base.h"

#include "CmdTrace.h"
#include "Results.h"

namespace qlv::logger::cmd {

ErrorResult OnUnexpectedDefault() {
  trace::Assert("0", "BaseCmd_Impl", 69);
  return ErrorResult();
}

ErrorResult OnBadEndCodeDefault(const AnswerCode& code) {
  if (code.isEnd_Ok()) trace::Assert("!Answer.Prefix().isEnd_Ok()", "BaseCmd_Impl", 79);
  const std::string text =
      "Error : Got Result " + std::to_string(static_cast<uint32_t>(code.Value())) + " to last Command!";
  trace::Info("%s", text.c_str());
  return MakeResult(kGroupCommandObj, kCodeProtocolErr, text, kSeverityError);
}

void ResetStoredResult(ErrorResult& stored) {
  stored.Reset();
  SetErr(stored, kGroupCommandObj, kCodeUndefined, std::string(), kSeverityError);
}

ErrorResult ItemCountWarning(int expected, int got, const std::string& raw, const char* unit, unsigned line) {
  const std::string text = "Error : Expected " + std::to_string(expected) + " Answer-Items, but got " +
                           std::to_string(got) + " in '" + raw + "'";
  return LineWarning(text, unit, line);
}

ErrorResult LineWarning(const std::string& text, const char* unit, unsigned line) {
  trace::Info("%s", text.c_str());
  ErrorResult r = MakeResult(kGroupCommandObj, kCodeProtocolErr, text, kSeverityWarning);
  trace::Assert("0", unit, line);
  return r;
}

}  // namespace qlv::logger::cmd
