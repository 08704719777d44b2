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
#include "qlv/FailureNotes.h"
#include "qlv/MsgUtils.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchive.h"
#include "qlv/ZipArchiveNames.h"
#include "qlv/platform/Interrupt.h"

namespace qlv {

using logger::connection::ConnectionType;

namespace {

constexpr int kLevel10 = 10;
constexpr int kLevel20 = 20;
constexpr int32_t kFrBusyReading = 1;
constexpr int32_t kFrEndOfFile = 6;
constexpr int32_t kFrInternal = 11;
constexpr uint64_t kNoStepLimit = std::numeric_limits<uint64_t>::max();
// How long DataStart waits for the new thread to take control, and a stop
// for the thread to leave its loop, before an error line is traced. The
// start goes on regardless; the stop goes on waiting.
constexpr std::chrono::milliseconds kHandshakeTimeout{1000};
constexpr std::chrono::milliseconds kStopTimeout{1000};
// How long a seek waits for a freshly started thread to park.
constexpr std::chrono::milliseconds kParkTimeout{1000};

using State = CLoggerFileReader::State;

const char* Bool(bool b) { return b ? "true" : "false"; }

ConnectionType InfoConnectionType(const Files::DLInfo* info) {
  if (!info) return ConnectionType::Invalid;
  int32_t t = info->GetConnectionType();
  return t >= 0 && t <= 4 ? static_cast<ConnectionType>(t) : ConnectionType::Invalid;
}

}  // namespace

// ---- construction ----

CLoggerFileReader::CLoggerFileReader() : stopTimeLimit_(kStopTimeout) { dataLock_.Init("F-Read_data"); }

CLoggerFileReader::~CLoggerFileReader() {
  CLoggerFileReader::Disconnect();  // stops, waits for the thread, closes the files
  dataLock_.Destroy();
}

void CLoggerFileReader::CloseFiles() {
  if (info_) info_->Close(true);
  if (data_) data_->Close();
  archive_.reset();  // removes what it extracted
}

void CLoggerFileReader::SetConsumer(IMessageConsumer* consumer) {
  std::lock_guard<CThreadLock> serial(dataLock_);
  std::unique_lock<std::mutex> lock(mutex_);
  // A stop under way on the read thread still uses the old consumer (unless
  // that stop is what calls here).
  if (thread_.get_id() != std::this_thread::get_id()) {
    cv_.wait(lock, [this] {
      State s = state_.load();
      return s != State::kStopping && s != State::kEndReached;
    });
  }
  consumer_ = consumer;
}

// ---- state ----

void CLoggerFileReader::SetState(State state) {
  state_ = state;
  cv_.notify_all();
}

bool CLoggerFileReader::IsConsuming() const {
  State s = state_.load();
  return s == State::kStarting || s == State::kRunning || s == State::kStepPause;
}

bool CLoggerFileReader::IsRunning() const {
  switch (state_.load()) {
    case State::kRunning:
    case State::kStepPause:
    case State::kStopRequested:
    case State::kStopping:
    case State::kEndReached: return true;
    default: return false;
  }
}

bool CLoggerFileReader::IsIdle() const {
  State s = state_.load();
  return s != State::kRunning && s != State::kStopRequested;
}

bool CLoggerFileReader::IsEndOfData() const {
  State s = state_.load();
  return s == State::kEndReached || s == State::kEndOfData;
}

bool CLoggerFileReader::GetThreadHandle() {
  switch (state_.load()) {
    case State::kStarting:
    case State::kRunning:
    case State::kStepPause:
    case State::kStopRequested: return true;
    default: return false;
  }
}

// ---- connecting ----

int32_t CLoggerFileReader::Connect(const char* path) {
  CXTrace& trace = GetTrace();
  const std::string arg = path ? path : "";
  trace.TraceInfo("connect to file '%s'\n", arg.c_str());
  // Serialised with the other callers. No run is under way while not
  // connected: Disconnect stops it and waits for the thread.
  std::lock_guard<CThreadLock> serial(dataLock_);
  if (connected_) return -1;
  msgsRead_ = 0;
  path_ = arg;
  // What a failed connect left of an archive belongs to no recording now;
  // its data-file names must not be looked up in it.
  archive_.reset();
  entryFolder_.clear();
  // Replaces path_ by the extracted info file when packed. Unpacking cut
  // short by a stop request leaves nothing to open: the stop is the news,
  // not a missing info file.
  const bool packed = arg.find('?') != std::string::npos;
  if (!UnzipMetaFiles(arg) && packed && platform::InterruptRequested()) return -1;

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

  if (!UnzipDataFiles(info_->GetDataFiles(), true)) {
    trace.TraceError("Error Unzipping DLF-Files\n");
    return -1;
  }
  std::vector<std::string> linked;
  for (const auto& f : info_->GetLinkedFiles()) linked.push_back(f.name);
  if (!UnzipDataFiles(linked, false)) {
    trace.TraceError("Error Unzipping Linked-Files\n");
    return -1;
  }
  data_->SetConnectionType(InfoConnectionType(info_.get()));
  std::vector<uint32_t> interfaces;
  for (const auto& [id, alias] : info_->GetInterfaces()) interfaces.push_back(id);
  data_->SetInterfaces(interfaces);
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
  // The info file's open fails next on the packed name, with the console
  // line of a missing file. Why something of a packed recording could not
  // be used is recorded for the program's failure lines (FailureNotes.h),
  // here and below.
  std::string why;
  switch (Files::FileArchiveBase::ClassifyZipFile(archivePath, &why)) {
    case Files::ZipFileKind::kZip: break;
    case Files::ZipFileKind::kMissing:
    case Files::ZipFileKind::kUnreadable:
      NoteFailure("Cannot open archive '" + archivePath + "': " + why);
      return false;
    case Files::ZipFileKind::kNotZip:
      NoteFailure("'" + archivePath + "' is not a zip archive");
      return false;
  }
  auto zip = std::make_unique<Files::FileArchiveZLib>();
  Files::FileArchiveBase* archive = zip.get();
  archive_ = std::move(zip);
  std::string failedMember = member;
  ErrorResult r = archive->Open(archivePath);
  uint64_t declared = 0;
  // Extracting a name the archive lacks succeeds with nothing extracted:
  // the info file's open would then fail on an empty name, which names
  // neither the member nor the archive.
  if (r.IsOk() && !archive->GetDeclaredSize(member, declared)) {
    NoteFailure(member.empty() ? "Cannot open info file in archive '" + archivePath + "': no member named after the '?'"
                               : "Cannot open info file '" + member + "' in archive '" + archivePath +
                                     "': no such member");
    return false;
  }
  if (r.IsOk() && declared > Files::kMaxInfoFileBytes) {
    // Refused before a byte is written: an info file is a few kilobytes.
    r.Set(kGroupFileReader, kFrInternal,
          "the info file declares " + std::to_string(declared) + " bytes, more than " +
              std::to_string(Files::kMaxInfoFileBytes),
          kSeverityError);
  }
  if (r.IsOk()) r = archive->CheckFreeSpace({member, indexName});
  if (r.IsOk()) r = archive->Unzip(member, 0);
  if (r.IsOk()) {
    failedMember = indexName;
    r = archive->Unzip(indexName, 0);
  }
  if (!r.IsOk()) {
    // The info file's open fails next, on the packed name; this line says
    // why (a damaged archive, a temporary folder that cannot be written).
    NoteFailure("Error unpacking '" + failedMember + "' from '" + archivePath + "': " +
                        r.GetError().GetText());
    if (listener_) listener_->OnError(r.GetError());
    return false;
  }
  path_ = archive->GetExtractedPath(member);
  entryFolder_ = archive->GetEntryDir(member);
  return true;
}

bool CLoggerFileReader::UnzipDataFiles(const std::vector<std::string>& names, bool dataFiles) {
  if (!archive_ || names.empty()) return true;
  std::vector<std::string> entries;
  entries.reserve(names.size());
  for (const auto& name : names) entries.push_back(entryFolder_.empty() ? name : entryFolder_ + "/" + name);
  const std::string& archivePath = archive_->GetArchivePath();
  // All of them must fit before the first is extracted: a recording that
  // cannot be unpacked whole is not unpacked part by part until the disk
  // is full.
  ErrorResult r = archive_->CheckFreeSpace(entries);
  if (!r.IsOk()) {
    NoteFailure("Error unpacking " + std::to_string(entries.size()) + " files from '" + archivePath +
                        "': " + r.GetError().GetText());
    if (listener_) listener_->OnError(r.GetError());
    return false;
  }
  // A data part the archive lacks would only show as a missing file in the
  // temporary folder, once the parts before it were unpacked for nothing; a
  // linked file may be missing.
  for (const auto& entry : entries) {
    uint64_t declared = 0;
    if (dataFiles && !archive_->GetDeclaredSize(entry, declared)) {
      NoteFailure("Cannot open data file '" + entry + "' in archive '" + archivePath + "': no such member");
      return false;
    }
  }
  for (const auto& entry : entries) {
    r = archive_->Unzip(entry, 0);
    if (!r.IsOk()) {
      NoteFailure("Error unpacking '" + entry + "' from '" + archivePath + "': " + r.GetError().GetText());
      if (listener_) listener_->OnError(r.GetError());
      return false;
    }
  }
  return true;
}

int32_t CLoggerFileReader::ValidateDliFiles() {
  msgsRead_ = 0;
  std::vector<std::string> linked = info_->GetLinkedFilePaths();
  return fileSet_.Build(folder_, info_->GetDataFiles(), linked, data_) ? 0 : kFileSetBuildFailed;
}

void CLoggerFileReader::Disconnect() {
  std::lock_guard<CThreadLock> serial(dataLock_);
  (void)DataStop();  // the consumer's stop result has no one to go to here
  // DataStop returns at once when the read thread has already begun its own
  // stop at the end of the data; that thread may still be inside the
  // consumer's Stop. The caller may release the consumer after Disconnect,
  // so wait here until the thread has left (unless this is that thread).
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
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
    case 7: return IsRunning() ? 1 : 0;
    case 8: return IsConsuming() || IsRunning() ? 1 : 0;
    case 9: {
      std::lock_guard<std::mutex> lock(mutex_);
      return level10Held_ ? 1 : 0;
    }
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

void CLoggerFileReader::AnnounceLinkedFiles(const std::vector<std::string>* files) {
  IMessageConsumer* c = consumer_.load();
  if (!files || !c) return;
  for (const auto& f : *files) (void)c->SetProperty("LinkedFile", f);  // the receiver always answers true
}

int32_t CLoggerFileReader::StartConsumer(bool start, int32_t /*ignored*/) {
  std::lock_guard<CThreadLock> serial(dataLock_);
  IMessageConsumer* c = consumer_.load();
  if (!c) return -1;
  if (start) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      level10Held_ = true;
    }
    return c->Start(kLevel10).Value();
  }
  int32_t r = c->Stop(kLevel10);
  std::lock_guard<std::mutex> lock(mutex_);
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

int32_t CLoggerFileReader::StopConsumer(IMessageConsumer* consumer, bool level10Held) {
  if (!consumer) return 0;
  int32_t rc = consumer->Stop(kLevel20);
  if (!level10Held) rc = consumer->Stop(kLevel10);
  return rc;
}

int32_t CLoggerFileReader::DataStart(uint64_t /*startPos: every start begins at the first message*/) {
  return StartReading(kNoStepLimit);
}

int32_t CLoggerFileReader::StartReading(uint64_t stepLimit) {
  CXTrace& trace = GetTrace();
  std::lock_guard<CThreadLock> serial(dataLock_);
  bool level10Held = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    switch (state_.load()) {
      case State::kStepPause:
        // Parked in step mode: read on without touching the consumer.
        stepLimit_ = stepLimit;
        SetState(State::kRunning);
        return 0;
      case State::kStarting:
      case State::kRunning:
      case State::kStopRequested:
        trace.TraceInfo("DataConsumation always started when starting.");
        return kAlreadyReading;
      default: break;
    }
    level10Held = level10Held_;
  }
  // The thread of the previous run has left its loop; it may still be
  // stopping the consumer. It never needs the data lock, so waiting for it
  // here cannot block it.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  // Without a connected recording there is nothing to rewind to (after a
  // disconnect the file set still lists parts whose files are gone or may
  // be rebuilt by the next connect while a thread would read them).
  if (!connected_) return kRewindFailed;
  ErrorResult rewind = fileSet_.SeekMsg(DLFileSet::Seek_Begin, 0);
  if (!rewind.IsOk()) return kRewindFailed;
  msgsRead_ = 0;
  fileSet_.ResetReadErrorCount();  // this run reads the recording again from its start

