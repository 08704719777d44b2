// Logger events of both generations.
#include <gtest/gtest.h>

#include <string>

#include "qlv/EventReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/payloads/EventPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::BuildEventClass1;
using payloads::EventClass1;
using payloads::EventData;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using payloads::MakeMessage;

// Checks how logger events are turned into a code, up to two values, an interface handle and a
// data range. The type id selects the generation: first-generation records are read from a
// four-byte word with optional text, second-generation records by the class they carry. Tables of
// built records run through EventReader, and DataOf turns its pointer and length into a string for
// comparison. Code 0 stands for an event that is well formed but not known, while -1 means that no
// code could be derived; neither follows from IsValid, which the tests check separately.
const TypeId kEvent1 = MakeId(kGen1, InterfaceType::Event, 1);
const TypeId kEvent2 = MakeId(kGen2, InterfaceType::Event, 1);

// Interface numbers as the generation-2 class-1 record carries them.
constexpr uint32_t kEventInterface = 112;
constexpr uint32_t kCanInterface = 128;
constexpr uint32_t kLinInterface = 176;
constexpr uint32_t kButtonInterface = 480;
constexpr uint32_t kOtherInterface = 48;  // Ethernet

// Gives null its own texts, so that a missing range and an empty one do not compare equal.
std::string DataOf(const EventReader& reader) {
  // Starts at a value no test expects: if a reader returned null and left the length alone, the
  // result would be "<null with length>" and the comparison would fail.
  uint32_t length = 99;
  const uint8_t* data = reader.GetData(length);
  if (data == nullptr) return length == 0 ? "<null>" : "<null with length>";
  // The explicit length keeps zero bytes, which several expected strings contain.
  return std::string(reinterpret_cast<const char*>(data), length);
}

TEST(EventReaderTest, Generation1Codes) {
  struct Case {
    Bytes payload;
    int32_t code;
    bool valid;
  };
  // Byte 0 is the interface, byte 1 a parameter and byte 3 the event type. {0xFD, 2, 0, 0x81} is
  // type 129 with parameter 2 and gives code 9; parameter 3 gives 20. Type 3 counts only on a CAN
  // interface, where parameters 0 to 3 give codes 5 to 8. An extra byte makes the record invalid
  // without changing its code.
  const Case cases[] = {
      {{0x05, 0, 0, 1}, 1, true},
      {{0x70, 0, 0, 2}, 2, true},
      {{0xFD, 2, 0, 0x81}, 9, true},
      {{0xFD, 1, 0, 0x81}, -1, true},
      {{0xFD, 3, 0, 0x81}, 20, true},
      {{0xFD, 7, 0, 0x81}, 0, true},
      {{0xFD, 1, 0, 0x82}, 10, true},
      {{0xFD, 2, 0, 0x82}, 11, true},
      {{0xFD, 0, 0, 0x80}, 14, true},
      {{0x80, 1, 0, 3}, 6, true},   // CAN interface 128
      {{0x80, 2, 0, 3}, 7, true},
      {{0x80, 3, 0, 3}, 8, true},
      {{0x80, 0, 0, 3}, 5, true},
      {{0x00, 2, 0, 3}, 0, true},   // interface 0 is not CAN
      {{0x05, 0, 0, 1, 0}, 1, false},  // extra bytes only for text types
      {{0x05, 0, 0}, -1, false},
      {{0x05, 0, 0, 99}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.payload));
    CLoggerMessage msg = MakeMessage(kEvent1, c.payload);
    EventReader reader(msg);
    EXPECT_EQ(reader.GetEventCode(), c.code);
    EXPECT_EQ(reader.IsValid(), c.valid);
    EXPECT_EQ(reader.GetEventValue(), 0u);
    EXPECT_EQ(reader.GetEventValue2(), 0u);
  }
  CLoggerMessage msg = MakeMessage(kEvent1, {0x05, 0, 0, 1});
  // The generation goes into the top byte and the interface number into the low part: 0x01000000 |
  // 0x05.
  EXPECT_EQ(EventReader(msg).GetInterfaceHandle(), 0x01000005u);
  EXPECT_EQ(DataOf(EventReader(msg)), "<null>");
}

