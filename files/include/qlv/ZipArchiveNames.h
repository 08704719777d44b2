// Name rules shared by the zip archive reader and writer and the info file:
// names read from recordings use '/' between folders and must stay inside
// the folder they are resolved against.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace qlv::Files {

// Every '\' becomes '/'.
inline std::string ToForwardSlashes(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

// True for a non-empty relative name without a drive prefix ("C:") and
// without a ".." component; such a name, joined to a folder, stays inside
// it. Expects '/' as the separator (see ToForwardSlashes).
inline bool IsContainedName(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  for (;;) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII case-insensitive equality.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// ASCII case-insensitive test of a name's end ("rec.DLF" ends with ".dlf").
inline bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}

}  // namespace qlv::Files
