// Quorvin record reader.
#include <gtest/gtest.h>

#include "qlv/QuorvinReader.h"
#include "qlv/payloads/FurtherPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeMessage;

// Checks how the Quorvin reader turns its two record kinds, values and state, into a name and a
// list of named values, and which records it refuses.
const TypeId kQuorvin = payloads::MakeId(payloads::kGen2, InterfaceType::Quorvin, 1);

TEST(QuorvinReaderTest, ValuesRecord) {
  CLoggerMessage msg = MakeMessage(kQuorvin, payloads::BuildQuorvinValues("speed", 0xFFFFFFFE, 7, true));
  QuorvinReader r(msg);
  ASSERT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetName(), "speed");
  ASSERT_EQ(r.GetValueCount(), 3u);
  // The order of the values is fixed, and an index equal to the count gives null.
  EXPECT_EQ(r.GetValue(0)->first, "RawValue");
  EXPECT_EQ(r.GetValue(0)->second.GetType(), UniValue::Type::UInt64);
  EXPECT_EQ(r.GetValue(1)->first, "Counter");
  EXPECT_EQ(r.GetValue(2)->first, "Flag");
  EXPECT_EQ(r.GetValue(2)->second.GetType(), UniValue::Type::Bool);
  EXPECT_EQ(r.GetValue(3), nullptr);
}

TEST(QuorvinReaderTest, StateRecordsAndMalformedOnes) {
  struct Case {
    int32_t state;
    const char* name;
  };
  // A number without a name of its own, such as 7, reads "Unknown", while -1 has the separate name
  // "Undefined".
  const Case cases[] = {{1, "paused"}, {7, "Unknown"}, {-1, "Undefined"}, {0, "running"}, {2, "off"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    CLoggerMessage msg = MakeMessage(kQuorvin, payloads::BuildQuorvinState("motor", c.state));
    QuorvinReader r(msg);
    ASSERT_TRUE(r.IsValid());
    ASSERT_EQ(r.GetValueCount(), 1u);
    EXPECT_EQ(r.GetValue(0)->first, "State");
    EXPECT_EQ(r.GetValue(0)->second.GetType(), UniValue::Type::String);
    EXPECT_STREQ(QuorvinStateName(c.state), c.name);
  }

  // A 20-character name has no terminating zero; the text stops at the field.
  Bytes full = payloads::BuildQuorvinState("ABCDEFGHIJKLMNOPQRST", 1);
  CLoggerMessage named = MakeMessage(kQuorvin, full);
  EXPECT_EQ(QuorvinReader(named).GetName(), "ABCDEFGHIJKLMNOPQRST");

  // The length must match exactly: a values record takes 4 + 20 + 4 + 4 + 1 = 33 bytes, so a 34th
  // byte makes it invalid.
  Bytes longer = payloads::BuildQuorvinValues("x", 1, 2, false);
  longer.push_back(0);
  EXPECT_FALSE(QuorvinReader(MakeMessage(kQuorvin, longer)).IsValid());
  Bytes otherType = payloads::BuildQuorvinState("x", 1);
  // Byte 3 is the last byte of the 4-byte type, so this changes the record kind and leaves the
  // length as it was.
  otherType[3] = 2;
  EXPECT_FALSE(QuorvinReader(MakeMessage(kQuorvin, otherType)).IsValid());
  EXPECT_FALSE(QuorvinReader(MakeMessage(kQuorvin, Bytes(23, 0))).IsValid());
}

}  // namespace
}  // namespace qlv::Msg
