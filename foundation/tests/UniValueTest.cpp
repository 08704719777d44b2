/*
 * Exercises UniValue through its public calls and fixes both the returned values and the exact
 * trace text. Tests that expect messages, or expect none, hold a TraceCapture while values are
 * built and converted, then compare its lines in order; Clear() on it separates the phases of one
 * test. Two ways to store one value in another are set against each other: operator= takes over
 * the source's type, while Assign keeps the target's type and converts the source into it. The
 * as...() getters convert on reading and mostly answer input they cannot handle with zero or an
 * empty result, not with an exception.
 */
#include "qlv/UniValue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "qlv/Trace.h"

namespace qlv {
namespace {

using T = UniValue::Type;

UniValue Text(const std::string& s) { return UniValue(s); }

// An empty vector may give a null data() with size 0, so the Bytes({}) cases also rely on
// FromBytes taking that pair.
UniValue Bytes(const std::vector<uint8_t>& b) { return UniValue::FromBytes(b.data(), static_cast<uint32_t>(b.size())); }

// Returns by value, so the result stays valid when the argument is a temporary from asByteArray().
std::vector<uint8_t> Vec(const UniValue::ByteArray& a) { return a.bytes(); }

// The wording of strerror depends on the platform and locale, so the expected lines are put
// together with it at run time.
std::string RangeText() { return std::strerror(ERANGE); }

// --- Construction, copy, meaning --------------------------------------------------------

TEST(UniValueTest, ConstructionAndTypeNames) {
  TraceCapture cap;
  // A bad type number does not throw: the constructor traces it and the object stays usable.
  // Numbers 1 and 9 are both reported, in the order of construction.
  UniValue unknown(1u, 0u);
  EXPECT_EQ(unknown.GetType(), T::Unknown);
  UniValue nine(9u, 0u);
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"Error : Invalid/Unknown Type 1\n", "Error : Invalid/Unknown Type 9\n"}));
  // TypeName also accepts numbers outside the known types and falls back to "Unknown" for them.
  EXPECT_EQ(UniValue::TypeName(9), "Unknown");
  EXPECT_EQ(UniValue::TypeName(7), "ByteArray");

  // A type with a meaning but no value starts at that type's empty value, here "" for a string and
  // 0 for a UInt64.
  UniValue s(T::String, 12);
  EXPECT_EQ(s.GetMeaning(), 12u);
  EXPECT_EQ(s.asString(), "");
  EXPECT_EQ(UniValue(T::UInt64, 0).asUInt64(), 0u);
  EXPECT_EQ(UniValue().GetType(), T::Undefined);
}

TEST(UniValueTest, CopyAssignmentMeaningRule) {
  TraceCapture cap;
  UniValue source = UniValue::FromInt32(5);
  source.SetMeaning(7);

  // Meaning 0 on the target acts as a free slot: the assignment brings in the source's meaning 7
  // along with its type, so the String becomes an Int32.
  UniValue zero(T::String, 0);
  zero = source;
  EXPECT_EQ(zero.GetMeaning(), 7u);
  EXPECT_EQ(zero.GetType(), T::Int32);
  EXPECT_EQ(zero.asInt32(), 5);

  // Equal meanings pass without a trace line, which the single expected line at the end of the
  // test confirms.
  UniValue same(T::Bool, 7);
  same = source;
  EXPECT_EQ(same.GetMeaning(), 7u);

  // Two different nonzero meanings are a conflict. The target keeps its own meaning 5 and the
  // clash is traced, yet type and value are still replaced.
  UniValue other(T::Bool, 5);
  other = source;
  EXPECT_EQ(other.GetMeaning(), 5u);
  EXPECT_EQ(other.asInt32(), 5);  // the copy goes on
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"Error : Invalid Copy Meaning 5 -> 7\n"});
}

