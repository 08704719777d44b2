// Damaged recordings through the converter program. One small recording
// (four parts, two CAN buses, a file-fragment set) is damaged one place at
// a time: cut on a grid of positions in every file, or one byte flipped in a
// part head, a sync word, a message head, a fragment header, the index, a
// line of the info file, or the zip archive's directory. For each damage
// VarnelConverter runs as a process and must end in time with the exit code
// of the table, leave a BLF file (when it made one) that our reader and
// python-can read to its end, keep every message that lies wholly before the
// damage, and never lose messages without saying so on the console. Then
// the program's surroundings: an output on a full file system, a temporary
// folder that cannot be written, an application-data folder that cannot be
// made. Last, the other side: intact recordings whose times run back, jump
// or idle convert exactly, with no damaged place, and parts that vanish
// while a recording is read are each named once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ConsoleMatch.h"
#include "ProcessRunner.h"
#include "qlv/blfdump/BlfDump.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/GpsPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/Message.h"
#include "qlv/payloads/TextPayloads.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv {
namespace {

namespace fs = std::filesystem;
using app_test::GlobMatch;
using app_test::ProcessOptions;
using app_test::ProcessResult;
using app_test::RunProcess;
using payloads::Bytes;

constexpr const char* kProgram = QLV_CONVERTER_PROGRAM;
constexpr uint64_t kT0 = 17000000000000000ull;
constexpr uint64_t kStep = 10000;  // 1 ms between messages
// A conversion of this recording takes well under a second, also under
// the sanitizers; a program still running after this is hanging.
constexpr int kTimeoutSeconds = 60;

constexpr const char* kSkipped = "Skipped ";
constexpr const char* kSkippedEnd = " damaged place(s) of the recording (read errors): ";

// The recording: kParts parts of kPerPart messages, every message one CAN
// frame with its own identifier; message kFragmented is stored as a set of
// kPieces file fragments.
constexpr uint32_t kParts = 4;
constexpr uint32_t kPerPart = 10;
constexpr uint32_t kMessages = kParts * kPerPart;
constexpr uint32_t kFragmented = 14;
constexpr uint32_t kPieces = 3;
constexpr size_t kPieceSize = 6;

// Field offsets of a generation-2 message head and of a fragment header
// (after the message head).
constexpr int64_t kMsgFlags = 2;
constexpr int64_t kMsgId = 4;
constexpr int64_t kMsgTime = 8;
constexpr int64_t kMsgLength = 16;
constexpr int64_t kFragNumber = recgen::kGen2HeadSize + 4;
constexpr int64_t kFragCount = recgen::kGen2HeadSize + 6;
constexpr int64_t kFragJoinedId = recgen::kGen2HeadSize + 8;
constexpr int64_t kFragSetId = recgen::kGen2HeadSize + 16;
// Zip: central directory entry and end record fields.
constexpr int64_t kCdCrc = 16;
constexpr int64_t kCdCompressed = 20;
constexpr int64_t kCdUncompressed = 24;
constexpr int64_t kCdNameLength = 28;
constexpr int64_t kCdLocalOffset = 42;
constexpr int64_t kCdName = 46;
constexpr int64_t kEndEntries = 10;
constexpr int64_t kEndSize = 12;
constexpr int64_t kEndOffset = 16;

Bytes CanPayload(uint32_t message) {
  payloads::CanClassicFrame f;
  f.id = 0x100 + message;
  for (uint8_t k = 0; k < 8; ++k) f.data.push_back(static_cast<uint8_t>(message * 11 + k * 3));
  return payloads::BuildCanClassic(f);
}

Bytes ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t LE16(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8;
}
uint32_t LE32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// One stored record (message head and payload) of a part file.
struct Record {
  uint32_t part;
  uint64_t offset;  // in the part file
  uint64_t size;
  uint32_t message;  // the message it belongs to
};

// The pristine recording of a test, with where each record lies.
struct Recording {
  fs::path folder;
  std::vector<fs::path> files;  // info file first, then the index and the parts
  std::vector<std::string> partNames;
  std::vector<Record> records;

