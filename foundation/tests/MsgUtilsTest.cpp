/*
 * Checks how interface descriptions become numeric type ids and how ids and messages are read
 * back. The top byte of an id gives the generation, a flag marks events, and the low bits hold a
 * number from a block belonging to one interface kind. Each generation has its own block layout,
 * so the tables pair every number with its generation. Where the number alone does not decide, the
 * payload does, which is why later tests build whole messages. Numbering errors are thrown as C
 * strings, while reading a bad id reports it and returns a neutral answer.
 */
#include "qlv/MsgUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"

namespace qlv::Msg::intern {
namespace {

using IT = InterfaceType;
using CT = ConnectionType;

constexpr TypeId Gen1(uint32_t n) { return 0x01000000u | n; }
constexpr TypeId Gen2(uint32_t n) { return 0x02000000u | n; }
// Same number as Gen2 with the event flag added; numbering never sets this flag itself, so tests
// add it by hand.
constexpr TypeId Gen2Event(uint32_t n) { return 0x02000000u | kEventFlag | n; }

// An empty payload skips memcpy, whose pointers must not be null even for zero bytes.
CLoggerMessage Message(TypeId id, const std::vector<uint8_t>& payload) {
  CLoggerMessage msg(static_cast<uint32_t>(payload.size()));
  if (!payload.empty()) std::memcpy(msg.Payload, payload.data(), payload.size());
  msg.Id = id;
  return msg;
}

// --- Names -------------------------------------------------------------------------

TEST(MsgUtilsTest, InterfaceTypeNames) {
  // 0 and 27 lie just outside the valid kinds 1 to 26, and -1 checks a negative value; all must
  // miss the name table.
  for (int32_t v : {0, 27, -1}) {
    EXPECT_STREQ(InterfaceTypeName(static_cast<IT>(v), false), "Unknown");
    EXPECT_STREQ(InterfaceTypeName(static_cast<IT>(v), true), "Unknown");
  }
  // The lower-case flag changes exactly kinds 1, 2, 6, 11, 21 and 22.
  for (int32_t v = 1; v <= 26; ++v) {
    const std::string upper = InterfaceTypeName(static_cast<IT>(v), false);
    const std::string lower = InterfaceTypeName(static_cast<IT>(v), true);
    const bool changes = v == 1 || v == 2 || v == 6 || v == 11 || v == 21 || v == 22;
    EXPECT_EQ(upper != lower, changes) << upper;
  }
  EXPECT_STREQ(InterfaceTypeName(IT::DiagCCP, true), "ccp");
  EXPECT_STREQ(InterfaceTypeName(IT::RawSocket, false), "RawSocket");
}

TEST(MsgUtilsTest, InterfaceTypeFromName) {
  // Case is ignored and a kind is found under its long or short name, so "ccp" and "DiagCCP"
  // agree. The whole name must match: "CA" and "CANX" find nothing. Null and empty text give None,
  // as does "Unknown", although that is a name the reverse function prints.
  const struct {
    const char* name;
    IT expected;
  } cases[] = {
      {"can", IT::CAN},       {"CAN", IT::CAN},         {"cAn", IT::CAN},         {"ccp", IT::DiagCCP},
      {"DiagCCP", IT::DiagCCP}, {"most", IT::MOST25},   {"MOST", IT::MOST25},     {"DBG", IT::Debug},
      {"TeSt", IT::TestSoft}, {"MOST150", IT::MOST150}, {"Unknown", IT::None},    {"", IT::None},
      {"CA", IT::None},       {"CANX", IT::None},       {nullptr, IT::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(InterfaceTypeFromName(c.name), c.expected);
  }
}

TEST(MsgUtilsTest, ConnectionTypeFromNameIsExact) {
  EXPECT_EQ(ConnectionTypeFromName("Generation_1"), CT::Generation_1);
  EXPECT_EQ(ConnectionTypeFromName("Generation_2"), CT::Generation_2);
  EXPECT_EQ(ConnectionTypeFromName("Quintbox"), CT::Quintbox);
  EXPECT_EQ(ConnectionTypeFromName("USBStorage"), CT::USBStorage);
  // Unlike interface names, connection names are compared with their case.
  EXPECT_EQ(ConnectionTypeFromName("generation_1"), CT::Invalid);
  EXPECT_EQ(ConnectionTypeFromName(""), CT::Invalid);
  EXPECT_EQ(ConnectionTypeFromName(nullptr), CT::Invalid);
}

// --- Numbering ------------------------------------------------------------------------

TEST(MsgUtilsTest, NumberingAndReadBack) {
  // Most blocks hold 16 numbers, and later instances continue in a second block. In generation 2,
  // CAN 1 to 16 are 128 to 143 and CAN 17 continues at 272, while CAN FD has its own run from 672,
  // so CAN FD 17 is 672 + 16 = 688. Generation 1 gives each DLT instance two numbers, 196 for
  // events and 197 for data. Quintbox and USBStorage use the numbers of generation 2.
  const struct {
    CT conn;
    InterfaceDesc desc;
    TypeId id;
    IT kind;  // read back
    uint32_t inst;
  } cases[] = {
      {CT::Generation_2, {IT::CAN, 17, SubKind::CanFd}, Gen2(688), IT::CAN, 17},
      {CT::Quintbox, {IT::CAN, 1, SubKind::CanFd}, Gen2(672), IT::CAN, 1},
      {CT::Generation_2, {IT::CAN, 17, SubKind::None}, Gen2(272), IT::CAN, 17},
      {CT::USBStorage, {IT::CAN, 16, 0}, Gen2(143), IT::CAN, 16},
      {CT::Generation_2, {IT::LIN, 17, SubKind::None}, Gen2(256), IT::LIN, 17},
      {CT::Generation_2, {IT::Analog, 17, SubKind::None}, Gen2(288), IT::Analog, 17},
      {CT::Generation_2, {IT::Event, 2, SubKind::None}, Gen2(530), IT::Event, 2},
      {CT::Generation_2, {IT::System, 3, SubKind::None}, Gen2(496), IT::System, 3},
      {CT::Generation_2, {IT::Debug, 2, SubKind::None}, Gen2(528), IT::Debug, 2},
      {CT::Generation_2, {IT::MOST150, 1, SubKind::AsyncEthernet}, Gen2(368), IT::MOST150, 1},
      {CT::Generation_2, {IT::MOST25, 1, SubKind::Parent}, Gen2(416), IT::MOST25, 1},
      {CT::Generation_2, {IT::RawSocket, 2, SubKind::None}, Gen2(705), IT::RawSocket, 2},
      {CT::Generation_1, {IT::CAN, 3, SubKind::None}, Gen1(130), IT::CAN, 3},
      // The second TQLog variant shares the RS232 block and reads back as RS232.
      {CT::Generation_1, {IT::TQLog, 1, SubKind::TQLogSecond}, Gen1(144), IT::RS232, 1},
      {CT::Generation_1, {IT::TQLog, 2, SubKind::TQLogFirst}, Gen1(153), IT::TQLog, 2},
      {CT::Generation_1, {IT::DLT, 1, SubKind::DltEvent}, Gen1(196), IT::DLT, 1},
      {CT::Generation_1, {IT::DLT, 1, SubKind::DltData}, Gen1(197), IT::DLT, 1},
      {CT::Generation_1, {IT::DLT, 2, SubKind::DltEvent}, Gen1(198), IT::DLT, 2},
      {CT::Generation_1, {IT::System, 3, SubKind::None}, Gen1(251), IT::System, 3},
      {CT::Generation_1, {IT::MOST150, 1, SubKind::MostEvent}, Gen1(224), IT::MOST150, 1},
      {CT::Generation_1, {IT::Custom, 4, SubKind::None}, Gen1(243), IT::Custom, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.desc.Type) << " inst " << c.desc.InstId);
    const TypeId id = MakeTypeId(c.conn, c.desc);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(GetInterfaceType(id), c.kind);
    EXPECT_EQ(GetInstId(id), c.inst);
    EXPECT_FALSE(IsEventId(id));
  }
}

// Every interface that can be numbered reads back as its own kind: no
// instance may spill into another kind's block.
TEST(MsgUtilsTest, EveryNumberedInterfaceReadsBackAsItsKind) {
  TraceCapture cap;  // keeps the refusal lines out of the log
  int numbered = 0;
  for (CT conn : {CT::Generation_1, CT::Generation_2}) {
    // The ranges go past the valid ones on purpose: kinds 0 and 27, instance 0 and those above 32,
    // and unused subtypes. That makes 2 * 28 * 41 * 9 = 20664 combinations, and each must either
    // be refused or read back correctly.
    for (int32_t kind = 0; kind <= 27; ++kind) {
      for (uint32_t inst = 0; inst <= 40; ++inst) {
        for (int32_t sub = -1; sub <= 7; ++sub) {
          const InterfaceDesc desc{static_cast<IT>(kind), inst, sub};
          TypeId id = 0;
          try {
            id = MakeTypeId(conn, desc);
          } catch (const char*) {
            // A refusal is a correct outcome here; the refusal texts are checked in the next test.
            continue;
          }
          ++numbered;
          const bool tqlogInRs232 = conn == CT::Generation_1 && kind == 8 && sub == 2;
          EXPECT_EQ(GetInterfaceType(id), tqlogInRs232 ? IT::RS232 : static_cast<IT>(kind))
              << "conn " << static_cast<int>(conn) << " kind " << kind << " inst " << inst << " sub " << sub;
        }
      }
    }
  }
  // Without this floor the test would also pass if every combination were refused.
  EXPECT_GT(numbered, 500);
}

TEST(MsgUtilsTest, NumberingRefusals) {
  // The traced line and the thrown text are listed apart because they can differ: an unknown kind
  // traces "Unknown Type" but throws "Unkonw Type", and both spellings are pinned here. Instance 0
  // would land on 127, just below the CAN block and inside the Event block. 65537 would look like
  // instance 1 if it were cut to 16 bits.
  const struct {
    CT conn;
    InterfaceDesc desc;
    const char* line;
    const char* thrown;
  } cases[] = {
      {CT::Generation_2, {IT::Event, 3, -1}, "Assertion : Instance-Id to Big", "Assertion : Instance-Id to Big"},
      {CT::Generation_2, {IT::Custom, 5, -1}, "Assertion : Instance-Id to Big", "Assertion : Instance-Id to Big"},
      // Outside the kind's blocks: would otherwise number Analog 1 and Event 16.
      {CT::Generation_2, {IT::CAN, 33, -1}, "Assertion : Instance-Id to Big", "Assertion : Instance-Id to Big"},
      {CT::Generation_2, {IT::CAN, 0, -1}, "Assertion : Instance-Id to Big", "Assertion : Instance-Id to Big"},
      {CT::Generation_1, {IT::Camera, 4, -1}, "Assertion : Instance-Id to Big", "Assertion : Instance-Id to Big"},
      {CT::Generation_1, {IT::CAN, 65537, -1}, "Assertion : Instance-Id to Big", "Assertion : Instance-Id to Big"},
      {CT::Generation_1, {IT::DLT, 1, 0}, "Assertion : TQLog: Missing SubType", "TQLog: Missing SubType"},
      {CT::Generation_1, {IT::TQLog, 1, 3}, "Assertion : TQLog: Missing SubType", "TQLog: Missing SubType"},
      {CT::Generation_1, {IT::GPS, 1, -1}, "Assertion : Unknown Type", "Unkonw Type"},
      {CT::Generation_2, {IT::None, 1, -1}, "Assertion : Unknown Type", "Unkonw Type"},
      {CT::Generation_2, {IT::MOST25, 1, 5}, "Assertion : MOST: Missing SubType", "MOST: Missing SubType"},
      {CT::Generation_1, {IT::MOST150, 1, 6}, "Assertion : MOST: Missing SubType", "MOST: Missing SubType"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TraceCapture cap;
    try {
      (void)MakeTypeId(c.conn, c.desc);
      ADD_FAILURE() << "not refused";
    } catch (const char* text) {
      EXPECT_STREQ(text, c.thrown);
    }
    // Compares the whole capture, so a refusal must leave exactly one line.
    EXPECT_EQ(cap.Lines(), std::vector<std::string>{c.line});
  }
}

TEST(MsgUtilsTest, UnusableConnectionTypeGivesZeroAfterTwoReports) {
  TraceCapture cap;
  // A bad connection type does not throw as a bad description does; the caller gets id 0 and has
  // to check for it.
  EXPECT_EQ(MakeTypeId(static_cast<CT>(2), {IT::CAN, 1, -1}), 0u);
  EXPECT_EQ(cap.Count("Assert:'0' MsgUtils:"), 2u);

  // The generation byte is replaced, not combined: 0x02000082 becomes 0x01000082. On failure the
  // id stays as it was.
  TypeId id = Gen2(130);
  EXPECT_FALSE(AddGenerationByte(id, CT::Invalid));
  EXPECT_EQ(id, Gen2(130));
  EXPECT_TRUE(AddGenerationByte(id, CT::Generation_1));
  EXPECT_EQ(id, Gen1(130));
}

// --- Reading ids -------------------------------------------------------------------------

TEST(MsgUtilsTest, NumbersNoNumberingProducesStillReadBack) {
  // Recorded data may carry numbers that MakeTypeId does not hand out, so reading covers more than
  // numbering. Numbers in no block give Unrecognised, which is a different answer from None.
  EXPECT_EQ(GetInterfaceType(Gen2(304)), IT::MOST25);
  EXPECT_EQ(GetInterfaceType(Gen2(768)), IT::TQLog);
  EXPECT_EQ(GetInterfaceType(Gen2(160)), IT::Unrecognised);
  EXPECT_EQ(GetInterfaceType(Gen2(31)), IT::Unrecognised);
  EXPECT_EQ(GetInterfaceType(Gen2(976)), IT::Unrecognised);
  EXPECT_EQ(GetInterfaceType(Gen2(531)), IT::Unrecognised);
  EXPECT_EQ(GetInterfaceType(Gen2(0x7FFF)), IT::Unrecognised);
  for (uint32_t n = 65; n <= 111; ++n) {
    // 72 and 80 lie inside this range but belong to MOST25.
    if (n == 72 || n == 80) continue;
    EXPECT_EQ(GetInterfaceType(Gen1(n)), IT::TestSoft) << n;
  }
  // This gap gives None, whereas other unused numbers such as 192 and 300 give Unrecognised.
  for (uint32_t n = 229; n <= 239; ++n) EXPECT_EQ(GetInterfaceType(Gen1(n)), IT::None) << n;
  EXPECT_EQ(GetInterfaceType(Gen1(192)), IT::Unrecognised);
  EXPECT_EQ(GetInterfaceType(Gen1(300)), IT::Unrecognised);
  // The event flag and bits 16-23 do not change the number.
  EXPECT_EQ(GetInterfaceType(Gen2Event(128) | 0x00AB0000u), IT::CAN);
  // An unrecognised number still gets an instance, the neutral value 1.
  EXPECT_EQ(GetInstId(Gen2(0x7FFF)), 1u);
}

TEST(MsgUtilsTest, InvalidGenerationIsReportedAndAnswersNeutrally) {
  TraceCapture cap;
  for (TypeId id : {TypeId{0x00000080}, TypeId{0x03000080}, TypeId{0xFF000080}}) {
    // Cleared for each id so that the count below belongs to one id alone.
    cap.Clear();
    EXPECT_EQ(GetInterfaceType(id), IT::None);
    EXPECT_EQ(GetInstId(id), 1u);
    EXPECT_EQ(GetSubType(id), -1);
    EXPECT_FALSE(IsCanId(id));
    EXPECT_FALSE(IsEventId(id));
    EXPECT_FALSE(IsMost25Layout2Id(id));
    // One report for each of the six calls above. GetEventKind comes after the count, so its own
    // reports do not disturb it.
    EXPECT_EQ(cap.Count("Assert:'0' MsgUtils:1741"), 6u);
    EXPECT_EQ(GetEventKind(Message(id, {0x80, 0, 0, 1})), 0);
  }
  EXPECT_EQ(GetConnectionType(0x00000080), CT::Invalid);
  EXPECT_EQ(static_cast<int32_t>(GetConnectionType(0x03000080)), -2);

  cap.Clear();
  // Both functions answer false when the generation is unknown and add a report of their own, so
  // false here does not mean that the message was examined.
  EXPECT_FALSE(IsDLTMsg(Message(0x05000000u | 197, {})));
  EXPECT_FALSE(IsDLTEvent(Message(0x05000000u | 196, {})));
  EXPECT_TRUE(cap.Contains("Assert:'Can't decide if Msg is DLT-Msg' MsgUtils:"));
  EXPECT_TRUE(cap.Contains("Assert:'Can't decide if DLT-Msg is Event' MsgUtils:"));
}

TEST(MsgUtilsTest, IdPredicates) {
  // The lists hold block ends and their neighbours, where an off-by-one error would show. The same
  // number can mean different things: 72 is MOST25 in generation 1 alone, and 224 is MOST150 in
  // generation 1 but Debug in generation 2. IsMost25Layout2Id accepts even the unassigned 1000 in
  // generation 2, so it does not prove that an id is MOST25.
  const struct {
    bool (*pred)(TypeId);
    const char* name;
    std::vector<uint32_t> gen1True, gen1False, gen2True, gen2False;
  } cases[] = {
      {IsCanId, "IsCanId", {128, 143}, {127, 144}, {128, 287, 672, 703}, {271, 288, 704}},
      {IsCanClassicId, "IsCanClassicId", {128}, {}, {143, 272}, {672}},
      {IsCanFdId, "IsCanFdId", {}, {128}, {672, 703}, {128, 272}},
      {IsLinId, "IsLinId", {176, 191}, {256}, {176, 256, 271}, {192, 272}},
      {IsMost25Id, "IsMost25Id", {64, 72, 80}, {65}, {64, 80, 416}, {72, 65}},
      {IsMost150Id, "IsMost150Id", {224, 228}, {229}, {320, 336, 352, 368, 432}, {321, 224}},
      {IsEventInterfaceId, "IsEventInterfaceId", {112}, {530}, {127, 530}, {128}},
      {IsDebugId, "IsDebugId", {252, 254}, {253}, {224, 528}, {225}},
      {IsSystemId, "IsSystemId", {251, 253, 255}, {252}, {240, 496, 529, 544}, {241}},
      {IsTQLogId, "IsTQLogId", {152, 159}, {144}, {400, 415}, {768}},
      {IsFileFragmentId, "IsFileFragmentId", {}, {531}, {531}, {530}},
      {IsVideoId, "IsVideoId", {}, {576}, {576, 577}, {578}},
      {IsCameraId, "IsCameraId", {193, 195}, {196}, {384, 399}, {400}},
      {IsDltId, "IsDltId", {196, 203}, {204}, {192, 207}, {208}},
      {IsMost25Layout2Id, "IsMost25Layout2Id", {72}, {64, 80}, {0, 64, 1000}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number is added to the message because SCOPED_TRACE gives just the predicate's name.
    for (uint32_t n : c.gen1True) EXPECT_TRUE(c.pred(Gen1(n))) << "gen1 " << n;
    for (uint32_t n : c.gen1False) EXPECT_FALSE(c.pred(Gen1(n))) << "gen1 " << n;
    for (uint32_t n : c.gen2True) EXPECT_TRUE(c.pred(Gen2(n))) << "gen2 " << n;
    for (uint32_t n : c.gen2False) EXPECT_FALSE(c.pred(Gen2(n))) << "gen2 " << n;
  }
}

// --- Messages ----------------------------------------------------------------------------

TEST(MsgUtilsTest, MsgSubTypeDecidesSharedMostNumbersFromThePayload) {
  std::vector<uint8_t> odd36(36, 0), even36(36, 0);
  // Only the lowest bit of the last byte counts: 0x01 has it set, while 0xFE has every other bit
  // set and still reads as control.
  odd36[35] = 0x01;
  even36[35] = 0xFE;
  // Control and event messages share numbers 64 and, in generation 1, 72. A payload of exactly 4
  // bytes is an event if it starts with 0xE0, and one of 36 bytes if its last byte is odd;
  // anything else is control, including 0xE0 with 5 bytes and an empty payload. Numbers that are
  // not shared ignore the payload, so 336 stays Async even with 0xE0.
  const struct {
    TypeId id;
    std::vector<uint8_t> payload;
    int32_t expected;
  } cases[] = {
      {Gen2(64), {0xE0, 0, 0, 0}, SubKind::MostEvent},
      {Gen2(64), {0xE1, 0, 0, 0}, SubKind::Control},
      {Gen2(64), odd36, SubKind::MostEvent},
      {Gen2(64), even36, SubKind::Control},
      {Gen2(64), {0xE0, 0, 0, 0, 0}, SubKind::Control},
      {Gen2(64), {}, SubKind::Control},
      {Gen1(72), {0xE0, 1, 2, 3}, SubKind::MostEvent},
      {Gen1(64), odd36, SubKind::MostEvent},
      {Gen2(72), {0xE0, 1, 2, 3}, SubKind::None},  // not shared in generation 2
      {Gen2(336), {0xE0, 0, 0, 0}, SubKind::Async},
      {Gen2(416), {}, SubKind::Parent},
      {Gen1(227), {}, SubKind::AsyncEthernet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.id << " len " << c.payload.size());
    EXPECT_EQ(GetMsgSubType(Message(c.id, c.payload)), c.expected);
  }
}

TEST(MsgUtilsTest, EventKind) {
  // The kind is read from the first four bytes, highest first, and a fifth byte is ignored. A
  // leading 0x80 marks a system event, and the interface decides which of those are accepted:
  // System takes Sys2 and Sys5 here, DLT takes Sys1 but not Sys2, and CAN refuses Sys1. None means
  // the message is no event at all, while Unknown means it is flagged as one but its code is not
  // accepted.
  const struct {
    TypeId id;
    std::vector<uint8_t> payload;
    int32_t expected;
  } cases[] = {
      {Gen1(128), {0, 0, 0, 1}, EventKind::None},             // generation 1: never an event
      {Gen2(128), {0, 0, 0, 1}, EventKind::None},             // no event flag
      {Gen2Event(128), {0, 0, 1}, EventKind::None},           // too short
      {Gen2Event(128), {0, 0, 0, 1, 0xFF}, 1},
      {Gen2Event(128), {0, 0, 0, 6}, 6},
      {Gen2Event(128), {0, 0, 0, 4}, EventKind::Unknown},
      {Gen2Event(128), {0, 0, 0, 0}, EventKind::Unknown},
      {Gen2Event(128), {0x80, 0, 0, 1}, EventKind::Unknown},  // Sys1 on a CAN interface
      {Gen2Event(240), {0x80, 0, 0, 5}, EventKind::Sys5},
      {Gen2Event(544), {0x80, 0, 0, 2}, EventKind::Sys2},
      {Gen2Event(529), {0x80, 0, 0, 6}, EventKind::Unknown},
      {Gen2Event(529), {0x80, 0, 0, 0}, EventKind::Unknown},
      {Gen2Event(192), {0x80, 0, 0, 1}, EventKind::Sys1},     // DLT
      {Gen2Event(192), {0x80, 0, 0, 2}, EventKind::Unknown},
      {Gen2Event(577), {0x80, 0, 0, 1}, EventKind::Sys1},     // Video
      {Gen2Event(578), {0x80, 0, 0, 1}, EventKind::Unknown},
      {Gen2Event(655), {0x80, 0, 0, 1}, EventKind::Sys1},     // DiagXCP
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.id << " len " << c.payload.size());
    EXPECT_EQ(GetEventKind(Message(c.id, c.payload)), c.expected);
  }
}

TEST(MsgUtilsTest, MessagePredicates) {
  // First four payload bytes in the layout GetEventKind reads; sys3 and sys4 serve as valid codes
  // that some interfaces must refuse.
  const std::vector<uint8_t> sys1{0x80, 0, 0, 1}, sys3{0x80, 0, 0, 3}, sys4{0x80, 0, 0, 4}, kind2{0, 0, 0, 2};
  EXPECT_TRUE(IsTQLogEventMsg(Message(Gen2Event(400), sys1)));
  // The payload alone is not enough; without the event flag in the id this is ordinary data.
  EXPECT_FALSE(IsTQLogEventMsg(Message(Gen2(400), sys1)));
  EXPECT_TRUE(IsCcpEventMsg(Message(Gen2Event(624), sys1)));
  EXPECT_TRUE(IsCcpMsg(Message(Gen2(639), {})));
  // The flag works the other way for plain messages: 639 is a CCP number, but a flagged id is no
  // longer a CCP data message.
  EXPECT_FALSE(IsCcpMsg(Message(Gen2Event(639), {})));
  EXPECT_TRUE(IsXcpMsg(Message(Gen2(640), {})));
  EXPECT_TRUE(IsXcpEventMsg(Message(Gen2Event(655), sys1)));
  EXPECT_TRUE(IsPsi5Msg(Message(Gen2(592), {})));
  EXPECT_TRUE(IsPsi5EventMsg(Message(Gen2Event(607), sys1)));
  EXPECT_FALSE(IsPsi5EventMsg(Message(Gen2Event(607), sys3)));

  // Generation 1 tells DLT data from events by the number, 197 against 196. Generation 2 uses one
  // number for both and separates them by the event flag, and an event must also carry Sys1.
  EXPECT_TRUE(IsDLTMsg(Message(Gen1(197), {})));
  EXPECT_FALSE(IsDLTMsg(Message(Gen1(196), {})));
  EXPECT_TRUE(IsDLTEvent(Message(Gen1(196), {})));
  EXPECT_TRUE(IsDLTMsg(Message(Gen2(192), {})));
  EXPECT_FALSE(IsDLTMsg(Message(Gen2Event(192), sys1)));
  EXPECT_TRUE(IsDLTEvent(Message(Gen2Event(192), sys1)));
  EXPECT_FALSE(IsDLTEvent(Message(Gen2Event(192), sys3)));

  EXPECT_TRUE(IsEvent2Msg(Message(Gen2Event(128), kind2)));
  EXPECT_FALSE(IsEvent2Msg(Message(Gen2(128), kind2)));
  EXPECT_TRUE(IsEvent3Msg(Message(Gen2Event(112), {0, 0, 0, 3})));
  EXPECT_TRUE(IsEvent5Msg(Message(Gen2Event(112), {0, 0, 0, 5})));
  EXPECT_TRUE(IsSysEvent1Msg(Message(Gen2Event(240), sys1)));
  EXPECT_TRUE(IsSysEvent3Msg(Message(Gen2Event(496), sys3)));
  EXPECT_TRUE(IsSysEvent4Msg(Message(Gen2Event(529), sys4)));
  // 529 is a System number and 530 an Event one, so the same payload counts for the first alone.
  EXPECT_FALSE(IsSysEvent4Msg(Message(Gen2Event(530), sys4)));
  // 255 is a System number, but generation 1 ids never yield an event kind, whatever the payload
  // holds.
  EXPECT_FALSE(IsSysEvent1Msg(Message(Gen1(255), sys1)));
}

}  // namespace
}  // namespace qlv::Msg::intern
