// Test doubles for the receiver: a logger-control object that only answers
// the receiver's questions, and a filter that records every call.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qlv/ILoggerDataRecvFilter.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/payloads/Message.h"
#include "qlv/testsupport/FakeLogger.h"

namespace qlv::recv_test {

using payloads::Bytes;
using logger::connection::ConnectionType;

// The logger as the receiver asks it: name, version, connection kind and
// type; it has no interface list (the count fails).
class FakeCtrl : public testsupport::FakeLoggerCtrl {
 public:
  // Version and connection kind 3 are the values the logger-info test expects back from the
  // receiver. A test may still change type or name on the object before a start.
  explicit FakeCtrl(ConnectionType type = ConnectionType::Generation_2) : FakeLoggerCtrl(type) {
    version = "V 1.2";
    kind = 3;
    interfaceCountCode = -1;
  }
};

// What a filter saw of one message.
struct Seen {
  TypeId id = 0;
  uint64_t timeStamp = 0;
  uint32_t flags = 0;
  uint64_t rawPosition = 0;
  Bytes bytes;
  // Kept for identity checks such as seen.address == &msg. Do not read through it: the message may
  // be gone once rx has returned, which is why its fields and bytes are copied.
  const CLoggerMessage* address = nullptr;  // the object handed over
  std::string Text() const { return std::string(bytes.begin(), bytes.end()); }
};

// A type of its own, so a test can tell the filter's exception from another one. The code names
// the place: 1 for Init, 2 for rx, 3 for Stop.
struct FilterThrow {
  int code;
};

// Records its calls as "<name>:<call>" in a log shared by several filters,
// so tests can check the order across filters.
class RecordingFilter : public ILoggerDataRecvFilter {
 public:
  RecordingFilter(std::string name, std::shared_ptr<std::vector<std::string>> log)
      : name_(std::move(name)), log_(std::move(log)) {}

  ErrorCode Init(ILoggerCtrl* ctrl) override {
    // Logged before anything can fail, so an Init that throws or returns an error still shows in
    // the log.
    Log("Init");
    initCtrl = ctrl;
    (void)ILoggerDataRecvFilter::Init(ctrl);
    // The base class has run by now; its result is dropped and initResult answers instead.
    if (throwOnInit) throw FilterThrow{1};
    return initResult;
  }
  ErrorCode Start(const int& level) override {
    Log("Start" + std::to_string(level));
    propertiesAtStart = GetRecv() != nullptr && GetRecv()->GetDataProperties() != nullptr;
    // Levels other than 10 share start20Result.
    return level == 10 ? start10Result : start20Result;
  }
  // Messages go to seen and not to the shared log, so a test can compare the logged calls exactly,
  // however many messages passed. A test that needs rx in that order adds its own mark through
  // onRx.
  ErrorCode rx(const CLoggerMessage& msg) override {
    Seen s;
    s.id = msg.Id;
    s.timeStamp = msg.TimeStamp;
    s.flags = msg.Flags;
    s.rawPosition = msg.RawPosition;
    if (msg.Payload != nullptr) s.bytes.assign(msg.Payload, msg.Payload + msg.PayloadLen);
    s.address = &msg;
    // Stored before the hook and the throw, so a message whose rx throws is in seen too.
    seen.push_back(std::move(s));
    if (onRx) onRx(msg);
    if (throwOnRx) throw FilterThrow{2};
    return rxResult;
  }
  ErrorCode Stop(const int& level) override {
    Log("Stop" + std::to_string(level));
    if (throwOnStop) throw FilterThrow{3};
    return stopResult;
  }
  ErrorCode SetProperty(const std::string& name, const std::string& value) override {
    Log("Set " + name + "=" + value);
    // Recorded yet refused: the receiver's own SetProperty is expected to answer true all the
    // same.
    return -1;
  }
  ErrorCode GetProperty(const std::string& name, std::string& value) override {
    if (name == "Name") {
      value = name_;
      return 0;
    }
    // An empty levelTop counts as no such property and gives -1, as in the first row of the level
    // test.
    if (name == "DCLevelTop" && !levelTop.empty()) {
      value = levelTop;
      return 0;
    }
    return -1;
  }
  void Report(bool isError, std::string text) override {
    Log(std::string(isError ? "Error " : "Info ") + text);
    ILoggerDataRecvFilter::Report(isError, text);
  }

  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& s : seen) out.push_back(s.Text());
    return out;
  }

  ErrorCode initResult = 0;
  ErrorCode start10Result = 0;
  ErrorCode start20Result = 0;
  ErrorCode rxResult = 0;
  ErrorCode stopResult = 0;
  bool throwOnInit = false;
  bool throwOnRx = false;
  bool throwOnStop = false;
  std::string levelTop;
  ILoggerCtrl* initCtrl = nullptr;
  bool propertiesAtStart = false;
  std::function<void(const CLoggerMessage&)> onRx;
  std::vector<Seen> seen;

 private:
  void Log(const std::string& call) { log_->push_back(name_ + ":" + call); }

  std::string name_;
  std::shared_ptr<std::vector<std::string>> log_;
};

class RecordingHandler : public IRecvErrorHandler {
 public:
  bool OnError(const IError& err) override {
    errors.push_back({err.GetGroup(), err.GetCode(), err.GetSeverity(), err.GetText(), err.GetDetail()});
    // Handed back towards whoever raised the error; with true, a filter's RaiseError answers true.
    return answer;
  }
  struct Entry {
    int32_t group, code, severity;
    std::string text, detail;
  };
  std::vector<Entry> errors;
  bool answer = true;
};

// A receiver with its logger and filters, levels driven by the test.
class ReceiverFixture {
 public:
  explicit ReceiverFixture(ConnectionType type = ConnectionType::Generation_2) : ctrl(type), recv(&ctrl) {}

  std::shared_ptr<RecordingFilter> Add(const std::string& name) {
    auto f = std::make_shared<RecordingFilter>(name, log);
    EXPECT_EQ(recv.AddFilter(f), 0);
    return f;
  }
  void StartBoth() {
    EXPECT_EQ(recv.Start(10), 0);
    EXPECT_EQ(recv.Start(20), 0);
  }
  void StopBoth() {
    (void)recv.Stop(20);
    (void)recv.Stop(10);
  }
  // Takes a copy, so the address a filter records is that of the parameter. Tests that compare
  // addresses call recv.rx with their own object.
  int32_t Rx(CLoggerMessage msg) { return recv.rx(msg); }

  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  // Declaration order matters: recv is built with the address of ctrl, so ctrl comes before it
  // and, members being destroyed in reverse, outlives it.
  FakeCtrl ctrl;
  CLoggerDatRecvStd recv;
};

}  // namespace qlv::recv_test
