#include "qlv/cmd/Cmd2Base.h"

#include "CmdTrace.h"
#include "Results.h"

namespace qlv::logger::cmd {

namespace {

// The unit and lines that the trace lines of the two assertions below show
// ("Assert:'0' BaseCmd_Impl:69"). They are part of those lines' texts, not
// positions in this file.
constexpr const char* kAssertUnit = "BaseCmd_Impl";
constexpr unsigned kUnexpectedAnswerLine = 69;
constexpr unsigned kBadEndCodeLine = 79;

}  // namespace

ErrorResult OnUnexpectedDefault() {
  trace::Assert("0", kAssertUnit, kUnexpectedAnswerLine);
  return ErrorResult();
}

ErrorResult OnBadEndCodeDefault(const AnswerCode& code) {
  if (code.isEnd_Ok()) trace::Assert("!Answer.Prefix().isEnd_Ok()", kAssertUnit, kBadEndCodeLine);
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
