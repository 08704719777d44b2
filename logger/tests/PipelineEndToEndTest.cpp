// A recording played the way the converter plays it: through the
// logger-control object and its file commands into the receiver, the
// dispatcher and a visitor that writes down every slot call. One recording
// per generation, packed and damaged variants, and a message whose reader
// throws.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qlv/CanReader.h"
#include "qlv/DataProperties.h"
#include "qlv/DbgReader.h"
#include "qlv/DiagnoseCCPReader.h"
#include "qlv/EthMacFrameReader.h"
#include "qlv/EventReader.h"
#include "qlv/FlexRayReader.h"
#include "qlv/GPSBaseReader.h"
#include "qlv/LinReader.h"
#include "qlv/LoggerCtrlFile.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/LoggerMessageVisitor2_Interface.h"
#include "qlv/LoggerMsgDispatcher.h"
#include "qlv/StringHelpers.h"
#include "qlv/Trace.h"
#include "qlv/cmd/FileCmds.h"
#include "qlv/payloads/CanPayloads.h"
#include "qlv/payloads/CcpPayloads.h"
#include "qlv/payloads/EthernetPayloads.h"
#include "qlv/payloads/EventPayloads.h"
#include "qlv/payloads/FlexRayPayloads.h"
#include "qlv/payloads/GpsPayloads.h"
#include "qlv/payloads/LinPayloads.h"
#include "qlv/payloads/Message.h"
#include "qlv/payloads/TextPayloads.h"
#include "qlv/recgen/RecordingWriter.h"

