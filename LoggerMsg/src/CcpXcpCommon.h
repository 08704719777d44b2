// Decoding steps shared by the CCP and XCP readers (internal).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "qlv/CcpXcpDefinitions.h"
#include "qlv/LoggerMessage.h"
#include "qlv/Trace.h"
#include "qlv/platform/Bytes.h"

namespace qlv::Msg::intern {

// Level and group mask of the decoders' trace lines.
constexpr int32_t kDecodeTraceLevel = 40;
constexpr uint32_t kDecodeTraceGroup = 1;

// `size` bytes from `p`, first byte most significant (bytes beyond eight
// shift the first ones out).
inline uint64_t ReadValueBE(const uint8_t* p, uint32_t size) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < size; ++i) v = (v << 8) | p[i];
  return v;
}

// A 64-bit time stamp stored as two big-endian 32-bit words, low word first.
inline uint64_t LoadLowWordFirst64(const uint8_t* p) {
  return (uint64_t{platform::LoadBE32(p + 4)} << 32) | platform::LoadBE32(p);
}

// Polling message fields in the 33-byte header copy.
constexpr uint32_t kPollHeaderCopy = 33;
constexpr uint32_t kPollHeaderSize = 32;
inline uint32_t PollAddress(const uint8_t* header) { return platform::LoadBE32(header + 24); }
inline uint8_t PollExtension(const uint8_t* header) { return header[28]; }
inline uint64_t PollFullAddress(const uint8_t* header) {
  return (uint64_t{PollExtension(header)} << 32) | PollAddress(header);
}
inline uint16_t PollDataLength(const uint8_t* header) { return platform::LoadBE16(header + 30); }
// Time stamps 1 and 2 of a polling header (low word first at 8 and 16); the
// format has no third, so time stamp 3 repeats time stamp 2.
inline void PollHeaderTimes(const uint8_t* header, uint64_t& t1, uint64_t& t2, uint64_t& t3) {
  t1 = LoadLowWordFirst64(header + 8);
  t2 = LoadLowWordFirst64(header + 16);
  t3 = t2;
}

// The polling parse of both readers: header copied into `header` (at least
// 33 bytes), one signal per matching polling definition. `xcpTexts` selects
// the XCP wording of the trace lines. Answers the valid mark.
inline bool ParsePollingMessage(const CLoggerMessage& msg, bool haveDefs, const PollingEntryList* pollDefs,
                                bool xcpTexts, uint8_t* header, std::vector<DecodedSignal>& signals) {
  CXTrace& trace = GetTrace();
  if (msg.PayloadLen < kPollHeaderCopy) {
    trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Payload to short %u<%u at %s:%d\n", kPollHeaderCopy,
                     msg.PayloadLen, __FILE_NAME__, __LINE__);
    return false;
  }
  std::memcpy(header, msg.Payload, kPollHeaderCopy);
  if (platform::LoadBE32(header) != 2) {
    trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Unsupported HeaderVersion %u at %s:%d\n",
                     platform::LoadLE32(header), __FILE_NAME__, __LINE__);
    return false;
  }
  if (!haveDefs) {
    if (xcpTexts) {
      trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Have no Sigdefs at %s:%d\n", __FILE_NAME__, __LINE__);
    } else {
      trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Have no Sigdefs/PolDefs at %s:%d\n", __FILE_NAME__,
                       __LINE__);
    }
    return false;
  }
  const uint32_t d = PollDataLength(header);
  if (uint64_t{d} + kPollHeaderSize > msg.PayloadLen) {
    trace.TraceLevel(kDecodeTraceLevel, kDecodeTraceGroup, "Invalid data length for Payload %u>%u at %s:%d\n",
                     d + kPollHeaderSize, msg.PayloadLen, __FILE_NAME__, __LINE__);
    return false;
  }
  if (pollDefs != nullptr) {
    const uint64_t full = PollFullAddress(header);
    for (const PollingEntryDef& def : *pollDefs) {
      if (def.address != full || def.size != d) continue;
      DecodedSignal s;
      s.def.odt = 0;
      s.def.offset = 0;
      s.def.size = def.size;
      s.def.id = def.id;
      s.def.address = def.address;
      s.value = ReadValueBE(msg.Payload + kPollHeaderSize, d);
      s.SetNameFromDef();
      signals.push_back(s);
    }
  }
  return true;
}

// Walks a list of event records from `start`: each a big-endian 16-bit type
// and length L, L bytes, padded to a multiple of 4. A record needs its
// header strictly before the payload end and its bytes inside the payload.
// With `strictTypes2And3`, a record of type 2 or 3 whose L is not 4 makes
// the list invalid (the walk goes on). `onRecord` sees each record.
template <typename OnRecord>
bool WalkEventRecords(const CLoggerMessage& msg, uint32_t start, bool strictTypes2And3, OnRecord&& onRecord) {
  bool valid = true;
  uint64_t p = start;
  const uint64_t end = msg.PayloadLen;
  while (p < end) {
    if (p + 4 >= end) return false;
    const uint16_t type = platform::LoadBE16(msg.Payload + p);
    const uint16_t len = platform::LoadBE16(msg.Payload + p + 2);
    const uint64_t recordEnd = p + 4 + len;
    if (recordEnd > end) return false;
    if (strictTypes2And3 && (type == 2 || type == 3) && len != 4) valid = false;
    onRecord(type, len, static_cast<uint32_t>(p + 4));
    p = (recordEnd + 3) & ~uint64_t{3};
  }
  return valid;
}

// The polling triple both data readers answer: for an invalid polling
// message the header's fields (address and extension for index 0 only),
// else the fields of decoded signal n's definition, else 0. `Impl` is the
// reader's Implementation; null when no format applies.
template <class Impl>
uint32_t DaqValueU32(Impl* impl, const CLoggerMessage& msg, uint32_t n) {
  if (impl == nullptr) return 0;
  if (impl->IsPolling() && n == 0 && !impl->IsValid(msg)) return impl->GetPollAddress();
  DecodedSignal s;
  if (impl->GetSignal(n, msg, s)) return static_cast<uint32_t>(s.def.address);
  return 0;
}

template <class Impl>
uint16_t DaqValueU16(Impl* impl, const CLoggerMessage& msg, uint32_t n) {
  if (impl == nullptr) return 0;
  if (impl->IsPolling() && n == 0 && !impl->IsValid(msg)) return impl->GetPollExtension();
  DecodedSignal s;
  if (impl->GetSignal(n, msg, s)) return static_cast<uint16_t>(s.def.address >> 32);
  return 0;
}

template <class Impl>
uint8_t DaqValueU8(Impl* impl, const CLoggerMessage& msg) {
  if (impl == nullptr) return 0;
  if (impl->IsPolling() && !impl->IsValid(msg)) return static_cast<uint8_t>(impl->GetPollDataLength());
  DecodedSignal s;
  if (impl->GetSignal(0, msg, s)) return s.def.size;
  return 0;
}

}  // namespace qlv::Msg::intern
