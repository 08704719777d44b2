/*
 * Checks how reply text from a logger becomes an answer object. Text goes into AnswerParser::Parse
 * in pieces of arbitrary size; an unfinished line waits in Pending() and is completed by a later
 * call. Data lines such as "[113] ..." are split into the items of an AnswerParam, while an end
 * line such as "[200] Ok" supplies the prefix code and end text. Because a parser keeps its state
 * between calls, the tests build a new one for every case. The remaining tests call the item
 * splitting and the result code tables directly.
 */
#include "qlv/cmd/Answer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qlv/Trace.h"

namespace qlv::logger::connection {
namespace {

std::vector<std::string> Items(const AnswerParam& p) { return p.Items(); }

TEST(AnswerParserTest, DataAndEndLineInOneCallOrSplit) {
  const std::string text = "[113] :a:b:c:d:e\n[200] Ok\n";
  // The splits are the whole text, 7 (just after "[113] :", inside the first line) and 16 (just
  // before its newline). In the last two cases the line is complete only once the second call
  // delivers the rest.
  for (size_t split : {text.size(), size_t{7}, size_t{16}}) {
    SCOPED_TRACE(split);
    AnswerParser parser;
    ErrorResult r1 = parser.Parse(text.substr(0, split));
    if (split < text.size()) {
      if (split == 7) {
        EXPECT_EQ(parser.Pending(), text.substr(0, 7));
      }
      // An unfinished line is no error, so the first part alone already has to return Ok.
      EXPECT_TRUE(r1.IsOk());
      EXPECT_TRUE(parser.Parse(text.substr(split)).IsOk());
    } else {
      EXPECT_TRUE(r1.IsOk());
    }
    const Answer& a = parser.GetAnswer();
    ASSERT_EQ(a.Lines().size(), 1u);
    // The count comes from the code of the line: 113 - 108 = 5.
    EXPECT_EQ(a.Lines().front().ItemCount(), 5);
    EXPECT_EQ(Items(a.Lines().front()), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(a.Prefix().Value(), 200);
    EXPECT_EQ(a.EndText(), "Ok");
    EXPECT_EQ(parser.Pending(), "");
  }
}

TEST(AnswerParserTest, LineHandling) {
  struct Case {
    const char* text;
    bool ok;
    size_t dataLines;
    int32_t endCode;
    const char* trace;  // a line that must have been traced, or ""
  } const cases[] = {
      {"[200] Ok\n\r", true, 0, 200, ""},
      {"[190] something\n[300] x\n", true, 0, -1, ""},
      {"\n[200] Ok\n", true, 0, 200, "Empty AnswerLine ignored. Current line: <[200] Ok\n>"},
      {"[abc] x\n", false, 0, -1, "AnswerLine contains invalid Prefix-Id '[abc]'-> 0"},
      {"[-5] x\n", false, 0, -1, "AnswerLine contains invalid Prefix-Id '[-5]'-> -5"},
      // An out-of-range code is invalid rather than an overflow.
      {"[99999999999] x\n", false, 0, -1, "AnswerLine contains invalid Prefix-Id '[99999999999]'-> 0"},
      // A malformed line is reported and skipped; the next line still counts.
      {"200] Ok\n[200] Ok\n", false, 0, 200, "AnswerLine does not start with '[' : '200] Ok\n[200] Ok\n'"},
      // The closing bracket is searched within the line only.
      {"[113 :a\n[200] Ok\n", false, 0, 200, "AnswerLine contains no closing bracet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TraceCapture capture;
    AnswerParser parser;
    // The result covers the whole call. One malformed line makes it fail, although a later "[200]
    // Ok" in the same text is still accepted and sets the end code to 200.
    ErrorResult r = parser.Parse(c.text);
    EXPECT_EQ(r.IsOk(), c.ok);
    if (!c.ok) {
      // The malformed rows share one error, group 7 code 4, so the table tells their causes apart
      // by the trace text.
      EXPECT_EQ(r.GetError().GetGroup(), 7);
      EXPECT_EQ(r.GetError().GetCode(), 4);
    }
    EXPECT_EQ(parser.GetAnswer().Lines().size(), c.dataLines);
    // The prefix value stays -1 when no usable end line arrived, as with "[190]", "[300]" or
    // "[abc]".
    EXPECT_EQ(parser.GetAnswer().Prefix().Value(), c.endCode);
    if (*c.trace) {
      EXPECT_TRUE(capture.Contains(c.trace)) << ::testing::PrintToString(capture.Lines());
    }
  }
}

TEST(AnswerParserTest, DataAfterEndLineIsReportedButKept) {
  TraceCapture capture;
  AnswerParser parser;
  // The call fails, yet the parser keeps both the end code 200 and the late data line, so a caller
  // that ignores the result still sees them.
  ErrorResult r = parser.Parse("[200] Ok\n[113] :a\n");
  EXPECT_FALSE(r.IsOk());
  EXPECT_STREQ(r.GetError().GetText(), "No valid end of CommandAnswer");
  EXPECT_TRUE(capture.Contains("Answer contains Data, after End-Cmd-Line '[[200] Ok\n[113] :a\n]'"));
  EXPECT_EQ(parser.GetAnswer().Prefix().Value(), 200);
  EXPECT_EQ(parser.GetAnswer().Lines().size(), 1u);
}

TEST(AnswerParamTest, SplitsByItemCount) {
  struct Case {
    int32_t code;
    const char* text;
    bool ok;
    std::vector<std::string> items;
  } const cases[] = {
      {113, ":0x00f0:name:const_volatile_string:undefined:a:b", true,
       {"0x00f0", "name", "const_volatile_string", "undefined", "a:b"}},
      {110, "|k|v", true, {"k", "v"}},
      {110, "|k|", true, {"k", ""}},
      {109, "|a|b", true, {"a", "b"}},
      {109, "|a", false, {}},
      {113, ":a:b", false, {"a"}},  // missing separators keep what was split
      {110, "", false, {}},
      {102, "|a|b", false, {"a"}},  // negative count: split until none is left
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AnswerParam p;
    // The first character of the text is the separator, ':' or '|' here. With code 113 five items
    // are due, so the fifth takes the whole remainder and "a:b" stays together.
    ErrorResult r = p.ParseDataLine(c.code, c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(r.IsOk(), c.ok);
    EXPECT_EQ(p.Items(), c.items);
    // The count depends on the code alone, not on what was found: ":a:b" under 113 yields one item
    // but still a count of 5, and 102 gives -6.
    EXPECT_EQ(p.ItemCount(), c.code - 108);
  }
  AnswerParam none;
  const char* t = "|a";
  // Code 108 means 108 - 108 = 0 items, so the text is not split and the result stays empty.
  // GetItem(0) then returns an empty string for the missing index.
  ErrorResult r = none.ParseDataLine(108, t, t + 2);
  EXPECT_TRUE(none.Items().empty());
  EXPECT_TRUE(r.IsEmpty());
  EXPECT_EQ(none.GetItem(0), "");
}

TEST(AnswerParamTest, EmptyLineTextIsReportedAndStillAppended) {
  TraceCapture capture;
  AnswerParser parser;
  (void)parser.Parse("[110]\n");
  // The line counts as data although it has no items. Its item count of 2 comes from 110 - 108, so
  // code that walks the items must use the size of Items() instead.
  ASSERT_EQ(parser.GetAnswer().Lines().size(), 1u);
  EXPECT_EQ(parser.GetAnswer().Lines().front().ItemCount(), 2);
  EXPECT_TRUE(parser.GetAnswer().Lines().front().Items().empty());
  EXPECT_TRUE(capture.Contains("Parameter contains empty DataString"));
}

TEST(ResultCodeTest, TextsAndClasses) {
  EXPECT_STREQ(ResultCodeText(201), "Ok (No Update necessary)");
  EXPECT_STREQ(ResultCodeText(403), "Unknown");
  EXPECT_STREQ(ResultCodeText(0), "Unknown");
  // -1 has a text of its own because it is also the prefix value of an answer without an end line.
  EXPECT_STREQ(ResultCodeText(-1), "Undefined");
  // The pairs sit on the edges of the ranges: 299 and 599 are still class 3, 300 and 600 are not,
  // and 119 is class 1 while 120 falls in a gap. Codes outside the ranges give -2.
  const std::pair<int32_t, int> classes[] = {{299, 3}, {599, 3}, {300, -2}, {600, -2}, {119, 1},
                                             {120, -2}, {180, 2}, {99, -2}, {-200, -2}};
  for (auto [code, cls] : classes) EXPECT_EQ(ResultCodeClass(code), cls) << code;
  EXPECT_TRUE(AnswerCode(200).isEnd_Ok());
  EXPECT_FALSE(AnswerCode(400).isEnd_Ok());
}

}  // namespace
}  // namespace qlv::logger::connection