  int32_t r10 = 0, r20 = 0;
  bool started10 = false, started20 = false;
  IMessageConsumer* c = consumer_.load();
  if (c) {
    if (!level10Held) {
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
  const int32_t receiveMode = GetConfigDB().GetInt(ConfigDB::kRecvCut);

  // Only a read thread that stopped its run from inside its own consumer
  // call, and now starts again from there, is still present: it cannot wait
  // for itself.
  if (thread_.joinable()) {
    trace.TraceInfo("Recv-Thread always running when starting");
    StopStartedLevels(started10, started20);
    return -1;
  }
  {
    // Leaving kEndOfData here also forgets the end of an earlier run.
    std::lock_guard<std::mutex> lock(mutex_);
    stepLimit_ = stepLimit;
    receiveMode_ = receiveMode;
    SetState(State::kStarting);
  }
  if (CXTrace::LevelEnabled(20, 0x40)) trace.TraceLevel(20, 0x40, "Create Thread %s:%d", __FILE_NAME__, __LINE__);
  try {
    thread_ = std::thread(&CLoggerFileReader::ThreadProc, this);
  } catch (const std::system_error&) {
    OnError(kThreadNotCreated, "qlv::CLoggerFileReader::DataStart", __LINE__);
    AfterError();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      SetState(State::kIdle);
    }
    StopStartedLevels(started10, started20);
    return -1;
  }
  if (CXTrace::LevelEnabled(20, 0x40))
    trace.TraceLevel(20, 0x40, "Create Thread %s:%d done", __FILE_NAME__, __LINE__);

  // Handshake: the thread takes control by leaving kStarting. A time-out is
  // only traced; the thread runs on.
  const auto begin = std::chrono::steady_clock::now();
  bool tookControl;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    tookControl = cv_.wait_for(lock, kHandshakeTimeout, [this] { return state_.load() != State::kStarting; });
  }
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
  if (!tookControl)
    trace.TraceError("Timeout waiting %d mSec Read-Thread to take control(comsume=%s receive=%s)", ms,
                     Bool(IsRunning()), Bool(IsConsuming()));
  if (!IsEndOfData() && CXTrace::LevelEnabled(30, 0x40))
    trace.TraceLevel(30, 0x40, "Thread took control after %d ms", ms);
  return r10 < 0 ? r10 : r20;
}