TEST(UniValueTest, ValueSemantics) {
  UniValue a = Text("abc");
  a.SetMeaning(3);
  // The copy carries the meaning but owns its text, so a later SetString on it must not show in
  // the source.
  UniValue b(a);
  b.SetString("xyz");
  EXPECT_EQ(a.asString(), "abc");
  EXPECT_EQ(b.GetMeaning(), 3u);

  // The same check for byte arrays: if c shared its buffer with the source, emptying c would also
  // empty the bytes compared below.
  UniValue bytes = Bytes({1, 2, 3});
  UniValue c;
  c = bytes;
  c.SetByteArray(UniValue::ByteArray());
  EXPECT_EQ(Vec(bytes.asByteArray()), (std::vector<uint8_t>{1, 2, 3}));

  // Going through a reference keeps compilers from warning about a plain self-assignment. An
  // operator= that released its old content before copying would lose "abc" here.
  UniValue& self = a;
  a = self;
  EXPECT_EQ(a.asString(), "abc");
  a.SetString(a.asString() + "d");
  EXPECT_EQ(a.asString(), "abcd");

  // Moving hands over text and meaning and leaves the source as an Undefined value, a state that
  // callers may rely on.
  UniValue moved(std::move(a));
  EXPECT_EQ(moved.asString(), "abcd");
  EXPECT_EQ(moved.GetMeaning(), 3u);
  EXPECT_EQ(a.GetType(), T::Undefined);  // NOLINT(bugprone-use-after-move): moved-from state is specified

  // The fresh target has meaning 0, so move assignment brings in meaning 3, as copy assignment
  // does.
  UniValue target;
  target = std::move(moved);
  EXPECT_EQ(target.asString(), "abcd");
  EXPECT_EQ(target.GetMeaning(), 3u);
}

TEST(UniValueTest, SetMeaningOutOfRangeIsReportedAndStored) {
  TraceCapture cap;
  UniValue v;
  // 84 is the highest meaning accepted without a message. 85 is reported but stored all the same,
  // so a caller cannot count on GetMeaning() staying within the range.
  v.SetMeaning(84);
  EXPECT_TRUE(cap.Lines().empty());
  v.SetMeaning(85);
  EXPECT_EQ(v.GetMeaning(), 85u);
  // ASSERT stops the test here if the count is wrong, so the index below cannot run past the end.
  ASSERT_EQ(cap.Lines().size(), 1u);
  EXPECT_EQ(cap.Lines()[0], "Error : Invalid Meaning 85 UniValue:639\n");
}

TEST(UniValueTest, ClearAndResetValue) {
  UniValue v = Text("x");
  v.SetMeaning(4);
  // ResetValue empties the content but keeps type and meaning; Clear takes the value back to
  // Undefined with meaning 0.
  v.ResetValue();
  EXPECT_EQ(v.GetType(), T::String);
  EXPECT_EQ(v.asString(), "");
  EXPECT_EQ(v.GetMeaning(), 4u);
  v.Clear();
  EXPECT_EQ(v.GetType(), T::Undefined);
  EXPECT_EQ(v.GetMeaning(), 0u);
}

// --- canConvert and Assign ----------------------------------------------------------------

TEST(UniValueTest, CanConvertTable) {
  TraceCapture cap;
  // The answer depends on the value as well as on the pair of types. 2147483647 still fits Int32
  // but 2147483648 does not; eight bytes fit UInt64 but nine do not; five bytes are already too
  // many for Int32. Empty text counts as convertible to a number, while "-1" is refused for an
  // unsigned target.
  const struct {
    UniValue source;
    T target;
    bool expected;
  } cases[] = {
      {UniValue::FromBool(true), T::String, true},
      {UniValue::FromBool(true), T::ByteArray, false},
      {UniValue::FromUInt64(2147483647), T::Int32, true},
      {UniValue::FromUInt64(2147483648u), T::Int32, false},
      {UniValue::FromUInt64(1), T::ByteArray, true},
      {UniValue::FromInt32(0), T::UInt64, true},
      {UniValue::FromInt32(-1), T::UInt64, false},
      {Text("-1"), T::UInt64, false},
      {Text("12"), T::UInt64, true},
      {Text(""), T::UInt64, true},
      {Text("x"), T::ByteArray, true},
      {Bytes({1, 2, 3, 4, 5, 6, 7, 8}), T::UInt64, true},
      {Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), T::UInt64, false},
      {Bytes({1, 2, 3, 4, 5}), T::Int32, false},
      {Bytes({1}), T::Bool, false},
      {UniValue(1u, 0u), T::Unknown, true},  // same type, whatever it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(UniValue::TypeName(c.source.GetType()) + " -> " + UniValue::TypeName(c.target));
    EXPECT_EQ(c.source.canConvert(c.target), c.expected);
  }
  // Building the row with type 1 has already traced a line, so the capture must be emptied before
  // the exact comparison below.
  cap.Clear();
  // canConvert is stricter than the getters: asInt32() does convert a double, but a Double or
  // Undefined source is refused here with a line that gives its type number, 5 or 0.
  EXPECT_FALSE(UniValue::FromDouble(1.5).canConvert(T::Int32));
  EXPECT_FALSE(UniValue().canConvert(T::Bool));
  EXPECT_EQ(cap.Lines(),
            (std::vector<std::string>{"Error : Unsupported Value-Type:5\n", "Error : Unsupported Value-Type:0\n"}));
}