  const Record& FirstRecordOf(uint32_t message) const {
    for (const Record& r : records)
      if (r.message == message) return r;
    return records.front();
  }
};

void WriteRecording(const fs::path& folder, Recording& rec) {
  recgen::RecordingOptions opt;
  opt.folder = folder;
  opt.interfaces = {{0x80, "CAN_1"}, {0x81, "CAN_2"}};
  recgen::RecordingWriter w(opt);
  const TypeId can[2] = {payloads::MakeId(payloads::kGen2, InterfaceType::CAN, 1),
                         payloads::MakeId(payloads::kGen2, InterfaceType::CAN, 2)};
  uint64_t offset = recgen::kPartHeadSize;
  for (uint32_t i = 0; i < kMessages; ++i) {
    if (i != 0 && i % kPerPart == 0) {
      ASSERT_TRUE(w.BreakPart());
      offset = recgen::kPartHeadSize;
    }
    const uint32_t part = i / kPerPart;
    const Bytes payload = CanPayload(i);
    const uint64_t ts = kT0 + i * kStep;
    if (i == kFragmented) {
      ASSERT_TRUE(w.AddFragmentSet(0, ts, can[i % 2], 0x1122334455667788ull, payload, kPieceSize));
      for (size_t at = 0; at < payload.size(); at += kPieceSize) {
        const uint64_t size = recgen::kGen2HeadSize + recgen::kFragmentHeaderSize +
                              std::min(kPieceSize, payload.size() - at);
        rec.records.push_back({part, offset, size, i});
        offset += size;
      }
    } else {
      ASSERT_TRUE(w.Add(can[i % 2], 0, ts, payload));
      const uint64_t size = recgen::kGen2HeadSize + payload.size();
      rec.records.push_back({part, offset, size, i});
      offset += size;
    }
  }
  ASSERT_TRUE(w.Finish());
  rec.folder = folder;
  rec.files = w.Files();
  rec.partNames = w.PartNames();
  ASSERT_EQ(rec.partNames.size(), kParts);
  ASSERT_EQ(rec.records.size(), kMessages + kPieces - 1);
  // The table of records matches the files: a sync word at each record, and
  // each part ends with its last record.
  for (uint32_t p = 0; p < kParts; ++p) {
    const Bytes data = ReadAll(folder / rec.partNames[p]);
    uint64_t end = recgen::kPartHeadSize;
    for (const Record& r : rec.records) {
      if (r.part != p) continue;
      ASSERT_LT(r.offset + 1, data.size());
      ASSERT_EQ(data[r.offset], 0xFF);
      ASSERT_EQ(data[r.offset + 1], 0xF1);
      end = r.offset + r.size;
    }
    ASSERT_EQ(end, data.size());
  }
}

// --- The table ----------------------------------------------------------------------------

enum class Target { kInfo, kIndex, kPart, kZip };
enum class Anchor {
  kStart,    // the file's first byte
  kEnd,      // the file's end
  kMessage,  // the first record of message `index`
  kPiece,    // piece `index` of the fragment set
  kLine,     // line `index` of the info file
  kCentral,  // the central-directory entry of member `index` (info file, index, parts)
  kEndRecord,
};
enum class Kind { kCut, kFlip };

struct Damage {
  std::string name;
  Kind kind;
  Target target;
  uint32_t part;  // for kPart with kStart/kEnd
  Anchor anchor;
  int32_t index;
  int64_t delta;
  int exitCode;  // 0 or -1
  // A message whose meaning the damage changes (its flags, interface, time
  // or data): what it becomes is open, the others must come through.
  int32_t altered = -1;
  // The damaged places the console reports (-1: not checked).
  int skipped = -1;
};

struct Group {
  const char* name;
  bool packed;
  std::vector<Damage> cases;
};

void PrintTo(const Group& g, std::ostream* os) { *os << g.name; }

constexpr Kind kCut = Kind::kCut;
constexpr Kind kFlip = Kind::kFlip;

// Cuts of part p on a grid: the empty file, inside the head, right after
// it, inside a message head, inside a payload, one byte short.
std::vector<Damage> PartCuts(uint32_t p, const std::vector<int>& exitCodes) {
  const std::string part = "part" + std::to_string(p);
  const int32_t second = static_cast<int32_t>(p * kPerPart + 1);
  return {
      {part + "_cut_0", kCut, Target::kPart, p, Anchor::kStart, 0, 0, exitCodes[0]},
      {part + "_cut_512", kCut, Target::kPart, p, Anchor::kStart, 0, 512, exitCodes[1]},
      {part + "_cut_1024", kCut, Target::kPart, p, Anchor::kStart, 0, 1024, exitCodes[2]},
      {part + "_cut_in_head", kCut, Target::kPart, p, Anchor::kMessage, second, 10, exitCodes[3]},
      {part + "_cut_in_payload", kCut, Target::kPart, p, Anchor::kMessage, second, 25, exitCodes[4]},
      {part + "_cut_last_byte", kCut, Target::kPart, p, Anchor::kEnd, 0, -1, exitCodes[5]},
  };
}

// One flipped byte in each field of part p's head.
std::vector<Damage> HeadFlips(uint32_t p, const std::vector<int>& exitCodes) {
  static const char* const fields[7] = {"msgcount", "filesize", "starttime", "endtime",
                                        "msgoffset", "fileoffset", "reserved"};
  const int64_t at[7] = {recgen::kHeadMsgCount, recgen::kHeadFileSize + 3,  recgen::kHeadStartTime + 2,
                         recgen::kHeadEndTime,  recgen::kHeadMsgOffset,     recgen::kHeadFileOffset + 1,
                         100};
  std::vector<Damage> out;
  for (int k = 0; k < 7; ++k) {
    out.push_back({"part" + std::to_string(p) + "_head_" + fields[k], kFlip, Target::kPart, p, Anchor::kStart, 0,
                   at[k], exitCodes[k]});
  }
  return out;
}

std::vector<Group> Groups() {
  std::vector<Group> groups;
  groups.push_back({"PartCuts01", false, PartCuts(0, {-1, -1, 0, 0, 0, 0})});
  for (Damage d : PartCuts(1, {-1, -1, 0, 0, 0, 0})) groups.back().cases.push_back(d);
  groups.push_back({"PartCuts23", false, PartCuts(2, {-1, -1, 0, 0, 0, 0})});
  // The last part cut short of both figures its head announces: one
  // damaged place, however it ends.
  for (Damage d : PartCuts(3, {-1, -1, 0, 0, 0, 0})) {
    if (d.exitCode == 0) d.skipped = 1;
    groups.back().cases.push_back(d);
  }
  groups.push_back({"PartHeads", false, HeadFlips(0, {-1, 0, 0, 0, -1, 0, 0})});
  for (Damage d : HeadFlips(2, {-1, 0, 0, 0, -1, 0, 0})) groups.back().cases.push_back(d);
  // One figure of the last part's head overstated alone is no damaged place.
  groups.back().cases.push_back({"part3_head_msgcount_alone", kFlip, Target::kPart, 3, Anchor::kStart, 0,
                                 recgen::kHeadMsgCount, 0, -1, 0});
  groups.back().cases.push_back({"part3_head_filesize_alone", kFlip, Target::kPart, 3, Anchor::kStart, 0,
                                 recgen::kHeadFileSize + 3, 0, -1, 0});
  groups.push_back({"MessageHeads",
                    false,
                    {
                        {"sync_first_message", kFlip, Target::kPart, 0, Anchor::kMessage, 0, 0, 0},
                        {"sync_mid_part", kFlip, Target::kPart, 0, Anchor::kMessage, 5, 1, 0},
                        {"sync_last_message", kFlip, Target::kPart, 0, Anchor::kMessage, kMessages - 1, 0, 0},
                        {"head_flags", kFlip, Target::kPart, 0, Anchor::kMessage, 23, kMsgFlags, 0, 23},
                        {"head_interface", kFlip, Target::kPart, 0, Anchor::kMessage, 23, kMsgId, 0, 23},
                        {"head_id_top", kFlip, Target::kPart, 0, Anchor::kMessage, 23, kMsgId + 3, 0, 23},
                        {"head_time_low", kFlip, Target::kPart, 0, Anchor::kMessage, 23, kMsgTime, 0, 23},
                        {"head_time_high", kFlip, Target::kPart, 0, Anchor::kMessage, 23, kMsgTime + 7, 0, 23},
                        {"head_length_low", kFlip, Target::kPart, 0, Anchor::kMessage, 23, kMsgLength, 0},
                        {"head_length_high", kFlip, Target::kPart, 0, Anchor::kMessage, 23, kMsgLength + 1, 0},
                        {"payload_byte", kFlip, Target::kPart, 0, Anchor::kMessage, 23, 21, 0, 23},
                    }});
  groups.push_back({"Fragments",
                    false,
                    {
                        {"fragment_number", kFlip, Target::kPart, 0, Anchor::kPiece, 1, kFragNumber, 0},
                        {"fragment_first_number", kFlip, Target::kPart, 0, Anchor::kPiece, 0, kFragNumber, 0},
                        {"fragment_count", kFlip, Target::kPart, 0, Anchor::kPiece, 1, kFragCount, 0},
                        {"fragment_count_last", kFlip, Target::kPart, 0, Anchor::kPiece, 2, kFragCount, 0},
                        {"fragment_joined_id", kFlip, Target::kPart, 0, Anchor::kPiece, 0, kFragJoinedId + 1, 0,
                         kFragmented},
                        {"fragment_set_id", kFlip, Target::kPart, 0, Anchor::kPiece, 2, kFragSetId, 0},
                        // The joined message keeps the first piece's flags.
                        {"fragment_flags_later_piece", kFlip, Target::kPart, 0, Anchor::kPiece, 2, kMsgFlags, 0, -1,
                         0},
                        {"fragment_sync", kFlip, Target::kPart, 0, Anchor::kPiece, 1, 0, 0},
                        {"fragment_length", kFlip, Target::kPart, 0, Anchor::kPiece, 1, kMsgLength, 0},
                        {"fragment_cut", kCut, Target::kPart, 0, Anchor::kPiece, 1, 30, 0},
                    }});
  groups.push_back({"IndexAndInfo",
                    false,
                    {
                        {"index_cut_0", kCut, Target::kIndex, 0, Anchor::kStart, 0, 0, 0},
                        {"index_cut_4", kCut, Target::kIndex, 0, Anchor::kStart, 0, 4, 0},
                        {"index_flip_low", kFlip, Target::kIndex, 0, Anchor::kStart, 0, 0, 0},
                        {"index_flip_high", kFlip, Target::kIndex, 0, Anchor::kStart, 0, 7, 0},
                        {"info_cut_0", kCut, Target::kInfo, 0, Anchor::kStart, 0, 0, -1},
                        {"info_cut_half", kCut, Target::kInfo, 0, Anchor::kLine, 8, 0, -1},
                        {"info_cut_last_byte", kCut, Target::kInfo, 0, Anchor::kEnd, 0, -1, 0},
                        {"info_line0", kFlip, Target::kInfo, 0, Anchor::kLine, 0, 1, -1},
                        {"info_line1", kFlip, Target::kInfo, 0, Anchor::kLine, 1, 2, -1},
                        {"info_line2", kFlip, Target::kInfo, 0, Anchor::kLine, 2, 1, -1},
                        {"info_line3", kFlip, Target::kInfo, 0, Anchor::kLine, 3, 0, 0},
                        {"info_line4", kFlip, Target::kInfo, 0, Anchor::kLine, 4, 1, -1},
                        {"info_line5", kFlip, Target::kInfo, 0, Anchor::kLine, 5, 0, -1},
                        {"info_line6", kFlip, Target::kInfo, 0, Anchor::kLine, 6, 0, -1},
                        {"info_line7", kFlip, Target::kInfo, 0, Anchor::kLine, 7, 1, -1},
                        {"info_line8", kFlip, Target::kInfo, 0, Anchor::kLine, 8, 0, -1},
                        {"info_line9", kFlip, Target::kInfo, 0, Anchor::kLine, 9, 1, -1},
                        {"info_line10", kFlip, Target::kInfo, 0, Anchor::kLine, 10, 3, -1},
                        {"info_line11", kFlip, Target::kInfo, 0, Anchor::kLine, 11, 3, -1},
                        {"info_line12", kFlip, Target::kInfo, 0, Anchor::kLine, 12, 3, -1},
                        {"info_line13", kFlip, Target::kInfo, 0, Anchor::kLine, 13, 1, 0},
                    }});
  groups.push_back({"Packed",
                    true,
                    {
                        {"packed_sync_mid_part", kFlip, Target::kPart, 0, Anchor::kMessage, 15, 0, 0},
                        {"packed_part2_cut_in_payload", kCut, Target::kPart, 0, Anchor::kMessage, 21, 25, 0},
                        {"packed_part1_head_msgoffset", kFlip, Target::kPart, 1, Anchor::kStart, 0,
                         recgen::kHeadMsgOffset, -1},
                        {"packed_fragment_set_id", kFlip, Target::kPart, 0, Anchor::kPiece, 2, kFragSetId, 0},
                        {"zip_cut_in_data", kCut, Target::kZip, 0, Anchor::kCentral, 0, -100, -1},
                        {"zip_cut_in_directory", kCut, Target::kZip, 0, Anchor::kCentral, 2, 10, -1},
                        {"zip_cut_end_record", kCut, Target::kZip, 0, Anchor::kEndRecord, 0, 10, -1},
                        {"zip_cd_signature", kFlip, Target::kZip, 0, Anchor::kCentral, 3, 0, -1},
                        {"zip_cd_crc", kFlip, Target::kZip, 0, Anchor::kCentral, 3, kCdCrc, -1},
                        {"zip_cd_compressed", kFlip, Target::kZip, 0, Anchor::kCentral, 3, kCdCompressed, 0},
                        {"zip_cd_compressed_high", kFlip, Target::kZip, 0, Anchor::kCentral, 3, kCdCompressed + 3,
                         -1},
                        {"zip_cd_uncompressed", kFlip, Target::kZip, 0, Anchor::kCentral, 3, kCdUncompressed, -1},
                        {"zip_cd_name_length", kFlip, Target::kZip, 0, Anchor::kCentral, 3, kCdNameLength, -1},
                        {"zip_cd_local_offset", kFlip, Target::kZip, 0, Anchor::kCentral, 3, kCdLocalOffset, -1},
                        {"zip_cd_name", kFlip, Target::kZip, 0, Anchor::kCentral, 3, kCdName + 7, -1},
                        {"zip_cd_info_name", kFlip, Target::kZip, 0, Anchor::kCentral, 0, kCdName + 6, -1},
                        {"zip_cd_index_name", kFlip, Target::kZip, 0, Anchor::kCentral, 1, kCdName + 6, 0},
                        {"zip_end_entries", kFlip, Target::kZip, 0, Anchor::kEndRecord, 0, kEndEntries, 0},
                        {"zip_end_size", kFlip, Target::kZip, 0, Anchor::kEndRecord, 0, kEndSize, 0},
                        {"zip_end_offset", kFlip, Target::kZip, 0, Anchor::kEndRecord, 0, kEndOffset, -1},
                    }});
  return groups;
}

// --- Running one case ---------------------------------------------------------------------

std::vector<std::string> Environment(const fs::path& dir) {
  return {"QLV_REGISTRY=" + (dir / "registry.reg").string(), "APPDATA=" + (dir / "appdata").string(),
          "TMPDIR=" + (dir / "tmp").string(), "HOME=" + dir.string(), "TZ=Europe/Berlin", "PATH=/usr/bin:/bin",
          "LC_ALL=C"};
}

void WriteRegistry(const fs::path& dir, const std::string& in, const std::string& out) {
  std::string text =
      "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\r\n";
  text += "\"qlvInFile\"=\"" + in + "\"\r\n\"qlvOutFile\"=\"" + out + "\"\r\n";
  std::ofstream(dir / "registry.reg", std::ios::binary) << text;
}

struct Conversion {
  ProcessResult result;
  fs::path blf;
  bool haveBlf = false;
  std::vector<std::string> frames;  // the CAN objects, without their times
};

// The program on the recording in dir (rec/rec.dli, or rec.zip?data/rec.dli).
Conversion Convert(const fs::path& dir, bool packed, uint64_t fileSizeLimit = 0,
            const std::vector<std::string>& env = {}) {
  fs::create_directories(dir / "tmp");
  const std::string in = packed ? (dir / "rec.zip").string() + "?data/rec.dli" : (dir / "rec" / "rec.dli").string();
  WriteRegistry(dir, in, (dir / "out").string());
  ProcessOptions options;
  options.workDir = dir;
  options.stdoutFile = dir / "console.txt";
  options.fileSizeLimit = fileSizeLimit;
  options.timeoutSeconds = kTimeoutSeconds;
  Conversion run;
  // Standard error too: the console of a terminal shows both (the trace
  // log's own complaints go there, and so would a sanitizer's report).
  run.result = RunProcess({"/bin/sh", "-c", "exec \"$0\" 2>&1", kProgram}, env.empty() ? Environment(dir) : env,
                          options);
  run.blf = dir / "out.blf";
  run.haveBlf = fs::exists(run.blf);
  return run;
}

// The objects python-can gives as frames.
const std::set<uint32_t> kFrameTypes = {BL_OBJ_TYPE_CAN_MESSAGE, BL_OBJ_TYPE_CAN_MESSAGE2, BL_OBJ_TYPE_CAN_FD_MESSAGE,
                                        BL_OBJ_TYPE_CAN_FD_MESSAGE_64, BL_OBJ_TYPE_CAN_ERROR_EXT};

// Reads the BLF file through our reader: all of it, with a header that
// counts every object; the CAN objects without their times.
void ReadBack(Conversion& run) {
  blfdump::BlfContents contents;
  std::string error;
  ASSERT_TRUE(blfdump::ReadBlf(run.blf.string(), contents, error)) << error;
  EXPECT_EQ(contents.statistics.mObjectCount, contents.objects.size());
  for (const blfdump::BlfObject& o : contents.objects) {
    if (kFrameTypes.count(o.type) != 0) run.frames.push_back(blfdump::ObjectTypeName(o.type) + " " + o.fields);
  }
}

// One python-can process reads every file; each must be read to its end
// with the number of CAN frames our reader found.
void ExpectPythonCanReads(const std::vector<std::pair<fs::path, size_t>>& files, const fs::path& dir) {
  if (files.empty()) return;
  const char* script =
      "import sys, can\n"
      "for p in sys.argv[1:]:\n"
      "    try:\n"
      "        print(p, sum(1 for _ in can.BLFReader(p)))\n"
      "    except Exception as e:\n"
      "        print(p, 'ERROR', type(e).__name__, e)\n";
  std::vector<std::string> args = {"/usr/bin/python3", "-c", script};
  for (const auto& f : files) args.push_back(f.first.string());
  ProcessOptions options;
  options.workDir = dir;
  options.stdoutFile = dir / "python-can.txt";
  const ProcessResult r = RunProcess(args, {"PATH=/usr/bin:/bin", "LC_ALL=C", "HOME=" + dir.string()}, options);
  ASSERT_TRUE(r.finished && r.exitCode == 0) << r.out;
  std::map<std::string, std::string> counts;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) counts[line.substr(0, blank)] = line.substr(blank + 1);
  }
  for (const auto& f : files) {
    EXPECT_EQ(counts[f.first.string()], std::to_string(f.second)) << "python-can reading " << f.first;
  }
}