void CLoggerFileReader::ThreadProc(CLoggerFileReader* reader) {
  // Registering with a host program does not exist on this platform.
  CXTrace& trace = GetTrace();
  bool returned = false;
  try {
    (void)reader->Run();  // always 0
    returned = true;
  } catch (const std::exception& e) {
    trace.TraceError("Exception <%s> at %s:%d\n", e.what(), __FILE_NAME__, __LINE__);
    trace.ShowCallstack();
    trace.Flush();
  } catch (...) {
    trace.TraceError("Unexcepted Execption at %s:%d\n", __FILE_NAME__, __LINE__);
    trace.ShowCallstack();
    trace.Flush();
  }
  reader->FinishRun(returned);
}

int32_t CLoggerFileReader::Run() {
  CXTrace& trace = GetTrace();
  CLoggerMessage msg;
  uint64_t limit = 0;
  bool handOn = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_.load() == State::kStarting) SetState(State::kRunning);  // took control: DataStart goes on
    limit = stepLimit_;
    handOn = receiveMode_ != 1;
  }
  // Hands one message on; answers whether to read on. Inlined into the
  // reading loop; the rare branches are calls.
  auto deliver = [&](CLoggerMessage& m) __attribute__((always_inline)) {
    if (handOn) {
      if (CXTrace::LevelEnabled(40, 0x100)) [[unlikely]]
        TraceRx();
      IMessageConsumer* c = consumer_.load(std::memory_order_relaxed);
      if (c && state_.load() == State::kRunning) {
        try {
          (void)c->rx(m);  // informational only
        } catch (...) {
          RxFailed();  // the message is skipped; reading goes on
        }
      }
    }
    // This thread is the only writer while it runs: plain stores, no
    // locked read-modify-write on the message path.
    msgsRead_.store(msgsRead_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    const uint64_t delivered = msgsDelivered_.load(std::memory_order_relaxed) + 1;
    msgsDelivered_.store(delivered, std::memory_order_relaxed);
    return delivered < limit && state_.load() == State::kRunning;
  };
  while (state_.load() == State::kRunning) {
    if (msgsDelivered_.load(std::memory_order_relaxed) >= limit) {
      // Step mode: park until the caller wants more (or stops).
      if (!WaitForMore(limit)) break;
      continue;
    }
    const int32_t code = fileSet_.ReadMsgs(msg, deliver);
    if (code != 0) {
      if (code != Files::DLDatafile::kEndOfFile) trace.TraceError("Error %d reading Msg", code);
      break;
    }
  }
  if (CXTrace::LevelEnabled(20, 0x40)) trace.TraceLevel(20, 0x40, "Thread exits at end of Data");
  return 0;
}