TEST(UniValueTest, AssignConvertsIntoOwnTypeOrRefuses) {
  TraceCapture cap;
  UniValue target(T::Int32, 0);

  // Unlike operator=, Assign does not treat the target's meaning 0 as free: a source with meaning
  // 3 is refused and the target keeps its value.
  UniValue withMeaning = UniValue::FromInt32(9);
  withMeaning.SetMeaning(3);
  EXPECT_FALSE(target.Assign(withMeaning));
  EXPECT_EQ(target.asInt32(), 0);

  // The text is parsed as a number on the way in, prefix included, and the target stays an Int32.
  EXPECT_TRUE(target.Assign(Text("0x10")));
  EXPECT_EQ(target.asInt32(), 16);
  EXPECT_EQ(target.GetType(), T::Int32);

  UniValue meaning3(T::UInt64, 3);
  EXPECT_TRUE(meaning3.Assign(withMeaning));  // same meaning
  EXPECT_EQ(meaning3.asUInt64(), 9u);
  EXPECT_TRUE(meaning3.Assign(std::string("12")));  // meaning 0 is accepted by any target
  EXPECT_EQ(meaning3.asUInt64(), 12u);
  EXPECT_EQ(meaning3.GetMeaning(), 3u);

  cap.Clear();
  // Assign refuses what canConvert refuses, so the trace shows the same line for a Double source.
  EXPECT_FALSE(target.Assign(UniValue::FromDouble(2.0)));
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"Error : Unsupported Value-Type:5\n"});

  cap.Clear();
  // The 7 makes the effect visible: text counts as convertible whatever it contains, so Assign
  // returns true for "abc" and the failed parse overwrites the 7 with 0. A true result therefore
  // does not prove that a number was read.
  target.SetInt32(7);
  EXPECT_TRUE(target.Assign(std::string("abc")));
  EXPECT_EQ(target.asInt32(), 0);
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"Error converting 'abc' to int32! No Numbers Scanned\n"});

  cap.Clear();
  // Equal types are not enough when both sides are Undefined; the message names both type numbers.
  UniValue undefined;
  EXPECT_FALSE(undefined.Assign(UniValue()));
  EXPECT_EQ(cap.Lines(), std::vector<std::string>{"Error : Assign Unsupported Value-Types:0 == 0\n"});

  // Bytes become two-digit hex values separated by blanks, the same form that asByteArray() reads
  // back from text.
  UniValue text(T::String, 0);
  EXPECT_TRUE(text.Assign(Bytes({0x0a, 0xff})));
  EXPECT_EQ(text.asString(), "0a ff");
  UniValue bytes(T::ByteArray, 0);
  // A UInt64 gives eight bytes with the lowest first, so 0x0102 starts with 2, 1 and is filled up
  // with zeros.
  EXPECT_TRUE(bytes.Assign(UniValue::FromUInt64(0x0102)));
  EXPECT_EQ(Vec(bytes.asByteArray()), (std::vector<uint8_t>{2, 1, 0, 0, 0, 0, 0, 0}));

  UniValue flag(T::Bool, 0);
  EXPECT_TRUE(flag.Assign(std::string("true")));
  EXPECT_TRUE(flag.asBool());
}

