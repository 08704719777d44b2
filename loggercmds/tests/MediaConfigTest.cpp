/*
 * Builds configuration messages in memory, passes them to DecodeMediaConfigMsg and checks which
 * properties arrive in a DataProperties store. The message id and the leading kind word, in some
 * cases also the text itself, select how the text is read: logger, system or interface properties,
 * signal definitions or signal processing. The helpers flatten the store into plain records, so
 * that a test can compare phase, name, value, key and flags. Damaged input is covered too, from
 * payloads that are too short to randomly glued text.
 */
#include "qlv/cmd/MediaConfig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "qlv/Trace.h"
#include "qlv/UniValue.h"
#include "qlv/platform/Bytes.h"

namespace qlv::logger::cmd {
namespace {

constexpr TypeId kGen2 = 0x02000000u;
constexpr TypeId kEvent = 0x8000u;
// The value is 0x020000F0; its low part comes back in property keys as "0x00f0".
constexpr TypeId kSystem1 = kGen2 | 240u;  // System interface, instance 1
constexpr TypeId kCan1 = kGen2 | 128u;

// A recorded configuration message: 4-byte big-endian kind word and text.
CLoggerMessage ConfigMsg(TypeId id, uint32_t kindWord, const std::string& text) {
  // The size covers the kind word and the text without a terminating zero, so the decoder has to
  // go by the payload length.
  CLoggerMessage m(static_cast<uint32_t>(4 + text.size()));
  m.Id = id;
  qlv::platform::StoreBE32(m.Payload, kindWord);
  // An empty text leaves no byte behind the kind word, so the copy is skipped.
  if (!text.empty()) std::memcpy(m.Payload + 4, text.data(), text.size());
  m.RawPosition = 42;
  return m;
}

// A plain copy of one stored property together with its place in the store, so checks need no
// iterator.
struct Found {
  int phase;
  std::string name;
  std::string value;
  std::string key;
  uint32_t flags;
  TypeId itf;  // descriptor of the interface group, 0 outside it
};

// Keeps the order of the store's own iteration. Several tests rely on it, since names within a
// group come in descending order: S1 stands before S0.
std::vector<Found> All(const DataProperties& props) {
  std::vector<Found> out;
  for (auto pos = props.Begin(); !pos.AtEnd(); props.Next(pos)) {
    const LoggerProperty* p = pos.Current();
    // Interface() is null outside the interface group, so it is tested before the id is read.
    out.push_back({pos.Phase(), p->GetName(), p->GetValue().asString(), p->GetKey(), p->GetFlags(),
                   pos.Interface() != nullptr ? pos.Interface()->GetTypeId() : 0u});
  }
  return out;
}

std::vector<std::string> Names(const std::vector<Found>& found) {
  std::vector<std::string> out;
  for (const auto& f : found) out.push_back(f.name);
  return out;
}

TEST(MediaConfigTest, LoggerAndSystemProperties) {
  {
    DataProperties props;
    // The event id together with kind 0x80000005 selects logger properties. The first field, "x"
    // here, plays no part in the checks.
    const auto msg = ConfigMsg(kSystem1 | kEvent, 0x80000005u,
                               ":x:comment:string:undefined:hello\n:x:name:string:undefined:L1\n");
    ErrorResult r = DecodeMediaConfigMsg(msg, &props);
    EXPECT_TRUE(r.IsOk());
    const auto found = All(props);
    ASSERT_EQ(found.size(), 2u);
    for (const auto& f : found) {
      EXPECT_EQ(f.phase, DataProperties::kPhaseLogger);
      EXPECT_NE(f.flags & LoggerProperty::kLoggerProperty, 0u);
    }
    EXPECT_TRUE(props.HasLoggerProp("comment"));
    EXPECT_EQ(props.GetDestination(), connection::ConnectionType::Generation_2);
  }
  // Not such an event, but the text names "sys_serial": system properties.
  // The last line has no line feed and is decoded all the same.
  for (TypeId id : {kCan1, TypeId{0x01000000u | 251u}}) {
    SCOPED_TRACE(id);
    DataProperties props;
    const auto msg = ConfigMsg(id, 0, ":version:sys_serial:string:undefined:123\n"
                                      ":net:activate_config:const_bool:undefined:1");
    EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
    LoggerProperty p;
    ASSERT_TRUE(props.GetSystemProp("activate_config", p));
    // The key starts with "@undefined" and takes "net" from the first field of the line.
    EXPECT_EQ(p.GetKey(), "@undefined:sys.prop.net.activate_config");
    EXPECT_TRUE(p.GetValue().asBool());
    EXPECT_TRUE(props.GetSystemProp("sys_serial", p));
  }
}

TEST(MediaConfigTest, ShortPayloadsAreDumped) {
  // Four bytes hold the kind word and no text, two bytes not even the kind word. Both give an ok
  // result, no property and a dump in the trace.
  for (uint32_t length : {4u, 2u}) {
    TraceCapture capture;
    CLoggerMessage msg(length);
    std::memset(msg.Payload, 'x', length);
    msg.Id = kSystem1 | kEvent;
    DataProperties props;
    EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
    EXPECT_EQ(props.Count(), 0u);
    EXPECT_TRUE(capture.Contains("invalid Media message:"));
  }
}

TEST(MediaConfigTest, InterfaceProperties) {
  {
    TraceCapture capture;
    DataProperties props;
    // The first line has too few fields, the second names a meaning in its third field, and the
    // third ends without a line feed. Two properties remain.
    const auto msg = ConfigMsg(kGen2 | 176u, 0, "|a|bc\n|baudrate|uint32|baudrate|19200\n|enable|bool|undefined|1");
    EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
    EXPECT_TRUE(capture.Contains("too short AnswerLine ignored. Current line: <|a|bc\n"));
    const auto found = All(props);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].itf, kGen2 | 176u);
    EXPECT_NE(found[0].flags & LoggerProperty::kInterfaceProperty, 0u);
    LoggerProperty p;
    // Id 176 is found as LIN instance 1, and the key carries the same number in decimal, "if.176".
    ASSERT_TRUE(props.GetInterfaceProp(InterfaceType::LIN, 1, "baudrate", p));
    EXPECT_EQ(p.GetKey(), "@undefined:if.176.prop.baudrate");
    EXPECT_EQ(p.GetValue().GetMeaning(), 33u);  // a LIN baud rate
  }
  {
    // One line without a line feed; an event flag on the id is dropped for
    // the interface.
    DataProperties props;
    // The id is 0x02008080; with the event flag 0x8000 dropped it becomes 0x02000080, which is
    // kCan1.
    const auto msg = ConfigMsg(kCan1 | kEvent, 0, "|baudrate|uint32|undefined|500");
    EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
    const auto found = All(props);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].itf, kCan1);
  }
  {
    // Many short lines: each is traced with at most 256 characters of the
    // rest, not the whole rest (which grows with the square of the text).
    TraceCapture capture;
    // The text is 6000 characters long, so quoting the whole rest each time would break the length
    // limit below at once.
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "|a\n";
    DataProperties props;
    EXPECT_TRUE(DecodeMediaConfigMsg(ConfigMsg(kCan1, 0, text), &props).IsOk());
    EXPECT_EQ(capture.Count("too short AnswerLine ignored"), 2000u);
    size_t longest = 0;
    for (const auto& line : capture.Lines()) longest = std::max(longest, line.size());
    // The 64 extra characters leave room for the fixed wording around the quoted rest.
    EXPECT_LE(longest, 256u + 64u);
  }
}