// The offset a case names, in the file it names.
struct Place {
  fs::path file;
  uint64_t offset = 0;
};

size_t LineStart(const Bytes& text, int32_t line) {
  size_t at = 0;
  for (int32_t n = 0; n < line && at < text.size(); ++at)
    if (text[at] == '\n') ++n;
  return at;
}

// Central-directory entry `index` and the end record of a zip archive
// without comment.
uint64_t EndRecord(const Bytes& zip) { return zip.size() - 22; }
uint64_t CentralEntry(const Bytes& zip, int32_t index) {
  uint64_t at = LE32(zip, EndRecord(zip) + kEndOffset);
  for (int32_t i = 0; i < index; ++i)
    at += 46 + LE16(zip, at + 28) + LE16(zip, at + 30) + LE16(zip, at + 32);  // name, extra field, comment
  return at;
}

Place Locate(const Recording& rec, const fs::path& dir, const Damage& d) {
  Place p;
  switch (d.target) {
    case Target::kInfo: p.file = dir / "rec" / "rec.dli"; break;
    case Target::kIndex: p.file = dir / "rec" / "rec.dlm"; break;
    case Target::kPart: p.file = dir / "rec" / rec.partNames[d.part]; break;
    case Target::kZip: p.file = dir / "rec.zip"; break;
  }
  const Bytes data = ReadAll(p.file);
  int64_t base = 0;
  switch (d.anchor) {
    case Anchor::kStart: base = 0; break;
    case Anchor::kEnd: base = static_cast<int64_t>(data.size()); break;
    case Anchor::kMessage:
    case Anchor::kPiece: {
      const uint32_t message = d.anchor == Anchor::kMessage ? static_cast<uint32_t>(d.index) : kFragmented;
      const Record& r = (&rec.FirstRecordOf(message))[d.anchor == Anchor::kPiece ? d.index : 0];
      p.file = dir / "rec" / rec.partNames[r.part];
      base = static_cast<int64_t>(r.offset);
      break;
    }
    case Anchor::kLine: base = static_cast<int64_t>(LineStart(data, d.index)); break;
    case Anchor::kCentral: base = static_cast<int64_t>(CentralEntry(data, d.index)); break;
    case Anchor::kEndRecord: base = static_cast<int64_t>(EndRecord(data)); break;
  }
  p.offset = static_cast<uint64_t>(base + d.delta);
  return p;
}

// The messages that lie wholly before the damage.
uint32_t IntactMessages(const Recording& rec, const Damage& d, const Place& place) {
  if (d.target != Target::kPart) return 0;
  uint32_t part = 0;
  while (part < kParts && place.file.filename() != rec.partNames[part]) ++part;
  for (const Record& r : rec.records) {
    if (r.part > part || (r.part == part && r.offset + r.size > place.offset)) return r.message;
  }
  return kMessages;
}

bool Damaged(const Place& p, Kind kind) {
  if (kind == Kind::kCut) return recgen::TruncateFile(p.file, p.offset);
  const Bytes data = ReadAll(p.file);
  if (p.offset >= data.size()) return false;
  return recgen::PatchBytes(p.file, p.offset, Bytes{static_cast<uint8_t>(data[p.offset] ^ 0xFF)});
}

bool Pack(const Recording& rec, const fs::path& dir) {
  std::vector<std::pair<std::string, fs::path>> members;
  for (const fs::path& f : rec.files) members.emplace_back("data/" + f.filename().string(), dir / "rec" / f.filename());
  if (!recgen::PackZip(dir / "rec.zip", members)) return false;
  fs::remove_all(dir / "rec");
  return true;
}

bool HasSkippedLine(const std::string& console) {
  const size_t at = console.find(kSkipped);
  return at != std::string::npos && console.find(kSkippedEnd, at) != std::string::npos;
}

// The damaged places the console reports (0 without the line).
int SkippedPlaces(const std::string& console) {
  if (!HasSkippedLine(console)) return 0;
  return std::atoi(console.c_str() + console.find(kSkipped) + std::strlen(kSkipped));
}

// The undamaged conversion of the recording in root/pristine: one CAN
// object per message, in order.
void ConvertUndamaged(const fs::path& root, const Recording& rec, bool packed, Conversion& reference) {
  const fs::path good = root / "undamaged";
  fs::create_directories(good);
  fs::copy(root / "pristine", good / "rec");
  if (packed) {
    ASSERT_TRUE(Pack(rec, good));
  }
  reference = Convert(good, packed);
  ASSERT_TRUE(reference.result.finished && reference.result.exitCode == 0) << reference.result.out;
  ReadBack(reference);
  ASSERT_EQ(reference.frames.size(), kMessages);
}

class DamagedRecordingTest : public ::testing::TestWithParam<Group> {};