TEST(EventReaderTest, Generation1Texts) {
  CLoggerMessage text133 = MakeMessage(kEvent1, payloads::BuildEventGen1Text(0x70, 0, 133, "a"));
  EventReader reader(text133);
  EXPECT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.GetEventCode(), 15);
  // The stored text includes its closing zero byte, so the length is 2; without the explicit 2 the
  // expected string would end at "a".
  EXPECT_EQ(DataOf(reader), std::string("a\0", 2));

  CLoggerMessage text131 = MakeMessage(kEvent1, payloads::BuildEventGen1Text(0x70, 0, 131, "abc"));
  EventReader reader131(text131);
  EXPECT_TRUE(reader131.IsValid());
  EXPECT_EQ(reader131.GetEventCode(), 12);
  EXPECT_EQ(DataOf(reader131), "<null>");  // only type 133 hands out its text

  // Four bytes without text behind them: type 133 alone does not yield a range.
  CLoggerMessage bare133 = MakeMessage(kEvent1, payloads::BuildEventGen1(0x70, 0, 133));
  EXPECT_EQ(DataOf(EventReader(bare133)), "<null>");
}

TEST(EventReaderTest, UnknownGenerationReadsAsGeneration1) {
  // Has to exist before the reader is built, because the asserts are counted before a getter is
  // called.
  TraceCapture trace;
  CLoggerMessage msg = MakeMessage(0x00000070, {0x05, 0, 0, 1});
  EventReader reader(msg);
  EXPECT_EQ(trace.Count("Assert:"), 2u);
  // The whole text is matched, including the number at its end, so changing either in the reader
  // breaks this check.
  EXPECT_TRUE(trace.Contains("Assert:'undefined Connection Type' EventMsgReader:593"));
  EXPECT_EQ(reader.GetEventCode(), 1);
  EXPECT_EQ(reader.GetInterfaceHandle(), 0x01000005u);
}

