#include "qlv/LoggerDatRecvStd.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Reassembly.h"
#include "SystemInfo.h"
#include "qlv/ILoggerCtrl.h"
#include "qlv/MsgUtils.h"
#include "qlv/SdkInfo.h"
#include "qlv/Trace.h"

namespace qlv {

namespace {

namespace intern = Msg::intern;
using logger::connection::ConnectionType;

// Source name in error details and exception lines.
constexpr const char* kUnit = "LoggerDataRecvStd";
// The line numbers that exception lines ("Unexcepted Execption at
// LoggerDataRecvStd:713") and error details show, one per place. They are
// part of those texts, not positions in this file.
constexpr int kRxExceptionLine = 713;
constexpr int kStartExceptionLine = 349;
constexpr int kStopExceptionLine = 787;
constexpr uint32_t kFilterStartErrorLine = 378;
constexpr uint32_t kRawWriterErrorLine = 202;
constexpr uint32_t kMaxDumpBytes = 80;
// A recorded message longer than this (no event, past the recording's head)
// is probably damaged; it is traced and processed all the same.
constexpr uint32_t kSuspiciousLength = 2048;
constexpr int kTraceLevelRecv = 30;
constexpr uint32_t kGroupRecvState = 0x40;
constexpr uint32_t kGroupRecvData = 0x2000;
// Recorded texts of System and Debug instance 2 are kept with the collected
// properties. A long recording can carry millions of them and nothing reads
// them back, so only this many are kept until the set is next published or
// cleared: memory must not grow with the recording.
constexpr size_t kMaxKeptTexts = 1000;

uint32_t DumpLength(const CLoggerMessage& msg) {
  return msg.Payload == nullptr ? 0 : std::min(msg.PayloadLen, kMaxDumpBytes);
}

// Results are summed as the filters give them; a wrap is no reason for
// undefined behaviour.
int32_t AddResult(int32_t sum, int32_t result) {
  return static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(result));
}

// "DCLevelTop": a decimal integer after optional white space, trailing text
// ignored; anything else leaves the default.
int TopLevel(ILoggerDataRecvFilter& filter) {
  std::string value;
  if (filter.GetProperty("DCLevelTop", value) != 0) return kRxLevelLogStart;
  const char* text = value.c_str();
  char* end = nullptr;
  const long level = std::strtol(text, &end, 10);
  if (end == text || level < INT32_MIN || level > INT32_MAX) return kRxLevelLogStart;
  return static_cast<int>(level);
}

// Frames of the bus kinds that nothing collects or evaluates (not events):
// Route would hand them to the filters after a row of id tests that none of
// their ids passes, and EvaluateRecorded passes them over. Most messages of
// a recording are such frames. REQUIRES: generation 1 or 2.
bool IsPlainBusFrame(TypeId id) {
  if ((id >> 24) == 2 && (id & intern::kEventFlag) != 0) return false;
  switch (intern::GetInterfaceType(id)) {
    case InterfaceType::CAN:
    case InterfaceType::LIN:
    case InterfaceType::FlexRay:
    case InterfaceType::Ethernet:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The joining stages and the recorded-information evaluation, with the
// receiver as the place their messages go.
struct CLoggerDatRecvStd::Pipeline final : recv::IMessageSink, recv::IRecordedInfoHost {
  explicit Pipeline(CLoggerDatRecvStd& receiver)
      : owner(receiver),
        fragments(*this),
        ccp(*this),
        info(*this, receiver.published_, receiver.collected_, receiver.dataPropertiesValid_) {}

  int32_t Deliver(const CLoggerMessage& msg) override { return owner.DispatchToFilters(msg); }
  int32_t DeliverGenerated(const CLoggerMessage& msg) override { return owner.DispatchToFilters(msg); }
  bool ForwardGenerated() const override { return owner.GetForwardGenerated(); }
  ConnectionType LoggerConnectionType() const override { return connectionType; }
  void ConfigurationPublished(const logger::DataProperties& published) override { ccp.BuildConfig(published); }

  CLoggerDatRecvStd& owner;
  // The logger's connection type, taken from the logger-control object at
  // construction and at every start (a recording's type does not change
  // while it is read).
  ConnectionType connectionType = ConnectionType::Invalid;
  // The texts beyond kMaxKeptTexts have been reported in this log.
  bool textsCapReported = false;
  recv::FragmentReassembly fragments;
  recv::CcpPollingReassembly ccp;
  recv::RecordedInfo info;
};

CLoggerDatRecvStd::CLoggerDatRecvStd(ILoggerCtrl* ctrl) : ctrl_(ctrl), pipeline_(std::make_unique<Pipeline>(*this)) {
  if (ctrl_ != nullptr) {
    loggerInfo_.ConnectionKind = ctrl_->GetConnectionKind();
    loggerInfo_.ConnectionType = ctrl_->GetConnectionType();
  }
  pipeline_->connectionType = loggerInfo_.ConnectionType;
}

CLoggerDatRecvStd::~CLoggerDatRecvStd() {
  // A filter may outlive its receiver (the application holds it too); it
  // must not keep reporting to a destroyed one.
  for (const auto& filter : filters_) {
    if (filter->GetRecv() == this) filter->SetRecv(nullptr);
  }
}

// --- Filters ---------------------------------------------------------------------------

std::string CLoggerDatRecvStd::FilterName(ILoggerDataRecvFilter& filter) {
  std::string name;
  (void)filter.GetProperty("Name", name);  // a filter without a name stays nameless
  return name;
}

ErrorCode CLoggerDatRecvStd::AddFilter(const std::shared_ptr<ILoggerDataRecvFilter>& filter) {
  if (filter == nullptr) {
    GetTrace().TraceInfo("AddFilter(null) refused");
    return ErrorCode(kGroupFileReader, 2);  // invalid argument
  }
  const int level = RxLevel();
  if (level != kRxLevelIdle) {
    GetTrace().TraceInfo("AddFilter(%s) not usable while in Rx-Level:%d", FilterName(*filter).c_str(), level);
    return ErrorCode(kGroupMessagefilter, 1);
  }
  filters_.push_back(filter);
  filter->SetRecv(this);
  return 0;
}

ErrorCode CLoggerDatRecvStd::ClearFilter() {
  const int level = RxLevel();
  if (level != kRxLevelIdle) {
    GetTrace().TraceInfo("ClearFilter not usable while in Rx-Level:%d", level);
    return ErrorCode(kGroupMessagefilter, 1);
  }
  for (const auto& filter : filters_) filter->SetRecv(nullptr);
  filters_.clear();
  return 0;
}

bool CLoggerDatRecvStd::GetFilter(uint32_t index, std::shared_ptr<ILoggerDataRecvFilter>& out) {
  out.reset();
  if (index >= filters_.size()) return false;
  out = filters_[index];
  return true;
}

LoggerInfoRecord& CLoggerDatRecvStd::GetLoggerInfo() { return loggerInfo_; }

logger::DataProperties* CLoggerDatRecvStd::GetDataProperties() {
  return dataPropertiesValid_.load(std::memory_order_acquire) ? &published_ : nullptr;
}

bool CLoggerDatRecvStd::SetErrorHandler(std::shared_ptr<IRecvErrorHandler> handler) {
  errorHandler_ = std::move(handler);
  return true;
}

bool CLoggerDatRecvStd::RemoveErrorHandler(std::shared_ptr<IRecvErrorHandler> handler) {
  if (errorHandler_ == nullptr || errorHandler_ != handler) return false;
  errorHandler_.reset();
  return true;
}

bool CLoggerDatRecvStd::OnError(const IError& err) {
  GetTrace().TraceInfo("Recv raised an Error C%dI%dS%d '%s'", err.GetGroup(), err.GetCode(), err.GetSeverity(),
                       err.GetText());
  return errorHandler_ != nullptr ? errorHandler_->OnError(err) : false;
}

bool CLoggerDatRecvStd::AnyFilterHasError() {
  bool any = false;
  std::shared_ptr<ILoggerDataRecvFilter> filter;
  for (uint32_t i = 0; GetFilter(i, filter); ++i) {
    if (filter->HasError()) any = true;  // every filter is asked
  }
  return any;
}

// --- Delivery --------------------------------------------------------------------------

void CLoggerDatRecvStd::TraceFilterException(int line, const char* stage, ILoggerDataRecvFilter* filter,
                                             const CLoggerMessage* msg) {
  std::string name;
  if (filter != nullptr) {
    try {
      name = FilterName(*filter);
    } catch (...) {
      // The filter's own exception is the one to pass on.
    }
  }
  CXTrace& trace = GetTrace();
  trace.TraceError("Unexcepted Execption at %s:%d\n", kUnit, line);
  if (msg != nullptr) {
    trace.TraceError("Fatal Error on rx #%" PRIu64 " in Filter %s\n", RxCount(), name.c_str());
    trace.Dump(msg->Payload, DumpLength(*msg), "Error");
  } else {
    trace.TraceError("Fatal Error on %s in Filter %s\n", stage, name.c_str());
  }
  trace.ShowCallstack();
  trace.Flush();
  throw;  // only ever called from a catch handler
}

int32_t CLoggerDatRecvStd::DispatchToFilters(const CLoggerMessage& msg) {
  int32_t sum = 0;
  for (const auto& filter : filters_) {
    if (!filter->Enabled) continue;
    int32_t result = 0;
    try {
      result = filter->rx(msg).Value();
    } catch (...) {
      TraceFilterException(kRxExceptionLine, "rx", filter.get(), &msg);
    }
    if (result != 0 && CXTrace::LevelEnabled(kTraceLevelRecv, kGroupRecvData)) {
      GetTrace().TraceLevel(kTraceLevelRecv, kGroupRecvData, "Error %d on rx #%" PRIu64 " in Filter %s\n", result,
                            RxCount(), FilterName(*filter).c_str());
    }
    sum = AddResult(sum, result);
  }
  return sum;
}

// --- Start and stop --------------------------------------------------------------------

ConnectionType CLoggerDatRecvStd::CtrlConnectionType() const {
  return ctrl_ != nullptr ? ctrl_->GetConnectionType() : ConnectionType::Invalid;
}

void CLoggerDatRecvStd::RefreshLoggerInfo() {
  loggerInfo_.Name.clear();
  if (ctrl_ == nullptr) return;
  const char* name = ctrl_->GetName();
  const char* version = ctrl_->GetVersion();
  if (name != nullptr && name[0] != '\0') {
    loggerInfo_.Name = name;
    loggerInfo_.ConnectionType = ctrl_->GetConnectionType();
    loggerInfo_.Version = version != nullptr ? version : "";
  }
}

void CLoggerDatRecvStd::FindRawWriter() {
  rawWriter_ = nullptr;
  fullDataParse_ = true;
  for (const auto& filter : filters_) {
    if (auto* raw = dynamic_cast<Files::RxRawData_If*>(filter.get()); raw != nullptr) rawWriter_ = raw;
  }
  if (filters_.size() == 1 && rawWriter_ != nullptr) fullDataParse_ = false;
}

ErrorCode CLoggerDatRecvStd::StartFilter(ILoggerDataRecvFilter& filter, int level, bool& started) {
  ErrorCode result = 0;
  try {
    const int top = TopLevel(filter);
    if (level == kRxLevelLogStart) pipeline_->info.EmptyCurrentInterface();
    if (level == top) {
      filter.Enabled = true;
      result = filter.Init(ctrl_);
    }
    if (result == 0) result = filter.Start(level);
  } catch (...) {
    TraceFilterException(kStartExceptionLine, "init/start", &filter, nullptr);
  }
  // Whatever a filter found in the sets while starting, the log begins
  // without properties.
  (void)published_.Clear();  // refused only while a visitor walks the set
  (void)collected_.Clear();
  dataPropertiesValid_.store(false, std::memory_order_release);

  if (result == 0) {
    started = true;
    return result;
  }
  filter.Enabled = false;
  const std::string name = FilterName(filter);
  ErrorStd err;
  err.Set(kGroupMessagefilter, 3,
          "Error " + std::to_string(result.Value()) + " starting MsgConsumer:'" + name + "'" + " on Level:" +
              std::to_string(level),
          kSeverityError);
  err.SetDetail(kUnit, kFilterStartErrorLine);
  if (errorHandler_ != nullptr) (void)errorHandler_->OnError(err);  // its answer changes nothing here
  GetTrace().TraceError("Error %d starting Filter:'%s' on Level %d\n", result.Value(), name.c_str(), level);
  return result;
}

ErrorCode CLoggerDatRecvStd::Start(const int& level) {
  CXTrace& trace = GetTrace();
  trace.TraceLevel(kTraceLevelRecv, kGroupRecvState, "Recv Start (lvl %d)", level);
  RefreshLoggerInfo();
  pipeline_->connectionType = CtrlConnectionType();
  lastTimeStamp_ = 0;
  dataPropertiesValid_.store(false, std::memory_order_release);

  if (level == kRxLevelLogStart) {
    pipeline_->info.ResetFirstInfoKind();
    pipeline_->textsCapReported = false;
    rxCount_.store(0, std::memory_order_relaxed);
    for (uint32_t instance = 1; instance <= recv::FragmentReassembly::kMaxInstance; ++instance) {
      for (recv::FragmentKind kind : {recv::FragmentKind::DLT, recv::FragmentKind::Camera, recv::FragmentKind::XCP,
                                      recv::FragmentKind::System}) {
        pipeline_->fragments.DropPending(kind, instance, "LogStart");
      }
    }
  }
  FindRawWriter();
  rxLevel_.store(level, std::memory_order_release);

  bool anyStarted = false;
  ErrorCode last = 0;
  for (const auto& filter : filters_) last = StartFilter(*filter, level, anyStarted);

  trace.TraceLevel(kTraceLevelRecv, kGroupRecvState, "Recv Start done");
  return filters_.empty() || anyStarted ? ErrorCode(0) : last;
}

int32_t CLoggerDatRecvStd::Stop(const int& level) {
  CXTrace& trace = GetTrace();
  trace.TraceLevel(kTraceLevelRecv, kGroupRecvState, "Recv Stop (lvl %d)...", level);
  rxLevel_.store(level, std::memory_order_release);

  if (level == kRxLevelLogStart) {
    // Sets whose last fragment never came are dropped; a CCP collection is
    // complete as far as it went and is handed on.
    for (uint32_t instance = 1; instance <= recv::FragmentReassembly::kMaxInstance; ++instance) {
      pipeline_->fragments.DropPending(recv::FragmentKind::DLT, instance, "Stop");
      pipeline_->fragments.DropPending(recv::FragmentKind::Camera, instance, "Stop");
      pipeline_->fragments.DropPending(recv::FragmentKind::XCP, instance, "Stop");
      (void)pipeline_->ccp.Flush(instance, lastTimeStamp_);  // filter results only traced
      pipeline_->fragments.DropPending(recv::FragmentKind::System, instance, "Stop");
    }
  }

  int32_t sum = 0;
  for (const auto& filter : filters_) {
    try {
      sum = AddResult(sum, filter->Stop(level).Value());
    } catch (...) {
      TraceFilterException(kStopExceptionLine, "stop", filter.get(), nullptr);
    }
  }
  if (level == kRxLevelLogStart) rxLevel_.store(kRxLevelIdle, std::memory_order_release);
  trace.TraceLevel(kTraceLevelRecv, kGroupRecvState, "Recv Stop done");
  return sum;
}

// --- Messages ----------------------------------------------------------------------------

void CLoggerDatRecvStd::SendSystemInfo(const CLoggerMessage& first) {
  const SdkInfo& sdk = GetSdkInfo();
  const std::string text = std::string("SYS_INFO\nVersion 2\n1 of 1\nApplication ") + sdk.ModuleName +
                           "\nSKD_Version " + kSdkVersionText + "\nSDK_BuildDate " + sdk.BuildDate +
                           "\nRawMsgProcessing 1.0\n";
  CLoggerMessage info(static_cast<uint32_t>(text.size() + 1));
  std::memcpy(info.Payload, text.c_str(), text.size() + 1);  // with its terminating zero

  const ConnectionType type = CtrlConnectionType();
  TypeId id = 0;
  try {
    id = intern::MakeInterfaceNumber(type, InterfaceDesc{InterfaceType::System, 2, 0});
  } catch (const char*) {
    id = 0;  // the numbering has traced its refusal
  }
  (void)intern::AddGenerationByte(id, type);  // an unknown type keeps the bare number (reported)
  info.Id = id;
  info.TimeStamp = first.TimeStamp;
  info.Flags = 0;
  info.RawPosition = CLoggerMessage::kGeneratedPosition;
  (void)DispatchToFilters(info);  // filter results are traced there
}

void CLoggerDatRecvStd::CheckSortOrder(const CLoggerMessage& msg) {
  const int64_t difference = static_cast<int64_t>(msg.TimeStamp - lastTimeStamp_);
  if (difference < 0) {
    CXTrace& trace = GetTrace();
    trace.TraceInfo("Invalid SortOrder Msg #%" PRIu64 "  TimeStamp: New %" PRIu64 " < Last %" PRIu64
                    " (D:%" PRId64 "00nSec)",
                    RxCount(), msg.TimeStamp, lastTimeStamp_, difference);
    trace.TraceInfo("Msg: Id:%u TimeStamp:%" PRIu64 " Payload-Len:%u Flags:%u", msg.Id, msg.TimeStamp,
                    msg.PayloadLen, msg.Flags);
    trace.Dump(msg.Payload, DumpLength(msg), "Data:");
  }
  lastTimeStamp_ = msg.TimeStamp;
}

int32_t CLoggerDatRecvStd::Route(CLoggerMessage& msg) {
  const bool event = intern::IsEventId(msg.Id);
  if (event) {
    const int32_t kind = intern::GetEventKind(msg);
    if (kind == 1 || kind == 5) return DispatchToFilters(msg);  // configuration: never collected
  }
  Pipeline& p = *pipeline_;
  if (intern::IsDLTMsg(msg)) return p.fragments.Collect(recv::FragmentKind::DLT, msg, p.connectionType);
  if (intern::IsCameraId(msg.Id) || intern::IsVideoId(msg.Id)) {
    return p.fragments.Collect(recv::FragmentKind::Camera, msg, p.connectionType);
  }
  if (intern::IsXcpMsg(msg)) return p.fragments.Collect(recv::FragmentKind::XCP, msg, p.connectionType);
  if (intern::IsCcpMsg(msg)) return p.ccp.Collect(msg);
  if (intern::IsSystemId(msg.Id)) {
    if (event && intern::GetEventKind(msg) == intern::EventKind::Sys1) return 0;  // for nobody
    return p.fragments.Collect(recv::FragmentKind::System, msg, p.connectionType);
  }
  return DispatchToFilters(msg);
}

void CLoggerDatRecvStd::EvaluateRecorded(const CLoggerMessage& msg) {
  const bool system = intern::IsSystemId(msg.Id);
  const bool event = intern::IsEventId(msg.Id);
  recv::RecordedInfo& info = pipeline_->info;
  if (!event) {
    if (!system && !intern::IsDebugId(msg.Id)) return;  // the common case: bus traffic
    const uint32_t instance = intern::GetInstId(msg.Id);
    if (system && instance == 1) info.AnalyseDebugMsg(msg);
    if (instance == 2) KeepRecordedText(msg);
    return;
  }
  const int32_t kind = intern::GetEventKind(msg);
  if (system && (kind == intern::EventKind::Sys2 || kind == intern::EventKind::Sys4)) info.OnSignalEvent(msg);
  if (system && kind == intern::EventKind::Sys5) info.OnLoggerPropEvent(msg);
  if (kind == 1) {
    info.OnDataPropertiesEvent(msg);
  } else if (kind == 5) {
    info.OnDataPropertiesUpdatedEvent(msg);
  }
}

void CLoggerDatRecvStd::KeepRecordedText(const CLoggerMessage& msg) {
  constexpr auto kList = logger::DataProperties::MessageList::Other;
  if (collected_.GetMessages(kList).size() < kMaxKeptTexts) {
    collected_.AddMessage(kList, msg);
  } else if (!pipeline_->textsCapReported) {
    pipeline_->textsCapReported = true;
    GetTrace().TraceInfo("Recorded text Msg #%" PRIu64 " and further ones not kept with the DataProperties (%zu kept)",
                         msg.RawPosition, kMaxKeptTexts);
  }
}

int32_t CLoggerDatRecvStd::rx(CLoggerMessage& msg) {
  const int level = RxLevel();
  if (level == kRxLevelIdle) {
    GetTrace().TraceInfo("CLoggerDatRecvStd::rx not usable while in Rx-Level:%d", level);
    GetTrace().Dump(msg.Payload, msg.Payload == nullptr ? 0 : msg.PayloadLen, "msg=");
    return kNotReceiving;
  }
  // A generation byte other than 1 or 2 fails every id test below (each
  // with its own assertion report): such a message goes to the filters as
  // it is.
  const uint32_t generation = msg.Id >> 24;
  const bool knownGeneration = generation == 1 || generation == 2;

  if (msg.PayloadLen > kSuspiciousLength && msg.RawPosition > 5 && !(knownGeneration && intern::IsEventId(msg.Id))) {
    GetTrace().TraceInfo("CLoggerDatRecvStd::rx  message at raw position %" PRIu64
                         " has probably a wrong data length (%d)",
                         msg.RawPosition, static_cast<int>(msg.PayloadLen));
  }
  const uint64_t count = RxCount();
  if (count == 0) SendSystemInfo(msg);
  // Only this thread writes the count; others only read it.
  rxCount_.store(count + 1, std::memory_order_relaxed);
  CheckSortOrder(msg);

  if (!knownGeneration || IsPlainBusFrame(msg.Id)) return DispatchToFilters(msg);
  const int32_t result = Route(msg);
  EvaluateRecorded(msg);
  return result;
}

// --- Further consumer operations -------------------------------------------------------

int32_t CLoggerDatRecvStd::rxRawData(const uint8_t* data, uint32_t length) {
  if (rawWriter_ == nullptr) return 0;
  const ErrorCode result = rawWriter_->rxRaw(data, length);
  if (result != 0) {
    ErrorStd err;
    err.Set(kGroupRawMsgConversion, 5, "Error '" + std::to_string(result.Value()) + " rx-Data in RawWriter",
            kSeverityError);
    err.SetDetail(kUnit, kRawWriterErrorLine);
    GetTrace().TraceError("%s", err.GetText());
    if (errorHandler_ != nullptr) (void)errorHandler_->OnError(err);  // its answer changes nothing here
  }
  return 0;
}

bool CLoggerDatRecvStd::GetProperty(const char* name, UniValue& value) {
  if (name == nullptr || std::strcmp(name, "FullDataParse") != 0) return false;
  value = UniValue::FromBool(fullDataParse_);
  value.SetMeaning(0);
  return true;
}

bool CLoggerDatRecvStd::SetProperty(const char* name, const std::string& value) {
  const std::string key = name != nullptr ? name : "";
  for (const auto& filter : filters_) (void)filter->SetProperty(key, value);  // each filter takes what it knows
  return true;
}

void CLoggerDatRecvStd::Report(bool isError, std::string text) {
  for (const auto& filter : filters_) filter->Report(isError, text);
}

}  // namespace qlv
