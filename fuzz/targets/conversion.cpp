// The whole conversion in one process, as the converter program runs it:
// a recording of which one file is fuzzed (the others well formed) is
// connected through the logger-control object, whose receiver hands every
// message to the BLF writer filter, its dispatcher and the BLF visitor; a
// FileRead command starts the read thread, FileState is polled until the
// end of the data, and the disconnect closes the BLF file. The file is then
// read back through the BLF library's C entry points.
//
// Each input gets its own logger-control object, receiver and writer, as
// each run of the program does: keeping one set across inputs gains no
// measurable rate (the BLF library's buffers and the read thread, made
// anew for every file either way, cost more), and a finding never depends
// on the inputs before it.
//
// Checked: reading starts once connected (unless the recording has no
// message at all: an info file that lists no data file connects, but its
// first part cannot be opened to start from), ends at the end of the data and
// never on an exception of the read thread (a message the pipeline throws
// on is passed over by the reader and does not count); the writer refuses
// no object and has closed its file once disconnected; the BLF file opens,
// every object its header counts is read whole and the walk ends with the
// last one; nothing of a packed recording stays in the temporary folder.
//
// Input: one selector byte, then the fuzzed file. Selector bits 0-1: the
// file (0 info, 1 index, 2 first part, 3 second part); bits 2-3: 0 plain,
// 1 packed at the top, 2 packed in the folder "data/rec"; bit 4: a
// generation-1 recording instead of generation 2.
#include <libdeflate.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstddef>
#include <mutex>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "FuzzRecording.h"
#include "FuzzSupport.h"
#include "binlog/binlog.h"
#include "qlv/AdditionalInfoDbc.h"
#include "qlv/ConnectParams.h"
#include "qlv/ErrorResult.h"
#include "qlv/FileWriterBLFVector.h"
#include "qlv/LoggerCtrlFile.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/Trace.h"
#include "qlv/cmd/FileCmds.h"

namespace {

namespace fs = std::filesystem;
using qlv::fuzz::NamedFile;

// The BLF library allocates its compressor (some hundred kilobytes) anew for
// every file. Under the sanitizer each such block is a fresh mapping whose
// pages fault in on first use, a fifth of this target's time; freed blocks
// are kept here for the next file instead. The library only ever sees the
// compressor through libdeflate, which is not instrumented either way.
class DeflateMemory {
 public:
  static void Install() { libdeflate_set_memory_allocator(&Allocate, &Free); }

 private:
  // Each block starts with its size, aligned for any object.
  static constexpr size_t kHead = alignof(std::max_align_t);
  static constexpr size_t kKept = 16;

  // Plain static storage, never destroyed: the kept blocks stay reachable
  // for the leak check at exit, which runs after the destructors.
  static inline std::mutex mutex_;
  static inline uint8_t* kept_[kKept];
  static inline size_t count_ = 0;

  static void* Allocate(size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (size_t i = 0; i < count_; ++i) {
        uint8_t* block = kept_[i];
        size_t keptSize;
        std::memcpy(&keptSize, block, sizeof keptSize);
        if (keptSize == size) {
          kept_[i] = kept_[--count_];
          return block + kHead;
        }
      }
    }
    auto* block = static_cast<uint8_t*>(std::malloc(kHead + size));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    return block + kHead;
  }
  static void Free(void* p) {
    if (p == nullptr) return;
    uint8_t* block = static_cast<uint8_t*>(p) - kHead;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count_ < kKept) {
        kept_[count_++] = block;
        return;
      }
    }
    std::free(block);
  }
};

const std::vector<NamedFile>& Recording(int generation) {
  using qlv::fuzz::RecordingMix;
  static const std::vector<NamedFile> gen1 = qlv::fuzz::SmallRecording(1, 2, RecordingMix::kAllBuses);
  static const std::vector<NamedFile> gen2 = qlv::fuzz::SmallRecording(2, 2, RecordingMix::kAllBuses);
  return generation == 1 ? gen1 : gen2;
}

// The output name without ".blf", as the program takes it.
const std::string& OutName() {
  static const std::string name = [] {
    const fs::path folder = qlv::fuzz::Scratch() / "out";
    fs::create_directories(folder);
    return (folder / "conversion").string();
  }();
  return name;
}

// The program's objects: the logger-control object, its receiver and the
// BLF writer installed in it, named to write OutName().
struct Converter {
  std::shared_ptr<qlv::ILoggerCtrlFile> ctrl = qlv::CreateLoggerCtrlFile();
  std::shared_ptr<qlv::CLoggerDatRecvStd> recv = ctrl->GetDataReceiver();
  std::shared_ptr<qlv::ILoggerDataRecvFilter> writer = qlv::CreateFileWriterBLFVector();
  qlv::FileWriterBLFVector* blfWriter = dynamic_cast<qlv::FileWriterBLFVector*>(writer.get());

  Converter() {
    FUZZ_CHECK(blfWriter != nullptr);
    FUZZ_CHECK(recv->AddFilter(writer) == 0);
    // Checks the name as the program's setting does (a temporary file
    // beside the output, created and removed); the writer's start writes
    // the output under a temporary name and puts it in place at the end.
    FUZZ_CHECK(writer->SetProperty("Filename", OutName()) == 0);
  }
};

