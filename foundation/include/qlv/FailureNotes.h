// Why something failed, for the user.
//
// A failure deep in the system (a data part that cannot be opened, an
// archive member that cannot be extracted, an output that cannot be
// created) often reaches the program only as an error number whose text
// hides the cause. The place that knows the cause records one line here,
// naming the file and the reason ("'/rec/rec_002.dlf': No such file or
// directory"); the program prints the recorded lines after its own failure
// line, on standard error.
//
// Thread-safe. Lines are kept in the order recorded; a line equal to one
// already recorded is not kept twice, and at most kMaxFailureNotes are kept
// (the first ones: the first failure is the cause of the later ones). The
// lines recorded beyond them are counted, each once, and told as a last line
// "and N more".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qlv {

inline constexpr size_t kMaxFailureNotes = 8;

void NoteFailure(const std::string& line);
void NoteFailureFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The lines recorded so far (with "and N more" when more were recorded);
// TakeFailureNotes also forgets them.
std::vector<std::string> FailureNotes();
std::vector<std::string> TakeFailureNotes();

}  // namespace qlv