void CLoggerFileReader::TraceRx() {
  GetTrace().TraceLevel(40, 0x100, "RX #%" PRIu64 "/%" PRIu64, msgsRead_.load(), msgsDelivered_.load());
}

void CLoggerFileReader::RxFailed() {
  CXTrace& trace = GetTrace();
  trace.TraceError("Unexcepted Execption at %s:%d\n", __FILE_NAME__, __LINE__);
  trace.TraceError("Fatal Error processing Msg #%" PRIu64 "/%" PRIu64 " (%s)", msgsRead_.load(), msgsDelivered_.load(),
                   path_.c_str());
  trace.ShowCallstack();
  trace.Flush();
}

bool CLoggerFileReader::WaitForMore(uint64_t& limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_.load() != State::kRunning) return false;
  SetState(State::kStepPause);
  cv_.wait(lock, [this] { return state_.load() != State::kStepPause; });
  limit = stepLimit_;
  return state_.load() == State::kRunning;
}

// The read thread after its loop (returned: Run ended by itself, at the end
// of the data, rather than by an exception). A caller's stop waits for this
// moment and is handed back; otherwise nobody has claimed the stop and the
// thread performs it.
void CLoggerFileReader::FinishRun(bool returned) {
  CXTrace& trace = GetTrace();
  const bool lvl = CXTrace::LevelEnabled(30, 0x40);
  if (lvl) trace.TraceLevel(30, 0x40, "DataStop...");
  std::unique_lock<std::mutex> lock(mutex_);
  const State s = state_.load();
  if (s != State::kStarting && s != State::kRunning && s != State::kStepPause) {
    if (s == State::kStopRequested) SetState(State::kStopping);  // the caller in DataStop goes on
    lock.unlock();
    if (lvl) trace.TraceLevel(30, 0x40, "DataStop done (receivedata = false) ");
    return;
  }
  SetState(returned ? State::kEndReached : State::kStopping);
  IMessageConsumer* c = consumer_.load();
  const bool held = level10Held_;
  lock.unlock();
  if (lvl) trace.TraceLevel(30, 0x40, "DataStop processing");
  try {
    (void)StopConsumer(c, held);  // the consumer's stop result is only traced by the consumer
  } catch (...) {
    // Nothing above this thread could catch it: an escaping exception
    // would end the process. The consumer has been told to stop.
    trace.TraceError("Unexcepted Execption at %s:%d\n", __FILE_NAME__, __LINE__);
    trace.ShowCallstack();
    trace.Flush();
  }
  lock.lock();
  SetState(returned ? State::kEndOfData : State::kIdle);
  lock.unlock();
  if (CXTrace::LevelEnabled(30, 0x40)) trace.TraceLevel(30, 0x40, "DataStop done");
}