TEST_P(DamagedRecordingTest, ProgramEndsWithTheTablesResult) {
  const Group& group = GetParam();
  const fs::path root = fs::temp_directory_path() / ("damaged_" + std::string(group.name));
  fs::remove_all(root);
  Recording rec;
  WriteRecording(root / "pristine", rec);
  ASSERT_FALSE(HasFatalFailure());

  Conversion reference;
  ConvertUndamaged(root, rec, group.packed, reference);
  ASSERT_FALSE(HasFatalFailure());

  std::vector<std::pair<fs::path, size_t>> forPython = {{reference.blf, reference.frames.size()}};
  for (size_t n = 0; n < group.cases.size(); ++n) {
    const Damage& d = group.cases[n];
    SCOPED_TRACE(d.name);
    const fs::path dir = root / d.name;
    fs::create_directories(dir);
    fs::copy(root / "pristine", dir / "rec");
    Place place;
    if (d.target != Target::kZip) {
      place = Locate(rec, dir, d);
      ASSERT_TRUE(Damaged(place, d.kind));
    }
    if (group.packed) {
      ASSERT_TRUE(Pack(rec, dir));
    }
    if (d.target == Target::kZip) {
      place = Locate(rec, dir, d);
      ASSERT_TRUE(Damaged(place, d.kind));
    }
    const uint32_t intact = IntactMessages(rec, d, place);

    Conversion run = Convert(dir, group.packed);
    const std::string& console = run.result.out;
    ASSERT_TRUE(run.result.finished) << "crashed or hanging:\n" << console;
    EXPECT_EQ(run.result.exitCode, d.exitCode & 0xFF) << console;
    if (group.packed) {
      EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "extracted files left behind";
    }
    EXPECT_FALSE(fs::exists(dir / "QLV_BLF_AdditionalInfo.dbc"));
    if (run.result.exitCode == 0) {
      EXPECT_NE(console.find("\nDone\n"), std::string::npos) << console;
      ASSERT_TRUE(run.haveBlf);
    } else {
      EXPECT_NE(console.find("\nError"), std::string::npos) << "no error line:\n" << console;
    }
    if (d.skipped >= 0) {
      EXPECT_EQ(SkippedPlaces(console), d.skipped) << console;
    }
    if (std::getenv("QLV_DAMAGE_TABLE") != nullptr) {
      std::printf("%-32s exit=%3d blf=%d skipped=%d intact=%2u\n", d.name.c_str(), run.result.exitCode,
                  run.haveBlf ? 1 : 0, HasSkippedLine(console) ? 1 : 0, intact);
    }
    if (!run.haveBlf) continue;
    ReadBack(run);
    forPython.emplace_back(run.blf, run.frames.size());

    // Every message before the damage, in order. After a complete run
    // that reported no damage, every message whose meaning stayed.
    const bool complete = run.result.exitCode == 0 && !HasSkippedLine(console);
    size_t at = 0;
    for (uint32_t m = 0; m < (complete ? kMessages : intact); ++m) {
      if (static_cast<int32_t>(m) == d.altered) continue;
      while (at < run.frames.size() && run.frames[at] != reference.frames[m]) ++at;
      ASSERT_LT(at, run.frames.size()) << "message " << m << (m < intact ? " before the damage" : "")
                                       << (complete ? " lost without a word: " : " is missing: ")
                                       << reference.frames[m] << "\n" << console;
    }
  }
  ExpectPythonCanReads(forPython, root);
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedRecordingTest, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<Group>& info) { return std::string(info.param.name); });

// The console names the data files the damaged places lie in, right after
// the "Skipped" line: each file with its places, in the order of the list
// (how many places one file can hold and how many files are named is the
// file set's to test).
TEST(DamagedRecordingProgramTest, ConsoleNamesTheDataFilesOfTheDamagedPlaces) {
  const fs::path root = fs::temp_directory_path() / "damaged_named_parts";
  fs::remove_all(root);
  Recording rec;
  WriteRecording(root / "rec", rec);
  ASSERT_FALSE(HasFatalFailure());
  // A sync word in parts 0, 2 and 3.
  for (const uint32_t message : {35u, 3u, 23u}) {
    const Record& r = rec.FirstRecordOf(message);
    ASSERT_TRUE(recgen::PatchBytes(root / "rec" / rec.partNames[r.part], r.offset, Bytes{0}));
  }
  const Conversion run = Convert(root, false);
  const std::string& console = run.result.out;
  ASSERT_TRUE(run.result.finished) << console;
  EXPECT_EQ(run.result.exitCode, 0) << console;
  const std::string expected = std::string("*\nEnd of File reached!\nSkipped 3") + kSkippedEnd + "*\n" +
                               "1 damaged place(s) in data file '" + (root / "rec" / rec.partNames[0]).string() +
                               "'\n1 damaged place(s) in data file '" + (root / "rec" / rec.partNames[2]).string() +
                               "'\n1 damaged place(s) in data file '" + (root / "rec" / rec.partNames[3]).string() +
                               "'\n\nClose...\nDone\n";
  EXPECT_TRUE(GlobMatch(expected.c_str(), console.c_str())) << "expected:\n" << expected << "\nactual:\n" << console;
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(root);
}

// A logger that lost its power leaves its last part with a head it never
// filled in, cut inside the message it was writing: the recording ends
// there. The console says so once with the bytes left out, reports no
// damaged place, and every message before converts.
TEST(DamagedRecordingProgramTest, StoppedLoggersLastPartEndsInsideAMessage) {
  const fs::path root = fs::temp_directory_path() / "damaged_stopped_logger";
  fs::remove_all(root);
  Recording rec;
  WriteRecording(root / "pristine", rec);
  ASSERT_FALSE(HasFatalFailure());
  Conversion reference;
  ConvertUndamaged(root, rec, false, reference);
  ASSERT_FALSE(HasFatalFailure());

  const fs::path dir = root / "stopped";
  fs::create_directories(dir);
  fs::copy(root / "pristine", dir / "rec");
  const Record& last = rec.FirstRecordOf(kMessages - 1);
  const fs::path part = dir / "rec" / rec.partNames[last.part];
  // As the logger opened it: no count, no size, the times where the part
  // before ended.
  const Bytes before = ReadAll(dir / "rec" / rec.partNames[last.part - 1]);
  const auto endTime = before.begin() + recgen::kHeadEndTime;
  Bytes times(endTime, endTime + 8);
  times.insert(times.end(), endTime, endTime + 8);
  ASSERT_TRUE(recgen::PatchBytes(part, recgen::kHeadMsgCount, Bytes(8, 0)));  // count and size
  ASSERT_TRUE(recgen::PatchBytes(part, recgen::kHeadStartTime, times));       // start and end time
  constexpr uint64_t kInto = 25;  // 5 bytes into the payload
  ASSERT_TRUE(recgen::TruncateFile(part, last.offset + kInto));

  Conversion run = Convert(dir, false);
  const std::string& console = run.result.out;
  ASSERT_TRUE(run.result.finished) << console;
  EXPECT_EQ(run.result.exitCode, 0) << console;
  const std::string expected = "*\nEnd of File reached!\nThe last data file '" + part.string() +
                               "' ends inside a message, which is not converted (" + std::to_string(kInto) +
                               " bytes)\n\nClose...\nDone\n";
  EXPECT_TRUE(GlobMatch(expected.c_str(), console.c_str())) << "expected:\n" << expected << "\nactual:\n" << console;
  EXPECT_FALSE(HasSkippedLine(console)) << console;
  ASSERT_TRUE(run.haveBlf);
  ReadBack(run);
  EXPECT_EQ(run.frames, std::vector<std::string>(reference.frames.begin(), reference.frames.end() - 1));
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(root);
}

// --- Damaged places in one large part ---------------------------------------------------

// A single-part recording of kLargeMessages CAN frames (36 bytes each with
// their heads, an index entry every 1000 messages, 1 ms apart) with damaged
// places written over it. Reading resumes at the first intact message
// behind each place: only the messages of the places are missing, nothing
// that only looks like a message comes out, and the console says how many
// places, bytes and messages.
constexpr uint32_t kLargeMessages = 100000;

enum class LargeKind {
  kNoise,       // bytes below 0x80: no sync word among them
  kSyncNoise,   // random bytes with a sync word every 8 bytes
  kFalseChain,  // three heads with the times of the messages they cover, leading to each other, then nowhere
  kCopy,        // the bytes of earlier messages (from `source`'s record, 12 bytes in): a cut copy
  kLengthBit,   // bit `length` of the message's length field flipped
  kHeadInsert,  // the head of message `source` inserted (the part grows)
  kZeros,
  kLength,      // the message's length field set to `length`
};

struct LargePlace {
  uint32_t message;  // the place begins at this message's head ...
  int64_t delta;     // ... moved by this many bytes
  uint64_t length;   // bytes (a bit for kLengthBit)
  LargeKind kind = LargeKind::kNoise;
  uint32_t source = 0;
};

struct LargeCase {
  const char* name;
  std::vector<LargePlace> places;
  const char* figures;  // what the console line gives after the places
  // The messages missing; none given: those whose head or payload a place covers.
  std::vector<uint32_t> lost = {};
  bool emptyHead = false;  // the writer never filled the part's head in
  // A line telling a count that differs from the index's, in place of the
  // "Skipped" line (figures then unused).
  const char* countLine = nullptr;
};

