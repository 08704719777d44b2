/*
 * Translates between interface descriptors and ids that hold a generation in the top byte, an
 * event flag and an interface number standing for kind and instance. MakeTypeId picks the
 * numbering of the generation, checks the number by reading its kind back, and adds the generation
 * byte. The readers go the other way through tables filled at compile time, while the predicates
 * test number ranges directly. A moved block must therefore change in the tables, the builders and
 * the predicates alike. Message predicates also look at the payload, whose first four bytes carry
 * the event code.
 */
#include "qlv/MsgUtils.h"

#include <strings.h>

#include <array>
#include <cstring>

#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv {
namespace Msg::intern {

namespace {

using IT = InterfaceType;

// Assertion reports name the unit rather than the source file. The
// generation test's assertion line shows the line 1741 ("Assert:'0'
// MsgUtils:1741"): the number is part of that text, not a position in this
// file.
constexpr const char* kUnit = "MsgUtils";
constexpr uint32_t kGenerationTestLine = 1741;

// --- Look-up tables -------------------------------------------------------------
//
// The readers ask for the kind and instance of every message, so both are
// precomputed per interface number: generation 1 uses numbers below 256,
// generation 2 numbers below 976 (16-number blocks 0..60); every number past
// a table reads as "no rule".

constexpr uint16_t kGen1Size = 256;
constexpr uint16_t kGen2Size = 976;

// The order of the tests matters: 72 and 80 must be taken as MOST25 before the range 65 to 111
// claims them for TestSoft. Numbers in the gaps, such as 160 to 175, are Unrecognised.
constexpr IT Gen1Kind(uint16_t n) {
  if (n >= 32 && n <= 47) return IT::FlexRay;
  if (n >= 48 && n <= 63) return IT::Ethernet;
  if (n == 64 || n == 72 || n == 80) return IT::MOST25;
  if (n >= 65 && n <= 111) return IT::TestSoft;
  if (n >= 112 && n <= 127) return IT::Event;
  if (n >= 128 && n <= 143) return IT::CAN;
  if (n >= 144 && n <= 151) return IT::RS232;
  if (n >= 152 && n <= 159) return IT::TQLog;
  if (n >= 176 && n <= 191) return IT::LIN;
  if (n >= 193 && n <= 195) return IT::Camera;
  if (n >= 196 && n <= 203) return IT::DLT;
  if (n >= 208 && n <= 223) return IT::Analog;
  if (n >= 224 && n <= 228) return IT::MOST150;
  // These numbers answer None, which callers can tell from the Unrecognised of the gaps.
  if (n >= 229 && n <= 239) return IT::None;
  if (n >= 240 && n <= 243) return IT::Custom;
  if (n == 252 || n == 254) return IT::Debug;
  if (n == 251 || n == 253 || n == 255) return IT::System;
  return IT::Unrecognised;
}

constexpr IT Gen2Kind(uint16_t n) {
  if (n < 32 || n >= kGen2Size) return IT::Unrecognised;
  // The block number decides the kind: 688 / 16 is 43, so 688 is CAN.
  switch (n / 16) {
    case 2: return IT::FlexRay;
    case 3: return IT::Ethernet;
    case 4: case 5: case 19: case 26: return IT::MOST25;
    case 6: return IT::TestSoft;
    case 7: return IT::Event;
    case 8: case 17: case 42: case 43: return IT::CAN;
    case 9: return IT::RS232;
    case 11: case 16: return IT::LIN;
    case 12: return IT::DLT;
    case 13: case 18: return IT::Analog;
    case 14: return IT::Debug;
    case 15: case 31: return IT::System;
    case 20: case 21: case 22: case 23: case 27: return IT::MOST150;
    case 24: return IT::Camera;
    case 25: case 48: return IT::TQLog;
    case 29: return IT::TestHard;
    case 30: return IT::Button;
    case 32: return IT::Custom;
    case 33:
      // Three kinds share this block, so the exact number decides. The rest of it, 531 included,
      // has no kind.
      if (n == 530) return IT::Event;
      if (n == 529) return IT::System;
      if (n == 528) return IT::Debug;
      return IT::Unrecognised;
    case 34: return n == 544 ? IT::System : IT::Unrecognised;
    case 35: return IT::GPS;
    case 36: return IT::Video;
    case 37: return IT::PSI5;
    case 39: return IT::DiagCCP;
    case 40: return IT::DiagXCP;
    case 41: return IT::DiagUDS;
    case 44: return IT::RawSocket;
    case 60: return IT::Quorvin;
    default: return IT::Unrecognised;
  }
}

// Both ends belong to the range.
constexpr bool In(uint16_t n, uint16_t lo, uint16_t hi) { return n >= lo && n <= hi; }

// Each subtracted base is one below the first number of its block, so instances count from 1: CAN
// 128 gives 1 and 143 gives 16.
constexpr uint8_t Gen1Inst(uint16_t n) {
  if (In(n, 128, 143)) return static_cast<uint8_t>(n - 127);
  if (In(n, 32, 47)) return static_cast<uint8_t>(n - 31);
  if (In(n, 144, 151)) return static_cast<uint8_t>(n - 143);
  if (In(n, 152, 159)) return static_cast<uint8_t>(n - 151);
  if (In(n, 176, 191)) return static_cast<uint8_t>(n - 175);
  if (In(n, 112, 127)) return static_cast<uint8_t>(n - 111);
  if (In(n, 208, 223)) return static_cast<uint8_t>(n - 207);
  if (In(n, 193, 195)) return static_cast<uint8_t>(n - 192);
  // DLT pairs: the even number is the event channel, the odd one the data.
  if (In(n, 196, 203)) return static_cast<uint8_t>((n & 1) == 0 ? (n - 195) / 2 + 1 : (n - 195) / 2);
  if (In(n, 240, 243)) return static_cast<uint8_t>(n - 239);
  // Debug and System count downwards from the top, in step with the fixed numbers in
  // MakeInterfaceNumberGen1.
  switch (n) {
    case 254: return 1;
    case 252: return 2;
    case 255: return 1;
    case 253: return 2;
    case 251: return 3;
    // Numbers without a rule, Ethernet's 48 to 63 among them, read as instance 1.
    default: return 1;
  }
}

constexpr uint8_t Gen2Inst(uint16_t n) {
  // The base is subtracted from the number. Where a kind has two blocks, the second base continues
  // the count: CAN 143 - 127 is 16 and CAN 272 - 255 is 17; LIN at 256 and Analog at 288 go on
  // with 17 in the same way. CAN FD starts again at 1 with 672.
  struct Range { uint16_t lo, hi, base; };
  constexpr Range kRanges[] = {
      {128, 143, 127}, {272, 287, 255}, {672, 703, 671}, {32, 47, 31},   {48, 63, 47},
      {144, 159, 143}, {400, 415, 399}, {176, 191, 175}, {256, 271, 239}, {112, 127, 111},
      {208, 223, 207}, {288, 303, 271}, {656, 671, 655}, {624, 639, 623}, {640, 655, 639},
      {592, 607, 591}, {704, 705, 703}, {960, 961, 959}, {576, 577, 575}, {384, 399, 383},
      {192, 207, 191}, {512, 527, 511}, {480, 495, 479},
  };
  for (const Range& r : kRanges) {
    if (In(n, r.lo, r.hi)) return static_cast<uint8_t>(n - r.base);
  }
  // These kinds have scattered single numbers instead of a block, so their order can't be
  // computed.
  switch (n) {
    case 530: return 2;  // Event 2
    case 560: return 1;  // GPS
    case 224: return 1;  // Debug
    case 528: return 2;
    case 240: return 1;  // System
    case 529: return 2;
    case 496: return 3;
    case 544: return 1;
    default: return 1;
  }
}

template <size_t N, typename T, typename F>
constexpr std::array<T, N> MakeTable(F f) {
  // Values are narrowed to T without a check, so a new kind must fit in int8_t and a new instance
  // in uint8_t.
  std::array<T, N> table{};
  for (size_t n = 0; n < N; ++n) table[n] = static_cast<T>(f(static_cast<uint16_t>(n)));
  return table;
}

constexpr auto kGen1KindTable = MakeTable<kGen1Size, int8_t>([](uint16_t n) { return static_cast<int>(Gen1Kind(n)); });
constexpr auto kGen2KindTable = MakeTable<kGen2Size, int8_t>([](uint16_t n) { return static_cast<int>(Gen2Kind(n)); });
constexpr auto kGen1InstTable = MakeTable<kGen1Size, uint8_t>(Gen1Inst);
constexpr auto kGen2InstTable = MakeTable<kGen2Size, uint8_t>(Gen2Inst);

// Stops the build if the tables drift: 688 lies in the CAN FD block and 688 - 671 is 17.
static_assert(kGen2KindTable[688] == static_cast<int8_t>(IT::CAN) && kGen2InstTable[688] == 17);
// An event channel and its data channel share an instance: 196 and 197 are 1, and 198 starts 2.
static_assert(kGen1InstTable[196] == 1 && kGen1InstTable[197] == 1 && kGen1InstTable[198] == 2);

// --- Generation test --------------------------------------------------------------

// 1 or 2; 0 after the assertion report of GetConnectionType.
inline uint32_t Generation(TypeId id) {
  const uint32_t g = id >> 24;
  if (g == 1 || g == 2) [[likely]]
    return g;
  (void)GetConnectionType(id);
  return 0;
}

// Silent for an unknown generation, unlike IsEventId, which reports it.
inline bool IsGen2Event(TypeId id) { return (id >> 24) == 2 && (id & kEventFlag) != 0; }

// Event kind of a message already known to be a generation-2 event.
int32_t EventKindOfGen2Event(const CLoggerMessage& msg) {
  // Too short to hold an event code; None here sets it apart from a code that is present but
  // Unknown.
  if (msg.Payload == nullptr || msg.PayloadLen < 4) return EventKind::None;
  const uint32_t w = platform::LoadBE32(msg.Payload);
  // With the top bit clear the code is the kind itself, the same for every interface. Code 4 is
  // not among the known ones.
  if ((w & 0x80000000u) == 0) {
    return (w == 1 || w == 2 || w == 3 || w == 5 || w == 6) ? static_cast<int32_t>(w) : EventKind::Unknown;
  }
  const uint32_t c = w & 0x7FFFFFFFu;
  const uint16_t n = InterfaceNumber(msg.Id);
  // With the top bit set the meaning depends on the interface. These are the System numbers, which
  // know codes 1 to 5; the top bit is put back, so 0x80000002 stays distinct from plain kind 2.
  if (n == 240 || n == 496 || n == 529 || n == 544) {
    return (c >= 1 && c <= 5) ? static_cast<int32_t>(0x80000000u + c) : EventKind::Unknown;
  }
  // TQLog, DLT, CCP, XCP, PSI5, Video and Camera know code 1 alone.
  if (In(n, 400, 415) || In(n, 192, 207) || In(n, 624, 639) || In(n, 640, 655) || In(n, 592, 607) ||
      In(n, 576, 577) || In(n, 384, 399)) {
    return c == 1 ? EventKind::Sys1 : EventKind::Unknown;
  }
  return EventKind::Unknown;
}

// --- Numbering refusals ------------------------------------------------------------

[[noreturn]] void RefuseKind() {
  GetTrace().TraceError("Assertion : Unknown Type");
  // The refusals throw a string literal, so a handler must catch const char*; one for
  // std::exception would miss it.
  throw "Unkonw Type";
}
[[noreturn]] void RefuseMostSubType() {
  GetTrace().TraceError("Assertion : MOST: Missing SubType");
  throw "MOST: Missing SubType";
}
[[noreturn]] void RefuseInstance() {
  GetTrace().TraceError("Assertion : Instance-Id to Big");
  throw "Assertion : Instance-Id to Big";
}
[[noreturn]] void RefuseTQLogSubType() {
  GetTrace().TraceError("Assertion : TQLog: Missing SubType");
  throw "TQLog: Missing SubType";
}

// An instance that would land outside the blocks of its kind (instance 0, or
// one past the last block) is refused rather than numbered as another kind's
// interface. `owner` is the kind the number must read back as.
uint16_t CheckedNumber(uint64_t number, IT owner, bool gen2) {
  // Tested before the cast to 16 bits, which could fold a large number into a valid one.
  if (number > kNumberMask) RefuseInstance();
  const uint16_t n = static_cast<uint16_t>(number);
  const IT kind = gen2 ? GetInterfaceTypeGen2(n) : GetInterfaceTypeGen1(n);
  // Reading the number back is the upper and lower bound in one. Generation 1 CAN instance 17
  // gives 128 + 17 - 1 = 144, which is RS232, and instance 0 gives 127, which is Event; both are
  // refused.
  if (kind != owner) RefuseInstance();
  return n;
}

// Indexed by the numeric value of InterfaceType, so the order must follow the enum.
const char* const kNames[27] = {
    "Unknown", "CAN",     "FlexRay", "MOST25", "Ethernet", "TestSoft", "Event",    "RS232",   "TQLog",
    "Debug",   "System",  "LIN",     "Custom", "Analog",   "Camera",   "DLT",      "MOST150", "Button",
    "GPS",     "Video",   "PSI5",    "DiagCCP", "DiagXCP", "DiagUDS",  "Quorvin",  "TestHard", "RawSocket",
};

// Needs a kind from 1 to 26, which InterfaceTypeName ensures. Only these six kinds have a
// lower-case form; the others keep their mixed case, so Ethernet stays "Ethernet".
const char* LowerName(int32_t kind) {
  switch (kind) {
    case 1: return "can";
    case 2: return "flexray";
    case 6: return "event";
    case 11: return "lin";
    case 21: return "ccp";
    case 22: return "xcp";
    default: return kNames[kind];
  }
}

}  // namespace

// --- Names ---------------------------------------------------------------------

const char* InterfaceTypeName(InterfaceType type, bool lowerCase) {
  const int32_t kind = static_cast<int32_t>(type);
  // Guards the array index, and also catches kinds outside the named range.
  if (kind < 1 || kind > 26) return "Unknown";
  return lowerCase ? LowerName(kind) : kNames[kind];
}

InterfaceType InterfaceTypeFromName(const char* name) {
  if (name == nullptr) return IT::None;
  // Case is ignored, so "can" finds CAN. Index 0 is left out, so the text "Unknown" ends as None.
  for (int32_t kind = 1; kind <= 26; ++kind) {
    if (strcasecmp(name, kNames[kind]) == 0) return static_cast<IT>(kind);
  }
  // Tried after the full names. The entries "ccp" and "xcp" let the short names from LowerName be
  // read back.
  struct Alias { const char* name; IT kind; };
  static constexpr Alias kAliases[] = {
      {"DBG", IT::Debug}, {"MOST", IT::MOST25}, {"ccp", IT::DiagCCP}, {"xcp", IT::DiagXCP}, {"test", IT::TestSoft},
  };
  for (const Alias& a : kAliases) {
    if (strcasecmp(name, a.name) == 0) return a.kind;
  }
  return IT::None;
}

// Case matters here, unlike in InterfaceTypeFromName.
ConnectionType ConnectionTypeFromName(const char* name) {
  if (name == nullptr) return ConnectionType::Invalid;
  if (std::strcmp(name, "Generation_1") == 0) return ConnectionType::Generation_1;
  if (std::strcmp(name, "Generation_2") == 0) return ConnectionType::Generation_2;
  if (std::strcmp(name, "Quintbox") == 0) return ConnectionType::Quintbox;
  if (std::strcmp(name, "USBStorage") == 0) return ConnectionType::USBStorage;
  return ConnectionType::Invalid;
}

const char* ConnectionTypeName(ConnectionType type) {
  switch (type) {
    case ConnectionType::Generation_1: return "Generation_1";
    case ConnectionType::Generation_2: return "Generation_2";
    case ConnectionType::Quintbox: return "Quintbox";
    case ConnectionType::USBStorage: return "USBStorage";
    default: return "Unknown";
  }
}

// --- Generation --------------------------------------------------------------------

ConnectionType GetConnectionType(TypeId id) {
  // Both failures report the same assertion, but the result differs: a zero byte gives Invalid,
  // any other unknown generation gives -2.
  switch (id >> 24) {
    case 1: return ConnectionType::Generation_1;
    case 2: return ConnectionType::Generation_2;
    case 0:
      AssertReport("0", kUnit, kGenerationTestLine);
      return ConnectionType::Invalid;
    default:
      AssertReport("0", kUnit, kGenerationTestLine);
      return static_cast<ConnectionType>(-2);
  }
}

// Generation 1 ids are never events by this test, whatever their flag bit says.
bool IsEventId(TypeId id) {
  const uint32_t g = Generation(id);
  return g == 2 && (id & kEventFlag) != 0;
}

// --- Building ids ---------------------------------------------------------------------

TypeId MakeTypeId(ConnectionType type, const InterfaceDesc& desc) {
  // A refusal in the numbering throws from here, before any id exists. Generation 2 CAN instance 1
  // gets the number 128, and the byte added next makes it 0x02000080.
  TypeId id = MakeInterfaceNumber(type, desc);
  (void)AddGenerationByte(id, type);  // refusal already reported; the id stays the number (0)
  return id;
}

uint16_t MakeInterfaceNumber(ConnectionType type, const InterfaceDesc& desc) {
  switch (type) {
    case ConnectionType::Generation_1: return MakeInterfaceNumberGen1(desc);
    // All three share one numbering and, in AddGenerationByte, the byte 2, so an id built for
    // Quintbox or USBStorage reads back as Generation_2.
    case ConnectionType::Generation_2:
    case ConnectionType::Quintbox:
    case ConnectionType::USBStorage: return MakeInterfaceNumberGen2(desc);
    default:
      AssertReport("0", kUnit, __LINE__);
      return 0;
  }
}

// Replaces a generation byte already there and keeps the lower 24 bits. For an unknown type the id
// stays as it was.
bool AddGenerationByte(TypeId& id, ConnectionType type) {
  switch (type) {
    case ConnectionType::Generation_1:
      id = (id & 0x00FFFFFFu) | 0x01000000u;
      return true;
    case ConnectionType::Generation_2:
    case ConnectionType::Quintbox:
    case ConnectionType::USBStorage:
      id = (id & 0x00FFFFFFu) | 0x02000000u;
      return true;
    default:
      AssertReport("0", kUnit, __LINE__);
      return false;
  }
}

uint16_t MakeInterfaceNumberGen1(const InterfaceDesc& desc) {
  const uint64_t i = desc.InstId;
  const int32_t s = desc.SubType;
  // Arithmetic in 64 bits: CheckedNumber refuses anything that does not land
  // in the kind's own numbers, so nothing wraps into a valid id.
  const auto block = [&](uint64_t base) { return base + i - 1; };
  switch (desc.Type) {
    case IT::CAN: return CheckedNumber(block(128), IT::CAN, false);
    case IT::FlexRay: return CheckedNumber(block(32), IT::FlexRay, false);
    case IT::MOST25:
      if (s == SubKind::Async) return CheckedNumber(block(80), IT::MOST25, false);
      // Control and event traffic share this number; GetMsgSubType tells them apart by the
      // payload.
      if (s == SubKind::Control || s == SubKind::MostEvent) return CheckedNumber(block(72), IT::MOST25, false);
      // The refusals don't return, so control never runs on into the next case. The same holds
      // wherever a case ends in one.
      RefuseMostSubType();
    case IT::Ethernet: return CheckedNumber(block(48), IT::Ethernet, false);
    case IT::TestSoft: return CheckedNumber(block(96), IT::TestSoft, false);
    case IT::Event: return CheckedNumber(block(112), IT::Event, false);
    case IT::RS232: return CheckedNumber(block(144), IT::RS232, false);
    case IT::TQLog:
      if (s == SubKind::TQLogFirst) return CheckedNumber(block(152), IT::TQLog, false);
      // The second variant shares the RS232 block and reads back as RS232.
      if (s == SubKind::TQLogSecond) return CheckedNumber(block(144), IT::RS232, false);
      RefuseTQLogSubType();
    // Two fixed numbers, not a block; they must match the instances in Gen1Inst.
    case IT::Debug:
      if (i == 1) return 254;
      if (i == 2) return 252;
      RefuseInstance();
    case IT::System:
      if (i == 1) return 255;
      if (i == 2) return 253;
      if (i == 3) return 251;
      RefuseInstance();
    case IT::LIN: return CheckedNumber(block(176), IT::LIN, false);
    case IT::Custom:
      if (i >= 5) RefuseInstance();
      return CheckedNumber(block(240), IT::Custom, false);
    case IT::Analog: return CheckedNumber(block(208), IT::Analog, false);
    case IT::Camera: return CheckedNumber(block(193), IT::Camera, false);
    case IT::DLT:
      // Events take the even numbers and data the odd ones: instance 1 gives 196 and 197, instance
      // 4 gives 202 and 203. Instance 5 would give 204, which has no kind and is refused.
      if (s == SubKind::DltEvent) return CheckedNumber(2 * i + 194, IT::DLT, false);
      if (s == SubKind::DltData) return CheckedNumber(2 * i + 195, IT::DLT, false);
      RefuseTQLogSubType();
    case IT::MOST150:
      // The subtype selects the base, which must agree with SubTypeOf: for instance 1 that is 225
      // for Async, 226 for Control, 224 for MostEvent and 227 for AsyncEthernet.
      switch (s) {
        case SubKind::Async: return CheckedNumber(block(225), IT::MOST150, false);
        case SubKind::Control: return CheckedNumber(block(226), IT::MOST150, false);
        case SubKind::MostEvent: return CheckedNumber(block(224), IT::MOST150, false);
        case SubKind::AsyncEthernet: return CheckedNumber(block(227), IT::MOST150, false);
        default: RefuseMostSubType();
      }
    default: RefuseKind();
  }
}

uint16_t MakeInterfaceNumberGen2(const InterfaceDesc& desc) {
  const uint64_t i = desc.InstId;
  const int32_t s = desc.SubType;
  const auto block = [&](uint64_t base) { return base + i - 1; };
  switch (desc.Type) {
    case IT::CAN:
      // CAN FD has numbers of its own, 672 to 703, and counts its instances from 1 again.
      if (s == SubKind::CanFd) return CheckedNumber(block(672), IT::CAN, true);
      // The second base already allows for the first 16 instances: instance 17 gives 256 + 17 - 1
      // = 272. Instance 33 would give 288, which is Analog and so refused.
      return CheckedNumber(i <= 16 ? block(128) : block(256), IT::CAN, true);
    case IT::FlexRay: return CheckedNumber(block(32), IT::FlexRay, true);
    case IT::MOST25:
      // As in generation 1, control and event share a number, here 64.
      if (s == SubKind::Async) return CheckedNumber(block(80), IT::MOST25, true);
      if (s == SubKind::Control || s == SubKind::MostEvent) return CheckedNumber(block(64), IT::MOST25, true);
      if (s == SubKind::Parent) return CheckedNumber(block(416), IT::MOST25, true);
      RefuseMostSubType();
    case IT::Ethernet: return CheckedNumber(block(48), IT::Ethernet, true);
    case IT::TestSoft: return CheckedNumber(block(96), IT::TestSoft, true);
    case IT::Event:
      // Only these two instances can be built, though the whole block from 112 to 127 reads back
      // as Event.
      if (i == 1) return 112;
      if (i == 2) return 530;
      RefuseInstance();
    case IT::RS232: return CheckedNumber(block(144), IT::RS232, true);
    case IT::TQLog: return CheckedNumber(block(400), IT::TQLog, true);
    case IT::Debug:
      if (i == 1) return 224;
      if (i == 2) return 528;
      RefuseInstance();
    // Fixed numbers again, matching Gen2Inst. Number 544 also reads as System instance 1, but is
    // not produced here.
    case IT::System:
      if (i == 1) return 240;
      if (i == 2) return 529;
      if (i == 3) return 496;
      RefuseInstance();
    // Instance 17 gives 240 + 17 - 1 = 256, the start of the second LIN block.
    case IT::LIN: return CheckedNumber(i <= 16 ? block(176) : block(240), IT::LIN, true);
    case IT::Custom:
      // The explicit limit is needed: the kind table calls all of 512 to 527 Custom, so the check
      // by reading back would let instances 5 to 16 through.
      if (i >= 5) RefuseInstance();
      return CheckedNumber(block(512), IT::Custom, true);
    // Instance 17 gives 272 + 17 - 1 = 288, the start of the second Analog block.
    case IT::Analog: return CheckedNumber(i <= 16 ? block(208) : block(272), IT::Analog, true);
    case IT::Camera: return CheckedNumber(block(384), IT::Camera, true);
    case IT::DLT: return CheckedNumber(block(192), IT::DLT, true);
    case IT::MOST150:
      switch (s) {
        case SubKind::Async: return CheckedNumber(block(336), IT::MOST150, true);
        case SubKind::Control: return CheckedNumber(block(320), IT::MOST150, true);
        case SubKind::MostEvent: return CheckedNumber(block(432), IT::MOST150, true);
        case SubKind::AsyncEthernet: return CheckedNumber(block(368), IT::MOST150, true);
        default: RefuseMostSubType();
      }
    // The kinds from here on have numbers in generation 2 alone; the generation 1 builder refuses
    // them as unknown.
    case IT::Button: return CheckedNumber(block(480), IT::Button, true);
    case IT::GPS: return CheckedNumber(block(560), IT::GPS, true);
    case IT::Video: return CheckedNumber(block(576), IT::Video, true);
    case IT::PSI5: return CheckedNumber(block(592), IT::PSI5, true);
    case IT::DiagCCP: return CheckedNumber(block(624), IT::DiagCCP, true);
    case IT::DiagXCP: return CheckedNumber(block(640), IT::DiagXCP, true);
    case IT::DiagUDS: return CheckedNumber(block(656), IT::DiagUDS, true);
    case IT::Quorvin: return CheckedNumber(block(960), IT::Quorvin, true);
    case IT::TestHard: return CheckedNumber(block(464), IT::TestHard, true);
    case IT::RawSocket: return CheckedNumber(block(704), IT::RawSocket, true);
    default: RefuseKind();
  }
}

// --- Reading ids ------------------------------------------------------------------------

InterfaceType GetInterfaceTypeGen1(uint16_t number) {
  // An interface number can be larger than the table, so the index is tested first.
  return number < kGen1Size ? static_cast<IT>(kGen1KindTable[number]) : IT::Unrecognised;
}

InterfaceType GetInterfaceTypeGen2(uint16_t number) {
  return number < kGen2Size ? static_cast<IT>(kGen2KindTable[number]) : IT::Unrecognised;
}

// Past the table the instance is 1, the same as for a number without a rule.
uint32_t GetInstIdGen1(uint16_t number) { return number < kGen1Size ? kGen1InstTable[number] : 1; }

uint32_t GetInstIdGen2(uint16_t number) { return number < kGen2Size ? kGen2InstTable[number] : 1; }

// None here means an unknown generation, already reported; a known generation with a number that
// has no rule gives Unrecognised.
InterfaceType GetInterfaceType(TypeId id) {
  switch (Generation(id)) {
    case 1: return GetInterfaceTypeGen1(InterfaceNumber(id));
    case 2: return GetInterfaceTypeGen2(InterfaceNumber(id));
    default: return IT::None;
  }
}

uint32_t GetInstId(TypeId id) {
  switch (Generation(id)) {
    case 1: return GetInstIdGen1(InterfaceNumber(id));
    case 2: return GetInstIdGen2(InterfaceNumber(id));
    // The fallback is a normal instance number, so a result of 1 does not prove the id valid.
    default: return 1;
  }
}

namespace {

// Only MOST numbers carry a subtype that can be read from the id. The numbers shared by control
// and event, 64 and in generation 1 also 72, give None, as do CAN FD, DLT and TQLog.
int32_t SubTypeOf(uint32_t generation, uint16_t n) {
  if (generation == 2) {
    switch (n) {
      case 80: case 336: return SubKind::Async;
      case 320: return SubKind::Control;
      case 432: return SubKind::MostEvent;
      case 368: return SubKind::AsyncEthernet;
      case 416: return SubKind::Parent;
      default: return SubKind::None;
    }
  }
  switch (n) {
    case 80: case 225: return SubKind::Async;
    case 226: return SubKind::Control;
    case 224: return SubKind::MostEvent;
    case 227: return SubKind::AsyncEthernet;
    default: return SubKind::None;
  }
}

}  // namespace

int32_t GetSubType(TypeId id) {
  const uint32_t g = Generation(id);
  return g == 0 ? SubKind::None : SubTypeOf(g, InterfaceNumber(id));
}

// Works like GetSubType, but settles the shared MOST25 numbers by looking at the message.
int32_t GetMsgSubType(const CLoggerMessage& msg) {
  const uint32_t g = Generation(msg.Id);
  if (g == 0) return SubKind::None;
  const uint16_t n = InterfaceNumber(msg.Id);
  const bool shared = n == 64 || (g == 1 && n == 72);  // control and event share these numbers
  if (!shared) return SubTypeOf(g, n);
  // The length selects the layout. In a payload of 4 bytes the first byte marks an event with
  // 0xE0.
  if (msg.Payload != nullptr && msg.PayloadLen == 4) {
    return msg.Payload[0] == 0xE0 ? SubKind::MostEvent : SubKind::Control;
  }
  // In a payload of 36 bytes the lowest bit of the last byte marks an event. Any other length, or
  // no payload, counts as Control.
  if (msg.Payload != nullptr && msg.PayloadLen == 36) {
    return (msg.Payload[35] & 1) != 0 ? SubKind::MostEvent : SubKind::Control;
  }
  return SubKind::Control;
}

int32_t GetEventKind(const CLoggerMessage& msg) {
  // None therefore covers both a message that is no event and, from the call below, an event too
  // short for a code.
  if (!IsEventId(msg.Id)) return EventKind::None;
  return EventKindOfGen2Event(msg);
}

// --- Id predicates ------------------------------------------------------------------------

namespace {

// Generation-dependent range test: `gen1` and `gen2` answer for the bare
// number of their generation.
template <typename G1, typename G2>
inline bool ById(TypeId id, G1 gen1, G2 gen2) {
  // An unknown generation is reported and answers false, so each id predicate called on such an id
  // adds a report.
  switch (Generation(id)) {
    case 1: return gen1(InterfaceNumber(id));
    case 2: return gen2(InterfaceNumber(id));
    default: return false;
  }
}

// Stands in for the generation 1 test of kinds that have no number there.
constexpr bool Never(uint16_t) { return false; }

}  // namespace

bool IsLinId(TypeId id) {
  return ById(id, [](uint16_t n) { return In(n, 176, 191); },
              [](uint16_t n) { return In(n, 176, 191) || In(n, 256, 271); });
}
// The union of the classic and FD ranges; a change to either must be made here too.
bool IsCanId(TypeId id) {
  return ById(id, [](uint16_t n) { return In(n, 128, 143); },
              [](uint16_t n) { return In(n, 128, 143) || In(n, 272, 287) || In(n, 672, 703); });
}
bool IsCanClassicId(TypeId id) {
  return ById(id, [](uint16_t n) { return In(n, 128, 143); },
              [](uint16_t n) { return In(n, 128, 143) || In(n, 272, 287); });
}
bool IsCanFdId(TypeId id) { return ById(id, Never, [](uint16_t n) { return In(n, 672, 703); }); }
// Narrower than the kind table, which gives MOST25 for all of 64 to 95 in generation 2: number 65
// has that kind but fails this test.
bool IsMost25Id(TypeId id) {
  return ById(id, [](uint16_t n) { return n == 64 || n == 72 || n == 80; },
              [](uint16_t n) { return n == 64 || n == 80 || n == 416; });
}
// In generation 2 the first number of each of the five MOST150 blocks passes, and no other.
bool IsMost150Id(TypeId id) {
  return ById(id, [](uint16_t n) { return In(n, 224, 228); },
              [](uint16_t n) { return n == 320 || n == 336 || n == 352 || n == 368 || n == 432; });
}
bool IsEventInterfaceId(TypeId id) {
  return ById(id, [](uint16_t n) { return In(n, 112, 127); },
              [](uint16_t n) { return In(n, 112, 127) || n == 530; });
}
bool IsDebugId(TypeId id) {
  return ById(id, [](uint16_t n) { return n == 252 || n == 254; }, [](uint16_t n) { return n == 224 || n == 528; });
}
bool IsSystemId(TypeId id) {
  return ById(id, [](uint16_t n) { return n == 251 || n == 253 || n == 255; },
              [](uint16_t n) { return n == 240 || n == 496 || n == 529 || n == 544; });
}
// The kind table also gives TQLog for the generation 2 numbers 768 to 783, which this test does
// not accept.
bool IsTQLogId(TypeId id) {
  return ById(id, [](uint16_t n) { return In(n, 152, 159); }, [](uint16_t n) { return In(n, 400, 415); });
}
// Number 531 has no kind in the table, so GetInterfaceType answers Unrecognised for it and this
// test is the way to find it.
bool IsFileFragmentId(TypeId id) { return ById(id, Never, [](uint16_t n) { return n == 531; }); }
bool IsVideoId(TypeId id) { return ById(id, Never, [](uint16_t n) { return n == 576 || n == 577; }); }
bool IsCameraId(TypeId id) {
  return ById(id, [](uint16_t n) { return In(n, 193, 195); }, [](uint16_t n) { return In(n, 384, 399); });
}
bool IsCcpId(TypeId id) { return ById(id, Never, [](uint16_t n) { return In(n, 624, 639); }); }
bool IsXcpId(TypeId id) { return ById(id, Never, [](uint16_t n) { return In(n, 640, 655); }); }
bool IsPsi5Id(TypeId id) { return ById(id, Never, [](uint16_t n) { return In(n, 592, 607); }); }
bool IsDltId(TypeId id) {
  return ById(id, [](uint16_t n) { return In(n, 196, 203); }, [](uint16_t n) { return In(n, 192, 207); });
}
bool IsButtonId(TypeId id) { return ById(id, Never, [](uint16_t n) { return In(n, 480, 495); }); }
// In generation 2 any number passes, so the answer helps only for an id already known to be
// MOST25.
bool IsMost25Layout2Id(TypeId id) {
  return ById(id, [](uint16_t n) { return n == 72; }, [](uint16_t) { return true; });
}

// --- Message predicates ----------------------------------------------------------------------

namespace {

// Generation 2, number in [lo, hi], event flag and the event kind `kind`.
inline bool Gen2EventOf(const CLoggerMessage& msg, uint16_t lo, uint16_t hi, int32_t kind) {
  if (Generation(msg.Id) != 2) return false;
  const uint16_t n = InterfaceNumber(msg.Id);
  // The flag is tested before the code is read, because EventKindOfGen2Event expects a generation
  // 2 event. Number 400 with the flag and a payload starting 80 00 00 01 has the kind Sys1.
  return In(n, lo, hi) && (msg.Id & kEventFlag) != 0 && EventKindOfGen2Event(msg) == kind;
}

// Generation 2, number in [lo, hi], no event flag.
inline bool Gen2TrafficOf(TypeId id, uint16_t lo, uint16_t hi) {
  if (Generation(id) != 2) return false;
  // The counterpart of Gen2EventOf, but not its exact opposite: a flagged message with another
  // code is neither event nor traffic.
  return In(InterfaceNumber(id), lo, hi) && (id & kEventFlag) == 0;
}

// Not tied to an interface: a flagged generation 2 message on any number can match.
inline bool EventOfKind(const CLoggerMessage& msg, int32_t kind) {
  if (Generation(msg.Id) != 2 || (msg.Id & kEventFlag) == 0) return false;
  return EventKindOfGen2Event(msg) == kind;
}

inline bool SysEventOfKind(const CLoggerMessage& msg, int32_t kind) {
  if (!IsSystemId(msg.Id)) return false;
  // Generation 1 System ids pass the test above and are turned away here, as they carry no event
  // code.
  return IsGen2Event(msg.Id) && EventKindOfGen2Event(msg) == kind;
}

}  // namespace

bool IsTQLogEventMsg(const CLoggerMessage& msg) { return Gen2EventOf(msg, 400, 415, EventKind::Sys1); }
bool IsCcpEventMsg(const CLoggerMessage& msg) { return Gen2EventOf(msg, 624, 639, EventKind::Sys1); }
bool IsCcpMsg(const CLoggerMessage& msg) { return Gen2TrafficOf(msg.Id, 624, 639); }
bool IsXcpEventMsg(const CLoggerMessage& msg) { return Gen2EventOf(msg, 640, 655, EventKind::Sys1); }
bool IsXcpMsg(const CLoggerMessage& msg) { return Gen2TrafficOf(msg.Id, 640, 655); }
bool IsPsi5EventMsg(const CLoggerMessage& msg) { return Gen2EventOf(msg, 592, 607, EventKind::Sys1); }
bool IsPsi5Msg(const CLoggerMessage& msg) { return Gen2TrafficOf(msg.Id, 592, 607); }

bool IsDLTMsg(const CLoggerMessage& msg) {
  const uint16_t n = InterfaceNumber(msg.Id);
  switch (Generation(msg.Id)) {
    // Generation 1 separates data from events by odd and even numbers, generation 2 by the event
    // flag.
    case 1: return In(n, 196, 203) && (n & 1) != 0;
    case 2: return In(n, 192, 207) && (msg.Id & kEventFlag) == 0;
    default:
      // Generation has already reported the bad id; this second report adds which question could
      // not be answered.
      AssertReport("Can't decide if Msg is DLT-Msg", kUnit, __LINE__);
      return false;
  }
}

bool IsDLTEvent(const CLoggerMessage& msg) {
  const uint16_t n = InterfaceNumber(msg.Id);
  switch (Generation(msg.Id)) {
    // The even number is enough in generation 1, and the payload is not read. Generation 2 needs
    // the flag and event code 1 as well.
    case 1: return In(n, 196, 203) && (n & 1) == 0;
    case 2: return In(n, 192, 207) && (msg.Id & kEventFlag) != 0 && EventKindOfGen2Event(msg) == EventKind::Sys1;
    default:
      AssertReport("Can't decide if DLT-Msg is Event", kUnit, __LINE__);
      return false;
  }
}

// The plain kinds 2, 3 and 5 are codes with the top bit clear, so they mean the same on every
// interface.
bool IsEvent2Msg(const CLoggerMessage& msg) { return EventOfKind(msg, 2); }
bool IsEvent3Msg(const CLoggerMessage& msg) { return EventOfKind(msg, 3); }
bool IsEvent5Msg(const CLoggerMessage& msg) { return EventOfKind(msg, 5); }
bool IsSysEvent1Msg(const CLoggerMessage& msg) { return SysEventOfKind(msg, EventKind::Sys1); }
bool IsSysEvent3Msg(const CLoggerMessage& msg) { return SysEventOfKind(msg, EventKind::Sys3); }
bool IsSysEvent4Msg(const CLoggerMessage& msg) { return SysEventOfKind(msg, EventKind::Sys4); }

int32_t GetSystemRecordType(const CLoggerMessage& msg) {
  // Four bytes are required for all instances, though only instance 1 reads them.
  if (msg.Payload == nullptr || msg.PayloadLen < 4) return -1;
  if (GetInterfaceType(msg.Id) != InterfaceType::System) return -1;
  // The hundreds of the result follow the instance. Instance 1 also needs the first big-endian
  // word: 1 gives 101, 2 gives 102 and anything else -1.
  switch (GetInstId(msg.Id)) {
    case 1:
      switch (platform::LoadBE32(msg.Payload)) {
        case 1: return 101;
        case 2: return 102;
        default: return -1;
      }
    case 2: return 200;
    case 3: return 300;
    default: return -1;
  }
}

}  // namespace Msg::intern
}  // namespace qlv
