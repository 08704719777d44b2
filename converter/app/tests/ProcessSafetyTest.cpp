// The program's edges, run as a process: what it does to files that are not
// its own, how it ends when a signal stops it or its console goes away, two
// runs writing one output (or one folder) at once, what a killed run leaves
// and who removes it, outputs the folder cannot take. Whatever happens, the
// output is either an earlier result untouched or a whole BLF file (read by
// our library and by python-can), and nothing of the run is left behind: no
// temporary file beside the output, no side file, nothing in the temporary
// folder; only kill -9 leaves them, and the next run into that folder
// removes them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "ConsoleMatch.h"
#include "ProcessRunner.h"
#include "qlv/blfdump/BlfDump.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/Message.h"
#include "qlv/platform/PrivateFolders.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv {
namespace {

namespace fs = std::filesystem;
using app_test::GlobMatch;
using app_test::ProcessOptions;
using app_test::ProcessResult;
using app_test::RunProcess;

constexpr const char* kProgram = QLV_CONVERTER_PROGRAM;
constexpr const char* kIoProbe = QLV_IO_PROBE;
constexpr const char* kScripts = QLV_APP_TEST_SCRIPTS;
constexpr uint64_t kT0 = 17000000000000000ull;  // 2023-11-14 22:13:20 UTC
constexpr const char* kSideFile = "QLV_BLF_AdditionalInfo.dbc";
constexpr const char* kEarlier = "an earlier result";

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// A finished recording of `messages` classic CAN frames; `seed` makes its
// data its own. `perPart`: the messages of a part (0: one part).
std::unique_ptr<recgen::RecordingWriter> WriteRecording(const fs::path& folder, uint64_t messages, uint32_t seed,
                                                        uint64_t perPart = 0) {
  recgen::RecordingOptions opt;
  opt.folder = folder;
  opt.interfaces = {{0x80, "CAN_1"}};
  opt.messages_per_part = perPart;
  auto w = std::make_unique<recgen::RecordingWriter>(opt);
  for (uint64_t i = 0; i < messages; ++i) {
    payloads::CanClassicFrame f;
    f.id = 0x100 + (i & 0xFF);
    f.data.resize(8);
    for (uint8_t& b : f.data) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    EXPECT_TRUE(w->Add(payloads::MakeId(payloads::kGen2, InterfaceType::CAN), 0, kT0 + i * 10000,
                       payloads::BuildCanClassic(f)));
  }
  EXPECT_TRUE(w->Finish());
  return w;
}

// Its info file's path.
std::string InfoOf(const std::unique_ptr<recgen::RecordingWriter>& recording) {
  return recording->InfoPath().string();
}

// Such a recording packed into `<root>/rec.zip` under "data/": its name as
// the registry gives it ("<root>/rec.zip?data/rec.dli"), or "" when it
// could not be packed.
std::string WritePackedRecording(const fs::path& root, uint64_t messages, uint32_t seed, uint64_t perPart = 0) {
  const auto recording = WriteRecording(root / "packed", messages, seed, perPart);
  if (!recgen::PackRecording(*recording, root / "rec.zip", "data")) return {};
  return (root / "rec.zip").string() + "?data/rec.dli";
}

// One run's surroundings: registry file, application-data folder,
// temporary folder, console files, under `dir`.
struct Surroundings {
  fs::path dir;
  std::string output;  // without ".blf"
  // Settings of the I/O probe (probe/IoProbe.cpp), loaded into the program
  // when there are any.
  std::vector<std::string> probe;

  Surroundings(const fs::path& folder, const std::string& in, const std::string& out) : dir(folder), output(out) {
    fs::create_directories(dir / "tmp");
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_CURRENT_USER\\Software\\Kestrova\\7.0\\VarnelConverter]\r\n";
    text += "\"qlvInFile\"=\"" + in + "\"\r\n\"qlvOutFile\"=\"" + out + "\"\r\n";
    WriteText(dir / "registry.reg", text);
  }
  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {"QLV_REGISTRY=" + (dir / "registry.reg").string(),
                                    "APPDATA=" + (dir / "appdata").string(),
                                    "TMPDIR=" + (dir / "tmp").string(),
                                    "HOME=" + dir.string(),
                                    "TZ=Europe/Berlin",
                                    "PATH=/usr/bin:/bin",
                                    "LC_ALL=C"};
    if (!probe.empty()) {
      env.push_back(std::string("LD_PRELOAD=") + kIoProbe);
      // The sanitizers' runtime wants to come first; the probe only passes
      // calls on.
      env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
      env.insert(env.end(), probe.begin(), probe.end());
    }
    return env;
  }
  ProcessOptions Options() const {
    ProcessOptions options;
    options.workDir = dir;
    options.stdoutFile = dir / "console.txt";
    return options;
  }
  ProcessResult Convert(const ProcessOptions& options) const { return RunProcess({kProgram}, Environment(), options); }
  ProcessResult Convert() const { return Convert(Options()); }
};

// The CAN frames of a BLF file as our library reads them; -1 when it cannot
// be read whole or its header does not count its objects.
int64_t CanFrames(const fs::path& blf) {
  blfdump::BlfContents contents;
  std::string error;
  if (!blfdump::ReadBlf(blf.string(), contents, error)) return -1;
  if (contents.statistics.mObjectCount != contents.objects.size()) return -1;
  int64_t frames = 0;
  for (const auto& object : contents.objects) frames += object.type == BL_OBJ_TYPE_CAN_MESSAGE ? 1 : 0;
  return frames;
}

// The objects of a BLF file as its header counts them, when our library
// reads exactly that many; -1 otherwise.
int64_t Objects(const fs::path& blf) {
  blfdump::BlfContents contents;
  std::string error;
  if (!blfdump::ReadBlf(blf.string(), contents, error)) return -1;
  if (contents.statistics.mObjectCount != contents.objects.size()) return -1;
  return static_cast<int64_t>(contents.objects.size());
}

// python-can reads the file to its end: its frame count, or -1.
int64_t PythonCanFrames(const fs::path& blf) {
  ProcessOptions options;
  options.stdoutFile = blf.string() + ".python.txt";
  const ProcessResult r =
      RunProcess({"/usr/bin/python3", std::string(kScripts) + "/blf_frames_python_can.py", blf.string()},
                 {"PATH=/usr/bin:/bin", "LC_ALL=C", "TZ=Europe/Berlin"}, options);
  fs::remove(options.stdoutFile);
  fs::remove(options.stdoutFile.string() + ".err");
  if (!r.finished || r.exitCode != 0) return -1;
  int64_t lines = 0;
  for (char c : r.out) lines += c == '\n' ? 1 : 0;
  return lines;
}

// The console's line for a whole file that could not take the output's
// place.
std::string KeptWholeLine(const fs::path& output, int64_t objects, const std::string& kept) {
  return "Error: The BLF file '" + output.string() + "' could not be put in place; it is complete (" +
         std::to_string(objects) + " objects) and kept as '" + kept + "'\n";
}

// Names in a folder that a run may have left behind: temporary output
// files, the side file and the files it is written under.
std::vector<std::string> LeftBehind(const fs::path& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (GlobMatch((std::string(kSideFile) + "*").c_str(), name.c_str()) || GlobMatch("*.blf.*.tmp", name.c_str())) {
      left.push_back(name);
    }
  }
  return left;
}

// Whether a file holds more than `bytes`. A file that is gone by the time
// it is looked at (the start's probe file, a renamed output) holds nothing:
// the size of a failed look is no size.
bool HoldsMoreThan(const fs::path& file, uintmax_t bytes) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  return !ec && size > bytes;
}

// The temporary output being written in a folder, once it holds more than
// `bytes` (objects are being written); empty while there is none.
fs::path TemporaryOutput(const fs::path& folder, uintmax_t bytes) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (GlobMatch("*.blf.*.tmp", entry.path().filename().c_str()) && HoldsMoreThan(entry.path(), bytes)) {
      return entry.path();
    }
  }
  return {};
}

// Every file below a folder (the temporary folder must end up empty).
std::vector<std::string> Tree(const fs::path& folder) {
  std::vector<std::string> all;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) all.push_back(entry.path().string());
  return all;
}