int32_t CLoggerFileReader::DataStop() {
  CXTrace& trace = GetTrace();
  const bool lvl = CXTrace::LevelEnabled(30, 0x40);
  if (lvl) trace.TraceLevel(30, 0x40, "DataStop...");
  std::lock_guard<CThreadLock> serial(dataLock_);
  std::unique_lock<std::mutex> lock(mutex_);
  const State s = state_.load();
  if (s != State::kStarting && s != State::kRunning && s != State::kStepPause) {
    // Not reading, or the read thread has already taken the stop over.
    lock.unlock();
    if (lvl) trace.TraceLevel(30, 0x40, "DataStop done (receivedata = false) ");
    return 0;
  }
  if (lvl) trace.TraceLevel(30, 0x40, "DataStop processing");
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Called from the consumer on the read thread: it leaves its loop when
    // this call has returned; there is nothing to wait for.
    SetState(State::kStopping);
  } else {
    // A parked thread wakes. The thread leaves its loop after the message in
    // hand. It is never killed: after the time-out the wait goes on, with
    // one error line.
    SetState(State::kStopRequested);
    auto handedBack = [this] { return state_.load() != State::kStopRequested; };
    if (!cv_.wait_for(lock, stopTimeLimit_, handedBack)) {
      trace.TraceError("Error Timeout -> suspending FileRead-Thread %s:%d", __FILE_NAME__, __LINE__);
      cv_.wait(lock, handedBack);
    }
  }
  IMessageConsumer* c = consumer_.load();
  const bool held = level10Held_;
  lock.unlock();
  int32_t rc = 0;
  try {
    rc = StopConsumer(c, held);
  } catch (...) {
    // The stop has happened as far as the reader is concerned; the caller
    // hears of the consumer's failure.
    lock.lock();
    SetState(State::kIdle);
    throw;
  }
  lock.lock();
  SetState(State::kIdle);
  lock.unlock();
  if (CXTrace::LevelEnabled(30, 0x40)) trace.TraceLevel(30, 0x40, "DataStop done");
  return rc;
}

