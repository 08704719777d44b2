// Media-configuration reader.
#include <gtest/gtest.h>

#include "qlv/DataProperties.h"
#include "qlv/MediaConfigReader.h"
#include "qlv/payloads/Message.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeMessage;

const TypeId kSystem = payloads::MakeId(payloads::kGen2, InterfaceType::System, 1);

TEST(MediaConfigReaderTest, ValidityNeedsTheEventFlagAndAKindWord) {
  // The first four bytes are the kind word and the text follows. The same bytes are tried with and
  // without the event flag, so the flag alone makes the difference.
  const Bytes text = {0x80, 0, 0, 7, 'x', '=', '1', '\n'};
  EXPECT_TRUE(MediaConfigReader(MakeMessage(payloads::AsEvent(kSystem), text)).IsValid());
  EXPECT_FALSE(MediaConfigReader(MakeMessage(kSystem, text)).IsValid());
  // Three bytes are one short of a kind word, so the event flag is not enough.
  EXPECT_FALSE(MediaConfigReader(MakeMessage(payloads::AsEvent(kSystem), {0x80, 0, 0})).IsValid());
  // A text the decoder refuses leaves an empty property set to read.
  CLoggerMessage bad = MakeMessage(payloads::AsEvent(kSystem), {0x80, 0, 0, 5, 0xFF});
  MediaConfigReader r(bad);
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.GetDataProperties().Count(), 0u);
}

}  // namespace
}  // namespace qlv::Msg