// A console that holds the program at its first write past `head` bytes:
// a FIFO filled so that only that many fit. Release reads what the program
// writes until it closes its end (bounded, should it never) and puts a
// plain file at the FIFO's name for the runner; Printed is what the program
// printed, the fill left out.
class HeldConsole {
 public:
  HeldConsole(const fs::path& fifo, size_t head) : fifo_(fifo) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) return;
    reader_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const int capacity = reader_ >= 0 ? ::fcntl(reader_, F_SETPIPE_SZ, 4096) : -1;
    if (filler >= 0 && capacity > static_cast<int>(head)) {
      fill_.assign(static_cast<size_t>(capacity) - head, '#');
      ok_ = ::write(filler, fill_.data(), fill_.size()) == static_cast<ssize_t>(fill_.size());
    }
    if (filler >= 0) ::close(filler);
  }
  ~HeldConsole() {
    if (reader_ >= 0) ::close(reader_);
  }
  HeldConsole(const HeldConsole&) = delete;
  HeldConsole& operator=(const HeldConsole&) = delete;

  bool Ok() const { return ok_; }
  void Release() {
    char buffer[4096];
    for (int idle = 0; idle < 60000;) {
      const ssize_t n = ::read(reader_, buffer, sizeof buffer);
      if (n > 0) {
        seen_.append(buffer, static_cast<size_t>(n));
      } else if (n == 0) {
        break;  // the program closed its end
      } else {
        ++idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    const fs::path seen = fifo_.string() + ".seen";
    WriteText(seen, seen_);
    fs::rename(seen, fifo_);
  }
  bool FillIntact() const { return seen_.compare(0, fill_.size(), fill_) == 0; }
  std::string Printed() const { return seen_.size() >= fill_.size() ? seen_.substr(fill_.size()) : seen_; }

 private:
  fs::path fifo_;
  int reader_ = -1;
  std::string fill_;
  std::string seen_;
  bool ok_ = false;
};

// Whether the process a probe line "<what> <pid> <path>" in `log` names
// waits for its console and nothing else: its main thread is blocked
// writing into a pipe (a held console) and its other threads, and with
// them their work, have ended. False while there is no such line.
bool WaitsOnlyForItsConsole(const fs::path& log, const std::string& what) {
  const std::string text = ReadText(log);
  const size_t at = text.find(what + " ");
  if (at == std::string::npos) return false;
  const std::string proc = "/proc/" + std::to_string(std::strtol(text.c_str() + at + what.size() + 1, nullptr, 10));
  std::error_code ec;
  size_t threads = 0;
  for (auto it = fs::directory_iterator(proc + "/task", ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    ++threads;
  }
  return !ec && threads == 1 && ReadText(proc + "/wchan").find("pipe_write") != std::string::npos;
}

class ProcessSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = fs::temp_directory_path() / ("safety_" + std::string(info->name()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ec;
    if (!HasFailure() && std::getenv("QLV_APP_TEST_KEEP") == nullptr) fs::remove_all(root_, ec);
  }
  fs::path root_;
};

// --- Files that are not the program's ----------------------------------------------------

// Something already has the side file's name: it is neither written nor
// removed, and a link's target is not touched; the conversion goes on.
TEST_F(ProcessSafetyTest, SideFileNameTakenIsLeftAlone) {
  const std::string in = InfoOf(WriteRecording(root_ / "rec", 200, 1));
  struct Case {
    const char* name;
    bool link;  // a symbolic link to a file of the user's, or that file itself
  };
  for (const Case c : {Case{"link", true}, Case{"own_file", false}}) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / c.name;
    const Surroundings run(dir, in, (dir / "out").string());
    const fs::path precious = dir / "precious.txt";
    WriteText(precious, "the user's text\n");
    if (c.link) {
      fs::create_symlink(precious, dir / kSideFile);
    } else {
      WriteText(dir / kSideFile, "the user's text\n");
    }
    const ProcessResult r = run.Convert();
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadText(precious), "the user's text\n");
    if (c.link) {
      ASSERT_TRUE(fs::is_symlink(dir / kSideFile));
      EXPECT_EQ(fs::read_symlink(dir / kSideFile), precious);
    } else {
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir / kSideFile)));
      EXPECT_EQ(ReadText(dir / kSideFile), "the user's text\n");
    }
    EXPECT_EQ(CanFrames(dir / "out.blf"), 200);
    EXPECT_NE(r.out.find("The side file '" + (dir / kSideFile).string() +
                         "' is not written: something else has that name and is left as it is\n"),
              std::string::npos)
        << r.out;
  }
}

// Folders of unpacked recordings that killed runs left in the temporary
// folder are removed when the next run starts, also one that unpacks
// nothing. What tells a killed run's folder is its mark whose lock no one
// holds, never a name or a process id: a live run's folder stays although
// its name shows an id no process here has (as a run in another process
// namespace sharing the folder would), and so do the user's folders that
// merely look like ours (also empty ones, which others may enter: a folder
// of ours is private) and a link of the pattern.
TEST_F(ProcessSafetyTest, FoldersOfKilledRunsAreRemovedAtStart) {
  const auto packed = WriteRecording(root_ / "packed", 1000000, 5);
  ASSERT_TRUE(recgen::PackRecording(*packed, root_ / "rec.zip", "data"));
  fs::remove_all(root_ / "packed");
  const fs::path dir = root_ / "run";
  const fs::path tmp = dir / "tmp";
  // A run killed while it unpacks: its folder is made and marked.
  ProcessOptions options;
  {
    const Surroundings killedRun(dir, (root_ / "rec.zip").string() + "?data/rec.dli", (dir / "out").string());
    options = killedRun.Options();
    options.sendSignal = SIGKILL;
    options.sendWhen = [&tmp] {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(tmp, ec)) {
        if (HoldsMoreThan(entry.path() / ".qlv-owner", 0)) return true;
      }
      return false;
    };
    const ProcessResult r = killedRun.Convert(options);
    ASSERT_EQ(r.signal, SIGKILL) << r.out << r.err;
  }
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(tmp)) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u) << "the run ended before it was killed";
  const fs::path killed = left.front();
  const std::string killedId = killed.filename().string().substr(4, killed.filename().string().find('_', 4) - 4);

  // A live run's folder named with the same id, which no process has now.
  platform::MarkedFolder live;
  ASSERT_FALSE(live.Create(tmp.string(), "qlv_" + killedId + "_").empty());
  WriteText(fs::path(live.Path()) / "rec_0000.dlf", "being read");
  // The user's folders of a name like ours, with their contents.
  for (const char* name : {"qlv_2024_photos", "qlv_99995_backup"}) {
    fs::create_directories(tmp / name / "album");
    WriteText(tmp / name / "album" / "photo.jpg", "the user's photo");
  }
  const char* const kEmptyLookAlikes[] = {"qlv_2023_photos", "qlv_7_backup"};
  for (const char* name : kEmptyLookAlikes) {
    fs::create_directory(tmp / name);
    ASSERT_EQ(::chmod((tmp / name).c_str(), 0755), 0);
  }
  // A link of the pattern to a marked folder nobody holds.
  std::string elsewhere;
  {
    platform::MarkedFolder folder;
    elsewhere = folder.Create(root_.string(), "elsewhere_");
  }
  WriteText(fs::path(elsewhere) / "keep.txt", "the user's text\n");
  const fs::path link = tmp / ("qlv_" + killedId + "_g7H8i9");
  fs::create_directory_symlink(elsewhere, link);

  const std::string in = InfoOf(WriteRecording(root_ / "rec", 10, 4));
  const Surroundings run(dir, in, (dir / "out").string());
  const ProcessResult r = run.Convert();
  ASSERT_TRUE(r.finished) << r.out;
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(fs::exists(fs::symlink_status(killed)));
  EXPECT_EQ(ReadText(fs::path(live.Path()) / "rec_0000.dlf"), "being read");
  EXPECT_TRUE(live.Marked());
  for (const char* name : {"qlv_2024_photos", "qlv_99995_backup"}) {
    EXPECT_EQ(ReadText(tmp / name / "album" / "photo.jpg"), "the user's photo") << name;
  }
  for (const char* name : kEmptyLookAlikes) EXPECT_TRUE(fs::is_directory(tmp / name)) << name;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(fs::path(elsewhere) / "keep.txt"), "the user's text\n");
  EXPECT_TRUE(fs::exists(fs::path(elsewhere) / ".qlv-owner"));
}

// --- Signals ------------------------------------------------------------------------------

