// The message writers: debug texts, events of both generations, CAN frames.
// Events are checked byte by byte where the layout matters and read back
// with the event reader everywhere else.
#include <gtest/gtest.h>

#include <string>

#include "qlv/CanReader.h"
#include "qlv/CanWriter.h"
#include "qlv/DbgWriter.h"
#include "qlv/EventReader.h"
#include "qlv/EventWriter.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/payloads/Message.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::kGen1;
using payloads::kGen2;
using payloads::MakeId;
using CT = MsgWriterBase::ConnectionType;

// The bytes are copied, so the result stays usable when a later Write replaces the payload of the
// same message.
Bytes PayloadOf(const CLoggerMessage& msg) { return Bytes(msg.Payload, msg.Payload + msg.PayloadLen); }

TEST(DbgWriterTest, WritesTheTextOnDebugInstance2) {
  DbgWriter writer;
  writer.SetConnectionType(kGen2);
  writer.SetText("abc");
  CLoggerMessage msg;
  // The time stamp is set before Write and must survive it: the writer fills in the id and the
  // payload, while the time stamp stays with the caller.
  msg.TimeStamp = 42;
  ASSERT_TRUE(writer.Write(msg));
  // The debug text is stored without a closing zero byte, so a reader has to go by the payload
  // length.
  EXPECT_EQ(PayloadOf(msg), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(msg.Id, MakeId(kGen2, InterfaceType::Debug, 2));
  EXPECT_EQ(msg.TimeStamp, 42u);

  // An empty writer is no error. Write succeeds and must also remove the earlier payload, so that
  // the old "abc" does not stay in the reused message.
  writer.Reset();
  ASSERT_TRUE(writer.Write(msg));
  EXPECT_EQ(msg.PayloadLen, 0u);
  EXPECT_EQ(msg.Payload, nullptr);
}

TEST(CanWriterTest, WritesTheClassicLayout) {
  CanWriter writer(2);
  writer.SetConnectionType(kGen2);
  writer.GetRecord().word0 = 8;
  // The 11-bit identifier belongs in the top bits of the word: 0x1D6 << 21 is 0x3AC00000, which is
  // written with the most significant byte first as 3A C0 00 00.
  writer.GetRecord().word1 = 0x1D6u << 21;
  CLoggerMessage msg;
  // Flags set by the caller have to come through Write unchanged, as checked below.
  msg.Flags = 0x40;
  ASSERT_TRUE(writer.Write(msg));
  EXPECT_EQ(PayloadOf(msg), (Bytes{0, 0, 0, 8, 0x3A, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(msg.Id, MakeId(kGen2, InterfaceType::CAN, 2));
  EXPECT_EQ(msg.Flags, 0x40u);
  CanReader reader(msg);
  EXPECT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.GetId(), 0x1D6u);

  // A DLC above 8 codes 8 bytes: no more than the record's 8 are written.
  writer.GetRecord().word0 = 15;
  // The last data byte is marked because it lands at 8 + 7 = 15, the final byte of the 16-byte
  // payload. This shows that the limit does not cut off real data.
  writer.GetRecord().data[7] = 0x77;
  ASSERT_TRUE(writer.Write(msg));
  EXPECT_EQ(msg.PayloadLen, 16u);
  EXPECT_EQ(msg.Payload[15], 0x77);
  EXPECT_TRUE(CanReader(msg).IsValid());

  // Reset clears the record's data but keeps the instance given to the constructor, so the writer
  // can be reused for the same channel.
  writer.Reset();
  EXPECT_EQ(writer.GetRecord().instance, 2);
  EXPECT_EQ(writer.GetRecord().data[7], 0);
}

TEST(CanWriterTest, UnsetConnectionTypeAndBadInstance) {
  TraceCapture trace;
  CanWriter unset(1);
  // A length of 1 gives 8 header bytes plus 1 data byte, the 9 expected below. Write succeeds
  // without a connection type; the id of 0 and the trace entry are the signs that something was
  // not set.
  unset.GetRecord().word0 = 1;
  CLoggerMessage msg;
  ASSERT_TRUE(unset.Write(msg));
  EXPECT_EQ(msg.Id, 0u);
  EXPECT_EQ(msg.PayloadLen, 9u);
  EXPECT_GT(trace.Count("Assert:"), 0u);

  // An instance the numbering refuses: false, the message unchanged.
  CanWriter zero(0);
  zero.SetConnectionType(kGen2);
  // The message starts with three bytes and an id of 7, so a partial write before the refusal
  // would be noticed.
  CLoggerMessage untouched(3);
  untouched.Id = 7;
  EXPECT_FALSE(zero.Write(untouched));
  EXPECT_EQ(untouched.PayloadLen, 3u);
  EXPECT_EQ(untouched.Id, 7u);
}

TEST(EventWriterTest, DataPropertiesAvailableBytes) {
  EventWriter gen1(kGen1);
  ASSERT_TRUE(gen1.SetDataPropertiesAvailable(true));
  CLoggerMessage msg1;
  ASSERT_TRUE(gen1.Write(msg1));
  EXPECT_EQ(PayloadOf(msg1), (Bytes{0x70, 0x02, 0x00, 0x81}));
  EXPECT_EQ(msg1.Id, MakeId(kGen1, InterfaceType::Event, 2));
  EXPECT_EQ(msg1.Flags, 0u);

  EventWriter gen2(kGen2);
  ASSERT_TRUE(gen2.SetDataPropertiesAvailable(true));
  CLoggerMessage msg2;
  ASSERT_TRUE(gen2.Write(msg2));
  // The generation 2 event has 24 bytes of header, then the data and a closing zero. Byte 23 holds
  // the data length 2, which leaves out that zero: 24 + 2 + 1 = 27 bytes.
  const Bytes expected = {0, 0, 0, 1, 0x01, 0x01, 0x00, 0x70, 0, 0, 0, 0x70, 0, 0, 0, 0,
                          0, 0, 0, 0, 0,    0,    0,    2,    0x81, 0x02, 0};
  EXPECT_EQ(PayloadOf(msg2), expected);
  EXPECT_EQ(msg2.Id, MakeId(kGen2, InterfaceType::Event, 2));
}

// What the writer builds, the reader reads back with the expected code.
TEST(EventWriterTest, EventsReadBack) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. Each one passes on
    // the setter's result, so a refused setter fails the case before anything is written.
    bool (*set)(EventWriter&);
    // This is the number the reader reports, not the code given to the writer: 130 comes back as
    // 10 or 11 depending on the switch, and kind 0 comes back as 1.
    int32_t code;
  };
  const Case cases[] = {
      {"available", [](EventWriter& w) { return w.SetDataPropertiesAvailable(true); }, 9},
      {"not available", [](EventWriter& w) { return w.SetDataPropertiesAvailable(false); }, -1},
      {"130 on", [](EventWriter& w) { return w.SetCode130(true); }, 10},
      {"130 off", [](EventWriter& w) { return w.SetCode130(false); }, 11},
      {"131 text", [](EventWriter& w) { return w.SetCode131Text("hello", 5); }, 12},
      {"sorting warning", [](EventWriter& w) { return w.SetSortingWarning(5, 123); }, 13},
      {"kind 0", [](EventWriter& w) { return w.SetKind(0); }, 1},
      {"kind 1", [](EventWriter& w) { return w.SetKind(1); }, 2},
      {"kind 2", [](EventWriter& w) { return w.SetKind(2); }, 14},
      {"133 text", [](EventWriter& w) { return w.SetCode133Text("note"); }, 15},
  };
  for (CT type : {kGen1, kGen2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", connection type " << static_cast<int>(type));
      // A new writer for each case is necessary, since generation 1 appends texts until Reset and
      // a shared writer would carry text from one case into the next.
      EventWriter writer(type);
      ASSERT_TRUE(c.set(writer));
      CLoggerMessage msg;
      ASSERT_TRUE(writer.Write(msg));
      EventReader reader(msg);
      EXPECT_EQ(reader.GetEventCode(), c.code);
    }
  }
}