// Writes place p (seed: for its random bytes) into the part's bytes.
void WriteLargePlace(Bytes& data, const std::vector<uint64_t>& offsets, const LargePlace& p, uint32_t& seed) {
  auto random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  const uint64_t from = static_cast<uint64_t>(static_cast<int64_t>(offsets[p.message]) + p.delta);
  Bytes bytes;
  switch (p.kind) {
    case LargeKind::kNoise:
    case LargeKind::kSyncNoise:
      for (uint64_t k = 0; k < p.length; ++k) bytes.push_back(p.kind == LargeKind::kNoise ? random() & 0x7F : random());
      for (uint64_t k = 0; p.kind == LargeKind::kSyncNoise && k + 1 < p.length; k += 8) {
        bytes[k] = 0xFF;
        bytes[k + 1] = 0xF1;
      }
      break;
    case LargeKind::kFalseChain:
      for (uint32_t h = 0; h < 3; ++h) {
        const uint16_t len = h < 2 ? 10 : 5000;
        Bytes head(recgen::kGen2HeadSize, 0);
        head[0] = 0xFF;
        head[1] = 0xF1;
        const uint32_t id = payloads::MakeId(payloads::kGen2, InterfaceType::CAN, 1);
        const uint64_t ts = kT0 + (p.message + h) * kStep;
        for (int k = 0; k < 4; ++k) head[4 + k] = static_cast<uint8_t>(id >> (8 * k));
        for (int k = 0; k < 8; ++k) head[8 + k] = static_cast<uint8_t>(ts >> (8 * k));
        head[16] = static_cast<uint8_t>(len);
        head[17] = static_cast<uint8_t>(len >> 8);
        bytes.insert(bytes.end(), head.begin(), head.end());
        for (uint16_t k = 0; h < 2 && k < len; ++k) bytes.push_back(random());
      }
      break;
    case LargeKind::kCopy: {
      const auto src = data.begin() + static_cast<ptrdiff_t>(offsets[p.source] + 12);
      bytes.assign(src, src + static_cast<ptrdiff_t>(p.length));
      break;
    }
    case LargeKind::kLengthBit:
      data[from + kMsgLength + p.length / 8] ^= static_cast<uint8_t>(1u << (p.length % 8));
      return;
    case LargeKind::kHeadInsert: {
      const auto src = data.begin() + static_cast<ptrdiff_t>(offsets[p.source]);
      const Bytes head(src, src + recgen::kGen2HeadSize);
      data.insert(data.begin() + static_cast<ptrdiff_t>(from), head.begin(), head.end());
      return;
    }
    case LargeKind::kZeros:
      bytes.assign(p.length, 0);
      break;
    case LargeKind::kLength:
      data[from + 16] = static_cast<uint8_t>(p.length);
      data[from + 17] = static_cast<uint8_t>(p.length >> 8);
      return;
  }
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<ptrdiff_t>(from));
}

TEST(DamagedLargePartTest, EachDamagedPlaceCostsOnlyItsOwnMessages) {
  using K = LargeKind;
  const LargeCase cases[] = {
      // Three 64-byte places, each beginning at a message head.
      {"three_places", {{20000, 0, 64}, {50000, 0, 64}, {80000, 0, 64}},
       "216 bytes passed over, 6 messages missing."},
      // A place over message 30000, whose position the index holds: the
      // next entry tells the count.
      {"over_an_index_entry", {{29999, 0, 100}}, "108 bytes passed over, 3 messages missing."},
      // The last message of the part: the part's head tells the count.
      {"before_the_part_end", {{kLargeMessages - 1, 0, 2}}, "36 bytes passed over, 1 messages missing."},
      // Sync words in the noise start no message: their times are noise.
      {"sync_words_in_the_noise", {{20000, 0, 64, K::kSyncNoise}}, "72 bytes passed over, 2 messages missing."},
      // Three heads that look right (the times of the messages they cover)
      // and lead to each other, then into the middle of a message: no
      // place to resume. Message 30000, whose last payload bytes they
      // cover, holds the first of them: it is not whole.
      {"chained_false_heads", {{30000, 24, 0, K::kFalseChain}}, "108 bytes passed over, 3 messages missing.",
       {30000, 30001, 30002}},
      // 200 bytes of messages 30 s earlier, cut at both ends: their times
      // run back, and the cut end of the copy leads nowhere.
      {"cut_copy_of_earlier_messages", {{40000, 0, 200, K::kCopy, 10000}}, "216 bytes passed over, 6 messages missing.",
       {40000, 40001, 40002, 40003, 40004, 40005}},
      // A length 512 bytes too long: the heads it jumps over show it.
      {"flipped_bit_in_a_length", {{50000, 0, 9, K::kLengthBit}}, "36 bytes passed over, 1 messages missing.",
       {50000}},
      // A head of 50 s before inserted into a message's payload (every
      // index entry behind it is off by the head's size): the message is
      // not whole; nothing behind it is lost. The part's head tells the
      // count at its end.
      {"head_copied_into_a_message", {{60000, 20, 0, K::kHeadInsert, 10000}},
       "56 bytes passed over, 1 messages missing.", {60000}},
      // A length grown to end exactly on the head after next: the next
      // index entry counts one message more than the heads to it, and the
      // message's payload is the only one there that holds that one as a
      // chain to its end. It is the damaged place; the message it jumped
      // over is converted.
      {"length_grown_onto_a_later_head", {{50000, 0, 16 + 36, K::kLength}}, "36 bytes passed over, 1 messages missing.",
       {50000}},
      // Zeros in a part whose head the writer never filled in: not its end.
      {"zeros_in_a_part_without_head", {{70000, 0, 64, K::kZeros}}, "72 bytes passed over, 2 messages missing.",
       {70000, 70001}, true},
  };
  const fs::path root = fs::temp_directory_path() / "damaged_large_part";
  fs::remove_all(root);
  recgen::RecordingOptions opt;
  opt.folder = root / "pristine";
  opt.interfaces = {{0x80, "CAN_1"}};
  std::vector<uint64_t> offsets;  // of each message's record in the part file
  {
    recgen::RecordingWriter w(opt);
    const TypeId can = payloads::MakeId(payloads::kGen2, InterfaceType::CAN, 1);
    uint64_t offset = recgen::kPartHeadSize;
    for (uint32_t i = 0; i < kLargeMessages; ++i) {
      payloads::CanClassicFrame f;
      f.id = i;
      f.extended = true;
      for (uint8_t k = 0; k < 8; ++k) f.data.push_back(static_cast<uint8_t>(i >> (k % 4 * 8)));
      const Bytes payload = payloads::BuildCanClassic(f);
      ASSERT_TRUE(w.Add(can, 0, kT0 + i * kStep, payload));
      offsets.push_back(offset);
      offset += recgen::kGen2HeadSize + payload.size();
    }
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(w.PartNames().size(), 1u);
  }
  const fs::path good = root / "undamaged";
  fs::create_directories(good);
  fs::copy(opt.folder, good / "rec");
  Conversion reference = Convert(good, false);
  ASSERT_TRUE(reference.result.finished && reference.result.exitCode == 0) << reference.result.out;
  ReadBack(reference);
  ASSERT_EQ(reference.frames.size(), kLargeMessages);

  std::vector<std::pair<fs::path, size_t>> forPython;
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / c.name;
    fs::create_directories(dir);
    fs::copy(opt.folder, dir / "rec");
    const fs::path part = dir / "rec" / "rec_0000.dlf";
    // Random bytes different at every place.
    std::set<uint32_t> lost(c.lost.begin(), c.lost.end());
    uint32_t seed = 12345;
    Bytes data = ReadAll(part);
    for (const LargePlace& p : c.places) {
      WriteLargePlace(data, offsets, p, seed);
      const uint64_t from = static_cast<uint64_t>(static_cast<int64_t>(offsets[p.message]) + p.delta);
      for (uint32_t m = 0; m < kLargeMessages && c.lost.empty(); ++m) {
        // A message is lost when the place covers its head or its payload.
        const uint64_t end = m + 1 < kLargeMessages ? offsets[m + 1] : data.size();
        if (offsets[m] < from + p.length && end > from) lost.insert(m);
      }
    }
    if (c.emptyHead) std::fill(data.begin(), data.begin() + recgen::kPartHeadSize, uint8_t{0});
    std::ofstream(part, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    Conversion run = Convert(dir, false);
    const std::string& console = run.result.out;
    ASSERT_TRUE(run.result.finished) << console;
    EXPECT_EQ(run.result.exitCode, 0) << console;
    const std::string line = c.countLine != nullptr
                                 ? std::string(c.countLine)
                                 : "Skipped " + std::to_string(c.places.size()) + kSkippedEnd + c.figures;
    EXPECT_NE(console.find("\nEnd of File reached!\n" + line + "\n"), std::string::npos)
        << "no line \"" << line << "\" in:\n" << console;
    ASSERT_TRUE(run.haveBlf);
    ReadBack(run);
    // Every message but those of the places, in order; at least 99 %.
    std::vector<std::string> expected;
    for (uint32_t m = 0; m < kLargeMessages; ++m)
      if (lost.count(m) == 0) expected.push_back(reference.frames[m]);
    EXPECT_EQ(run.frames, expected);
    EXPECT_GE(run.frames.size() * 100, static_cast<size_t>(kLargeMessages) * 99);
    forPython.emplace_back(run.blf, run.frames.size());
  }
  ExpectPythonCanReads(forPython, root);
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(root);
}

