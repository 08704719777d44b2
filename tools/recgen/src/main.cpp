// qlv_recgen: writes a test recording (info file, data parts, index).
//
//   qlv_recgen DESCRIPTION [FOLDER]       run a description file (see Description.h)
//   qlv_recgen --bulk N FOLDER [options]  N messages of one id, fast, for benchmarks
//   qlv_recgen -h | --help                the usage below, on standard output
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qlv/recgen/Description.h"
#include "qlv/recgen/RecordingWriter.h"

namespace {

constexpr const char* kUsage =
    "usage: qlv_recgen DESCRIPTION [FOLDER]\n"
    "       qlv_recgen --bulk N FOLDER [--name BASE] [--generation 1|2] [--id ID]\n"
    "                  [--payload HEX] [--per-part M] [--step T] [--zip PATH]\n"
    "       qlv_recgen -h | --help\n"
    "\n"
    "Writes a test recording: an info file (.dli), data parts (.dlf) and an index (.dlm).\n"
    "\n"
    "DESCRIPTION is a text file with one directive a line (interfaces, messages, parts,\n"
    "packing; see tools/recgen/include/qlv/recgen/Description.h and the example\n"
    "converter/app/sample/sample-recording.txt); the files go to FOLDER (default: .).\n"
    "\n"
    "--bulk writes N messages of one interface into FOLDER, fast, for benchmarks:\n"
    "  --name BASE        base name of the files (rec)\n"
    "  --generation 1|2   message head format (2)\n"
    "  --id ID            message id (0x02000080: the classic CAN interface 0x80, CAN_1)\n"
    "  --payload HEX      payload of every message (00000008246000000011223344556677)\n"
    "  --per-part M       messages per part (0: one part)\n"
    "  --step T           time-stamp step in 100 ns (1000)\n"
    "  --zip PATH         also pack the recording into this archive\n"
    "For a classic CAN id the payload is the frame as the logger stores it, big-endian:\n"
    "a status word (bits 0-3 the data length code, bits 4-8 error kinds, 9 overload,\n"
    "12 sent, 14 not acknowledged), an identifier word (bit 1 remote, bit 2 extended;\n"
    "the 11-bit id in bits 21-31, a 29-bit one in bits 3-31), then the data bytes.\n"
    "The default, 00000008 24600000 0011223344556677, is a classic data frame with\n"
    "id 0x123 and 8 data bytes. Payload byte 8 (the first data byte) counts the\n"
    "messages (modulo 256) when the payload is longer than 8 bytes.\n";

// Wrong arguments: the usage on standard error, exit status 2.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

bool ParseHex(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  out.clear();
  for (size_t j = 0; j < hex.size(); j += 2)
    out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(j, 2).c_str(), nullptr, 16)));
  return true;
}

int Bulk(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) return Usage();
  uint64_t count = std::strtoull(argv[2], nullptr, 0);
  qlv::recgen::RecordingOptions opt;
  opt.folder = argv[3];
  uint32_t id = 0x02000080;
  uint64_t step = 1000;
  std::string zip;
  // A classic CAN data frame: DLC 8, id 0x123, data 00 11 .. 77.
  std::vector<uint8_t> payload = {0x00, 0x00, 0x00, 0x08, 0x24, 0x60, 0x00, 0x00,
                                  0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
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
      if (!ParseHex(v, payload)) return Usage();
    } else {
      return Usage();
    }
  }
  opt.interfaces.emplace_back(id & 0x7FFF, "CAN_1");
  auto t0 = std::chrono::steady_clock::now();
  qlv::recgen::RecordingWriter rec(opt);
  const uint64_t base_ts = 17671968000000000ull;  // 2026-01-01 00:00 UTC
  for (uint64_t i = 0; i < count; ++i) {
    // The first data byte counts the messages, so the data are not all alike.
    if (payload.size() > 8) payload[8] = static_cast<uint8_t>(i);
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
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) return Usage();
  if (std::string(argv[1]) == "--bulk") return Bulk(argc, argv);
  if (argc > 3 || argv[1][0] == '-') return Usage();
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