TEST(EventWriterTest, TextsAndFlags) {
  const std::string text300(300, 'x');
  EventWriter gen2(kGen2);
  ASSERT_TRUE(gen2.SetCode131Text(text300.data(), 300));
  CLoggerMessage msg;
  ASSERT_TRUE(gen2.Write(msg));
  // Of the 300 characters 252 are kept: 24 + 252 + 1 = 277. The setter still returns true, so the
  // shorter length is what tells a caller that the text was cut.
  EXPECT_EQ(msg.PayloadLen, 277u);
  EXPECT_EQ(msg.Flags, 0x40u);
  EXPECT_EQ(msg.Payload[23], 252);  // data length

  EventWriter gen1(kGen1);
  ASSERT_TRUE(gen1.SetSortingWarning(5, 123));
  ASSERT_TRUE(gen1.Write(msg));
  // The number passed in counts units of 100 ns, so 123 appears in the text as 12300nSec.
  const std::string warning = "Sorting temporary not possible (Next Message 12300nSec older)";
  EXPECT_EQ(PayloadOf(msg).size(), 4 + warning.size() + 1);
  EXPECT_EQ(msg.Payload[0], 5);  // the interface number
  // This conversion has no length and relies on the closing zero byte, the extra 1 in the size
  // checked above.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(msg.Payload + 4)), warning);

  // The generation 2 writer still held the 131 text and was not reset. The data read back is the
  // warning alone, so here a new setter replaces the old text.
  ASSERT_TRUE(gen2.SetSortingWarning(5, 123));
  ASSERT_TRUE(gen2.Write(msg));
  EXPECT_EQ(EventReader(msg).GetInterfaceHandle(), 0x02000005u);
  uint32_t length = 0;
  // The reader is a temporary that is gone after this statement. The pointer is used afterwards,
  // so it has to refer to the message's memory and not to the reader's.
  const uint8_t* data = EventReader(msg).GetData(length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), warning);

  // Generation 1 appends texts until Reset.
  ASSERT_TRUE(gen1.SetCode133Text("a"));
  ASSERT_TRUE(gen1.Write(msg));
  EXPECT_NE(std::string(reinterpret_cast<const char*>(msg.Payload + 4)).find("older)a"), std::string::npos);
  gen1.Reset();
  ASSERT_TRUE(gen1.SetCode133Text("a"));
  ASSERT_TRUE(gen1.Write(msg));
  // After Reset the first byte is 0x70 again and no longer the interface number 5 from the
  // warning, so Reset clears more than the text.
  EXPECT_EQ(PayloadOf(msg), (Bytes{0x70, 0, 0, 133, 'a', 0}));
}