namespace qlv {
namespace {

namespace fs = std::filesystem;
using logger::cmd::FileRead;
using logger::cmd::FileState;
using logger::connection::ConnectionType;
using payloads::AsEvent;
using payloads::Bytes;
using payloads::MakeId;

constexpr uint64_t kT0 = 17000000000000000ull;
constexpr uint64_t kGenerated = CLoggerMessage::kGeneratedPosition;

std::string Hex(const uint8_t* data, uint32_t length) {
  std::string out;
  for (uint32_t i = 0; i < length && data != nullptr; ++i) out += Format("%02X", data[i]);
  return out;
}

// The first line of a text payload (without a terminating zero).
std::string FirstLine(const CLoggerMessage& msg) {
  std::string text(reinterpret_cast<const char*>(msg.Payload), msg.Payload ? msg.PayloadLen : 0);
  return text.substr(0, text.find_first_of(std::string("\n\0", 2)));
}

// " gen" for the receiver's own messages, " bad" for a message marked as
// possibly corrupted.
std::string Marks(const CLoggerMessage& msg) {
  std::string out;
  if (msg.RawPosition == kGenerated) out += " gen";
  if ((msg.Flags & CLoggerMessage::kFlagCorrupted) != 0) out += " bad";
  return out;
}

// Writes down every slot call as one line, reading the fields a converter
// would read. Slots run on the read thread; the test reads the log after the
// run has stopped.
class RecordingVisitor : public LoggerMessageVisitor2_Interface {
 public:
  std::vector<std::string> Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }
  int Stops() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stops_;
  }
  uint64_t PreVisits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return preVisits_;
  }

  void OnLogStart() override { Add("start"); }
  void OnLogStop() override {
    Add("stop");
    std::lock_guard<std::mutex> lock(mutex_);
    ++stops_;
  }
  VisitResult PreVisit(Msg::MsgReaderBase&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++preVisits_;
    return VisitResult::NotHandled;
  }
  VisitResult VisitCAN(Msg::CanReader& r) override {
    return Add(Format("CAN%s 0x%X %s%s", r.IsFdFormat() ? "-FD" : "", r.GetId(),
                      Hex(r.GetData(), r.GetDataLength()).c_str(), r.IsBrs() ? " brs" : ""));
  }
  VisitResult VisitLIN_Msg(Msg::LinReader& r) override {
    // An unreadable LIN format throws here, as a converter's read would.
    return Add(Format("LIN 0x%02X %s", r.GetId(), Hex(r.GetData(), r.GetDataLength()).c_str()));
  }
  VisitResult VisitLIN_Event(Msg::LinEventReader& r) override {
    return Add(Format("LIN-event %d", r.GetEventKind()));
  }
  VisitResult VisitFR_Msg(Msg::FlexRayReader& r) override {
    return Add(Format("FR %u cycle %u %s", r.GetFrameId(), r.GetCycle(),
                      Hex(r.GetFramePayload(), r.GetFramePayloadLength()).c_str()));
  }
  VisitResult VisitFR_Event(Msg::FlexRayEventReader& r) override {
    return Add(Format("FR-status %u", r.GetStatusCode()));
  }
  VisitResult VisitEth_IPv4_UDP(Msg::EthIPV4UDPReader& r) override {
    return Add(Format("UDP %u bytes", r.GetIpv4PayloadLength()));
  }
  VisitResult VisitGPS(Msg::GPSBaseReader& r) override {
    return Add("GPS " + r.GetText() + (r.IsChecksumOk() ? "" : " checksum!"));
  }
  VisitResult VisitDBG(Msg::DbgReader& r) override { return Add("DBG " + FirstLine(r.GetMessage())); }
  VisitResult VisitSystem(Msg::DbgReader& r) override {
    const CLoggerMessage& m = r.GetMessage();
    if ((m.Flags & CLoggerMessage::kFlagFragment) != 0) {  // a fragment that could not be joined
      return Add(Format("System fragment %u/%u%s", r.GetFragmentNumber(), r.GetFragmentCount(), Marks(m).c_str()));
    }
    return Add("System " + FirstLine(m) + Marks(m));
  }
  VisitResult VisitEvent(Msg::EventReader& r) override {
    return Add(Format("Event %d%s%s", r.GetEventCode(), Marks(r.GetMessage()).c_str(),
                      GetDataProperties() != nullptr ? " props" : ""));
  }
  VisitResult VisitDiagCCP(Msg::DiagnoseCCPReader& r) override {
    const CLoggerMessage& m = r.GetMessage();
    const uint32_t header = r.GetImplementation() != nullptr ? r.GetImplementation()->GetHeaderSize() : 0;
    return Add("CCP " + (m.PayloadLen > header ? Hex(m.Payload + header, m.PayloadLen - header) : std::string()));
  }
  // Media-configuration and data-property events.
  VisitResult VisitOther(Msg::MsgReaderBase& r) override {
    const CLoggerMessage& m = r.GetMessage();
    return Add(Format("Other %s %u kind %d%s",
                      Msg::intern::InterfaceTypeName(Msg::intern::GetInterfaceType(m.Id), false),
                      Msg::intern::GetInstId(m.Id), Msg::intern::GetEventKind(m), Marks(m).c_str()));
  }
  VisitResult VisitUnhandled(Msg::MsgReaderBase& r) override {
    const CLoggerMessage& m = r.GetMessage();
    return Add(Format("Unhandled %s %u%s", Msg::intern::InterfaceTypeName(Msg::intern::GetInterfaceType(m.Id), false),
                      Msg::intern::GetInstId(m.Id), Marks(m).c_str()));
  }

 private:
  VisitResult Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(line);
    return VisitResult::Handled;
  }

  mutable std::mutex mutex_;
  std::vector<std::string> log_;
  int stops_ = 0;
  uint64_t preVisits_ = 0;
};

// Polls cond every millisecond for at most 10 s.
bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 10000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// A recording under construction and what the visitor is to see of it: each
// message is written together with the lines it should produce.
class Script {
 public:
  Script(recgen::RecordingWriter& w, ConnectionType gen) : w_(w), gen_(gen) {}

