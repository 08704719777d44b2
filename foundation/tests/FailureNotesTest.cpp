#include "qlv/FailureNotes.h"

#include <gtest/gtest.h>

#include <string>

namespace qlv {
namespace {

// Kept in order, once each, the first kMaxFailureNotes; the distinct lines
// beyond them counted in a last line; taking them empties the list.
TEST(FailureNotesTest, FirstLinesKeptOnceInOrder) {
  (void)TakeFailureNotes();
  NoteFailure("'a.dlf': No such file or directory");
  NoteFailureFmt("'%s': %s", "b.dlm", "Permission denied");
  NoteFailure("'a.dlf': No such file or directory");
  EXPECT_EQ(FailureNotes(), (std::vector<std::string>{"'a.dlf': No such file or directory",
                                                      "'b.dlm': Permission denied"}));
  for (int i = 0; i < 20; ++i) NoteFailure("line " + std::to_string(i));
  NoteFailure("line 19");  // beyond the kept ones too, a line counts once
  NoteFailure("line 0");
  const std::vector<std::string> lines = TakeFailureNotes();
  ASSERT_EQ(lines.size(), kMaxFailureNotes + 1);
  EXPECT_EQ(lines[kMaxFailureNotes - 1], "line " + std::to_string(kMaxFailureNotes - 3));
  EXPECT_EQ(lines.back(), "and " + std::to_string(22 - kMaxFailureNotes) + " more");
  EXPECT_TRUE(FailureNotes().empty());
  NoteFailure("again");
  EXPECT_EQ(TakeFailureNotes(), std::vector<std::string>{"again"});
}

}  // namespace
}  // namespace qlv
