/*
 * Feeds short texts to KeyValueParser and compares the result flag, the stored pairs or values and
 * the exact error lines with tables of expectations. Texts in braces and texts with a "V2|" head
 * fill the map, and texts in square brackets fill the list. A TraceCapture lives around each
 * table-driven parse, so the lines it holds belong to that one text. The last test reads and
 * removes values from a parsed map.
 */
#include "qlv/cmd/KeyValueParser.h"

#include <gtest/gtest.h>

#include "qlv/Trace.h"

namespace qlv::logger::cmd {
namespace {

using Map = std::map<std::string, std::string>;
using List = std::vector<std::string>;

// On failure, pairs holds what was stored before the bad place: "V2|a=1|b" fails but keeps a=1.
struct ObjectCase {
  const char* text;
  bool ok;
  Map pairs;
  List traces;  // error lines in order, each without its final "\n"
};

// Removes one line feed at most. For the input "{a=1}\n" the trace quotes the text and adds its
// own line feed, so one must remain for the comparison.
std::vector<std::string> WithoutEnd(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (std::string l : lines) {
    if (!l.empty() && l.back() == '\n') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// A key runs up to the first "=": "V2|x|a=1|" gives the key "x|a", and "a=b=c" the value "b=c".
// The first of two equal keys wins, blanks belong to the key, and one trailing comma is accepted.
TEST(KeyValueParserTest, ObjectsAndPipeForm) {
  const ObjectCase cases[] = {
      {"{}", true, {}, {}},
      {"{ }", false, {}, {"parseKey() failed, ", "parseKeyValue() failed, ", "parseObject() {} failed, "}},
      {"{a=1,a=2}", true, {{"a", "1"}}, {}},
      {"{a=1,}", true, {{"a", "1"}}, {}},
      {"{a = 1}", true, {{"a ", "1"}}, {}},
      {"{a={x=1,y=[2,3]},b=2}", true, {{"a", "{x=1,y=[2,3]}"}, {"b", "2"}}, {}},
      // One blank between a closing bracket and the comma makes the comma
      // part of the next key.
      {"{a={x=1} ,b=2}", true, {{"a", "{x=1}"}, {",b", "2"}}, {}},
      {"{a={x=1],b=2}",
       false,
       {},
       {"']' but '{' on stack, ],b=2", "parseValue() failed, {x=1],b=2", "parseKeyValue() failed, {x=1],b=2",
        "parseObject() {} failed, {x=1],b=2"}},
      {"{a=,b=2}", false, {}, {"parseValue() failed, ,b=2", "parseKeyValue() failed, ,b=2",
                               "parseObject() {} failed, ,b=2"}},
      {"{a=[1}],b=1}", false, {}, {"'}' but '[' on stack, }],b=1", "parseValue() failed, [1}],b=1",
                                    "parseKeyValue() failed, [1}],b=1", "parseObject() {} failed, [1}],b=1"}},
      {"{a={x=1}", false, {}, {"stack not emtpy, ", "parseValue() failed, {x=1", "parseKeyValue() failed, {x=1",
                               "parseObject() {} failed, {x=1"}},
      {"{a=1", false, {}, {"{} dont match, a=1"}},
      {"{a=1}\n", false, {}, {"{} dont match, a=1}\n"}},
      {"x=1", false, {}, {}},
      {"", false, {}, {}},
      {"V2|a=1|b=2|", true, {{"a", "1"}, {"b", "2"}}, {}},
      {"V2|", true, {}, {}},
      {"V2", false, {}, {}},
      {"V3|a=1|", false, {}, {}},
      {"V2x|a=1|", false, {}, {}},
      {"V2|a=1|b", false, {{"a", "1"}}, {}},
      {"V2|a=1|b=2", true, {{"a", "1"}, {"b", "2"}}, {}},
      {"V2|=x|a=|", true, {{"", "x"}, {"a", ""}}, {}},
      {"V2|a=b=c|", true, {{"a", "b=c"}}, {}},
      {"V2|x|a=1|", true, {{"x|a", "1"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The capture has to exist before the parser runs, otherwise the error lines would be missed.
    TraceCapture capture;
    KeyValueParser p(c.text);
    EXPECT_EQ(p.parse(), c.ok);
    EXPECT_EQ(p.getMap(), c.pairs);
    EXPECT_EQ(WithoutEnd(capture.Lines()), c.traces);
  }
}

// List items keep blanks behind them but lose those in front: "[a, b ,c]" gives "b ". Items read
// before an error stay in the list, as "a" does in "[a,,b]".
TEST(KeyValueParserTest, Lists) {
  struct Case {
    const char* text;
    bool ok;
    List values;
    List traces;
  } const cases[] = {
      {"[]", true, {}, {}},
      {"[ ]", false, {}, {"parseList() failed"}},
      {"[a, b ,c]", true, {"a", "b ", "c"}, {}},
      {"[a,]", true, {"a"}, {}},
      {"[a,,b]", false, {"a"}, {"parseList() failed"}},
      {"[{x=1},[2,3]]", true, {"{x=1}", "[2,3]"}, {}},
      {"[a", false, {}, {"[] dont match, a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TraceCapture capture;
    KeyValueParser p(c.text);
    EXPECT_EQ(p.parse(), c.ok);
    EXPECT_EQ(p.getList(), c.values);
    EXPECT_EQ(WithoutEnd(capture.Lines()), c.traces);
  }
}

// getValue leaves the map as it is, while takeValue removes the entry, so a second take of "a"
// yields the empty string, the same as an unknown key.
TEST(KeyValueParserTest, GetAndTakeValue) {
  KeyValueParser p("{a=1,b=2}");
  ASSERT_TRUE(p.parse());
  EXPECT_EQ(p.getValue("x"), "");
  EXPECT_EQ(p.getValue("a"), "1");
  EXPECT_EQ(p.getMap().size(), 2u);
  EXPECT_EQ(p.takeValue("a"), "1");
  EXPECT_EQ(p.takeValue("a"), "");
  EXPECT_EQ(p.getMap(), (Map{{"b", "2"}}));
}

}  // namespace
}  // namespace qlv::logger::cmd
