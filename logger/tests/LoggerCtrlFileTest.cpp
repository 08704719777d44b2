/*
 * Runs the logger-control object of a recording against recordings that the fixture writes into a
 * temporary folder. A test typically hangs a filter on the receiver, connects, starts the read
 * through a command and then polls, because messages arrive on the reader's own thread. What the
 * filter noted (event order, message positions, counts) is then compared with the number of
 * messages written. Other tests cover refused connects and commands, failed starts, and
 * disconnecting or destroying the object in mid-read. Filters guard their notes with a mutex or an
 * atomic, since the test thread looks at them while the read thread adds to them.
 */
#include "qlv/LoggerCtrlFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qlv/ILoggerDataRecvFilter.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/Trace.h"
#include "qlv/cmd/FileCmds.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv {
namespace {

namespace fs = std::filesystem;
using logger::cmd::FileRead;
using logger::cmd::FileState;
using logger::connection::ConnectionType;
using logger::connection::ConnectParams;

// Time stamp of message 0 in the generated recordings; the start and end time statistics are
// checked against it.
constexpr uint64_t kT0 = 17000000000000000ull;
// These repeat values that are private to LoggerCtrlFile.cpp. The value 6 occurs in two groups, so
// a code identifies a failure only together with its group.
constexpr int32_t kCodeInvalid = 6;         // Connection
constexpr int32_t kCodeInternal = 11;       // FileReader
constexpr int32_t kCodeNotSupported = 3;    // CommandObj
constexpr int32_t kCodeNoConnection = 6;    // CommandObj

// A folder of its own under the test's temporary folder, removed afterwards.
class TempDir {
 public:
  // Needs a running test, because current_test_info() is null outside one; as a fixture member it
  // is built inside one. Suite and test name give each test its own folder, and clearing it first
  // removes what an aborted run left behind.
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Parameterised test names contain slashes, which would otherwise turn into nested folders.
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / ("qlvtest_" + name);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Polls cond every millisecond for at most 10 s.
bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 10000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look after the final sleep, so a condition that came true during it still counts.
  return cond();
}

// A minimal recording filter: what the receiver calls, in order, and the
// recorded messages it hands on (generated ones are only counted).
class RecordingFilter : public ILoggerDataRecvFilter {
 public:
  ErrorCode Init(ILoggerCtrl* ctrl) override {
    Log("init");
    initCtrl = ctrl;
    // The base class still gets the call, and its answer is what the receiver sees.
    return ILoggerDataRecvFilter::Init(ctrl);
  }
  ErrorCode Start(const int& level) override {
    Log("start " + std::to_string(level));
    // A level other than 10 gets the level 20 answer. Tests set these values before the start to
    // make one level fail.
    return ErrorCode::FromValue(level == 10 ? start10Result : start20Result);
  }
  ErrorCode rx(const CLoggerMessage& msg) override {
    // Called before the mutex is taken, so a hook that sleeps slows the read thread without
    // blocking a test that asks for Events() or Positions().
    if (onRx) onRx(msg);
    std::lock_guard<std::mutex> lock(mutex_);
    // The receiver is created with ForwardGenerated set, so such messages do arrive here. Kept
    // apart, they leave positions_ comparable with the plain sequence 0, 1, 2 and so on.
    if (msg.RawPosition == CLoggerMessage::kGeneratedPosition) {
      ++generated_;
    } else {
      positions_.push_back(msg.RawPosition);
    }
    // Raised after the message is noted, so a test that sees a count of 10 also finds those ten in
    // the lists.
    rxCount.fetch_add(1);
    return 0;
  }
  ErrorCode Stop(const int& level) override {
    Log("stop " + std::to_string(level));
    return 0;
  }

  // Returns a copy made under the lock; a reference could be read while the read thread appends.
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<uint64_t> Positions() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return positions_;
  }
  size_t Generated() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generated_;
  }

  int32_t start10Result = 0;
  int32_t start20Result = 0;
  std::function<void(const CLoggerMessage&)> onRx;  // runs on the read thread
  // Atomic so that tests can poll it without the mutex.
  std::atomic<uint64_t> rxCount{0};
  ILoggerCtrl* initCtrl = nullptr;

 private:
  void Log(const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(e);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<uint64_t> positions_;
  size_t generated_ = 0;
};

class LoggerCtrlFileTest : public ::testing::Test {
 protected:
  // n CAN messages (payload: the message number), time stamps kT0 + 10 i.
  fs::path Write(const fs::path& folder, int generation, uint64_t n, uint64_t perPart = 0, bool index = true) {
    // Returns the path of the info file, which is what Connect takes. A perPart of 0 is used for
    // recordings that are not split.
    recgen::RecordingOptions opt;
    opt.folder = folder;
    opt.generation = generation;
    opt.interfaces = {{0x80, "CAN_1"}};
    opt.bus_ids = {{0x80, {1}}};
    opt.messages_per_part = perPart;
    opt.write_index = index;
    recgen::RecordingWriter w(opt);
    // The low byte is the interface id 0x80 declared above in both forms; generations other than 1
    // carry further bits on top.
    const uint32_t id = generation == 1 ? 0x80 : 0x02000080;
    for (uint64_t i = 0; i < n; ++i) {
      // The message number, low byte first: message 300 (0x012C) has the payload 2C 01.
      const uint8_t p[] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
      EXPECT_TRUE(w.Add(id, 0, kT0 + 10 * i, p));
    }
    EXPECT_TRUE(w.Finish());
    // Overwritten by each call, so a test must compare it before writing another recording.
    streamBytes_ = w.StreamBytes();
    return w.InfoPath();
  }

