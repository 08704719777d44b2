// MOST network-event readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlv/MostEvent150Reader.h"
#include "qlv/MostEvent25Reader.h"
#include "qlv/payloads/MostPayloads.h"
#include "qlv/payloads/TextPayloads.h"

namespace qlv::Msg {
namespace {

using payloads::Bytes;
using payloads::MakeId;
using payloads::MakeMessage;

// The two ids differ in the interface type alone. A test picks the reader class itself, the id
// does not select it, which is what lets a later test put a MOST150 reader on DLT, XCP and system
// messages.
const TypeId kMost25Gen2 = MakeId(payloads::kGen2, InterfaceType::MOST25, 1, SubKind::MostEvent);
const TypeId kMost150Gen2 = MakeId(payloads::kGen2, InterfaceType::MOST150, 1, SubKind::MostEvent);
constexpr TypeId kMost25Gen1Plain = 0x01000000u | 64;  // not a layout-2 id

// Validity and event code are checked separately because they can disagree. The raw lock words are
// invalid as records and still yield lock (3), unlock (2) or unknown (-2), so a caller must not
// take a false IsValid to mean that there is no code.
TEST(MostEvent25ReaderTest, EventCodesOfThePayloadForms) {
  struct Case {
    const char* what;
    Bytes payload;
    bool valid;
    int32_t code;
  };
  // Code -2 stands for an event that is present but not recognised, -1 for no usable event. The
  // raw words show the difference a top byte makes: 0xAA000000 reads as unlock, while 0xAB000000
  // with the same low bytes reads as -2.
  const Case cases[] = {
      {"light on", payloads::BuildMost25ShortEvent(0x50), true, 1},
      {"light off", payloads::BuildMost25ShortEvent(0x40), true, 0},
      {"unlock", payloads::BuildMost25ShortEvent(0x00), true, 2},
      {"segment boundary", payloads::BuildMost25ShortEvent(0x20), true, 4},
      {"lock", payloads::BuildMost25ShortEvent(0x30), true, 3},
      {"network change", payloads::BuildMost25ShortEvent(0x60), true, 5},
      {"unknown short", payloads::BuildMost25ShortEvent(0x10), true, -2},
      {"raw lock", payloads::BuildMost25LockWord(0xAA00017F), false, 3},
      {"raw unlock", payloads::BuildMost25LockWord(0xAA000000), false, 2},
      {"raw other", payloads::BuildMost25LockWord(0xAB000000), false, -2},
      {"allocation part 2", payloads::BuildMost25ExtendedEvent(1), true, 7},
      {"allocation part 1", payloads::BuildMost25ExtendedEvent(0), true, 6},
      {"allocation other", payloads::BuildMost25ExtendedEvent(2), true, -1},
      {"36 bytes without event bit", Bytes(36, 0), false, -1},
      {"empty", Bytes(), false, -1},
      {"5 bytes", Bytes{0xE0, 0x50, 0, 0, 0}, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(kMost25Gen2, c.payload);
    MostEvent25Reader r(msg);
    EXPECT_EQ(r.IsValid(), c.valid);
    EXPECT_EQ(r.GetEventCode(), c.code);
    // This reader reports exactly one event even for the empty payload. Index 0 repeats
    // GetEventCode and index 1 is past the end, so a loop over the count works without a special
    // case but may meet -1.
    EXPECT_EQ(r.GetEventCount(), 1u);
    EXPECT_EQ(r.GetEventCodeAt(0), c.code);
    EXPECT_EQ(r.GetEventCodeAt(1), -1);
  }
}

TEST(MostEvent25ReaderTest, ValuesOfTheShortForm) {
  // The last two bytes are distinct so that a mix-up shows: 0x5C comes back as the main result of
  // value B and as the parameter, while 0x9A arrives through the pointer.
  const Bytes payload = payloads::BuildMost25ShortEvent(0x20, 0x9A, 0x5C);
  CLoggerMessage gen2 = MakeMessage(kMost25Gen2, payload);
  MostEvent25Reader r(gen2);
  uint32_t second = 0;
  EXPECT_EQ(r.GetEventValueA(&second), MostValue(0x19000A));
  EXPECT_EQ(second, 0x190009u);
  EXPECT_EQ(r.GetEventValueB(&second), MostValue(0x5C));
  EXPECT_EQ(second, 0x9Au);
  EXPECT_EQ(r.GetEventParam(), MostValue(0x5C));
  // The 7 is a marker. Flag A returns 0 but leaves the pointer's target alone, so a caller has to
  // initialise the variable before the call.
  second = 7;
  EXPECT_EQ(r.GetEventFlagA(&second), MostValue(0));
  EXPECT_EQ(second, 7u);  // not written
  EXPECT_FALSE(r.GetEventValueC().has_value());

  // The payload is the same as above and only the id changes. The second part of value A then
  // becomes 0xFFFFFFFF instead of 0x190009, so it depends on the id and not on the bytes alone.
  CLoggerMessage gen1 = MakeMessage(kMost25Gen1Plain, payload);
  MostEvent25Reader r1(gen1);
  r1.GetEventValueA(&second);
  EXPECT_EQ(second, 0xFFFFFFFFu);

  // Fields beyond a short payload are not available.
  CLoggerMessage two = MakeMessage(kMost25Gen2, {0xE0, 0x50});
  // Two bytes are too few for these fields. They must report themselves as unavailable rather than
  // return a zero that looks like data. The null pointer shows that the second result is optional
  // here.
  MostEvent25Reader r2(two);
  EXPECT_FALSE(r2.GetEventParam().IsAvailable());
  EXPECT_FALSE(r2.GetEventValueA(&second).IsAvailable());
  EXPECT_FALSE(r2.GetEventValueB(nullptr).IsAvailable());
}

TEST(MostEvent25ReaderTest, ExtendedFormValueBlock) {
  // Marker bytes at both ends of the first 32 bytes prove that the block keeps payload order:
  // index 0 is 0x11, index 31 is 0x22, and index 32 is the 0x0B handed to the builder.
  Bytes payload = payloads::BuildMost25ExtendedEvent(1, 0x0B);
  payload[0] = 0x11;
  payload[31] = 0x22;
  CLoggerMessage msg = MakeMessage(kMost25Gen2, payload);
  MostEvent25Reader r(msg);
  auto block = r.GetEventValueC();
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ((*block)[0], 0x11);
  EXPECT_EQ((*block)[31], 0x22);
  EXPECT_EQ((*block)[32], 0x0B);
  EXPECT_EQ(r.GetEventValueD(), block);
}

// One record can carry several events. The reader lists them in a fixed order of its own, and
// GetEventCode condenses the list: -1 when it is empty, the code itself for one entry, -3 for more
// than one.
TEST(MostEvent150ReaderTest, EventsInFixedOrder) {
  struct Case {
    uint8_t bits;
    uint8_t changes;
    std::vector<int32_t> codes;
    int32_t code;
  };
  // Bit 0x10 reports light, and bit 0x04 of the changes selects on (1) or off (0). So 0x13/0x04
  // gives {3, 2, 1} and 0x10/0x00 gives {0}, while 0x04 without the light bit gives nothing. The
  // three top bits together add a single -2.
  const Case cases[] = {
      {0x13, 0x04, {3, 2, 1}, -3},
      {0x10, 0x00, {0}, 0},
      {0x00, 0x03, {8, 9}, -3},
      {0xE0, 0x00, {-2}, -2},
      {0x0C, 0x00, {4, 5}, -3},
      {0x00, 0x04, {}, -1},
      {0xFF, 0x07, {3, 2, 4, 5, 1, -2, 8, 9}, -3},
  };
  for (const Case& c : cases) {
    // The casts to int are needed because a uint8_t would be streamed as a character.
    SCOPED_TRACE(testing::Message() << std::hex << int(c.bits) << "/" << int(c.changes));
    payloads::Most150Event f;
    f.eventBits = c.bits;
    f.changes = c.changes;
    CLoggerMessage msg = MakeMessage(kMost150Gen2, payloads::BuildMost150Event(f));
    MostEvent150Reader r(msg);
    EXPECT_TRUE(r.IsValid());
    // The count must match before the codes are indexed. A failed ASSERT leaves the whole test, so
    // the remaining cases are then not run.
    ASSERT_EQ(r.GetEventCount(), c.codes.size());
    for (uint32_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(r.GetEventCodeAt(i), c.codes[i]) << i;
    EXPECT_EQ(r.GetEventCodeAt(static_cast<uint32_t>(c.codes.size())), -1);
    EXPECT_EQ(r.GetEventCode(), c.code);
  }
}

TEST(MostEvent150ReaderTest, ValuesAndFlags) {
  payloads::Most150Event f;
  f.valueB = 0x1234;
  f.rawValueA = 0x0100;
  f.flags = 0x01;
  f.param = 0xBEEF;
  f.valueB2 = 0x4321;
  f.rawValueA2 = 0x0010;
  CLoggerMessage msg = MakeMessage(kMost150Gen2, payloads::BuildMost150Event(f));
  MostEvent150Reader r(msg);
  uint32_t second = 0;
  // The raw value is subtracted from a base: 0x96005D - 0x100 = 0x95FF5D, whose upper part is
  // 0x95. The second result uses rawValueA2 in the same way, 0x96005D - 0x10 = 0x96004D.
  EXPECT_EQ(r.GetEventValueA(&second), MostValue(0x96005D - 0x100));  // borrows into 0x95....
  EXPECT_EQ(r.GetEventValueA(nullptr).Get() >> 16, 0x95u);
  EXPECT_EQ(second, 0x96005Du - 0x10);
  EXPECT_EQ(r.GetEventValueB(&second), MostValue(0x1234));
  EXPECT_EQ(second, 0x4321u);
  EXPECT_EQ(r.GetEventParam(), MostValue(0xBEEF));
  // Flags 0x01 gives the pair 1 and 0 for flag A, and 0 and 1 for flag B, so the two accessors
  // read different bits.
  EXPECT_EQ(r.GetEventFlagA(&second), MostValue(1));
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(r.GetEventFlagB(&second), MostValue(0));
  EXPECT_EQ(second, 1u);
  EXPECT_FALSE(r.GetEventValueC().has_value());
}

TEST(MostEvent150ReaderTest, ShortRecordsReadNothingBeyondThePayload) {
  payloads::Most150Event f;
  f.eventBits = 0x02;
  f.changes = 0x01;
  const Bytes full = payloads::BuildMost150Event(f);
  // The loop stops one byte short of the full record, so each length tried is invalid. The
  // accessors still answer for those fields that fit, which is why validity has to be asked
  // separately.
  for (uint32_t len = 0; len < full.size(); ++len) {
    SCOPED_TRACE(len);
    CLoggerMessage msg = MakeMessage(kMost150Gen2, Bytes(full.begin(), full.begin() + len));
    MostEvent150Reader r(msg);
    EXPECT_FALSE(r.IsValid());
    // The event bits sit in byte 11: with 11 bytes the count is 0, with 12 it is 1.
    EXPECT_EQ(r.GetEventCount(), len > 11 ? 1u : 0u);  // the change byte 19 is missing
    uint32_t second = 0xAAAA;
    EXPECT_EQ(r.GetEventFlagA(&second).IsAvailable(), len >= 5);
    EXPECT_EQ(second, len >= 5 ? 1u : 0xAAAAu);
    second = 0xAAAA;
    EXPECT_EQ(r.GetEventValueA(&second).IsAvailable(), len >= 4);
    // The two halves of value A become readable at different lengths. With 10 bytes the main value
    // is available, yet the second variable keeps its marker 0xAAAA until the record has 16 bytes.
    EXPECT_EQ(second != 0xAAAA, len >= 16);
  }
}

// A reader applied to a message of a fragment kind with the fragment flag
// set: GetPayloadLength asks the reader's IsValid, so IsValid must not ask
// GetPayloadLength back (it recursed until the stack ran out). Validity
// follows the payload behind a well-formed fragment header, else the whole
// payload.
TEST(MostEvent150ReaderTest, FragmentsOfOtherKindsAnswerWithoutRecursion) {
  constexpr uint32_t kFragment = CLoggerMessage::kFlagFragment;
  const TypeId dlt = MakeId(payloads::kGen2, InterfaceType::DLT);
  const TypeId xcp = MakeId(payloads::kGen2, InterfaceType::DiagXCP);
  const TypeId system = MakeId(payloads::kGen2, InterfaceType::System);
  struct Case {
    const char* what;
    TypeId id;
    uint32_t typeWord;
    size_t dataBytes;
    bool valid;
    // The 16 header bytes are taken off only when the reader calls the message valid; otherwise
    // the length of the whole payload is expected.
    uint32_t payloadLength;
  };
  // A good header with 19 bytes behind it is invalid, so the length stays 16 + 19 = 35. With a
  // wrong type word the whole payload counts: 16 + 4 = 20 is valid and yields 20 - 16 = 4, but 36
  // is invalid and stays 36. A longer payload is therefore not accepted in place of a 20-byte one.
  const Case cases[] = {
      {"dlt fragment of 20 bytes", dlt, 0, 20, true, 20},
      {"xcp fragment of 20 bytes", xcp, 1, 20, true, 20},
      {"system fragment of 19 bytes", system, 0, 19, false, 35},
      // Valid by the whole payload, so GetPayloadLength skips the header.
      {"dlt, wrong type word, 20 bytes in all", dlt, 1, 4, true, 4},
      {"dlt, wrong type word, 36 bytes in all", dlt, 1, 20, false, 36},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CLoggerMessage msg = MakeMessage(c.id, payloads::BuildFragment(c.typeWord, 0, 1, 2, Bytes(c.dataBytes, 0x02)),
                                     kFragment);
    MostEvent150Reader r(msg);
    EXPECT_EQ(r.IsValid(), c.valid);
    EXPECT_EQ(r.GetPayloadLength(), c.payloadLength);
  }
}

// The negative codes have names of their own, and a code past the last name, such as 10, falls
// back to the same text as -2. The comparison is exact, so a changed spelling in the name table
// must be changed here too.
TEST(MostNetworkEventNameTest, NamesOfTheCodes) {
  EXPECT_STREQ(MostNetworkEventName(-3), "Multi");
  EXPECT_STREQ(MostNetworkEventName(-2), "Unknown");
  EXPECT_STREQ(MostNetworkEventName(-1), "Undefined");
  EXPECT_STREQ(MostNetworkEventName(1), "Light On");
  EXPECT_STREQ(MostNetworkEventName(6), "Channel Ressource Allocation - Part1");
  EXPECT_STREQ(MostNetworkEventName(9), "Shutdown Flag Change");
  EXPECT_STREQ(MostNetworkEventName(10), "Unknown");
}

}  // namespace
}  // namespace qlv::Msg
