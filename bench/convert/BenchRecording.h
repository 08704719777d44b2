// The recordings of the conversion benchmarks (generation 2, one part per
// PER_PART messages, 100-300 us between messages, a 2023 start time):
//
//   can       CAN frames on four channels, the frames that bench/binlog's
//             binlog_file and python_can_blf_writer.py write (same
//             generator: ids 0x100-0x22B, 8 data bytes with a counter), so
//             that the three programs write the same BLF objects
//   mixed     CAN, LIN, FlexRay and Ethernet in turn, two interfaces each
//   lin, flexray, ethernet
//             one kind alone, two interfaces
//
// LIN frames are format 1 with 8 data bytes (ids 0-59), FlexRay frames
// carry 16 payload bytes (ids 1-64), Ethernet frames 66 data bytes, every
// fourth one with an 802.1Q tag. Every frame carries the message counter in
// two data bytes. Payloads are built once per variant and patched, so the
// generator writes 10 million messages in a few seconds.
#pragma once

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qlv/MsgUtils.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/Message.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv::bench {

enum class BenchMix { kCan, kMixed, kLin, kFlexRay, kEthernet };

inline bool ParseBenchMix(const std::string& name, BenchMix& mix) {
  static const std::pair<const char*, BenchMix> kNames[] = {{"can", BenchMix::kCan},
                                                            {"mixed", BenchMix::kMixed},
                                                            {"lin", BenchMix::kLin},
                                                            {"flexray", BenchMix::kFlexRay},
                                                            {"ethernet", BenchMix::kEthernet}};
  for (const auto& [n, m] : kNames) {
    if (name == n) {
      mix = m;
      return true;
    }
  }
  return false;
}

// Writes `count` messages of `mix` into `folder` (rec.dli and its parts);
// false with a line on standard error when a write fails.
inline bool WriteBenchRecording(BenchMix mix, uint64_t count, const std::filesystem::path& folder, uint64_t perPart) {
  using payloads::Bytes;
  using payloads::kGen2;
  using payloads::MakeId;
  recgen::RecordingOptions opt;
  opt.folder = folder;
  opt.messages_per_part = perPart;

  const bool can = mix == BenchMix::kCan || mix == BenchMix::kMixed;
  const bool lin = mix == BenchMix::kLin || mix == BenchMix::kMixed;
  const bool flexRay = mix == BenchMix::kFlexRay || mix == BenchMix::kMixed;
  const bool ethernet = mix == BenchMix::kEthernet || mix == BenchMix::kMixed;
  // The kinds written in turn, with their interfaces.
  enum Kind { kCanKind, kLinKind, kFrKind, kEthKind };
  std::vector<Kind> turn;
  std::array<TypeId, 4> canIds{};
  std::array<TypeId, 2> linIds{}, frIds{}, ethIds{};
  auto addInterface = [&](TypeId id, const std::string& alias) { opt.interfaces.emplace_back(id & 0x7FFF, alias); };
  if (can) {
    turn.push_back(kCanKind);
    const uint32_t channels = mix == BenchMix::kCan ? 4 : 2;
    for (uint32_t c = 1; c <= 4; ++c) {
      canIds[c - 1] = MakeId(kGen2, InterfaceType::CAN, c <= channels ? c : c - channels);
      if (c <= channels) addInterface(canIds[c - 1], "CAN_" + std::to_string(c));
    }
  }
  for (uint32_t c = 1; c <= 2; ++c) {
    linIds[c - 1] = MakeId(kGen2, InterfaceType::LIN, c);
    frIds[c - 1] = MakeId(kGen2, InterfaceType::FlexRay, c);
    ethIds[c - 1] = MakeId(kGen2, InterfaceType::Ethernet, c);
    if (lin) addInterface(linIds[c - 1], "LIN_" + std::to_string(c));
    if (flexRay) addInterface(frIds[c - 1], "FR_" + std::to_string(c));
    if (ethernet) addInterface(ethIds[c - 1], "ETH_" + std::to_string(c));
  }
  if (lin) turn.push_back(kLinKind);
  if (flexRay) turn.push_back(kFrKind);
  if (ethernet) turn.push_back(kEthKind);

  // Variants built once: LIN per id (the protected id carries its parity),
  // FlexRay per frame id (the header CRC and cycle per variant), Ethernet
  // untagged and tagged.
  std::vector<Bytes> linFrames, frFrames;
  for (uint8_t id = 0; id < 60; ++id) {
    payloads::LinFrame f;
    f.id = id;
    f.checksum = static_cast<uint8_t>(0xA5 ^ id);
    f.checksumModelCode = 2;
    f.data = {id, 1, 2, 3, 4, 5, 6, 7};
    linFrames.push_back(payloads::BuildLinFrame(f));
  }
  for (uint16_t id = 1; id <= 64; ++id) {
    payloads::FlexRayFrame f;
    f.frameId = id;
    f.cycle = static_cast<uint8_t>(id & 0x3F);
    f.headerCrc = static_cast<uint16_t>(id * 37 & 0x7FF);
    f.payload = Bytes(16, static_cast<uint8_t>(id));
    f.frameCrc = 0x123456u ^ id;
    frFrames.push_back(payloads::BuildFlexRayFrame(f));
  }
  std::array<Bytes, 2> ethFrames;
  {
    payloads::EthFrame f;
    f.etherType = 0x88B5;
    f.data = Bytes(66, 0x5A);
    ethFrames[0] = payloads::BuildEthFrame(f);
    f.tags = {{0x8100, 0x2064}};
    ethFrames[1] = payloads::BuildEthFrame(f);
  }
  // The logger's CAN record: status word (DLC 8), identifier word (11-bit
  // id in bits 21-31), 8 data bytes.
  std::array<uint8_t, 16> canPayload{0, 0, 0, 8};

  recgen::RecordingWriter writer(opt);
  // 2023-11-14 22:13:20 UTC, in 100 ns.
  constexpr uint64_t kStart = 17000000000000000ull;
  uint64_t timeNs = 0;
  uint32_t seed = 12345;
  for (uint64_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    timeNs += 100000 + (seed >> 8) % 200000;
    const uint64_t ts = kStart + timeNs / 100;
    const uint8_t lo = static_cast<uint8_t>(i);
    const uint8_t hi = static_cast<uint8_t>(i >> 8);
    bool ok = true;
    switch (turn[i % turn.size()]) {
      case kCanKind: {
        const uint32_t channel = 1 + (seed >> 30);
        const uint32_t id = 0x100 + (seed >> 20) % 300;
        const uint32_t word1 = id << 21;
        canPayload[4] = static_cast<uint8_t>(word1 >> 24);
        canPayload[5] = static_cast<uint8_t>(word1 >> 16);
        canPayload[8] = lo;
        canPayload[9] = hi;
        canPayload[10] = static_cast<uint8_t>(seed >> 24);
        canPayload[13] = static_cast<uint8_t>(id);
        ok = writer.Add(canIds[channel - 1], 0, ts, canPayload);
        break;
      }
      case kLinKind: {
        Bytes& f = linFrames[(seed >> 16) % linFrames.size()];
        f[9] = lo;  // data bytes from offset 8
        f[10] = hi;
        ok = writer.Add(linIds[(seed >> 30) & 1], 0, ts, f);
        break;
      }
      case kFrKind: {
        Bytes& f = frFrames[(seed >> 16) % frFrames.size()];
        f[5] = lo;  // payload bytes from offset 5
        f[6] = hi;
        ok = writer.Add(frIds[(seed >> 30) & 1], 0, ts, f);
        break;
      }
      case kEthKind: {
        const bool tagged = (i / turn.size()) % 4 == 3;
        Bytes& f = ethFrames[tagged ? 1 : 0];
        const size_t data = tagged ? 18 : 14;
        f[data] = lo;
        f[data + 1] = hi;
        ok = writer.Add(ethIds[(seed >> 30) & 1], 0, ts, f);
        break;
      }
    }
    if (!ok) {
      std::fprintf(stderr, "bench recording: writing message %" PRIu64 " failed\n", i);
      return false;
    }
  }
  if (!writer.Finish()) {
    std::fprintf(stderr, "bench recording: finishing the recording failed\n");
    return false;
  }
  std::printf("%s: %" PRIu64 " messages, %" PRIu64 " bytes, %zu parts\n", writer.InfoPath().c_str(),
              writer.MessageCount(), writer.StreamBytes(), writer.PartNames().size());
  return true;
}

}  // namespace qlv::bench