// A stop signal while the BLF file is written: reading stops, the file is
// closed whole with what was written and takes the output's place, the
// line says how much, nothing else is left, and the program ends by that
// signal.
TEST_F(ProcessSafetyTest, StopSignalWhileConvertingKeepsAWholeFile) {
  constexpr uint64_t kMessages = 3000000;
  const std::string in = InfoOf(WriteRecording(root_ / "rec", kMessages, 2));
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    const fs::path dir = root_ / ("sig" + std::to_string(sig));
    const Surroundings run(dir, in, (dir / "out").string());
    WriteText(dir / "out.blf", kEarlier);
    ProcessOptions options = run.Options();
    options.sendSignal = sig;
    // Once the temporary file holds a container: objects are written.
    options.sendWhen = [&dir] {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(dir, ec)) {
        if (GlobMatch("out.blf.*.tmp", entry.path().filename().c_str()) && HoldsMoreThan(entry.path(), 100000)) {
          return true;
        }
      }
      return false;
    };
    const ProcessResult r = run.Convert(options);
    EXPECT_EQ(r.signal, sig) << r.out << r.err;
    EXPECT_TRUE(GlobMatch("*\nInterrupted: * objects written to '*/out.blf'\n", r.out.c_str())) << r.out;
    EXPECT_EQ(r.out.find("Done"), std::string::npos);
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
    EXPECT_TRUE(Tree(dir / "tmp").empty());
    // The line counts the objects that reached the file.
    const size_t at = r.out.rfind("Interrupted: ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::strtoll(r.out.c_str() + at + 13, nullptr, 10), Objects(dir / "out.blf")) << r.out;
    const int64_t frames = CanFrames(dir / "out.blf");
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, static_cast<int64_t>(kMessages));
    EXPECT_EQ(PythonCanFrames(dir / "out.blf"), frames);
  }
}

// A stop signal while a packed recording is unpacked: nothing is converted,
// the unpacked files are removed, an earlier output stays as it was, and
// the console tells the stop, not the failed open it causes.
TEST_F(ProcessSafetyTest, StopSignalWhileUnpackingLeavesNothing) {
  const auto writer = WriteRecording(root_ / "rec", 3000000, 3);
  ASSERT_TRUE(recgen::PackRecording(*writer, root_ / "rec.zip", "data"));
  fs::remove_all(root_ / "rec");
  const fs::path dir = root_ / "run";
  const Surroundings run(dir, (root_ / "rec.zip").string() + "?data/rec.dli", (dir / "out").string());
  WriteText(dir / "out.blf", kEarlier);
  ProcessOptions options = run.Options();
  options.sendSignal = SIGTERM;
  // Once the extraction has begun to write into the temporary folder.
  options.sendWhen = [&dir] {
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(dir / "tmp", ec)) {
      if (entry.is_regular_file(ec)) return true;
    }
    return false;
  };
  const ProcessResult r = run.Convert(options);
  EXPECT_EQ(r.signal, SIGTERM) << r.out << r.err;
  EXPECT_TRUE(GlobMatch("*\nInterrupted: nothing written; '*/out.blf' left as it was\n", r.out.c_str())) << r.out;
  EXPECT_EQ(r.out.find("Start Reading File"), std::string::npos) << "the signal came after the unpacking:\n" << r.out;
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  EXPECT_EQ(ReadText(dir / "out.blf"), kEarlier);
  EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
  EXPECT_TRUE(Tree(dir / "tmp").empty()) << ::testing::PrintToString(Tree(dir / "tmp"));
}

// A stop signal at any step before the first message reached the file: the
// run reads no further, leaves an earlier output as it was and says so
// (not the failure the stop causes on its way), nothing of it stays, and
// it ends by that signal. The I/O probe raises the signal at each step
// itself, on the thread that takes it: the start's sweep of the temporary
// folder, the private folder and its marker made, the output's name
// checked, a dead run's temporary output and side file looked at, the
// output's file and the side file made. The console holds the program at
// its first line after reading started until the process is down to its
// main thread: a run that looked for the stop only later would have read
// the whole recording by then.
TEST_F(ProcessSafetyTest, StopSignalBeforeTheFirstObjectKeepsTheEarlierOutput) {
  // Parts too small for a read-ahead thread, which would live as long as
  // the recording is connected.
  constexpr uint64_t kMessages = 100000;
  constexpr uint64_t kPerPart = 20000;
  const std::string zip = WritePackedRecording(root_, kMessages, 26, kPerPart);
  ASSERT_FALSE(zip.empty());
  const std::string plain = InfoOf(WriteRecording(root_ / "rec", kMessages, 27, kPerPart));
  std::string banner;
  {
    const Surroundings first(root_ / "first", plain, (root_ / "first" / "out").string());
    const ProcessResult r = first.Convert();
    ASSERT_TRUE(r.finished && r.exitCode == 0) << r.out << r.err;
    banner = r.out.substr(0, r.out.find("Converting Infile"));
  }
  struct Step {
    const char* what;
    bool packed;
    std::vector<std::string> probe;  // where the probe raises the signal
    // What a dead run left for that step to look at: a file of this name
    // (empty) beside the output, or, for "tmp", a marked folder there.
    const char* left;
  };
  const Step steps[] = {
      {"sweep of the temporary folder", false, {"QLV_IO_PROBE_STOP_IN_SWEEP=.qlv-owner"}, "tmp"},
      {"private folder made", true, {"QLV_IO_PROBE_STOP_AFTER_CREATE=qlv_*"}, nullptr},
      {"its marker made", true, {"QLV_IO_PROBE_STOP_AFTER_CREATE=.qlv-owner"}, nullptr},
      {"output name checked", false, {"QLV_IO_PROBE_STOP_AFTER_CREATE=out.blf.*.tmp"}, nullptr},
      {"dead run's output looked at", false, {"QLV_IO_PROBE_STOP_IN_SWEEP=out.blf.*.tmp"},
       "out.blf.4242.0123456789abcdef.tmp"},
      {"output file made", false,
       {"QLV_IO_PROBE_STOP_AFTER_CREATE=out.blf.*.tmp", "QLV_IO_PROBE_STOP_AFTER_CREATE_NTH=2"}, nullptr},
      {"dead run's side file looked at", false, {"QLV_IO_PROBE_STOP_IN_SWEEP=QLV_BLF_AdditionalInfo.dbc.*"},
       "QLV_BLF_AdditionalInfo.dbc.0123456789abcdef.tmp"},
      {"side file made", false, {"QLV_IO_PROBE_STOP_AFTER_CREATE=QLV_BLF_AdditionalInfo.dbc*"}, nullptr},
  };
  for (const Step& step : steps) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(step.what) + ", signal " + std::to_string(sig));
      const fs::path dir = root_ / (std::to_string(&step - steps) + "_" + std::to_string(sig));
      const fs::path log = dir / "probe.log";
      const std::string in = step.packed ? zip : plain;
      Surroundings run(dir, in, (dir / "out").string());
      run.probe = step.probe;
      run.probe.push_back("QLV_IO_PROBE_STOP_SIGNAL=" + std::to_string(sig));
      run.probe.push_back("QLV_IO_PROBE_LOG=" + log.string());
      WriteText(dir / "out.blf", kEarlier);
      if (step.left != nullptr && std::string(step.left) == "tmp") {
        platform::MarkedFolder dead;
        ASSERT_FALSE(dead.Create((dir / "tmp").string(), "qlv_1_").empty());
      } else if (step.left != nullptr) {
        WriteText(dir / step.left, "");
      }
      const std::string head = banner + "Converting Infile '" + in + "' and writing to '" + run.output +
                               "' ...\n\nStart Reading File ...\n";
      HeldConsole console(dir / "console.fifo", head.size());
      ASSERT_TRUE(console.Ok());
      ProcessOptions options = run.Options();
      options.stdoutFile = dir / "console.fifo";
      options.sendSignal = SIGCONT;  // harmless: only marks the moment
      options.sendWhen = [&log] {
        return WaitsOnlyForItsConsole(log, "created") || WaitsOnlyForItsConsole(log, "swept");
      };
      options.afterSend = [&console] { console.Release(); };
      const ProcessResult r = run.Convert(options);
      const std::string printed = console.Printed();
      EXPECT_EQ(r.signal, sig) << printed << r.err;
      EXPECT_TRUE(GlobMatch(("*\nInterrupted: nothing written; '" + (dir / "out.blf").string() +
                             "' left as it was\n").c_str(),
                            printed.c_str()))
          << printed;
      EXPECT_EQ(printed.find("Error"), std::string::npos) << printed;
      EXPECT_EQ(ReadText(dir / "out.blf"), kEarlier);
      EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
      EXPECT_TRUE(Tree(dir / "tmp").empty()) << ::testing::PrintToString(Tree(dir / "tmp"));
    }
  }
}

