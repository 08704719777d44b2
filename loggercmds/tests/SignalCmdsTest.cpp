/*
 * Drives the two commands that read signals and signal processing from a logger, again with
 * made-up answers. Both work in numbered steps: BuildCommand writes the text for a step, and
 * ParseAnswer and OnEndCode then act according to the step built last. Calling them in another
 * order therefore changes their meaning, which the tests use on purpose. Results gather in a data
 * object, where later answers find the entries of earlier ones by handle.
 */
#include "qlv/cmd/SignalCmds.h"

#include <gtest/gtest.h>

#include "qlv/Trace.h"

namespace qlv::logger::cmd::signal {
namespace {

Answer MakeAnswer(int32_t code, const std::vector<std::string>& lines) {
  AnswerParser parser;
  std::string text;
  // Each line gets the given code. In the answers here 110 goes with two items, 111 with three,
  // 112 with four and 113 with five.
  for (const auto& l : lines) text += "[" + std::to_string(code) + "] " + l + "\n";
  (void)parser.Parse(text);
  return parser.GetAnswer();
}

// The protocol version is chosen by the test, because it decides which steps the show command goes
// through.
class VersionInterpreter : public IInterpreter {
 public:
  explicit VersionInterpreter(ProtVersion v) : version(v) {}
  int GetRawVersion() override { return 2; }
  int SendRaw(const void*, uint32_t) override { return 0; }
  int Execute(const std::string&, std::vector<std::string>&, std::string&) override { return 0; }
  const ProtVersion& GetProtVersion() override { return version; }
  ProtVersion version;
};

// The data object is public, so a test can put in entries that an earlier answer would have left.
struct ShowFixture {
  SignalShow_Impl2 cmd;
  SignalShow_Data data;
  ShowFixture() {
    cmd.SetData(&data);
    cmd.BindData();
  }
};

// Version 1 has one step. Version 2 asks for the configuration, then the current values, then all
// references at once, and goes on with one command per signal if that last request is refused.
TEST(SignalShowTest, CommandSteps) {
  {
    // Declared before the fixture, so it outlives the command that gets its address.
    VersionInterpreter v1({1, 0, -1});
    ShowFixture f;
    ASSERT_TRUE(f.cmd.Init(&v1).IsOk());
    std::string text;
    EXPECT_TRUE(f.cmd.BuildCommand(text, 0));
    EXPECT_EQ(text, "log.signal.show");
    EXPECT_FALSE(f.cmd.BuildCommand(text, 1));
  }
  {
    VersionInterpreter v2({2, 0, 0});
    ShowFixture f;
    ASSERT_TRUE(f.cmd.Init(&v2).IsOk());
    std::string text;
    EXPECT_TRUE(f.cmd.BuildCommand(text, 0));
    EXPECT_EQ(text, "log.signal.cfg");
    EXPECT_TRUE(f.cmd.BuildCommand(text, 1));
    EXPECT_EQ(text, "log.signal.show");
    EXPECT_TRUE(f.data.configuration);
    EXPECT_TRUE(f.cmd.BuildCommand(text, 2));
    EXPECT_EQ(text, "log.signal.getRef all");

    // After a parsed "getRef all" no per-signal command follows.
    f.data.entries.resize(1);
    f.data.entries[0].handle = 7;
    // Step 2 was built last, so this line is read as a reference: handle 7 in the second item, the
    // text in the third.
    EXPECT_TRUE(f.cmd.ParseAnswer(MakeAnswer(111, {":x:7:ref"})).IsOk());
    EXPECT_EQ(f.data.entries[0].reference, "ref");
    EXPECT_FALSE(f.cmd.BuildCommand(text, 3));
  }
  {
    VersionInterpreter v2({2, 0, 0});
    ShowFixture f;
    ASSERT_TRUE(f.cmd.Init(&v2).IsOk());
    // Two entries with different handles, to see that the single requests go through the list in
    // order.
    f.data.entries.resize(2);
    f.data.entries[0].handle = 7;
    f.data.entries[1].handle = 9;
    std::string text;
    ASSERT_TRUE(f.cmd.BuildCommand(text, 2));
    // The failing code is accepted at this step and switches to single requests: step 3 asks for
    // handle 7 and step 4 for handle 9.
    EXPECT_TRUE(f.cmd.OnEndCode(500).IsOk());  // "getRef all" refused: ask one by one
    EXPECT_TRUE(f.cmd.BuildCommand(text, 3));
    EXPECT_EQ(text, "log.signal.getRef 7");
    EXPECT_TRUE(f.cmd.ParseAnswer(MakeAnswer(111, {":x:7:r7"})).IsOk());
    EXPECT_TRUE(f.cmd.BuildCommand(text, 4));
    EXPECT_EQ(text, "log.signal.getRef 9");
    EXPECT_TRUE(f.cmd.OnEndCode(500).IsOk());  // a failing end code ends the run
    EXPECT_FALSE(f.cmd.BuildCommand(text, 5));
    EXPECT_EQ(f.data.entries[0].reference, "r7");
  }
  ShowFixture f;
  // Init without an interpreter gives an error of group 5, yet the command can be used further.
  EXPECT_EQ(f.cmd.Init(nullptr).GetError().GetGroup(), 5);
  std::string text;
  (void)f.cmd.BuildCommand(text, 0);
  TraceCapture capture;
  // At step 0 there is no other way to ask, so the same code 500 that was accepted at step 2 is an
  // error here.
  ErrorResult r = f.cmd.OnEndCode(500);
  EXPECT_FALSE(r.IsOk());
  EXPECT_STREQ(r.GetError().GetText(), "Protocoll-Error:500(Cmd failed)");
}

// A new entry starts when the handle differs from that of the line before. The handles 1, 2, 1
// therefore give three entries, as an earlier entry is not looked up again. Handle -1 followed by
// 1 gives a single entry.
TEST(SignalShowTest, PipeFormGroupsConsecutiveHandles) {
  struct Case {
    std::vector<const char*> handles;
    size_t entries;
  } const cases[] = {{{"1", "1", "2"}, 2}, {{"1", "2", "1"}, 3}, {{"-1", "1"}, 1}};
  for (const auto& c : cases) {
    ShowFixture f;
    std::vector<std::string> lines;
    for (const char* h : c.handles) lines.push_back(std::string(":0x80:") + h + ":lenbits:8");
    EXPECT_TRUE(f.cmd.ParseShowAnswer(MakeAnswer(112, lines)).IsOk());
    EXPECT_EQ(f.data.entries.size(), c.entries);
  }
  ShowFixture f;
  EXPECT_TRUE(f.cmd.ParseShowAnswer(MakeAnswer(112, {})).IsOk());
  EXPECT_TRUE(f.data.entries.empty());
}

TEST(SignalShowTest, PipeFormKeys) {
  ShowFixture f;
  // The lines for handles 1 to 4 follow each other, so each handle makes one entry.
  ErrorResult r = f.cmd.ParseShowAnswer(MakeAnswer(
      112, {":0x80:1:datatype:uint16_LE", ":0x80:1:framealias:\"A\"", ":0x80:1:signalalias:\"B",
            ":0x80:1:offset:1.7", ":0x80:1:frameid:0x123", ":0x80:1:rawvalsig:5", ":0x80:2:datatype:float_BE",
            ":0x80:2:offset:12.3", ":0x80:3:datatype:bool", ":0x80:3:framealias:\"", ":0x80:3:offset:0.0",
            ":0x80:4:offset:100.0"}));
  EXPECT_TRUE(r.IsOk());
  ASSERT_EQ(f.data.entries.size(), 4u);
  const SignalDefinition& a = f.data.entries[0];
  EXPECT_EQ(a.interfaceKind, InterfaceType::CAN);
  EXPECT_EQ(a.interfaceMask, 1u);
  // "uint16_LE" is split: the width is cut off and the ending sets the byte order, 0 for LE and 1
  // for BE. "bool" becomes "uint".
  EXPECT_EQ(a.dataType, "uint");
  EXPECT_EQ(a.byteOrder, 0);
  EXPECT_EQ(a.frameAlias, "A");
  // The closing quote is missing in the input, and the opening one is removed all the same. A lone
  // quote gives an empty alias.
  EXPECT_EQ(a.signalAlias, "B");
  // An offset is byte and bit: 1.7 gives 1 * 8 + 7 = 15, and 12.3 gives 99.
  EXPECT_EQ(a.startBit, 15u);
  EXPECT_EQ(a.frameId, 0x123u);
  EXPECT_TRUE(a.valuesValid);
  EXPECT_EQ(f.data.entries[1].dataType, "float");
  EXPECT_EQ(f.data.entries[1].byteOrder, 1);
  EXPECT_EQ(f.data.entries[1].startBit, 99u);
  EXPECT_EQ(f.data.entries[2].dataType, "uint");
  EXPECT_EQ(f.data.entries[2].frameAlias, "");
  EXPECT_EQ(f.data.entries[3].startBit, 800u);  // a byte number of three digits is read

  TraceCapture capture;
  ShowFixture g;
  // The bad offset comes first, so the second entry shows that the error is kept until the end and
  // does not stop the loop.
  r = g.cmd.ParseShowAnswer(MakeAnswer(112, {":0x80:1:offset:x", ":0x80:2:lenbits:4"}));
  EXPECT_FALSE(r.IsOk());
  EXPECT_STREQ(r.GetError().GetText(), "can't interprete offset from log.signal.show");
  EXPECT_TRUE(capture.Contains("Info : Can't interprete offset 'x'"));
  EXPECT_EQ(g.data.entries.size(), 2u);  // the parse went on
}

TEST(SignalShowTest, BracedFormAndWarnings) {
  ShowFixture f;
  ErrorResult r = f.cmd.ParseCfgAnswer(
      MakeAnswer(110, {":3:{version=V2,signame=F.S,length=8,startbit=3,bustype=can,if-id-mask=0x1,mask=0,pattern=0}"}));
  EXPECT_TRUE(r.IsOk());
  ASSERT_EQ(f.data.entries.size(), 1u);
  EXPECT_EQ(f.data.entries[0].handle, 3);
  // From the name "F.S" the part behind the dot becomes the signal alias.
  EXPECT_EQ(f.data.entries[0].signalAlias, "S");

  TraceCapture capture;
  // A line with one item too many is skipped with a warning, and the result is still ok.
  r = f.cmd.ParseCfgAnswer(MakeAnswer(111, {":1:a:b"}));
  EXPECT_TRUE(r.IsOk());
  EXPECT_EQ(r.GetError().GetSeverity(), kSeverityWarning);
  EXPECT_STREQ(r.GetError().GetText(), "Error : Expected 2 Answer-Items, but got 3 in ':1:a:b'");
  EXPECT_TRUE(f.data.entries.empty());  // the list is replaced
}

TEST(SignalShowTest, ValuesAndReferences) {
  ShowFixture f;
  // Both entries have the same handle, to show how the two kinds of answer differ.
  f.data.entries.resize(2);
  f.data.entries[0].handle = 1;
  f.data.entries[1].handle = 1;
  // Values go to the first entry with the handle; the second stays without valid values.
  EXPECT_TRUE(f.cmd.ParseShowValuesAnswer(MakeAnswer(113, {":1:x:10:20:30"})).IsOk());
  EXPECT_EQ(f.data.entries[0].rawvalsig, 10u);
  EXPECT_EQ(f.data.entries[0].cnt_seen, 20u);
  EXPECT_EQ(f.data.entries[0].ts, 30u);
  EXPECT_TRUE(f.data.entries[0].valuesValid);
  EXPECT_FALSE(f.data.entries[1].valuesValid);  // only the first with the handle

  ErrorResult r = f.cmd.ParseShowValuesAnswer(MakeAnswer(113, {":9:x:1:2:3"}));
  EXPECT_TRUE(r.IsOk());
  EXPECT_STREQ(r.GetError().GetText(), "Error : unreferenced signal handle (9) in show-list");

  // A reference goes to each entry with the handle, so both get "ref". The unknown handle 5 gives
  // an error text, but the good line before it is kept.
  r = f.cmd.ParseGetRefAllAnswer(MakeAnswer(111, {":x:1:ref", ":x:5:none"}));
  EXPECT_STREQ(r.GetError().GetText(), "Error : answer unknown signal handle (5)");
  EXPECT_EQ(f.data.entries[0].reference, "ref");
  EXPECT_EQ(f.data.entries[1].reference, "ref");
  // 16777215 is 2^24 - 1, far above the number of entries, so no entry is left for single
  // requests.
  EXPECT_EQ(f.cmd.HandleIndex(), 16777215u);
}

// Step 0 is built in the constructor, because the command reads an answer according to the step
// built last.
struct ProcessFixture {
  SignalProcessShow_Impl2 cmd;
  SignalProcessShow_Data data;
  ProcessFixture() {
    cmd.SetData(&data);
    cmd.BindData();
    std::string text;
    (void)cmd.BuildCommand(text, 0);
  }
};

// The second item picks the class of the object, and the third is its definition. The interval
// comes from the number behind a log line or from the field inside the braces.
TEST(SignalProcessTest, CfgAnswer) {
  ProcessFixture f;
  EXPECT_TRUE(f.cmd.ParseAnswer(MakeAnswer(111, {":1:log:log.\"speed\" 100", ":2:counter:count.{interval=5}",
                                                 ":3:compound:compound.{interval=6}", ":4294967295:log:log.x",
                                                 ":abc:log:log.y"}))
                  .IsOk());
  ASSERT_EQ(f.data.binnings.size(), 5u);
  EXPECT_NE(dynamic_cast<types::Binning_Signal*>(f.data.binnings[0].get()), nullptr);
  EXPECT_NE(dynamic_cast<types::Binning_Count*>(f.data.binnings[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<types::Binning_Compound*>(f.data.binnings[2].get()), nullptr);
  EXPECT_EQ(f.data.binnings[0]->handle, 1);
  EXPECT_EQ(f.data.binnings[0]->interval, 100);
  EXPECT_EQ(f.data.binnings[1]->interval, 5);
  // 4294967295 does not fit into an int32 and "abc" is no number. Both give handle 0, and the
  // entries are kept.
  EXPECT_EQ(f.data.binnings[3]->handle, 0);  // above the int32 range
  EXPECT_EQ(f.data.binnings[4]->handle, 0);

  // A second answer replaces the list; unknown categories and short lines are warnings.
  TraceCapture capture;
  // Both lines are skipped. The first warning is found in the trace, while the result carries the
  // later one.
  ErrorResult r = f.cmd.ParseAnswer(MakeAnswer(111, {":1:cnt:x", ":1:log"}));
  EXPECT_TRUE(r.IsOk());
  EXPECT_EQ(r.GetError().GetSeverity(), kSeverityWarning);
  EXPECT_TRUE(capture.Contains("Error : unknown signal processing category 'cnt' in ':1:cnt:x'"));
  EXPECT_STREQ(r.GetError().GetText(), "Error : Expected 3 Answer-Items, but got 1 in ':1:log'");
  EXPECT_TRUE(f.data.binnings.empty());
}

// The same answer code 111 is read in two ways, as definitions after step 0 and as values after
// step 1.
TEST(SignalProcessTest, ShowAnswerAndSteps) {
  ProcessFixture f;
  // Two entries with handle 1, so the check below can show that values go to the first match.
  ASSERT_TRUE(f.cmd.ParseAnswer(MakeAnswer(111, {":1:log:log.a", ":1:log:log.b"})).IsOk());
  std::string text;
  ASSERT_TRUE(f.cmd.BuildCommand(text, 1));
  EXPECT_EQ(text, "log.sigprocess.show");
  // Handle 1 with the two values 10 and 20.
  EXPECT_TRUE(f.cmd.ParseAnswer(MakeAnswer(111, {":1:10:20"})).IsOk());
  EXPECT_EQ(f.data.binnings[0]->showValue1, 10u);
  EXPECT_EQ(f.data.binnings[0]->showValue2, 20u);
  EXPECT_EQ(f.data.binnings[1]->showValue1, 0u);
  ErrorResult r = f.cmd.ParseAnswer(MakeAnswer(111, {":5:1:2"}));
  EXPECT_TRUE(r.IsOk());
  EXPECT_STREQ(r.GetError().GetText(), "Error : unreferenced signal process handle (5) in show-list");

  // A known text is set first, to see that the refused step does not write to it.
  text = "same";
  EXPECT_FALSE(f.cmd.BuildCommand(text, 2));
  EXPECT_EQ(text, "same");
  // The refused step is remembered as the last one, which changes what the next two calls do.
  EXPECT_EQ(f.cmd.LastStep(), 2u);
  EXPECT_TRUE(f.cmd.ParseAnswer(MakeAnswer(111, {})).IsEmpty());
  // With no command open at step 2, even the good code 200 is reported as an error.
  r = f.cmd.OnEndCode(200);
  EXPECT_FALSE(r.IsOk());
  EXPECT_STREQ(r.GetError().GetText(), "Protocoll-Error:200(Ok)");

  // No fixture here, since its constructor would build step 0. Without a step the answer is
  // ignored and the result is empty.
  SignalProcessShow_Impl2 fresh;
  SignalProcessShow_Data data;
  fresh.SetData(&data);
  EXPECT_TRUE(fresh.ParseAnswer(MakeAnswer(111, {":1:log:log.a"})).IsEmpty());  // no step built yet
}

}  // namespace
}  // namespace qlv::logger::cmd::signal
