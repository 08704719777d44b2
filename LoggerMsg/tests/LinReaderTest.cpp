// LIN frames (formats 0, 1, 2) and LIN event records.
#include <gtest/gtest.h>

#include "qlv/ClientException.h"
#include "qlv/LinReader.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/payloads/LinPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::BuildLinEvent;
using payloads::BuildLinFrame;
using payloads::LinFrame;
using payloads::MakeMessage;

const TypeId kLin = payloads::MakeId(payloads::kGen2, InterfaceType::LIN, 1);

// The payload bytes are written out by hand instead of coming from the builder, so an offset
// mistake shared by builder and reader would still show up here. In this layout the status byte
// comes before the id, and the checksum closes the payload.
TEST(LinReaderTest, Format0Frame) {
  CLoggerMessage msg = MakeMessage(kLin, {0x00, 0x21, 0x85, 0x11, 0x22, 0x33, 0x7E});
  LinReader reader(msg);
  EXPECT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.GetFormat(), 0);
  // Status 0x21 has bits 5 and 0 set, which in format 0 are send error and queue overrun. The two
  // negative checks show that other bits do not leak in.
  EXPECT_TRUE(reader.IsSendError());
  EXPECT_TRUE(reader.IsQueueOverrun());
  EXPECT_FALSE(reader.IsChecksumError());
  EXPECT_FALSE(reader.IsShortFrameError());
  EXPECT_TRUE(reader.HasError());
  // Byte 0x85 holds two values: its low six bits give id 5, and 0x85 >> 6 gives parity 2.
  EXPECT_EQ(reader.GetId(), 5u);
  EXPECT_EQ(reader.GetParity(), 2u);
  // The length follows from the payload size: seven bytes less format, status, id and checksum
  // leave three, starting at offset 3.
  EXPECT_EQ(reader.GetDataLength(), 3u);
  EXPECT_EQ(reader.GetData(), msg.Payload + 3);
  EXPECT_EQ(reader.GetChecksum(), 0x7Eu);
  EXPECT_EQ(reader.GetChecksumModel(), -1);
  EXPECT_FALSE(reader.HasFlagBit5());
}

TEST(LinReaderTest, Format1Frame) {
  // Byte 4 packs two nibbles, so 0x32 means 3 data bytes and checksum code 2. Id with parity,
  // checksum and status follow in bytes 5, 6 and 7, and the data starts at byte 8.
  CLoggerMessage msg = MakeMessage(kLin, {0x01, 0, 0, 0, 0x32, 0x85, 0x7E, 0x01, 0xAA, 0xBB, 0xCC});
  LinReader reader(msg);
  EXPECT_TRUE(reader.IsValid());
  EXPECT_EQ(reader.GetFormat(), 1);
  EXPECT_EQ(reader.GetChecksumModel(), 1);
  EXPECT_EQ(reader.GetDataLength(), 3u);
  EXPECT_EQ(reader.GetData(), msg.Payload + 8);
  EXPECT_EQ(reader.GetId(), 5u);
  EXPECT_EQ(reader.GetParity(), 2u);
  EXPECT_EQ(reader.GetChecksum(), 0x7Eu);
  // Bit 0 of the status byte is the send error in this layout, whereas in format 0 the same bit is
  // the queue overrun. That is why IsQueueOverrun has to stay false below.
  EXPECT_TRUE(reader.IsSendError());
  EXPECT_FALSE(reader.IsShortFrameError());
  EXPECT_FALSE(reader.IsTransmitError());
  EXPECT_FALSE(reader.IsQueueOverrun());
}

