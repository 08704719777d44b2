// The converter program end to end. Recordings of both generations, written
// with the test-recording generator (several parts, plain, packed by our zip
// writer or as zip64 by Info-ZIP, one damaged), are converted by
// VarnelConverter run as a process with its own registry file,
// application-data folder, time zone and temporary folder. The BLF file is
// read back object by object through our BLF library and compared with the
// objects each message should become; the CAN frames are read once more by
// python-can and by tshark. Then the program's failure table: the console
// lines and exit codes without names, without a recording, without a
// writable output, and with a BLF file that cannot be written whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ConsoleMatch.h"
#include "ProcessRunner.h"
#include "binlog/binlog.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/StringHelpers.h"
#include "qlv/blfdump/BlfDump.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/EventPayloads.h"
#include "qlv/payloads/FurtherPayloads.h"
#include "qlv/payloads/Message.h"
#include "qlv/payloads/TextPayloads.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv {
namespace {

namespace fs = std::filesystem;
using app_test::GlobMatch;
using app_test::ExpectLinesMatch;
using app_test::ProcessOptions;
using app_test::ProcessResult;
using app_test::RunProcess;
using logger::connection::ConnectionType;
using payloads::AsEvent;
using payloads::Bytes;

constexpr const char* kProgram = QLV_CONVERTER_PROGRAM;
constexpr const char* kScripts = QLV_APP_TEST_SCRIPTS;
// The program and both foreign readers run in this zone: the BLF header
// keeps the local time of the log start, and every reader turns it back
// into an absolute time with the local zone.
constexpr const char* kTimeZone = "Europe/Berlin";
// 2023-11-14 22:13:20 UTC: whole milliseconds, as the header's start time
// keeps them.
constexpr uint64_t kT0 = 17000000000000000ull;
constexpr const char* kT0Local = "2023-11-14 23:13:20";
constexpr const char* kT0Asc = "Tue Nov 14 22:13:20 2023";
constexpr uint64_t kStep = 10000;  // 1 ms between messages

constexpr const char* kBanner = "VarnelConverter v1.0   [built with SDK v 2.4.4]\n\n";
constexpr const char* kRegistryError = "Error: In/Out file names not found in registry...\n";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// One test's folder with the program's surroundings: registry file,
// application-data folder, temporary folder.
class Workspace {
 public:
  explicit Workspace(const std::string& name) : dir_(fs::temp_directory_path() / ("app_" + name)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "tmp");
  }
  // QLV_APP_TEST_KEEP=1 keeps the folder for a look at what the program left.
  ~Workspace() {
    std::error_code ec;
    if (std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(dir_, ec);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

  const fs::path& Dir() const { return dir_; }
  fs::path Registry() const { return dir_ / "registry.reg"; }

  // The program's key with the values given (a value left out is missing);
  // withKey false writes a file without the key.
  void WriteRegistry(const std::optional<std::string>& in, const std::optional<std::string>& out,
                     bool withKey = true) const {
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    if (withKey) {
      text += "[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\r\n";
      if (in) text += "\"qlvInFile\"=\"" + Escape(*in) + "\"\r\n";
      if (out) text += "\"qlvOutFile\"=\"" + Escape(*out) + "\"\r\n";
    } else {
      text += "[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\OtherProgram]\r\n\"qlvInFile\"=\"x\"\r\n";
    }
    std::FILE* f = std::fopen(Registry().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  // VarnelConverter with this workspace as its world. A file-size limit
  // reaches the program with SIGXFSZ at its default action: the program
  // must turn it into a write failure itself.
  ProcessResult Convert(uint64_t fileSizeLimit = 0) const {
    ProcessOptions options;
    options.workDir = dir_;
    options.stdoutFile = dir_ / "console.txt";
    options.fileSizeLimit = fileSizeLimit;
    options.ignoreFileSizeSignal = false;
    return RunProcess({kProgram}, Environment(), options);
  }

  // Another program (a reader of the output), with the same time zone.
  ProcessResult Run(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.workDir = dir_;
    options.stdoutFile = dir_ / "reader.txt";
    return RunProcess(args, Environment(), options);
  }

 private:
  static std::string Escape(const std::string& value) {
    std::string out;
    for (char c : value) {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
    return out;
  }
  std::vector<std::string> Environment() const {
    return {"QLV_REGISTRY=" + Registry().string(), "APPDATA=" + (dir_ / "appdata").string(),
            "TMPDIR=" + (dir_ / "tmp").string(), "HOME=" + dir_.string(), std::string("TZ=") + kTimeZone,
            "PATH=/usr/bin:/bin", "LC_ALL=C"};
  }

  fs::path dir_;
};

// --- What a recording becomes -------------------------------------------------------------

// A CAN frame as the foreign readers see it.
struct Frame {
  uint64_t ts = 0;       // 100 ns since 1970
  uint32_t channel = 1;  // BLF channel
  uint32_t id = 0;       // without the extended bit
  bool extended = false;
  bool remote = false;
  bool fd = false;
  bool brs = false;
  bool esi = false;
  bool error = false;  // an error frame: no identifier, no data
  Bytes data;

  // python-can's letters (blf_frames_python_can.py).
  std::string Letters() const {
    std::string s;
    if (extended) s += 'x';
    if (remote) s += 'r';
    if (fd) s += 'f';
    if (brs) s += 'b';
    if (esi) s += 's';
    if (error) s += 'e';
    return s.empty() ? "-" : s;
  }
};

std::string Hex(const Bytes& data) { return blfdump::Hex(data.data(), data.size()); }

std::string EnvLine(const std::string& name, const std::string& value) {
  return "ENV_STRING " + name + "=" + blfdump::Escape(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

// A recording under construction, and what each message should become:
// the BLF objects (as blfdump lines without their time, which is added
// here) and the frame the foreign readers should see.
class Script {
 public:
  Script(recgen::RecordingWriter& w, ConnectionType gen, uint64_t perPart) : w_(w), gen_(gen), perPart_(perPart) {}

  TypeId Id(InterfaceType type, uint32_t instance = 1, int32_t sub = SubKind::None) const {
    return payloads::MakeId(gen_, type, instance, sub);
  }
  bool Gen1() const { return gen_ == ConnectionType::Generation_1; }

  // The next message, kStep after the one before (the first at kT0).
  void Msg(TypeId id, const Bytes& payload, std::vector<std::string> objects, uint32_t flags = 0,
           std::optional<Frame> frame = std::nullopt) {
    const uint64_t ts = kT0 + entries_.size() * kStep;
    ASSERT_TRUE(w_.Add(id, static_cast<uint8_t>(flags), ts, payload));
    if (frame) frame->ts = ts;
    const uint64_t part = perPart_ == 0 ? 0 : entries_.size() / perPart_;
    entries_.push_back({ts, part, std::move(objects), std::move(frame)});
  }

  // A classic frame on a CAN interface (or a frame of a CAN FD interface
  // without FD features) and its CAN_MESSAGE.
  void Classic(TypeId id, uint32_t channel, const payloads::CanClassicFrame& f, uint32_t msgFlags = 0,
               std::vector<std::string> before = {}) {
    // Generation-1 loggers do not record the direction.
    const uint32_t flags = (f.remote ? 0x80u : 0u) | (f.status.tx && !Gen1() ? 0x01u : 0u);
    const Bytes data = f.remote ? Bytes{} : Bytes(f.data.begin(), f.data.begin() + std::min<size_t>(f.data.size(), 8));
    before.push_back(Format("CAN_MESSAGE ch=%u flags=0x%02X dlc=%zu id=0x%X data=%s", channel, flags, data.size(),
                            f.id | (f.extended ? 0x80000000u : 0u), Hex(data).c_str()));
    Frame frame;
    frame.channel = channel;
    frame.id = f.id;
    frame.extended = f.extended;
    frame.remote = f.remote;
    frame.data = data;
    Msg(id, payloads::BuildCanClassic(f), std::move(before), msgFlags, frame);
  }

  // A CAN FD frame and its CAN_FD_MESSAGE_64.
  void Fd(TypeId id, uint32_t channel, const payloads::CanFdFrame& f) {
    const uint32_t length = static_cast<uint32_t>(f.data.size());
    const uint32_t flags = 0x0040u /* acknowledged */ | (f.edl ? 0x1000u : 0u) | (f.brs ? 0x2000u : 0u) |
                           (f.edl && f.esi ? 0x4000u : 0u);
    const uint32_t crc = f.crcWord ? (f.crc & 0x1FFFFF) : (f.crcPresent ? (f.crc & 0xFFFF) : 0);
    Frame frame;
    frame.channel = channel;
    frame.id = f.id;
    frame.extended = f.extended;
    frame.fd = true;
    frame.brs = f.brs;
    frame.esi = f.edl && f.esi;
    frame.data = f.data;
    Msg(id, payloads::BuildCanFd(f),
        {Format("CAN_FD_MESSAGE_64 ch=%u dlc=%u valid=%u id=0x%X flags=0x%X dir=0 crc=0x%X data=%s", channel,
                payloads::CanFdDlcOf(length), length, f.id | (f.extended ? 0x80000000u : 0u), flags, crc,
                Hex(f.data).c_str())},
        0, frame);
  }

  // The objects of the messages but the first one of part lostPart (-1:
  // none), each with its object time (nanoseconds since the first message).
  std::vector<std::string> Objects(int64_t lostPart) const {
    std::vector<std::string> out;
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& e = entries_[i];
      if (Lost(i, lostPart)) continue;
      for (const std::string& line : e.objects) {
        const size_t blank = line.find(' ');
        out.push_back(line.substr(0, blank) + " t=" + std::to_string((e.ts - kT0) * 100) +
                      (blank == std::string::npos ? "" : line.substr(blank)));
      }
    }
    return out;
  }
  std::vector<Frame> Frames(int64_t lostPart) const {
    std::vector<Frame> out;
    for (size_t i = 0; i < entries_.size(); ++i)
      if (!Lost(i, lostPart) && entries_[i].frame) out.push_back(*entries_[i].frame);
    return out;
  }
  // Object time of the last message read.
  uint64_t LastTime(int64_t lostPart) const {
    for (size_t i = entries_.size(); i-- > 0;)
      if (!Lost(i, lostPart)) return (entries_[i].ts - kT0) * 100;
    return 0;
  }
  uint64_t LastTs() const { return entries_.empty() ? kT0 : entries_.back().ts; }

 private:
  struct Entry {
    uint64_t ts;
    uint64_t part;
    std::vector<std::string> objects;
    std::optional<Frame> frame;
  };
  bool Lost(size_t i, int64_t lostPart) const {
    return static_cast<int64_t>(entries_[i].part) == lostPart && (i == 0 || entries_[i - 1].part != entries_[i].part);
  }
  recgen::RecordingWriter& w_;
  ConnectionType gen_;
  uint64_t perPart_;
  std::vector<Entry> entries_;
};

payloads::CanClassicFrame Classic(uint32_t id, Bytes data) {
  payloads::CanClassicFrame f;
  f.id = id;
  f.data = std::move(data);
  return f;
}

// Traffic both generations record: frames on two channels (standard,
// extended, remote, transmitted), an error frame, a frame after a queue
// overrun, a frame of a logger error, a kind that is not converted, and
// enough frames to fill several parts.
void AddCanTraffic(Script& s) {
  const TypeId can1 = s.Id(InterfaceType::CAN, 1);
  const TypeId can2 = s.Id(InterfaceType::CAN, 2);
  s.Classic(can1, 1, Classic(0x123, {1, 2, 3, 4, 5, 6, 7, 8}));
  payloads::CanClassicFrame remote = Classic(0x1ABCDE, {});
  remote.extended = true;
  remote.remote = true;
  remote.dlc = 0;
  s.Classic(can2, 2, remote);
  payloads::CanClassicFrame tx = Classic(0x7FF, {0xEE});
  tx.status.tx = true;
  s.Classic(can1, 1, tx);

  // An error frame reporting a CRC and a stuff error: CRC is tested first.
  payloads::CanClassicFrame error = Classic(0x100, {0x55});
  error.status.crcError = true;
  error.status.stuffError = true;
  Frame errorFrame;
  errorFrame.error = true;
  s.Msg(can1, payloads::BuildCanClassic(error), {"CAN_ERROR_EXT ch=1 flags=14 ecc=4 id=0x0"}, 0, errorFrame);
  // The first frame after a queue overrun, and a frame of a logger error.
  s.Classic(can2, 2, Classic(0x200, {9, 8, 7}), CLoggerMessage::kFlagOverrun,
            {EnvLine("QLV_Debug", "First valid message after queue was overrun"),
             "CAN_DRIVER_ERROR ch=2 tx=0 rx=1 code=101"});
  s.Msg(can1, payloads::BuildCanClassic(Classic(0x201, {1})),
        {EnvLine("QLV_Debug", "Client Error"), "CAN_DRIVER_ERROR ch=1 tx=0 rx=1 code=115"},
        CLoggerMessage::kFlagCorrupted);

  // Analog values are not converted: the first one leaves a note.
  const TypeId analog = s.Id(InterfaceType::Analog, 1);
  s.Msg(analog, payloads::BuildAnalog(1, {100, 200}), {EnvLine("QLV_Debug", "Ignored Message on Interface Analog_1")});
  s.Msg(analog, payloads::BuildAnalog(1, {300, 400}), {});

  for (uint32_t i = 0; i < 40; ++i) {
    const uint8_t b = static_cast<uint8_t>(i);
    s.Classic(i % 3 == 2 ? can2 : can1, i % 3 == 2 ? 2 : 1,
              Classic(0x300 + i, Bytes{b, static_cast<uint8_t>(b * 7), static_cast<uint8_t>(0xA0 ^ b), 0x42}));
  }
}

// Generation 1: system information as "IF_INFO" blocks of System instance
// 1 (evaluated by the receiver, handed to no filter; the end of the series
// announces the recorded configuration), start and stop texts, 4-byte
// event records.
void WriteGeneration1(Script& s) {
  const TypeId sys1 = s.Id(InterfaceType::System, 1);
  s.Msg(sys1, payloads::TextBytes("IF_INFO\nVersion 2\n1 of 1\nid 0x80\nname CAN_1\nbus_id 5\n"),
        {EnvLine("QLV_Debug", "Config Changed")});
  s.Msg(sys1, payloads::TextBytes("SYS_START\n"), {});
  s.Msg(s.Id(InterfaceType::Event, 1), payloads::BuildEventGen1(0x80, 1, 1), {"APP_TRIGGER ch=1 flags=0"});
  s.Msg(s.Id(InterfaceType::Debug, 1), payloads::BuildDebugText("debug text\n"),
        {EnvLine("QLV_IfDebug_1", "debug text\n")});
  AddCanTraffic(s);
  s.Msg(sys1, payloads::TextBytes("SYS_STOP\n"), {});
}

// Generation 2: recorded configuration in event messages (a system part and
// an event-interface part complete it), CAN FD frames, debug and system
// texts, an event-interface trigger.
void WriteGeneration2(Script& s) {
  auto config = [](uint32_t kind, const std::string& text) {
    Bytes b;
    payloads::PutBE32(b, kind);
    payloads::Append(b, text);
    return b;
  };
  // Configuration messages reach no slot of the writer: the first one
  // leaves a note, and their kind is switched off.
  s.Msg(AsEvent(s.Id(InterfaceType::System, 1)), config(1, ":version:sys_serial:string:undefined:123\n"),
        {EnvLine("QLV_Debug", "Ignored Message on Interface System_1")});
  s.Msg(AsEvent(s.Id(InterfaceType::Event, 1)), config(1, "|mode|uint32|undefined|3\n"),
        {EnvLine("QLV_Debug", "Config Changed")});

  const TypeId fd1 = s.Id(InterfaceType::CAN, 1, SubKind::CanFd);
  payloads::CanFdFrame brs;
  brs.id = 0x1ABCDE;
  brs.extended = true;
  brs.brs = true;
  brs.crcWord = true;
  brs.crc = 0x1A2B3;
  brs.data = Bytes(12, 0x3C);
  s.Fd(fd1, 1, brs);
  payloads::CanFdFrame esi;
  esi.id = 0x456;
  esi.esi = true;
  for (uint8_t i = 0; i < 20; ++i) esi.data.push_back(i);
  s.Fd(fd1, 1, esi);
  // A classic frame on the CAN FD interface stays a CAN_MESSAGE.
  payloads::CanFdFrame plain;
  plain.id = 0x457;
  plain.edl = false;
  plain.data = {0xAB, 0xCD};
  Frame frame;
  frame.id = 0x457;
  frame.data = plain.data;
  s.Msg(fd1, payloads::BuildCanFd(plain), {"CAN_MESSAGE ch=1 flags=0x00 dlc=2 id=0x457 data=ABCD"}, 0, frame);

  // A trigger (event type 1) that the event interface records about itself.
  payloads::EventClass1 trigger;
  trigger.interfaceId = s.Id(InterfaceType::Event, 1);
  trigger.data = payloads::EventData(1, 0);
  s.Msg(s.Id(InterfaceType::Event, 1), payloads::BuildEventClass1(trigger), {"APP_TRIGGER ch=1 flags=0"});
  s.Msg(s.Id(InterfaceType::Debug, 1), payloads::BuildDebugText("debug text\n"),
        {EnvLine("QLV_IfDebug_1", "debug text\n")});
  s.Msg(s.Id(InterfaceType::System, 2), payloads::BuildDebugText("system text\n"),
        {EnvLine("QLV_IfSystem_2", "system text\n")});
  AddCanTraffic(s);
}

enum class Packing { kNone, kZip, kZip64 };

struct Case {
  const char* name;
  int generation;
  Packing packing;
  bool damaged;  // part 1 loses its first message's sync word, and with it that message
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr uint64_t kPerPart = 20;

class ConverterRecordingTest : public ::testing::TestWithParam<Case> {};

// The start objects of a log: trigger, creation texts, "Log Started" and
// the receiver's own system-information text.
std::vector<std::string> StartObjects(const std::string& dataSource) {
  return {
      "APP_TRIGGER t=0 ch=1 flags=1",
      "ENV_STRING t=0 QLV_CreationInfo=@V:1.7",
      std::string("ENV_STRING t=0 QLV_CreationInfo=Created by App:'VarnelConverter' using QLV-Dll:'' Version:2.4.4 "
                  "build on '\"*\" \"*\"' using Vector-Binlog.dll:") +
          BLGetFileVersion(),
      "ENV_STRING t=0 QLV_CreationInfo=DataSrc:File=" + dataSource,
      std::string("ENV_STRING t=0 QLV_CreationInfo=DataCreated:") + kT0Asc + " GMT DataConverted:* GMT",
      "ENV_STRING t=0 QLV_Debug=Log Started",
      "ENV_STRING t=0 QLV_IfSystem_2=SYS_INFO\\nVersion 2\\n1 of 1\\nApplication VarnelConverter\\n"
      "SKD_Version 2.4.4\\nSDK_BuildDate \"*\" \"*\"\\nRawMsgProcessing 1.0\\n\\x00",
  };
}

// The frames python-can reads, as blf_frames_python_can.py prints them;
// times compared to the microsecond (a double of seconds since 1970).
void ExpectPythonCanFrames(const Workspace& ws, const fs::path& blf, const std::vector<Frame>& frames) {
  const ProcessResult r = ws.Run({"/usr/bin/python3", std::string(kScripts) + "/blf_frames_python_can.py", blf.string()});
  ASSERT_TRUE(r.finished && r.exitCode == 0) << "python-can could not read " << blf << ":\n" << r.out;
  const std::vector<std::string> lines = SplitLines(r.out);
  ASSERT_EQ(lines.size(), frames.size()) << r.out;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("python-can frame " + std::to_string(i) + ": " + lines[i]);
    const Frame& f = frames[i];
    double seconds = 0;
    char rest[256] = {};
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %255[^\n]", &seconds, rest), 2);
    EXPECT_NEAR(seconds, static_cast<double>(f.ts) / 1e7, 2e-6);
    EXPECT_EQ(std::string(rest), Format("%u %X %s %s", f.channel - 1, f.id, f.Letters().c_str(), Hex(f.data).c_str()));
  }
}

// The frames tshark reads: interface "CAN-<channel>", identifier, data.
// Its BLF reader passes error frames over.
void ExpectTsharkFrames(const Workspace& ws, const fs::path& blf, const std::vector<Frame>& frames) {
  const ProcessResult r = ws.Run({"/usr/bin/tshark", "-r", blf.string(), "-T", "fields", "-E", "separator=;", "-e",
                                  "frame.time_epoch", "-e", "frame.interface_name", "-e", "can.id", "-e",
                                  "can.flags.xtd", "-e", "can.flags.rtr", "-e", "data.data"});
  ASSERT_TRUE(r.finished && r.exitCode == 0) << "tshark could not read " << blf << ":\n" << r.out;
  std::vector<std::string> lines;
  std::vector<std::string> times;
  for (const std::string& line : SplitLines(r.out)) {
    const size_t sep = line.find(';');
    times.push_back(line.substr(0, sep));
    lines.push_back(line.substr(sep + 1));
  }
  std::vector<std::string> expected;
  std::vector<uint64_t> expectedTimes;
  for (const Frame& f : frames) {
    if (f.error) continue;
    expectedTimes.push_back(f.ts);
    std::string data = Hex(f.data);
    for (char& c : data) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    expected.push_back(Format("CAN-%u;%u;%d;%d;%s", f.channel, f.id, f.extended ? 1 : 0, f.remote ? 1 : 0,
                              data.c_str()));
  }
  ExpectLinesMatch(lines, expected);
  for (size_t i = 0; i < times.size() && i < expectedTimes.size(); ++i) {
    EXPECT_NEAR(std::stod(times[i]), static_cast<double>(expectedTimes[i]) / 1e7, 2e-6) << "tshark frame " << i;
  }
}

TEST_P(ConverterRecordingTest, EveryMessageBecomesItsObjects) {
  const Case& c = GetParam();
  Workspace ws(c.name);
  const ConnectionType gen = c.generation == 1 ? ConnectionType::Generation_1 : ConnectionType::Generation_2;

  recgen::RecordingOptions opt;
  opt.folder = ws.Dir() / "rec";
  opt.generation = c.generation;
  opt.messages_per_part = kPerPart;
  opt.interfaces = {{0x80, "CAN_1"}, {0x81, "CAN_2"}};
  recgen::RecordingWriter writer(opt);
  Script script(writer, gen, kPerPart);
  if (c.generation == 1) {
    WriteGeneration1(script);
  } else {
    WriteGeneration2(script);
  }
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(writer.Finish());
  ASSERT_GE(writer.PartNames().size(), 3u);
  const int64_t lostPart = c.damaged ? 1 : -1;
  if (c.damaged) {
    ASSERT_TRUE(recgen::PatchBytes(opt.folder / writer.PartNames()[1], recgen::kPartHeadSize, Bytes{0}));
  }

  std::string input = (opt.folder / "rec.dli").string();
  std::string dataSource = input;
  if (c.packing == Packing::kZip) {
    ASSERT_TRUE(recgen::PackRecording(writer, ws.Dir() / "rec.zip", "data"));
    input = (ws.Dir() / "rec.zip").string() + "?data/rec.dli";
  } else if (c.packing == Packing::kZip64) {
    // Info-ZIP with zip64 records forced, though the archive is small.
    std::vector<std::string> args = {"/usr/bin/zip", "-q", "-j", "-fz", (ws.Dir() / "rec.zip").string()};
    for (const fs::path& file : writer.Files()) args.push_back(file.string());
    const ProcessResult zip = ws.Run(args);
    ASSERT_TRUE(zip.finished && zip.exitCode == 0) << "zip failed: " << zip.out;
    input = (ws.Dir() / "rec.zip").string() + "?rec.dli";
  }
  if (c.packing != Packing::kNone) {
    fs::remove_all(opt.folder);
    // The info file as extracted into the program's temporary folder.
    dataSource = (ws.Dir() / "tmp").string() + "/*rec.dli";
  }
  const std::string output = (ws.Dir() / "out").string();
  ws.WriteRegistry(input, output);

  const ProcessResult run = ws.Convert();
  ASSERT_TRUE(run.finished) << run.out;
  EXPECT_EQ(run.exitCode, 0) << run.out;
  // The damaged part is named as it was read: unpacked, under its path in
  // the program's temporary folder.
  const std::string damagedPart = c.packing == Packing::kNone
                                      ? (opt.folder / writer.PartNames()[1]).string()
                                      : (ws.Dir() / "tmp").string() + "/*" + writer.PartNames()[1];
  const std::string skipped =
      c.damaged ? "Skipped 1 damaged place(s) of the recording (read errors): * bytes passed over, 1 messages "
                  "missing.\n1 damaged place(s) in data file '" + damagedPart + "'\n"
                : "";
  const std::string console =
      std::string(kBanner) + "Converting Infile '" + input + "' and writing to '" + output + "' ...\n" +
      "\nStart Reading File ...\n" + Format("Max Bytes = %" PRIu64 " Bytes\n", writer.StreamBytes()) +
      Format("Max Msgs  = %" PRIu64 " Bytes\n", writer.MessageCount()) + "File time [" + kT0Local + " - " +
      kT0Local + "]\n*\nEnd of File reached!\n" + skipped + "\nClose...\nDone\n";
  EXPECT_TRUE(GlobMatch(console.c_str(), run.out.c_str())) << "expected:\n" << console << "\nactual:\n" << run.out;

  // The side file is gone, and so is everything extracted from an archive.
  EXPECT_FALSE(fs::exists(ws.Dir() / "QLV_BLF_AdditionalInfo.dbc"));
  EXPECT_TRUE(fs::is_empty(ws.Dir() / "tmp"));

  const fs::path blf = ws.Dir() / "out.blf";
  blfdump::BlfContents contents;
  std::string error;
  ASSERT_TRUE(blfdump::ReadBlf(blf.string(), contents, error)) << error;
  std::vector<std::string> actual;
  for (const auto& object : contents.objects) {
    EXPECT_EQ(object.objectFlags, 2u) << blfdump::Line(object);  // times in nanoseconds
    actual.push_back(blfdump::Line(object));
  }
  std::vector<std::string> expected = StartObjects(dataSource);
  for (std::string& line : script.Objects(lostPart)) expected.push_back(std::move(line));
  expected.push_back("APP_TRIGGER t=" + std::to_string(script.LastTime(lostPart)) + " ch=1 flags=2");
  ExpectLinesMatch(actual, expected);

  // The header: the local start time, and the compression the writer chose.
  const SYSTEMTIME& start = contents.statistics.mMeasurementStartTime;
  EXPECT_EQ(Format("%04u-%02u-%02u %02u:%02u:%02u.%03u", start.wYear, start.wMonth, start.wDay, start.wHour,
                   start.wMinute, start.wSecond, start.wMilliseconds),
            std::string(kT0Local) + ".000");
  EXPECT_EQ(contents.statistics.mObjectCount, contents.objects.size());

  const std::vector<Frame> frames = script.Frames(lostPart);
  ExpectPythonCanFrames(ws, blf, frames);
  ExpectTsharkFrames(ws, blf, frames);
}

const Case kCases[] = {
    {"gen1", 1, Packing::kNone, false},         {"gen1_zip", 1, Packing::kZip, false},
    {"gen2", 2, Packing::kNone, false},         {"gen2_zip", 2, Packing::kZip, false},
    {"gen2_zip64", 2, Packing::kZip64, false},  {"gen2_damaged", 2, Packing::kNone, true},
    {"gen2_damaged_zip", 2, Packing::kZip, true},
};
INSTANTIATE_TEST_SUITE_P(Recordings, ConverterRecordingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- Failure table ------------------------------------------------------------------------

// A small good recording in the workspace; its info file's path.
std::string WriteSmallRecording(const Workspace& ws, uint64_t messages = 5, bool randomData = false) {
  recgen::RecordingOptions opt;
  opt.folder = ws.Dir() / "rec";
  opt.interfaces = {{0x80, "CAN_1"}};
  recgen::RecordingWriter w(opt);
  uint32_t seed = 12345;
  for (uint64_t i = 0; i < messages; ++i) {
    Bytes data(8);
    for (uint8_t& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = randomData ? static_cast<uint8_t>(seed >> 24) : static_cast<uint8_t>(i);
    }
    EXPECT_TRUE(w.Add(payloads::MakeId(payloads::kGen2, InterfaceType::CAN), 0, kT0 + i * kStep,
                      payloads::BuildCanClassic(Classic(0x100 + (i & 0xFF), data))));
  }
  EXPECT_TRUE(w.Finish());
  return w.InfoPath().string();
}

// A recording of six messages in three parts of two (rec_0000.dlf ..
// rec_0002.dlf) in the workspace's "rec" folder; answers its info file.
std::string WriteThreeParts(const Workspace& ws) {
  recgen::RecordingOptions opt;
  opt.folder = ws.Dir() / "rec";
  opt.interfaces = {{0x80, "CAN_1"}};
  opt.messages_per_part = 2;
  recgen::RecordingWriter w(opt);
  for (uint64_t i = 0; i < 6; ++i) {
    EXPECT_TRUE(w.Add(payloads::MakeId(payloads::kGen2, InterfaceType::CAN), 0, kT0 + i * kStep,
                      payloads::BuildCanClassic(Classic(0x100, Bytes(8, static_cast<uint8_t>(i))))));
  }
  EXPECT_TRUE(w.Finish());
  return w.InfoPath().string();
}

// Replaces the first line `from` of a text file by `to` ("" removes it).
void ReplaceLine(const fs::path& file, const std::string& from, const std::string& to) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = text.find("\n" + from + "\n");
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at + 1, from.size() + 1, to.empty() ? std::string() : to + "\n");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

TEST(ConverterFailureTest, ConsoleLinesAndExitCodes) {
  struct FailureCase {
    const char* name;
    // Writes the registry (and files) and answers the console text after
    // the banner ('*' matches any text).
    std::string (*setUp)(const Workspace& ws);
    const char* absent;  // a file that must not exist afterwards (in the workspace), or null
    // Standard error: why, where known, and the trace log (a pattern).
    const char* err = "*Trace log: */appdata/qlv/VarnelConverter.log\n";
  };
  static const FailureCase cases[] = {
      {"no registry file", [](const Workspace&) { return std::string(kRegistryError); }, nullptr},
      {"no key",
       [](const Workspace& ws) {
         ws.WriteRegistry("in", "out", false);
         return std::string(kRegistryError);
       },
       nullptr},
      {"no values",
       [](const Workspace& ws) {
         ws.WriteRegistry(std::nullopt, std::nullopt);
         return std::string("InFile err = 0x2\nOutFile err = 0x2\n") + kRegistryError;
       },
       nullptr},
      {"no output name",
       [](const Workspace& ws) {
         ws.WriteRegistry((ws.Dir() / "rec.dli").string(), std::nullopt);
         return std::string("OutFile err = 0x2\n") + kRegistryError;
       },
       nullptr},
      {"no input name",
       [](const Workspace& ws) {
         ws.WriteRegistry(std::nullopt, (ws.Dir() / "out").string());
         return std::string("InFile err = 0x2\n") + kRegistryError;
       },
       nullptr},
      // 260 characters do not fit the name buffer with their terminator.
      {"input name too long",
       [](const Workspace& ws) {
         ws.WriteRegistry(std::string(260, 'a'), (ws.Dir() / "out").string());
         return std::string("InFile err = 0xEA\n") + kRegistryError;
       },
       nullptr},
      {"recording missing",
       [](const Workspace& ws) {
         const std::string in = (ws.Dir() / "missing.dli").string();
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return "Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                "Error 2 opening File " + in + " for Reading\n" +
                "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n";
       },
       nullptr},
      // A link planted at the trace log's name (here to a file that does
      // not exist yet) is not written through: the log stays off, the
      // console says so at once and the failure lines say why there is
      // no log. Nothing appears where the link points.
      {"trace log is a planted link",
       [](const Workspace& ws) {
         fs::create_directories(ws.Dir() / "appdata" / "qlv");
         fs::create_symlink(ws.Dir() / "victim", ws.Dir() / "appdata" / "qlv" / "VarnelConverter.log");
         const std::string in = (ws.Dir() / "missing.dli").string();
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return "Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                "Error 2 opening File " + in + " for Reading\n" +
                "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n";
       },
       "victim",
       "Logfile '*/appdata/qlv/VarnelConverter.log' refused: a symbolic link. Disabled Logfile!\n"
       "*Trace log: none (the trace log could not be opened: '*/appdata/qlv/VarnelConverter.log' refused: a "
       "symbolic link)\n"},
      {"archive member missing",
       [](const Workspace& ws) {
         WriteSmallRecording(ws);
         EXPECT_TRUE(recgen::PackZip(ws.Dir() / "rec.zip", {{"rec.dli", ws.Dir() / "rec" / "rec.dli"}}));
         const std::string in = (ws.Dir() / "rec.zip").string() + "?other.dli";
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         // The info file reader names the file it missed on the console.
         return "Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                "Error 2 opening File * for Reading\n" +
                "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n";
       },
       nullptr,
       "Cannot open info file 'other.dli' in archive '*/rec.zip': no such member\n"
       "Trace log: */appdata/qlv/VarnelConverter.log\n"},
      // An info file that lists no data file connects, but reading cannot
      // start without a first part.
      {"no data file listed",
       [](const Workspace& ws) {
         const std::string in = WriteSmallRecording(ws);
         std::ifstream info(in);
         std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
         const size_t files = text.find("<Files>\n");
         const size_t linked = text.find("<LinkedFiles>");
         EXPECT_NE(files, std::string::npos);
         EXPECT_NE(linked, std::string::npos);
         text.replace(files, linked - files, "<Files>\n\n");  // an empty line: the section is there
         std::ofstream(in, std::ios::trunc) << text;
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return "Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                "\nStart Reading File ...\nError Start Reading File! Error FileReader/Internal ''\n";
       },
       nullptr},
      // The writer cannot create its file, so the receiver cannot start;
      // standard error says which file and why.
      {"output folder missing",
       [](const Workspace& ws) {
         const std::string in = WriteSmallRecording(ws);
         const std::string out = (ws.Dir() / "nowhere" / "out").string();
         ws.WriteRegistry(in, out);
         return "Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                "\nStart Reading File ...\nError Start Reading File! Error FileReader/Internal ''\n";
       },
       "nowhere",
       "Cannot create the BLF file '*/nowhere/out.blf': No such file or directory\n"
       "Trace log: */appdata/qlv/VarnelConverter.log\n"},
      {"output folder is a file",
       [](const Workspace& ws) {
         const std::string in = WriteSmallRecording(ws);
         std::ofstream(ws.Dir() / "file") << "x";
         const std::string out = (ws.Dir() / "file" / "out").string();
         ws.WriteRegistry(in, out);
         return "Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                "\nStart Reading File ...\nError Start Reading File! Error FileReader/Internal ''\n";
       },
       nullptr,
       "Cannot create the BLF file '*/file/out.blf': Not a directory\n"
       "Trace log: */appdata/qlv/VarnelConverter.log\n"},
      // A folder at the output's name can never be replaced by the file.
      {"output name is a folder",
       [](const Workspace& ws) {
         const std::string in = WriteSmallRecording(ws);
         fs::create_directories(ws.Dir() / "folder.blf" / "inside");
         const std::string out = (ws.Dir() / "folder").string();
         ws.WriteRegistry(in, out);
         return "Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                "\nStart Reading File ...\nError Start Reading File! Error FileReader/Internal ''\n";
       },
       nullptr,
       "Cannot create the BLF file '*/folder.blf': Is a directory\n"
       "Trace log: */appdata/qlv/VarnelConverter.log\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(std::string("failure_") + c.name);
    ws.WriteRegistry(std::nullopt, std::nullopt);  // replaced or removed by the case
    fs::remove(ws.Registry());
    const std::string expected = kBanner + c.setUp(ws);
    // The result of an earlier run survives every failure untouched.
    const std::string earlier = "an earlier result";
    std::ofstream(ws.Dir() / "out.blf", std::ios::binary) << earlier;
    const ProcessResult run = ws.Convert();
    ASSERT_TRUE(run.finished) << "the program did not end (signal " << run.signal << "): " << run.out << run.err;
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(GlobMatch(expected.c_str(), run.out.c_str())) << "expected:\n" << expected << "\nactual:\n" << run.out;
    EXPECT_TRUE(GlobMatch(c.err, run.err.c_str())) << "expected:\n" << c.err << "\nactual:\n" << run.err;
    if (c.absent != nullptr) {
      EXPECT_FALSE(fs::exists(ws.Dir() / c.absent));
    }
    std::ifstream kept(ws.Dir() / "out.blf", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), earlier);
    for (const auto& entry : fs::directory_iterator(ws.Dir())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
    }
    EXPECT_TRUE(fs::is_empty(ws.Dir() / "tmp"));
    EXPECT_FALSE(fs::exists(ws.Dir() / "QLV_BLF_AdditionalInfo.dbc"));
  }
}

// A BLF file that cannot be written whole (here: a file-size limit, which
// the program meets with SIGXFSZ at its default action) is reported as
// incomplete with -1, not as done, as soon as the first write failed: the
// rest of the recording is not read, and standard error gives the system's
// reason. What was written before the failure is a readable file in the
// output's place; when not one object reached the file (the limit lies
// below the first container), the earlier output stays as it was and
// nothing is left beside it.
TEST(ConverterFailureTest, OutputThatCannotBeWrittenWholeIsReported) {
  struct Case {
    const char* what;
    uint64_t limit;
    bool objectsReachTheFile;
  };
  const Case cases[] = {
      {"limit after some containers", 1 << 20, true},
      {"limit below the first container", 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Workspace ws(std::string("write_failure_") + std::to_string(c.limit));
    const std::string in = WriteSmallRecording(ws, 200000, true);
    const std::string out = (ws.Dir() / "out").string();
    ws.WriteRegistry(in, out);
    const std::string earlier = "an earlier result";
    std::ofstream(out + ".blf", std::ios::binary) << earlier;
    const ProcessResult run = ws.Convert(c.limit);
    ASSERT_TRUE(run.finished) << "signal " << run.signal << ": " << run.out;
    EXPECT_EQ(run.exitCode, 255);
    const std::string tail = "\nClose...\nError: The BLF file '" + out + ".blf' is incomplete (* failed writes)!\n";
    EXPECT_TRUE(GlobMatch(("*" + tail).c_str(), run.out.c_str())) << run.out;
    EXPECT_EQ(run.out.find("End of File reached!"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Done"), std::string::npos);
    const std::string reason = "Cannot write the BLF file '" + out + ".blf': File too large\n";
    const std::string kept = "No object was written; '" + out + ".blf' was left as it was\n";
    const std::string err = reason + (c.objectsReachTheFile ? "" : kept) + "Trace log: *\n";
    EXPECT_TRUE(GlobMatch(err.c_str(), run.err.c_str())) << run.err;
    EXPECT_FALSE(fs::exists(ws.Dir() / "QLV_BLF_AdditionalInfo.dbc"));
    for (const auto& entry : fs::directory_iterator(ws.Dir())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
    }
    if (!c.objectsReachTheFile) {
      std::ifstream kept(out + ".blf", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), earlier);
      continue;
    }
    blfdump::BlfContents contents;
    std::string error;
    ASSERT_TRUE(blfdump::ReadBlf(out + ".blf", contents, error)) << error;
    EXPECT_LE(fs::file_size(out + ".blf"), c.limit);
    ASSERT_GT(contents.objects.size(), 1000u);
    EXPECT_LT(contents.objects.size(), 200000u);
    EXPECT_EQ(blfdump::Line(contents.objects.front()), "APP_TRIGGER t=0 ch=1 flags=1");
    EXPECT_EQ(contents.statistics.mObjectCount, contents.objects.size());
  }
}

// Inputs that cannot be read end the run at once with the console lines
// above, and the program names on standard error what it could not read and
// why. A FIFO (info file or registry file) would block a plain open for
// ever: the run ending at all shows that nothing waits for a writer.
TEST(ConverterFailureTest, UnreadableInputsEndAtOnceAndAreNamed) {
  struct InputCase {
    const char* name;
    // Sets up the workspace; answers the console text after the banner
    // ('*' matches any text) and a line standard error must hold (empty:
    // none checked).
    std::pair<std::string, std::string> (*setUp)(const Workspace& ws);
  };
  static const InputCase cases[] = {
      {"info file is a FIFO",
       [](const Workspace& ws) {
         const std::string in = (ws.Dir() / "fifo.dli").string();
         const std::string out = (ws.Dir() / "out").string();
         EXPECT_EQ(::mkfifo(in.c_str(), 0600), 0);
         ws.WriteRegistry(in, out);
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "Error 22 opening File " + in + " for Reading\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Cannot open info file '" + in + "': not a regular file (a FIFO)");
       }},
      // Refused by its size before a byte is read (sparse: the test writes
      // nothing), so it costs neither time nor memory.
      {"info file of 300 MB",
       [](const Workspace& ws) {
         const std::string in = (ws.Dir() / "huge.dli").string();
         const std::string out = (ws.Dir() / "out").string();
         std::ofstream(in) << "<Format-version>\n1.07\n<Interfaces>\n0x80=";
         fs::resize_file(in, 300000000);
         ws.WriteRegistry(in, out);
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "Error 27 opening File " + in + " for Reading\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Cannot read info file '" + in +
                                   "': 300000000 bytes, more than the 16777216 an info file may have");
       }},
      {"data part missing",
       [](const Workspace& ws) {
         const std::string in = WriteSmallRecording(ws);
         EXPECT_TRUE(fs::remove(ws.Dir() / "rec" / "rec_0000.dlf"));
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Cannot open data file '" + (ws.Dir() / "rec" / "rec_0000.dlf").string() +
                                   "': No such file or directory");
       }},
      // A part that cannot be a part, or a list of parts that cannot be
      // the recording: the line names the file and what is wrong with it.
      {"data part of 0 bytes",
       [](const Workspace& ws) {
         const std::string in = WriteThreeParts(ws);
         fs::resize_file(ws.Dir() / "rec" / "rec_0001.dlf", 0);
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Cannot read data file '" + (ws.Dir() / "rec" / "rec_0001.dlf").string() +
                                   "': 0 bytes, shorter than its 1024-byte head");
       }},
      {"data part cut inside its head",
       [](const Workspace& ws) {
         const std::string in = WriteSmallRecording(ws);
         fs::resize_file(ws.Dir() / "rec" / "rec_0000.dlf", 500);
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Cannot read data file '" + (ws.Dir() / "rec" / "rec_0000.dlf").string() +
                                   "': 500 bytes, shorter than its 1024-byte head");
       }},
      {"later data part with an empty head",
       [](const Workspace& ws) {
         const std::string in = WriteThreeParts(ws);
         EXPECT_TRUE(recgen::PatchBytes(ws.Dir() / "rec" / "rec_0002.dlf", 0, Bytes(1024, 0)));
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Cannot read data file '" + (ws.Dir() / "rec" / "rec_0002.dlf").string() +
                                   "': its head is empty, and only the first part's head may be");
       }},
      // A part that does not begin where the one before it ends: the gap
      // line names it on the console, the note names both parts.
      {"data part missing from the list",
       [](const Workspace& ws) {
         const std::string in = WriteThreeParts(ws);
         ReplaceLine(in, "rec_0001.dlf", "");
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         const std::string part = (ws.Dir() / "rec" / "rec_0002.dlf").string();
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "Error DLFile '" + part + "' Gap to prior (MsgCnt [0+2]->[4..])\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Data file '" + part + "' does not continue the part before it in the list ('" +
                                   (ws.Dir() / "rec" / "rec_0000.dlf").string() +
                                   "'): it begins at message 4, the part before ends at message 2");
       }},
      {"middle data part with a damaged head",
       [](const Workspace& ws) {
         const std::string in = WriteThreeParts(ws);
         EXPECT_TRUE(recgen::PatchBytes(ws.Dir() / "rec" / "rec_0001.dlf", recgen::kHeadMsgOffset, Bytes{0x82}));
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         const std::string part = (ws.Dir() / "rec" / "rec_0001.dlf").string();
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "Error DLFile '" + part + "' Gap to prior (MsgCnt [0+2]->[130..])\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Data file '" + part + "' does not continue the part before it in the list ('" +
                                   (ws.Dir() / "rec" / "rec_0000.dlf").string() +
                                   "'): it begins at message 130, the part before ends at message 2");
       }},
      {"data part name leaving the folder",
       [](const Workspace& ws) {
         const std::string in = WriteThreeParts(ws);
         ReplaceLine(in, "rec_0001.dlf", "../rec/rec_0001.dlf");
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "Error reading Data (Interface + BusIds + Files + LinkedFiles)\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Cannot read info file '" + in +
                                   "': data file name '../rec/rec_0001.dlf' refused: absolute or leaving the folder");
       }},
      // A name of blanks names no file of the recording.
      {"blank data part name",
       [](const Workspace& ws) {
         const std::string in = WriteThreeParts(ws);
         ReplaceLine(in, "rec_0001.dlf", " ");
         const std::string out = (ws.Dir() / "out").string();
         ws.WriteRegistry(in, out);
         return std::make_pair("Converting Infile '" + in + "' and writing to '" + out + "' ...\n" +
                                   "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n",
                               "Cannot open file '" + (ws.Dir() / "rec").string() + "/ ': No such file or directory");
       }},
      {"registry file is a FIFO",
       [](const Workspace& ws) {
         EXPECT_EQ(::mkfifo(ws.Registry().c_str(), 0600), 0);
         return std::make_pair(std::string(kRegistryError),
                               "registry file '" + ws.Registry().string() + "': not a regular file (a FIFO)");
       }},
      {"registry file malformed",
       [](const Workspace& ws) {
         std::ofstream(ws.Registry()) << "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Software]\nx\n";
         return std::make_pair(std::string(kRegistryError), "registry file '" + ws.Registry().string() +
                                                                 "': line 3: neither a key, a value nor a comment");
       }},
      {"input name too long",
       [](const Workspace& ws) {
         ws.WriteRegistry(std::string(300, 'a'), (ws.Dir() / "out").string());
         return std::make_pair("InFile err = 0xEA\n" + std::string(kRegistryError),
                               "qlvInFile in registry file '" + ws.Registry().string() +
                                   "' is 300 characters long; at most 259 fit");
       }},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(std::string("input_") + c.name);
    const auto [console, errorLine] = c.setUp(ws);
    const std::string expected = kBanner + console;
    const ProcessResult run = ws.Convert();
    ASSERT_TRUE(run.finished) << "the program did not end: " << run.out;
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_TRUE(GlobMatch(expected.c_str(), run.out.c_str()))
        << "expected:\n" << expected << "\nactual:\n" << run.out;
    if (!errorLine.empty()) {
      EXPECT_NE(run.err.find(errorLine + "\n"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(ws.Dir() / "out.blf"));
  }
}


// Under a tight address-space limit a large conversion ends within its time
// bound and says how: converted whole ("Done"), or the BLF file reported as
// incomplete and readable with what it holds, or a failure line at the
// start. The limits span those outcomes: around 30 MiB the library's
// buffers or its worker threads no longer fit, which once made every object
// retry its start (hours for this recording, without a line).
TEST(ConverterFailureTest, MemoryLimitEndsWithALine) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves far more address space than these limits";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer reserves far more address space than these limits";
#endif
#endif
  Workspace ws("memory_limit");
  constexpr uint64_t kMessages = 1000000;
  const std::string in = WriteSmallRecording(ws, kMessages, true);
  const std::string out = (ws.Dir() / "out").string();
  ws.WriteRegistry(in, out);
  const std::vector<std::string> env = {"QLV_REGISTRY=" + ws.Registry().string(),
                                        "APPDATA=" + (ws.Dir() / "appdata").string(),
                                        "TMPDIR=" + (ws.Dir() / "tmp").string(),
                                        "HOME=" + ws.Dir().string(),
                                        std::string("TZ=") + kTimeZone,
                                        "PATH=/usr/bin:/bin",
                                        "LC_ALL=C"};
  for (const uint64_t mib : {28u, 32u, 36u, 40u, 48u, 64u}) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    fs::remove(out + ".blf");
    ProcessOptions options;
    options.workDir = ws.Dir();
    options.stdoutFile = ws.Dir() / "console.txt";
    options.addressSpaceLimit = mib << 20;
    options.timeoutSeconds = 30;
    const ProcessResult run = RunProcess({kProgram}, env, options);
    ASSERT_TRUE(run.finished) << "no end within the bound:\n" << run.out;
    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    const std::string& last = lines.back();
    if (run.exitCode == 0) {
      EXPECT_EQ(last, "Done");
    } else {
      EXPECT_EQ(run.exitCode, 255);
      EXPECT_EQ(last.rfind("Error", 0), 0u) << run.out;
    }
    // Whatever the outcome, no temporary file is left beside the output.
    for (const auto& entry : fs::directory_iterator(ws.Dir())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
    }
    if (run.err.find("No object was written; '") != std::string::npos) {
      // The library could not take the first object: no output replaces
      // the earlier one (here: none).
      EXPECT_FALSE(fs::exists(out + ".blf"));
    } else if (last == "Done" ||
               GlobMatch("Error: The BLF file '*' is incomplete (* failed writes)!", last.c_str())) {
      blfdump::BlfContents contents;
      std::string error;
      ASSERT_TRUE(blfdump::ReadBlf(out + ".blf", contents, error)) << error;
      EXPECT_EQ(contents.statistics.mObjectCount, contents.objects.size());
      if (last == "Done") {
        EXPECT_GT(contents.objects.size(), kMessages);
      }
    }
  }
}
}  // namespace
}  // namespace qlv