// A stop signal while a long info file is read: the reading stops at the
// next line, and the trace log keeps its last lines although the program
// ends by the signal (which skips the flush of an ordinary exit).
TEST_F(ProcessSafetyTest, StopSignalWhileReadingTheInfoFileKeepsTheTraceLog) {
  const auto writer = WriteRecording(root_ / "rec", 100, 4);
  const fs::path info = writer->InfoPath();
  // The recording's own lines with about 1.5 million interface lines
  // inserted, within the info file's size cap.
  std::string text = ReadText(info);
  const size_t at = text.find("<Interfaces>");
  ASSERT_NE(at, std::string::npos);
  const size_t lineEnd = text.find('\n', at);
  ASSERT_NE(lineEnd, std::string::npos);
  std::string lines;
  for (uint32_t id = 0x100000; id < 0x100000 + 1500000; ++id) {
    char line[16];
    std::snprintf(line, sizeof line, "0x%X\n", id);
    lines += line;
  }
  text.insert(lineEnd + 1, lines);
  WriteText(info, text);
  const fs::path dir = root_ / "run";
  const Surroundings run(dir, info.string(), (dir / "out").string());
  ProcessOptions options = run.Options();
  options.sendSignal = SIGTERM;
  // Once the program has said which recording it converts.
  options.sendWhen = [&options] { return ReadText(options.stdoutFile).find("Converting Infile") != std::string::npos; };
  const ProcessResult r = run.Convert(options);
  EXPECT_EQ(r.signal, SIGTERM) << r.out << r.err;
  EXPECT_TRUE(GlobMatch("*\nInterrupted: nothing written; '*/out.blf' left as it was\n", r.out.c_str())) << r.out;
  const std::string log = ReadText(dir / "appdata" / "qlv" / "VarnelConverter.log");
  EXPECT_NE(log.find("Reading info file '" + info.string() + "' stopped at line "), std::string::npos) << log;
}

// The console goes away (standard output is a pipe whose reader closes it
// after the first lines, as "| head" does): every later console write fails,
// and the conversion still runs to its end.
TEST_F(ProcessSafetyTest, ConsoleGoneEarlyStillConverts) {
  constexpr uint64_t kMessages = 200000;
  const std::string in = InfoOf(WriteRecording(root_ / "rec", kMessages, 4));
  const fs::path dir = root_ / "run";
  const Surroundings run(dir, in, (dir / "out").string());
  const fs::path console = dir / "console.fifo";
  ASSERT_EQ(::mkfifo(console.c_str(), 0600), 0);
  const int reader = ::open(console.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ProcessOptions options = run.Options();
  options.stdoutFile = console;
  // The reader leaves once the program has said what it converts (the
  // stop signals are handled by then); what it read takes the FIFO's
  // place, so that the runner reads a plain file afterwards. No signal is
  // ever sent.
  std::string seen;
  bool gone = false;
  options.sendSignal = SIGCONT;
  options.sendWhen = [&] {
    if (gone) return false;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(n));
    if (seen.find("Converting Infile") == std::string::npos) return false;
    ::close(reader);
    gone = true;
    WriteText(dir / "seen.txt", seen);
    fs::rename(dir / "seen.txt", console);
    return false;
  };
  const ProcessResult r = run.Convert(options);
  if (!gone) ::close(reader);
  ASSERT_TRUE(gone);
  ASSERT_TRUE(r.finished) << "signal " << r.signal;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(CanFrames(dir / "out.blf"), static_cast<int64_t>(kMessages));
  EXPECT_TRUE(LeftBehind(dir).empty());
}

// A stop signal that comes after the end of the data lets the run finish
// ("Done", a whole file) and still ends the program by that signal. The
// console is a FIFO the test fills so that the program's line after "Max
// Msgs" cannot be written: its main thread waits there while the read
// thread converts to the end and closes the file, and only then is the
// signal sent and the console read.
TEST_F(ProcessSafetyTest, StopSignalAfterTheEndOfTheDataStillEndsTheProgram) {
  constexpr uint64_t kMessages = 2000;
  const std::string in = InfoOf(WriteRecording(root_ / "rec", kMessages, 8));
  const fs::path dir = root_ / "run";
  const Surroundings run(dir, in, (dir / "out").string());
  // A first run tells the console up to the end of the data.
  const ProcessResult first = run.Convert();
  ASSERT_TRUE(first.finished) << first.out;
  ASSERT_EQ(first.exitCode, 0) << first.out;
  const size_t time = first.out.find("File time [");
  ASSERT_NE(time, std::string::npos) << first.out;
  const std::string head = first.out.substr(0, time);
  fs::remove(dir / "out.blf");

  HeldConsole console(dir / "console.fifo", head.size());
  ASSERT_TRUE(console.Ok());
  ProcessOptions options = run.Options();
  options.stdoutFile = dir / "console.fifo";
  options.sendSignal = SIGTERM;
  // The read thread reached the end and put the file in place.
  options.sendWhen = [&dir] { return fs::exists(dir / "out.blf"); };
  options.afterSend = [&console] {
    // The signal is handled before the console lets the program go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    console.Release();
  };
  const ProcessResult r = run.Convert(options);
  const std::string printed = console.Printed();
  EXPECT_EQ(r.signal, SIGTERM) << "exit " << r.exitCode << "\n" << printed << r.err;
  EXPECT_TRUE(console.FillIntact());
  EXPECT_TRUE(GlobMatch((head + "File time [*]\n\nEnd of File reached!\n\nClose...\nDone\n").c_str(),
                        printed.c_str()))
      << printed;
  EXPECT_EQ(CanFrames(dir / "out.blf"), static_cast<int64_t>(kMessages));
  EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
}

// Standard output is a pipe whose reader is gone before the first line
// ("| true"): no line reaches anybody, and the conversion still runs to
// its end.
TEST_F(ProcessSafetyTest, ConsoleGoneBeforeTheFirstLineStillConverts) {
  constexpr uint64_t kMessages = 5000;
  const std::string in = InfoOf(WriteRecording(root_ / "rec", kMessages, 9));
  const fs::path dir = root_ / "run";
  const Surroundings run(dir, in, (dir / "out").string());
  ProcessOptions options = run.Options();
  options.stdoutWithoutReader = true;
  const ProcessResult r = run.Convert(options);
  ASSERT_TRUE(r.finished) << "signal " << r.signal;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(CanFrames(dir / "out.blf"), static_cast<int64_t>(kMessages));
  EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
}

// --- Killed runs and runs side by side ----------------------------------------------------

// kill -9 leaves the run's temporary file and the side file, and an
// earlier output as it was: while the file is written (its header still
// the one of its creation), and while the finished file is synced before
// its rename (the process stops itself at that sync and is killed there),
// which leaves a whole copy of the output. A run into another output of
// that folder removes the side file but leaves the temporary file alone,
// and a copy of it under a name of the temporary form too; the next run
// into that output removes its file and converts.
TEST_F(ProcessSafetyTest, KilledRunsFilesAreRemovedByTheNextRunIntoThatOutput) {
  constexpr uint64_t kBig = 1000000;
  const std::string big = InfoOf(WriteRecording(root_ / "big", kBig, 10));
  const std::string small = InfoOf(WriteRecording(root_ / "small", 300, 11));
  for (const bool atSync : {false, true}) {
    SCOPED_TRACE(atSync ? "killed while syncing" : "killed while writing");
    const fs::path dir = root_ / (atSync ? "sync" : "write");
    const fs::path log = dir / "probe.log";
    Surroundings killed(dir, big, (dir / "out").string());
    if (atSync) killed.probe = {"QLV_IO_PROBE_STOP_AT_SYNC=1", "QLV_IO_PROBE_LOG=" + log.string()};
    WriteText(dir / "out.blf", kEarlier);
    ProcessOptions options = killed.Options();
    options.sendSignal = SIGKILL;
    if (atSync) {
      options.sendWhen = [&log] { return ReadText(log).find("stopped ") != std::string::npos; };
    } else {
      options.sendWhen = [&dir] { return !TemporaryOutput(dir, 100000).empty(); };
    }
    const ProcessResult r = killed.Convert(options);
    ASSERT_EQ(r.signal, SIGKILL) << r.out;
    EXPECT_EQ(ReadText(dir / "out.blf"), kEarlier);
    ASSERT_EQ(LeftBehind(dir).size(), 2u) << ::testing::PrintToString(LeftBehind(dir));
    const fs::path temp = TemporaryOutput(dir, 0);
    ASSERT_FALSE(temp.empty());
    if (atSync) {
      EXPECT_EQ(CanFrames(temp), static_cast<int64_t>(kBig));
    }
    const fs::path copy = dir / "rescued-copy.0123456789abcdef.tmp";
    fs::copy_file(temp, copy);

    const Surroundings other(dir, small, (dir / "other").string());
    const ProcessResult second = other.Convert();
    ASSERT_TRUE(second.finished) << second.out;
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{temp.filename().string()});
    EXPECT_EQ(fs::file_size(copy), fs::file_size(temp));
    EXPECT_EQ(CanFrames(dir / "other.blf"), 300);

    const Surroundings same(dir, small, (dir / "out").string());
    const ProcessResult third = same.Convert();
    ASSERT_TRUE(third.finished) << third.out;
    EXPECT_EQ(third.exitCode, 0) << third.out << third.err;
    EXPECT_TRUE(GlobMatch("*\nDone\n", third.out.c_str())) << third.out;
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(CanFrames(dir / "out.blf"), 300);
  }
}