// A part of more than 4 GiB, whose head's 32-bit size has wrapped: its
// real size counts (the figure and the progress), and the next part follows
// it. The part is a sparse file: its messages, then a hole of zeros that
// costs no disk, as a writer leaves room it did not fill; behind every
// message the head announces that is the part's end, no damaged place.
TEST(DamagedLargePartTest, PartOf4GiBAndMoreCountsItsRealSize) {
  const fs::path dir = fs::temp_directory_path() / "damaged_4gib_part";
  fs::remove_all(dir);
  recgen::RecordingOptions opt;
  opt.folder = dir / "rec";
  opt.interfaces = {{0x80, "CAN_1"}};
  opt.messages_per_part = kPerPart;
  const TypeId can = payloads::MakeId(payloads::kGen2, InterfaceType::CAN, 1);
  uint64_t part1Size = 0;
  {
    recgen::RecordingWriter w(opt);
    for (uint32_t i = 0; i < 2 * kPerPart; ++i) ASSERT_TRUE(w.Add(can, 0, kT0 + i * kStep, CanPayload(i)));
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(w.PartNames().size(), 2u);
    part1Size = fs::file_size(opt.folder / w.PartNames()[1]) - recgen::kPartHeadSize;
  }
  const fs::path part0 = opt.folder / "rec_0000.dlf";
  const uint64_t size0 = (uint64_t{1} << 32) + 123456;  // message area
  ASSERT_TRUE(recgen::TruncateFile(part0, recgen::kPartHeadSize + size0));
  ASSERT_TRUE(recgen::PatchLE32(part0, recgen::kHeadFileSize, static_cast<uint32_t>(size0)));
  ASSERT_TRUE(recgen::PatchLE64(opt.folder / "rec_0001.dlf", recgen::kHeadFileOffset, size0));
  Conversion run = Convert(dir, false);
  const std::string& console = run.result.out;
  ASSERT_TRUE(run.result.finished) << console;
  EXPECT_EQ(run.result.exitCode, 0) << console;
  const std::string maxBytes = "Max Bytes = " + std::to_string(size0 + part1Size) + " Bytes\n";
  EXPECT_NE(console.find(maxBytes), std::string::npos) << "no line \"" << maxBytes << "\" in:\n" << console;
  EXPECT_FALSE(HasSkippedLine(console)) << console;
  ASSERT_TRUE(run.haveBlf);
  ReadBack(run);
  EXPECT_EQ(run.frames.size(), 2 * kPerPart);
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(dir);
}

// --- The program's surroundings -----------------------------------------------------------

// The environment of dir with one variable replaced.
std::vector<std::string> EnvironmentWith(const fs::path& dir, const std::string& name, const fs::path& value) {
  std::vector<std::string> env = Environment(dir);
  for (std::string& e : env)
    if (e.rfind(name + "=", 0) == 0) e = name + "=" + value.string();
  return env;
}

// A line of the console (progress lines end in '\r') that matches pattern.
bool HasLine(const std::string& console, const std::string& pattern) {
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) {
    const size_t cr = line.rfind('\r');
    if (GlobMatch(pattern.c_str(), line.substr(cr == std::string::npos ? 0 : cr + 1).c_str())) return true;
  }
  return false;
}

void Touch(const fs::path& file) { std::ofstream(file, std::ios::binary) << "x"; }

TEST(DamagedSurroundingsTest, FailuresAroundTheProgramAreReportedWithTheirExitCode) {
  struct Surrounding {
    const char* name;
    bool packed;
    // Prepares the folder; answers the program's environment.
    std::vector<std::string> (*prepare)(const fs::path& dir);
    int exitCode;
    const char* line;  // a text the console must hold
    bool whole;        // a BLF file with every message
  };
  static const Surrounding cases[] = {
      // A link at the output's name is not followed: the BLF file is
      // written beside it and takes the name over (the link's target, here
      // a full device, is never written). A failing write is the failure
      // table's case (a file-size limit).
      {"output_name_is_a_link", false,
       [](const fs::path& dir) {
         fs::create_symlink("/dev/full", dir / "out.blf");
         return Environment(dir);
       },
       0, "Done", true},
      {"packed_output_name_is_a_link", true,
       [](const fs::path& dir) {
         fs::create_symlink("/dev/full", dir / "out.blf");
         return Environment(dir);
       },
       0, "Done", true},
      // A packed recording cannot be extracted: the connect fails. (No one
      // makes folders in /proc, whoever runs the test; a TMPDIR that is no
      // folder at all is passed over for /tmp.)
      {"temporary_folder_not_writable", true,
       [](const fs::path& dir) { return EnvironmentWith(dir, "TMPDIR", "/proc"); }, -1,
       "Error unpacking 'data/rec.dli' from '*': *temporary target directory *", false},
      // Without its trace log the program says so and converts all the same.
      {"application_data_not_creatable", false,
       [](const fs::path& dir) {
         Touch(dir / "file");
         return EnvironmentWith(dir, "APPDATA", dir / "file" / "appdata");
       },
       0, "Error * Creating LogFile-Event *", true},
  };
  const fs::path root = fs::temp_directory_path() / "damaged_surroundings";
  fs::remove_all(root);
  Recording rec;
  WriteRecording(root / "pristine", rec);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::pair<fs::path, size_t>> forPython;
  for (const Surrounding& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root / c.name;
    fs::create_directories(dir / "tmp");
    fs::copy(root / "pristine", dir / "rec");
    if (c.packed) {
      ASSERT_TRUE(Pack(rec, dir));
    }
    const std::vector<std::string> env = c.prepare(dir);
    Conversion run = Convert(dir, c.packed, 0, env);
    const std::string& console = run.result.out;
    ASSERT_TRUE(run.result.finished) << "crashed or hanging:\n" << console;
    EXPECT_EQ(run.result.exitCode, c.exitCode & 0xFF) << console;
    // Why a run failed is told on standard error.
    EXPECT_TRUE(HasLine(console + run.result.err, c.line))
        << "no line \"" << c.line << "\" in:\n" << console << run.result.err;
    EXPECT_EQ(console.find("\nDone\n") != std::string::npos, c.exitCode == 0) << console;
    EXPECT_FALSE(fs::exists(dir / "QLV_BLF_AdditionalInfo.dbc"));
    if (c.packed) {
      EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "extracted files left behind";
    }
    if (c.whole) {
      ReadBack(run);
      EXPECT_EQ(run.frames.size(), kMessages);
      forPython.emplace_back(run.blf, run.frames.size());
    }
  }
  ExpectPythonCanReads(forPython, root);
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(root);
}

// --- Intact recordings, whatever their timing ----------------------------------------------

// Recordings as loggers write them convert exactly: every message becomes
// its objects, no "Skipped" line, "Done". The format promises no time order:
// buses merged by arrival step back, LIN frames carry the time their frame
// began, a time sync sets the clock back, a bus idles for minutes, a part
// head stays as the writer wrote it on opening when the logger stopped, and
// payloads carry any bytes, the heads of other recordings included.

constexpr uint64_t kUs = 10;  // 100 ns
constexpr uint64_t kMs = 1000 * kUs;
constexpr uint64_t kSecond = 1000 * kMs;
constexpr uint64_t kMay1st = 1714557600ull * kSecond;  // 2024-05-01 12:00:00 in Berlin

enum class Source { kCan1, kCan2, kCanFd, kLin, kFlexRay, kGps, kText, kEthernet };

TypeId IdOf(Source k) {
  using payloads::kGen2;
  switch (k) {
    case Source::kCan1: return payloads::MakeId(kGen2, InterfaceType::CAN, 1);
    case Source::kCan2: return payloads::MakeId(kGen2, InterfaceType::CAN, 2);
    case Source::kCanFd: return payloads::MakeId(kGen2, InterfaceType::CAN, 1, SubKind::CanFd);
    case Source::kLin: return payloads::MakeId(kGen2, InterfaceType::LIN, 1);
    case Source::kFlexRay: return payloads::MakeId(kGen2, InterfaceType::FlexRay, 1);
    case Source::kGps: return payloads::MakeId(kGen2, InterfaceType::GPS, 1);
    case Source::kText: return payloads::MakeId(kGen2, InterfaceType::Debug, 1);
    case Source::kEthernet: return payloads::MakeId(kGen2, InterfaceType::Ethernet, 1);
  }
  return 0;
}

