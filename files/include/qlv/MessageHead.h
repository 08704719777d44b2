// The message head of a data-file part, in the two generations: its size,
// sync word and field offsets, and the file-fragment messages of
// generation 2. The reader and the damage scanner both read heads by it.
#pragma once

#include <cstdint>

#include "qlv/platform/Bytes.h"

namespace qlv::Files::msghead {

constexpr uint32_t kGen1Size = 14;
constexpr uint32_t kGen2Size = 20;
constexpr uint32_t kLargest = kGen2Size;

// Generation 1: FF F0, id byte, flags, time (64 bits) at 4, length (16) at 12.
// Generation 2: FF F1, flags, unused byte, id (24 bits) at 4, time at 8,
// length at 16, two unused bytes.
constexpr uint16_t SyncOf(uint32_t head) { return head == kGen1Size ? 0xF0FF : 0xF1FF; }
constexpr uint32_t TimeAtOf(uint32_t head) { return head == kGen1Size ? 4 : 8; }
constexpr uint32_t LengthAtOf(uint32_t head) { return head == kGen1Size ? 12 : 16; }

// The message number of a file fragment.
constexpr uint32_t kFileFragmentNumber = 531;
// A generation-2 message of a file-fragment set.
constexpr bool IsFragmentId(uint32_t id) { return (id >> 24) == 2 && (id & 0x7FFFu) == kFileFragmentNumber; }
// The message id of the generation-2 head at p.
inline uint32_t Gen2IdAt(const uint8_t* p) { return (platform::LoadLE32(p + 4) & 0x00FFFFFFu) | 0x02000000u; }

}  // namespace qlv::Files::msghead