  static ErrorResult ConnectTo(ILoggerCtrl& ctrl, const std::string& path, int32_t kind = ConnectParams::kKindFile) {
    ConnectParams p;
    p.Kind = kind;
    p.Address = path;
    return ctrl.Connect(p);
  }

  // The converter's loop: FileState until the end of the data.
  static bool PollToEndOfData(ILoggerCtrl& ctrl) {
    // One command object is run again on each poll; its EndOfData is that of the latest run. A
    // refused poll fails the test but does not end the loop.
    FileState state;
    return WaitFor([&] {
      EXPECT_TRUE(ctrl.ExecuteCommand(state).IsOk());
      return state->EndOfData;
    });
  }

  // The expected positions of n messages read in order without loss or repeat: Iota(5) is 0, 1, 2,
  // 3, 4.
  static std::vector<uint64_t> Iota(uint64_t n) {
    std::vector<uint64_t> v(n);
    for (uint64_t i = 0; i < n; ++i) v[i] = i;
    return v;
  }
  // The events of one complete run. The levels nest, so they stop in the reverse order of their
  // start. Comparing the whole list also catches a second start or stop.
  static const std::vector<std::string>& FullRun() {
    static const std::vector<std::string> e = {"init", "start 10", "start 20", "stop 20", "stop 10"};
    return e;
  }

  // Destroyed after the test body has ended, so the control objects local to a test have closed
  // their files before the folder is removed.
  TempDir dir_;
  uint64_t streamBytes_ = 0;
};

// ---- the converter's run ----