  TypeId Id(InterfaceType type, uint32_t instance = 1, int32_t sub = SubKind::None) const {
    return MakeId(gen_, type, instance, sub);
  }
  // The next message, 10 time units after the previous one.
  void Msg(TypeId id, const Bytes& payload, std::vector<std::string> lines, uint8_t flags = 0) {
    ts_ += 10;
    ASSERT_TRUE(w_.Add(id, flags, ts_, payload));
    for (auto& l : lines) expected.push_back(std::move(l));
  }
  void Expect(std::vector<std::string> lines) {
    for (auto& l : lines) expected.push_back(std::move(l));
  }
  uint64_t Ts() const { return ts_; }
  // A recorded configuration message: big-endian kind word and text.
  static Bytes Config(uint32_t kindWord, const std::string& text) {
    Bytes b;
    payloads::PutBE32(b, kindWord);
    payloads::Append(b, text);
    return b;
  }
  // One fragment of a system record set; the set's first fragment gives the
  // set's time stamp.
  void SystemFragment(uint16_t number, uint16_t count, const std::string& data, uint64_t firstTs,
                      std::vector<std::string> lines) {
    Msg(Id(InterfaceType::System, 3),
        payloads::BuildFragment(payloads::kFragmentTypeDltSystem, firstTs, number, count, payloads::TextBytes(data)),
        std::move(lines), CLoggerMessage::kFlagFragment);
  }

  std::vector<std::string> expected;

 private:
  recgen::RecordingWriter& w_;
  ConnectionType gen_;
  uint64_t ts_ = kT0;
};

Bytes Can(uint32_t id, Bytes data) {
  payloads::CanClassicFrame f;
  f.id = id;
  f.data = std::move(data);
  return payloads::BuildCanClassic(f);
}

Bytes Lin(uint8_t id, Bytes data, uint8_t format = 1) {
  payloads::LinFrame f;
  f.format = format;
  f.id = id;
  f.data = std::move(data);
  return payloads::BuildLinFrame(f);
}

Bytes FlexRay(uint16_t frameId, uint8_t cycle, Bytes data) {
  payloads::FlexRayFrame f;
  f.frameId = frameId;
  f.cycle = cycle;
  f.payload = std::move(data);
  return payloads::BuildFlexRayFrame(f);
}

Bytes Udp(size_t dataBytes) {
  payloads::EthFrame f;
  f.data = payloads::BuildIpv4Packet({}, payloads::BuildUdpDatagram(4000, 5000, Bytes(dataBytes, 0x5A)));
  return payloads::BuildEthFrame(f);
}

Bytes PollAnswer(uint32_t address, uint8_t value, uint64_t ts) {
  payloads::PollingMsg p;
  p.t1 = p.t2 = ts;
  p.address = address;
  p.data = {value};
  return payloads::BuildPollingMsg(p);
}

// Bus traffic that both generations record, in the same order.
void AddBusTraffic(Script& s) {
  s.Msg(s.Id(InterfaceType::CAN), Can(0x123, {1, 2, 3, 4, 5, 6, 7, 8}), {"CAN 0x123 0102030405060708"});
  s.Msg(s.Id(InterfaceType::LIN), Lin(0x12, {0xAB, 0xCD}), {"LIN 0x12 ABCD"});
  s.Msg(s.Id(InterfaceType::LIN), payloads::BuildLinEvent(payloads::kLinEventWakeUp1), {"LIN-event 1"});
  s.Msg(s.Id(InterfaceType::FlexRay), FlexRay(5, 3, {0x11, 0x22, 0x33, 0x44}), {"FR 5 cycle 3 11223344"});
  s.Msg(s.Id(InterfaceType::FlexRay), payloads::BuildFlexRayStatus(7), {"FR-status 7"});
  s.Msg(s.Id(InterfaceType::Ethernet), Udp(20), {"UDP 28 bytes"});
  s.Msg(s.Id(InterfaceType::Debug), payloads::BuildDebugText("debug text\n"), {"DBG debug text"});
}

