// Interface kinds, platform generations and message ids.
//
// A TypeId is the 32-bit id of every recorded message and every logger
// interface:
//
//   bits 24-31  id generation byte: 1 = generation-1 numbering,
//               2 = generation-2 numbering; any other value is invalid
//   bits 16-23  0 in every id built here; ignored when reading
//   bit  15     event flag (generation 2 only; generation-1 ids are never
//               events)
//   bits 0-14   interface number: kind, instance and (MOST) sub-kind
//
// Everything here is stateless and lock-free. The predicates,
// GetInterfaceType, GetInstId, GetMsgSubType and GetEventKind run for every
// message on the read thread: they are table look-ups and integer tests that
// read at most four payload bytes and never allocate.
//
// An id whose generation byte is neither 1 nor 2 is an assertion report
// (AssertReport, condition "0"); the functions then answer false, 0, 1 or -1
// as documented and processing goes on. The numbering functions refuse an
// interface they cannot number by writing an error line and throwing a
// `const char*` to a constant text.
#pragma once

#include <cstdint>

namespace qlv {

class CLoggerMessage;

using TypeId = uint32_t;

// Interface kinds. None (0) is "no kind", Unrecognised (-1) a kind that a
// table does not know.
enum class InterfaceType : int32_t {
  Unrecognised = -1,
  None = 0,
  CAN = 1,
  FlexRay = 2,
  MOST25 = 3,
  Ethernet = 4,
  TestSoft = 5,
  Event = 6,
  RS232 = 7,
  TQLog = 8,
  Debug = 9,
  System = 10,
  LIN = 11,
  Custom = 12,
  Analog = 13,
  Camera = 14,
  DLT = 15,
  MOST150 = 16,
  Button = 17,
  GPS = 18,
  Video = 19,
  PSI5 = 20,
  DiagCCP = 21,
  DiagXCP = 22,
  DiagUDS = 23,
  Quorvin = 24,
  TestHard = 25,
  RawSocket = 26,
};

// MOST and other sub-kinds of InterfaceDesc::SubType (-1: none).
namespace SubKind {
constexpr int32_t None = -1;
constexpr int32_t TQLogFirst = 1;   // TQLog, generation 1: first variant
constexpr int32_t DltEvent = 1;     // DLT, generation 1: event channel
constexpr int32_t Async = 2;        // MOST asynchronous; CAN: CAN FD
constexpr int32_t CanFd = 2;
constexpr int32_t TQLogSecond = 2;  // TQLog, generation 1: second variant
constexpr int32_t DltData = 2;      // DLT, generation 1: data channel
constexpr int32_t Control = 3;
constexpr int32_t MostEvent = 4;
constexpr int32_t AsyncEthernet = 5;  // MOST150 only
constexpr int32_t Parent = 6;         // MOST25 only
}  // namespace SubKind

// The input of the numbering: kind, 1-based instance, sub-kind.
struct InterfaceDesc {
  InterfaceType Type = InterfaceType::None;
  uint32_t InstId = 1;
  int32_t SubType = SubKind::None;
};

namespace logger::connection {

// Platform generation of a logger or recording. 2 has no name and no id
// generation; any other value is unrecognised.
enum class ConnectionType : int32_t {
  Invalid = -1,
  Generation_1 = 0,
  Generation_2 = 1,
  Quintbox = 3,
  USBStorage = 4,
};

// 0 to 4 (2 included).
constexpr bool isValid(ConnectionType t) {
  return static_cast<int32_t>(t) >= 0 && static_cast<int32_t>(t) <= 4;
}

}  // namespace logger::connection

namespace Msg::intern {

using logger::connection::ConnectionType;

// Results of GetEventKind.
namespace EventKind {
constexpr int32_t None = 0;  // no event, or a payload shorter than 4 bytes
constexpr int32_t Unknown = -1;
constexpr int32_t Sys1 = static_cast<int32_t>(0x80000001u);
constexpr int32_t Sys2 = static_cast<int32_t>(0x80000002u);
constexpr int32_t Sys3 = static_cast<int32_t>(0x80000003u);
constexpr int32_t Sys4 = static_cast<int32_t>(0x80000004u);
constexpr int32_t Sys5 = static_cast<int32_t>(0x80000005u);
}  // namespace EventKind

constexpr uint32_t kEventFlag = 0x8000u;
constexpr uint32_t kNumberMask = 0x7FFFu;

// The 15-bit interface number of an id.
constexpr uint16_t InterfaceNumber(TypeId id) { return static_cast<uint16_t>(id & kNumberMask); }

// --- Names -----------------------------------------------------------------

// "CAN" ... "RawSocket", or with `lowerCase` the lower-case form ("can",
// "flexray", "event", "lin", "ccp", "xcp"; the others unchanged); "Unknown"
// for any other value. The texts live as long as the program.
const char* InterfaceTypeName(InterfaceType type, bool lowerCase);
// Case-insensitive match of the whole name (then the aliases "DBG", "MOST",
// "ccp", "xcp", "test"); None for anything else, null included.
InterfaceType InterfaceTypeFromName(const char* name);
// Exact match of "Generation_1", "Generation_2", "Quintbox", "USBStorage";
// Invalid for anything else, null included.
ConnectionType ConnectionTypeFromName(const char* name);
// The name of a ConnectionType, or "Unknown".
const char* ConnectionTypeName(ConnectionType type);

// --- Generation --------------------------------------------------------------

// Generation byte 1 -> Generation_1, 2 -> Generation_2; 0 -> -1 and any other
// byte -> -2, each after an assertion report.
ConnectionType GetConnectionType(TypeId id);
// Generation 2: bit 15; generation 1: false.
bool IsEventId(TypeId id);

// --- Building ids --------------------------------------------------------------

// MakeInterfaceNumber followed by AddGenerationByte; never sets the event
// flag. A ConnectionType other than 0, 1, 3, 4 gives 0 after two assertion
// reports. Throws `const char*` when the numbering refuses `desc`.
TypeId MakeTypeId(ConnectionType type, const InterfaceDesc& desc);
// Generation-1 numbering for 0, generation-2 for 1, 3, 4; anything else is an
// assertion report and 0. Throws as the numbering does.
uint16_t MakeInterfaceNumber(ConnectionType type, const InterfaceDesc& desc);
// Replaces bits 24-31 by the generation of `type` and answers true; for a
// type other than 0, 1, 3, 4: assertion report, false, `id` unchanged.
bool AddGenerationByte(TypeId& id, ConnectionType type);
// The numbering of one generation. Refusals write an error line and throw a
// `const char*`: "Unkonw Type", "MOST: Missing SubType",
// "Assertion : Instance-Id to Big" (also for an instance outside the blocks
// of its kind, 0 included) or "TQLog: Missing SubType".
uint16_t MakeInterfaceNumberGen1(const InterfaceDesc& desc);
uint16_t MakeInterfaceNumberGen2(const InterfaceDesc& desc);

// --- Reading ids ---------------------------------------------------------------

// Kind of the id's interface; None after an assertion for an invalid
// generation byte, None or Unrecognised for numbers no kind owns.
InterfaceType GetInterfaceType(TypeId id);
// Instance (1..32); 1 for numbers without an instance rule and after an
// assertion for an invalid generation byte.
uint32_t GetInstId(TypeId id);
// MOST sub-kind decided by the number alone; -1 when it does not decide.
int32_t GetSubType(TypeId id);
// As GetSubType, but the shared MOST25 control/event numbers are decided
// from the payload (length 4: first byte 0xE0 is an event; length 36: bit 0
// of byte 35; otherwise control).
int32_t GetMsgSubType(const CLoggerMessage& msg);
// 0 when the message is no event or its payload is shorter than 4 bytes;
// otherwise the kind from the big-endian first payload word: 1, 2, 3, 5, 6;
// Sys1..Sys5 on System interfaces; Sys1 on TQLog, DLT, DiagCCP, DiagXCP,
// PSI5, Video and Camera interfaces; -1 for anything else.
int32_t GetEventKind(const CLoggerMessage& msg);

// The same on the bare 15-bit number of one generation.
InterfaceType GetInterfaceTypeGen1(uint16_t number);
InterfaceType GetInterfaceTypeGen2(uint16_t number);
uint32_t GetInstIdGen1(uint16_t number);
uint32_t GetInstIdGen2(uint16_t number);

// --- Id predicates (false after an assertion for an invalid generation) ------

bool IsLinId(TypeId id);
bool IsCanId(TypeId id);
bool IsCanClassicId(TypeId id);
bool IsCanFdId(TypeId id);
bool IsMost25Id(TypeId id);
bool IsMost150Id(TypeId id);
bool IsEventInterfaceId(TypeId id);
bool IsDebugId(TypeId id);
bool IsSystemId(TypeId id);
bool IsTQLogId(TypeId id);
bool IsFileFragmentId(TypeId id);
bool IsVideoId(TypeId id);
bool IsCameraId(TypeId id);
bool IsCcpId(TypeId id);
bool IsXcpId(TypeId id);
bool IsPsi5Id(TypeId id);
bool IsDltId(TypeId id);
bool IsButtonId(TypeId id);
// Generation 1: number 72; generation 2: every number.
bool IsMost25Layout2Id(TypeId id);

// --- Message predicates --------------------------------------------------------

bool IsTQLogEventMsg(const CLoggerMessage& msg);
bool IsCcpEventMsg(const CLoggerMessage& msg);
bool IsCcpMsg(const CLoggerMessage& msg);
bool IsXcpEventMsg(const CLoggerMessage& msg);
bool IsXcpMsg(const CLoggerMessage& msg);
bool IsPsi5EventMsg(const CLoggerMessage& msg);
bool IsPsi5Msg(const CLoggerMessage& msg);
bool IsDLTMsg(const CLoggerMessage& msg);
bool IsDLTEvent(const CLoggerMessage& msg);
bool IsEvent2Msg(const CLoggerMessage& msg);
bool IsEvent3Msg(const CLoggerMessage& msg);
bool IsEvent5Msg(const CLoggerMessage& msg);
bool IsSysEvent1Msg(const CLoggerMessage& msg);
bool IsSysEvent3Msg(const CLoggerMessage& msg);
bool IsSysEvent4Msg(const CLoggerMessage& msg);

// Kind of a system record: -1 for a payload shorter than 4 bytes or a message
// that is not of a System interface; instance 1: 101 or 102 by the first
// big-endian word (1 or 2), else -1; instance 2: 200; instance 3: 300; any
// other instance -1.
int32_t GetSystemRecordType(const CLoggerMessage& msg);

}  // namespace Msg::intern

}  // namespace qlv