// A replace that a power cut cannot undo: the finished file is synced,
// renamed onto the output, and then its folder synced, in that order (as
// the program's system calls show).
TEST_F(ProcessSafetyTest, OutputIsSyncedThenRenamedThenItsFolderSynced) {
  const std::string in = InfoOf(WriteRecording(root_ / "rec", 300, 17));
  const fs::path dir = root_ / "run";
  const fs::path log = dir / "probe.log";
  Surroundings run(dir, in, (dir / "out").string());
  run.probe = {"QLV_IO_PROBE_LOG=" + log.string()};
  const ProcessResult r = run.Convert();
  ASSERT_TRUE(r.finished) << r.out;
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> lines;
  std::istringstream text(ReadText(log));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  const std::string folder = fs::canonical(dir).string();
  size_t rename = lines.size();
  std::string temp;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (GlobMatch(("rename " + dir.string() + "/out.blf.*.tmp " + dir.string() + "/out.blf").c_str(),
                  lines[i].c_str())) {
      rename = i;
      temp = (fs::canonical(dir) / fs::path(lines[i].substr(7, lines[i].find(' ', 7) - 7)).filename()).string();
    }
  }
  ASSERT_LT(rename, lines.size()) << ::testing::PrintToString(lines);
  bool fileSynced = false;
  for (size_t i = 0; i < rename; ++i) fileSynced = fileSynced || lines[i] == "fsync " + temp;
  bool folderSynced = false;
  for (size_t i = rename + 1; i < lines.size(); ++i) folderSynced = folderSynced || lines[i] == "fsync " + folder;
  EXPECT_TRUE(fileSynced) << ::testing::PrintToString(lines);
  EXPECT_TRUE(folderSynced) << ::testing::PrintToString(lines);
  EXPECT_EQ(CanFrames(dir / "out.blf"), 300);
}

// The final header cannot be written, or closing the file fails: then no
// object counts as written (the header would not count them, or the file
// system said the file is not whole), the earlier output stays as it was,
// and the file is removed.
TEST_F(ProcessSafetyTest, FailedFinalHeaderOrCloseKeepsTheEarlierOutput) {
  const std::string in = InfoOf(WriteRecording(root_ / "rec", 200000, 18));
  for (const std::string fail : {"header", "close"}) {
    SCOPED_TRACE(fail);
    const fs::path dir = root_ / fail;
    Surroundings run(dir, in, (dir / "out").string());
    run.probe = {"QLV_IO_PROBE_FAIL=" + fail};
    WriteText(dir / "out.blf", kEarlier);
    const ProcessResult r = run.Convert();
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_TRUE(GlobMatch("*\nError: The BLF file '*/out.blf' is incomplete (* failed writes)!\n", r.out.c_str()))
        << r.out;
    EXPECT_TRUE(GlobMatch("*Cannot write the BLF file '*/out.blf': Input/output error\n*"
                          "No object was written; '*/out.blf' was left as it was\n*",
                          r.err.c_str()))
        << r.err;
    EXPECT_EQ(ReadText(dir / "out.blf"), kEarlier);
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
  }
}

