// Test doubles of the logger-control object and the receiver, for tests of
// the receiver and of its filters: every call is answered from public
// members and nothing else happens. Tests set the members, or derive and
// override what they need to watch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qlv/ILoggerCtrl.h"
#include "qlv/ILoggerDataRecvFilter.h"

namespace qlv::testsupport {

// A connected, idle logger with a name, a version, a connection kind and
// type, and an interface list.
class FakeLoggerCtrl : public ILoggerCtrl {
 public:
  explicit FakeLoggerCtrl(
      logger::connection::ConnectionType type = logger::connection::ConnectionType::Generation_2)
      : type(type) {}

  void GetInterfaceCount(ErrorCode& code, uint32_t& count) override {
    code = interfaceCountCode;
    if (code == 0) count = static_cast<uint32_t>(interfaces.size());
  }
  void GetInterfaceInfo(ErrorCode& code, uint32_t index, logger::LgInterface& itf) override {
    if (index >= interfaces.size() || index == failingIndex) {
      code = -1;
      return;
    }
    code = 0;
    itf = interfaces[index];
  }
  const char* GetName() override { return name.c_str(); }
  uint32_t GetConnectionKind() override { return kind; }
  logger::connection::ConnectionType GetConnectionType() override { return type; }
  const char* GetVersion() override { return version.c_str(); }

  ErrorResult Connect(const logger::connection::ConnectParams&) override { return ErrorResult(); }
  void Disconnect() override {}
  void StartConsumer(int32_t& value, bool, int32_t) override { value = 0; }
  void GetInfoText(ErrorCode& code, std::string& text) override {
    code = 0;
    text.clear();
  }
  bool IsReceiving() override { return false; }
  bool IsConnected() override { return true; }
  uint64_t GetStatistic(int32_t) override { return 0; }
  std::shared_ptr<CLoggerDatRecvStd> GetDataReceiver() override { return nullptr; }
  ErrorResult ExecuteCommand(logger::cmd::IBase&) override { return ErrorResult(); }

  logger::connection::ConnectionType type;
  std::string name = "/data/rec.dli";
  std::string version;  // empty, as a logger that does not tell
  uint32_t kind = 2;
  std::vector<logger::LgInterface> interfaces;
  ErrorCode interfaceCountCode = 0;  // -1 fails the count, as with nothing connected
  uint32_t failingIndex = ~0u;       // GetInterfaceInfo fails for this index
};

// The receiver as a filter sees it: logger information and the data
// properties (null until a test publishes some); it holds no filters.
class FakeLoggerDatRecv : public ILoggerDatRecv {
 public:
  ErrorCode AddFilter(const std::shared_ptr<ILoggerDataRecvFilter>&) override { return 0; }
  ErrorCode ClearFilter() override { return 0; }
  bool GetFilter(uint32_t, std::shared_ptr<ILoggerDataRecvFilter>& out) override {
    out.reset();
    return false;
  }
  LoggerInfoRecord& GetLoggerInfo() override { return info; }
  logger::DataProperties* GetDataProperties() override { return properties; }
  bool AnyFilterHasError() override { return false; }

  LoggerInfoRecord info;
  logger::DataProperties* properties = nullptr;
};

}  // namespace qlv::testsupport
