// The filter interface of the receive pipeline and the receiver's face for
// its filters.
//
// A filter is attached to one receiver (ILoggerDatRecv::AddFilter, at level
// 0 only), initialised at its top level ("DCLevelTop", 10 by default) and
// started at every receive level, takes every message while data flows (only
// while Enabled) and is stopped at levels 20 and 10. Calls in insertion order,
// never two at once on one filter: Init and Start on the thread that starts
// the receiver, rx on the read thread, Stop on whichever thread stops it.
//
// Ownership: the application and the receiver hold filters by shared pointer;
// a filter knows its receiver by plain pointer only (set by AddFilter,
// cleared by ClearFilter).
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "qlv/DataProperties.h"
#include "qlv/ErrorResult.h"
#include "qlv/LoggerMessage.h"
#include "qlv/MsgUtils.h"
#include "qlv/Trace.h"

namespace qlv {

class ILoggerCtrl;
class ILoggerDataRecvFilter;

// Receive levels.
constexpr int kRxLevelIdle = 0;
constexpr int kRxLevelLogStart = 10;
constexpr int kRxLevelData = 20;

// What the receiver knows of its logger; refreshed at every start.
struct LoggerInfoRecord {
  std::string Name;     // the recording's path as the logger reports it
  std::string Version;  // the logger's version text
  uint32_t ConnectionKind = 0;
  logger::connection::ConnectionType ConnectionType = logger::connection::ConnectionType::Invalid;
};

// An application's handler of the errors that the receiver raises.
class IRecvErrorHandler {
 public:
  virtual ~IRecvErrorHandler() = default;
  virtual bool OnError(const IError& err) = 0;
};

// The receiver as its filters and the application see it.
class ILoggerDatRecv {
 public:
  virtual ~ILoggerDatRecv() = default;
  virtual ErrorCode AddFilter(const std::shared_ptr<ILoggerDataRecvFilter>& filter) = 0;
  virtual ErrorCode ClearFilter() = 0;
  // out is emptied; true and the index-th filter (0 = first added) when it
  // exists.
  virtual bool GetFilter(uint32_t index, std::shared_ptr<ILoggerDataRecvFilter>& out) = 0;
  virtual LoggerInfoRecord& GetLoggerInfo() = 0;
  // The recording's properties once they are complete; null until then.
  virtual logger::DataProperties* GetDataProperties() { return nullptr; }
  virtual bool SetErrorHandler(std::shared_ptr<IRecvErrorHandler> handler) {
    handler.reset();
    return false;
  }
  virtual bool RemoveErrorHandler(std::shared_ptr<IRecvErrorHandler> handler) {
    handler.reset();
    return false;
  }
  virtual bool OnError(const IError& /*err*/) { return false; }
  virtual bool AnyFilterHasError() = 0;
};

class ILoggerDataRecvFilter {
 public:
  ILoggerDataRecvFilter() : recv_(std::make_unique<RecvRecord>()) {}
  virtual ~ILoggerDataRecvFilter() = default;
  ILoggerDataRecvFilter(const ILoggerDataRecvFilter&) = delete;
  ILoggerDataRecvFilter& operator=(const ILoggerDataRecvFilter&) = delete;

  // Prepares a log; the base clears the error flag.
  virtual ErrorCode Init(ILoggerCtrl* /*ctrl*/) {
    ErrorRaised = false;
    return 0;
  }
  // The receiver this filter is attached to; null (after an assertion
  // report) when it is not attached.
  virtual ILoggerDatRecv* GetRecv() {
    if (recv_->pRecv == nullptr) AssertReport("pRecv", kRecvAssertUnit, kRecvAssertLine);
    return recv_->pRecv;
  }
  virtual ErrorCode Start(const int& level) = 0;
  // msg is valid for the duration of the call only.
  virtual ErrorCode rx(const CLoggerMessage& msg) = 0;
  virtual ErrorCode Stop(const int& level) = 0;
  virtual bool HasError() { return ErrorRaised; }
  // 0 for a property the filter knows; the base knows none.
  virtual ErrorCode SetProperty(const std::string& /*name*/, const std::string& /*value*/) { return -1; }
  // value is left untouched for a property the filter does not know.
  virtual ErrorCode GetProperty(const std::string& /*name*/, std::string& /*value*/) { return -1; }
  // Records text (with "\n") in the trace text and writes it to the trace
  // log; an error also raises an error object of group FileReader, code 0.
  virtual void Report(bool isError, std::string text) {
    traceText_ << text << "\n";
    if (isError) {
      GetTrace().TraceError("%s", text.c_str());
      ErrorStd err(kGroupFileReader, 0, text);
      (void)RaiseError(err);  // the receiver's answer changes nothing here
    } else {
      GetTrace().TraceInfo("%s", text.c_str());
    }
  }
  // Sets the error flag; the receiver's OnError answer, or false when the
  // filter is not attached.
  virtual bool RaiseError(const IError& err) {
    ErrorRaised = true;
    return recv_->pRecv != nullptr ? recv_->pRecv->OnError(err) : false;
  }

  // The receiver's side: attach and detach.
  void SetRecv(ILoggerDatRecv* recv) { recv_->pRecv = recv; }
  // Everything given to Report so far.
  std::string TraceText() const { return traceText_.str(); }

  // Only enabled filters receive messages; the receiver sets it before
  // initialising the filter and clears it when Init or Start fails.
  bool Enabled = true;

 protected:
  bool ErrorRaised = false;

 private:
  // The unit and line that the trace line of GetRecv's assertion shows
  // ("Assert:'pRecv' LoggerDataRecvFilter_if:47"). Both are part of that
  // line's text, not positions in this file.
  static constexpr const char* kRecvAssertUnit = "LoggerDataRecvFilter_if";
  static constexpr uint32_t kRecvAssertLine = 47;

  struct RecvRecord {
    ILoggerDatRecv* pRecv = nullptr;  // not owned
  };
  std::ostringstream traceText_;
  std::unique_ptr<RecvRecord> recv_;
};

namespace Files {
// A filter that wants the raw byte stream. Nothing in this system implements
// it; the receiver recognises one by its type.
class RxRawData_If {
 public:
  virtual ~RxRawData_If() = default;
  virtual ErrorCode rxRaw(const uint8_t* data, uint32_t length) = 0;
};
}  // namespace Files

}  // namespace qlv
