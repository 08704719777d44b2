// Writes the recording of the conversion benchmark: COUNT generation-2 CAN
// frames, the frames that bench/binlog's binlog_file and
// python_can_blf_writer.py write (same generator: ids 0x100-0x22B on four
// channels, 8 data bytes with a counter, 100-300 us apart), so that the
// three programs write the same BLF objects.
//
//   bench_convert_recording COUNT FOLDER [PER_PART]   (PER_PART: 1000000)
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qlv/MsgUtils.h"
#include "qlv/payloads/Message.h"
#include "qlv/recgen/RecordingWriter.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_convert_recording COUNT FOLDER [PER_PART]\n");
    return 2;
  }
  const uint64_t count = std::strtoull(argv[1], nullptr, 10);
  qlv::recgen::RecordingOptions opt;
  opt.folder = argv[2];
  opt.messages_per_part = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000000;
  std::array<qlv::TypeId, 4> ids{};
  for (uint32_t channel = 1; channel <= 4; ++channel) {
    ids[channel - 1] = qlv::payloads::MakeId(qlv::payloads::kGen2, qlv::InterfaceType::CAN, channel);
    opt.interfaces.emplace_back(ids[channel - 1] & 0x7FFF, "CAN_" + std::to_string(channel));
  }
  qlv::recgen::RecordingWriter writer(opt);

  // 2023-11-14 22:13:20 UTC, in 100 ns.
  constexpr uint64_t kStart = 17000000000000000ull;
  uint64_t timeNs = 0;
  uint32_t seed = 12345;
  // The logger's CAN record: status word (DLC 8), identifier word (11-bit
  // id in bits 21-31), 8 data bytes.
  std::array<uint8_t, 16> payload{0, 0, 0, 8};
  for (uint64_t i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t channel = 1 + (seed >> 30);
    const uint32_t id = 0x100 + (seed >> 20) % 300;
    timeNs += 100000 + (seed >> 8) % 200000;
    const uint32_t word1 = id << 21;
    payload[4] = static_cast<uint8_t>(word1 >> 24);
    payload[5] = static_cast<uint8_t>(word1 >> 16);
    payload[6] = 0;
    payload[7] = 0;
    payload[8] = static_cast<uint8_t>(i);
    payload[9] = static_cast<uint8_t>(i >> 8);
    payload[10] = static_cast<uint8_t>(seed >> 24);
    payload[13] = static_cast<uint8_t>(id);
    if (!writer.Add(ids[channel - 1], 0, kStart + timeNs / 100, payload)) {
      std::fprintf(stderr, "bench_convert_recording: writing message %" PRIu64 " failed\n", i);
      return 1;
    }
  }
  if (!writer.Finish()) {
    std::fprintf(stderr, "bench_convert_recording: finishing the recording failed\n");
    return 1;
  }
  std::printf("%s: %" PRIu64 " messages, %" PRIu64 " bytes, %zu parts\n", writer.InfoPath().c_str(),
              writer.MessageCount(), writer.StreamBytes(), writer.PartNames().size());
  return 0;
}