// GetStatistic kind: the recording's messages.
constexpr int32_t kStatTotalMessages = 4;

enum class ReadEnd { kEndOfData, kStopped };

// Polls FileState as the program does, waiting in between while the
// reader reads (without the program's progress pauses): until the end of
// the data, or until the reader has stopped short of it.
ReadEnd PollUntilEnd(qlv::ILoggerCtrlFile& ctrl) {
  for (;;) {
    qlv::logger::cmd::FileState state;
    if (!ctrl.ExecuteCommand(state).IsOk()) {
      if (!ctrl.IsReceiving()) {
        qlv::ErrorCode code;
        bool end = false;
        ctrl.IsEndOfData(code, end);
        return end ? ReadEnd::kEndOfData : ReadEnd::kStopped;
      }
    } else {
      if (state->EndOfData) return ReadEnd::kEndOfData;
      if (!state->Busy) return ReadEnd::kStopped;
    }
    while (ctrl.IsReceiving()) std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// Reads the BLF file back: it opens, every object is read into a record
// and released, and the walk ends with the last object the header counts.
void ReadBack(const std::string& path) {
  BLHANDLE h = BLCreateFile(path.c_str(), BL_GENERIC_READ);
  FUZZ_CHECK(h != BL_INVALID_HANDLE_VALUE);
  VBLFileStatistics stats{};
  stats.mStatisticsSize = sizeof stats;
  FUZZ_CHECK(BLGetFileStatistics(h, &stats) != 0);
  std::error_code ec;
  FUZZ_CHECK(stats.mFileSize == fs::file_size(path, ec) && !ec);

  // Larger than every record; aligned for the records' 64-bit fields.
  alignas(16) static uint8_t record[4096];
  auto* base = reinterpret_cast<VBLObjectHeaderBase*>(record);
  uint64_t objects = 0;
  while (BLPeekObject(h, base)) {
    FUZZ_CHECK(base->mSignature == BL_OBJ_SIGNATURE);
    const uint32_t type = base->mObjectType;
    FUZZ_CHECK(BLReadObjectSecure(h, base, sizeof record) != 0);
    FUZZ_CHECK(base->mObjectType == type);
    FUZZ_CHECK(BLFreeObject(h, base) != 0);
    ++objects;
  }
  FUZZ_CHECK(objects == stats.mObjectCount);
  FUZZ_CHECK(BLGetFileStatistics(h, &stats) != 0);
  FUZZ_CHECK(stats.mObjectsRead == objects);
  FUZZ_CHECK(BLCloseHandle(h) != 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  DeflateMemory::Install();
  (void)qlv::fuzz::Scratch();
  (void)Recording(1);
  (void)Recording(2);
  (void)OutName();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const uint8_t selector = data[0];
  if (!qlv::fuzz::SelectorHasPacking(selector) || (selector & 0xE0) != 0) return -1;
  const std::string path = qlv::fuzz::PlaceSelectedRecording(Recording(qlv::fuzz::SelectedGeneration(selector)),
                                                             selector, data + 1, size - 1);

  static qlv::TraceCapture trace;
  trace.Clear();
  Converter conv;
  bool converted = false;
  qlv::logger::connection::ConnectParams params;
  params.Kind = qlv::logger::connection::ConnectParams::kKindFile;
  params.Address = path;
  if (conv.ctrl->Connect(params).IsOk()) {
    qlv::logger::cmd::FileRead read;  // from the first message on
    if (conv.ctrl->ExecuteCommand(read).IsOk()) {
      FUZZ_CHECK(PollUntilEnd(*conv.ctrl) == ReadEnd::kEndOfData);
      converted = true;
    } else {
      // Only a recording without a data file connects and then cannot
      // start reading (its first part cannot be opened).
      FUZZ_CHECK(conv.ctrl->GetStatistic(kStatTotalMessages) == 0);
    }
  }
  // Stops a reader that is still stopping, which closes the BLF file.
  conv.ctrl->Disconnect();
  (void)std::remove(qlv::AdditionalInfoDbcPath(OutName()).c_str());
  FUZZ_CHECK(!conv.blfWriter->IsFileOpen());
  FUZZ_CHECK(!qlv::fuzz::ReadThreadFailed(trace));

  if (converted) {
    std::string writeErrors;
    (void)conv.writer->GetProperty("WriteErrors", writeErrors);
    if (writeErrors != "0") {
      for (const std::string& line : trace.Lines()) std::fprintf(stderr, "%s\n", line.c_str());
    }
    FUZZ_CHECK(writeErrors == "0");
    ReadBack(OutName() + ".blf");
  }
  // A packed recording is extracted into a temporary folder, which the
  // reader's archive removes again at the disconnect.
  const std::vector<std::string> left = qlv::fuzz::ListTree(qlv::fuzz::ScratchTmp());
  for (const std::string& entry : left) std::fprintf(stderr, "left in the temporary folder: %s\n", entry.c_str());
  FUZZ_CHECK(left.empty());
  return 0;
}
