// Building messages for tests and generated recordings.
//
// Payload builders return plain byte vectors; MakeMessage wraps one into a
// CLoggerMessage that owns a copy of the bytes. Ids are built with the
// foundation's numbering, so a test says "CAN instance 2 of a generation-2
// logger" instead of spelling the number.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"

namespace qlv::payloads {

using Bytes = std::vector<uint8_t>;
using logger::connection::ConnectionType;

constexpr ConnectionType kGen1 = ConnectionType::Generation_1;
constexpr ConnectionType kGen2 = ConnectionType::Generation_2;

// The id of interface {type, instance, subType} for a logger of `generation`.
TypeId MakeId(ConnectionType generation, InterfaceType type, uint32_t instance = 1,
              int32_t subType = SubKind::None);
// The same id with the event flag (bit 15) set.
inline TypeId AsEvent(TypeId id) { return id | Msg::intern::kEventFlag; }

// A message with an owned copy of `payload` (no payload when empty).
CLoggerMessage MakeMessage(TypeId id, const Bytes& payload, uint32_t flags = 0, uint64_t timeStamp = 0);

// Bytes of a text, without a terminating zero.
Bytes TextBytes(std::string_view text);

// Appends big- and little-endian fields to a payload under construction.
void PutBE16(Bytes& out, uint16_t v);
void PutBE32(Bytes& out, uint32_t v);
void PutBE64(Bytes& out, uint64_t v);
void PutLE16(Bytes& out, uint16_t v);
void PutLE32(Bytes& out, uint32_t v);
// A 64-bit value as two big-endian 32-bit words, low word first.
void PutLowWordFirst(Bytes& out, uint64_t v);
void Append(Bytes& out, const Bytes& more);
void Append(Bytes& out, std::string_view text);

}  // namespace qlv::payloads