// A run writing into a folder where another run is writing leaves that
// run's temporary file and side file alone (it holds their locks, whatever
// its process id says): both finish whole.
TEST_F(ProcessSafetyTest, LiveRunsFilesAreLeftAlone) {
  constexpr uint64_t kLong = 1000000;
  const fs::path dir = root_ / "out";
  fs::create_directories(dir);
  const Surroundings longRun(root_ / "long", InfoOf(WriteRecording(root_ / "rec1", kLong, 12)),
                             (dir / "long").string());
  const Surroundings shortRun(root_ / "short", InfoOf(WriteRecording(root_ / "rec2", 300, 13)),
                              (dir / "short").string());
  ProcessResult first;
  std::thread other([&] { first = longRun.Convert(); });
  fs::path temp;
  for (int i = 0; i < 30000 && temp.empty(); ++i) {
    temp = TemporaryOutput(dir, 100000);
    if (temp.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool sideThere = fs::exists(dir / kSideFile);
  const ProcessResult second = shortRun.Convert();
  const bool tempThere = !temp.empty() && fs::exists(temp);
  const bool sideStill = fs::exists(dir / kSideFile);
  other.join();
  ASSERT_FALSE(temp.empty()) << first.out;
  ASSERT_TRUE(sideThere);
  EXPECT_TRUE(tempThere || !first.finished) << "the long run's temporary file was removed";
  EXPECT_TRUE(sideStill);
  for (const ProcessResult* r : std::vector<const ProcessResult*>{&first, &second}) {
    ASSERT_TRUE(r->finished) << r->out;
    EXPECT_EQ(r->exitCode, 0) << r->out << r->err;
  }
  EXPECT_EQ(CanFrames(dir / "long.blf"), static_cast<int64_t>(kLong));
  EXPECT_EQ(CanFrames(dir / "short.blf"), 300);
  EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
}

// --- Outputs that cannot be written ---------------------------------------------------------

// An output the run could create but not put in place is refused before a
// byte is read, with the reason on standard error: in a sticky folder
// (as /tmp) an OUT.blf of another user cannot be replaced; in a folder the
// user cannot write no new file can be made, though OUT.blf itself is
// writable. An earlier output stays, nothing is left. Run as another user:
// the super-user may do both.
TEST_F(ProcessSafetyTest, OutputsThatCannotBeReplacedFailAtTheStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the super-user to make another user's files";
  constexpr uid_t kUser = 65534;
  const std::string in = InfoOf(WriteRecording(root_ / "rec", 300, 14));
  struct Case {
    const char* name;
    mode_t folderMode;
    uid_t outputOwner;
    const char* error;  // standard error, a pattern
  };
  const Case cases[] = {
      {"sticky", 01777, 0,
       "Cannot replace the BLF file '*/sticky/out.blf': Operation not permitted (it belongs to another user, and "
       "the folder '*/sticky' lets only a file's owner replace it)\nTrace log: *\n"},
      {"unwritable", 0755, kUser,
       "Cannot create the BLF file '*/unwritable/out.blf': Permission denied (no new file can be made in the "
       "folder '*/unwritable')\nTrace log: *\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = root_ / c.name;
    const Surroundings run(dir, in, (dir / "out").string());
    for (const char* mine : {"appdata", "tmp"}) {
      fs::create_directories(dir / mine);
      ASSERT_EQ(::chown((dir / mine).c_str(), kUser, kUser), 0);
    }
    WriteText(dir / "out.blf", kEarlier);
    ASSERT_EQ(::chmod((dir / "out.blf").c_str(), 0666), 0);
    ASSERT_EQ(::chown((dir / "out.blf").c_str(), c.outputOwner, c.outputOwner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.folderMode), 0);
    ProcessOptions options = run.Options();
    options.runAsUser = kUser;
    options.runAsGroup = kUser;
    const ProcessResult r = run.Convert(options);
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(GlobMatch("*\nStart Reading File ...\nError Start Reading File! Error FileReader/Internal ''\n",
                          r.out.c_str()))
        << r.out;
    EXPECT_TRUE(GlobMatch(c.error, r.err.c_str())) << r.err;
    EXPECT_EQ(ReadText(dir / "out.blf"), kEarlier);
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
  }
}

// An output name of 226 to 255 bytes, a legal name itself, converts: the
// temporary name is shortened to fit. One byte more fails at the start.
TEST_F(ProcessSafetyTest, LongOutputNamesConvert) {
  const std::string in = InfoOf(WriteRecording(root_ / "rec", 300, 15));
  for (const size_t length : {size_t{226}, size_t{251}, size_t{255}, size_t{256}}) {
    SCOPED_TRACE(length);
    const fs::path dir = root_ / ("n" + std::to_string(length));
    const std::string stem(length - 4, 'a');  // the output's name is "<stem>.blf"
    // A name relative to the working folder: the registry takes 259
    // characters at most.
    const Surroundings run(dir, in, stem);
    const ProcessResult r = run.Convert();
    ASSERT_TRUE(r.finished) << r.out;
    if (length <= 255) {
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_EQ(CanFrames(dir / (stem + ".blf")), 300);
    } else {
      EXPECT_EQ(r.exitCode, 255);
      EXPECT_TRUE(GlobMatch("Cannot create the BLF file '*.blf': File name too long\n*", r.err.c_str())) << r.err;
    }
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
  }
}

// Something that cannot be replaced takes the output's name during the run
// (a folder): the run fails, the file that holds every object is kept under
// a name of its own, the console says it is complete and where it is, and
// standard error names it rather than saying none was written.
TEST_F(ProcessSafetyTest, RefusedRenameNamesTheFileThatHoldsTheObjects) {
  constexpr uint64_t kMessages = 300000;
  const std::string in = InfoOf(WriteRecording(root_ / "rec", kMessages, 16));
  const fs::path dir = root_ / "run";
  const Surroundings run(dir, in, (dir / "out").string());
  ProcessOptions options = run.Options();
  options.sendSignal = SIGCONT;  // harmless: the hook does the work
  options.sendWhen = [&dir] {
    if (TemporaryOutput(dir, 0).empty()) return false;
    fs::create_directories(dir / "out.blf" / "inside");
    return true;
  };
  const ProcessResult r = run.Convert(options);
  ASSERT_TRUE(r.finished) << r.out;
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
  fs::path kept;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (GlobMatch("out.blf.*.blf", entry.path().filename().c_str())) kept = entry.path();
  }
  ASSERT_FALSE(kept.empty());
  const std::string temp = kept.string().substr(0, kept.string().size() - 4) + ".tmp";
  const int64_t objects = Objects(kept);
  EXPECT_GT(objects, static_cast<int64_t>(kMessages));
  const std::string expected = "Cannot replace '" + (dir / "out.blf").string() + "' by the BLF file written as '" +
                               temp + "': Is a directory\nThe " + std::to_string(objects) +
                               " objects written are in '" + kept.string() + "'; '" +
                               (dir / "out.blf").string() + "' was left as it was\nTrace log: *\n";
  EXPECT_TRUE(GlobMatch(expected.c_str(), r.err.c_str())) << r.err;
  EXPECT_EQ(r.err.find("No object was written"), std::string::npos);
  EXPECT_EQ(CanFrames(kept), static_cast<int64_t>(kMessages));
  EXPECT_TRUE(GlobMatch(("*\n" + KeptWholeLine(dir / "out.blf", objects, kept.string())).c_str(), r.out.c_str()))
      << r.out;
  EXPECT_EQ(r.out.find("incomplete"), std::string::npos) << r.out;
}

// --- A run killed or stopped beside another -----------------------------------------------

// A run killed right after it made one of its files, before it could lock
// it or write into it: the side file, its private folder, that folder's
// marker. The next run removes what it left (it writes its own side file
// there, and nothing stays in the temporary folder).
TEST_F(ProcessSafetyTest, FilesOfARunKilledAsItMadeThemAreRemovedByTheNextRun) {
  const std::string zip = WritePackedRecording(root_, 1000, 21);
  ASSERT_FALSE(zip.empty());
  const std::string plain = InfoOf(WriteRecording(root_ / "rec", 300, 22));
  struct Case {
    const char* what;
    const char* made;  // the pattern of what the run is killed after making
  };
  const Case cases[] = {
      {"side file", "QLV_BLF_AdditionalInfo.dbc*"},
      {"private folder", "qlv_*"},
      {"private folder's marker", ".qlv-owner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / c.made;
    const fs::path log = dir / "probe.log";
    Surroundings killed(dir, zip, (dir / "out").string());
    killed.probe = {std::string("QLV_IO_PROBE_STOP_AFTER_CREATE=") + c.made, "QLV_IO_PROBE_LOG=" + log.string()};
    ProcessOptions options = killed.Options();
    options.sendSignal = SIGKILL;
    options.sendWhen = [&log] { return ReadText(log).find("created ") != std::string::npos; };
    const ProcessResult r = killed.Convert(options);
    ASSERT_EQ(r.signal, SIGKILL) << r.out << r.err;
    EXPECT_FALSE(LeftBehind(dir).empty() && Tree(dir / "tmp").empty()) << "the killed run left nothing";

    const Surroundings next(dir, plain, (dir / "out").string());
    const ProcessResult second = next.Convert();
    ASSERT_TRUE(second.finished) << second.out;
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("The side file"), std::string::npos) << second.out;
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
    EXPECT_TRUE(Tree(dir / "tmp").empty()) << ::testing::PrintToString(Tree(dir / "tmp"));
    EXPECT_EQ(CanFrames(dir / "out.blf"), 300);
  }
}

// A run whose sweep holds the lock of a file another run has just made (as
// it looks whether it is a dead run's) and is stopped there (Ctrl-Z): the
// other run does not wait for it. It gives the file up and makes another,
// and finishes whole while the first stays stopped; the first finishes
// too once it goes on. For the output's temporary file, the side file and
// the private folder's marker.
TEST_F(ProcessSafetyTest, NoRunWaitsForAnotherRunsSweep) {
  const std::string zip = WritePackedRecording(root_, 1000, 23);
  ASSERT_FALSE(zip.empty());
  const std::string plain = InfoOf(WriteRecording(root_ / "rec", 300, 24));
  struct Case {
    const char* what;
    const char* file;         // the pattern of the file made and swept
    bool packed;              // the maker unpacks (it makes a private folder)
    const char* sweeperOut;   // the sweeping run's output
  };
  const Case cases[] = {
      {"output's temporary file", "out.blf.*.tmp", false, "out"},
      {"side file", "QLV_BLF_AdditionalInfo.dbc*", false, "other"},
      {"private folder's marker", ".qlv-owner", true, "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / (std::string("case_") + std::to_string(&c - cases));
    const fs::path log = dir / "probe.log";
    Surroundings maker(dir, c.packed ? zip : plain, (dir / "out").string());
    maker.probe = {std::string("QLV_IO_PROBE_STOP_AFTER_CREATE=") + c.file, "QLV_IO_PROBE_LOG=" + log.string()};
    ProcessOptions makerOptions = maker.Options();
    makerOptions.timeoutSeconds = 60;
    ProcessResult made;
    std::atomic<bool> makerDone{false};
    std::thread makerThread([&] {
      made = maker.Convert(makerOptions);
      makerDone = true;
    });
    // The pid a probe line "<what> <pid> <path>" names, once it is there.
    const auto pidOf = [&log](const std::string& what) -> pid_t {
      for (int i = 0; i < 30000; ++i) {
        const std::string text = ReadText(log);
        const size_t at = text.find(what + " ");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
          return static_cast<pid_t>(std::strtol(text.c_str() + at + what.size() + 1, nullptr, 10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      return 0;
    };
    const pid_t makerPid = pidOf("created");

    // Its names were read: the registry file may name the sweeper's now.
    Surroundings sweeper(dir, plain, (dir / c.sweeperOut).string());
    sweeper.probe = {std::string("QLV_IO_PROBE_STOP_IN_SWEEP=") + c.file, "QLV_IO_PROBE_LOG=" + log.string()};
    ProcessOptions sweeperOptions = sweeper.Options();
    sweeperOptions.stdoutFile = dir / "sweeper.txt";
    sweeperOptions.timeoutSeconds = 60;
    ProcessResult swept;
    std::thread sweeperThread([&] { swept = sweeper.Convert(sweeperOptions); });
    const pid_t sweeperPid = makerPid != 0 ? pidOf("swept") : 0;

    bool finishedAlone = false;
    if (makerPid != 0 && sweeperPid != 0) {
      ::kill(makerPid, SIGCONT);
      for (int i = 0; i < 2000 && !makerDone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      finishedAlone = makerDone;
    }
    if (sweeperPid != 0) ::kill(sweeperPid, SIGCONT);
    if (makerPid != 0) ::kill(makerPid, SIGCONT);
    makerThread.join();
    sweeperThread.join();
    ASSERT_NE(makerPid, 0) << made.out << made.err;
    ASSERT_NE(sweeperPid, 0) << swept.out << swept.err;
    EXPECT_TRUE(finishedAlone) << "the run waited for the stopped sweep";
    for (const ProcessResult* r : std::vector<const ProcessResult*>{&made, &swept}) {
      ASSERT_TRUE(r->finished) << r->out;
      EXPECT_EQ(r->exitCode, 0) << r->out << r->err;
    }
    EXPECT_EQ(CanFrames(dir / (std::string(c.sweeperOut) + ".blf")), 300);
    EXPECT_EQ(CanFrames(dir / "out.blf"), c.packed ? 1000 : 300);
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
    EXPECT_TRUE(Tree(dir / "tmp").empty()) << ::testing::PrintToString(Tree(dir / "tmp"));
  }
}

// --- Syncs that fail ----------------------------------------------------------------------

// The finished file cannot be synced before its rename: what was written
// may not be on the disk, so the file is never called complete; the run
// fails as on a failed write, says why, keeps the objects under a name of
// their own and leaves the earlier output as it was, whatever the error.
// The folder cannot be synced after the rename: the new output may not
// survive a power cut, which the console says, naming the folder; no
// "Done", and the exit code of a failed write.
TEST_F(ProcessSafetyTest, FailedSyncsAreSaidOnTheConsole) {
  const std::string in = InfoOf(WriteRecording(root_ / "rec", 300, 25));
  struct Case {
    const char* fail;
    const char* error;
    const char* text;
  };
  const Case cases[] = {
      {"sync", "EIO", "Input/output error"},
      {"sync", "ENOSPC", "No space left on device"},
      {"sync", "EACCES", "Permission denied"},
      {"sync", "EXDEV", "Invalid cross-device link"},
      {"folder-sync", "EIO", "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fail) + " " + c.error);
    const bool folder = std::string(c.fail) == "folder-sync";
    const fs::path dir = root_ / (std::string(c.fail) + "_" + c.error);
    Surroundings run(dir, in, (dir / "out").string());
    run.probe = {std::string("QLV_IO_PROBE_FAIL=") + c.fail, std::string("QLV_IO_PROBE_ERRNO=") + c.error};
    WriteText(dir / "out.blf", kEarlier);
    const ProcessResult r = run.Convert();
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_EQ(r.out.find("Done"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("it is complete"), std::string::npos) << r.out;
    const std::string out = (dir / "out.blf").string();
    if (folder) {
      EXPECT_EQ(r.out.find("incomplete"), std::string::npos) << r.out;
      EXPECT_TRUE(GlobMatch(("*\nError: The folder '" + dir.string() + "' could not be synced (" + c.text +
                             "): the new '" + out + "' may not survive a power cut, and the earlier file may "
                             "come back\n")
                                .c_str(),
                            r.out.c_str()))
          << r.out;
      EXPECT_EQ(CanFrames(out), 300);
    } else {
      fs::path kept;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (GlobMatch("out.blf.*.blf", entry.path().filename().c_str())) kept = entry.path();
      }
      ASSERT_FALSE(kept.empty());
      EXPECT_EQ(CanFrames(kept), 300);
      EXPECT_TRUE(GlobMatch(("*\nError: The BLF file '" + out + "' is incomplete (1 failed writes)!\n").c_str(),
                            r.out.c_str()))
          << r.out;
      EXPECT_TRUE(GlobMatch(("Cannot write the BLF file '" + out + "': " + c.text +
                             " (its sync to the disk failed: what was written may not be on the disk)\n"
                             "The " + std::to_string(Objects(kept)) + " objects written are in '" +
                             kept.string() + "'; '" + out + "' was left as it was\nTrace log: *\n")
                                .c_str(),
                            r.err.c_str()))
          << r.err;
      EXPECT_EQ(ReadText(out), kEarlier);
    }
    EXPECT_TRUE(GlobMatch("*Trace log: *", r.err.c_str())) << r.err;
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
  }
}

// The temporary file is moved away while it is synced, and a file of the
// user's takes its name: the run names only the file it holds, where it
// is now, and neither names nor changes the user's file at the temporary
// name. The probe stops the process at that sync; the test moves the file
// and lets it go on.
TEST_F(ProcessSafetyTest, TemporaryFileMovedAwayWhileSyncedIsNamedWhereItIs) {
  const std::string in = InfoOf(WriteRecording(root_ / "rec", 300, 28));
  const fs::path dir = root_ / "run";
  const fs::path log = dir / "probe.log";
  Surroundings run(dir, in, (dir / "out").string());
  run.probe = {"QLV_IO_PROBE_STOP_AT_SYNC=1", "QLV_IO_PROBE_LOG=" + log.string()};
  WriteText(dir / "out.blf", kEarlier);
  const fs::path moved = dir / "moved.blf";
  fs::path temp;
  ProcessOptions options = run.Options();
  options.sendSignal = SIGCONT;
  options.sendWhen = [&] {
    const std::string text = ReadText(log);
    const size_t at = text.find("stopped ");
    if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
    temp = text.substr(at + 8, text.find('\n', at) - at - 8);
    fs::rename(temp, moved);
    WriteText(temp, "the user's");
    ::chmod(temp.c_str(), 0644);
    return true;
  };
  const ProcessResult r = run.Convert(options);
  ASSERT_TRUE(r.finished) << r.out;
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
  EXPECT_EQ(ReadText(temp), "the user's");
  EXPECT_EQ(fs::status(temp).permissions(), static_cast<fs::perms>(0644));
  EXPECT_EQ(CanFrames(moved), 300);
  EXPECT_EQ(ReadText(dir / "out.blf"), kEarlier);
  const std::string movedName = fs::canonical(moved).string();
  EXPECT_TRUE(GlobMatch(("*\n" + KeptWholeLine(dir / "out.blf", Objects(moved), movedName)).c_str(), r.out.c_str()))
      << r.out;
  EXPECT_TRUE(GlobMatch(("*The BLF file written as '" + temp.string() + "' was moved to '" + movedName +
                         "' meanwhile; it is left there\n*")
                            .c_str(),
                        r.err.c_str()))
      << r.err;
  EXPECT_EQ(r.err.find("keeps its temporary name"), std::string::npos) << r.err;
}

// --- Writes that fail ---------------------------------------------------------------------

// The reader stops before the end of the data after a write failed: the
// failed write is the news ("incomplete"), not the reader's stop. The probe
// fails the first container written, holds the reader at the open of its
// second part until then, and makes the reader's first read there throw,
// as a failed allocation would (parts too small for a read-ahead thread:
// the reader reads them itself). The console is a FIFO the test keeps full
// at the program's first line after reading started, so that the program
// looks at the reader only once the reader has stopped and closed the file
// (the process is down to its main thread).
TEST_F(ProcessSafetyTest, ReaderStoppedAfterAFailedWriteIsAnIncompleteFile) {
  // Two parts of a few containers' objects each.
  const std::string in = InfoOf(WriteRecording(root_ / "rec", 40000, 34, 20000));
  const fs::path dir = root_ / "run";
  const fs::path log = dir / "probe.log";
  Surroundings run(dir, in, (dir / "out").string());
  // A first run tells the console up to the line after the read started.
  const ProcessResult first = run.Convert();
  ASSERT_TRUE(first.finished) << first.out;
  ASSERT_EQ(first.exitCode, 0) << first.out;
  const size_t reading = first.out.find("Start Reading File ...\n");
  ASSERT_NE(reading, std::string::npos) << first.out;
  const std::string head = first.out.substr(0, reading + std::strlen("Start Reading File ...\n"));
  WriteText(dir / "out.blf", kEarlier);

  HeldConsole console(dir / "console.fifo", head.size());
  ASSERT_TRUE(console.Ok());
  run.probe = {"QLV_IO_PROBE_FAIL=container,reader-after", "QLV_IO_PROBE_ERRNO=ENOSPC",
               "QLV_IO_PROBE_HOLD_OPEN=rec_0001.dlf", "QLV_IO_PROBE_LOG=" + log.string()};
  ProcessOptions options = run.Options();
  options.stdoutFile = dir / "console.fifo";
  options.sendSignal = SIGCONT;  // harmless: only marks the moment
  // The read thread is gone (its stop closed the file) once the process
  // that failed the write waits only for its console.
  options.sendWhen = [&log] { return WaitsOnlyForItsConsole(log, "failed"); };
  options.afterSend = [&console] { console.Release(); };
  const ProcessResult r = run.Convert(options);
  const std::string printed = console.Printed();
  ASSERT_TRUE(r.finished) << printed << r.err;
  EXPECT_EQ(r.exitCode, 255) << printed << r.err;
  EXPECT_EQ(printed.find("End of File reached"), std::string::npos) << "the reader read to the end:\n" << printed;
  EXPECT_EQ(printed.find("Error Reading File"), std::string::npos) << printed;
  const std::string out = (dir / "out.blf").string();
  EXPECT_TRUE(GlobMatch(("*\nClose...\nError: The BLF file '" + out + "' is incomplete (* failed writes)!\n").c_str(),
                        printed.c_str()))
      << printed;
  EXPECT_TRUE(GlobMatch(("Cannot write the BLF file '" + out + "': No space left on device\nNo object was "
                         "written; '" + out + "' was left as it was\nTrace log: *\n")
                            .c_str(),
                        r.err.c_str()))
      << r.err;
  EXPECT_EQ(ReadText(dir / "out.blf"), kEarlier);
  EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
}

// --- The private folder of an unpacked recording ------------------------------------------

// The private folder cannot be made: its mark cannot be written (a full
// disk), or the temporary folder refuses a new folder. The run unpacks
// nothing, names the folder and the reason, and leaves nothing there; the
// trace log does not call the folder one that could not be locked.
TEST_F(ProcessSafetyTest, PrivateFolderThatCannotBeMadeIsNamedWithItsReason) {
  const std::string zip = WritePackedRecording(root_, 1000, 29);
  ASSERT_FALSE(zip.empty());
  struct Case {
    const char* what;
    bool unwritable;                 // the temporary folder refuses new folders
    std::vector<std::string> probe;  // else the fault
    const char* reason;
  };
  const Case cases[] = {
      {"mark cannot be written", false, {"QLV_IO_PROBE_FAIL_WRITE=.qlv-owner", "QLV_IO_PROBE_ERRNO=ENOSPC"},
       "No space left on device"},
      {"temporary folder unwritable", true, {}, "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / (c.unwritable ? "unwritable" : "full");
    Surroundings run(dir, zip, (dir / "out").string());
    run.probe = c.probe;
    ProcessOptions options = run.Options();
    if (c.unwritable) {
      // The super-user may write anywhere: another user runs then.
      if (::geteuid() == 0) {
        for (const fs::path& mine : {dir, dir / "appdata"}) {
          fs::create_directories(mine);
          ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
        }
        options.runAsUser = options.runAsGroup = 65534;
      }
      ASSERT_EQ(::chmod((dir / "tmp").c_str(), 0555), 0);
    }
    const ProcessResult r = run.Convert(options);
    ::chmod((dir / "tmp").c_str(), 0755);
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.exitCode, 255) << r.out << r.err;
    EXPECT_TRUE(GlobMatch(("*Error unpacking 'data/rec.dli' from '" + (root_ / "rec.zip").string() +
                           "': ZLib: Error creating temporary target directory in '" + (dir / "tmp").string() +
                           "': " + c.reason + "\n*")
                              .c_str(),
                          r.err.c_str()))
        << r.err;
    EXPECT_TRUE(Tree(dir / "tmp").empty()) << ::testing::PrintToString(Tree(dir / "tmp"));
    EXPECT_FALSE(fs::exists(dir / "out.blf"));
    const std::string trace = ReadText(dir / "appdata" / "qlv" / "VarnelConverter.log");
    EXPECT_NE(trace.find("cannot create a temporary folder in"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("could not be locked"), std::string::npos) << trace;
  }
}

// One of the run's unpacked files or folders cannot be removed at its end
// (a failed disk, a busy folder): the conversion stands, the run says that
// the folder stays and why, the folder keeps what marks it as a run's
// (its mark, or, where only the folder's own removal failed, an empty
// private folder), and the next run removes it.
TEST_F(ProcessSafetyTest, PrivateFolderThatCannotBeRemovedIsRemovedByTheNextRun) {
  const std::string zip = WritePackedRecording(root_, 1000, 30);
  ASSERT_FALSE(zip.empty());
  const std::string plain = InfoOf(WriteRecording(root_ / "rec", 300, 31));
  struct Case {
    const char* what;
    const char* removal;  // the last part of what cannot be removed
    const char* path;     // its path in the temporary folder, a pattern
    const char* error;
    const char* text;
  };
  const Case cases[] = {
      {"unpacked part", "rec_0000.dlf", "qlv_*/data/rec_0000.dlf", "EIO", "Input/output error"},
      {"nested folder", "data", "qlv_*/data", "EBUSY", "Device or resource busy"},
      {"marker", ".qlv-owner", "qlv_*/.qlv-owner", "EIO", "Input/output error"},
      {"the folder itself", "qlv_*", "qlv_*", "EBUSY", "Device or resource busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root_ / (std::string("case_") + std::to_string(&c - cases));
    Surroundings run(dir, zip, (dir / "out").string());
    run.probe = {std::string("QLV_IO_PROBE_FAIL_REMOVE=") + c.removal, std::string("QLV_IO_PROBE_ERRNO=") + c.error};
    const ProcessResult r = run.Convert();
    ASSERT_TRUE(r.finished) << r.out;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(GlobMatch("*\nDone\n", r.out.c_str())) << r.out;
    EXPECT_EQ(CanFrames(dir / "out.blf"), 1000);
    EXPECT_TRUE(GlobMatch(("The temporary folder '" + (dir / "tmp").string() + "/qlv_*' could not be removed ('" +
                           (dir / "tmp").string() + "/" + c.path + "': " + c.text + "): the next run removes it\n")
                              .c_str(),
                          r.err.c_str()))
        << r.err;
    ASSERT_FALSE(Tree(dir / "tmp").empty());

    const Surroundings next(dir, plain, (dir / "next").string());
    const ProcessResult second = next.Convert();
    ASSERT_TRUE(second.finished) << second.out;
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_TRUE(Tree(dir / "tmp").empty()) << ::testing::PrintToString(Tree(dir / "tmp"));
  }
}

// --- Umasks -------------------------------------------------------------------------------

// Whatever the umask, the run's own files get the modes it needs: with
// umask 0277 a killed run's temporary output, side file and private folder
// still go with the next run (none looks kept for the user, and the next
// run writes its side file); with umask 0222 the output can be written at
// all. The output's final mode is what the umask gives. Run as another
// user where the tests run as the super-user, who may write anything.
TEST_F(ProcessSafetyTest, RunsFilesGetTheirModesWhateverTheUmask) {
  constexpr uint64_t kMessages = 1000000;
  const std::string zip = WritePackedRecording(root_, kMessages, 32);
  ASSERT_FALSE(zip.empty());
  const std::string plain = InfoOf(WriteRecording(root_ / "rec", 300, 33));
  for (const int mask : {0277, 0222}) {
    SCOPED_TRACE(mask);
    const fs::path dir = root_ / ("umask" + std::to_string(mask));
    const Surroundings killed(dir, zip, (dir / "out").string());
    ProcessOptions options = killed.Options();
    options.umask = mask;
    if (::geteuid() == 0) {
      for (const fs::path& mine : {dir, dir / "appdata", dir / "tmp"}) {
        fs::create_directories(mine);
        ASSERT_EQ(::chown(mine.c_str(), 65534, 65534), 0);
      }
      options.runAsUser = options.runAsGroup = 65534;
    }
    // Killed while it writes: its temporary output, side file and private
    // folder stay.
    ProcessOptions killing = options;
    killing.sendSignal = SIGKILL;
    killing.sendWhen = [&dir] { return !TemporaryOutput(dir, 100000).empty(); };
    const ProcessResult r = killed.Convert(killing);
    ASSERT_EQ(r.signal, SIGKILL) << r.out << r.err;
    ASSERT_EQ(LeftBehind(dir).size(), 2u) << ::testing::PrintToString(LeftBehind(dir));
    ASSERT_FALSE(Tree(dir / "tmp").empty());

    const Surroundings next(dir, plain, (dir / "out").string());
    const ProcessResult second = next.Convert(options);
    ASSERT_TRUE(second.finished) << second.out;
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_EQ(second.out.find("The side file"), std::string::npos) << second.out;
    EXPECT_TRUE(LeftBehind(dir).empty()) << ::testing::PrintToString(LeftBehind(dir));
    EXPECT_TRUE(Tree(dir / "tmp").empty()) << ::testing::PrintToString(Tree(dir / "tmp"));
    EXPECT_EQ(CanFrames(dir / "out.blf"), 300);
    EXPECT_EQ(fs::status(dir / "out.blf").permissions() & fs::perms::all, static_cast<fs::perms>(0666 & ~mask));
  }
}

// --- Two runs, one output -----------------------------------------------------------------

// Two conversions of different recordings into one output at the same
// time: both complete, and the file left is one of the two, whole.
TEST_F(ProcessSafetyTest, TwoRunsIntoOneOutputLeaveOneWholeFile) {
  constexpr uint64_t kFirst = 300000;
  constexpr uint64_t kSecond = 250000;
  const std::string out = (root_ / "out").string();
  const Surroundings first(root_ / "first", InfoOf(WriteRecording(root_ / "rec1", kFirst, 5)), out);
  const Surroundings second(root_ / "second", InfoOf(WriteRecording(root_ / "rec2", kSecond, 6)), out);
  ProcessResult r1;
  std::thread other([&] { r1 = first.Convert(); });
  const ProcessResult r2 = second.Convert();
  other.join();
  for (const ProcessResult* r : std::vector<const ProcessResult*>{&r1, &r2}) {
    ASSERT_TRUE(r->finished) << r->out;
    EXPECT_EQ(r->exitCode, 0) << r->out << r->err;
    EXPECT_TRUE(GlobMatch("*\nDone\n", r->out.c_str())) << r->out;
  }
  const int64_t frames = CanFrames(root_ / "out.blf");
  EXPECT_TRUE(frames == static_cast<int64_t>(kFirst) || frames == static_cast<int64_t>(kSecond)) << frames;
  EXPECT_EQ(PythonCanFrames(root_ / "out.blf"), frames);
  EXPECT_TRUE(LeftBehind(root_).empty()) << ::testing::PrintToString(LeftBehind(root_));
}

}  // namespace
}  // namespace qlv
