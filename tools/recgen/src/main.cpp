// qlv_recgen: writes a test recording (info file, data parts, index).
//
//   qlv_recgen DESCRIPTION [FOLDER]       run a description file (see Description.h)
//   qlv_recgen --bulk N FOLDER [options]  N messages of one id, fast, for benchmarks
//   qlv_recgen -h | --help                the usage below, on standard output
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
    "                  [--bad-every K] [--index written|none|ones|zeros]\n"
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
    "  --bad-every K      break the sync word of every K-th message (0: none), so that\n"
    "                     K-1 good heads and one bad follow each other: damaged places\n"
    "                     for timing the reader's search (the zip, if any, is packed\n"
    "                     from the damaged parts)\n"
    "  --index KIND       the index file: written as the writer writes it (written), left\n"
    "                     out (none), or of the same size all 0xFF bytes (ones) or all\n"
    "                     zeros (zeros)\n"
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

// The whole text is checked before out is touched, so a refused value leaves the old bytes in
// place. Empty text is accepted and gives no bytes; a "0x" prefix is refused because of the x.
bool ParseHex(const std::string& hex, std::vector<uint8_t>& out) {
  if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  out.clear();
  for (size_t j = 0; j < hex.size(); j += 2)
    out.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(j, 2).c_str(), nullptr, 16)));
  return true;
}

// Breaks the sync word (its second byte) of every k-th message of the
// parts, whose messages are all `record` bytes long, in place.
bool BreakSyncWords(const qlv::recgen::RecordingWriter& rec, uint64_t perPart, uint64_t k, size_t record) {
  uint64_t first = 0;  // the number of the part's first message
  for (const std::string& name : rec.PartNames()) {
    // Part names are relative to the recording's folder, which is taken from the info path even if
    // no info file exists.
    const std::filesystem::path path = std::filesystem::path(name).is_absolute() ? std::filesystem::path(name)
                                                                                 : rec.InfoPath().parent_path() / name;
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    if (!f) return false;
    // The buffer holds a whole number of records, and `at` advances by whole records, so each read
    // starts at a record head.
    std::vector<uint8_t> chunk(record * 65536);
    uint64_t at = qlv::recgen::kPartHeadSize;
    uint64_t i = first;
    bool ok = true;
    for (;;) {
      if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0) {
        ok = false;
        break;
      }
      const size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
      const size_t whole = n / record;
      if (whole == 0) break;
      for (size_t j = 0; j < whole; ++j) {
        // With k = 3, messages 2, 5, 8 and so on are changed, giving two good heads and then a bad
        // one. The XOR turns the second sync byte 0xF1 into 0xE1, or 0xF0 into 0xE0; a second run
        // with the same values would restore it.
        if ((i + j) % k == k - 1) chunk[j * record + 1] ^= 0x10;
      }
      // The read moved the position, so go back to where the chunk came from. C also requires a
      // positioning call between reading and writing on one stream; the seek at the top of the
      // loop serves the opposite change.
      if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 ||
          std::fwrite(chunk.data(), 1, whole * record, f) != whole * record) {
        ok = false;
        break;
      }
      at += whole * record;
      i += whole;
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return false;
    first = perPart != 0 ? first + perPart : i;
  }
  return true;
}

