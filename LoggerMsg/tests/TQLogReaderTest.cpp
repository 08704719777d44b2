// TQLog data and event readers.
#include <gtest/gtest.h>

#include "qlv/TQLogReader.h"
#include "qlv/Trace.h"
#include "qlv/payloads/FurtherPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeId;
using payloads::MakeMessage;

// Messages built from a type id and payload bytes go to a data reader or an event reader, and the
// tests check which ones are accepted and where the data starts. Acceptance depends on the id as
// well as the bytes, so the cases vary one at a time.
const TypeId kTQLog2 = MakeId(payloads::kGen2, InterfaceType::TQLog, 1);
const TypeId kTQLog1 = MakeId(payloads::kGen1, InterfaceType::TQLog, 1, SubKind::TQLogFirst);

TEST(TQLogReaderTest, DataBehindTheGenerationHeader) {
  CLoggerMessage gen2 = MakeMessage(kTQLog2, payloads::BuildTQLogData({7, 8, 9}, true));
  TQLogReader r2(gen2);
  EXPECT_TRUE(r2.IsValid());
  EXPECT_EQ(r2.GetDataLength(), 3u);
  EXPECT_EQ(r2.GetData(), gen2.Payload + 16);

  // Generation 1 has no header to skip: the three bytes are the data and start at Payload itself,
  // not 16 bytes in.
  CLoggerMessage gen1 = MakeMessage(kTQLog1, {7, 8, 9});
  TQLogReader r1(gen1);
  EXPECT_TRUE(r1.IsValid());
  EXPECT_EQ(r1.GetDataLength(), 3u);
  EXPECT_EQ(r1.GetData(), gen1.Payload);

  EXPECT_FALSE(TQLogReader(MakeMessage(kTQLog2, payloads::BuildTQLogData({1}, true, 2))).IsValid());
  // One byte short of the 16-byte header.
  EXPECT_FALSE(TQLogReader(MakeMessage(kTQLog2, Bytes(15, 0))).IsValid());
  // The payload is well formed here, so only the interface type in the id can cause the rejection.
  const TypeId can = MakeId(payloads::kGen2, InterfaceType::CAN, 1);
  EXPECT_FALSE(TQLogReader(MakeMessage(can, payloads::BuildTQLogData({1}, true))).IsValid());
}

TEST(TQLogEventReaderTest, EventBitsAndLengths) {
  struct Case {
    const char* what;
    TypeId id;
    Bytes payload;
    bool valid;
  };
  // The full event is 12 bytes; dropping one tests the lower length limit.
  Bytes eleven = payloads::BuildTQLogEvent(4, true);
  eleven.pop_back();
  // Value 5 sets two bits and fails, while 4 sets one and passes. A single bit is not enough,
  // though: bit 31 alone is refused.
  const Case cases[] = {
      {"bits 0 and 2", payloads::AsEvent(kTQLog2), payloads::BuildTQLogEvent(5, true), false},
      {"bit 2", payloads::AsEvent(kTQLog2), payloads::BuildTQLogEvent(4, true), true},
      {"11 bytes", payloads::AsEvent(kTQLog2), eleven, false},
      {"bit 31", payloads::AsEvent(kTQLog2), payloads::BuildTQLogEvent(0x80000000u, true), false},
      {"format word 2", payloads::AsEvent(kTQLog2), payloads::BuildTQLogEvent(1, true, 2), false},
      {"generation 1", kTQLog1, payloads::BuildTQLogEvent(1, false), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(c.id, c.payload);
    TQLogEventReader r(msg);
    EXPECT_EQ(r.IsValid(), c.valid);
  }
}

TEST(TQLogEventReaderTest, UnknownGenerationIsReported) {
  // Must exist before the reader runs, or the assert text would be missed.
  TraceCapture capture;
  CLoggerMessage msg = MakeMessage(0x03000000u | 200, payloads::BuildTQLogEvent(4, false));
  TQLogEventReader r(msg);
  EXPECT_FALSE(r.IsValid());
  EXPECT_TRUE(capture.Contains("Assert:'unsupported Type' TQLogEventMsgReader:175"));
}

}  // namespace
}  // namespace qlv::Msg
