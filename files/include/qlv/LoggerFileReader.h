// CLoggerFileReader: plays a recording as if it were a logger.
//
// Connect opens the info file (unpacking the recording first when its path
// names a member of a zip archive as "archive.zip?folder/rec.dli"), builds
// the file set of its data-file parts and checks the index. DataStart then
// runs the read thread, which reads message after message into one reused
// CLoggerMessage and hands each to the consumer (the receiver's message
// input), starting it at levels 10 and 20 before and stopping it at 20 and
// 10 after. ReadRawMsgs runs the thread in step mode: it delivers a given
// number of messages and parks. The seeks reposition the stream while the
// thread is stopped or parked.
//
// Threads: the caller's thread connects, starts, stops, seeks and polls; the
// read thread reads and normally stops the consumer itself at the end of the
// data. Where a run stands is one value (State), changed only under one
// mutex and announced on one condition variable; every wait of either thread
// is a wait on it. Stopping is a transition: whoever moves a running reader
// into a stopping state (the caller's DataStop, or the read thread when the
// data ends or Run fails) stops the consumer, so it is stopped exactly once
// per start. Nothing ever kills the thread: a stop waits for it to leave its
// loop (it looks at the state after every message), except a DataStop that
// the consumer calls from rx on the read thread itself.
//
// The data lock "F-Read_data" (DataLock) serialises the callers: Connect,
// Disconnect, DataStart, DataStop, ReadRawMsgs, the seeks, StartConsumer and
// SetConsumer each hold it throughout. The read thread never takes it, so a
// caller may wait for the thread while holding it; a caller that holds it
// around its own steps is kept apart from every start, stop and consumer
// change, and SetConsumer also waits out a stop under way on the read thread.
//
// Lifetime: the destructor stops reading and waits until the read thread has
// left; the consumer must outlive the reader or be removed first
// (SetConsumer(nullptr)).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qlv/DLFileSet.h"
#include "qlv/ErrorResult.h"
#include "qlv/ILoggerListeners.h"
#include "qlv/IMessageConsumer.h"
#include "qlv/LgInterface.h"
#include "qlv/ThreadLock.h"

namespace qlv {

namespace Files {
class DLInfo;
class DLDatafile;
class FileArchiveBase;
}  // namespace Files

class CLoggerFileReader {
 public:
  // Where a run of the read thread stands. The stop of the consumer belongs
  // to whoever moves the reader out of kStarting, kRunning or kStepPause
  // into a stop state; nobody else stops it.
  enum class State : uint8_t {
    kIdle,           // no run: never started, stopped by a caller, or a start that failed
    kStarting,       // a caller has created the thread; it has not yet taken control
    kRunning,        // the read thread reads and hands on messages
    kStepPause,      // step mode: the thread has delivered its count and waits for more
    kStopRequested,  // a caller stops the run; the thread finishes the message in hand
    kStopping,       // the thread no longer reads; the owner of the stop stops the consumer
    kEndReached,     // the thread ran out of messages and stops the consumer itself
    kEndOfData,      // the run ended at the end of the data
  };

  // DataStart: a run is already under way.
  static constexpr int32_t kAlreadyReading = -23;
  // The code OnError reports when the read thread cannot be created
  // (DataStart then answers -1).
  static constexpr int32_t kThreadNotCreated = -23;
  // DataStart: no connected recording, or the rewind to its first message
  // failed; nothing was started.
  static constexpr int32_t kRewindFailed = 43;
  // ValidateDliFiles: the file set could not be built (a part that does not
  // open, or a gap in the message chain); Connect traces it and fails.
  static constexpr int32_t kFileSetBuildFailed = 98765;

  CLoggerFileReader();
  virtual ~CLoggerFileReader();
  CLoggerFileReader(const CLoggerFileReader&) = delete;
  CLoggerFileReader& operator=(const CLoggerFileReader&) = delete;

  // 0 connected, -1 on any failure (the trace says which step failed).
  virtual int32_t Connect(const char* path);
  // Starts (start true) or stops level 10 of the consumer on the caller's
  // behalf; -1 without a consumer.
  virtual int32_t StartConsumer(bool start, int32_t ignored);
  // 0 or the consumer's start result on success; kAlreadyReading, -1 thread
  // trouble, kRewindFailed, or a negative consumer result.
  virtual int32_t DataStart(uint64_t startPos);
  // Step mode: count more messages, then park.
  virtual ErrorResult ReadRawMsgs(uint64_t count);
  // The consumer's last stop result, or 0.
  virtual int32_t DataStop();
  // Stops reading and returns only after the read thread has left (when
  // called from another thread), so the consumer may be released after it.
  virtual void Disconnect();
  // True while a read thread is started or inside its loop.
  virtual bool GetThreadHandle();
  virtual void AfterError() {}
  virtual void OnError(int32_t code, const char* function, int32_t line);
  // The read thread's body.
  virtual int32_t Run();

  ErrorResult SeekMsg(int32_t origin, int64_t offset);
  ErrorResult SeekTime(int32_t origin, int64_t offset);
  ErrorResult SeekTimestamp(uint64_t ts);
  ErrorResult GetMsgCounter(uint64_t& value);
  ErrorResult GetStreamPos(uint64_t& value);

