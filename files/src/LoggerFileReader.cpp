#include "qlv/LoggerFileReader.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>

#include "qlv/ConfigDB.h"
#include "qlv/DLDatafile.h"
#include "qlv/DliFile.h"
#include "qlv/MsgUtils.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchive.h"
#include "qlv/ZipArchiveNames.h"

namespace qlv {

using logger::connection::ConnectionType;

namespace {

constexpr int kLevel10 = 10;
constexpr int kLevel20 = 20;
constexpr int32_t kFrBusyReading = 1;
constexpr int32_t kFrEndOfFile = 6;
constexpr int32_t kFrInternal = 11;
// Rounds of the start handshake and of the wait for a stopping thread (1 ms
// each) before a time-out is traced.
constexpr int kHandshakeRounds = 1000;
constexpr int kStopRounds = 1000;
// How long a seek waits for a freshly started thread to park.
constexpr int kParkWaitMs = 1000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const char* Bool(bool b) { return b ? "true" : "false"; }

ConnectionType InfoConnectionType(const Files::DLInfo* info) {
  if (!info) return ConnectionType::Invalid;
  int32_t t = info->GetConnectionType();
  return t >= 0 && t <= 4 ? static_cast<ConnectionType>(t) : ConnectionType::Invalid;
}

}  // namespace

// ---- AutoResetEvent ----

void AutoResetEvent::Set() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_one();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  signalled_ = false;
}

void AutoResetEvent::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return signalled_; });
  signalled_ = false;
}

