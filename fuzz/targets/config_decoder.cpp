// The decoder of the configuration a logger records into its data, over a
// fuzzed configuration message, and a walk over every property it stored.
//
// Input: one selector byte (the message id, from the table below), then
// the payload (a 4-byte kind word and the configuration text).
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "qlv/DataProperties.h"
#include "qlv/LoggerMessage.h"
#include "qlv/cmd/MediaConfig.h"

namespace {

constexpr uint32_t kGen1 = 0x01000000u;
constexpr uint32_t kGen2 = 0x02000000u;
constexpr uint32_t kEvent = 0x8000u;

// Ids the decoder tells apart: system events of both generations (logger
// properties, signal lists, signal processing), system messages, and
// interfaces of several kinds.
constexpr uint32_t kIds[] = {
    kGen2 | kEvent | 240u,  // system interface 1, event
    kGen2 | kEvent | 241u,  // system interface 2, event
    kGen1 | kEvent | 251u,  // generation 1 system, event
    kGen2 | 240u,           // system interface 1
    kGen2 | 128u,           // CAN 1
    kGen2 | 129u,           // CAN 2
    kGen1 | 128u,           // generation 1 CAN
    kGen2 | kEvent | 128u,  // CAN 1, event
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)qlv::fuzz::Scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qlv::fuzz::InputCursor in(data, size);
  const uint8_t selector = in.U8();
  const size_t length = in.RestSize();
  if (length > 0xFFFF) return -1;
  std::unique_ptr<uint8_t[]> payload(length != 0 ? new uint8_t[length] : nullptr);
  if (length != 0) std::copy(in.RestData(), in.RestData() + length, payload.get());
  qlv::CLoggerMessage msg;
  msg.Id = kIds[selector % (sizeof kIds / sizeof kIds[0])];
  msg.RawPosition = 7;
  msg.BorrowPayload(payload.get(), static_cast<uint32_t>(length));

  qlv::logger::DataProperties properties;
  (void)qlv::logger::cmd::DecodeMediaConfigMsg(msg, &properties);
  for (auto pos = properties.Begin(); !pos.AtEnd(); properties.Next(pos)) {
    const qlv::logger::LoggerProperty* p = pos.Current();
    FUZZ_CHECK(p != nullptr);
    // The store takes no property without a name.
    FUZZ_CHECK(p->HasName());
    volatile size_t sink = p->GetName().size() + p->GetKey().size();
    if (p->HasValue()) sink = sink + p->GetValue().asString().size();
    (void)sink;
  }
  return 0;
}
