/*
 * Pins down the edge behaviour of the string helpers: number parsing, formatting, replacing and
 * splitting. The conversions return a success flag and write through a pointer, so the tests check
 * both. StringSplitter keeps the tokens of its last Split for Count, Tokens and Token, which makes
 * the order of calls matter there.
 */
#include "qlv/StringHelpers.h"

#include <gtest/gtest.h>

#include "qlv/Trace.h"

namespace qlv {
namespace {

TEST(StringHelpersTest, NumberConversionsCutToWidth) {
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  EXPECT_TRUE(ToUInt8("300", &u8));
  // The value is cut to its low byte and still counts as success: 300 - 256 = 44.
  EXPECT_EQ(u8, 44);
  EXPECT_TRUE(ToUInt8("010", &u8));
  // A leading zero selects octal, so 010 gives 8.
  EXPECT_EQ(u8, 8);
  EXPECT_TRUE(ToUInt16("0x1FFFF", &u16));
  EXPECT_EQ(u16, 65535);
  EXPECT_TRUE(ToUInt32(" 42", &u32));
  EXPECT_EQ(u32, 42u);
  EXPECT_TRUE(ToUInt32("-1", &u32));
  // The minus sign wraps in 64 bits, and the low 32 bits are then all ones.
  EXPECT_EQ(u32, 4294967295u);
  EXPECT_TRUE(ToUInt32("12abc", &u32));
  EXPECT_EQ(u32, 12u);
  // Text without digits also succeeds and gives 0, so a true result does not prove that a number
  // was present.
  EXPECT_TRUE(ToUInt32("none", &u32));
  EXPECT_EQ(u32, 0u);
  EXPECT_TRUE(ToUInt64("18446744073709551615", &u64));
  EXPECT_EQ(u64, 18446744073709551615ull);
}

TEST(StringHelpersTest, OverflowFailsKeepsOutputAndTraces) {
  TraceCapture cap;
  uint64_t u64 = 7;
  EXPECT_FALSE(ToUInt64("18446744073709551616", &u64));
  EXPECT_EQ(u64, 7u);
  uint8_t u8 = 9;
  // Failure depends on the 64-bit range, not on the target's width: 2^64 fails here, while 300
  // passed for the same type.
  EXPECT_FALSE(ToUInt8("0x10000000000000000", &u8));
  EXPECT_EQ(u8, 9);
  EXPECT_EQ(cap.Lines(),
            (std::vector<std::string>{"Error converting '18446744073709551616' to number 18446744073709551615 err=" +
                                          std::to_string(ERANGE) + ")\n",
                                      "Error converting '0x10000000000000000' to number 18446744073709551615 err=" +
                                          std::to_string(ERANGE) + ")\n"}));
}

// The text is as long as it needs to be: nothing is cut at a buffer size.
TEST(StringHelpersTest, FormatWholeText) {
  EXPECT_EQ(Format("%s", ""), "");
  EXPECT_EQ(Format("%02X-%u-%s", 10u, 7u, "x"), "0A-7-x");
  const std::string longText(5000, 'z');
  EXPECT_EQ(Format("<%s>", longText.c_str()), "<" + longText + ">");
}

TEST(StringHelpersTest, ReplaceAll) {
  EXPECT_EQ(ReplaceAll("a b  c", " ", "_"), "a_b__c");
  EXPECT_EQ(ReplaceAll("abc", "x", "y"), "abc");
  // Inserted text is not searched again, otherwise a replacement containing the search text would
  // grow without end.
  EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(ReplaceAll("abab", "ab", ""), "");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

TEST(StringHelpersTest, SplitTable) {
  struct Case {
    const char* text;
    bool keepEmpty;
    std::vector<std::string> tokens;
  } cases[] = {
      {"|a|b||c|", false, {"a", "b", "c"}},
      {"|a|b||c|", true, {"a", "b", "", "c"}},
      {",x", false, {"x"}},
      {"ab", false, {"b"}},
      {"|", false, {}},
      {"", false, {}},
      {";;", false, {}},
      {";;", true, {""}},
      {"|||", true, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.keepEmpty ? " keep" : ""));
    // The first character of the text is the delimiter, so "ab" splits at 'a' and leaves "b". A
    // closing delimiter adds no token: ";;" with keepEmpty gives one empty token, not two.
    StringSplitter s(c.text, c.keepEmpty);
    EXPECT_EQ(s.Count(), static_cast<int>(c.tokens.size()));
    EXPECT_EQ(s.Tokens(), c.tokens);
  }
}

TEST(StringHelpersTest, TokenOutOfRangeAndResplit) {
  StringSplitter s;
  EXPECT_EQ(s.Split("|a|b||c|"), 3);
  EXPECT_EQ(s.Token(2), "c");
  EXPECT_EQ(s.Token(3), "");
  // An index outside the range reads as "", just like a kept empty token; Count tells them apart.
  EXPECT_EQ(s.Token(-1), "");
  EXPECT_EQ(s.Split("/x"), 1);
  EXPECT_EQ(s.Token(0), "x");
  EXPECT_EQ(s.Token(1), "");
  // Tokenize leaves the stored tokens alone.
  EXPECT_EQ(s.Tokenize("p q", ' '), (std::vector<std::string>{"p", "q"}));
  EXPECT_EQ(s.Count(), 1);
}

}  // namespace
}  // namespace qlv
