/*
 * Runs the property commands for system, logger and interface on hand-made answers, without a
 * device. Each command gets a data object first, then builds its command text or parses an answer,
 * and the properties gathered in the data object are compared. Further tests call the parts below
 * directly: the reading of type declarations, the tables that map a name to a group, and the
 * meanings that turn a raw number into display text. Many of the expected strings are exact trace
 * or error texts, so a change of wording shows up here.
 */
#include "qlv/cmd/PropertyCmds.h"

#include <gtest/gtest.h>

#include "qlv/Trace.h"
#include "qlv/UniValue.h"
#include "qlv/cmd/Meaning.h"
#include "../src/PropertyGroups.h"

namespace qlv::logger::cmd {
namespace {

using T = UniValue::Type;

// An answer made of data lines "[code] text".
Answer MakeAnswer(const std::vector<std::string>& lines, int32_t code = 113) {
  // The text goes through the real parser, so the items are split just as in a received answer.
  AnswerParser parser;
  std::string text;
  // All lines get the same code. The tests pair 113 with lines of five items, 112 with four and
  // 111 with three.
  for (const auto& l : lines) text += "[" + std::to_string(code) + "] " + l + "\n";
  (void)parser.Parse(text);
  return parser.GetAnswer();
}

// Stands in for a connection of protocol version 2.0.0. Sending does nothing, since the tests hand
// over the answers themselves.
class Gen2Interpreter : public IInterpreter {
 public:
  int GetRawVersion() override { return 2; }
  int SendRaw(const void*, uint32_t) override { return 0; }
  int Execute(const std::string&, std::vector<std::string>&, std::string&) override { return 0; }
  const ProtVersion& GetProtVersion() override { return version; }
  // A member and not a local value, because GetProtVersion returns a reference to it.
  ProtVersion version{2, 0, 0};
};

// Joins a command with its data object. The command works on the address of the member beside it,
// so a Bound object must not be copied or moved.
template <class Cmd, class Data>
struct Bound {
  Cmd cmd;
  Data data;
  Bound() {
    // SetData comes first, as BindData takes over what was set.
    cmd.SetData(&data);
    cmd.BindData();
  }
};

// Qualifiers are read from the front and may be separated by a blank or an underscore. What
// remains must match a type name exactly, so "Bool" and "string volatile" are unknown. Qualifier
// flags are reported even if the type is unknown.
TEST(ValueTypeTest, Declarations) {
  struct Case {
    const char* word;
    T type;
    bool isConst, isVolatile;
  } const cases[] = {
      {"const volatile string", T::String, true, true},
      {"const_volatile_string", T::String, true, true},
      {"volatile bool", T::Bool, false, true},
      {"bool", T::Bool, false, false},
      {"Bool", T::Unknown, false, false},
      {"double", T::Unknown, false, false},
      {"uint8", T::UInt64, false, false},
      {"int32", T::Int32, false, false},
      {"bytearray", T::ByteArray, false, false},
      {"const_", T::Unknown, true, false},
      // A qualifier without its separator reads as an empty type name.
      {"const", T::Unknown, true, false},
      {"volatile", T::Unknown, false, true},
      {"const volatile", T::Unknown, true, true},
      {"", T::Unknown, false, false},
      {"string volatile", T::Unknown, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // Fresh flags for each case, so nothing from the case before can show through.
    bool isConst = false, isVolatile = false;
    EXPECT_EQ(ValueTypeFromDecl(c.word, &isConst, &isVolatile), static_cast<uint32_t>(c.type));
    EXPECT_EQ(isConst, c.isConst);
    EXPECT_EQ(isVolatile, c.isVolatile);
  }
}

// In the cases, 0x1000 goes with "const" and 0x4000 with "volatile". A value that does not fit its
// type, or a type that is unknown, falls back to a string with the text unchanged, and the trace
// tells so.
TEST(PropertyLineTest, TypingFlagsAndFallback) {
  struct Case {
    const char* line;
    T type;
    const char* value;
    uint32_t flagsSet, flagsClear;
    bool warning;
  } const cases[] = {
      {":net:x:const volatile string:undefined:abc", T::String, "abc", 0x1000 | 0x4000, 0, false},
      {":net:x:volatile bool:undefined:1", T::Bool, "true", 0x4000, 0x1000, false},
      {":net:x:uint8:undefined:300", T::UInt64, "300", 0, 0, false},  // no range test for the width
      {":net:x:uint32:undefined:-1", T::String, "-1", 0, 0, true},
      {":net:x:Bool:undefined:1", T::String, "1", 0, 0, true},
      {":net:x:const:undefined:7", T::String, "7", 0x1000, 0, true},  // no exception for "const" alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TraceCapture capture;
    Bound<ReadSysInfo_Impl2, ReadSysInfo_Data> b;
    // The fallback is traced and not returned as a failure, so the result is ok for each line.
    ErrorResult r = b.cmd.ParseAnswer(MakeAnswer({c.line}));
    EXPECT_TRUE(r.IsOk());
    ASSERT_EQ(b.data.properties.size(), 1u);
    const LoggerProperty& p = b.data.properties[0];
    EXPECT_EQ(p.GetValue().GetType(), c.type);
    EXPECT_EQ(p.GetValue().asString(), c.value);
    // The type copy follows the fallback: for uint32 with "-1" it says String, not the declared
    // type.
    EXPECT_EQ(p.GetValueTypeCopy(), static_cast<uint32_t>(c.type));
    EXPECT_EQ(p.GetFlags() & c.flagsSet, c.flagsSet);
    EXPECT_EQ(p.GetFlags() & c.flagsClear, 0u);
    EXPECT_EQ(capture.Contains("Info : Can't init ValueType'"), c.warning);
  }
}

TEST(PropertyLineTest, WarningResultOfTheFallback) {
  Bound<ReadSysInfo_Impl2, ReadSysInfo_Data> b;
  LoggerProperty p;
  // Takes a copy of the line, since the temporary answer is gone after this statement.
  AnswerParam line = MakeAnswer({":net:x:uint32:undefined:-1"}).Lines().front();
  ErrorResult r = b.cmd.ParsePropertyAnswerLine(line, p);
  EXPECT_EQ(r.GetError().GetSeverity(), kSeverityWarning);
  EXPECT_EQ(r.GetError().GetCode(), 4);
  EXPECT_STREQ(r.GetError().GetText(),
               "Info : Can't init ValueType'uint32' from ValueString'-1' -> Changed ValueType to String. "
               "(:net:x:uint32:undefined:-1)");
}

// A line of four items gives error code 4 but still counts as ok, and the name set beforehand
// proves that the property was not touched.
TEST(PropertyLineTest, WrongItemCountLeavesThePropertyAlone) {
  Bound<ReadSysInfo_Impl2, ReadSysInfo_Data> b;
  LoggerProperty p;
  p.SetName("kept");
  AnswerParam line = MakeAnswer({":a:b:c:d"}, 112).Lines().front();
  ErrorResult r = b.cmd.ParsePropertyAnswerLine(line, p);
  EXPECT_TRUE(r.IsOk());
  EXPECT_EQ(r.GetError().GetCode(), 4);
  EXPECT_STREQ(r.GetError().GetText(), "Error : Expected 5 Answer-Items, but got 4 in ':a:b:c:d'");
  EXPECT_EQ(p.GetName(), "kept");
}

TEST(PropertyLineTest, KeysIdsAndCommonFields) {
  {
    Bound<ReadSysInfo_Impl2, ReadSysInfo_Data> b;
    // No interpreter is set, so the version part of the key reads "undefined" and the property is
    // not read-only.
    ASSERT_TRUE(b.cmd.ParseAnswer(MakeAnswer({":net:activate_config:bool:undefined:1"})).IsOk());
    // at() throws on an empty list, while the ok result above does not prove that a property was
    // added.
    const LoggerProperty& p = b.data.properties.at(0);
    EXPECT_EQ(p.GetKey(), "@undefined:sys.prop.net.activate_config");
    EXPECT_EQ(p.GetFlags() & LoggerProperty::kReadOnly, 0u);
    EXPECT_EQ(p.GetInterfaceId(), 0x02000000u);  // "net" reads as 0
    EXPECT_EQ(p.GetGroup(), "net");
    EXPECT_NE(p.GetFlags() & LoggerProperty::kSystemProperty, 0u);
    EXPECT_EQ(p.GetDestination(), connection::ConnectionType::Generation_2);
  }
  {
    Gen2Interpreter interp;
    Bound<ReadSysInfo_Impl2, ReadSysInfo_Data> b;
    // The same line as before, now with a version 2 interpreter: the key names the version and the
    // read-only flag is set.
    ASSERT_TRUE(b.cmd.Init(&interp).IsOk());
    ASSERT_TRUE(b.cmd.ParseAnswer(MakeAnswer({":net:activate_config:bool:undefined:1"})).IsOk());
    const LoggerProperty& p = b.data.properties.at(0);
    EXPECT_EQ(p.GetKey(), "@V2(Linux):sys.prop.net.activate_config");
    EXPECT_NE(p.GetFlags() & LoggerProperty::kReadOnly, 0u);
  }
  {
    LgInterface itf;
    itf.SetId(0x02000000u | 0x80u);
    ReadIfInfo_Impl2 cmd(itf);
    ReadIfInfo_Data data;
    cmd.SetData(&data);
    cmd.BindData();
    std::string text;
    // The command is built before the answers are parsed, in the order of a real run.
    ASSERT_TRUE(cmd.BuildCommand(text, 0));
    // Three forms of the first item: a hexadecimal id, a negative number and a plain number.
    ASSERT_TRUE(cmd.ParseAnswer(MakeAnswer({":0x00f0:baudrate:uint32:undefined:500", ":-5:x:uint32:undefined:1",
                                              ":1:unknown_name:uint32:undefined:1"}))
                    .IsOk());
    ASSERT_EQ(data.properties.size(), 3u);
    // The key keeps the id as it was written, with its leading zeros.
    EXPECT_EQ(data.properties[0].GetKey(), "@undefined:if.0x00f0.prop.baudrate");
    // 0xF0 joined with the generation bits 0x02000000 gives 0x020000F0.
    EXPECT_EQ(data.properties[0].GetInterfaceId(), 0x020000F0u);
    EXPECT_EQ(data.properties[0].GetGroup(), "cfg");
    EXPECT_NE(data.properties[0].GetFlags() & LoggerProperty::kInterfaceProperty, 0u);
    // A negative id gives 0, without generation bits.
    EXPECT_EQ(data.properties[1].GetInterfaceId(), 0u);
    // A name that is not in the table goes to "other" and still gets the flag for a set group.
    EXPECT_EQ(data.properties[2].GetGroup(), "other");
    EXPECT_NE(data.properties[2].GetFlags() & LoggerProperty::kGroupSet, 0u);
  }
  {
    Bound<ReadLogInfo_Impl2, ReadLogInfo_Data> b;
    // The first item, "any", appears neither in the key nor in the group.
    ASSERT_TRUE(b.cmd.ParseAnswer(MakeAnswer({":any:comment:string:undefined:hi"})).IsOk());
    const LoggerProperty& p = b.data.properties.at(0);
    EXPECT_EQ(p.GetKey(), "@undefined:log.prop.comment");
    EXPECT_EQ(p.GetGroup(), "other");
    EXPECT_EQ(p.GetFlags() & 0x70000u, 0u);
    EXPECT_NE(p.GetFlags() & LoggerProperty::kLoggerProperty, 0u);
  }
}

// Properties are added to the list over several answers: two from the first, none from the empty
// one and one from the last make three.
TEST(PropertyCmdTest, AnswersAccumulateAndBadLinesAddNothing) {
  Bound<ReadSysInfo_Impl2, ReadSysInfo_Data> b;
  ErrorResult r = b.cmd.ParseAnswer(
      MakeAnswer({":net:ip:string:undefined:1.2.3.4", ":net:too:few:items", ":net:gateway:string:undefined:1.2.3.1"}));
  EXPECT_TRUE(r.IsOk());
  EXPECT_EQ(r.GetError().GetCode(), 0);
  ASSERT_EQ(b.data.properties.size(), 2u);  // no nameless property for the short line
  EXPECT_EQ(b.data.properties[1].GetName(), "gateway");
  EXPECT_TRUE(b.cmd.ParseAnswer(MakeAnswer({})).IsOk());
  ASSERT_TRUE(b.cmd.ParseAnswer(MakeAnswer({":main:name:string:undefined:L1"})).IsOk());
  EXPECT_EQ(b.data.properties.size(), 3u);
  // The end code does not matter to this command: 200 and 500 both give an empty result.
  EXPECT_TRUE(b.cmd.OnEndCode(200).IsEmpty());
  EXPECT_TRUE(b.cmd.OnEndCode(500).IsEmpty());
}

// Each of these commands has a single step. Step 1 is refused and must leave the text alone, which
// is why it is tried before step 0.
TEST(PropertyCmdTest, CommandTexts) {
  std::string text = "unchanged";
  ReadSysInfo_Impl2 sys;
  ReadLogInfo_Impl2 log;
  EXPECT_FALSE(sys.BuildCommand(text, 1));
  EXPECT_FALSE(log.BuildCommand(text, 1));
  EXPECT_EQ(text, "unchanged");
  EXPECT_TRUE(sys.BuildCommand(text, 0));
  EXPECT_EQ(text, "sys.prop.all");
  EXPECT_TRUE(log.BuildCommand(text, 0));
  EXPECT_EQ(text, "log.prop");

  LgInterface itf;
  // The event flag 0x8000 is set on purpose; the command text must show 0x80 without it.
  itf.SetId(0x02000000u | 0x8000u | 0x80u);
  ReadIfInfo_Impl2 withItf(itf);
  ReadIfInfo_Data data;
  withItf.SetData(&data);
  withItf.BindData();
  EXPECT_TRUE(withItf.BuildCommand(text, 0));
  EXPECT_EQ(text, "if.0x80.prop");
  EXPECT_EQ(withItf.GetInterfaceKind(), 1);  // CAN
}

TEST(PropertyCmdTest, InterfaceCommandWithoutBoundInterface) {
  TraceCapture capture;
  // The braces matter: with round brackets this line would declare a function instead of an
  // object.
  ReadIfInfo_Impl2 cmd{LgInterface()};
  ReadIfInfo_Data data;
  cmd.SetData(&data);  // BindData not called
  std::string text = "x";
  EXPECT_FALSE(cmd.BuildCommand(text, 0));
  EXPECT_EQ(text, "x");
  EXPECT_TRUE(capture.Contains("Assert:'pIf != NULL'"));
  // Without a bound interface there is nothing to compare, so the command counts as validated and
  // the answer below is still parsed.
  EXPECT_TRUE(cmd.Validated());
  EXPECT_TRUE(cmd.ParseAnswer(MakeAnswer({":1:x:bool:undefined:1"})).IsOk());
  EXPECT_EQ(data.properties.size(), 1u);
}

// Lines with code 111 list interfaces and lines with 113 carry properties. An interface list adds
// no property; it serves to confirm the requested interface, here 128, which is 0x80.
TEST(PropertyCmdTest, InterfaceValidation) {
  LgInterface itf;
  itf.SetId(0x02000000u | 0x80u);
  {
    ReadIfInfo_Impl2 cmd(itf);
    ReadIfInfo_Data data;
    cmd.SetData(&data);
    cmd.BindData();
    EXPECT_TRUE(cmd.ParseAnswer(MakeAnswer({":7:a:b", ":128:can_1:x"}, 111)).IsOk());
    EXPECT_TRUE(data.properties.empty());
    EXPECT_TRUE(cmd.ParseAnswer(MakeAnswer({":1:x:bool:undefined:1"})).IsOk());
    EXPECT_EQ(data.properties.size(), 1u);
  }
  {
    TraceCapture capture;
    ReadIfInfo_Impl2 cmd(itf);
    ReadIfInfo_Data data;
    cmd.SetData(&data);
    cmd.BindData();
    // An empty answer never names the interface, so the parse fails with code 4.
    ErrorResult r = cmd.ParseAnswer(MakeAnswer({}));
    EXPECT_FALSE(r.IsOk());
    EXPECT_EQ(r.GetError().GetCode(), 4);
    // The expected text is put together from the same interface object, so the test does not
    // depend on how its name is formed.
    EXPECT_STREQ(r.GetError().GetText(),
                 ("Error : Found no matching Interface with Hdl='" + std::to_string(itf.GetTypeId()) + "' an Name='" +
                  itf.GetName() + "'")
                     .c_str());
    // The failed check is not left open: the command counts as validated afterwards.
    EXPECT_TRUE(cmd.Validated());
  }
}

// Type 3 looks in the interface table and type 2 in the system table, so one name can have two
// groups: "alias" is "cfg" in the first and "net" in the second. Names with a number match within
// a range: sigdef_1 to sigdef_24 are known, 0 and 25 are not. Upper and lower case count.
TEST(GroupTableTest, Lookups) {
  struct Case {
    const char* name;
    int type;
    const char* group;
  } const cases[] = {
      {"baudrate", 3, "cfg"},        {"baudrate", 2, "other"},      {"alias", 3, "cfg"},
      {"alias", 2, "net"},           {"alias[eth1]", 2, "net2"},    {"alias[eth1]", 3, "other"},
      {"sigdef_table", 3, "filter"}, {"sigdef_1", 3, "filter"},     {"sigdef_24", 3, "filter"},
      {"sigdef_25", 3, "other"},     {"sigdef_0", 3, "other"},      {"sigdef_%d", 3, "other"},
      {"signal_list_cfg_10", 3, "cfg"}, {"signal_list_cfg_11", 3, "other"}, {"poll_cfg_7", 3, "filter"},
      {"password", 2, "profile"},    {"name", 5, "other"},          {"name", 2, "main"},
      {"Name", 2, "other"},          {"mirror_msg_info", 3, "route"}, {"xtoolbox_ver", 2, "version"},
  };
  // Every name of the two tables is there, each once.
  EXPECT_EQ(InterfaceGroupTable().size(), 261u);
  EXPECT_EQ(SystemGroupTable().size(), 92u);
  ReadSysInfo_Impl2 cmd;
  for (const auto& c : cases) EXPECT_EQ(cmd.FindGroupOfName(c.name, c.type), c.group) << c.name << " " << c.type;
  // The capture starts after the loop, so the assert found below comes from the call with type 1.
  TraceCapture capture;
  EXPECT_EQ(cmd.FindGroupOfName("name", 1), "other");
  EXPECT_TRUE(capture.Contains("Assert:'unknown Property type for find group of name'"));
}

// Three outcomes: a known name gives its code silently, "ip_protocol" gives 1 with a trace and an
// assert, and an unknown spelling gives 0 with another trace.
TEST(MeaningTest, Lookup) {
  EXPECT_EQ(MeaningTableSize(), 130u);
  TraceCapture capture;
  EXPECT_EQ(GetSDKMeaning("version_app"), 40);
  EXPECT_EQ(GetSDKMeaning("versioninfo_collecton"), 2);
  EXPECT_TRUE(capture.Lines().empty());  // a known name writes nothing
  EXPECT_EQ(GetSDKMeaning("ip_protocol"), 1);
  EXPECT_TRUE(capture.Contains("No valid SDKMeaning found for Meaning'ip_protocol'"));
  EXPECT_TRUE(capture.Contains("Assert:'0'"));
  // The table knows "MacAddr", so the lookup depends on upper and lower case.
  EXPECT_EQ(GetSDKMeaning("MACADDR"), 0);
  EXPECT_TRUE(capture.Contains("No SDKMeaning defined for Meaning'MACADDR'"));
}

// A version_app of 0x01028001 splits into 1, 02 and 8001, and the top digit of the last part picks
// the suffix: 8 development, e internal candidate, f candidate. The time case has 5 seconds above
// 500 nanoseconds, in units of 100 nanoseconds 5 * 10000000 + 5 = 50000005. A MAC address uses the
// low 48 bits, so bits above them do not appear.
TEST(MeaningTest, DisplayForms) {
  struct Case {
    const char* meaning;
    uint64_t value;
    int kind;
    const char* text;  // expected asString of the result
    uint32_t code;
  } const cases[] = {
      {"version_app", 0x01028001, 0, "1.02.8001 (development-version)", 40},
      {"version_app", 0x0A0BE123, 0, "a.0b.e123 (internal release-candidat)", 40},
      {"version_app", 0x0102F000, 0, "1.02.f000 (release-candidat)", 40},
      {"version_app", 0x01020003, 0, "1.02.0003", 40},
      {"version_fpga", 0x00010203, 0, "0001.0203", 41},
      {"MacAddr", 0xFFFF0000AABBCCDDull << 8 | 0xEE, 0, "00:aa:bb:cc:dd:ee", 9},
      {"MacAddr", 0x0000AABBCCDDEEFFull, 0, "aa:bb:cc:dd:ee:ff", 9},
      {"unix_time_sec_nanosec_utc", (5ull << 32) | 500, 0, "50000005", 4},
      {"baudrate", 9600, 7, "9600", 32},
      {"baudrate", 19200, 11, "19200", 33},
      {"baudrate", 500, 21, "500", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meaning);
    LoggerProperty p;
    // The raw number is set first, as the formatting replaces the value inside the property.
    p.SetValue(UniValue::FromUInt64(c.value));
    FormatPropertyValue(p, c.meaning, c.kind);
    EXPECT_EQ(p.GetValue().asString(), c.text);
    // For "baudrate" the text stays the plain number and the code depends on the kind: 32 for 7,
    // 33 for 11 and 0 for 21.
    EXPECT_EQ(p.GetValue().GetMeaning(), c.code);
  }
  // Starts after the loop, so the asserts below belong to the two calls that follow.
  TraceCapture capture;
  LoggerProperty p;
  p.SetValue(UniValue::FromUInt64(500));
  FormatPropertyValue(p, "baudrate", 0);
  EXPECT_TRUE(capture.Contains("Assert:'Meaning != qlv::UniValue::M_Undefined'"));
  // The same property is used again with a number of seconds above the limit named in the assert.
  p.SetValue(UniValue::FromUInt64(32535244800ull));
  FormatPropertyValue(p, "unix_time_sec_utc", 0);
  EXPECT_TRUE(capture.Contains("Assert:'p.m_Value.asUInt64_t() <= _MAX__TIME64_T'"));
}

}  // namespace
}  // namespace qlv::logger::cmd