// Generation 1: system information as "SYS_INFO"/"IF_INFO" text blocks of
// System instance 1, which the receiver evaluates but hands to nobody (as it
// does every system message of this generation); events as 4-byte records.
void WriteGeneration1(Script& s) {
  const TypeId sys1 = s.Id(InterfaceType::System, 1);
  s.Msg(sys1, payloads::TextBytes("SYS_INFO\nVersion 2\n1 of 1\nserial 4711\n"), {"System SYS_INFO gen"});
  s.Msg(sys1, payloads::TextBytes("IF_INFO\nVersion 2\n1 of 2\nid 0x80\nname CAN_1\nbaudrate 500000\n"), {});
  // The end of the series publishes the properties; the event that says so
  // carries them to the visitor.
  s.Msg(sys1, payloads::TextBytes("IF_INFO\nVersion 2\n2 of 2\n#---\nid 0xB0\nname LIN_1\nmode slave\n"),
        {"Event 9 gen props"});
  s.Msg(sys1, payloads::TextBytes("SYS_START\n"), {"Event 10 gen props"});
  AddBusTraffic(s);
  // A recorded event: interface 1's record of type 1.
  s.Msg(s.Id(InterfaceType::Event, 1), payloads::BuildEventGen1(0x80, 1, 1), {"Event 1 props"});
  // Generation 1 does not join system fragments: they reach nobody.
  const uint64_t first = s.Ts() + 10;
  s.SystemFragment(1, 2, "SYSFRAG-", first, {});
  s.SystemFragment(2, 2, "END\n", first, {});
  s.Msg(sys1, payloads::TextBytes("SYS_STOP\n"), {"Event 11 gen props"});
  s.Msg(s.Id(InterfaceType::CAN, 2), Can(0x7FF, {0xEE}), {"CAN 0x7FF EE"});
}

