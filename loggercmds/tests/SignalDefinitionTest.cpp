/*
 * Checks how SignalDefinition turns a signal record into text and back. The argument of ToString
 * picks the form, 0 for fields between bars and 1 for a braced list, while FromString gets only
 * the text and has to tell the forms apart by itself. Some tests write the record from CanRecord,
 * with or without changes, and compare literal text, so key order, quoting and number format count
 * as behaviour. Others read short texts into fresh records. The result of FromString and the
 * fields it leaves behind are checked separately, because a false result can still come with
 * fields filled in.
 */
#include "qlv/cmd/SignalDefinition.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "qlv/Trace.h"
#include "qlv/UniValue.h"

namespace qlv::logger::cmd::signal {
namespace {

// Shared base record, returned by value so that each test can alter its own copy. The literal
// texts in the two round-trip tests spell out these values, so a change here must be carried over
// there. The blank in frameAlias matters: the bar form keeps it inside quotes, the braced form
// writes an underscore.
SignalDefinition CanRecord() {
  SignalDefinition d;
  d.interfaceKind = InterfaceType::CAN;
  d.interfaceMask = 1;
  d.frameId = 0x123;
  d.startBit = 19;
  d.length = 8;
  d.frameAlias = "Engine Data";
  d.signalAlias = "Speed";
  d.dataType = "uint";
  d.byteOrder = 0;
  d.timeout = 100;
  return d;
}

TEST(SignalDefinitionTest, PipeFormRoundTrip) {
  const SignalDefinition d = CanRecord();
  const std::string text = d.ToString(0);
  // startBit 19 is written as byte and bit, 19 = 2 * 8 + 3, hence 2.3. byteOrder 0 becomes the
  // suffix _LE, which reading takes off again, so dataType comes back as plain uint. With mask 0
  // no relevant_mask field is written.
  EXPECT_EQ(text,
            "|source=if://0x80|frameid=0x123|offset=2.3|lenbits=8|framealias=\"Engine Data\"|"
            "signalalias=\"Speed\"|datatype=uint_LE|timeoutms=100|");
  SignalDefinition back;
  EXPECT_TRUE(back.FromString(text));
  EXPECT_EQ(back.interfaceKind, InterfaceType::CAN);
  EXPECT_EQ(back.interfaceMask, 1u);
  EXPECT_EQ(back.frameId, 0x123u);
  EXPECT_EQ(back.startBit, 19u);
  EXPECT_EQ(back.length, 8u);
  EXPECT_EQ(back.frameAlias, "Engine Data");
  EXPECT_EQ(back.signalAlias, "Speed");
  EXPECT_EQ(back.dataType, "uint");
  EXPECT_EQ(back.byteOrder, 0);
  EXPECT_EQ(back.timeout, 100u);

  SignalDefinition masked = d;
  masked.mask = 0xff;
  // A nonzero mask brings in both fields, the pattern too although it is still 0.
  EXPECT_NE(masked.ToString(0).find("|relevant_mask=0xff|relevant_pattern=0x0|"), std::string::npos);
}

TEST(SignalDefinitionTest, BracedFormRoundTrip) {
  const SignalDefinition d = CanRecord();
  const std::string text = d.ToString(1);
  // Here startbit stays the plain number 19, the length 8 is joined to uint as uint8, and the two
  // aliases share signame with a dot between them.
  EXPECT_EQ(text,
            "{version=V2,signame=Engine_Data.Speed,datatype=uint8,byteorder=0,length=8,startbit=19,bustype=can,"
            "if-id-mask=0x1,mask=0x0,pattern=0x0,frame-id=0x123,frametype=std,interval=100,metaInfoSignal=0}");
  SignalDefinition back;
  EXPECT_TRUE(back.FromString(text));
  EXPECT_EQ(back.frameAlias, "Engine_Data");  // blanks do not come back
  EXPECT_EQ(back.signalAlias, "Speed");
  EXPECT_EQ(back.dataType, "uint8");  // nor does the width suffix
  EXPECT_EQ(back.interfaceKind, InterfaceType::CAN);
  EXPECT_EQ(back.interfaceByName, 1u);
  EXPECT_EQ(back.startBit, 19u);
  EXPECT_EQ(back.frameId, 0x123u);
  // Keys such as version, frametype and metaInfoSignal must count as known to the reader, or they
  // would turn up here and be written a second time.
  EXPECT_TRUE(back.extraKeys.empty());
}

TEST(SignalDefinitionTest, FlexRayRangesAndExtraKeys) {
  SignalDefinition d = CanRecord();
  d.interfaceKind = InterfaceType::FlexRay;
  d.mask = 0xff;
  d.pattern = 0x12;
  d.maskOffset = 16;
  d.cycleOffset = 1;
  d.cycleRepetition = 4;
  d.channel = 'A';
  d.ranges[0].max = 100;
  // Trailing zero coefficients are dropped, so {0, 1, 0} is written as [0,1].
  d.ranges[0].num = {0, 1, 0};
  d.ranges[0].den = {1, 0, 0};
  d.ranges[1].min = 5;  // no coefficient: not written
  // A zero between coefficients stays, since its position carries the meaning, and an all-zero den
  // is still written as [0]. With min and max untouched, neither key appears.
  d.ranges[2].num = {1, 0, 2};
  d.physUnit = "km/h";
  d.extraKeys["colour"] = "red";
  const std::string text = d.ToString(1);
  // The mask travels with its offset inside mask_ext instead of the plain mask and pattern keys,
  // and channel 'A' is written as 1.
  EXPECT_NE(text.find(",if-id-mask=0x1,mask_ext=[{mask=0xff,pattern=0x12,offset=16}],cycleoffset=1,"
                      "cyclerepetition=4,channel=1,frame-id=0x123"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(",PhysUnit=km/h,ranges=[{min=0,max=100,num=[0,1],den=[1]},{num=[1,0,2],den=[0]}],colour=red}"),
            std::string::npos)
      << text;

  SignalDefinition back;
  EXPECT_TRUE(back.FromString(text));
  EXPECT_EQ(back.maskOffset, 16u);
  EXPECT_EQ(back.mask, 0xffu);
  EXPECT_EQ(back.cycleOffset, 1u);
  EXPECT_EQ(back.cycleRepetition, 4u);
  EXPECT_EQ(back.channel, 'A');
  EXPECT_EQ(back.physUnit, "km/h");
  EXPECT_EQ(back.ranges[0].max, 100.0);
  EXPECT_EQ(back.ranges[0].num[1], 1.0);
  // ranges[1] was skipped on writing, so what was ranges[2] is second in the list and lands in
  // slot 1. Slot numbers therefore do not survive a gap, though the text written again is the
  // same.
  EXPECT_EQ(back.ranges[1].num[2], 2.0);  // entries are read in list order
  EXPECT_EQ(back.extraKeys, (std::map<std::string, std::string>{{"colour", "red"}}));
  EXPECT_EQ(back.ToString(1), text);

  SignalDefinition pipe;
  pipe.FromString("|colour=red|a|b|c|d|e|f|g|");
  // Unknown keys are kept from the braced form only; the bar form drops them.
  EXPECT_TRUE(pipe.extraKeys.empty());
}

TEST(SignalDefinitionTest, SingleKeys) {
  // Each row lists all five expected fields. Those its text does not set must show the values of a
  // fresh record: 0, empty strings and byteOrder 1. An offset without a dot leaves startBit at 0,
  // signame splits at its last dot, and a byteorder key after datatype overrides the _LE suffix.
  struct Case {
    const char* text;  // read into a fresh record
    uint32_t startBit;
    const char* frameAlias;
    const char* signalAlias;
    const char* dataType;
    int32_t byteOrder;
  } const cases[] = {
      {"{signame=Engine.Sub.Speed}", 0, "Engine.Sub", "Speed", "", 1},
      {"{signame=\"Speed\"}", 0, "", "Speed", "", 1},
      {"{offset=2.3}", 19, "", "", "", 1},
      {"{offset=12.7}", 103, "", "", "", 1},
      // A byte number of any length is read.
      {"{offset=120.0}", 960, "", "", "", 1},
      {"{offset=7}", 0, "", "", "", 1},
      {"{datatype=float_LE}", 0, "", "", "float", 0},
      {"{datatype=uint}", 0, "", "", "uint", 1},
      {"{datatype=int_LE,byteorder=3}", 0, "", "", "int", 3},
      {"|offset= 1.2 |signalalias= \"a b\" |", 10, "", "a b", "", 1},
      // Numbers: "0x" hexadecimal, a leading "0" octal, a leading "b" base 2.
      {"{startbit=0x1f}", 31, "", "", "", 1},
      {"{startbit=010}", 8, "", "", "", 1},
      {"|startbit=b101|", 5, "", "", "", 1},
      {"{offset=010.b11}", 67, "", "", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SignalDefinition d;
    (void)d.FromString(c.text);
    EXPECT_EQ(d.startBit, c.startBit);
    EXPECT_EQ(d.frameAlias, c.frameAlias);
    EXPECT_EQ(d.signalAlias, c.signalAlias);
    EXPECT_EQ(d.dataType, c.dataType);
    EXPECT_EQ(d.byteOrder, c.byteOrder);
  }
  for (const char* text : {"{source=if://0x80}", "|source=if://0x80|"}) {
    SCOPED_TRACE(text);
    SignalDefinition d;
    // Moved off its initial 1, so that the 1 expected below can only come from reading source,
    // which also sets dataType to uint.
    d.byteOrder = 0;
    (void)d.FromString(text);
    EXPECT_EQ(d.interfaceKind, InterfaceType::CAN);
    EXPECT_EQ(d.interfaceMask, 1u);
    EXPECT_EQ(d.dataType, "uint");
    EXPECT_EQ(d.byteOrder, 1);
  }
}

TEST(SignalDefinitionTest, ResultsAndFailures) {
  SignalDefinition d;
  // False does not mean untouched: length has been stored all the same.
  EXPECT_FALSE(d.FromString("{version=V2,length=8,startbit=1,bustype=can,if-id-mask=1,mask=0,pattern=0,interval=5}"));
  EXPECT_EQ(d.length, 8u);
  SignalDefinition e;
  // The bar form answers true even when it knows none of the keys, so true does not prove that a
  // field was read.
  EXPECT_TRUE(e.FromString("|a=1|b=2|c=3|d=4|e=5|f=6|g=7|h=8|"));
  EXPECT_EQ(e.length, 0u);
  EXPECT_EQ(e.ToString(2), "");

  SignalDefinition f = CanRecord();
  // Empty text throws instead of answering false, and the record keeps its earlier values.
  EXPECT_THROW(f.FromString(""), std::out_of_range);
  EXPECT_EQ(f.frameAlias, "Engine Data");

  TraceCapture capture;
  SignalDefinition g;
  g.extraKeys["x"] = "1";
  // The newline after the closing brace is enough to have the text refused. No field is read, yet
  // extraKeys has already been emptied, so a failed read can lose earlier entries.
  EXPECT_FALSE(g.FromString("{length=8}\n"));
  EXPECT_TRUE(capture.Contains("{} dont match"));
  EXPECT_TRUE(g.extraKeys.empty());
  EXPECT_EQ(g.length, 0u);
}

TEST(SignalDefinitionTest, RecordsWithoutInterfaceNumberStillWrite) {
  // MOST25 records carry no sub-kind and unknown buses have no number: the
  // pipe form is still written, with the interface number 0.
  for (InterfaceType kind : {InterfaceType::MOST25, InterfaceType::MOST150, InterfaceType::None}) {
    SignalDefinition d;
    d.interfaceKind = kind;
    // A nonzero mask, so the interface number 0 comes from the kind and not from an empty mask.
    d.interfaceMask = 1;
    std::string text;
    EXPECT_NO_THROW(text = d.ToString(0));
    // rfind with start position 0 can only match at the front, which makes this a test for the
    // prefix.
    EXPECT_EQ(text.rfind("|source=if://0x0|", 0), 0u) << text;
    EXPECT_NO_THROW((void)d.ToString(1));
  }
}

TEST(SignalDefinitionTest, PropertyAndTrim) {
  const LoggerProperty p = CanRecord().ToProperty("S0", 1);
  EXPECT_EQ(p.GetName(), "S0");
  EXPECT_EQ(p.GetKey(), "S0");
  EXPECT_EQ(p.GetGroup(), "cfg");
  // The second argument of ToProperty selects the text form just as it does for ToString.
  EXPECT_EQ(p.GetValue().asString(), CanRecord().ToString(1));
  EXPECT_EQ(p.GetFlags(), 0x2u | 0x8u | 0x10u | 0x40000u);
  EXPECT_EQ(p.GetValueTypeCopy(), 6u);
  EXPECT_EQ(p.GetDestination(), connection::ConnectionType::Generation_2);

  std::string t = "  a b  ";
  EXPECT_EQ(SignalDefinition::TrimBlanks(t), "a b");
  // TrimBlanks changes its argument in place as well as returning the result.
  EXPECT_EQ(t, "a b");
  std::string tabs = "\ta\t";
  // Only spaces count as blanks; tabs stay.
  EXPECT_EQ(SignalDefinition::TrimBlanks(tabs), "\ta\t");
  std::string blanks = "   ";
  // With nothing but blanks there is no character to stop at, and the result must be empty.
  EXPECT_EQ(SignalDefinition::TrimBlanks(blanks), "");
}

}  // namespace
}  // namespace qlv::logger::cmd::signal