// --- Conversions --------------------------------------------------------------------------

struct ConversionCase {
  std::string text;
  // Wider than the int32 result, so it holds each expected value in the table, INT32_MIN included,
  // without narrowing.
  int64_t expected;
  std::string line;  // expected trace line, empty for none
};

TEST(UniValueTest, StringAsInt32) {
  // A sign may stand before the prefix; b means binary, 0x hex and a leading 0 octal. Decimal and
  // hex values above INT32_MAX keep their low 32 bits, so 4294967295 gives -1 and 4294967296 gives
  // 0, but below INT32_MIN it is a range error. A bare "b" or "-b" gives 0 silently, whereas "abc"
  // is reported because no digit was read.
  const ConversionCase cases[] = {
      {"-b101", -5, ""},
      {"b101", 5, ""},
      {"0x10", 16, ""},
      {"-0x10", -16, ""},
      {"010", 8, ""},
      {"4294967295", -1, ""},
      {"0xFFFFFFFF", -1, ""},
      {"4294967296", 0, ""},  // low 32 bits
      {"-2147483648", INT32_MIN, ""},
      {"12abc", 12, ""},
      {"", 0, ""},
      {"b", 0, ""},
      {"-b", 0, ""},
      {"99999999999999999999", 0, "Error <" + RangeText() + "> converting '99999999999999999999' to int32\n"},
      // strtol with a 32-bit long: out of range for int32 is a range error.
      {"-2147483649", 0, "Error <" + RangeText() + "> converting '-2147483649' to int32\n"},
      {"b111111111111111111111111111111111", 0,
       "Error <" + RangeText() + "> converting 'b111111111111111111111111111111111' to int32\n"},
      {"abc", 0, "Error converting 'abc' to int32! No Numbers Scanned\n"},
      {"-x", 0, "Error converting '-x' to int32! No Numbers Scanned\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new capture for each row keeps a line traced by one row out of the comparison of the next.
    TraceCapture cap;
    EXPECT_EQ(Text(c.text).asInt32(), c.expected);
    EXPECT_EQ(cap.Lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

TEST(UniValueTest, StringAsUInt64) {
  // Unlike asInt32(), negative and unreadable text gives 0 without a message. Overflow yields
  // UINT64_MAX, which is also the correct result for 18446744073709551615, so just the trace line
  // tells the two apart.
  const struct {
    std::string text;
    uint64_t expected;
    std::string line;
  } cases[] = {
      {"b1111", 15, ""},
      {"-1", 0, ""},
      {"", 0, ""},
      {"0xffffffffffffffff", UINT64_MAX, ""},
      {"18446744073709551615", UINT64_MAX, ""},
      {"18446744073709551616", UINT64_MAX, "error Overflow converting '18446744073709551616' to uint64\n"},
      {"0x10", 16, ""},
      {"xyz", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TraceCapture cap;
    EXPECT_EQ(Text(c.text).asUInt64(), c.expected);
    EXPECT_EQ(cap.Lines(), c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }
}

TEST(UniValueTest, NarrowUnsignedConversionsReportAndCut) {
  TraceCapture cap;
  // Values that are too wide are reported and then cut to their low bits: 4294967296 has 32 zero
  // bits at the bottom and 65536 has 16, so both give 0. 65535 is the largest that passes
  // silently.
  EXPECT_EQ(UniValue::FromUInt64(4294967296ull).asUInt32(), 0u);
  EXPECT_EQ(UniValue::FromUInt64(65536).asUInt16(), 0u);
  EXPECT_EQ(UniValue::FromUInt64(65535).asUInt16(), 65535u);
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"Error : Value 4294967296 to big as uint32-Value",
                                                   "Error : Value 65536 to big as uint16-Value"}));
}

TEST(UniValueTest, NumericCrossConversions) {
  TraceCapture cap;
  // Here a value that does not fit turns into 0 and is not cut: -1 read as unsigned gives 0, not
  // UINT64_MAX, and nothing is traced.
  EXPECT_EQ(UniValue::FromUInt64(2147483648u).asInt32(), 0);  // silently refused
  EXPECT_EQ(UniValue::FromInt32(-1).asUInt64(), 0u);
  EXPECT_EQ(UniValue::FromBool(true).asInt32(), 1);
  EXPECT_DOUBLE_EQ(UniValue::FromUInt64(3000000000u).asDouble(), 3000000000.0);
  EXPECT_TRUE(cap.Lines().empty());

  // Doubles out of range convert to fixed values, never by undefined casts.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The fraction is dropped toward zero before the range counts, so 2147483647.9 still fits. From
  // 2147483648.0 on, below the minimum and for NaN the result is INT32_MIN, which cannot be told
  // from a real INT32_MIN.
  EXPECT_EQ(UniValue::FromDouble(-2.9).asInt32(), -2);
  EXPECT_EQ(UniValue::FromDouble(2147483647.9).asInt32(), INT32_MAX);
  EXPECT_EQ(UniValue::FromDouble(2147483648.0).asInt32(), INT32_MIN);
  EXPECT_EQ(UniValue::FromDouble(-2147483649.0).asInt32(), INT32_MIN);
  EXPECT_EQ(UniValue::FromDouble(nan).asInt32(), INT32_MIN);
  EXPECT_EQ(UniValue::FromDouble(-inf).asInt32(), INT32_MIN);
  // Negative doubles that fit a signed 64-bit integer wrap as that integer would, so -1.0 gives
  // UINT64_MAX; -0.5 has already been cut to 0.
  EXPECT_EQ(UniValue::FromDouble(-1.0).asUInt64(), UINT64_MAX);
  EXPECT_EQ(UniValue::FromDouble(-0.5).asUInt64(), 0u);
  EXPECT_EQ(UniValue::FromDouble(-9223372036854775808.0).asUInt64(), 0x8000000000000000ull);
  EXPECT_EQ(UniValue::FromDouble(1e19).asUInt64(), 10000000000000000000ull);
  // 2^64 is the first value too large. It gives 0x8000000000000000, as do -1e19, infinity and NaN,
  // and as the valid input -2^63 does above.
  EXPECT_EQ(UniValue::FromDouble(18446744073709551616.0).asUInt64(), 0x8000000000000000ull);
  EXPECT_EQ(UniValue::FromDouble(-1e19).asUInt64(), 0x8000000000000000ull);
  EXPECT_EQ(UniValue::FromDouble(inf).asUInt64(), 0x8000000000000000ull);
  EXPECT_EQ(UniValue::FromDouble(nan).asUInt64(), 0x8000000000000000ull);
  // NaN is not equal to zero, so it counts as true, as in a plain C++ conversion to bool.
  EXPECT_TRUE(UniValue::FromDouble(nan).asBool());
}

TEST(UniValueTest, StringAsBoolAndDouble) {
  TraceCapture cap;
  // Just "1" and "true" in this exact case are true. "0" is a valid false and leaves no line, so
  // the trace separates it from rejected text, which is also false.
  EXPECT_TRUE(Text("1").asBool());
  EXPECT_FALSE(Text("0").asBool());
  EXPECT_TRUE(Text("true").asBool());
  EXPECT_FALSE(Text("TRUE").asBool());
  EXPECT_FALSE(Text("2").asBool());
  EXPECT_FALSE(Text("").asBool());
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"Error : Empty/Invalid String-Object 'TRUE' in :asBool()\n",
                                                   "Error : Invalid String-Object '2' in :asBool()\n",
                                                   "Error : Empty/Invalid String-Object '' in :asBool()\n"}));

  cap.Clear();
  // Empty text is a silent 0, text without a leading number is a reported 0, and an overflow such
  // as 1e999 gives 0 where strtod itself would return infinity.
  EXPECT_DOUBLE_EQ(Text("1.5e3").asDouble(), 1500.0);
  EXPECT_DOUBLE_EQ(Text("").asDouble(), 0.0);
  EXPECT_DOUBLE_EQ(Text("x1").asDouble(), 0.0);
  EXPECT_DOUBLE_EQ(Text("1e999").asDouble(), 0.0);
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"Error converting 'x1' to double! No Numbers Scanned\n",
                                                   "Error <" + RangeText() + "> converting '1e999' to double\n"}));
}