TEST(MediaConfigTest, KeyValueInterfaceText) {
  {
    DataProperties props;
    // The zero byte ends the text, so "junk" does not disturb the closing brace. The nested value
    // of "mode" yields no property, which leaves "speed" alone.
    const auto msg = ConfigMsg(kSystem1, 2, std::string("{speed=500,mode={a=1}}") + '\0' + "junk");
    EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
    const auto found = All(props);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "speed");
    EXPECT_EQ(found[0].value, "500");
    EXPECT_EQ(found[0].key, "@undefined:if.0x00f0.prop.speed");
    // Both bits must be set; a test against zero would pass with one of them.
    EXPECT_EQ(found[0].flags & (LoggerProperty::kReadOnly | LoggerProperty::kVolatile),
              LoggerProperty::kReadOnly | LoggerProperty::kVolatile);
  }
  {
    // A recorded value with line feeds stays one value of one property.
    TraceCapture capture;
    DataProperties props;
    // Kind 2 takes the text as one braced object and not line by line, so line feeds inside a
    // value do not split it.
    const auto msg = ConfigMsg(kSystem1, 2, "{note=line 1\n\nline 3,speed=500}");
    EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
    const auto found = All(props);
    ASSERT_EQ(Names(found), (std::vector<std::string>{"speed", "note"}));  // descending name order
    EXPECT_EQ(found[1].value, "line 1\n\nline 3");
    EXPECT_FALSE(capture.Contains("AnswerLine"));
  }
}

