// Test doubles and helpers for the BLF writer tests: a logger-control object
// and a receiver that answer the writer's questions, fixtures that drive a
// writer through its levels, and a reader that turns a written BLF file back
// into plain records (through the bound BLF library, as the writer uses it).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RawBlfObjects.h"
#include "qlv/BinlogBinding.h"
#include "qlv/FileWriterBLFVector.h"
#include "qlv/Trace.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/Message.h"
#include "qlv/testsupport/FakeLogger.h"

namespace qlv::blf_test {

using logger::LgInterface;
using logger::connection::ConnectionType;
using payloads::kGen1;
using payloads::kGen2;

// A logger that knows its connection type, name and interface list.
using FakeCtrl = testsupport::FakeLoggerCtrl;

// The receiver as a filter sees it: logger information, data properties and
// the error path.
class FakeRecv : public testsupport::FakeLoggerDatRecv {
 public:
  FakeRecv() { info = {"/data/rec.dli", "V 1.0", 2, kGen2}; }
  bool OnError(const IError& err) override {
    errors.push_back(err.GetText());
    return true;
  }

  std::vector<std::string> errors;
};

// One object of a written file, as far as the tests look at it.
struct BlfObject {
  uint32_t type = 0;
  uint32_t objectFlags = 0;
  uint64_t time = 0;
  uint32_t size = 0;
  // APP_TRIGGER
  uint16_t channel = 0;
  uint16_t triggerFlags = 0;
  uint64_t preTrigger = 0, postTrigger = 0;
  // ENV_STRING
  std::string name, value;
};

struct BlfFile {
  bool opened = false;
  std::vector<BlfObject> objects;
  SYSTEMTIME measurementStart{};
  uint32_t objectCount = 0;  // as the file header says
};

// Reads a file with the bound library: every object's header, and the
// fields of APP_TRIGGER and ENV_STRING objects.
inline BlfFile ReadBlf(const std::string& path) {
  BlfFile file;
  if (!BindBinlog()) return file;
  const BinlogFunctions& bl = Binlog();
  BLHANDLE h = bl.BLCreateFile(path.c_str(), GENERIC_READ);
  if (h == BL_INVALID_HANDLE_VALUE) return file;
  file.opened = true;
  VBLFileStatisticsEx stats{};
  stats.mStatisticsSize = sizeof stats;
  if (bl.BLGetFileStatisticsEx(h, &stats) != 0) {
    file.measurementStart = stats.mMeasurementStartTime;
    file.objectCount = stats.mObjectCount;
  }
  VBLObjectHeaderBase base{};
  while (bl.BLPeekObject(h, &base) != 0) {
    BlfObject o;
    o.type = base.mObjectType;
    o.size = base.mObjectSize;
    if (base.mObjectType == BL_OBJ_TYPE_APP_TRIGGER) {
      VBLAppTrigger t{};
      t.mHeader.mBase = base;
      if (bl.BLReadObject(h, &t.mHeader.mBase) == 0) break;
      o.objectFlags = t.mHeader.mObjectFlags;
      o.time = t.mHeader.mObjectTimeStamp;
      o.channel = t.mChannel;
      o.triggerFlags = t.mFlags;
      o.preTrigger = t.mPreTriggerTime;
      o.postTrigger = t.mPostTriggerTime;
    } else if (base.mObjectType == BL_OBJ_TYPE_ENV_STRING) {
      VBLEnvironmentVariable e{};
      e.mHeader.mBase = base;
      if (bl.BLReadObject(h, &e.mHeader.mBase) == 0) break;
      o.objectFlags = e.mHeader.mObjectFlags;
      o.time = e.mHeader.mObjectTimeStamp;
      if (e.mName != nullptr) o.name.assign(e.mName, e.mNameLength);
      if (e.mData != nullptr) o.value.assign(reinterpret_cast<const char*>(e.mData), e.mDataLength);
      bl.BLFreeObject(h, &e.mHeader.mBase);
    } else if (bl.BLSkipObject(h, &base) == 0) {
      break;
    }
    file.objects.push_back(o);
  }
  bl.BLCloseHandle(h);
  return file;
}

// The objects of one type (APP_TRIGGER, ENV_STRING) in file order.
inline std::vector<BlfObject> OfType(const BlfFile& file, uint32_t type) {
  std::vector<BlfObject> out;
  for (const auto& o : file.objects)
    if (o.type == type) out.push_back(o);
  return out;
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of its own per test, removed afterwards.
inline std::filesystem::path TestDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  auto dir = std::filesystem::temp_directory_path() / "blf-writer" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Sets TZ for the lifetime of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (hadOld_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

// 2020-09-13 12:26:40.1234567 UTC in 100 ns ticks.
constexpr uint64_t kT0 = 16000000001234567ull;
constexpr uint64_t kMs = 10000;  // ticks per millisecond

// A classic CAN frame on instance `instance` at `ts`.
inline CLoggerMessage CanMessage(uint64_t ts, uint32_t instance = 1, ConnectionType gen = kGen2) {
  payloads::CanClassicFrame frame;
  frame.id = 0x123;
  frame.data = {1, 2, 3};
  return payloads::MakeMessage(payloads::MakeId(gen, InterfaceType::CAN, instance), payloads::BuildCanClassic(frame),
                               0, ts);
}

// A writer attached to fake receiver and logger, writing <dir>/rec.blf.
class WriterFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = TestDir();
    base = (dir / "rec").string();
    path = base + ".blf";
    writer = std::make_shared<FileWriterBLFVector>();
    writer->SetRecv(&recv);
  }
  void TearDown() override {
    writer.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  void SetName() { ASSERT_EQ(writer->SetProperty("Filename", base), 0); }
  // Init at DCLevelTop and Start at 10 and 20, as the receiver does.
  void StartLog() {
    const int top = writer->GetConfig().DCLevelTop;
    for (int level : {10, 20}) {
      if (level == top) {
        ASSERT_EQ(writer->Init(&ctrl), 0);
      }
      ASSERT_EQ(writer->Start(level), 0);
    }
  }
  void StopLog() {
    EXPECT_EQ(writer->Stop(20), 0);
    EXPECT_EQ(writer->Stop(10), 0);
  }
  void Rx(const CLoggerMessage& msg) { EXPECT_EQ(writer->rx(msg), 0); }
  // A whole run of one message: the name set, the log started and stopped,
  // the side file removed again.
  void RunOneMessage() {
    SetName();
    StartLog();
    Rx(CanMessage(kT0));
    StopLog();
    writer->RemoveAdditionalInfoDbc();
  }
  // One log with messages at these time stamps, then the file read back.
  BlfFile WriteLog(const std::vector<uint64_t>& stamps) {
    SetName();
    StartLog();
    for (uint64_t ts : stamps) Rx(CanMessage(ts));
    StopLog();
    return ReadBlf(path);
  }
  std::string Property(const std::string& name) {
    std::string value = "<untouched>";
    EXPECT_EQ(writer->GetProperty(name, value), 0);
    return value;
  }

  TraceCapture trace;
  std::filesystem::path dir;
  std::string base, path;
  FakeCtrl ctrl;
  FakeRecv recv;
  std::shared_ptr<FileWriterBLFVector> writer;
};

// A writer that stores its containers uncompressed, so that the objects are
// read from the file's bytes by their published layout.
class StoredWriterFixture : public WriterFixture {
 protected:
  void SetUp() override {
    WriterFixture::SetUp();
    ASSERT_EQ(writer->SetProperty("Compression", "0"), 0);
    SetName();
  }

  // One log of these messages; the objects written for them.
  std::vector<RawObject> Convert(const std::vector<CLoggerMessage>& messages) {
    StartLog();
    for (const auto& m : messages) Rx(m);
    StopLog();
    return MessageObjects(ReadRawObjects(path));
  }
};

}  // namespace qlv::blf_test