// Generation 2: recorded configuration events (kind 1 publishes, kind 5
// updates), CAN FD, GPS, system fragment sets and a CCP interface whose
// byte-wise polling answers are joined by the configured range.
void WriteGeneration2(Script& s, bool damaged, recgen::RecordingWriter& w) {
  const TypeId sys1Event = AsEvent(s.Id(InterfaceType::System, 1));
  s.Msg(sys1Event, Script::Config(1, ":version:sys_serial:string:undefined:123\n"),
        {"System SYS_INFO gen", "Other System 1 kind 1"});
  s.Msg(AsEvent(s.Id(InterfaceType::DiagCCP, 1)),
        Script::Config(1, "|cfg|string|undefined|bytes_only=1\n|poll_cfg_1|string|undefined|[0x100,4,0]\n"),
        {"Other DiagCCP 1 kind 1"});
  // System part and event-interface part together complete the configuration.
  s.Msg(AsEvent(s.Id(InterfaceType::Event, 1)), Script::Config(1, "|mode|uint32|undefined|3\n"),
        {"Other Event 1 kind 1", "Event 9 gen props"});

  AddBusTraffic(s);
  payloads::CanFdFrame fd;
  fd.id = 0x1ABCDE;
  fd.extended = true;
  fd.brs = true;
  fd.data = Bytes(12, 0x3C);
  s.Msg(s.Id(InterfaceType::CAN, 1, SubKind::CanFd), payloads::BuildCanFd(fd),
        {"CAN-FD 0x1ABCDE 3C3C3C3C3C3C3C3C3C3C3C3C brs"});
  s.Msg(s.Id(InterfaceType::GPS),
        payloads::BuildNmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
        {"GPS $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"});
  s.Msg(s.Id(InterfaceType::System, 2), payloads::BuildDebugText("system text\n"), {"System system text"});

  // A system record in three fragments: one joined message with the first
  // fragment's time stamp.
  uint64_t first = s.Ts() + 10;
  s.SystemFragment(1, 3, "JOINED ", first, {});
  s.SystemFragment(2, 3, "SYSTEM ", first, {});
  s.SystemFragment(3, 3, "RECORD\n", first, {"System JOINED SYSTEM RECORD"});

  // Four one-byte answers covering the configured range 0x100..0x103, in
  // descending order: one message, bytes in address order.
  for (uint32_t a = 0x103; a >= 0x100; --a) {
    s.Msg(s.Id(InterfaceType::DiagCCP), PollAnswer(a, static_cast<uint8_t>(0xA0 + (a & 0xF)), s.Ts() + 10),
          a == 0x100 ? std::vector<std::string>{"CCP A0A1A2A3"} : std::vector<std::string>{});
  }

  if (damaged) {
    // A file-fragment set that lost its middle piece: the reader drops the
    // set and goes on with the next message.
    const Bytes big = Udp(2000);
    ASSERT_TRUE(w.AddFragment(0, s.Ts() + 10, 1, 3, s.Id(InterfaceType::Ethernet), 77, {big.data(), 900}));
    ASSERT_TRUE(w.AddFragment(0, s.Ts() + 10, 3, 3, s.Id(InterfaceType::Ethernet), 77, {big.data() + 1800, 242}));
    // A system set that loses its second fragment: the third is handed on
    // alone, marked; the set stays pending until a plain system message of
    // that instance discards it.
    first = s.Ts() + 10;
    s.SystemFragment(1, 3, "LOST ", first, {});
    s.SystemFragment(3, 3, "SET\n", first, {"System fragment 3/3 bad"});
    s.Msg(s.Id(InterfaceType::System, 3), payloads::BuildDebugText("after the broken set\n"),
          {"System after the broken set"});
  } else {
    // A whole file-fragment set: one Ethernet frame of 2042 bytes.
    const Bytes big = Udp(2000);
    ASSERT_TRUE(w.AddFragmentSet(0, s.Ts() + 10, s.Id(InterfaceType::Ethernet), 77, big, 900));
    s.Expect({"UDP 2008 bytes"});
  }

  // An update of CAN 1's properties.
  s.Msg(AsEvent(s.Id(InterfaceType::CAN, 1)), Script::Config(5, "|baudrate|uint32|undefined|500\n"),
        {"Other CAN 1 kind 5", "Event 20 gen props"});
  s.Msg(s.Id(InterfaceType::CAN, 2), Can(0x7FF, {0xEE}), {"CAN 0x7FF EE"});
  if (damaged) {
    // The last message, whose payload the test cuts short in the file.
    s.Msg(s.Id(InterfaceType::CAN, 2), Can(0x7FE, {1, 2, 3, 4, 5, 6, 7, 8}), {});
  }
}

struct Case {
  const char* name;
  int generation;
  bool packed;
  bool damaged;
};

class PipelineEndToEndTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string name = GetParam().name;
    for (char& c : name)
      if (c == ' ') c = '_';
    dir_ = fs::temp_directory_path() / ("qlv_e2e_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  fs::path dir_;
};

// Connects, reads through FileRead, polls FileState until the end of the
// data and waits for the read thread's stop.
struct Player {
  std::shared_ptr<ILoggerCtrlFile> ctrl = CreateLoggerCtrlFile();
  std::shared_ptr<CLoggerDatRecvStd> recv = ctrl->GetDataReceiver();
  std::shared_ptr<LoggerMsgDispatcher> dispatcher = std::make_shared<LoggerMsgDispatcher>();
  std::shared_ptr<RecordingVisitor> visitor = std::make_shared<RecordingVisitor>();
  uint64_t progress = 0;  // sum of the figures read while polling

  Player() {
    dispatcher->SetVisitor(visitor);
    EXPECT_EQ(recv->AddFilter(dispatcher).Value(), 0);
  }

  void Play(const std::string& path) {
    logger::connection::ConnectParams p;
    p.Kind = logger::connection::ConnectParams::kKindFile;
    p.Address = path;
    ErrorResult res = ctrl->Connect(p);
    ASSERT_TRUE(res.IsOk()) << res.ToString();
    Read();
  }