TEST(MediaConfigTest, SignalListPipeForm) {
  DataProperties props;
  // The first line opens the pipe form and becomes S0, the second becomes S1. The braced line is
  // dropped, so the two forms do not mix within one message.
  const auto msg = ConfigMsg(kSystem1 | kEvent, 0x80000002u,
                             "V1|source=if://0x80|name=Speed|len=16\n"
                             "V1|source=if://0x80|lenbits=8|offset=120.0\n"
                             "{ignored in a pipe list}\n");
  EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
  const auto found = All(props);
  ASSERT_EQ(Names(found), (std::vector<std::string>{"S1", "S0"}));  // descending name order
  for (const auto& f : found) EXPECT_EQ(f.phase, DataProperties::kPhaseSignals);
  // A search from position 0 that must return 0 is a test for the beginning of the text.
  EXPECT_EQ(found[0].value.rfind("|source=if://0x80|", 0), 0u);
  // The input has lenbits before offset and the stored value has them the other way round, so the
  // value is written anew from the parsed signal and is no copy of the line.
  EXPECT_NE(found[0].value.find("|offset=120.0|lenbits=8|"), std::string::npos) << found[0].value;
}

TEST(MediaConfigTest, FeedSigConfigTextNumbersDefinitions) {
  // Shows the lines made from the text before they become properties. A V1 definition with a
  // source becomes one line for each remaining field, and the number in front of a definition is
  // its handle.
  AnswerParserForMediaConfigSigMsg parser;
  const std::string text =
      "V1|source=if://0x80|name=Speed|len=16\nshort\nV1|name=x|len=2\nsomething else\n{a=1,b=2}\n"
      "log.\"speed\" 100\ncount.{interval=1}";
  (void)parser.FeedSigConfigText(text.data(), text.size());
  std::vector<std::string> raw;
  // The item count stands in front of the raw text: "2:3:{a=1,b=2}" is a line of two items, handle
  // 3 and the braced text.
  for (const auto& l : parser.GetAnswer().Lines()) raw.push_back(std::to_string(l.ItemCount()) + l.RawText());
  // Handles run 1, 3, 4, 5. The lines between the first definition and the braced one give no
  // output, yet one number is used up there.
  EXPECT_EQ(raw, (std::vector<std::string>{"4:0x80:1:source:if://0x80", "4:0x80:1:name:Speed", "4:0x80:1:len:16",
                                           "2:3:{a=1,b=2}", "3:4:log:log.\"speed\" 100",
                                           "3:5:count:count.{interval=1}"}));
  EXPECT_EQ(parser.GetAnswer().Prefix().Value(), 500);
}

TEST(MediaConfigTest, SignalListBracedForm) {
  DataProperties props;
  // The same kind word as for the pipe form; the opening brace of the text makes the difference.
  // The stored value keeps the braced form.
  const auto msg = ConfigMsg(
      kSystem1 | kEvent, 0x80000002u,
      "{version=V2,signame=F.S,datatype=uint8,byteorder=0,length=8,startbit=3,bustype=can,if-id-mask=0x1,"
      "mask=0x0,pattern=0x0,frame-id=0x10,frametype=std,interval=0,metaInfoSignal=0}\n");
  EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
  const auto found = All(props);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "S0");
  EXPECT_EQ(found[0].value.rfind("{version=V2,signame=F.S,datatype=uint8", 0), 0u) << found[0].value;
}

TEST(MediaConfigTest, SignalProcessing) {
  DataProperties props;
  // The two lines become P0 and P1, found in the order P1, P0.
  const auto msg =
      ConfigMsg(kSystem1 | kEvent, 0x80000004u, "log.\"speed\" 100\ncount.{binning={name=B, signal=s, bins=[]}}\n");
  EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
  const auto found = All(props);
  ASSERT_EQ(Names(found), (std::vector<std::string>{"P1", "P0"}));
  // The trailing 100 is not part of the stored text.
  EXPECT_EQ(found[1].value, "log.\"speed\"");
  // The input has no interval, so the stored text shows it with its default 0.
  EXPECT_EQ(found[0].value, "count.{binning={name=B, signal=s, bins=[]}, interval=0}");
}

