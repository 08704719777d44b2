/*
 * Turns text into unsigned integers, builds printf-style strings, replaces substrings and cuts
 * separated lists into tokens. The integer converters share one template, which parses at 64 bits
 * and then narrows. A splitter takes its separator from the first character of the text it is
 * given and holds the tokens until the next Split.
 */
#include "qlv/StringHelpers.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "qlv/Trace.h"

namespace qlv {

namespace {

// strtoull with base 0; false (and a trace line) only on a range error.
bool Convert(const std::string& text, uint64_t* value) {
  // strtoull leaves errno alone on success, so a stale error from an earlier call would otherwise
  // read as a failure here.
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), nullptr, 0);
  const int err = errno;
  if (err != 0) {
    GetTrace().TraceInfo("Error converting '%s' to number %" PRIu64 " err=%d)\n", text.c_str(),
                         static_cast<uint64_t>(v), err);
    return false;
  }
  *value = static_cast<uint64_t>(v);
  return true;
}

// On failure *result keeps its old value. "0x1FF" parses to 511, and a uint8_t result then gets
// 255.
template <typename T>
bool ConvertTo(const std::string& text, T* result) {
  uint64_t v = 0;
  if (!Convert(text, &v)) return false;
  *result = static_cast<T>(v);  // cut to the width, as documented
  return true;
}

}  // namespace

bool ToUInt8(const std::string& text, uint8_t* result) { return ConvertTo(text, result); }
bool ToUInt16(const std::string& text, uint16_t* result) { return ConvertTo(text, result); }
bool ToUInt32(const std::string& text, uint32_t* result) { return ConvertTo(text, result); }
bool ToUInt64(const std::string& text, uint64_t* result) { return ConvertTo(text, result); }

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring consumes the argument list, so the first pass runs on a copy and leaves args for the
  // second.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    // vsnprintf also writes a terminating null: room for it is added here and trimmed after the
    // write.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
  }
  va_end(args);
  return out;
}

std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement) {
  // An empty search matches at every position, so the loop would never end.
  if (search.empty()) return text;
  size_t pos = 0;
  while ((pos = text.find(search, pos)) != std::string::npos) {
    text.replace(pos, search.size(), replacement);
    pos += replacement.size();  // inserted text is never searched again
  }
  return text;
}

StringSplitter::StringSplitter(const std::string& text, bool keep) : keepEmpty(keep) { Split(text); }

int StringSplitter::Split(const std::string& text) {
  tokens_.clear();
  if (text.size() <= 1) return 0;
  tokens_ = Tokenize(text.substr(1), text[0]);
  return Count();
}

std::string StringSplitter::Token(int index) const {
  if (index < 0 || index >= Count()) return std::string();
  return tokens_[static_cast<size_t>(index)];
}

// With keepEmpty, "a,,b," gives "a", "" and "b": nothing is added after a final separator.
std::vector<std::string> StringSplitter::Tokenize(const std::string& text, char separator) const {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t sep = text.find(separator); sep != std::string::npos; sep = text.find(separator, start)) {
    if (sep > start) {
      out.push_back(text.substr(start, sep - start));
    } else if (keepEmpty) {
      out.emplace_back();
    }
    start = sep + 1;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

}  // namespace qlv
