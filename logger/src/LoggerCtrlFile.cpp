#include "qlv/LoggerCtrlFile.h"

#include <mutex>

#include "qlv/DliFile.h"
#include "qlv/LoggerDatRecvStd.h"
#include "qlv/Trace.h"

namespace qlv {

namespace {

using logger::connection::ConnectionType;
using logger::connection::ConnectParams;

// Codes of the groups this object reports in.
constexpr int32_t kCodeConnectionInvalid = 6;   // Connection
constexpr int32_t kCodeReaderInternal = 11;     // FileReader
constexpr int32_t kCodeCmdNotSupported = 3;     // CommandObj
constexpr int32_t kCodeCmdNoConnection = 6;     // CommandObj

constexpr const char* kNotSupportedText = "Command not available on this Target!";
constexpr const char* kNoConnectionText = "No Connection. No Cmd-Execution possible";

// A fresh result with its own error object.
ErrorResult MakeResult(int32_t group, int32_t code, const std::string& text) {
  ErrorResult r;
  r.Set(group, code, text, kSeverityError);
  return r;
}

// The success of the reading operations: group CommandObj, code 0.
ErrorResult ReadOk() { return MakeResult(kGroupCommandObj, 0, std::string()); }
ErrorResult ReadFailed() { return MakeResult(kGroupFileReader, kCodeReaderInternal, std::string()); }

// The shared rule of the listener removals: an empty argument clears the
// stored listener (answering false), the stored one clears it (true).
template <class T>
bool RemoveStored(std::shared_ptr<T>& stored, const std::shared_ptr<T>& listener) {
  if (!stored) return false;
  if (!listener) {
    stored.reset();
    return false;
  }
  if (listener != stored) return false;
  stored.reset();
  return true;
}

}  // namespace

CLoggerCtrlFile::CLoggerCtrlFile() = default;

// The receiver is taken out of the reader first, under the data lock, so a
// start or stop under way on another thread finishes before it goes. The
// read thread may still be inside the receiver's rx, and the receiver calls
// back into this object: both stay alive until the reader has stopped and
// its thread has left; only then is the receiver released.
CLoggerCtrlFile::~CLoggerCtrlFile() {
  {
    std::lock_guard<CThreadLock> lock(reader_.DataLock());
    reader_.SetConsumer(nullptr);
  }
  listener_.reset();
  errorListener_.reset();
  reader_.Disconnect();
  std::shared_ptr<CLoggerDatRecvStd> receiver;
  {
    std::lock_guard<CThreadLock> lock(reader_.DataLock());
    receiver.swap(receiver_);
  }
  receiver.reset();
}

// ---- information ----

void CLoggerCtrlFile::GetInterfaceCount(ErrorCode& code, uint32_t& count) {
  if (!reader_.IsConnected()) {
    code = ErrorCode::FromValue(-1);
    return;
  }
  reader_.GetInterfaceCount(code, count);
}

void CLoggerCtrlFile::GetInterfaceInfo(ErrorCode& code, uint32_t index, logger::LgInterface& itf) {
  if (!reader_.IsConnected()) {
    code = ErrorCode::FromValue(-1);
    return;
  }
  reader_.GetInterfaceInfo(code, index, itf);
}

const char* CLoggerCtrlFile::GetName() { return reader_.GetPath().c_str(); }

uint32_t CLoggerCtrlFile::GetConnectionKind() { return lowPriority_ ? 3 : 2; }

ConnectionType CLoggerCtrlFile::GetConnectionType() {
  const Files::DLInfo* info = reader_.Info();
  if (info == nullptr) return ConnectionType::Invalid;
  const int32_t type = info->GetConnectionType();
  return type >= 0 && type <= 4 ? static_cast<ConnectionType>(type) : ConnectionType::Invalid;
}

const char* CLoggerCtrlFile::GetVersion() { return "1.0"; }

bool CLoggerCtrlFile::AddListener(std::shared_ptr<ILoggerListener> listener) {
  if (listener_) return false;
  listener_ = std::move(listener);
  return true;
}

bool CLoggerCtrlFile::AddErrorListener(std::shared_ptr<IErrorListener> listener) {
  (void)reader_.AddErrorListener(listener);  // the reader keeps its own first listener
  if (errorListener_) return false;
  errorListener_ = std::move(listener);
  return true;
}

bool CLoggerCtrlFile::RemoveListener(std::shared_ptr<ILoggerListener> listener) {
  return RemoveStored(listener_, listener);
}

bool CLoggerCtrlFile::RemoveErrorListener(std::shared_ptr<IErrorListener> listener) {
  (void)reader_.RemoveErrorListener(listener);  // the reader applies the same rule to its own
  return RemoveStored(errorListener_, listener);
}

// ---- connection ----

ErrorResult CLoggerCtrlFile::Connect(const ConnectParams& params) {
  ErrorResult result;
  if (params.Kind == 1 || params.Kind == 2 || params.Kind == 4) {
    result.Set(kGroupConnection, kCodeConnectionInvalid, "Address is no File", kSeverityError);
    return result;
  }
  result.Set(kGroupConnection, 0, std::string(), kSeverityError);
  ErrorCode code;
  (void)ConnectFile(code, params.Address.c_str());  // the same value as code
  if (!code.IsNoError())
    result.Set(kGroupConnection, kCodeConnectionInvalid, "Invalid Filename/Content", kSeverityError);
  return result;
}

ErrorCode CLoggerCtrlFile::ConnectFile(ErrorCode& code, const char* path) {
  code = ErrorCode::FromValue(reader_.Connect(path));
  if (code.IsNoError()) {
    reader_.SetLowPriority(lowPriority_);
    state_ = kStateConnected;
  }
  return code;
}

void CLoggerCtrlFile::Disconnect() {
  state_ = kStateNotConnected;
  reader_.Disconnect();
}

// ---- receiver ----

std::shared_ptr<CLoggerDatRecvStd> CLoggerCtrlFile::GetDataReceiver() {
  // Created and installed under the data lock: never during a start or a
  // stop, and never twice when two threads ask at once.
  std::lock_guard<CThreadLock> lock(reader_.DataLock());
  if (!receiver_) {
    auto receiver = std::make_shared<CLoggerDatRecvStd>(this);
    receiver->SetForwardGenerated(true);
    reader_.SetConsumer(receiver.get());
    receiver_ = std::move(receiver);
  }
  return receiver_;
}

void CLoggerCtrlFile::StartConsumer(int32_t& value, bool start, int32_t arg) {
  value = reader_.StartConsumer(start, arg);
}

void CLoggerCtrlFile::GetInfoText(ErrorCode& code, std::string& text) {
  text.clear();
  code = ErrorCode::FromValue(-1);
}

bool CLoggerCtrlFile::IsReceiving() {
  return reader_.IsConnected() && (reader_.IsConsuming() || reader_.IsRunning());
}

bool CLoggerCtrlFile::IsConnected() { return reader_.IsConnected(); }

uint64_t CLoggerCtrlFile::GetStatistic(int32_t kind) { return reader_.GetStatistic(kind); }

// ---- reading ----

ErrorResult CLoggerCtrlFile::StartRead(int32_t /*arg*/) {
  state_ = kStateReading;  // also when the start fails: GetReadState puts it right
  const int32_t rc = reader_.DataStart(0);
  if (rc == 0) return ReadOk();
  // A positive answer is the receiver's: no filter could start, yet the
  // reader took it as a start and runs. A start reported as failed must not
  // leave a thread reading for nobody; a negative answer started nothing
  // (-23 is an earlier read, which goes on).
  if (rc > 0) (void)reader_.DataStop();  // the failure is what the caller hears
  return ReadFailed();
}

ErrorResult CLoggerCtrlFile::StopRead(int32_t /*arg*/) {
  if (reader_.DataStop() != 0) return ReadFailed();
  state_ = kStateConnected;
  return ReadOk();
}

ErrorResult CLoggerCtrlFile::ReadCount(uint64_t count) {
  ErrorResult result = reader_.ReadRawMsgs(count);
  if (result.IsOk()) state_ = kStateReading;
  return result;
}

void CLoggerCtrlFile::IsBusy(ErrorCode& code, bool& value) {
  code = ErrorCode::FromValue(-1);
  value = reader_.IsConsuming() || reader_.IsRunning();
}

void CLoggerCtrlFile::IsIdle(ErrorCode& code, bool& value) {
  code = ErrorCode::FromValue(-1);
  value = reader_.IsIdle();
}

void CLoggerCtrlFile::IsEndOfData(ErrorCode& code, bool& value) {
  code = ErrorCode::FromValue(-1);
  value = reader_.IsEndOfData();
}

void CLoggerCtrlFile::GetReadState(ErrorCode& code, uint32_t& state) {
  code = ErrorCode::FromValue(-1);
  if (!reader_.IsConsuming() && !reader_.IsRunning()) {
    (void)reader_.DataStop();  // finds nothing to stop when the read thread stopped itself
    // Reading -> not reading; a recording that is not connected stays so.
    int32_t reading = kStateReading;
    (void)state_.compare_exchange_strong(reading, kStateConnected);
  }
  state = static_cast<uint32_t>(state_.load());
}

ErrorResult CLoggerCtrlFile::SeekMsg(int32_t origin, int64_t offset) { return reader_.SeekMsg(origin, offset); }

ErrorResult CLoggerCtrlFile::SeekTime(int32_t origin, int64_t offset) { return reader_.SeekTime(origin, offset); }

ErrorResult CLoggerCtrlFile::SeekTimestamp(uint64_t ts) { return reader_.SeekTimestamp(ts); }

ErrorResult CLoggerCtrlFile::GetMsgCounter(uint64_t& value) { return reader_.GetMsgCounter(value); }

ErrorResult CLoggerCtrlFile::GetStreamPos(uint64_t& value) { return reader_.GetStreamPos(value); }

uint64_t CLoggerCtrlFile::GetCurrentStreamPos() { return reader_.IsConnected() ? reader_.GetStatistic(0) : 0; }

uint64_t CLoggerCtrlFile::GetTotalBytes() { return reader_.IsConnected() ? reader_.GetStatistic(1) : 0; }

// ---- commands ----

ErrorResult CLoggerCtrlFile::ExecuteCommand(logger::cmd::IBase& command) {
  CXTrace& trace = GetTrace();
  logger::cmd::IRaw* raw = command.GetRaw();
  if (raw == nullptr || !raw->SupportsRawVersion(GetRawVersion())) {
    trace.TraceLevel(30, 1, "%s", kNotSupportedText);
    return MakeResult(kGroupCommandObj, kCodeCmdNotSupported, kNotSupportedText);
  }
  if (dynamic_cast<logger::cmd::LogStart*>(&command) != nullptr) {
    AssertReport("Use FileRead instead!!!", __FILE_NAME__, __LINE__);
    return StartRead(0);
  }
  logger::cmd::IRaw1* raw1 = raw->GetRaw1();
  if (raw1 == nullptr) {  // a version-1 adapter without its command: nothing to run
    trace.TraceLevel(30, 1, "%s", kNotSupportedText);
    return MakeResult(kGroupCommandObj, kCodeCmdNotSupported, kNotSupportedText);
  }
  if (!reader_.IsConnected() && !raw1->NoConnectionNeeded()) {
    trace.TraceLevel(30, 1, "%s", kNoConnectionText);
    return MakeResult(kGroupCommandObj, kCodeCmdNoConnection, kNoConnectionText);
  }
  return raw1->DoCmd(this);
}

// ---- interpreter ----

int CLoggerCtrlFile::SendRaw(const void* /*data*/, uint32_t /*length*/) { return kNoTransport; }

int CLoggerCtrlFile::Execute(const std::string& /*cmdText*/, std::vector<std::string>& /*answerLines*/,
                             std::string& /*answerText*/) {
  return kNoTransport;
}

const logger::cmd::ProtVersion& CLoggerCtrlFile::GetProtVersion() {
  static const logger::cmd::ProtVersion kVersion{1, 0, -1};  // initialised once, thread-safe
  return kVersion;
}

std::shared_ptr<ILoggerCtrlFile> CreateLoggerCtrlFile() { return std::make_shared<CLoggerCtrlFile>(); }

}  // namespace qlv
