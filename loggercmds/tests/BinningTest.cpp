/*
 * Checks the text form of binning definitions in both directions. ToString writes a definition,
 * with the category word in front when asked, and FromString reads it back into an object. The
 * signal, count and compound kinds differ in their category word and body, and a text of the wrong
 * kind is refused. FromString adds bins to those already held, so an object that is read into
 * twice holds both sets. ToProperty wraps the same text as a configuration property.
 */
#include "qlv/cmd/Binning.h"

#include <gtest/gtest.h>

#include "qlv/Trace.h"
#include "qlv/UniValue.h"

namespace qlv::logger::cmd::types {
namespace {

TEST(BinningCategoryTest, NamesAndWords) {
  EXPECT_EQ(BinningCategoryName(1), "count");
  EXPECT_EQ(BinningCategoryName(3), "");
  EXPECT_EQ(BinningCategoryName(-1), "");
  // The word only has to begin with a category name, in matching case: "counter" gives 1 for
  // "count" and "compound.{" gives 2. A shortened "lo" or a capital "Log" matches nothing and
  // gives 4.
  const std::pair<const char*, int> words[] = {{"log", 0},         {"logging", 0}, {"counter", 1}, {"compound.{", 2},
                                               {"lo", 4},          {"cnt", 4},     {"", 4},        {"Log", 4}};
  for (auto [word, category] : words) EXPECT_EQ(BinningCategoryFromName(word), category) << word;
}

TEST(BinningSignalTest, TextForms) {
  Binning_Signal b;
  b.signal = "speed";
  EXPECT_EQ(b.ToString(false), "\"speed\"");
  EXPECT_EQ(b.ToString(true), "log.\"speed\"");

  struct Case {
    const char* text;
    const char* signal;
    int32_t interval;
  } const cases[] = {
      {"log.\"speed\" 100", "speed", 100},
      {"log.speed", "speed", 0},
      {"log.speed 7", "speed", 7},
      // A quoted name keeps its blanks.
      {"log.\"engine speed\"", "engine speed", 0},
      {"log.\"engine speed\" 20", "engine speed", 20},
      {"log.", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Binning_Signal s;
    // The preset 99 shows that FromString writes the interval even when the text has none, since
    // those rows expect 0.
    s.interval = 99;
    EXPECT_TRUE(s.FromString(c.text));
    EXPECT_EQ(s.signal, c.signal);
    EXPECT_EQ(s.interval, c.interval);
  }
  Binning_Signal s;
  s.signal = "kept";
  // The category does not match, so the text is refused before the signal name is touched.
  EXPECT_FALSE(s.FromString("count.{}"));
  EXPECT_EQ(s.signal, "kept");
}

TEST(BinningCountTest, RoundTripAndAppend) {
  Binning_Count b;
  b.name = "B1";
  b.signal = "speed";
  b.interval = 1000;
  // The values are pattern flag, middle, start, length, repeat and middle stride. A pattern bin
  // writes its middle as middle_start; a range bin writes it as bin_middle and leaves out repeat
  // and stride.
  b.bins.push_back(Bin{true, 5, 0, 10, 5, 10});
  b.bins.push_back(Bin{false, 125, 100, 50, 0, 0});
  const std::string text = b.ToString(true);
  EXPECT_EQ(text,
            "count.{binning={name=B1, signal=speed, bins=[{start=0, length=10, repeat=5, middle_start=5, "
            "middle_stride=10},{ranges=[{start=100, length=50}], bin_middle=125}]}, interval=1000}");
  Binning_Count back;
  EXPECT_TRUE(back.FromString(text));
  EXPECT_EQ(back.ToString(true), text);
  EXPECT_EQ(back.bins.size(), 2u);
  EXPECT_TRUE(back.bins[0].patternBin);
  EXPECT_FALSE(back.bins[1].patternBin);
  EXPECT_EQ(back.bins[1].middle, 125);

  EXPECT_TRUE(back.FromString(text));
  EXPECT_EQ(back.bins.size(), 4u);  // FromString appends

  Binning_Count empty;
  // The bare category word is a valid text and leaves name, bins and interval at their defaults.
  EXPECT_TRUE(empty.FromString("count."));
  EXPECT_EQ(empty.name, "");
  EXPECT_TRUE(empty.bins.empty());
  EXPECT_EQ(empty.interval, 0);

  Binning_Count big;
  // 4294967295 is the largest unsigned 32-bit value, so reading it through a signed 32-bit number
  // would fail here. The text also shows that the other fields may be absent.
  EXPECT_TRUE(big.FromString("count.{binning={bins=[{start=4294967295}]}}"));
  EXPECT_EQ(big.bins.at(0).start, 4294967295u);
}

TEST(BinningCountTest, RangeBinWithTwoRangesIsRefused) {
  Binning_Count b;
  EXPECT_FALSE(b.FromString(
      "count.{binning={name=n, signal=s, bins=[{start=1, length=2, repeat=3, middle_start=4, middle_stride=5},"
      "{ranges=[{start=1, length=2},{start=3, length=4}], bin_middle=9},{start=7}]}, interval=1}"));
  // Reading stops at the bin with two ranges. The bin before it has already been added and stays,
  // and the one with start=7 is never reached, so a failed FromString can leave a partly filled
  // object.
  ASSERT_EQ(b.bins.size(), 1u);
  EXPECT_EQ(b.bins[0].middleStride, 5u);
}

TEST(BinningCompoundTest, RoundTrip) {
  Binning_Compound b;
  b.name1 = "A";
  b.name2 = "B";
  b.signal1 = "s1";
  b.signal2 = "s2";
  const std::string text = b.ToString(true);
  // Without bins the list is still written, as "[]", and has to be readable again.
  EXPECT_EQ(text,
            "compound.{binning1={name=A, signal=s1, bins=[]}, binning2={name=B, signal=s2, bins=[]}, interval=0}");
  Binning_Compound back;
  EXPECT_TRUE(back.FromString(text));
  EXPECT_EQ(back.ToString(true), text);
  EXPECT_FALSE(back.FromString("count.{}"));
}

TEST(BinningTest, Property) {
  Binning_Signal b;
  b.signal = "speed";
  const LoggerProperty p = b.ToProperty("P0");
  EXPECT_EQ(p.GetName(), "P0");
  EXPECT_EQ(p.GetGroup(), "cfg");
  EXPECT_EQ(p.GetValue().asString(), "log.\"speed\"");
  // The flags are a bit mask, so the test looks for this one bit and leaves other bits open.
  EXPECT_NE(p.GetFlags() & LoggerProperty::kSignalDefinition, 0u);
}

}  // namespace
}  // namespace qlv::logger::cmd::types