TEST(EventWriterTest, DataPropertiesUpdated) {
  // Generation 1 has no form for this event. The setter reports that by returning false, so its
  // result must be checked before Write.
  EventWriter gen1(kGen1);
  EXPECT_FALSE(gen1.SetDataPropertiesUpdated(0x234, "names"));

  EventWriter gen2(kGen2);
  ASSERT_TRUE(gen2.SetDataPropertiesUpdated(0x234, "ab"));
  CLoggerMessage msg;
  ASSERT_TRUE(gen2.Write(msg));
  // The tail starts behind the 24 header bytes. Its second byte is 3 where the "available" event
  // has 2, and the names follow directly. The 0x234 is not in the tail but comes back through
  // GetEventValue.
  const Bytes tail(msg.Payload + 24, msg.Payload + msg.PayloadLen);
  EXPECT_EQ(tail, (Bytes{0x81, 0x03, 'a', 'b', 0, 0}));
  EventReader reader(msg);
  EXPECT_EQ(reader.GetEventCode(), 20);
  EXPECT_EQ(reader.GetEventValue(), 0x234u);
}

// The writer's own instance is 2: instance-1 setters are refused through it,
// but an implementation of instance 1 builds them.
TEST(EventWriterTest, InstanceRules) {
  for (CT type : {kGen1, kGen2}) {
    SCOPED_TRACE(static_cast<int>(type));
    EventWriter writer(type);
    EXPECT_FALSE(writer.SetStart());
    EXPECT_FALSE(writer.SetStop());
    EXPECT_FALSE(writer.SetTriggerEvent(0, 1));
    EXPECT_FALSE(writer.SetRawPayload(1, {1}));
    EXPECT_FALSE(writer.SetKind(3));
  }

  // Building the implementation directly is how these tests choose an instance other than 2. The
  // rule works both ways: instance 1 accepts SetStart and refuses SetDataPropertiesAvailable.
  EventWriter::Implementation_Generation2 start(kGen2, 1);
  ASSERT_TRUE(start.SetStart());
  CLoggerMessage msg;
  ASSERT_TRUE(start.Write(msg));
  EXPECT_EQ(msg.Id, MakeId(kGen2, InterfaceType::Event, 1));
  EXPECT_EQ(Bytes(msg.Payload + 8, msg.Payload + 12), (Bytes{0, 0, 0x01, 0xE0}));
  EXPECT_EQ(Bytes(msg.Payload + 24, msg.Payload + msg.PayloadLen), (Bytes{0, 0, 0, 1, 0}));
  EXPECT_FALSE(start.SetDataPropertiesAvailable(true));

  // A trigger embeds the CAN frame of the mapped interface.
  ASSERT_TRUE(start.SetTriggerEvent(2, 3));
  ASSERT_TRUE(start.Write(msg));
  // The trigger's data is a complete classic CAN payload of 16 bytes with DLC 8, between the
  // 24-byte header and the closing zero. Its second word 0xF6E00000 holds the identifier
  // 0xF6E00000 >> 21 = 0x7B7.
  EXPECT_EQ(msg.PayloadLen, 24u + 16 + 1);
  // The code follows the first argument: 129 + 2 = 131 here, and 129 + 1 = 130 in the generation 1
  // trigger below.
  EXPECT_EQ(Bytes(msg.Payload + 8, msg.Payload + 12), (Bytes{0, 0, 0, 131}));
  EXPECT_EQ(Bytes(msg.Payload + 24, msg.Payload + 32), (Bytes{0, 0, 0, 8, 0xF6, 0xE0, 0, 0}));
  EXPECT_EQ(EventReader(msg).GetEventCode(), 17);
  // The first argument is range-checked: 2 was accepted with the same second argument, 3 is
  // refused.
  EXPECT_FALSE(start.SetTriggerEvent(3, 3));

  ASSERT_TRUE(start.SetRawPayload(0x1234, {9, 8}));
  ASSERT_TRUE(start.Write(msg));
  EventReader raw(msg);
  EXPECT_EQ(raw.GetEventCode(), 19);
  EXPECT_EQ(raw.GetEventValue(), 0x1234u);

  EventWriter::Implementation_Generation1 trigger(kGen1, 1);
  ASSERT_TRUE(trigger.SetTriggerEvent(1, 2));
  ASSERT_TRUE(trigger.Write(msg));
  EXPECT_EQ(PayloadOf(msg), (Bytes{130, 2, 0, 3}));
  EXPECT_EQ(EventReader(msg).GetEventCode(), 7);
  EXPECT_FALSE(trigger.SetRawPayload(1, {}));

  // Instance 3 takes SetKind like instance 2 but refuses code 130, so the permitted setters have
  // to be looked up for each instance.
  EventWriter::Implementation_Generation1 kind3(kGen1, 3);
  EXPECT_TRUE(kind3.SetKind(1));
  EXPECT_FALSE(kind3.SetCode130(true));
}

TEST(EventWriterTest, UnknownConnectionTypeWritesGeneration1) {
  // The capture must exist before the writer, because the message is traced while the writer is
  // being constructed.
  TraceCapture trace;
  EventWriter writer(static_cast<CT>(2));
  EXPECT_TRUE(trace.Contains("Assert:'Unknown Connection type' EventMsgWriter:633"));
  EXPECT_EQ(writer.GetConnectionType(), static_cast<CT>(2));
  ASSERT_TRUE(writer.SetKind(0));
  CLoggerMessage msg;
  ASSERT_TRUE(writer.Write(msg));
  EXPECT_EQ(PayloadOf(msg), (Bytes{0x70, 0, 0, 1}));

  // A later connection type changes the writer's field only.
  writer.SetConnectionType(kGen2);
  // The implementation is chosen once, in the constructor. To write the other generation, a new
  // writer has to be made; setting the type afterwards does not change the layout.
  EXPECT_EQ(writer.GetImplementation().GetConnectionType(), static_cast<CT>(2));
}

}  // namespace
}  // namespace qlv::Msg