TEST_F(LoggerCtrlFileTest, ConvertsPlainAndPackedRecordingsThroughTheFileCommands) {
  // Null and "" differ here: null leaves the recording as plain files, "" packs it at the root of
  // the archive, and another value packs it in that folder.
  struct Case {
    const char* what;
    int generation;
    uint64_t perPart;
    const char* zipFolder;  // null: not packed
    ConnectionType type;
  } cases[] = {
      {"gen1 plain", 1, 0, nullptr, ConnectionType::Generation_1},
      {"gen2 plain in parts", 2, 700, nullptr, ConnectionType::Generation_2},
      {"gen2 packed", 2, 0, "", ConnectionType::Generation_2},
      {"gen1 packed in a folder", 1, 900, "data/rec", ConnectionType::Generation_1},
  };
  // Not a multiple of either part size, so the last part is a short one: parts of 700 give three
  // full ones and 400 messages, parts of 900 give two and 700.
  const uint64_t n = 2500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir_.path() / c.what;
    std::string path = Write(folder, c.generation, n, c.perPart).string();
    if (c.zipFolder != nullptr) {
      // The first character decides: "" stays empty, while "data/rec" becomes "data/rec/", the
      // prefix for the member names and for the path below.
      const std::string prefix = *c.zipFolder ? std::string(c.zipFolder) + "/" : "";
      const fs::path zip = dir_.path() / (std::string(c.what) + ".zip");
      std::vector<std::pair<std::string, fs::path>> members;
      for (const auto& f : fs::directory_iterator(folder))
        members.emplace_back(prefix + f.path().filename().string(), f.path());
      ASSERT_TRUE(recgen::PackZip(zip, members));
      // With the loose files gone, the connect can succeed only by reading the archive.
      fs::remove_all(folder);
      // A packed recording is addressed as the archive, a question mark and the member, here for
      // example "gen1 packed in a folder.zip?data/rec/rec.dli".
      path = zip.string() + "?" + prefix + "rec.dli";
    }

    std::shared_ptr<ILoggerCtrlFile> ctrl = CreateLoggerCtrlFile();
    // The receiver must exist before the read starts, since the reader has no consumer until this
    // call installs one. Getting it before the connect works as well.
    std::shared_ptr<CLoggerDatRecvStd> recv = ctrl->GetDataReceiver();
    ASSERT_NE(recv, nullptr);
    auto filter = std::make_shared<RecordingFilter>();
    ASSERT_EQ(recv->AddFilter(filter).Value(), 0);

    ErrorResult res = ConnectTo(*ctrl, path);
    ASSERT_TRUE(res.IsOk()) << res.ToString();
    EXPECT_EQ(res.GetError().GetGroup(), kGroupConnection);
    EXPECT_TRUE(ctrl->IsConnected());
    EXPECT_EQ(ctrl->GetConnectionType(), c.type);
    // Copied, because the pointer from GetName() is valid only until the next Connect or
    // Disconnect, and the name is still needed after the Disconnect below.
    const std::string name = ctrl->GetName();
    if (c.zipFolder == nullptr) {
      EXPECT_EQ(name, path);
    } else {  // the extracted info file
      EXPECT_EQ(fs::path(name).filename(), "rec.dli");
      EXPECT_TRUE(fs::exists(name));
    }
    ErrorCode code;
    uint32_t count = 0;
    ctrl->GetInterfaceCount(code, count);
    EXPECT_EQ(code.Value(), 0);
    EXPECT_EQ(count, 1u);
    logger::LgInterface itf;
    ctrl->GetInterfaceInfo(code, 0, itf);
    EXPECT_EQ(code.Value(), 0);
    EXPECT_EQ(itf.GetAlias(), "CAN_1");
    EXPECT_EQ(ctrl->GetStatistic(1), streamBytes_);
    EXPECT_EQ(ctrl->GetTotalBytes(), streamBytes_);
    EXPECT_EQ(ctrl->GetStatistic(4), n);
    EXPECT_EQ(ctrl->GetStatistic(5), kT0);
    // The stamps are 10 apart and the last message is number n - 1, so 2500 messages end at kT0 +
    // 24990.
    EXPECT_EQ(ctrl->GetStatistic(6), kT0 + 10 * (n - 1));

    FileRead read;
    res = ctrl->ExecuteCommand(read);
    ASSERT_TRUE(res.IsOk()) << res.ToString();
    ASSERT_TRUE(PollToEndOfData(*ctrl));
    // EndOfData tells nothing about the final stops, which the read thread delivers on its own, so
    // the five events are awaited separately.
    ASSERT_TRUE(WaitFor([&] { return filter->Events().size() == FullRun().size(); }));

    // The receiver knows its logger through this object.
    EXPECT_EQ(filter->initCtrl, static_cast<ILoggerCtrl*>(ctrl.get()));
    EXPECT_EQ(recv->GetLoggerInfo().Name, name);
    EXPECT_EQ(recv->GetLoggerInfo().Version, "1.0");
    EXPECT_EQ(recv->GetLoggerInfo().ConnectionType, c.type);

    EXPECT_EQ(filter->Positions(), Iota(n));
    EXPECT_EQ(filter->Events(), FullRun());
    EXPECT_EQ(ctrl->GetStatistic(0), streamBytes_);
    EXPECT_EQ(ctrl->GetCurrentStreamPos(), streamBytes_);

    // Once the read thread has stopped, the state goes back to "not reading".
    ASSERT_TRUE(WaitFor([&] { return !ctrl->IsReceiving(); }));
    FileState state;
    ASSERT_TRUE(ctrl->ExecuteCommand(state).IsOk());
    // The state query itself brings this about: it finds nothing consuming or running and
    // exchanges 4 for 0.
    EXPECT_EQ(state->State, 0u);
    EXPECT_FALSE(state->Busy);
    EXPECT_TRUE(state->Idle);
    EXPECT_TRUE(state->EndOfData);

    ctrl->Disconnect();
    EXPECT_FALSE(ctrl->IsConnected());
    // The code is the point here; count keeps its earlier value, as nothing is written to it when
    // not connected.
    ctrl->GetInterfaceCount(code, count);
    EXPECT_EQ(code.Value(), -1);
    EXPECT_EQ(ctrl->GetTotalBytes(), 0u);
    EXPECT_EQ(filter->Events(), FullRun());  // the stop at the end was the only one
    if (c.zipFolder != nullptr) {
      EXPECT_FALSE(fs::exists(name));  // extraction removed
    }
  }
}

TEST_F(LoggerCtrlFileTest, GetDataReceiverMakesOneReceiverTheReadersConsumer) {
  CLoggerCtrlFile ctrl;
  EXPECT_EQ(ctrl.Reader().GetConsumer(), nullptr);
  auto recv = ctrl.GetDataReceiver();
  ASSERT_NE(recv, nullptr);
  // Asking again must not replace the receiver, or filters added to the first one would get no
  // messages.
  EXPECT_EQ(ctrl.GetDataReceiver(), recv);
  EXPECT_EQ(ctrl.Reader().GetConsumer(), static_cast<IMessageConsumer*>(recv.get()));
  EXPECT_TRUE(recv->GetForwardGenerated());
  // The receiver asks its logger for this value, which is 2 unless reading at low priority.
  EXPECT_EQ(recv->GetLoggerInfo().ConnectionKind, 2u);
}