TEST(UniValueTest, AsStringForms) {
  // The argument picks the form for integers: 0 and 1 decimal, 2 short hex, 3 binary, 4 hex padded
  // to the width of the type. Other numbers give an empty string.
  const UniValue i42 = UniValue::FromInt32(42);
  EXPECT_EQ(i42.asString(0), "42");
  EXPECT_EQ(i42.asString(1), "42");
  EXPECT_EQ(i42.asString(2), "0x2a");
  EXPECT_EQ(i42.asString(3), "b00101010");
  EXPECT_EQ(i42.asString(4), "0x0000002a");
  EXPECT_EQ(i42.asString(5), "");
  EXPECT_EQ(i42.asString(-1), "");
  // Form 4 pads by type, not by value: 16 digits for a UInt64 against 8 for the Int32 above.
  EXPECT_EQ(UniValue::FromUInt64(42).asString(4), "0x000000000000002a");
  EXPECT_EQ(UniValue::FromInt32(-1).asString(0), "-1");
  // Hex shows the two's complement bits, so the sign disappears, unlike in form 0.
  EXPECT_EQ(UniValue::FromInt32(-1).asString(2), "0xffffffff");
  // Binary digits are padded with leading zeros: 5 is 101 and prints as 0101, and the six digits
  // of 42 are filled up to eight.
  EXPECT_EQ(UniValue::FromUInt64(0).asString(3), "b0000");
  EXPECT_EQ(UniValue::FromUInt64(5).asString(3), "b0101");
  EXPECT_EQ(UniValue::FromUInt64(0).asString(2), "0x0");
  EXPECT_EQ(UniValue::FromBool(true).asString(4), "true");
  EXPECT_EQ(UniValue::FromDouble(0.1).asString(), "0.1");
  // Doubles keep six significant digits, so 1234567 does not survive a round trip through text.
  EXPECT_EQ(UniValue::FromDouble(1234567.0).asString(), "1.23457e+06");
  EXPECT_EQ(Bytes({0x0a, 0x1b, 0xff}).asString(), "0a 1b ff");
  EXPECT_EQ(Bytes({}).asString(), "");
  // 256 entries take two digits each plus 255 blanks, 767 characters in all.
  EXPECT_EQ(Bytes(std::vector<uint8_t>(256, 1)).asString().size(), 256u * 3 - 1);
  TraceCapture cap;
  // From 257 entries on, the getter returns a fixed message as if it were the value and traces
  // nothing, so a caller sees the failure in the text alone.
  EXPECT_EQ(Bytes(std::vector<uint8_t>(257, 1)).asString(), "UniValue::asString() : Internal Error");
  EXPECT_TRUE(cap.Lines().empty());
}