TEST(MediaConfigTest, RefusedAnswerStoresNothing) {
  // An unreadable offset makes the signal list parser fail: nothing of the
  // message is stored, also not the good signal.
  DataProperties props;
  // The first definition is good and the second has an offset that is no number, so the count of 0
  // below shows that storing waits until the whole answer is parsed.
  const auto msg = ConfigMsg(kSystem1 | kEvent, 0x80000002u,
                             "V1|source=if://0x80|lenbits=8\nV1|source=if://0x80|offset=x\n");
  ErrorResult r = DecodeMediaConfigMsg(msg, &props);
  EXPECT_FALSE(r.IsOk());
  EXPECT_STREQ(r.GetError().GetText(), "can't interprete offset from log.signal.show");
  EXPECT_EQ(props.Count(), 0u);

  // An untypable value is only a warning.
  DataProperties ok;
  // A uint32 cannot hold -1, yet the property is stored and the result counts as ok.
  const auto warn = ConfigMsg(kCan1, 0, "|x|uint32|undefined|-1\n");
  EXPECT_TRUE(DecodeMediaConfigMsg(warn, &ok).IsOk());
  EXPECT_EQ(ok.Count(), 1u);
}

// Two lines with the same name leave one property, and the clash does not turn the result into an
// error.
TEST(MediaConfigTest, DuplicateNamesAreOnlyReported) {
  DataProperties props;
  const auto msg = ConfigMsg(kCan1, 0, "|x|uint32|undefined|1\n|x|uint32|undefined|2\n");
  EXPECT_TRUE(DecodeMediaConfigMsg(msg, &props).IsOk());
  EXPECT_EQ(props.Count(), 1u);
}

// Damaged recorded text of every kind: nothing may crash, and nothing inside
// may throw (the decoder's guard reports a caught exception as group 5).
TEST(MediaConfigTest, GarbageNeverEscapes) {
  // Ids with and without the event flag, from both generations, plus 0, so that random text
  // reaches different branches of the decoder.
  const TypeId ids[] = {kSystem1 | kEvent, kSystem1, kCan1, kGen2 | 176u, 0x01000000u | 251u, 0u};
  const uint32_t kinds[] = {0x80000002u, 0x80000004u, 0x80000005u, 1u, 2u};
  // Pieces of every text form, glued at random.
  const char* const pieces[] = {"{", "}", "[", "]", "=", ",", "|", ":", ".", " ", "\n", "\r", "\"", "V1|", "V2|",
                                "log.", "count.{", "compound.{", "binning={", "bins=[", "ranges=[{start=",
                                "source=if://0x80", "offset=", "12.", "0x", "-1", "b1", "sys_serial", "uint32",
                                "const_volatile_string", "undefined", "version_app", "MacAddr", "mask_ext=[{",
                                "signame=", "datatype=", "_LE", "999999999999999999999"};
  // A fixed start value gives the same sequence of numbers in each run, so a failure can be
  // repeated.
  uint32_t seed = 12345;
  auto next = [&seed] {
    // Unsigned arithmetic wraps modulo 2^32 by definition, and the generator depends on that.
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after few steps, the lowest one after two, so they
    // are shifted out before the remainder is taken.
    return seed >> 8;
  };
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // The count is drawn once, at the start of the loop: 0 to 39 pieces, so empty texts occur as
    // well.
    for (uint32_t n = next() % 40; n > 0; --n) text += pieces[next() % std::size(pieces)];
    const auto msg = ConfigMsg(ids[next() % std::size(ids)], kinds[next() % std::size(kinds)], text);
    DataProperties props;
    ErrorResult r = DecodeMediaConfigMsg(msg, &props);
    // A refused text is fine here. The check is just that the error group is not the one used for
    // a caught exception, and the text is printed if it is.
    EXPECT_NE(r.GetError().GetGroup(), kGroupSystemDesign) << text;
  }
}

}  // namespace
}  // namespace qlv::logger::cmd