  // Require a connected reader; code -1 otherwise.
  void GetInterfaceCount(ErrorCode& code, uint32_t& count);
  void GetInterfaceInfo(ErrorCode& code, uint32_t index, logger::LgInterface& itf);
  uint64_t GetStatistic(int32_t kind);

  bool AddErrorListener(std::shared_ptr<IErrorListener> listener);
  bool RemoveErrorListener(std::shared_ptr<IErrorListener> listener);

  // Installs (or, with null, removes) the consumer under the data lock, so
  // it never changes during a start or a stop (one under way on the read
  // thread is waited for). Change it only while reading is stopped: a
  // running read thread may still be inside the old one's rx.
  void SetConsumer(IMessageConsumer* consumer);
  IMessageConsumer* GetConsumer() const { return consumer_.load(); }
  // The callers' lock (see above). Holding it keeps every start, stop and
  // consumer change of other threads out; the read thread never waits for it.
  CThreadLock& DataLock() { return dataLock_; }

  // State queries: lock-free snapshots, for polling.
  State GetState() const { return state_.load(); }
  bool IsConnected() const { return connected_.load(); }
  // Messages are to be delivered: started, reading or parked.
  bool IsConsuming() const;
  // The read thread has taken control and its run has not finished stopping.
  bool IsRunning() const;
  // The read thread is not reading: parked, ended, or never started.
  bool IsIdle() const;
  // The read thread ran out of messages (stays true until the next start).
  bool IsEndOfData() const;
  // How long a stop waits for the read thread to leave its loop before it
  // traces the time-out and waits on (1 s unless set). Tests set 0 to pass
  // the limit while a message is in hand without racing a clock.
  void SetStopTimeLimit(std::chrono::milliseconds limit);
  // Running below normal priority needs an operating-system service that the
  // platform layer does not offer: accepted and ignored.
  void SetLowPriority(bool /*low*/) {}
  // The info file's path (the extracted one for a packed recording).
  const std::string& GetPath() const { return path_; }
  const std::string& GetFolder() const { return folder_; }
  uint64_t GetMessagesRead() const { return msgsRead_.load(); }
  // Damaged places of the recording skipped while reading (bad sync words,
  // cut payloads, broken fragment sets) since the last connect or start.
  uint64_t GetReadErrorCount() const { return fileSet_.ReadErrorCount(); }
  // Those places with the bytes passed over and the messages lost.
  DLFileSet::DamageFigures GetDamage() const { return fileSet_.Damage(); }
  DLFileSet& FileSet() { return fileSet_; }
  Files::DLInfo* Info() const { return info_.get(); }

 private:
  static void ThreadProc(CLoggerFileReader* reader);
  bool UnzipMetaFiles(const std::string& path);
  // Extracts these files of a packed recording; `dataFiles`: the parts,
  // each of which the archive must hold (linked files may be missing).
  bool UnzipDataFiles(const std::vector<std::string>& names, bool dataFiles);
  int32_t ValidateDliFiles();
  void AnnounceLinkedFiles(const std::vector<std::string>* files);
  // DataStart and the start of step mode: stepLimit messages, then park.
  int32_t StartReading(uint64_t stepLimit);
  ErrorResult GuardSeek();
  void StopStartedLevels(bool started10, bool started20);
  // Stops the consumer at 20 and, unless the caller holds it, at 10.
  static int32_t StopConsumer(IMessageConsumer* consumer, bool level10Held);
  // The read thread: parks until asked for more; false when the run stops.
  // The read loop's rare branches: the message trace, a consumer that threw.
  [[gnu::cold, gnu::noinline]] void TraceRx();
  [[gnu::cold, gnu::noinline]] void RxFailed();
  bool WaitForMore(uint64_t& limit);
  // The read thread after its loop: hands the stop over or performs it.
  // returned: Run ended by itself rather than by an exception.
  void FinishRun(bool returned);
  // Under mutex_: changes the state and wakes every waiter.
  void SetState(State state);
  void CloseFiles();

  // The run's state: written only under mutex_ (so waits on cv_ see every
  // change), read without it by the queries and by the read loop after
  // every message.
  std::atomic<State> state_{State::kIdle};
  std::mutex mutex_;
  std::condition_variable cv_;
  // Under mutex_: what a run was started with, level 10's owner, and how
  // long a stop waits before it traces the time-out.
  uint64_t stepLimit_ = 0;  // the thread parks once messages delivered reach it
  int32_t receiveMode_ = 0;  // "Recv.Cut" at the start; 1 reads without handing on
  bool level10Held_ = false;
  std::chrono::milliseconds stopTimeLimit_;

  CThreadLock dataLock_;
  std::thread thread_;  // under dataLock_
  std::atomic<bool> connected_{false};  // written under dataLock_
  // Written under dataLock_ and mutex_; read by the read thread per message.
  std::atomic<IMessageConsumer*> consumer_{nullptr};
  // Written by the read thread while it runs, by callers while it is parked
  // or gone.
  std::atomic<uint64_t> msgsRead_{0};
  std::atomic<uint64_t> msgsDelivered_{0};

  std::string path_;
  std::string folder_;
  std::shared_ptr<Files::DLInfo> info_;
  std::shared_ptr<Files::DLDatafile> data_;
  DLFileSet fileSet_;
  std::shared_ptr<IErrorListener> listener_;
  std::unique_ptr<Files::FileArchiveBase> archive_;
  std::string entryFolder_;
};

}  // namespace qlv