TEST(UniValueTest, ByteArrayConversions) {
  const UniValue u = UniValue::FromUInt64(0x1122334455667788ull);
  const std::vector<uint8_t> le{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(Vec(u.asByteArray()), le);
  EXPECT_EQ(Bytes(le).asUInt64(), 0x1122334455667788ull);
  // The same four bytes are read lowest first in both calls: as UInt64 the missing upper bytes are
  // zero, as Int32 the top bit becomes the sign.
  EXPECT_EQ(Bytes({0, 0, 0, 0x80}).asUInt64(), 2147483648ull);
  EXPECT_EQ(Bytes({0, 0, 0, 0x80}).asInt32(), INT32_MIN);
  EXPECT_EQ(Bytes({}).asInt32(), 0);
  EXPECT_EQ(Vec(UniValue::FromInt32(-2).asByteArray()), (std::vector<uint8_t>{0xfe, 0xff, 0xff, 0xff}));

  TraceCapture cap;
  // Bytes in text must be separated by blanks. "0a1b" gives an empty array without a message,
  // while single digits as in "ff 1" are accepted.
  EXPECT_EQ(Vec(Text("0a1b").asByteArray()), std::vector<uint8_t>{});
  EXPECT_EQ(Vec(Text("ff 1").asByteArray()), (std::vector<uint8_t>{0xff, 0x01}));
  EXPECT_EQ(Vec(Text("7").asByteArray()), std::vector<uint8_t>{0x07});
  EXPECT_EQ(Vec(Text("0a 1b ff").asByteArray()), (std::vector<uint8_t>{0x0a, 0x1b, 0xff}));
  // A token that is not hex still takes its place in the array as 0, so the bytes after it do not
  // move up.
  EXPECT_EQ(Vec(Text("zz 12").asByteArray()), (std::vector<uint8_t>{0x00, 0x12}));
  // Tokens are read by a 32-bit strtol: an overflowing token clamps to
  // 0x7fffffff, a negative one wraps.
  EXPECT_EQ(Vec(Text("12 100000000 -1").asByteArray()), (std::vector<uint8_t>{0x12, 0xff, 0xff}));
  // Bool and Double have no byte form and give an empty array, also without a trace line.
  EXPECT_EQ(Vec(UniValue::FromBool(true).asByteArray()), std::vector<uint8_t>{});
  EXPECT_EQ(Vec(UniValue::FromDouble(1.0).asByteArray()), std::vector<uint8_t>{});
  EXPECT_TRUE(cap.Lines().empty());

  // Too many bytes are refused as a whole, not cut to the low ones: the result is 0 and the
  // message gives the count.
  EXPECT_EQ(Bytes({1, 2, 3, 4, 5}).asInt32(), 0);
  EXPECT_EQ(Bytes(std::vector<uint8_t>(9, 1)).asUInt64(), 0u);
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"Error converting ByteArray to int32! Too much entries (5)\n",
                                                   "Error converting ByteArray to uint64! Too much entries (9)\n"}));
}

