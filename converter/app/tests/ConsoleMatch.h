// Console and trace comparison for the end-to-end tests: patterns in which
// '*' matches any run of characters, and line lists compared pattern by
// pattern with a readable report.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace qlv::app_test {

// '*' matches any run of characters, everything else itself.
inline bool GlobMatch(const char* pattern, const char* text) {
  if (*pattern == '\0') return *text == '\0';
  if (*pattern == '*') {
    for (const char* t = text;; ++t) {
      if (GlobMatch(pattern + 1, t)) return true;
      if (*t == '\0') return false;
    }
  }
  return *text != '\0' && *pattern == *text && GlobMatch(pattern + 1, text + 1);
}

// Line by line; on a difference, both lists in full with the first
// difference marked.
inline void ExpectLinesMatch(const std::vector<std::string>& actual, const std::vector<std::string>& patterns) {
  size_t first = 0;
  while (first < actual.size() && first < patterns.size() && GlobMatch(patterns[first].c_str(), actual[first].c_str()))
    ++first;
  if (first == actual.size() && first == patterns.size()) return;
  std::ostringstream report;
  report << "first difference at line " << first << "\n--- expected (" << patterns.size() << ")\n";
  for (size_t i = 0; i < patterns.size(); ++i) report << (i == first ? "> " : "  ") << patterns[i] << "\n";
  report << "--- actual (" << actual.size() << ")\n";
  for (size_t i = 0; i < actual.size(); ++i) report << (i == first ? "> " : "  ") << actual[i] << "\n";
  ADD_FAILURE() << report.str();
}

}  // namespace qlv::app_test