// Step mode through FileRead with a count, then a stop by the caller.
TEST_F(LoggerCtrlFileTest, StepModeAndStopRead) {
  auto path = Write(dir_.path(), 2, 20);
  CLoggerCtrlFile ctrl;
  auto filter = std::make_shared<RecordingFilter>();
  ASSERT_EQ(ctrl.GetDataReceiver()->AddFilter(filter).Value(), 0);
  ASSERT_TRUE(ConnectTo(ctrl, path.string()).IsOk());
  EXPECT_EQ(ctrl.GetState(), CLoggerCtrlFile::kStateConnected);

  FileRead read;
  // A count turns the read into a step: five of the twenty messages are delivered, then the reader
  // waits.
  read->Count = 5;
  ASSERT_TRUE(ctrl.ExecuteCommand(read).IsOk());
  EXPECT_EQ(ctrl.GetState(), CLoggerCtrlFile::kStateReading);
  // Both conditions are needed, as the fifth message can be noted a moment before the reader
  // reports itself idle.
  ASSERT_TRUE(WaitFor([&] { return filter->Positions().size() == 5 && ctrl.Reader().IsIdle(); }));
  FileState state;
  ASSERT_TRUE(ctrl.ExecuteCommand(state).IsOk());
  // Busy and Idle are not opposites. Busy means that the consumer is started or the thread is
  // running, Idle that the current step is used up; between two steps both hold.
  EXPECT_TRUE(state->Busy);
  EXPECT_TRUE(state->Idle);
  EXPECT_FALSE(state->EndOfData);
  EXPECT_EQ(state->State, 4u);
  uint64_t counter = 0;
  EXPECT_TRUE(ctrl.GetMsgCounter(counter).IsOk());
  EXPECT_EQ(counter, 5u);

  ErrorResult stop = ctrl.StopRead(0);
  EXPECT_TRUE(stop.IsOk()) << stop.ToString();
  // A successful read operation still carries an error object, of group CommandObj with code 0.
  EXPECT_EQ(stop.GetError().GetGroup(), kGroupCommandObj);
  EXPECT_EQ(ctrl.GetState(), CLoggerCtrlFile::kStateConnected);
  EXPECT_FALSE(ctrl.IsReceiving());
  EXPECT_EQ(filter->Positions(), Iota(5));
  // Stopping early still gives the filter both stops, so the events match those of a run to the
  // end.
  EXPECT_EQ(filter->Events(), FullRun());
}

// ---- failures reach the caller ----

// The converter ends with an error when FileRead fails; it must not poll a
// reader that never started (or that reads for nobody).
TEST_F(LoggerCtrlFileTest, AFailingStartReachesTheCallerOfExecuteCommand) {
  auto path = Write(dir_.path(), 2, 50);
  // The BLF writer answers -3 when it cannot open its file.
  CLoggerCtrlFile ctrl;
  auto filter = std::make_shared<RecordingFilter>();
  // The filter refuses the outer level, so the receiver's start fails before any message is read.
  filter->start10Result = -3;
  ASSERT_EQ(ctrl.GetDataReceiver()->AddFilter(filter).Value(), 0);
  ASSERT_TRUE(ConnectTo(ctrl, path.string()).IsOk());

  FileRead read;
  ErrorResult res = ctrl.ExecuteCommand(read);
  EXPECT_FALSE(res.IsOk());
  // The start's failure travels back as the run result of the command, with the group and code
  // that StartRead gives it.
  EXPECT_EQ(res.GetError().GetGroup(), kGroupFileReader);
  EXPECT_EQ(res.GetError().GetCode(), kCodeInternal);
  EXPECT_EQ(ctrl.GetState(), CLoggerCtrlFile::kStateReading);  // until the next state query
  EXPECT_FALSE(ctrl.IsReceiving());

  FileState state;
  ASSERT_TRUE(ctrl.ExecuteCommand(state).IsOk());
  EXPECT_FALSE(state->Busy);
  EXPECT_FALSE(state->EndOfData);
  // The failed start left the state at 4; the query has just put it back, since nothing is
  // reading.
  EXPECT_EQ(state->State, 0u);
  EXPECT_TRUE(filter->Positions().empty());
}

