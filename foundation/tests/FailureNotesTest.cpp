#include "qlv/FailureNotes.h"

#include <gtest/gtest.h>

#include <string>

namespace qlv {
namespace {

// Kept in order, once each, the first kMaxFailureNotes only; taking them
// empties the list.
TEST(FailureNotesTest, FirstLinesKeptOnceInOrder) {
  (void)TakeFailureNotes();
  NoteFailure("'a.dlf': No such file or directory");
  NoteFailureFmt("'%s': %s", "b.dlm", "Permission denied");
  NoteFailure("'a.dlf': No such file or directory");
  EXPECT_EQ(FailureNotes(), (std::vector<std::string>{"'a.dlf': No such file or directory",
                                                      "'b.dlm': Permission denied"}));
  for (int i = 0; i < 20; ++i) NoteFailure("line " + std::to_string(i));
  const std::vector<std::string> lines = TakeFailureNotes();
  ASSERT_EQ(lines.size(), kMaxFailureNotes);
  EXPECT_EQ(lines.back(), "line " + std::to_string(kMaxFailureNotes - 3));
  EXPECT_TRUE(FailureNotes().empty());
}

}  // namespace
}  // namespace qlv