// Replaces the index file as --index asks: "written" keeps it.
bool ReplaceIndex(const qlv::recgen::RecordingWriter& rec, const std::string& kind) {
  if (kind == "written" || kind == "none") return true;  // "none": never written
  std::error_code ec;
  // The size must be taken before the file is opened with "wb", which empties it.
  const uint64_t size = std::filesystem::file_size(rec.IndexPath(), ec);
  if (ec) return false;
  std::vector<uint8_t> bytes(size, kind == "ones" ? 0xFF : 0x00);
  std::FILE* f = std::fopen(rec.IndexPath().c_str(), "wb");
  if (!f) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

int Bulk(int argc, char** argv) {
  // Program name, --bulk, N and FOLDER make four, and options come in pairs with their values, so
  // an odd count means that something lacks its value.
  if (argc < 4 || argc % 2 != 0) return Usage();
  // Base 0 accepts decimal, hexadecimal with 0x, and octal with a leading 0; so do the numeric
  // options below that use strtoul or strtoull.
  uint64_t count = std::strtoull(argv[2], nullptr, 0);
  qlv::recgen::RecordingOptions opt;
  opt.folder = argv[3];
  uint32_t id = 0x02000080;
  uint64_t step = 1000;
  std::string zip;
  uint64_t badEvery = 0;
  std::string index = "written";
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
    else if (k == "--bad-every") badEvery = std::strtoull(v, nullptr, 0);
    else if (k == "--index") {
      index = v;
      if (index != "written" && index != "none" && index != "ones" && index != "zeros") return Usage();
    }
    else if (k == "--payload") {
      if (!ParseHex(v, payload)) return Usage();
    } else {
      return Usage();
    }
  }
  // For "ones" and "zeros" the writer still makes a real index, because ReplaceIndex takes the
  // size from it.
  opt.write_index = index != "none";
  // The mask leaves the interface number of the message id: 0x02000080 & 0x7FFF is 0x80.
  opt.interfaces.emplace_back(id & 0x7FFF, "CAN_1");
  auto t0 = std::chrono::steady_clock::now();
  // The writer gets its own copy of opt, so options have to be set before this line.
  qlv::recgen::RecordingWriter rec(opt);
  const uint64_t base_ts = 17671968000000000ull;  // 2026-01-01 00:00 UTC
  for (uint64_t i = 0; i < count; ++i) {
    // The first data byte counts the messages, so the data are not all alike.
    if (payload.size() > 8) payload[8] = static_cast<uint8_t>(i);
    // The payload changes in value but not in length, so all records have the same size, as
    // BreakSyncWords requires. With the default step, message 3 is stamped 3000 units, or 300
    // microseconds, after the base.
    if (!rec.Add(id, 0, base_ts + i * step, payload)) {
      std::fprintf(stderr, "qlv_recgen: writing message %llu failed\n", static_cast<unsigned long long>(i));
      return 1;
    }
  }
  // The steps below reopen the files, so the writer must have flushed and closed them first.
  if (!rec.Finish()) {
    std::fprintf(stderr, "qlv_recgen: finishing the recording failed\n");
    return 1;
  }
  // The size of one record on disk: in generation 2 the default 16-byte payload gives 20 + 16 = 36
  // bytes.
  const size_t head = opt.generation == 1 ? qlv::recgen::kGen1HeadSize : qlv::recgen::kGen2HeadSize;
  if (badEvery != 0 && !BreakSyncWords(rec, opt.messages_per_part, badEvery, head + payload.size())) {
    std::fprintf(stderr, "qlv_recgen: breaking the sync words failed\n");
    return 1;
  }
  if (!ReplaceIndex(rec, index)) {
    std::fprintf(stderr, "qlv_recgen: replacing the index failed\n");
    return 1;
  }
  // Packing comes last so that the archive holds the damaged parts and the replaced index.
  if (!zip.empty() && !qlv::recgen::PackRecording(rec, zip)) {
    std::fprintf(stderr, "qlv_recgen: packing %s failed\n", zip.c_str());
    return 1;
  }
  // The time covers damaging and packing as well as writing.
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%s: %llu messages, %llu bytes, %zu parts in %.2f s\n", rec.InfoPath().c_str(),
              static_cast<unsigned long long>(rec.MessageCount()), static_cast<unsigned long long>(rec.StreamBytes()),
              rec.PartNames().size(), s);
  return 0;
}

}  // namespace

// The exit status is 0 for success or help, 1 for a failed run and 2 for wrong arguments.
int main(int argc, char** argv) {
  // Help is looked for among all arguments first, so it wins over --bulk and nothing is written.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc < 2) return Usage();
  if (std::string(argv[1]) == "--bulk") return Bulk(argc, argv);
  // A leading dash is taken for an unknown option; a description file with such a name has to be
  // given with a path, as in ./-name.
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