// Whatever the consumer answers to a start, a failed StartRead leaves
// nothing reading and the consumer's levels balanced. A positive answer is
// one the reader takes as a start; it is stopped again here.
TEST_F(LoggerCtrlFileTest, AFailedStartLeavesNothingReading) {
  // Installed directly as the reader's consumer, without receiver or filters, so that the answer
  // of either level can be chosen freely.
  class Consumer : public IMessageConsumer {
   public:
    ErrorCode Start(const int& level) override {
      const int32_t r = level == 10 ? r10 : r20;
      if (r >= 0) ++started;  // a level that answered a failure is not started
      return ErrorCode::FromValue(r);
    }
    // Slow enough that a run started by mistake is still reading when
    // StartRead returns.
    int32_t rx(CLoggerMessage&) override {
      // At 300 microseconds a message, 3000 messages take at least 0.9 s, far longer than
      // StartRead needs to return.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      return 0;
    }
    int32_t rxRawData(const uint8_t*, uint32_t) override { return 0; }
    int32_t Stop(const int&) override {
      ++stopped;
      return 0;
    }
    bool OnError(const Util::IError&) override { return false; }
    bool GetProperty(const char*, UniValue&) override { return false; }
    bool SetProperty(const char*, const std::string&) override { return true; }
    void Report(bool, std::string) override {}
    int32_t r10 = 0, r20 = 0;
    // Atomic because a stop can come from the read thread as well as from the caller.
    std::atomic<int> started{0}, stopped{0};
  };
  auto path = Write(dir_.path(), 2, 3000);
  // In the first case no level starts, so both counts are 0. In the second, level 10 has started
  // and must be stopped after level 20 fails, giving 1 and 1. In the third, both levels count as
  // started, and StartRead stops them because the answer 5 is positive, giving 2 and 2.
  const struct {
    int32_t r10, r20;
  } cases[] = {{-3, 0}, {0, -7}, {0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.r10) + "/" + std::to_string(c.r20));
    // Declared before ctrl and so destroyed after it: the reader holds a plain pointer to the
    // consumer.
    Consumer cons;
    cons.r10 = c.r10;
    cons.r20 = c.r20;
    CLoggerCtrlFile ctrl;
    ctrl.Reader().SetConsumer(&cons);
    ASSERT_TRUE(ConnectTo(ctrl, path.string()).IsOk());
    ErrorResult res = ctrl.StartRead(0);
    EXPECT_FALSE(res.IsOk());
    EXPECT_EQ(res.GetError().GetCode(), kCodeInternal);
    EXPECT_FALSE(ctrl.IsReceiving());
    EXPECT_EQ(cons.started.load(), cons.stopped.load());
    ctrl.Reader().SetConsumer(nullptr);
  }
}

TEST_F(LoggerCtrlFileTest, ConnectRefusalsAndFailures) {
  auto path = Write(dir_.path(), 2, 5).string();
  // Kinds 1, 2 and 4 are refused even with a good path, before the file is looked at. The other
  // kinds go on to the file, so kind 3 fails only on the missing one, with a different text but
  // the same code.
  const struct {
    int32_t kind;
    std::string address;
    bool ok;
    const char* text;
  } cases[] = {
      {1, path, false, "Address is no File"},
      {2, path, false, "Address is no File"},
      {4, path, false, "Address is no File"},
      {3, (dir_.path() / "missing.dli").string(), false, "Invalid Filename/Content"},
      {0, path, true, ""},
      {3, path, true, ""},
      {5, path, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.address);
    CLoggerCtrlFile ctrl;
    ErrorResult res = ConnectTo(ctrl, c.address, c.kind);
    EXPECT_EQ(res.IsOk(), c.ok) << res.ToString();
    EXPECT_EQ(res.GetError().GetGroup(), kGroupConnection);
    EXPECT_EQ(res.GetError().GetCode(), c.ok ? 0 : kCodeInvalid);
    // Holds for a successful connect too, which is reported with code 0 and this same severity;
    // success cannot be read from the severity.
    EXPECT_EQ(res.GetError().GetSeverity(), kSeverityError);
    EXPECT_STREQ(res.GetError().GetText(), c.text);
    EXPECT_EQ(ctrl.IsConnected(), c.ok);
    EXPECT_EQ(ctrl.GetState(), c.ok ? CLoggerCtrlFile::kStateConnected : CLoggerCtrlFile::kStateNotConnected);
    if (c.kind == 1) {
      EXPECT_STREQ(ctrl.GetName(), "");  // the reader was not touched
    }
    if (c.ok) {  // a second connect is refused and changes nothing
      // The open recording has to be disconnected before another connect can succeed.
      EXPECT_EQ(ConnectTo(ctrl, path).GetError().GetCode(), kCodeInvalid);
      EXPECT_TRUE(ctrl.IsConnected());
    }
  }
}

// A command that may run without a connection.
class PingImpl : public logger::cmd::Cmd_Impl_Base, public logger::cmd::Depends_ProtVers<1, 0> {
 public:
  bool NoConnectionNeeded() override { return true; }
  // Does its work here, counting the call and storing a success, which is the result the caller
  // gets. The text is left empty because a recording's interpreter has no transport to run it on.
  bool BuildCmd(std::string&, unsigned) override {
    ++runs;
    ErrorResult ok;
    ok.Set(kGroupCommandObj, 0, "", kSeverityError);
    (void)StoreResult(ok);
    return false;
  }
  int runs = 0;
};
class Ping final : public logger::cmd::CmdBase<PingImpl> {};

// A command of another raw generation.
class OtherGeneration : public logger::cmd::IBase, public logger::cmd::IRaw {
 public:
  // Gives a real adapter rather than null, so the refusal is decided by the version question
  // below.
  logger::cmd::IRaw* GetRaw() override { return this; }
  const ErrorResult& GetResult() override { return result_; }
  // The control object asks for version 1 and gets false.
  bool SupportsRawVersion(int v) override { return v == 2; }
  logger::cmd::IRaw1* GetRaw1() override { return nullptr; }
  logger::cmd::IRaw2* GetRaw2() override { return nullptr; }
  void* GetRawExt() override { return nullptr; }

 private:
  ErrorResult result_;
};