  // One run from the first message to the end of the data.
  void Read() {
    const int stops = visitor->Stops();
    FileRead read;
    ErrorResult res = ctrl->ExecuteCommand(read);
    ASSERT_TRUE(res.IsOk()) << res.ToString();
    FileState state;
    ASSERT_TRUE(WaitFor([&] {
      EXPECT_TRUE(ctrl->ExecuteCommand(state).IsOk());
      // What a progress line reads while the read thread runs.
      for (int32_t kind = 0; kind <= 9; ++kind) progress += ctrl->GetStatistic(kind);
      progress += recv->RxCount() + static_cast<uint64_t>(recv->RxLevel()) + dispatcher->GetRxCounter();
      return state->EndOfData;
    }));
    ASSERT_TRUE(WaitFor([&] { return visitor->Stops() == stops + 1 && !ctrl->IsReceiving(); }));
    // Once the thread has stopped, the state reads "not reading".
    ASSERT_TRUE(ctrl->ExecuteCommand(state).IsOk());
    EXPECT_EQ(state->State, 0u);
    EXPECT_TRUE(state->EndOfData);
    EXPECT_TRUE(state->Idle);
    EXPECT_FALSE(state->Busy);
  }
};

TEST_P(PipelineEndToEndTest, EveryMessageReachesItsSlotInOrder) {
  const Case& c = GetParam();
  const ConnectionType gen = c.generation == 1 ? ConnectionType::Generation_1 : ConnectionType::Generation_2;
  recgen::RecordingOptions opt;
  opt.folder = dir_ / "rec";
  opt.generation = c.generation;
  // Every bus the script records a frame of (the reader takes a frame of a
  // bus kind the recording has no interface of for damage).
  opt.interfaces = {{0x80, "CAN_1"}, {0xB0, "LIN_1"}, {0x20, "FlexRay_1"}, {0x30, "Ethernet_1"}};
  Script script = [&] {
    recgen::RecordingWriter w(opt);
    Script s(w, gen);
    if (c.generation == 1) {
      WriteGeneration1(s);
    } else {
      WriteGeneration2(s, c.damaged, w);
    }
    EXPECT_TRUE(w.Finish());
    if (c.damaged) {
      // Cut the last message's payload short (the CAN frame's last 3 bytes).
      const fs::path part = opt.folder / w.PartNames().back();
      EXPECT_TRUE(recgen::TruncateFile(part, fs::file_size(part) - 3));
    }
    if (c.packed) {
      EXPECT_TRUE(recgen::PackRecording(w, dir_ / "rec.zip", "data"));
    }
    return s;
  }();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  std::string path = (opt.folder / "rec.dli").string();
  if (c.packed) {
    fs::remove_all(opt.folder);
    path = (dir_ / "rec.zip").string() + "?data/rec.dli";
  }

  TraceCapture capture;
  Player run;
  run.Play(path);
  std::vector<std::string> expected = {"start"};
  expected.insert(expected.end(), script.expected.begin(), script.expected.end());
  expected.push_back("stop");
  EXPECT_EQ(run.visitor->Log(), expected);
  const uint64_t delivered = run.dispatcher->GetRxCounter();

  // The recorded description became the data properties.
  logger::DataProperties* props = run.recv->GetDataProperties();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(run.visitor->GetDataProperties(), props);
  if (c.generation == 1) {
    EXPECT_TRUE(props->HasSystemProp("serial"));
    EXPECT_TRUE(props->HasInterfaceProp(InterfaceType::CAN, 1, "baudrate"));
    EXPECT_TRUE(props->HasInterfaceProp(InterfaceType::LIN, 1, "mode"));
  } else {
    EXPECT_TRUE(props->HasSystemProp("sys_serial"));
    EXPECT_TRUE(props->HasInterfaceProp(InterfaceType::DiagCCP, 1, "cfg"));
    EXPECT_TRUE(props->HasInterfaceProp(InterfaceType::CAN, 1, "baudrate"));  // the update
  }
  // Every message delivered to the dispatcher was classified.
  EXPECT_EQ(run.visitor->PreVisits(), run.dispatcher->GetRxCounter());
  // Damage is reported where it is found, and the data around it still
  // comes through (above): the broken file-fragment set and the cut tail
  // by the file reader, the broken system set by the receiver.
  auto* file = dynamic_cast<CLoggerCtrlFile*>(run.ctrl.get());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Reader().GetReadErrorCount(), c.damaged ? 2u : 0u);
  EXPECT_EQ(capture.Count("does not continue Set"), c.damaged ? 1u : 0u);
  EXPECT_EQ(capture.Count("!= got Fragment #3 expected 2"), c.damaged ? 1u : 0u);
  EXPECT_EQ(capture.Count("Incomplete pending Fragment discarded"), c.damaged ? 1u : 0u);

  // A second FileRead plays the recording again from its start, as a new
  // log: the same calls, the "SYS_INFO" text and the properties included.
  run.Read();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  std::vector<std::string> twice = expected;
  twice.insert(twice.end(), expected.begin(), expected.end());
  EXPECT_EQ(run.visitor->Log(), twice);
  EXPECT_EQ(run.dispatcher->GetRxCounter(), delivered);
  EXPECT_NE(run.recv->GetDataProperties(), nullptr);
  run.ctrl->Disconnect();
}