// The builder and the reader agree on every status bit of both layouts.
TEST(LinReaderTest, StatusBitsRoundTrip) {
  // A row pairs a setter on the frame with the reader query that must see its effect. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    uint8_t format;
    void (*set)(LinFrame&);
    bool (LinReader::*query)() const;
  };
  const Case cases[] = {
      {"f0 send", 0, [](LinFrame& f) { f.sendError = true; }, &LinReader::IsSendError},
      {"f0 framing", 0, [](LinFrame& f) { f.framingError = true; }, &LinReader::IsFramingError},
      {"f0 parity", 0, [](LinFrame& f) { f.parityError = true; }, &LinReader::IsParityError},
      {"f0 checksum", 0, [](LinFrame& f) { f.checksumError = true; }, &LinReader::IsChecksumError},
      {"f0 overrun", 0, [](LinFrame& f) { f.queueOverrun = true; }, &LinReader::IsQueueOverrun},
      {"f0 transmit", 0, [](LinFrame& f) { f.transmitError = true; }, &LinReader::IsTransmitError},
      {"f0 short frame", 0, [](LinFrame& f) { f.shortFrameError = true; }, &LinReader::IsShortFrameError},
      {"f1 send", 1, [](LinFrame& f) { f.sendError = true; }, &LinReader::IsSendError},
      {"f1 framing", 1, [](LinFrame& f) { f.framingError = true; }, &LinReader::IsFramingError},
      {"f2 parity", 2, [](LinFrame& f) { f.parityError = true; }, &LinReader::IsParityError},
      {"f2 checksum", 2, [](LinFrame& f) { f.checksumError = true; }, &LinReader::IsChecksumError},
      {"f1 flag 4", 1, [](LinFrame& f) { f.flag4 = true; }, &LinReader::HasFlagBit4},
      {"f2 flag 5", 2, [](LinFrame& f) { f.flag5 = true; }, &LinReader::HasFlagBit5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh frame per row keeps a bit set by an earlier row from satisfying a later query.
    LinFrame frame;
    frame.format = c.format;
    frame.id = 0x3C;
    frame.data = {1, 2};
    c.set(frame);
    CLoggerMessage msg = MakeMessage(kLin, BuildLinFrame(frame));
    LinReader reader(msg);
    EXPECT_TRUE(reader.IsValid());
    // The parentheses around reader.*c.query are required, because a call binds tighter than the
    // .* operator.
    EXPECT_TRUE((reader.*c.query)());
    // Flag bit 4 is exempt because it need not count as an error. Flag bit 5 gets no exemption, so
    // a format 2 frame carrying it must also answer HasError with true.
    EXPECT_TRUE(reader.HasError() || c.query == &LinReader::HasFlagBit4);
    EXPECT_EQ(reader.GetId(), 0x3Cu);
    EXPECT_EQ(reader.GetParity(), payloads::LinParityOf(0x3C));
    EXPECT_EQ(reader.GetDataLength(), 2u);
  }
}

// The model is a translation of the code, not the code itself: 0 gives -2, 1 gives 0, 2 gives 1,
// and the other codes tried give -1.
TEST(LinReaderTest, ChecksumModelCodes) {
  struct Case {
    uint8_t format;
    uint8_t code;
    int model;
    uint8_t recordKind = 0;  // format 2: bits 2-3 of the code's byte
  };
  const Case cases[] = {{1, 0, -2}, {1, 1, 0}, {1, 2, 1}, {1, 3, -1}, {1, 9, -1}, {2, 0, -2}, {2, 2, 1}, {2, 3, -1},
                        // The record kind beside the code leaves the model alone.
                        {2, 1, 0, 1}, {2, 2, 1, 2}, {2, 0, -2, 3}, {2, 3, -1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int{c.format} << " code " << int{c.code} << " record kind "
                                    << int{c.recordKind});
    LinFrame frame;
    frame.format = c.format;
    frame.checksumModelCode = c.code;
    frame.recordKind = c.recordKind;
    const Bytes payload = BuildLinFrame(frame);
    // Checks the builder first, since the model says nothing if the byte is wrong. The shift binds
    // tighter than the OR, so code 2 with record kind 2 must give 2 | (2 << 2) = 0x0A.
    ASSERT_EQ(payload[4] & 0x0F, c.format == 2 ? c.code | c.recordKind << 2 : c.code);
    CLoggerMessage msg = MakeMessage(kLin, payload);
    EXPECT_EQ(LinReader(msg).GetChecksumModel(), c.model);
  }
}

// Short payloads: neutral answers, never a read beyond the payload.
TEST(LinReaderTest, ShortPayloadsGiveNeutralAnswers) {
  // Six bytes end right after the id. The length nibble still says 3, but checksum, status and
  // data would lie behind the end, so those answers turn neutral while the id stays readable.
  CLoggerMessage six = MakeMessage(kLin, {0x01, 0, 0, 0, 0x32, 0x85});
  LinReader reader(six);
  EXPECT_FALSE(reader.IsValid());
  EXPECT_EQ(reader.GetChecksum(), 0u);
  EXPECT_EQ(reader.GetDataLength(), 0u);
  EXPECT_EQ(reader.GetData(), nullptr);
  EXPECT_FALSE(reader.IsSendError());
  EXPECT_FALSE(reader.HasError());
  EXPECT_EQ(reader.GetId(), 5u);

  // The checksum code sits in byte 4, which a four-byte payload does not reach, so the model is
  // -1.
  CLoggerMessage four = MakeMessage(kLin, {0x01, 0, 0, 0});
  EXPECT_EQ(LinReader(four).GetChecksumModel(), -1);

  // The length nibble claims 8 bytes, 2 are present.
  CLoggerMessage cut = MakeMessage(kLin, {0x01, 0, 0, 0, 0x81, 0x05, 0, 0, 0xAA, 0xBB});
  // Ten bytes less the eight-byte header leave 2, and that limit wins over the declared 8.
  EXPECT_EQ(LinReader(cut).GetDataLength(), 2u);

  // Format and status are present, so the overrun bit can be read, but the id at offset 2 cannot.
  // The checksum is simply the final byte, which here is the status byte itself.
  CLoggerMessage format0 = MakeMessage(kLin, {0x00, 0x01});
  LinReader short0(format0);
  EXPECT_FALSE(short0.IsValid());
  EXPECT_TRUE(short0.IsQueueOverrun());
  EXPECT_EQ(short0.GetId(), 0u);
  EXPECT_EQ(short0.GetDataLength(), 0u);
  EXPECT_EQ(short0.GetData(), nullptr);
  EXPECT_EQ(short0.GetChecksum(), 0x01u);  // the last byte
}

