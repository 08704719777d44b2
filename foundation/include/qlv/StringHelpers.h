// Small text helpers shared by the typed value, the bracketed text tree,
// the configuration decoder, the signal definition code and tests. Single-byte
// characters only; no encodings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qlv {

// Unsigned number conversions with C-library base detection ("0x" hex, a
// leading "0" octal, else decimal; leading blanks and a sign accepted, a
// minus negates modulo 2^64). The value is cut to the result's width
// without a range check ("300" gives 44 as uint8). Trailing text is ignored
// and a text without a number gives 0. Only a value beyond 64 bits fails:
// false, the output keeps its content, and an info line is traced.
bool ToUInt8(const std::string& text, uint8_t* result);
bool ToUInt16(const std::string& text, uint16_t* result);
bool ToUInt32(const std::string& text, uint32_t* result);
bool ToUInt64(const std::string& text, uint64_t* result);

// printf into a string of the length the text needs (no truncation).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces every occurrence of `search` by `replacement`, continuing behind
// each inserted text ("aaa", "a" -> "aa" gives "aaaaaa"). An empty search
// text leaves the text unchanged.
std::string ReplaceAll(std::string text, const std::string& search, const std::string& replacement);

// Splits a text whose first character is the separator of the rest:
// "|a|b||c|" gives a, b, c. Empty tokens between separators are kept only
// with keepEmpty; an empty last token never is.
class StringSplitter {
 public:
  StringSplitter() = default;
  StringSplitter(const std::string& text, bool keepEmpty);

  // Replaces the tokens by those of `text`; returns their count. A text of
  // at most one character gives none.
  int Split(const std::string& text);
  int Count() const { return static_cast<int>(tokens_.size()); }
  // Copy of a token; empty for an index outside 0 .. Count() - 1.
  std::string Token(int index) const;
  const std::vector<std::string>& Tokens() const { return tokens_; }
  // The splitting loop of Split over `text` (without the separator
  // character in front); leaves the stored tokens alone.
  std::vector<std::string> Tokenize(const std::string& text, char separator) const;

  bool keepEmpty = false;

 private:
  std::vector<std::string> tokens_;
};

}  // namespace qlv
