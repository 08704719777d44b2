// PSI5 frame and event readers.
#include <gtest/gtest.h>

#include "qlv/PSI5Reader.h"
#include "qlv/payloads/FurtherPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeMessage;

// Checks which payload lengths and head words the two PSI5 readers accept, on payloads built whole
// and then cut or altered.
const TypeId kPsi5 = payloads::MakeId(payloads::kGen2, InterfaceType::PSI5, 1);

TEST(PSI5ReaderTest, FramesNeedTheirBytes) {
  // Two frames take 4 + 2 * 16 = 36 bytes. Byte 3 holds the count times two plus the flag: 2 * 2 +
  // 1 = 5.
  Bytes two = payloads::BuildPsi5Frames({Bytes(16, 0xA1), Bytes(16, 0xB2)}, true);
  ASSERT_EQ(two.size(), 36u);
  ASSERT_EQ(two[3], 0x05);
  CLoggerMessage msg = MakeMessage(kPsi5, two);
  PSI5Reader r(msg);
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetFrameCount(), 2u);
  EXPECT_TRUE(r.GetFlag());
  ASSERT_NE(r.GetFrame(1), nullptr);
  EXPECT_EQ(r.GetFrame(1)[15], 0xB2);
  EXPECT_EQ(r.GetFrame(2), nullptr);

  // One missing byte voids the whole list: even frame 0, whose 16 bytes are still there, is no
  // longer handed out.
  two.pop_back();
  CLoggerMessage cut = MakeMessage(kPsi5, two);
  PSI5Reader rCut(cut);
  EXPECT_FALSE(rCut.IsValid());
  EXPECT_EQ(rCut.GetFrameCount(), 0u);
  EXPECT_EQ(rCut.GetFrame(0), nullptr);

  // A bare 4-byte head with count 0 is a valid empty list.
  CLoggerMessage none = MakeMessage(kPsi5, {1, 0, 0, 0});
  EXPECT_TRUE(PSI5Reader(none).IsValid());
  EXPECT_FALSE(PSI5Reader(MakeMessage(kPsi5, payloads::BuildPsi5Frames({}, false, 2))).IsValid());
  EXPECT_FALSE(PSI5Reader(MakeMessage(kPsi5, {1, 0, 0})).IsValid());
}

TEST(PSI5EventReaderTest, KindWordAndLength) {
  EXPECT_TRUE(PSI5EventReader(MakeMessage(kPsi5, {0x80, 0, 0, 1, 0, 0, 0, 0})).IsValid());
  EXPECT_FALSE(PSI5EventReader(MakeMessage(kPsi5, {0x80, 0, 0, 1, 0, 0, 0})).IsValid());
  EXPECT_FALSE(PSI5EventReader(MakeMessage(kPsi5, {0x80, 0, 0, 2, 0, 0, 0, 0})).IsValid());
}

}  // namespace
}  // namespace qlv::Msg