TEST(UniValueTest, UndefinedAndUnsupportedConversionsTraceAndYieldZero) {
  TraceCapture cap;
  const UniValue undefined;
  EXPECT_FALSE(undefined.asBool());
  EXPECT_EQ(undefined.asInt32(), 0);
  EXPECT_EQ(undefined.asUInt64(), 0u);
  EXPECT_EQ(undefined.asDouble(), 0.0);
  EXPECT_EQ(undefined.asString(), "");
  EXPECT_TRUE(undefined.asByteArray().empty());
  // The lines are compared in the order of the calls above, each with its exact spelling and
  // without a closing line break.
  EXPECT_EQ(cap.Lines(), (std::vector<std::string>{
                             "Warning : Convert empty Value to 'false' in UniValue::asBool()",
                             "Warning : Convert empty Value to '0' in UniValue::asInt32()",
                             "Warning : Convert empty Value to '0' in UniValue::asUInt64()",
                             "Warning : Convert empty Value to '0' in UniValue::asdouble()",
                             "Warning : Convert empty Value to \"\" in UniValue::asString()",
                             "Warning : Convert empty Value to \"\" in UniValue::asByteArray()",
                         }));

  cap.Clear();
  EXPECT_FALSE(Bytes({1}).asBool());
  EXPECT_EQ(Bytes({1}).asDouble(), 0.0);
  // The temporary adds two lines: its constructor reports type 9 first, then asString() reports
  // the unsupported conversion. Together with the two lines above that makes four.
  EXPECT_EQ(UniValue(9u, 0u).asString(), "");
  const auto lines = cap.Lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Error : Unsupported Value-Type:7'ByteArray' in :asBool()\n");
  EXPECT_EQ(lines[1], "Error : Unsupported Value-Type:7'ByteArray' in :asDouble()\n");
  EXPECT_EQ(lines[2], "Error : Invalid/Unknown Type 9\n");  // from the constructor
  EXPECT_EQ(lines[3], "Error : Unsupported Value-Type:9'Unknown' in :asString()\n");
}

}  // namespace
}  // namespace qlv
