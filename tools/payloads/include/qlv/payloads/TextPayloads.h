// Payloads of debug and system texts, system records, and the fragment
// header with which the logger splits long DLT, video, XCP and system
// records.
#pragma once

#include <cstdint>
#include <string_view>

#include "qlv/payloads/Message.h"

namespace qlv::payloads {

// A debug or system text: the text's bytes, without a terminating zero.
inline Bytes BuildDebugText(std::string_view text) { return TextBytes(text); }

// A system record of instance 1: its big-endian kind word (1 or 2) and the
// text behind it.
Bytes BuildSystemRecord(uint32_t kindWord, std::string_view text);

// Fragment header type words.
constexpr uint32_t kFragmentTypeDltSystem = 0;
constexpr uint32_t kFragmentTypeCameraVideoXcp = 1;

// The 16-byte fragment header (first time stamp stored as two big-endian
// words, low word first) followed by the fragment's data.
Bytes BuildFragment(uint32_t typeWord, uint64_t firstTimeStamp, uint16_t number, uint16_t count,
                    const Bytes& data);

}  // namespace qlv::payloads