const Case kCases[] = {
    {"gen1 plain", 1, false, false},
    {"gen1 packed", 1, true, false},
    {"gen2 plain", 2, false, false},
    {"gen2 packed", 2, true, false},
    {"gen2 damaged", 2, false, true},
    {"gen2 damaged packed", 2, true, true},
};
INSTANTIATE_TEST_SUITE_P(Recordings, PipelineEndToEndTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ') ch = '_';
                           return n;
                         });

// One message whose reader cannot read it (a LIN frame of a format without
// an implementation throws on the first field access) costs that message
// only: the dispatcher and the receiver trace it and pass it on, the file
// reader skips it, and the conversion goes on to the end of the data.
TEST(PipelineThrowingMessageTest, CostsThatMessageOnly) {
  const fs::path dir = fs::temp_directory_path() / "qlv_e2e_throwing";
  fs::remove_all(dir);
  recgen::RecordingOptions opt;
  opt.folder = dir;
  opt.generation = 2;
  {
    recgen::RecordingWriter w(opt);
    Script s(w, ConnectionType::Generation_2);
    s.Msg(s.Id(InterfaceType::CAN), Can(0x100, {1}), {});
    s.Msg(s.Id(InterfaceType::LIN), Lin(0x12, {0xAB}, /*format=*/3), {});
    s.Msg(s.Id(InterfaceType::LIN), Lin(0x13, {0xCD}), {});
    s.Msg(s.Id(InterfaceType::CAN), Can(0x101, {2}), {});
    ASSERT_TRUE(w.Finish());
  }

  TraceCapture capture;
  Player run;
  run.Play((dir / "rec.dli").string());
  EXPECT_EQ(run.visitor->Log(), (std::vector<std::string>{"start", "System SYS_INFO gen", "CAN 0x100 01", "LIN 0x13 CD",
                                                          "CAN 0x101 02", "stop"}));
  // Each layer says what it knows; the dispatcher does not count the message.
  EXPECT_EQ(capture.Count("Unexcepted Execption at LoggerMsgDispatcher:1610"), 1u);
  EXPECT_EQ(capture.Count("Unexcepted Execption at LoggerDataRecvStd:713"), 1u);
  EXPECT_TRUE(capture.Contains("Fatal Error on rx #2 in Filter MsgDispatcher (class qlv::"));
  EXPECT_EQ(capture.Count("Fatal Error processing Msg #1/1"), 1u);
  EXPECT_EQ(run.dispatcher->GetRxCounter(), 4u);  // SYS_INFO and three readable messages
  EXPECT_EQ(run.ctrl->GetStatistic(3), 4u);       // every recorded message was read
  run.ctrl->Disconnect();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qlv
