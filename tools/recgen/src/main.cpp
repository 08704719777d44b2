// qlv_recgen: writes a test recording.
//
//   qlv_recgen DESCRIPTION [FOLDER]       run a description file (see Description.h)
//   qlv_recgen --bulk N FOLDER [options]  N messages of one id, fast, for benchmarks
//     --name BASE        base name (rec)
//     --generation 1|2   message head format (2)
//     --id ID            message id (0x02000080, CAN 1)
//     --payload HEX      payload of every message (0011223344556677)
//     --per-part M       messages per part (0: one part)
//     --step T           time-stamp step in 100 ns (1000)
//     --zip PATH         also pack the recording into this archive
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qlv/recgen/Description.h"
#include "qlv/recgen/RecordingWriter.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: qlv_recgen DESCRIPTION [FOLDER]\n"
               "       qlv_recgen --bulk N FOLDER [--name BASE] [--generation 1|2] [--id ID]\n"
               "                  [--payload HEX] [--per-part M] [--step T] [--zip PATH]\n");
  return 2;
}

int Bulk(int argc, char** argv) {
  if (argc < 4) return Usage();
  uint64_t count = std::strtoull(argv[2], nullptr, 0);
  qlv::recgen::RecordingOptions opt;
  opt.folder = argv[3];
  uint32_t id = 0x02000080;
  uint64_t step = 1000;
  std::string zip;
  std::vector<uint8_t> payload = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  for (int i = 4; i + 1 < argc; i += 2) {
    std::string k = argv[i];
    const char* v = argv[i + 1];
    if (k == "--name") opt.base_name = v;
    else if (k == "--generation") opt.generation = std::atoi(v);
    else if (k == "--id") id = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
    else if (k == "--per-part") opt.messages_per_part = std::strtoull(v, nullptr, 0);
    else if (k == "--step") step = std::strtoull(v, nullptr, 0);
    else if (k == "--zip") zip = v;
    else if (k == "--payload") {
      payload.clear();
      std::string hex = v;
      for (size_t j = 0; j + 1 < hex.size(); j += 2)
        payload.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(j, 2).c_str(), nullptr, 16)));
    } else {
      return Usage();
    }
  }
  opt.interfaces.emplace_back(id & 0x7FFF, "CAN_1");
  auto t0 = std::chrono::steady_clock::now();
  qlv::recgen::RecordingWriter rec(opt);
  const uint64_t base_ts = 17671968000000000ull;  // 2026-01-01 00:00 UTC
  for (uint64_t i = 0; i < count; ++i) {
    // Vary the first payload byte so the data are not all alike.
    if (!payload.empty()) payload[0] = static_cast<uint8_t>(i);
    if (!rec.Add(id, 0, base_ts + i * step, payload)) {
      std::fprintf(stderr, "qlv_recgen: writing message %llu failed\n", static_cast<unsigned long long>(i));
      return 1;
    }
  }
  if (!rec.Finish()) {
    std::fprintf(stderr, "qlv_recgen: finishing the recording failed\n");
    return 1;
  }
  if (!zip.empty() && !qlv::recgen::PackRecording(rec, zip)) {
    std::fprintf(stderr, "qlv_recgen: packing %s failed\n", zip.c_str());
    return 1;
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%s: %llu messages, %llu bytes, %zu parts in %.2f s\n", rec.InfoPath().c_str(),
              static_cast<unsigned long long>(rec.MessageCount()), static_cast<unsigned long long>(rec.StreamBytes()),
              rec.PartNames().size(), s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  if (std::string(argv[1]) == "--bulk") return Bulk(argc, argv);
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "qlv_recgen: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string error;
  if (!qlv::recgen::RunDescription(in, argc > 2 ? argv[2] : ".", error)) {
    std::fprintf(stderr, "qlv_recgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
