#include "qlv/FailureNotes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace qlv {
namespace {

struct Notes {
  std::mutex mutex;
  std::vector<std::string> lines;
};

Notes& TheNotes() {
  static Notes* notes = new Notes;  // never destroyed: failures may be noted at exit
  return *notes;
}

}  // namespace

void NoteFailure(const std::string& line) {
  Notes& notes = TheNotes();
  std::lock_guard<std::mutex> lock(notes.mutex);
  if (notes.lines.size() >= kMaxFailureNotes) return;
  if (std::find(notes.lines.begin(), notes.lines.end(), line) != notes.lines.end()) return;
  notes.lines.push_back(line);
}

void NoteFailureFmt(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  NoteFailure(text);
}

std::vector<std::string> FailureNotes() {
  Notes& notes = TheNotes();
  std::lock_guard<std::mutex> lock(notes.mutex);
  return notes.lines;
}

std::vector<std::string> TakeFailureNotes() {
  Notes& notes = TheNotes();
  std::lock_guard<std::mutex> lock(notes.mutex);
  std::vector<std::string> lines;
  lines.swap(notes.lines);
  return lines;
}

}  // namespace qlv
