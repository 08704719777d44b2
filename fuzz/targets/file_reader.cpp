// The file reader over a recording of which one file is fuzzed and the
// others are well formed: the info file, the index or a data-file part,
// plain in a folder or packed in a zip archive (at the top or in a folder).
// It connects, reads every message with the read thread, optionally steps
// a few messages and seeks by message and by time while parked, and
// disconnects. One reader serves every input, connected and disconnected
// again as the program does it (a new reader would allocate its buffers
// anew each time, which halves the rate); a finding that depends on the
// inputs before it shows when the fuzzer is run over its corpus.
//
// Checked: every run starts and stops the consumer in the right order and
// exactly once; the read thread never ends on an exception; nothing of a
// packed recording stays in the temporary folder once the reader is gone.
//
// Input: one selector byte, then the fuzzed file. Selector bits 0-1: the
// file (0 info, 1 index, 2 first part, 3 second part); bits 2-3: 0 plain,
// 1 packed at the top, 2 packed in the folder "data/rec"; bit 4: a
// generation-1 recording instead of generation 2; bit 5: step and seek
// after the whole run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FuzzRecording.h"
#include "FuzzSupport.h"
#include "qlv/IMessageConsumer.h"
#include "qlv/LoggerFileReader.h"
#include "qlv/Trace.h"

namespace {

using qlv::fuzz::NamedFile;

// Counts the calls and checks their order: Start(10), Start(20), rx...,
// Stop(20), Stop(10).
class CheckingConsumer : public qlv::IMessageConsumer {
 public:
  qlv::ErrorCode Start(const int& level) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (level == kLevelLogStart) {
      FUZZ_CHECK(!started10_);
      started10_ = true;
      ++starts_;
    } else {
      FUZZ_CHECK(started10_ && !started20_);
      started20_ = true;
    }
    return qlv::ErrorCode::FromValue(0);
  }
  int32_t rx(qlv::CLoggerMessage& msg) override {
    FUZZ_CHECK(started20_);
    FUZZ_CHECK(msg.Payload != nullptr || msg.PayloadLen == 0);
    uint8_t sum = 0;
    for (uint32_t i = 0; i < msg.PayloadLen; ++i) sum = static_cast<uint8_t>(sum + msg.Payload[i]);
    asm volatile("" : : "r"(sum));
    received.fetch_add(1);
    return 0;
  }
  int32_t rxRawData(const uint8_t*, uint32_t) override { return 0; }
  int32_t Stop(const int& level) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (level == kLevelData) {
      FUZZ_CHECK(started20_);
      started20_ = false;
    } else {
      FUZZ_CHECK(started10_ && !started20_);
      started10_ = false;
      ++stops_;
      cv_.notify_all();
    }
    return 0;
  }
  bool OnError(const qlv::Util::IError&) override { return false; }
  bool GetProperty(const char*, qlv::UniValue&) override { return false; }
  bool SetProperty(const char*, const std::string&) override { return true; }
  void Report(bool, std::string) override {}

  // Waits until every run started so far has been stopped (by the read
  // thread at the end of the data, or by the caller's stop); a run that
  // never stops is a hang, which libFuzzer's time limit reports.
  void WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return stops_ == starts_; });
    FUZZ_CHECK(!started10_ && !started20_);
  }

  std::atomic<uint64_t> received{0};

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool started10_ = false;
  bool started20_ = false;
  int starts_ = 0;
  int stops_ = 0;
};

const std::vector<NamedFile>& Recording(int generation) {
  static const std::vector<NamedFile> gen1 = qlv::fuzz::SmallRecording(1, 2);
  static const std::vector<NamedFile> gen2 = qlv::fuzz::SmallRecording(2, 2);
  return generation == 1 ? gen1 : gen2;
}

// Polls until the read thread is parked, ended or gone.
void WaitUntilParked(qlv::CLoggerFileReader& reader) {
  while (!reader.IsIdle()) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void Play(qlv::CLoggerFileReader& reader, CheckingConsumer& consumer, bool stepAndSeek) {
  reader.SetConsumer(&consumer);
  // Everything, with the read thread.
  (void)reader.DataStart(0);
  consumer.WaitUntilIdle();
  // Step mode: a few messages, seeks while parked, a few more.
  if (stepAndSeek && reader.ReadRawMsgs(3).IsOk()) {
    WaitUntilParked(reader);
    const uint64_t total = reader.GetStatistic(4);
    (void)reader.SeekMsg(qlv::DLFileSet::Seek_Begin, static_cast<int64_t>(total / 2));
    (void)reader.SeekTime(qlv::DLFileSet::Seek_Current, 2500);
    (void)reader.SeekTimestamp(reader.GetStatistic(6));
    (void)reader.SeekMsg(qlv::DLFileSet::Seek_End, -1);
    uint64_t value = 0;
    (void)reader.GetMsgCounter(value);
    (void)reader.GetStreamPos(value);
    (void)reader.SeekMsg(qlv::DLFileSet::Seek_Begin, 1);
    if (reader.ReadRawMsgs(2).IsOk()) WaitUntilParked(reader);
    (void)reader.DataStop();
  }
  consumer.WaitUntilIdle();
  reader.SetConsumer(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)qlv::fuzz::Scratch();
  (void)Recording(1);
  (void)Recording(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return -1;
  const uint8_t selector = data[0];
  if (!qlv::fuzz::SelectorHasPacking(selector)) return -1;
  const std::string path = qlv::fuzz::PlaceSelectedRecording(Recording(qlv::fuzz::SelectedGeneration(selector)),
                                                             selector, data + 1, size - 1);

  // An exception that ends the read thread loses the rest of the recording.
  static qlv::TraceCapture trace;
  trace.Clear();
  static qlv::CLoggerFileReader reader;
  {
    CheckingConsumer consumer;
    if (reader.Connect(path.c_str()) == 0) {
      uint32_t count = 0;
      qlv::ErrorCode code;
      reader.GetInterfaceCount(code, count);
      for (uint32_t i = 0; i < count && i < 64; ++i) {
        qlv::logger::LgInterface itf;
        reader.GetInterfaceInfo(code, i, itf);
      }
      Play(reader, consumer, (selector & 0x20) != 0);
    }
    reader.Disconnect();
  }
  FUZZ_CHECK(!qlv::fuzz::ReadThreadFailed(trace));
  // A packed recording is extracted into a temporary folder, which the
  // reader's archive removes again at the disconnect.
  const std::vector<std::string> left = qlv::fuzz::ListTree(qlv::fuzz::ScratchTmp());
  for (const std::string& entry : left) std::fprintf(stderr, "left in the temporary folder: %s\n", entry.c_str());
  FUZZ_CHECK(left.empty());
  return 0;
}
