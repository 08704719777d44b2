/*
 * Supplies what the payload builders share: functions that append integers, bytes or text to a
 * growing vector, and functions that turn a finished payload into a logger message with its type
 * id. Appending never overwrites earlier bytes, so the order of calls fixes the layout.
 */
#include "qlv/payloads/Message.h"

#include <cstring>

#include "qlv/platform/Bytes.h"

namespace qlv::payloads {

TypeId MakeId(ConnectionType generation, InterfaceType type, uint32_t instance, int32_t subType) {
  InterfaceDesc desc;
  desc.Type = type;
  desc.InstId = instance;
  desc.SubType = subType;
  return Msg::intern::MakeTypeId(generation, desc);
}

CLoggerMessage MakeMessage(TypeId id, const Bytes& payload, uint32_t flags, uint64_t timeStamp) {
  CLoggerMessage msg(static_cast<uint32_t>(payload.size()));
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!payload.empty()) std::memcpy(msg.Payload, payload.data(), payload.size());
  msg.Id = id;
  msg.Flags = flags;
  msg.TimeStamp = timeStamp;
  return msg;
}

Bytes TextBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

namespace {
// Stores `v` with `store` and appends its sizeof(T) bytes.
template <typename T>
void PutWith(Bytes& out, T v, void (*store)(uint8_t*, T)) {
  uint8_t b[sizeof(T)];
  store(b, v);
  out.insert(out.end(), b, b + sizeof(T));
}
}  // namespace

void PutBE16(Bytes& out, uint16_t v) { PutWith(out, v, platform::StoreBE16); }
void PutBE32(Bytes& out, uint32_t v) { PutWith(out, v, platform::StoreBE32); }
void PutBE64(Bytes& out, uint64_t v) { PutWith(out, v, platform::StoreBE64); }
void PutLE16(Bytes& out, uint16_t v) { PutWith(out, v, platform::StoreLE16); }
void PutLE32(Bytes& out, uint32_t v) { PutWith(out, v, platform::StoreLE32); }
// Swaps the two 32-bit halves but keeps each big-endian: 0x1122334455667788 is written as 55 66 77
// 88 11 22 33 44.
void PutLowWordFirst(Bytes& out, uint64_t v) {
  PutBE32(out, static_cast<uint32_t>(v));
  PutBE32(out, static_cast<uint32_t>(v >> 32));
}
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void Append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace qlv::payloads
