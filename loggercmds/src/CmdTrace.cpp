/*
 * Renders printf-style trace calls into finished strings and hands them to the process-wide trace
 * log. The text is passed on as the argument of "%s", so a percent sign in recorded data is not
 * read as a format a second time. Assertions, dumps and call stacks need no rendering and go
 * straight through.
 */
#include "CmdTrace.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "qlv/Trace.h"

namespace qlv::logger::cmd::trace {

namespace {

// Formats into a string so that one variadic front end can feed the trace
// log's own variadic calls.
std::string Format(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
std::string Format(const char* fmt, va_list args) {
  char small[512];
  va_list copy;
  // The first pass uses up the copy, which leaves `args` intact for a second pass with a larger
  // buffer.
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return std::string();
  // n leaves out the terminating zero: 511 characters still fit, 512 take the second pass with 513
  // bytes.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), fmt, args);
  return std::string(big.data(), static_cast<size_t>(n));
}

}  // namespace

void Error(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = Format(fmt, args);
  va_end(args);
  GetTrace().TraceError("%s", text.c_str());
}

void Info(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = Format(fmt, args);
  va_end(args);
  GetTrace().TraceInfo("%s", text.c_str());
}

void Level(int level, uint32_t groupMask, const char* fmt, ...) {
  // Tested first so that a disabled level costs no formatting.
  if (!CXTrace::LevelEnabled(level, groupMask)) return;
  va_list args;
  va_start(args, fmt);
  const std::string text = Format(fmt, args);
  va_end(args);
  GetTrace().TraceLevel(level, groupMask, "%s", text.c_str());
}

void Assert(const char* expression, const char* unit, unsigned line) { AssertReport(expression, unit, line); }

void Dump(const uint8_t* data, uint32_t length, const char* title) { GetTrace().Dump(data, length, title); }

void Callstack() { GetTrace().ShowCallstack(); }

}  // namespace qlv::logger::cmd::trace