namespace qlv {
namespace {

// Packed recordings as other tools write them, and archives that cannot be
// unpacked: member names with '\' convert; an input that is no zip archive
// and a data part that cannot be extracted are named with the reason on
// standard error, after the lines of the failed connect. Nothing is left in
// the temporary folder either way.
TEST(ConverterPackedInputTest, ForeignArchivesAndUnpackingFailures) {
  struct PackedCase {
    const char* name;
    // Writes the recording and the archive; answers the input name.
    std::string (*setUp)(const Workspace& ws);
    // The console after the "Converting" line ('*' matches any text);
    // "" for a conversion that must succeed.
    std::string (*expected)(const Workspace& ws, const std::string& in);
    // A line standard error must hold ('*' as above); "" for none.
    std::string (*errorLine)(const Workspace& ws);
  };
  static const PackedCase cases[] = {
      // Info-ZIP keeps '\' in a name on this system, as Windows tools write it.
      {"backslash member names",
       [](const Workspace& ws) {
         WriteSmallRecording(ws);
         std::vector<std::string> args = {"/usr/bin/zip", "-q", "-j", (ws.Dir() / "rec.zip").string()};
         fs::create_directories(ws.Dir() / "pack");
         for (const char* file : {"rec.dli", "rec_0000.dlf", "rec.dlm"}) {
           const fs::path packed = ws.Dir() / "pack" / (std::string("data\\") + file);
           fs::copy_file(ws.Dir() / "rec" / file, packed);
           args.push_back(packed.string());
         }
         const ProcessResult zip = ws.Run(args);
         EXPECT_TRUE(zip.finished && zip.exitCode == 0) << "zip failed: " << zip.out;
         return (ws.Dir() / "rec.zip").string() + "?data/rec.dli";
       },
       [](const Workspace&, const std::string&) { return std::string(); },
       [](const Workspace&) { return std::string(); }},
      {"not a zip archive",
       [](const Workspace& ws) {
         std::ofstream(ws.Dir() / "rec.zip") << "not an archive\n";
         return (ws.Dir() / "rec.zip").string() + "?rec.dli";
       },
       [](const Workspace&, const std::string& in) {
         return "Error 2 opening File " + in + " for Reading\n" +
                "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n";
       },
       [](const Workspace& ws) { return "'" + (ws.Dir() / "rec.zip").string() + "' is not a zip archive"; }},
      // The first member's data begins right after its fixed-size local
      // header; a flipped byte there breaks the data part alone.
      {"damaged data member",
       [](const Workspace& ws) {
         WriteSmallRecording(ws);
         const fs::path zip = ws.Dir() / "rec.zip";
         EXPECT_TRUE(recgen::PackZip(zip, {{"rec_0000.dlf", ws.Dir() / "rec" / "rec_0000.dlf"},
                                           {"rec.dli", ws.Dir() / "rec" / "rec.dli"},
                                           {"rec.dlm", ws.Dir() / "rec" / "rec.dlm"}}));
         std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
         f.seekg(300);
         const char byte = static_cast<char>(f.get() ^ 0x5A);
         f.seekp(300);
         f.put(byte);
         return zip.string() + "?rec.dli";
       },
       [](const Workspace&, const std::string&) {
         return std::string("*Error 6 (Invalid Filename/Content) connecting to Logger!\n\n");
       },
       [](const Workspace& ws) {
         return "Error unpacking 'rec_0000.dlf' from '" + (ws.Dir() / "rec.zip").string() + "': ZLib: *";
       }},
      // The index member cannot be unpacked: the line names it, not the
      // info file unpacked before it.
      {"damaged index member",
       [](const Workspace& ws) {
         WriteSmallRecording(ws);
         const fs::path zip = ws.Dir() / "rec.zip";
         EXPECT_TRUE(recgen::PackZip(zip, {{"data/rec.dlm", ws.Dir() / "rec" / "rec.dlm"},
                                           {"data/rec.dli", ws.Dir() / "rec" / "rec.dli"},
                                           {"data/rec_0000.dlf", ws.Dir() / "rec" / "rec_0000.dlf"}}));
         // The first member's data begins behind its local header, name and
         // extra field.
         std::fstream f(zip, std::ios::in | std::ios::out | std::ios::binary);
         uint8_t head[30] = {};
         f.read(reinterpret_cast<char*>(head), sizeof head);
         const std::streamoff data = 30 + (head[26] | head[27] << 8) + (head[28] | head[29] << 8);
         f.seekg(data);
         const char byte = static_cast<char>(f.get() ^ 0x5A);
         f.seekp(data);
         f.put(byte);
         return zip.string() + "?data/rec.dli";
       },
       [](const Workspace&, const std::string& in) {
         return "Error 2 opening File " + in + " for Reading\n" +
                "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n";
       },
       [](const Workspace& ws) {
         return "Error unpacking 'data/rec.DLM' from '" + (ws.Dir() / "rec.zip").string() + "': ZLib: *";
       }},
      // Members the archive lacks: the line names the member and the archive.
      {"info member in a folder the archive lacks",
       [](const Workspace& ws) {
         WriteSmallRecording(ws);
         EXPECT_TRUE(recgen::PackZip(ws.Dir() / "rec.zip", {{"rec.dli", ws.Dir() / "rec" / "rec.dli"}}));
         return (ws.Dir() / "rec.zip").string() + "?nope/rec.dli";
       },
       [](const Workspace&, const std::string& in) {
         return "Error 2 opening File " + in + " for Reading\n" +
                "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n";
       },
       [](const Workspace& ws) {
         return "Cannot open info file 'nope/rec.dli' in archive '" + (ws.Dir() / "rec.zip").string() +
                "': no such member";
       }},
      {"no member name after the '?'",
       [](const Workspace& ws) {
         WriteSmallRecording(ws);
         EXPECT_TRUE(recgen::PackZip(ws.Dir() / "rec.zip", {{"rec.dli", ws.Dir() / "rec" / "rec.dli"}}));
         return (ws.Dir() / "rec.zip").string() + "?";
       },
       [](const Workspace&, const std::string& in) {
         return "Error 2 opening File " + in + ".dli for Reading\n" +
                "\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n";
       },
       [](const Workspace& ws) {
         return "Cannot open info file in archive '" + (ws.Dir() / "rec.zip").string() +
                "': no member named after the '?'";
       }},
      {"data member missing",
       [](const Workspace& ws) {
         WriteSmallRecording(ws);
         EXPECT_TRUE(recgen::PackZip(ws.Dir() / "rec.zip", {{"data/rec.dli", ws.Dir() / "rec" / "rec.dli"},
                                                            {"data/rec.dlm", ws.Dir() / "rec" / "rec.dlm"}}));
         return (ws.Dir() / "rec.zip").string() + "?data/rec.dli";
       },
       [](const Workspace&, const std::string&) {
         return std::string("\nError 6 (Invalid Filename/Content) connecting to Logger!\n\n");
       },
       [](const Workspace& ws) {
         return "Cannot open data file 'data/rec_0000.dlf' in archive '" + (ws.Dir() / "rec.zip").string() +
                "': no such member";
       }},
  };
  for (const PackedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace ws(std::string("packed_") + c.name);
    const std::string in = c.setUp(ws);
    const std::string out = (ws.Dir() / "out").string();
    ws.WriteRegistry(in, out);
    const ProcessResult run = ws.Convert();
    ASSERT_TRUE(run.finished) << "the program did not end: " << run.out;
    const std::string converting = std::string(kBanner) + "Converting Infile '" + in + "' and writing to '" + out +
                                   "' ...\n";
    const std::string expected = c.expected(ws, in);
    if (expected.empty()) {
      EXPECT_EQ(run.exitCode, 0) << run.out;
      EXPECT_TRUE(GlobMatch((converting + "*\nDone\n").c_str(), run.out.c_str())) << run.out;
      EXPECT_TRUE(fs::exists(out + ".blf"));
    } else {
      EXPECT_EQ(run.exitCode, 255);
      EXPECT_TRUE(GlobMatch((converting + expected).c_str(), run.out.c_str()))
          << "expected:\n" << converting + expected << "\nactual:\n" << run.out;
      EXPECT_FALSE(fs::exists(out + ".blf"));
    }
    const std::string errorLine = c.errorLine(ws);
    if (!errorLine.empty()) {
      EXPECT_TRUE(GlobMatch(("*" + errorLine + "\n*").c_str(), run.err.c_str())) << errorLine << "\n" << run.err;
    }
    EXPECT_TRUE(fs::is_empty(ws.Dir() / "tmp")) << "left in the temporary folder";
  }
}

}  // namespace
}  // namespace qlv
