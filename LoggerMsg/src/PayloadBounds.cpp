#include "qlv/PayloadBounds.h"

namespace qlv::Msg {

namespace {

using IT = InterfaceType;
using intern::InterfaceNumber;

// --- The largest payload of each bounded layout ------------------------------
//
// Each is the layout's head plus the most its length fields can state, even
// where the bus itself carries less: a bound that is too large only weakens
// the clue, one that is too small loses intact messages.

// Classic CAN: status word, identifier word, data. A DLC of 9 to 15 still
// codes 8 bytes, and a frame is complete only with exactly its coded length.
constexpr uint32_t kCanClassic = 4 + 4 + 8;
// CAN FD: status word, identifier word, the CRC word when word0 bit 11 asks
// for it, and 64 data bytes at DLC 15. Classic frames on an FD interface use
// the same heads with at most 8 bytes.
constexpr uint32_t kCanFd = 4 + 4 + 4 + 64;
// LIN formats 1 and 2: an 8-byte head, then as many data bytes as the 4-bit
// length field states (the bus carries at most 8, the field can say 15).
// Format 0 (3 head bytes, at most 8 data bytes, the checksum) and the
// 12-byte event record stay below it.
constexpr uint32_t kLin = 8 + 15;
// FlexRay frame: 5 header bytes, the payload (7 bits of 16-bit words, so at
// most 254 bytes) and the 24-bit frame CRC. A status record has 2 bytes.
constexpr uint32_t kFlexRay = 5 + 254 + 3;
// MOST25 control frame and network event share their numbers: a frame has
// 32 bytes, 36 in the extended form (the padded form included); an event
// has 4 bytes or the extended 36.
constexpr uint32_t kMost25ControlOrEvent = 36;
// MOST25 packet: 4q + 8 bytes with an 8-bit quadlet count q.
constexpr uint32_t kMost25Packet = 4 * 255 + 8;
// MOST150 network events: one 20-byte status record, whatever it signals.
constexpr uint32_t kMost150Event = 20;
// PSI5 frame list: 4 head bytes and at most 7 (a 3-bit count) frames of 16
// bytes.
constexpr uint32_t kPsi5 = 4 + 7 * 16;
// Quorvin record: 33 bytes, values and state alike.
constexpr uint32_t kQuorvin = 33;
// Generation-1 DLT event channel: one 4-byte event word and nothing else.
constexpr uint32_t kDltEventGen1 = 4;

// Left unbounded, though they have length fields: MOST150 control messages
// (12-bit telegram length) and Ethernet packets (15-bit length check). Their
// readers compare the recorded length with those fields and report a
// mismatch as a status of the message (bit 16 of the acknowledge value), so
// an intact recording holds such messages whose length the fields do not
// state. MOST150 data packets state up to 0xFFFF + 3 bytes anyway.

// --- Numbers -------------------------------------------------------------------

// Generation 2 numbers the MOST sub-kinds in blocks of 16 instances, one
// block per sub-kind; the other MOST blocks (MOST25 parent interfaces and
// the blocks without a sub-kind) carry messages of no known layout.
constexpr uint16_t kGen2Most25ControlBlock = 64;  // control and events share it
constexpr uint16_t kGen2Most25PacketBlock = 80;
constexpr uint16_t kGen2Most150EventBlock = 432;
constexpr uint16_t kBlockSize = 16;

constexpr bool InBlock(uint16_t n, uint16_t first) { return n >= first && n < first + kBlockSize; }

// Generation 1 has one MOST25 interface: control and events on 64 and 72
// (the two numbers of the frame layouts), packets on 80. Its MOST150 numbers
// 224 to 228 overlap: instance i of each sub-kind is the sub-kind's first
// number + i - 1, so only 224 (events, instance 1) is of one sub-kind alone.
constexpr uint16_t kGen1Most25Packet = 80;
constexpr uint16_t kGen1Most150Event = 224;

// The bound of a generation-1 number (the head stores one byte of it).
uint32_t Gen1Bound(uint16_t n) {
  switch (intern::GetInterfaceTypeGen1(n)) {
    case IT::CAN: return kCanClassic;
    case IT::LIN: return kLin;
    case IT::FlexRay: return kFlexRay;
    case IT::MOST25: return n == kGen1Most25Packet ? kMost25Packet : kMost25ControlOrEvent;
    case IT::MOST150: return n == kGen1Most150Event ? kMost150Event : kUnboundedPayload;
    // DLT numbers come in pairs: the even one is the event channel, the odd
    // one carries DLT messages and their fragments.
    case IT::DLT: return (n & 1) == 0 ? kDltEventGen1 : kUnboundedPayload;
    default: return kUnboundedPayload;
  }
}

// The bound of a generation-2 number without the event flag.
uint32_t Gen2Bound(TypeId id, uint16_t n) {
  switch (intern::GetInterfaceTypeGen2(n)) {
    case IT::CAN: return intern::IsCanFdId(id) ? kCanFd : kCanClassic;
    case IT::LIN: return kLin;
    case IT::FlexRay: return kFlexRay;
    case IT::MOST25:
      if (InBlock(n, kGen2Most25ControlBlock)) return kMost25ControlOrEvent;
      if (InBlock(n, kGen2Most25PacketBlock)) return kMost25Packet;
      return kUnboundedPayload;
    case IT::MOST150: return InBlock(n, kGen2Most150EventBlock) ? kMost150Event : kUnboundedPayload;
    case IT::PSI5: return kPsi5;
    case IT::Quorvin: return kQuorvin;
    default: return kUnboundedPayload;
  }
}

constexpr bool OwnedByAKind(IT kind) { return kind != IT::None && kind != IT::Unrecognised; }

}  // namespace

uint32_t MaxPayloadLength(TypeId id) {
  const uint16_t n = InterfaceNumber(id);
  switch (id >> 24) {
    case 1: return Gen1Bound(n);
    case 2:
      // An event record on any interface carries data of a 32-bit length.
      if ((id & intern::kEventFlag) != 0) return kUnboundedPayload;
      return Gen2Bound(id, n);
    default: return kUnboundedPayload;
  }
}

bool IsKnownInterfaceNumber(TypeId id) {
  const uint16_t n = InterfaceNumber(id);
  switch (id >> 24) {
    case 1: return OwnedByAKind(intern::GetInterfaceTypeGen1(n));
    case 2: return intern::IsFileFragmentId(id) || OwnedByAKind(intern::GetInterfaceTypeGen2(n));
    default: return false;
  }
}

}  // namespace qlv::Msg
