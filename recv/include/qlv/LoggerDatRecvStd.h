// CLoggerDatRecvStd: the head of the receive pipeline.
//
// One object, two faces. As ILoggerDatRecv the application installs its
// filters and the filters reach their receiver; as IMessageConsumer the file
// reader starts it at a receive level (10, then 20), hands it every message
// (rx) and stops it again (20, then 10). Each message is routed: fragments
// of DLT, camera/video, XCP and system records and byte-wise CCP polling
// answers are joined first, System events of kind 0x80000001 are dropped,
// everything else goes to the enabled filters unchanged and by reference.
// Recorded system information and configuration are gathered on the way
// into the recording's DataProperties, which GetDataProperties hands out
// once they are complete. The receiver also generates messages of its own:
// a "SYS_INFO" text before the first message of every log and, when
// ForwardGenerated is set, data-property, start and stop events.
//
// Threads: Start runs on the thread that starts reading, rx on the read
// thread, Stop on whichever thread stops the reader; the file reader never
// lets them overlap, so the receiver has no lock. Filters are added and
// cleared only at level 0. RxLevel, RxCount and ForwardGenerated may be read
// from any thread at any time.
//
// Exceptions thrown by a filter are traced (with the call stack) and passed
// on to the caller of Start, rx or Stop.
//
// Ownership: the logger-control object and the application hold the
// receiver by shared pointer; the receiver holds its filters and error
// handler by shared pointer and its logger-control object by plain pointer
// (which must outlive it). The destructor does not stop the filters; it
// detaches them, so a filter that outlives its receiver no longer reaches it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qlv/DataProperties.h"
#include "qlv/ErrorResult.h"
#include "qlv/ILoggerDataRecvFilter.h"
#include "qlv/IMessageConsumer.h"
#include "qlv/LoggerMessage.h"
#include "qlv/UniValue.h"

namespace qlv {

class ILoggerCtrl;

class CLoggerDatRecvStd : public ILoggerDatRecv, public IMessageConsumer {
 public:
  // rx's answer while the receiver is idle (level 0).
  static constexpr int32_t kNotReceiving = -335;

  // ctrl: the logger-control object that creates the receiver; asked for
  // its name, version, connection kind and type; handed to each filter's
  // Init. May be null in tests (then the texts stay empty and the type -1).
  explicit CLoggerDatRecvStd(ILoggerCtrl* ctrl);
  ~CLoggerDatRecvStd() override;
  CLoggerDatRecvStd(const CLoggerDatRecvStd&) = delete;
  CLoggerDatRecvStd& operator=(const CLoggerDatRecvStd&) = delete;

  // --- ILoggerDatRecv -------------------------------------------------------
  // Level 0 only; otherwise group 4, code 1 and the list is unchanged.
  ErrorCode AddFilter(const std::shared_ptr<ILoggerDataRecvFilter>& filter) override;
  ErrorCode ClearFilter() override;
  bool GetFilter(uint32_t index, std::shared_ptr<ILoggerDataRecvFilter>& out) override;
  LoggerInfoRecord& GetLoggerInfo() override;
  // The published properties once complete; null after every Start until
  // then.
  logger::DataProperties* GetDataProperties() override;
  bool SetErrorHandler(std::shared_ptr<IRecvErrorHandler> handler) override;
  bool RemoveErrorHandler(std::shared_ptr<IRecvErrorHandler> handler) override;
  // Both faces: traced, then the handler's answer (false without one).
  bool OnError(const IError& err) override;
  bool AnyFilterHasError() override;

  // --- IMessageConsumer -----------------------------------------------------
  ErrorCode Start(const int& level) override;
  int32_t rx(CLoggerMessage& msg) override;
  int32_t rxRawData(const uint8_t* data, uint32_t length) override;
  int32_t Stop(const int& level) override;
  bool GetProperty(const char* name, UniValue& value) override;
  bool SetProperty(const char* name, const std::string& value) override;
  void Report(bool isError, std::string text) override;

  // --- Settings and state ----------------------------------------------------
  // Hand the events generated from recorded information to the filters.
  void SetForwardGenerated(bool on) { forwardGenerated_.store(on, std::memory_order_relaxed); }
  bool GetForwardGenerated() const { return forwardGenerated_.load(std::memory_order_relaxed); }
  // Current receive level: 0, 10 or 20.
  int RxLevel() const { return rxLevel_.load(std::memory_order_acquire); }
  // Messages taken by rx since the last Start(10).
  uint64_t RxCount() const { return rxCount_.load(std::memory_order_relaxed); }

  // Hands msg to every enabled filter in insertion order; the sum of their
  // results. A non-zero result is traced; an exception is traced and thrown
  // on. Every path that delivers a message ends here.
  int32_t DispatchToFilters(const CLoggerMessage& msg);

 private:
  struct Pipeline;  // reassembly stages and system-information state

  std::string FilterName(ILoggerDataRecvFilter& filter);
  // Traces a filter's exception at `stage` ("init/start", "rx", "stop")
  // and throws it on; only ever called inside a catch handler. msg: the
  // message being delivered (rx only).
  [[noreturn]] void TraceFilterException(int line, const char* stage, ILoggerDataRecvFilter* filter,
                                         const CLoggerMessage* msg);
  void RefreshLoggerInfo();
  void FindRawWriter();
  ErrorCode StartFilter(ILoggerDataRecvFilter& filter, int level, bool& started);
  void SendSystemInfo(const CLoggerMessage& first);
  void CheckSortOrder(const CLoggerMessage& msg);
  int32_t Route(CLoggerMessage& msg);
  void EvaluateRecorded(const CLoggerMessage& msg);
  // Appends a System or Debug instance-2 text to the collected set, up to a
  // bound.
  void KeepRecordedText(const CLoggerMessage& msg);
  logger::connection::ConnectionType CtrlConnectionType() const;

  std::shared_ptr<IRecvErrorHandler> errorHandler_;
  std::atomic<uint64_t> rxCount_{0};
  uint64_t lastTimeStamp_ = 0;
  ILoggerCtrl* ctrl_;  // not owned
  std::vector<std::shared_ptr<ILoggerDataRecvFilter>> filters_;
  std::atomic<bool> dataPropertiesValid_{false};
  logger::DataProperties published_;
  logger::DataProperties collected_;
  std::atomic<int> rxLevel_{0};
  LoggerInfoRecord loggerInfo_;
  std::atomic<bool> forwardGenerated_{false};
  Files::RxRawData_If* rawWriter_ = nullptr;  // one of the filters, not owned
  bool fullDataParse_ = true;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace qlv
