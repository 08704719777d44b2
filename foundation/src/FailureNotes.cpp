/*
 * Collects distinct failure lines for the whole process behind one mutex. NoteFailure drops a
 * repeat, keeps up to kMaxFailureNotes texts in order of arrival and beyond that stores just a
 * hash per line. The readers return the kept texts plus a closing count, and TakeFailureNotes also
 * empties the store under the same lock.
 */
#include "qlv/FailureNotes.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace qlv {
namespace {

struct Notes {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::unordered_set<size_t> more;  // hashes of the distinct lines beyond the kept ones

  // Takes no lock itself; the caller must hold the mutex.
  std::vector<std::string> Told() const {
    std::vector<std::string> told = lines;
    if (!more.empty()) told.push_back("and " + std::to_string(more.size()) + " more");
    return told;
  }
};

Notes& TheNotes() {
  static Notes* notes = new Notes;  // never destroyed: failures may be noted at exit
  return *notes;
}

}  // namespace

void NoteFailure(const std::string& line) {
  Notes& notes = TheNotes();
  std::lock_guard<std::mutex> lock(notes.mutex);
  if (std::find(notes.lines.begin(), notes.lines.end(), line) != notes.lines.end()) return;
  if (notes.lines.size() >= kMaxFailureNotes) {
    notes.more.insert(std::hash<std::string>{}(line));
    return;
  }
  notes.lines.push_back(line);
}

void NoteFailureFmt(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  // Output past 2047 characters is cut, so lines that differ only after that count as one.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  NoteFailure(text);
}

std::vector<std::string> FailureNotes() {
  Notes& notes = TheNotes();
  std::lock_guard<std::mutex> lock(notes.mutex);
  return notes.Told();
}

std::vector<std::string> TakeFailureNotes() {
  Notes& notes = TheNotes();
  std::lock_guard<std::mutex> lock(notes.mutex);
  std::vector<std::string> lines = notes.Told();
  notes.lines.clear();
  notes.more.clear();
  return lines;
}

}  // namespace qlv