bool AutoResetEvent::WaitFor(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

// ---- construction ----

CLoggerFileReader::CLoggerFileReader() {
  threadLock_.Init("F-Read_tn");
  dataLock_.Init("F-Read_data");
}

CLoggerFileReader::~CLoggerFileReader() {
  (void)DataStop();  // nobody is left to hear its answer
  consume_ = false;
  connected_ = false;
  CloseFiles();
  while (running_.load()) SleepMs(1);
  {
    std::lock_guard<CThreadLock> lock(threadLock_);
    if (thread_.joinable()) thread_.join();
  }
  threadLock_.Destroy();
  dataLock_.Destroy();
}

void CLoggerFileReader::CloseFiles() {
  if (info_) info_->Close(true);
  if (data_) data_->Close();
  archive_.reset();  // removes what it extracted
}

void CLoggerFileReader::SetConsumer(IMessageConsumer* consumer) {
  std::lock_guard<CThreadLock> lock(dataLock_);
  consumer_ = consumer;
}

// ---- connecting ----

int32_t CLoggerFileReader::Connect(const char* path) {
  CXTrace& trace = GetTrace();
  const std::string arg = path ? path : "";
  trace.TraceInfo("connect to file '%s'\n", arg.c_str());
  std::lock_guard<CThreadLock> lock(threadLock_);
  if (connected_) return -1;
  consume_ = false;
  msgsRead_ = 0;
  path_ = arg;
  // What a failed connect left of an archive belongs to no recording now;
  // its data-file names must not be looked up in it.
  archive_.reset();
  entryFolder_.clear();
  (void)UnzipMetaFiles(arg);  // replaces path_ by the extracted info file when packed

  if (!info_) info_ = std::make_shared<Files::DLInfo>(true, true, true);
  if (!data_) data_ = std::make_shared<Files::DLDatafile>();
  if (!info_->Open(path_, false, false)) return -1;

  // The folder of the info file; a bare file name has the empty folder.
  size_t slash = path_.find_last_of('/');
  if (path_.empty() || slash + 1 == path_.size()) {
    std::printf("Error removing FileSpec from '%s'\n", path_.c_str());
    trace.TraceError("Error removing FileSpec from '%s'\n", path_.c_str());
    return -1;
  }
  folder_ = slash == std::string::npos ? std::string() : path_.substr(0, slash == 0 ? 1 : slash);

  if (!UnzipDataFiles(info_->GetDataFiles())) {
    trace.TraceError("Error Unzipping DLF-Files\n");
    return -1;
  }
  std::vector<std::string> linked;
  for (const auto& f : info_->GetLinkedFiles()) linked.push_back(f.name);
  if (!UnzipDataFiles(linked)) {
    trace.TraceError("Error Unzipping Linked-Files\n");
    return -1;
  }
  data_->SetConnectionType(InfoConnectionType(info_.get()));
  int32_t rc = ValidateDliFiles();
  if (rc != 0) {
    trace.TraceError("Error %d validating dli-Files to '%s'\n", rc, path_.c_str());
    return -1;
  }
  connected_ = true;
  if (CXTrace::LevelEnabled(10, 0x80)) trace.TraceLevel(10, 0x80, "Connected to File '%s'", arg.c_str());
  return 0;
}

bool CLoggerFileReader::UnzipMetaFiles(const std::string& path) {
  size_t q = path.find_last_of('?');
  if (q == std::string::npos) return false;
  std::string archivePath = path.substr(0, q);
  std::string member = Files::ToForwardSlashes(path.substr(q + 1));
  size_t dot = member.find_last_of('.');
  size_t slash = member.find_last_of('/');
  std::string indexName =
      (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? member.substr(0, dot) : member) +
      ".DLM";
  if (!Files::FileArchiveBase::IsZipFile(archivePath)) return false;
  auto zip = std::make_unique<Files::FileArchiveZLib>();
  Files::FileArchiveBase* archive = zip.get();
  archive_ = std::move(zip);
  ErrorResult r = archive->Open(archivePath);
  if (r.IsOk()) r = archive->Unzip(member, 0);
  if (r.IsOk()) r = archive->Unzip(indexName, 0);
  if (!r.IsOk()) {
    if (listener_) listener_->OnError(r.GetError());
    return false;
  }
  path_ = archive->GetExtractedPath(member);
  entryFolder_ = archive->GetEntryDir(member);
  return true;
}

bool CLoggerFileReader::UnzipDataFiles(const std::vector<std::string>& names) {
  if (!archive_ || names.empty()) return true;
  for (const auto& name : names) {
    std::string entry = entryFolder_.empty() ? name : entryFolder_ + "/" + name;
    ErrorResult r = archive_->Unzip(entry, 0);
    if (!r.IsOk()) return false;
  }
  return true;
}

int32_t CLoggerFileReader::ValidateDliFiles() {
  msgsRead_ = 0;
  std::vector<std::string> linked = info_->GetLinkedFilePaths();
  return fileSet_.Build(folder_, info_->GetDataFiles(), linked, data_) ? 0 : 98765;
}

void CLoggerFileReader::Disconnect() {
  (void)DataStop();  // the consumer's stop result has no one to go to here
  // DataStop returns at once when the read thread has already begun its own
  // stop at the end of the data; that thread may still be inside the
  // consumer's Stop. The caller may release the consumer after Disconnect,
  // so wait here until the thread has left (unless this is that thread).
  if (readThreadId_.load() != std::this_thread::get_id()) {
    std::lock_guard<CThreadLock> lock(threadLock_);
    if (thread_.joinable()) thread_.join();
  }
  connected_ = false;
  CloseFiles();
}

void CLoggerFileReader::GetInterfaceCount(ErrorCode& code, uint32_t& count) {
  if (!connected_ || !info_) {
    code = ErrorCode::FromValue(-1);
    return;
  }
  count = static_cast<uint32_t>(info_->GetInterfaces().size());
  code = ErrorCode::NoError();
}

void CLoggerFileReader::GetInterfaceInfo(ErrorCode& code, uint32_t index, logger::LgInterface& itf) {
  code = ErrorCode::FromValue(-1);
  if (!connected_ || !info_) return;
  const auto& itfs = info_->GetInterfaces();
  if (index >= itfs.size()) return;
  auto it = itfs.begin();
  std::advance(it, index);
  TypeId id = it->first;
  ConnectionType type = InfoConnectionType(info_.get());
  (void)Msg::intern::AddGenerationByte(id, type);  // refused types keep the id as written, after a report
  std::vector<uint32_t> bus = info_->GetBusIds(id);
  itf.SetId(id);
  itf.SetBusId(bus.empty() ? -1 : static_cast<int32_t>(bus.front()));
  itf.BuildName();
  itf.SetAlias(it->second);
  itf.SetDescription("");
  code = ErrorCode::NoError();
}

uint64_t CLoggerFileReader::GetStatistic(int32_t kind) {
  // Before the first connect there is no data file: positions read as 0.
  Files::DLDatafile* d = data_.get();
  switch (kind) {
    case 0:
    case 2: return d && connected_ ? d->GetPublishedStreamPos() : 0;
    case 1: return fileSet_.TotalBytes();
    case 3: return d && connected_ ? d->GetPublishedMsgNumber() : 0;
    case 4: return fileSet_.TotalMessages();
    case 5: return fileSet_.StartTime();
    case 6: return fileSet_.EndTime();
    case 7: return running_ ? 1 : 0;
    case 8: return consume_ || running_ ? 1 : 0;
    case 9: return level10Held_ ? 1 : 0;
    default: return 0;
  }
}

bool CLoggerFileReader::AddErrorListener(std::shared_ptr<IErrorListener> listener) {
  (void)fileSet_.AddErrorListener(listener);  // the set keeps its own first listener
  if (listener_) return false;
  listener_ = std::move(listener);
  return true;
}

bool CLoggerFileReader::RemoveErrorListener(std::shared_ptr<IErrorListener> listener) {
  (void)fileSet_.RemoveErrorListener(listener);
  if (!listener_) return false;
  if (!listener) {
    listener_.reset();
    return false;
  }
  if (listener == listener_) {
    listener_.reset();
    return true;
  }
  return false;
}

// ---- reading ----

void CLoggerFileReader::OnError(int32_t code, const char* function, int32_t line) {
  std::printf("OnError(%d, %s[%d])\n", code, function, line);
  GetTrace().TraceError("OnError(%d, %s[%d])\n", code, function, line);
}

bool CLoggerFileReader::GetThreadHandle() {
  std::lock_guard<CThreadLock> lock(threadLock_);
  return hasThread_.load();
}

void CLoggerFileReader::AnnounceLinkedFiles(const std::vector<std::string>* files) {
  IMessageConsumer* c = consumer_.load();
  if (!files || !c) return;
  for (const auto& f : *files) (void)c->SetProperty("LinkedFile", f);  // the receiver always answers true
}

int32_t CLoggerFileReader::StartConsumer(bool start, int32_t /*ignored*/) {
  IMessageConsumer* c = consumer_.load();
  if (!c) return -1;
  if (start) {
    level10Held_ = true;
    return c->Start(kLevel10).Value();
  }
  int32_t r = c->Stop(kLevel10);
  level10Held_ = false;
  return r;
}

// A start that fails after starting the consumer takes its levels back, so
// the consumer is never left started without a reader that will stop it.
void CLoggerFileReader::StopStartedLevels(bool started10, bool started20) {
  IMessageConsumer* c = consumer_.load();
  if (!c) return;
  if (started20) (void)c->Stop(kLevel20);  // undoing a start: its answer changes nothing
  if (started10) (void)c->Stop(kLevel10);
}

int32_t CLoggerFileReader::DataStart(uint64_t /*startPos: every start begins at the first message*/) {
  CXTrace& trace = GetTrace();
  if (consume_) {
    if (!parked_) {
      trace.TraceInfo("DataConsumation always started when starting.");
      return -23;
    }
    stepLimit_ = std::numeric_limits<uint64_t>::max();
    pause_.Set();
    return 0;
  }
  std::lock_guard<CThreadLock> lock(dataLock_);
  if (consume_) {  // another caller started meanwhile
    trace.TraceInfo("DataConsumation always started when starting.");
    return -23;
  }
  // A thread of the previous run that is leaving needs no lock any more
  // (consume is false): wait for it here, before anything new starts.
  {
    std::lock_guard<CThreadLock> tlock(threadLock_);
    if (!hasThread_ && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }
  // Without a connected recording there is nothing to rewind to (after a
  // disconnect the file set still lists parts whose files are gone or may
  // be rebuilt by the next connect while a thread would read them).
  if (!connected_) return 43;
  ErrorResult rewind = fileSet_.SeekMsg(DLFileSet::Seek_Begin, 0);
  if (!rewind.IsOk()) return 43;
  msgsRead_ = 0;
  fileSet_.ResetReadErrorCount();  // this run reads the recording again from its start

  int32_t r10 = 0, r20 = 0;
  bool started10 = false, started20 = false;
  IMessageConsumer* c = consumer_.load();
  if (c) {
    if (!level10Held_) {
      r10 = c->Start(kLevel10).Value();
      started10 = r10 >= 0;
    }
    r20 = c->Start(kLevel20).Value();
    started20 = r20 >= 0;
    std::vector<std::string> linked;
    if (info_) linked = info_->GetLinkedFilePaths();
    AnnounceLinkedFiles(&linked);
    if (r20 < 0 || r10 < 0) {
      StopStartedLevels(started10, started20);
      return r10 < 0 ? r10 : r20;
    }
  }
  receiveMode_ = GetConfigDB().GetInt(ConfigDB::kRecvCut);
  consume_ = true;

  if (hasThread_) {
    trace.TraceInfo("Recv-Thread always running when starting");
    consume_ = false;
    StopStartedLevels(started10, started20);
    return -1;
  }
  // The end of the data of an earlier run is no answer for this one: a state
  // query between here and the new thread's first step must not see it, and
  // the handshake must wait for the new thread's own start signal.
  endOfData_ = false;
  start_.Reset();
  if (CXTrace::LevelEnabled(20, 0x40)) trace.TraceLevel(20, 0x40, "Create Thread %s:%d", __FILE_NAME__, __LINE__);
  bool created = true;
  {
    std::lock_guard<CThreadLock> tlock(threadLock_);
    if (thread_.joinable()) thread_.join();  // finished: it had cleared hasThread_
    hasThread_ = true;  // before the thread exists, which clears it when it leaves
    try {
      thread_ = std::thread(&CLoggerFileReader::ThreadProc, this);
    } catch (const std::system_error&) {
      hasThread_ = false;
      created = false;
      OnError(-23, "qlv::CLoggerFileReader::DataStart", __LINE__);
      AfterError();
    }
  }
  if (!created) {
    consume_ = false;
    StopStartedLevels(started10, started20);
    return -1;
  }
  if (CXTrace::LevelEnabled(20, 0x40))
    trace.TraceLevel(20, 0x40, "Create Thread %s:%d done", __FILE_NAME__, __LINE__);
  // Running below normal priority needs an operating-system service that the
  // platform layer does not offer; the flag is kept for the statistics only.

  int k = 0;
  if (!endOfData_) {
    for (;;) {
      bool signalled = start_.WaitFor(1);
      if (!signalled) SleepMs(1);
      if (k > kHandshakeRounds) {
        trace.TraceError("Timeout waiting %d mSec Read-Thread to take control(comsume=%s receive=%s)", k,
                         Bool(running_), Bool(consume_));
        break;
      }
      ++k;
      if (signalled || endOfData_) break;
    }
  }
  if (!endOfData_ && CXTrace::LevelEnabled(30, 0x40))
    trace.TraceLevel(30, 0x40, "Thread took control after %d ms", k);
  return r10 < 0 ? r10 : r20;
}

void CLoggerFileReader::ThreadProc(CLoggerFileReader* reader) {
  // Registering with a host program does not exist on this platform.
  reader->readThreadId_ = std::this_thread::get_id();
  CXTrace& trace = GetTrace();
  try {
    (void)reader->Run();  // always 0
  } catch (const std::exception& e) {
    trace.TraceError("Exception <%s> at %s:%d\n", e.what(), __FILE_NAME__, __LINE__);
    trace.ShowCallstack();
    trace.Flush();
  } catch (...) {
    trace.TraceError("Unexcepted Execption at %s:%d\n", __FILE_NAME__, __LINE__);
    trace.ShowCallstack();
    trace.Flush();
  }
  // Leaving: from here on the thread needs the data lock only while consume
  // is still set (the end of the data), so a stop elsewhere never waits on it.
  reader->hasThread_ = false;
  reader->idle_ = true;
  try {
    (void)reader->StopReading(true);  // the consumer's stop result is only traced by the consumer
  } catch (...) {
    // Nothing above this thread could catch it: an escaping exception
    // would end the process. The consumer has been told to stop.
    trace.TraceError("Unexcepted Execption at %s:%d\n", __FILE_NAME__, __LINE__);
    trace.ShowCallstack();
    trace.Flush();
  }
  reader->running_ = false;
}

int32_t CLoggerFileReader::Run() {
  CXTrace& trace = GetTrace();
  CLoggerMessage msg;
  endOfData_ = false;
  idle_ = false;
  running_ = true;
  start_.Set();
  const bool handOn = receiveMode_ != 1;
  while (consume_) {
    // Step mode: park until the caller wants more (or stops).
    while (stepMode_ && msgsDelivered_ >= stepLimit_ && consume_) {
      idle_ = true;
      parked_ = true;
      pause_.Wait();
      parked_ = false;
      idle_ = false;
    }
    if (!consume_) break;
    int32_t code = fileSet_.ReadMsg(msg);
    if (code != 0) {
      if (code != Files::DLDatafile::kEndOfFile) trace.TraceError("Error %d reading Msg", code);
      if (consume_) endOfData_ = true;
      break;
    }
    if (handOn) {
      if (CXTrace::LevelEnabled(40, 0x100))
        trace.TraceLevel(40, 0x100, "RX #%" PRIu64 "/%" PRIu64, msgsRead_.load(), msgsDelivered_.load());
      IMessageConsumer* c = consumer_.load(std::memory_order_relaxed);
      if (c && consume_) {
        try {
          (void)c->rx(msg);  // informational only
        } catch (...) {
          // A message the pipeline cannot take is skipped; reading goes on.
          trace.TraceError("Unexcepted Execption at %s:%d\n", __FILE_NAME__, __LINE__);
          trace.TraceError("Fatal Error processing Msg #%" PRIu64 "/%" PRIu64 " (%s)", msgsRead_.load(),
                           msgsDelivered_.load(), path_.c_str());
          trace.ShowCallstack();
          trace.Flush();
        }
      }
    }
    // This thread is the only writer while it runs: plain stores, no
    // locked read-modify-write on the message path.
    msgsRead_.store(msgsRead_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    msgsDelivered_.store(msgsDelivered_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  idle_ = true;
  if (CXTrace::LevelEnabled(20, 0x40)) trace.TraceLevel(20, 0x40, "Thread exits at end of Data");
  return 0;
}

int32_t CLoggerFileReader::DataStop() { return StopReading(false); }

int32_t CLoggerFileReader::StopReading(bool leavingThread) {
  CXTrace& trace = GetTrace();
  const bool lvl = CXTrace::LevelEnabled(30, 0x40);
  if (lvl) trace.TraceLevel(30, 0x40, "DataStop...");
  if (!consume_) {
    if (lvl) trace.TraceLevel(30, 0x40, "DataStop done (receivedata = false) ");
    return 0;
  }
  if (leavingThread) {
    // The caller's thread may hold the data lock while it waits for this
    // thread to end (DataStart joins a leaving thread under it), so the
    // leaving thread never blocks on the lock: it polls, and gives up once
    // another thread has cleared consume and so taken over the stop.
    while (!dataLock_.TryLock()) {
      if (!consume_) {
        if (lvl) trace.TraceLevel(30, 0x40, "DataStop done (receivedata = false) ");
        return 0;
      }
      SleepMs(1);
    }
  } else {
    dataLock_.Lock();
  }
  std::lock_guard<CThreadLock> lock(dataLock_, std::adopt_lock);
  if (!consume_) {  // the other thread stopped first
    if (lvl) trace.TraceLevel(30, 0x40, "DataStop done (receivedata = false) ");
    return 0;
  }
  if (lvl) trace.TraceLevel(30, 0x40, "DataStop processing");
  consume_ = false;
  if (stepMode_) {
    stepMode_ = false;
    pause_.Set();  // a parked thread wakes, sees consume false and leaves
  }
  const bool onReadThread = readThreadId_.load() == std::this_thread::get_id();
  if (!onReadThread && hasThread_ && running_) {
    // The thread leaves its loop after the message in hand. It is never
    // killed: after the time-out the wait goes on, with one error line.
    int n = 0;
    while (running_ && hasThread_) {
      SleepMs(1);
      if (++n == kStopRounds + 1)
        trace.TraceError("Error Timeout -> suspending FileRead-Thread %s:%d", __FILE_NAME__, __LINE__);
    }
  }
  int32_t rc = 0;
  if (IMessageConsumer* c = consumer_.load()) {
    rc = c->Stop(kLevel20);
    if (!level10Held_) rc = c->Stop(kLevel10);
  }
  running_ = false;
  if (CXTrace::LevelEnabled(30, 0x40)) trace.TraceLevel(30, 0x40, "DataStop done");
  return rc;
}

ErrorResult CLoggerFileReader::ReadRawMsgs(uint64_t count) {
  ErrorResult r;
  if (!idle_) {
    r.Set(kGroupFileReader, kFrBusyReading, "", kSeverityError);
    return r;
  }
  stepLimit_ = count;
  msgsDelivered_ = 0;
  if (!stepMode_) {
    pause_.Reset();
    stepMode_ = true;
    int32_t rc = DataStart(0);
    if (rc != 0) {
      r.Set(kGroupFileReader, kFrInternal, "Error " + std::to_string(rc) + " Start Reading", kSeverityError);
      if (!consume_) stepMode_ = false;
      return r;
    }
    r.Set(kGroupFileReader, kCodeNone, "", kSeverityError);
    return r;
  }
  if (data_ && data_->GetPublishedStreamPos() < fileSet_.TotalBytes()) {
    pause_.Set();
    r.Set(kGroupFileReader, kCodeNone, "", kSeverityError);
  } else {
    r.Set(kGroupFileReader, kFrEndOfFile, "", kSeverityError);
  }
  return r;
}

// ---- seeking ----

ErrorResult CLoggerFileReader::GuardSeek() {
  ErrorResult r;
  if (!idle_) {
    r.Set(kGroupFileReader, kFrBusyReading, "", kSeverityError);
    return r;
  }
  if (!consume_) {
    (void)ReadRawMsgs(0);  // starts the thread parked before its first message
  }
  // The file set belongs to the caller only once the thread really waits
  // (or has ended); a freshly started thread gets a bounded time to park.
  for (int i = 0; i < kParkWaitMs && consume_ && running_ && !parked_; ++i) SleepMs(1);
  if (consume_ && running_ && !parked_) {
    r.Set(kGroupFileReader, kFrBusyReading, "", kSeverityError);
    return r;
  }
  return r;  // empty: go on
}

ErrorResult CLoggerFileReader::SeekMsg(int32_t origin, int64_t offset) {
  ErrorResult g = GuardSeek();
  if (!g.IsEmpty()) return g;
  return fileSet_.SeekMsg(origin, offset);
}

ErrorResult CLoggerFileReader::SeekTime(int32_t origin, int64_t offset) {
  ErrorResult g = GuardSeek();
  if (!g.IsEmpty()) return g;
  return fileSet_.SeekTime(origin, offset);
}

ErrorResult CLoggerFileReader::SeekTimestamp(uint64_t ts) {
  ErrorResult g = GuardSeek();
  if (!g.IsEmpty()) return g;
  return fileSet_.SeekTimestamp(ts);
}

ErrorResult CLoggerFileReader::GetMsgCounter(uint64_t& value) {
  value = msgsDelivered_;
  ErrorResult r;
  r.Set(kGroupFileReader, kCodeNone, "", kSeverityError);
  return r;
}

ErrorResult CLoggerFileReader::GetStreamPos(uint64_t& value) {
  value = data_ ? data_->GetPublishedStreamPos() : 0;
  ErrorResult r;
  r.Set(kGroupFileReader, kCodeNone, "", kSeverityError);
  return r;
}

}  // namespace qlv