TEST(LinReaderTest, UnknownFormatThrowsFromAccessors) {
  // The capture must exist before the reader, because the trace is expected right after
  // construction, before an accessor is called.
  TraceCapture trace;
  CLoggerMessage msg = MakeMessage(kLin, {0x03, 0, 0, 0, 0, 0, 0, 0});
  LinReader reader(msg);
  EXPECT_TRUE(trace.Contains("Invalid LIN-Msg (No Reader available)"));
  EXPECT_FALSE(reader.IsValid());
  try {
    reader.GetId();
    // Reached only if GetId returns normally. The explicit try block is used because EXPECT_THROW
    // checks the type but not the message or the code.
    FAIL() << "no exception";
  } catch (const CClientException& e) {
    EXPECT_EQ(e.Message(), "Internal Error: No Property with empty Group");
    EXPECT_EQ(e.GetCode(), 0);
  }

  // Without a format byte the reader behaves as for an unknown format: IsValid answers false
  // without throwing, while the accessor throws.
  CLoggerMessage empty = MakeMessage(kLin, {});
  LinReader emptyReader(empty);
  EXPECT_FALSE(emptyReader.IsValid());
  EXPECT_THROW(emptyReader.GetDataLength(), CClientException);
}

// The implementation follows the message when its format byte changes under
// the reader.
TEST(LinReaderTest, ImplementationFollowsTheFormatByte) {
  // Eight bytes cover the header of both layouts, so one payload can be read either way. The edits
  // below reach the reader only because it looks at this message instead of a snapshot.
  CLoggerMessage msg = MakeMessage(kLin, {0x00, 0x00, 0x05, 0x11, 0x22, 0x33, 0x7E, 0x00});
  LinReader reader(msg);
  EXPECT_EQ(reader.GetFormat(), 0);
  EXPECT_EQ(reader.GetId(), 5u);
  msg.Payload[0] = 0x01;  // now format 1: id in byte 5
  EXPECT_EQ(reader.GetFormat(), 1);
  EXPECT_EQ(reader.GetId(), 0x33u & 0x3F);
  msg.Payload[0] = 0x07;  // unknown: the implementation is gone
  EXPECT_THROW(reader.GetChecksum(), CClientException);
  EXPECT_FALSE(reader.IsValid());
  // Losing the implementation is not final; a known format byte revives the same reader object.
  msg.Payload[0] = 0x02;  // known again
  EXPECT_EQ(reader.GetFormat(), 2);
}

TEST(LinEventReaderTest, EventRecords) {
  struct Case {
    const char* name;
    Bytes payload;
    bool isEvent;
    int kind;
  };
  // An unknown code still leaves a proper event record. The other variants each break one
  // condition of a sleep event: its size of 12 bytes, the record kind, or the format byte.
  Bytes unknownCode = BuildLinEvent(0xB0B00003);
  Bytes eleven = BuildLinEvent(payloads::kLinEventSleep);
  eleven.pop_back();
  Bytes thirteen = BuildLinEvent(payloads::kLinEventSleep);
  thirteen.push_back(0);
  Bytes notKind3 = BuildLinEvent(payloads::kLinEventSleep);
  // 0x08 puts 2 into bits 2-3 of byte 4, as (0x08 >> 2) & 3 = 2, and the record no longer counts
  // as an event.
  notKind3[4] = 0x08;
  Bytes format1 = BuildLinEvent(payloads::kLinEventSleep);
  format1[0] = 1;
  const Case cases[] = {
      {"sleep", BuildLinEvent(payloads::kLinEventSleep), true, 0},
      {"wake-up 1", BuildLinEvent(payloads::kLinEventWakeUp1), true, 1},
      {"wake-up 2", BuildLinEvent(payloads::kLinEventWakeUp2), true, 2},
      {"unknown code", unknownCode, true, -2},
      {"11 bytes", eleven, false, -2},
      {"13 bytes", thirteen, false, 0},
      {"record kind 2", notKind3, false, 0},
      {"format 1", format1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLoggerMessage msg = MakeMessage(kLin, c.payload);
    EXPECT_EQ(LinEventReader::IsLinEvent(msg), c.isEvent);
    LinEventReader reader(msg);
    EXPECT_EQ(reader.IsValid(), c.isEvent);
    // The kind is independent of validity: the 13-byte record is no event yet still answers 0. A
    // kind of 0 or more therefore does not prove an event, and IsValid has to be asked as well.
    EXPECT_EQ(reader.GetEventKind(), c.kind);
  }
}

}  // namespace
}  // namespace qlv::Msg
