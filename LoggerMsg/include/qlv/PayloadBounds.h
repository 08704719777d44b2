// PayloadBounds: the largest payload that a recorded message of an id can
// carry, by the payload layouts of the message kinds, and whether any
// interface kind owns an id's number.
//
// Both answer one question of the data-file reader: can this message head be
// intact? A head whose payload length exceeds MaxPayloadLength of its id, or
// whose id has no known interface number, cannot be. They are clues against
// a head, never evidence for one, so both err on the side of the intact
// recording: an intact recording must convert exactly whatever it holds, and
// a bound one byte too small would cut it there.
//
// - The bound is the largest payload any layout of the id allows: every
//   optional field present, the largest data length code, every record an
//   interface of that kind writes under that number (frames, error and
//   status records, the control, event and packet sub-kinds of MOST). The
//   flags of a head are not part of the id; no layout with a bound depends
//   on them (the fragment header comes only on kinds without one).
// - Where the layouts bound nothing the answer is kUnboundedPayload, the
//   largest length a message head can state: texts, Ethernet frames,
//   analog sample runs, CCP and XCP data, events (generation 2: every id
//   with the event flag, whatever its interface), fragments of long
//   records, file fragments, and any number whose layout is not certain.
// - Ids whose generation byte is neither 1 nor 2, and numbers no interface
//   kind owns, are left to IsKnownInterfaceNumber: their bound is
//   kUnboundedPayload.
//
// Pure functions of the id: no state, no allocation, no trace line (unlike
// the id functions of MsgUtils.h, a bad generation byte is no assertion
// report here: telling damage is the caller's business). Safe from any
// thread.
#pragma once

#include <cstdint>

#include "qlv/MsgUtils.h"

namespace qlv::Msg {

// The largest payload length a message head can state (its 16-bit field).
inline constexpr uint32_t kUnboundedPayload = 0xFFFF;

// The largest payload, in bytes, of any message a logger records under `id`
// (generation byte, event flag and interface number; bits 16 to 23 are
// ignored, as everywhere). kUnboundedPayload where nothing bounds it.
uint32_t MaxPayloadLength(TypeId id);

// Whether the id's interface number belongs to an interface kind of its
// generation (GetInterfaceType neither None nor Unrecognised), or is the
// generation-2 file-fragment number: that one names no interface, but the
// data files carry it, so a head with it is not to be refused. False for a
// generation byte other than 1 and 2. The event flag takes no part.
bool IsKnownInterfaceNumber(TypeId id);

}  // namespace qlv::Msg