TEST_F(LoggerCtrlFileTest, CommandRefusals) {
  CLoggerCtrlFile ctrl;
  TraceCapture cap;
  // The refusals are traced at level 30, 1, so that level has to be on for the capture to see
  // them.
  cap.SetLevel(30, 1);

  OtherGeneration other;
  ErrorResult res = ctrl.ExecuteCommand(other);
  EXPECT_EQ(res.GetError().GetGroup(), kGroupCommandObj);
  // The object is not connected either, so this code also shows that the version is checked before
  // the connection.
  EXPECT_EQ(res.GetError().GetCode(), kCodeNotSupported);
  EXPECT_STREQ(res.GetError().GetText(), "Command not available on this Target!");
  EXPECT_TRUE(cap.Contains("Command not available on this Target!"));

  FileRead read;
  res = ctrl.ExecuteCommand(read);
  EXPECT_EQ(res.GetError().GetGroup(), kGroupCommandObj);
  EXPECT_EQ(res.GetError().GetCode(), kCodeNoConnection);
  EXPECT_STREQ(res.GetError().GetText(), "No Connection. No Cmd-Execution possible");
  EXPECT_TRUE(cap.Contains("No Connection. No Cmd-Execution possible"));
  // The refusal comes before the command runs; had StartRead been reached, the state would be 4.
  EXPECT_EQ(ctrl.GetState(), CLoggerCtrlFile::kStateNotConnected);

  Ping ping;
  // Passes without a connection because the command itself says that it needs none.
  EXPECT_TRUE(ctrl.ExecuteCommand(ping).IsOk());
  EXPECT_EQ(ping->runs, 1);
}

TEST_F(LoggerCtrlFileTest, LogStartIsTakenAsReadStart) {
  auto path = Write(dir_.path(), 2, 30);
  CLoggerCtrlFile ctrl;
  auto filter = std::make_shared<RecordingFilter>();
  ASSERT_EQ(ctrl.GetDataReceiver()->AddFilter(filter).Value(), 0);
  ASSERT_TRUE(ConnectTo(ctrl, path.string()).IsOk());
  TraceCapture cap;
  logger::cmd::LogStart start;
  EXPECT_TRUE(ctrl.ExecuteCommand(start).IsOk());
  EXPECT_TRUE(cap.Contains("Use FileRead instead!!!"));
  // From here on it behaves like a read started with FileRead: the same polling and the same five
  // events.
  ASSERT_TRUE(PollToEndOfData(ctrl));
  ASSERT_TRUE(WaitFor([&] { return filter->Events().size() == FullRun().size(); }));
  EXPECT_EQ(filter->Positions(), Iota(30));
}

// ---- stopping while the read thread reads ----