// Class 1 codes by interface kind, data length and data bytes.
TEST(EventReaderTest, Generation2Class1Codes) {
  struct Case {
    const char* name;
    uint32_t interfaceId;
    Bytes data;
    int dataLength;  // -1: the data size
    int32_t code;
    uint32_t value;
  };
  // On the event interface the first data byte is the type and the second its parameter. On CAN,
  // 16 data bytes are taken as a status even if they begin with 132, so the length is tested
  // before the type. Button states are read as bits, lowest first: 5 = 4 + 1 gives code 1, 10 = 8
  // + 2 gives code 2, and 8 alone gives -1.
  const Case cases[] = {
      {"start", kEventInterface, EventData(1, 0), -1, 1, 0},
      {"stop", kEventInterface, EventData(2, 0), -1, 2, 0},
      {"properties available", kEventInterface, EventData(129, 2), -1, 9, 0},
      {"129/1", kEventInterface, EventData(129, 1), -1, -1, 0},
      {"properties updated", kEventInterface, EventData(129, 3, {'x', 0}), -1, 20, 0x1234},
      {"130/1", kEventInterface, EventData(130, 1), -1, 10, 0},
      {"130/2", kEventInterface, EventData(130, 2), -1, 11, 0},
      {"130/7", kEventInterface, EventData(130, 7), -1, 0, 0},
      {"131", kEventInterface, EventData(131, 0), -1, 12, 0},
      {"132", kEventInterface, EventData(132, 0), -1, 13, 0},
      {"128", kEventInterface, EventData(128, 0), -1, 14, 0},
      {"133", kEventInterface, EventData(133, 0), -1, 15, 0},
      {"type 0", kEventInterface, EventData(0, 0), -1, 0, 0},
      {"one data byte", kEventInterface, {1}, -1, -1, 0},
      {"can", kCanInterface, Bytes(16, 0), -1, 17, 1},
      {"can text", kCanInterface, EventData(132, 0, {'t'}), -1, 13, 0},
      {"can, 16 bytes starting with 132", kCanInterface, EventData(132, 0, Bytes(14, 0)), -1, 17, 1},
      {"lin", kLinInterface, {0, 0, 0, 1}, -1, 18, 1},
      {"lin text", kLinInterface, EventData(132, 0), -1, 13, 0},
      {"button state 1", kButtonInterface, {0, 0, 0, 1}, -1, 1, 0},
      {"button state 2", kButtonInterface, {0, 0, 0, 2}, -1, 2, 0},
      {"button state 4", kButtonInterface, {0, 0, 0, 4}, -1, 16, 0},
      {"button state 5", kButtonInterface, {0, 0, 0, 5}, -1, 1, 0},
      {"button state 10", kButtonInterface, {0, 0, 0, 10}, -1, 2, 0},
      {"button state 8", kButtonInterface, {0, 0, 0, 8}, -1, -1, 0},
      {"button text", kButtonInterface, EventData(132, 0), -1, 13, 0},
      {"other interface text", kOtherInterface, EventData(132, 0), -1, 13, 0},
      {"other interface", kOtherInterface, EventData(1, 0), -1, -1, 0},
      // Data lengths that claim more than the record holds.
      {"button, state missing", kButtonInterface, {0, 0}, 4, -1, 0},
      {"event interface, type missing", kEventInterface, {}, 2, -1, 0},
      {"lin, type missing", kLinInterface, {}, 2, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventClass1 event;
    // Set in every case so that the value column shows who passes it on: only code 20 reports
    // 0x1234, CAN and LIN status report 1, and the rest report 0.
    event.value = 0x1234;
    event.interfaceId = c.interfaceId;
    event.data = c.data;
    // A length other than -1 is written as given, which lets the last cases claim bytes that are
    // not there. The record stays valid, but the code becomes -1.
    event.dataLength = c.dataLength;
    CLoggerMessage msg = MakeMessage(kEvent2, BuildEventClass1(event));
    EventReader reader(msg);
    EXPECT_TRUE(reader.IsValid());
    EXPECT_EQ(reader.GetEventCode(), c.code);
    EXPECT_EQ(reader.GetEventValue(), c.value);
    EXPECT_EQ(reader.GetInterfaceHandle(), 0x02000000u | c.interfaceId);
    uint32_t length = 0;
    const uint8_t* data = reader.GetData(length);
    if (data != nullptr) {
      // Event data starts at byte 24 of the record. Both ends are checked so that a claimed length
      // cannot carry the range past the payload.
      EXPECT_GE(data, msg.Payload + 24);
      EXPECT_LE(data + length, msg.Payload + msg.PayloadLen);
    }
  }
}

TEST(EventReaderTest, Generation2Class1ValidityAndSubClasses) {
  struct Case {
    const char* name;
    uint8_t subClass, parameter;
    uint16_t value;
    bool valid;
    int32_t code;
  };
  // Validity depends on sub-class and parameter together: 2 with 1 is accepted and is the one case
  // here that passes its value on, 2 with 2 is refused. The first case is valid and still has no
  // code, as its interface is not one of the kinds with codes and it has no data.
  const Case cases[] = {
      {"word 0", 0, 0, 0, true, -1},
      {"sub-class 2, parameter 1", 2, 1, 7, true, 21},
      {"sub-class 2, parameter 2", 2, 2, 7, false, -1},
      {"sub-class 3", 3, 1, 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventClass1 event;
    event.subClass = c.subClass;
    event.parameter = c.parameter;
    event.value = c.value;
    event.interfaceId = kOtherInterface;
    CLoggerMessage msg = MakeMessage(kEvent2, BuildEventClass1(event));
    EventReader reader(msg);
    EXPECT_EQ(reader.IsValid(), c.valid);
    EXPECT_EQ(reader.GetEventCode(), c.code);
    EXPECT_EQ(reader.GetEventValue(), c.code == 21 ? c.value : 0u);
  }
  Bytes shortRecord = BuildEventClass1(EventClass1{});
  // One byte less than the 24 that precede the data.
  shortRecord.resize(23);
  CLoggerMessage msg = MakeMessage(kEvent2, shortRecord);
  EXPECT_FALSE(EventReader(msg).IsValid());
  EXPECT_EQ(EventReader(msg).GetEventCode(), -1);
}

TEST(EventReaderTest, Generation2Class1Data) {
  struct Case {
    const char* name;
    Bytes data;
    int dataLength;
    std::string expected;
  };
  // Text types skip the type and parameter bytes, so {133, 0, 'h', 'i'} gives "hi". An update
  // skips them too but keeps its closing zero, and a start event returns all its data. A claimed
  // length of 100 is limited to the bytes present.
  const Case cases[] = {
      {"text 133", EventData(133, 0, {'h', 'i'}), -1, "hi"},
      {"text 132", EventData(132, 0, {'h', 'i'}), -1, "hi"},
      {"update: to the end of the record", EventData(129, 3, {'a', 'b', 0}), -1, std::string("ab\0", 3)},
      {"start: the whole data", EventData(1, 0), -1, std::string("\1\0", 2)},
      {"no data", {}, -1, "<null>"},
      // The data length claims more than the record holds: the bytes present.
      {"length beyond the record", EventData(1, 0, {'x'}), 100, std::string("\1\0x", 3)},
      {"text length beyond the record", EventData(133, 0, {'x'}), 100, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventClass1 event;
    event.interfaceId = kEventInterface;
    event.data = c.data;
    event.dataLength = c.dataLength;
    CLoggerMessage msg = MakeMessage(kEvent2, BuildEventClass1(event));
    EXPECT_EQ(DataOf(EventReader(msg)), c.expected);
  }
}

TEST(EventReaderTest, Generation2OtherClasses) {
  // Only the lower part of the second word becomes the event value: 0x00050009 gives 9. This class
  // has no interface, so the handle is 0.
  CLoggerMessage class2 = MakeMessage(kEvent2, payloads::BuildEventClass2(77, 0x00050009, {1, 2, 3, 4}));
  EventReader reader2(class2);
  EXPECT_TRUE(reader2.IsValid());
  EXPECT_EQ(reader2.GetEventCode(), 19);
  EXPECT_EQ(reader2.GetEventValue(), 9u);
  EXPECT_EQ(reader2.GetEventValue2(), 77u);
  EXPECT_EQ(reader2.GetInterfaceHandle(), 0u);
  EXPECT_EQ(DataOf(reader2), std::string("\1\2\3\4", 4));

  CLoggerMessage class2bad = MakeMessage(kEvent2, payloads::BuildEventClass2(77, 9, {1, 2, 3, 4}, 0x02000002));
  EXPECT_FALSE(EventReader(class2bad).IsValid());
  EXPECT_EQ(EventReader(class2bad).GetEventCode(), -1);

  CLoggerMessage class2bare = MakeMessage(kEvent2, payloads::BuildEventClass2(1, 2, {}));
  EXPECT_EQ(DataOf(EventReader(class2bare)), "<null>");

  // For these classes the value is the class number minus 16: 17 gives 1 and 31 gives 15.
  CLoggerMessage class17 = MakeMessage(kEvent2, payloads::BuildEventClassShort(17, {}));
  EventReader reader17(class17);
  EXPECT_TRUE(reader17.IsValid());
  EXPECT_EQ(reader17.GetEventCode(), 22);
  EXPECT_EQ(reader17.GetEventValue(), 1u);
  EXPECT_EQ(DataOf(reader17), "<null>");

  CLoggerMessage class31 = MakeMessage(kEvent2, payloads::BuildEventClassShort(31, {'z'}));
  EXPECT_EQ(EventReader(class31).GetEventValue(), 15u);
  EXPECT_EQ(DataOf(EventReader(class31)), "z");

  // Numbers next to the accepted classes on either side. The 20 bytes ensure that the null range
  // comes from the class and not from missing data.
  for (uint32_t cls : {0u, 3u, 15u, 32u}) {
    SCOPED_TRACE(cls);
    CLoggerMessage msg = MakeMessage(kEvent2, payloads::BuildEventClassShort(cls, Bytes(20, 0)));
    EventReader reader(msg);
    EXPECT_FALSE(reader.IsValid());
    EXPECT_EQ(reader.GetEventCode(), -1);
    EXPECT_EQ(DataOf(reader), "<null>");
  }
  CLoggerMessage tiny = MakeMessage(kEvent2, {0, 0});
  EXPECT_EQ(EventReader(tiny).GetEventCode(), -1);
}

}  // namespace
}  // namespace qlv::Msg
