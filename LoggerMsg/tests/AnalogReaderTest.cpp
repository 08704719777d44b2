// Analog reader.
#include <gtest/gtest.h>

#include "qlv/AnalogReader.h"
#include "qlv/payloads/FurtherPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeMessage;

const TypeId kAnalog = payloads::MakeId(payloads::kGen2, InterfaceType::Analog, 1);

// Each row pairs a payload with a scaling, and both must pass: a zero numerator or denominator
// makes a good payload invalid. Formats 1 and 2 have one header byte, formats 3 and 4 two, with
// 16-bit samples behind. Format 2 with 4 bytes leaves 3, one and a half samples, and fails, while
// 5 bytes hold two.
TEST(AnalogReaderTest, FormatLengthsAndScaling) {
  struct Case {
    const char* what;
    Bytes payload;
    uint32_t numerator;
    uint32_t denominator;
    bool valid;
  };
  const Case cases[] = {
      {"format 1", {0x01, 0x12, 0x34}, 1, 1000, true},
      {"zero numerator", {0x01, 0x12, 0x34}, 0, 1000, false},
      {"zero denominator", {0x01, 0x12, 0x34}, 1, 0, false},
      {"format 2 even length", {0x02, 0x12, 0x34, 0x56}, 1, 1, false},
      {"format 2 two samples", {0x02, 0x12, 0x34, 0x56, 0x78}, 1, 1, true},
      {"format 3", {0x03, 0x00, 0x12, 0x34}, 1, 1, true},
      {"format 4", {0x04, 0x00, 0x12, 0x34, 0x56, 0x78}, 1, 1, true},
      {"format 4 odd", {0x04, 0x00, 0x12, 0x34, 0x56}, 1, 1, false},
      {"format 5", {0x05, 0x00, 0x12, 0x34}, 1, 1, false},
      {"empty", {}, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(kAnalog, c.payload);
    AnalogReader r(msg);
    r.SetNumerator(c.numerator);
    r.SetDenominator(c.denominator);
    EXPECT_EQ(r.IsValid(), c.valid);
  }
}

TEST(AnalogReaderTest, SamplesBehindTheHeader) {
  CLoggerMessage msg = MakeMessage(kAnalog, payloads::BuildAnalog(4, {0x1234, 0x5678}));
  AnalogReader r(msg);
  EXPECT_EQ(r.GetHeaderLength(), 2u);
  EXPECT_EQ(r.GetSampleCount(), 2u);
  EXPECT_EQ(r.GetSample(1), 0x5678u);
  // Index 2 is one past the last sample and must read 0 rather than leave the payload.
  EXPECT_EQ(r.GetSample(2), 0u);
  CLoggerMessage one = MakeMessage(kAnalog, {0x03});  // format 3 without its second header byte
  AnalogReader r1(one);
  // One byte is less than the two-byte header, so the count must come out as 0 and not wrap below
  // zero.
  EXPECT_EQ(r1.GetSampleCount(), 0u);
}

}  // namespace
}  // namespace qlv::Msg