TEST_F(LoggerCtrlFileTest, DisconnectWhileReadingStopsOnceAndWaits) {
  auto path = Write(dir_.path(), 2, 3000);
  auto ctrl = CreateLoggerCtrlFile();
  auto filter = std::make_shared<RecordingFilter>();
  // At 200 microseconds a message, 3000 messages need at least 0.6 s, so the read is still far
  // from its end when ten have been counted.
  filter->onRx = [](const CLoggerMessage&) { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
  ASSERT_EQ(ctrl->GetDataReceiver()->AddFilter(filter).Value(), 0);
  ASSERT_TRUE(ConnectTo(*ctrl, path.string()).IsOk());
  FileRead read;
  ASSERT_TRUE(ctrl->ExecuteCommand(read).IsOk());
  ASSERT_TRUE(WaitFor([&] { return filter->rxCount.load() >= 10; }));
  EXPECT_TRUE(ctrl->IsReceiving());

  ctrl->Disconnect();
  const uint64_t seen = filter->rxCount.load();
  // Shows that the read was interrupted; had it reached the end by itself, the test would prove
  // nothing about Disconnect.
  EXPECT_LT(filter->Positions().size(), 3000u);
  EXPECT_FALSE(ctrl->IsReceiving());
  EXPECT_FALSE(ctrl->IsConnected());
  EXPECT_EQ(filter->Events(), FullRun());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(filter->rxCount.load(), seen);  // nothing after Disconnect returned

  // FileState after the disconnect is refused; the state stays "not connected".
  FileState state;
  EXPECT_EQ(ctrl->ExecuteCommand(state).GetError().GetCode(), kCodeNoConnection);
  ErrorCode code;
  uint32_t st = 0;
  ctrl->GetReadState(code, st);
  // This is -1 seen as unsigned. The query moves the state to 0 only from 4, so "not connected"
  // survives it.
  EXPECT_EQ(st, 0xFFFFFFFFu);
}

// The receiver is taken out of the reader before anything is released; the
// read thread is awaited before the receiver (and with it the filters) can
// go. Destroying at every moment of a run, also right at its end, is safe.
TEST_F(LoggerCtrlFileTest, DestructionWhileReadingIsSafe) {
  auto longPath = Write(dir_.path() / "long", 2, 3000);
  auto shortPath = Write(dir_.path() / "short", 2, 20);
  // With false, the control object is the last owner and its destructor releases the receiver.
  // With true, the receiver outlives the logger it points back to and must not be started again.
  for (bool appHoldsReceiver : {false, true}) {
    SCOPED_TRACE(appHoldsReceiver);
    auto filter = std::make_shared<RecordingFilter>();
    filter->onRx = [](const CLoggerMessage&) { std::this_thread::sleep_for(std::chrono::microseconds(200)); };
    std::shared_ptr<CLoggerDatRecvStd> held;
    {
      auto ctrl = CreateLoggerCtrlFile();
      auto recv = ctrl->GetDataReceiver();
      ASSERT_EQ(recv->AddFilter(filter).Value(), 0);
      if (appHoldsReceiver) held = recv;
      // Without this the local pointer would keep the receiver alive until the end of the block,
      // beyond the moment at which ctrl lets go of it in its destructor.
      recv.reset();
      ASSERT_TRUE(ConnectTo(*ctrl, longPath.string()).IsOk());
      FileRead read;
      ASSERT_TRUE(ctrl->ExecuteCommand(read).IsOk());
      ASSERT_TRUE(WaitFor([&] { return filter->rxCount.load() >= 10; }));
    }
    // The filter is still held by this test, so its count can be read after the control object is
    // gone. The events are not checked, since a receiver already taken out of the reader gets no
    // stop from it.
    const uint64_t seen = filter->rxCount.load();
    EXPECT_LT(seen, 3000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(filter->rxCount.load(), seen);
    EXPECT_EQ(held != nullptr, appHoldsReceiver);
  }
  // Destroyed right after the start: the read thread may be anywhere, up to
  // its own final stop.
  for (int i = 0; i < 30; ++i) {
    auto filter = std::make_shared<RecordingFilter>();
    auto ctrl = CreateLoggerCtrlFile();
    ASSERT_EQ(ctrl->GetDataReceiver()->AddFilter(filter).Value(), 0);
    ASSERT_TRUE(ConnectTo(*ctrl, shortPath.string()).IsOk());
    FileRead read;
    ASSERT_TRUE(ctrl->ExecuteCommand(read).IsOk());
    // Every third round waits, from 100 microseconds (i = 1) to 2800 (i = 28), which moves the
    // destruction to different points of the short run; the other rounds destroy at once.
    if (i % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(100 * i));
    // Last owner, so the destructor runs here and returns only when the read thread has left.
    ctrl.reset();
    EXPECT_LE(filter->Positions().size(), 20u);
  }
}

// ---- information ----

TEST_F(LoggerCtrlFileTest, InformationBeforeAndAfterConnecting) {
  CLoggerCtrlFile ctrl;
  EXPECT_STREQ(ctrl.GetVersion(), "1.0");
  EXPECT_EQ(ctrl.GetConnectionKind(), 2u);
  EXPECT_EQ(ctrl.GetConnectionType(), ConnectionType::Invalid);
  EXPECT_STREQ(ctrl.GetName(), "");
  EXPECT_FALSE(ctrl.IsConnected());
  EXPECT_FALSE(ctrl.IsReceiving());
  EXPECT_EQ(ctrl.GetCurrentStreamPos(), 0u);
  EXPECT_EQ(ctrl.GetTotalBytes(), 0u);
  EXPECT_EQ(ctrl.GetStatistic(0), 0u);

  ErrorCode code;
  // A marker value: still 7 afterwards, it proves that the failed query did not write to it.
  uint32_t count = 7;
  ctrl.GetInterfaceCount(code, count);
  EXPECT_EQ(code.Value(), -1);
  EXPECT_EQ(count, 7u);
  logger::LgInterface itf;
  itf.SetAlias("untouched");
  ctrl.GetInterfaceInfo(code, 0, itf);
  EXPECT_EQ(code.Value(), -1);
  EXPECT_EQ(itf.GetAlias(), "untouched");
  std::string text = "x";
  ctrl.GetInfoText(code, text);
  EXPECT_EQ(code.Value(), -1);
  // Unlike the interface queries, this one does change its output although it answers -1.
  EXPECT_EQ(text, "");
  int32_t value = 0;
  ctrl.StartConsumer(value, true, 0);
  EXPECT_EQ(value, -1);  // no receiver yet

  // The interpreter face: no transport, one protocol version.
  logger::cmd::IInterpreter& interp = ctrl;
  std::vector<std::string> lines;
  EXPECT_EQ(interp.GetRawVersion(), 1);
  // The literal value of kNoTransport; the command text is not looked at.
  EXPECT_EQ(interp.Execute("LOGSTART", lines, text), -13);
  EXPECT_EQ(interp.SendRaw("x", 1), -13);
  const auto& v = interp.GetProtVersion();
  // The second object is a temporary, yet comparing addresses is valid because both return the
  // same function-local static.
  EXPECT_EQ(&v, &CLoggerCtrlFile().GetProtVersion());
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 0);
  EXPECT_EQ(v.patch, -1);

  // The four state queries write -1 into their code.
  bool flag = true;
  uint32_t state = 0;
  // These three share one signature and can be called through a member pointer; GetReadState has
  // an unsigned output and is checked separately below.
  for (auto query : {&CLoggerCtrlFile::IsBusy, &CLoggerCtrlFile::IsIdle, &CLoggerCtrlFile::IsEndOfData}) {
    // Reset in each round, so the -1 must come from the query under test. The -1 is no sign of
    // failure here: these queries write it when connected as well, and the answer is in the value.
    code = ErrorCode::FromValue(0);
    (ctrl.*query)(code, flag);
    EXPECT_EQ(code.Value(), -1);
  }
  code = ErrorCode::FromValue(0);
  ctrl.GetReadState(code, state);
  EXPECT_EQ(code.Value(), -1);
  EXPECT_EQ(state, 0xFFFFFFFFu);
  EXPECT_EQ(ctrl.GetStatistic(10), 0u);

  auto path = Write(dir_.path(), 2, 4);
  ErrorCode rc;
  // The same code comes back both through the reference and as the return value.
  EXPECT_EQ(ctrl.ConnectFile(rc, path.c_str()).Value(), 0);
  EXPECT_EQ(rc.Value(), 0);
  EXPECT_STREQ(ctrl.GetName(), path.c_str());
  EXPECT_EQ(ctrl.GetConnectionType(), ConnectionType::Generation_2);
  EXPECT_EQ(ctrl.GetStatistic(4), 4u);
  EXPECT_EQ(ctrl.GetTotalBytes(), streamBytes_);
  // Connected but nothing read yet, so this 0 is the reader's position and not the fallback for a
  // missing connection.
  EXPECT_EQ(ctrl.GetCurrentStreamPos(), 0u);
  ctrl.GetReadState(code, state);
  EXPECT_EQ(state, 0u);
}

TEST_F(LoggerCtrlFileTest, ListenersOneOfEachKind) {
  struct Listener : ILoggerListener {};
  struct ErrListener : IErrorListener {
    void OnError(const Util::IError&) override { ++calls; }
    int calls = 0;
  };
  CLoggerCtrlFile ctrl;
  auto a = std::make_shared<Listener>(), b = std::make_shared<Listener>();
  EXPECT_FALSE(ctrl.RemoveListener(a));  // none stored
  EXPECT_TRUE(ctrl.AddListener(a));
  EXPECT_FALSE(ctrl.AddListener(b));
  EXPECT_FALSE(ctrl.RemoveListener(b));  // not the stored one: a stays
  // Refused again, which proves that a is still stored.
  EXPECT_FALSE(ctrl.AddListener(b));
  EXPECT_TRUE(ctrl.RemoveListener(a));
  EXPECT_TRUE(ctrl.AddListener(b));
  // The false is no sign that nothing happened: b is gone, as the next AddListener shows by
  // succeeding.
  EXPECT_FALSE(ctrl.RemoveListener(nullptr));  // clears, answers false
  EXPECT_TRUE(ctrl.AddListener(a));

  // The error listener also reaches the reader: an index that does not fit
  // the recording is reported while connecting.
  auto path = Write(dir_.path(), 2, 1500, 0, /*index=*/false);
  auto e1 = std::make_shared<ErrListener>(), e2 = std::make_shared<ErrListener>();
  EXPECT_TRUE(ctrl.AddErrorListener(e1));
  EXPECT_FALSE(ctrl.AddErrorListener(e2));
  ASSERT_TRUE(ConnectTo(ctrl, path.string()).IsOk());
  // The irregularity is reported during the connect, which succeeds all the same. The calls come
  // on the connecting thread, so a plain int is enough for the count.
  EXPECT_GT(e1->calls, 0);
  EXPECT_EQ(e2->calls, 0);
  ctrl.Disconnect();
  EXPECT_FALSE(ctrl.RemoveErrorListener(e2));
  // Removes the listener from the reader as well as from the control object.
  EXPECT_TRUE(ctrl.RemoveErrorListener(e1));
  EXPECT_FALSE(ctrl.RemoveErrorListener(e1));
  const int heard = e1->calls;
  ASSERT_TRUE(ConnectTo(ctrl, path.string()).IsOk());
  // The same recording has the same irregularity, but with the listener removed from the reader
  // the count stays where it was.
  EXPECT_EQ(e1->calls, heard);
}

TEST_F(LoggerCtrlFileTest, FactoryMakesALoggerControlObject) {
  std::shared_ptr<ILoggerCtrlFile> ctrl = CreateLoggerCtrlFile();
  ASSERT_NE(ctrl, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<CLoggerCtrlFile>(ctrl), nullptr);
  // The interpreter is an unrelated base of the concrete class, so it takes a dynamic_cast across
  // to reach it from the factory's interface pointer.
  EXPECT_NE(dynamic_cast<logger::cmd::IInterpreter*>(ctrl.get()), nullptr);
  EXPECT_NE(CreateLoggerCtrlFile(), ctrl);
}

}  // namespace
}  // namespace qlv
