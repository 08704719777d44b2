// Helpers for filling result objects the way the command library reports.
#pragma once

#include <string>

#include "qlv/ErrorResult.h"

namespace qlv::logger::cmd {

using qlv::ErrorResult;

// Codes of the groups the command library reports in (the groups and
// severities themselves are the foundation's kGroup... and kSeverity...).
inline constexpr int32_t kCodeAssertion = 1;       // SystemDesign
inline constexpr int32_t kCodeMaxInternLoop = 1;   // CommandObj
inline constexpr int32_t kCodeFailed = 2;          // CommandObj
inline constexpr int32_t kCodeProtocolErr = 4;     // CommandObj
inline constexpr int32_t kCodeNoConnection = 6;    // CommandObj

// Sets the result's (possibly shared) error object.
inline void SetErr(ErrorResult& r, int32_t group, int32_t code, const std::string& text, int32_t severity) {
  r.GetErrorStd().Set(group, code, text, severity);
}

inline ErrorResult MakeResult(int32_t group, int32_t code, const std::string& text, int32_t severity) {
  ErrorResult r;
  SetErr(r, group, code, text, severity);
  return r;
}

// The success of the command library: group 7, code 0, no text, severity 2.
inline ErrorResult OkResult() { return MakeResult(kGroupCommandObj, 0, std::string(), kSeverityError); }

// "Error : Expected N Answer-Items, but got n in '<raw>'": an information
// line, a Warning result (still ok) and an assertion report.
ErrorResult ItemCountWarning(int expected, int got, const std::string& raw, const char* unit, unsigned line);
// The same three steps for any text: information line, Warning result
// (group 7, code 4), assertion report "0".
ErrorResult LineWarning(const std::string& text, const char* unit, unsigned line);

}  // namespace qlv::logger::cmd