void CLoggerFileReader::SetStopTimeLimit(std::chrono::milliseconds limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopTimeLimit_ = limit;
}

ErrorResult CLoggerFileReader::ReadRawMsgs(uint64_t count) {
  ErrorResult r;
  std::lock_guard<CThreadLock> serial(dataLock_);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!IsIdle()) {
    r.Set(kGroupFileReader, kFrBusyReading, "", kSeverityError);
    return r;
  }
  msgsDelivered_ = 0;
  if (state_.load() != State::kStepPause) {
    lock.unlock();
    int32_t rc = StartReading(count);
    if (rc != 0) {
      r.Set(kGroupFileReader, kFrInternal, "Error " + std::to_string(rc) + " Start Reading", kSeverityError);
      return r;
    }
    r.Set(kGroupFileReader, kCodeNone, "", kSeverityError);
    return r;
  }
  stepLimit_ = count;
  if (data_ && data_->GetPublishedStreamPos() < fileSet_.TotalBytes()) {
    SetState(State::kRunning);  // the thread delivers count more messages and parks again
    r.Set(kGroupFileReader, kCodeNone, "", kSeverityError);
  } else {
    r.Set(kGroupFileReader, kFrEndOfFile, "", kSeverityError);
  }
  return r;
}

// ---- seeking ----

// Called under the data lock, which the seek keeps until it is done.
ErrorResult CLoggerFileReader::GuardSeek() {
  ErrorResult r;
  if (!IsIdle()) {
    r.Set(kGroupFileReader, kFrBusyReading, "", kSeverityError);
    return r;
  }
  if (!IsConsuming()) {
    (void)ReadRawMsgs(0);  // starts the thread parked before its first message
  }
  // The file set belongs to the caller only once the thread really waits
  // (or has ended); a freshly started thread gets a bounded time to park.
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, kParkTimeout, [this] {
        State s = state_.load();
        return s != State::kStarting && s != State::kRunning;
      })) {
    r.Set(kGroupFileReader, kFrBusyReading, "", kSeverityError);
  }
  return r;  // empty: go on
}

ErrorResult CLoggerFileReader::SeekMsg(int32_t origin, int64_t offset) {
  std::lock_guard<CThreadLock> serial(dataLock_);
  ErrorResult g = GuardSeek();
  if (!g.IsEmpty()) return g;
  return fileSet_.SeekMsg(origin, offset);
}

ErrorResult CLoggerFileReader::SeekTime(int32_t origin, int64_t offset) {
  std::lock_guard<CThreadLock> serial(dataLock_);
  ErrorResult g = GuardSeek();
  if (!g.IsEmpty()) return g;
  return fileSet_.SeekTime(origin, offset);
}

ErrorResult CLoggerFileReader::SeekTimestamp(uint64_t ts) {
  std::lock_guard<CThreadLock> serial(dataLock_);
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