// The heads of a recording of this logger's kind, each with a CAN frame,
// times from ts on, step apart: what a payload may carry.
Bytes HeadsOfARecording(size_t count, uint64_t ts, uint64_t step) {
  Bytes out;
  for (size_t k = 0; k < count; ++k, ts += step) {
    const Bytes frame = CanPayload(static_cast<uint32_t>(k));
    Bytes head(recgen::kGen2HeadSize, 0);
    head[0] = 0xFF;
    head[1] = 0xF1;
    const uint32_t id = IdOf(k % 2 == 0 ? Source::kCan1 : Source::kCan2);
    for (int b = 0; b < 4; ++b) head[4 + b] = static_cast<uint8_t>(id >> (8 * b));
    for (int b = 0; b < 8; ++b) head[8 + b] = static_cast<uint8_t>(ts >> (8 * b));
    head[16] = static_cast<uint8_t>(frame.size());
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// One message in file order; a text with pieces > 1 is stored as a
// file-fragment set.
struct Stored {
  Source kind;
  uint64_t ts;
  Bytes payload;
  size_t pieces = 1;
};

// The traffic of a recording, in file order, with what the program makes of it.
class Traffic {
 public:
  uint64_t now = kMay1st;
  std::vector<Stored> stored;

  void Add(Source k, uint64_t ts) { stored.push_back({k, ts, Payload(k)}); }

  Bytes Payload(Source k) {
    const uint32_t n = static_cast<uint32_t>(stored.size());
    switch (k) {
      case Source::kCanFd: {
        payloads::CanFdFrame f;
        f.id = 0x2A0;
        f.brs = true;
        for (uint8_t b = 0; b < 16; ++b) f.data.push_back(static_cast<uint8_t>(n + b));
        return payloads::BuildCanFd(f);
      }
      case Source::kLin: {
        payloads::LinFrame f;
        f.id = static_cast<uint8_t>(n % 60);
        f.data = {static_cast<uint8_t>(n), 0xFF, 0xF1, 0xFF};
        return payloads::BuildLinFrame(f);
      }
      case Source::kFlexRay: {
        payloads::FlexRayFrame f;
        f.frameId = 5;
        f.cycle = static_cast<uint8_t>(n % 64);
        f.payload = {0xFF, 0xF1, static_cast<uint8_t>(n), 0x44};
        return payloads::BuildFlexRayFrame(f);
      }
      case Source::kGps:
        return payloads::BuildNmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
      case Source::kText: return payloads::BuildDebugText("debug text " + std::to_string(n));
      case Source::kEthernet: {
        // A frame of another logger's data sent over the network.
        payloads::EthFrame f;
        f.data = HeadsOfARecording(4 + n % 20, now, 300 * kUs);
        return payloads::BuildEthFrame(f);
      }
      default: return CanPayload(n);
    }
  }

  // Buses merged by arrival: each sends every period, and a message is
  // stored between min_delay and max_delay after its time (a fixed
  // sequence of delays), the file taking them in the order they arrived.
  struct Stream {
    Source kind;
    uint64_t period;
    uint64_t min_delay = 0;
    uint64_t max_delay = 2 * kMs;
  };
  void Merged(const std::vector<Stream>& streams, uint64_t duration) {
    struct Arrival {
      uint64_t at;
      uint64_t ts;
      Source kind;
    };
    std::vector<Arrival> arrivals;
    uint32_t spread = 0;
    for (const Stream& s : streams) {
      for (uint64_t t = now + s.period / 3; t < now + duration; t += s.period, spread = spread * 7 + 3) {
        arrivals.push_back({t + s.min_delay + spread % (s.max_delay - s.min_delay + 1), t, s.kind});
      }
    }
    std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    for (const Arrival& a : arrivals) Add(a.kind, a.ts);
    now += duration;
  }

  void Periodic(Source k, int count, uint64_t step) {
    for (int i = 0; i < count; ++i, now += step) Add(k, now);
  }
};

struct IntactRow {
  const char* name;
  void (*traffic)(Traffic&);
  std::map<uint32_t, size_t> objects;  // BLF object type: how many
  std::vector<size_t> breaks = {};     // a new part begins at these messages
  bool lastPartUnfinished = false;     // its head as the writer wrote it on opening
  const char* text = nullptr;          // the start of a text that must come out whole
};

// Writes the row's recording into dir/rec.
void WriteIntact(const fs::path& dir, const Traffic& t, const IntactRow& row) {
  recgen::RecordingOptions opt;
  opt.folder = dir / "rec";
  opt.interfaces = {{0x80, "CAN_1"},     {0x81, "CAN_2"}, {0x2A0, "CANFD_1"}, {0xB0, "LIN_1"},
                    {0x20, "FlexRay_1"}, {0x30, "Ethernet_1"}, {0x230, "GPS_1"}};
  recgen::RecordingWriter w(opt);
  uint64_t before = 0;  // the last time before the last part
  for (size_t i = 0; i < t.stored.size(); ++i) {
    const Stored& m = t.stored[i];
    if (std::find(row.breaks.begin(), row.breaks.end(), i) != row.breaks.end()) {
      ASSERT_TRUE(w.BreakPart());
      before = t.stored[i - 1].ts;
    }
    if (m.pieces > 1) {
      ASSERT_TRUE(w.AddFragmentSet(0, m.ts, IdOf(m.kind), 0xF5E7 + i, m.payload,
                                   (m.payload.size() + m.pieces - 1) / m.pieces));
    } else {
      ASSERT_TRUE(w.Add(IdOf(m.kind), 0, m.ts, m.payload));
    }
  }
  ASSERT_TRUE(w.Finish());
  ASSERT_EQ(w.PartNames().size(), row.breaks.size() + 1);
  if (row.lastPartUnfinished) {
    ASSERT_TRUE(recgen::WriteHeadAsOpened(opt.folder / w.PartNames().back(), before));
  }
}

// A line of the console that begins with prefix (progress lines end in '\r').
bool HasLineStarting(const std::string& console, const std::string& prefix) {
  return HasLine(console, prefix + "*");
}

// The rows of a timing loggers produce, each converted by the program: exit
// 0, "Done", no "Skipped" line, and each message its object.
TEST(IntactRecordingProgramTest, TimingOfRealLoggersConvertsEveryMessage) {
  const IntactRow rows[] = {
      {"wake_ups_controller_by_controller",
       // Two CAN buses waking every minute, 3 frames each, 0.5 ms apart,
       // written controller by controller: the second's frames begin
       // 1.5 ms before the first's last.
       [](Traffic& t) {
         for (int k = 0; k < 60; ++k, t.now += 60 * kSecond) {
           for (int f = 0; f < 3; ++f) t.Add(Source::kCan1, t.now + f * kMs / 2);
           for (int f = 0; f < 3; ++f) t.Add(Source::kCan2, t.now - kMs / 2 + f * kMs / 2);
         }
       },
       {{BL_OBJ_TYPE_CAN_MESSAGE, 360}}},
      {"lin_stamped_at_its_start_stored_late",
       [](Traffic& t) {
         t.Merged({{Source::kCan1, kMs, 0, 0}, {Source::kLin, 5 * kMs, 2 * kMs, 3 * kMs}}, 2 * kSecond);
       },
       {{BL_OBJ_TYPE_CAN_MESSAGE, 2000}, {BL_OBJ_TYPE_LIN_MESSAGE, 400}}},
      {"buses_merged_by_arrival",
       [](Traffic& t) {
         t.Merged({{Source::kCan1, kMs},
                   {Source::kCanFd, kMs},
                   {Source::kFlexRay, 1250 * kUs},
                   {Source::kLin, 5 * kMs, 2 * kMs, 3 * kMs},
                   {Source::kGps, 100 * kMs},
                   {Source::kText, 500 * kMs}},
                  kSecond);
       },
       {{BL_OBJ_TYPE_CAN_MESSAGE, 1000},
        {BL_OBJ_TYPE_CAN_FD_MESSAGE_64, 1000},
        {BL_OBJ_TYPE_FR_RCVMESSAGE_EX, 800},
        {BL_OBJ_TYPE_LIN_MESSAGE, 200},
        {BL_OBJ_TYPE_GPS_EVENT, 10}}},
      {"idle_5_min_then_two_buses_30_us_apart",
       [](Traffic& t) {
         t.Periodic(Source::kCan1, 50, 10 * kMs);
         t.now += 300 * kSecond;
         for (int k = 0; k < 50; ++k, t.now += 10 * kMs) {
           t.Add(Source::kCan1, t.now);
           t.Add(Source::kCan2, t.now - 30 * kUs);
         }
       },
       {{BL_OBJ_TYPE_CAN_MESSAGE, 150}}},
      {"clock_set_back_2_s_half_way",
       [](Traffic& t) {
         t.Periodic(Source::kCan1, 1500, kMs);
         t.now -= 2 * kSecond;
         t.Periodic(Source::kCan1, 1500, kMs);
       },
       {{BL_OBJ_TYPE_CAN_MESSAGE, 3000}}},
      {"second_message_older_than_the_first",
       [](Traffic& t) {
         t.Add(Source::kCan1, t.now);
         t.Add(Source::kCan2, t.now - 200 * kUs);
         t.now += kMs;
         t.Periodic(Source::kCan1, 99, kMs);
       },
       {{BL_OBJ_TYPE_CAN_MESSAGE, 101}}},
      {"unfinished_last_part_with_a_pause",
       [](Traffic& t) {
         t.Periodic(Source::kCan1, 250, 10 * kMs);
         t.now += 700 * kSecond;
         t.Periodic(Source::kCan1, 50, 10 * kMs);
       },
       {{BL_OBJ_TYPE_CAN_MESSAGE, 300}},
       {100, 200},
       true},
      {"ethernet_carrying_another_loggers_messages",
       [](Traffic& t) { t.Periodic(Source::kEthernet, 20, kMs); },
       {{BL_OBJ_TYPE_ETHERNET_FRAME, 20}}},
      {"text_in_fragments_holding_heads",
       // A debug text stamped 3 ms before it was stored, as a set of 3
       // pieces whose bytes hold 200 message heads.
       [](Traffic& t) {
         t.Periodic(Source::kCan1, 30, kMs);
         Bytes text = payloads::BuildDebugText("bus trace: ");
         const Bytes heads = HeadsOfARecording(200, t.now, 2 * kUs);
         text.insert(text.end(), heads.begin(), heads.end());
         t.stored.push_back({Source::kText, t.now - 3 * kMs, text, 3});
         t.Periodic(Source::kCan1, 30, kMs);
       },
       {{BL_OBJ_TYPE_CAN_MESSAGE, 60}},
       {},
       false,
       "bus trace: "},
  };
  const fs::path root = fs::temp_directory_path() / "intact_timing";
  fs::remove_all(root);
  for (const IntactRow& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path dir = root / row.name;
    Traffic t;
    row.traffic(t);
    WriteIntact(dir, t, row);
    ASSERT_FALSE(HasFatalFailure());
    Conversion run = Convert(dir, false);
    const std::string& console = run.result.out;
    ASSERT_TRUE(run.result.finished) << console;
    EXPECT_EQ(run.result.exitCode, 0) << console;
    EXPECT_NE(console.find("\nDone\n"), std::string::npos) << console;
    EXPECT_FALSE(HasLineStarting(console, "Skipped ")) << console;
    ASSERT_TRUE(run.haveBlf);
    blfdump::BlfContents contents;
    std::string error;
    ASSERT_TRUE(blfdump::ReadBlf(run.blf.string(), contents, error)) << error;
    const std::map<uint32_t, uint64_t> counts = blfdump::CountByType(contents.objects);
    for (const auto& [type, expected] : row.objects) {
      const auto it = counts.find(type);
      EXPECT_EQ(it == counts.end() ? 0 : it->second, expected) << blfdump::ObjectTypeName(type);
    }
    if (row.text != nullptr) {
      const bool found = std::any_of(contents.objects.begin(), contents.objects.end(), [&](const blfdump::BlfObject& o) {
        return o.type == BL_OBJ_TYPE_ENV_STRING && o.fields.find(row.text) != std::string::npos;
      });
      EXPECT_TRUE(found) << "the text is missing";
    }
  }
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(root);
}

// A recording of 10 parts whose info file lists only the first 2, beside the
// index of all 10: the index is not refused (it is no larger than the
// measurement needs), and the parts listed convert whole.
TEST(IntactRecordingProgramTest, InfoFileListingTheFirstPartsKeepsTheIndex) {
  const fs::path dir = fs::temp_directory_path() / "intact_first_parts_listed";
  fs::remove_all(dir);
  recgen::RecordingOptions opt;
  opt.folder = dir / "rec";
  opt.interfaces = {{0x80, "CAN_1"}};
  opt.messages_per_part = 5000;
  opt.override_data_files = true;
  opt.data_files = {"rec_0000.dlf", "rec_0001.dlf"};
  {
    recgen::RecordingWriter w(opt);
    const TypeId can = IdOf(Source::kCan1);
    for (uint32_t i = 0; i < 50000; ++i) ASSERT_TRUE(w.Add(can, 0, kMay1st + i * kMs, CanPayload(i % 1000)));
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(w.IndexEntries().size(), 50u);
  }
  Conversion run = Convert(dir, false);
  const std::string& console = run.result.out;  // standard error too
  ASSERT_TRUE(run.result.finished) << console;
  EXPECT_EQ(run.result.exitCode, 0) << console;
  EXPECT_NE(console.find("\nDone\n"), std::string::npos) << console;
  EXPECT_FALSE(HasLine(console, "Index file '*' refused*")) << console;
  EXPECT_FALSE(HasLineStarting(console, "Skipped ")) << console;
  ASSERT_TRUE(run.haveBlf);
  ReadBack(run);
  EXPECT_EQ(run.frames.size(), 10000u);
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(dir);
}

// EndTime 0 in every part head (the writer did not fill it in) beside an
// index: the console's time span ends with the last message, not 1970.
TEST(IntactRecordingProgramTest, EndTimeZeroInTheHeadsShowsTheLastMessagesTime) {
  const fs::path dir = fs::temp_directory_path() / "intact_end_time_zero";
  fs::remove_all(dir);
  recgen::RecordingOptions opt;
  opt.folder = dir / "rec";
  opt.interfaces = {{0x80, "CAN_1"}};
  opt.messages_per_part = 1000;
  opt.zero_end_time = true;
  {
    recgen::RecordingWriter w(opt);
    for (uint32_t i = 0; i <= 2000; ++i) ASSERT_TRUE(w.Add(IdOf(Source::kCan1), 0, kMay1st + i * kMs, CanPayload(i)));
    ASSERT_TRUE(w.Finish());
  }
  Conversion run = Convert(dir, false);  // TZ=Europe/Berlin
  const std::string& console = run.result.out;
  ASSERT_TRUE(run.result.finished) << console;
  EXPECT_EQ(run.result.exitCode, 0) << console;
  EXPECT_TRUE(HasLine(console, "File time [2024-05-01 12:00:00 - 2024-05-01 12:00:02]")) << console;
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(dir);
}


// Runs the program on the recording in dir with its standard output into a
// pipe that holds one page and is full once the program has written
// `before` (the text it prints before it connects), so that its next line,
// "Start Reading File ...", waits until the pipe is read: the recording is
// connected and not a message read yet. Then `meanwhile` runs, and the
// pipe is read to its end. Standard error goes to a file.
ProcessResult ConvertPausedBeforeReading(const fs::path& dir, const std::string& before,
                                         const std::function<void()>& meanwhile) {
  ProcessResult result;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  const int room = ::fcntl(out[1], F_SETPIPE_SZ, 4096);
  const std::string filler(room > 0 && static_cast<size_t>(room) > before.size() ? room - before.size() : 0, '#');
  if (filler.empty() || ::write(out[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
    ADD_FAILURE() << "cannot prepare the pipe";
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  const std::vector<std::string> env = Environment(dir);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char* const argv[] = {const_cast<char*>(kProgram), nullptr};
  const std::string errPath = (dir / "stderr.txt").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(kProgram, argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The program waits when its main thread is in a write to standard output
  // (or, where the kernel does not show the call, in a pipe's write) and the
  // pipe holds all it had room for.
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stalled = std::to_string(SYS_write) + " 0x1 ";
  bool waiting = false;
  for (int tries = 0; tries < kTimeoutSeconds * 200 && !waiting; ++tries) {
    std::string call, wchan;
    std::getline(std::ifstream(proc + "/syscall"), call);
    std::getline(std::ifstream(proc + "/wchan"), wchan);
    int queued = 0;
    waiting = (call.rfind(stalled, 0) == 0 || wchan == "pipe_write") && ::ioctl(out[0], FIONREAD, &queued) == 0 &&
              queued == room;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(waiting) << "the program did not wait before reading";
  if (waiting) meanwhile();
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.finished = WIFEXITED(status);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = text.substr(std::min(filler.size(), text.size()));
  std::ifstream err(errPath, std::ios::binary);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Progress lines end in '\r'.
    const size_t cr = line.rfind('\r');
    lines.push_back(line.substr(cr == std::string::npos ? 0 : cr + 1));
  }
  return lines;
}

// 20 of 30 parts vanish after the recording was connected: the run goes on
// to "Done" and counts 20 damaged places. Standard error names every part
// that vanished, or the first 8 and then one line "and N more"; no line
// shows twice on standard output and standard error together.
TEST(IntactRecordingProgramTest, EveryVanishedPartIsNamedOnce) {
  const fs::path dir = fs::temp_directory_path() / "intact_vanished_parts";
  fs::remove_all(dir);
  fs::create_directories(dir / "tmp");
  recgen::RecordingOptions opt;
  opt.folder = dir / "rec";
  opt.interfaces = {{0x80, "CAN_1"}};
  opt.messages_per_part = 10;
  {
    recgen::RecordingWriter w(opt);
    for (uint32_t i = 0; i < 300; ++i) ASSERT_TRUE(w.Add(IdOf(Source::kCan1), 0, kMay1st + i * kMs, CanPayload(i)));
    ASSERT_TRUE(w.Finish());
    ASSERT_EQ(w.PartNames().size(), 30u);
  }
  // What the program prints before it connects: its banner and the names.
  const Conversion whole = Convert(dir, false);
  ASSERT_TRUE(whole.result.finished && whole.result.exitCode == 0) << whole.result.out;
  const size_t converting = whole.result.out.find("Converting Infile ");
  ASSERT_NE(converting, std::string::npos) << whole.result.out;
  const std::string before = whole.result.out.substr(0, whole.result.out.find('\n', converting) + 1);

  const ProcessResult run = ConvertPausedBeforeReading(dir, before, [&] {
    for (int p = 10; p < 30; ++p) {
      char name[32];
      std::snprintf(name, sizeof name, "rec_%04d.dlf", p);
      fs::remove(opt.folder / name);
    }
  });
  ASSERT_TRUE(run.finished) << run.out << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("\nDone\n"), std::string::npos) << run.out;
  EXPECT_TRUE(HasLine(run.out, "Skipped 20 damaged place(s) of the recording*")) << run.out;
  // Standard output names the first 8 of them as the data files of the
  // places, then how many more.
  std::string places;
  for (int p = 10; p < 18; ++p) {
    char name[32];
    std::snprintf(name, sizeof name, "rec_%04d.dlf", p);
    places += "1 damaged place(s) in data file '" + (opt.folder / name).string() + "'\n";
  }
  places += "and 12 more data files\n";
  EXPECT_NE(run.out.find("missing.\n" + places + "\n"), std::string::npos) << run.out;

  // The parts named on standard error, in order, and the line after the last.
  std::vector<int> named;
  std::string after;
  const std::vector<std::string> errLines = Lines(run.err);
  for (size_t k = 0; k < errLines.size(); ++k) {
    const size_t at = errLines[k].find("rec_00");
    if (at == std::string::npos || errLines[k].find(".dlf", at) != at + 8) continue;
    named.push_back(std::atoi(errLines[k].c_str() + at + 4));
    after = k + 1 < errLines.size() ? errLines[k + 1] : "";
  }
  std::vector<int> all;
  for (int p = 10; p < 30; ++p) all.push_back(p);
  const std::vector<int> first8(all.begin(), all.begin() + 8);
  const bool everyPart = named == all;
  const bool firstAndMore = named == first8 && after == "and 12 more" &&
                            std::count(errLines.begin(), errLines.end(), "and 12 more") == 1;
  EXPECT_TRUE(everyPart || firstAndMore) << "standard error:\n" << run.err;

  // No line twice: a reason told on both streams, or twice on one.
  std::vector<std::string> both = Lines(run.out);
  both.insert(both.end(), errLines.begin(), errLines.end());
  for (const std::string& line : errLines) {
    if (!line.empty()) {
      EXPECT_EQ(std::count(both.begin(), both.end(), line), 1) << "shown twice: " << line;
    }
  }
  if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(dir);
}

}  // namespace
}  // namespace qlv
