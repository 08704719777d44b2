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
// data. Every flag and counter shared between them is atomic. The data lock
// "F-Read_data" serialises DataStart, DataStop and the consumer pointer;
// testing consume again under it makes exactly one thread stop the
// consumer. Nothing ever kills the thread: a stop waits for it to leave its
// loop (it checks the consume flag after every message).
//
// Lifetime: the destructor stops reading and waits until the read thread has
// left; the consumer must outlive the reader or be removed first
// (SetConsumer(nullptr)).
#pragma once

#include <atomic>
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

// An auto-reset event: Set wakes one waiter, or the next Wait when nobody
// waits yet.
class AutoResetEvent {
 public:
  void Set();
  void Reset();
  void Wait();
  // False on time-out.
  bool WaitFor(uint32_t ms);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

class CLoggerFileReader {
 public:
  CLoggerFileReader();
  virtual ~CLoggerFileReader();
  CLoggerFileReader(const CLoggerFileReader&) = delete;
  CLoggerFileReader& operator=(const CLoggerFileReader&) = delete;

  // 0 connected, -1 on any failure (the trace says which step failed).
  virtual int32_t Connect(const char* path);
  // Starts (start true) or stops level 10 of the consumer on the caller's
  // behalf; -1 without a consumer.
  virtual int32_t StartConsumer(bool start, int32_t ignored);
  // 0 or the consumer's start result on success; -23 already reading, -1
  // thread trouble, 43 rewind failed, or a negative consumer result.
  virtual int32_t DataStart(uint64_t startPos);
  // Step mode: count more messages, then park.
  virtual ErrorResult ReadRawMsgs(uint64_t count);
  // The consumer's last stop result, or 0.
  virtual int32_t DataStop();
  // Stops reading and returns only after the read thread has left (when
  // called from another thread), so the consumer may be released after it.
  virtual void Disconnect();
  // True while a read thread exists.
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
  // it never changes during a start or stop. Change it only while reading is
  // stopped: a running read thread may still be inside the old one's rx.
  void SetConsumer(IMessageConsumer* consumer);
  IMessageConsumer* GetConsumer() const { return consumer_.load(); }
  CThreadLock& DataLock() { return dataLock_; }

  bool IsConnected() const { return connected_.load(); }
  bool IsConsuming() const { return consume_.load(); }
  bool IsRunning() const { return running_.load(); }
  bool IsIdle() const { return idle_.load(); }
  bool IsEndOfData() const { return endOfData_.load(); }
  void SetLowPriority(bool low) { lowPriority_ = low; }
  // The info file's path (the extracted one for a packed recording).
  const std::string& GetPath() const { return path_; }
  const std::string& GetFolder() const { return folder_; }
  uint64_t GetMessagesRead() const { return msgsRead_.load(); }
  // Damaged places of the recording skipped while reading (bad sync words,
  // cut payloads, broken fragment sets) since the last connect or start.
  uint64_t GetReadErrorCount() const { return fileSet_.ReadErrorCount(); }
  DLFileSet& FileSet() { return fileSet_; }
  Files::DLInfo* Info() const { return info_.get(); }

 private:
  static void ThreadProc(CLoggerFileReader* reader);
  bool UnzipMetaFiles(const std::string& path);
  bool UnzipDataFiles(const std::vector<std::string>& names);
  int32_t ValidateDliFiles();
  void AnnounceLinkedFiles(const std::vector<std::string>* files);
  ErrorResult GuardSeek();
  // DataStop; leavingThread: called by the read thread on its way out.
  int32_t StopReading(bool leavingThread);
  void StopStartedLevels(bool started10, bool started20);
  void CloseFiles();

  std::atomic<bool> connected_{false};
  std::atomic<bool> consume_{false};
  std::atomic<bool> running_{false};
  std::atomic<bool> idle_{true};
  std::atomic<bool> endOfData_{false};
  std::atomic<bool> parked_{false};    // waiting on the pause event in step mode
  std::atomic<bool> stepMode_{false};  // the pause event "exists"
  bool lowPriority_ = false;
  std::atomic<int32_t> receiveMode_{0};
  std::thread thread_;                 // guarded by threadLock_
  std::atomic<bool> hasThread_{false}; // the read thread has not yet begun to leave
  std::atomic<std::thread::id> readThreadId_{};
  CThreadLock threadLock_;
  CThreadLock dataLock_;
  AutoResetEvent pause_;
  AutoResetEvent start_;
  std::string path_;
  std::string folder_;
  std::atomic<IMessageConsumer*> consumer_{nullptr};
  std::atomic<uint64_t> msgsRead_{0};
  std::atomic<uint64_t> msgsDelivered_{0};
  std::atomic<uint64_t> stepLimit_{0};
  std::atomic<bool> level10Held_{false};
  std::shared_ptr<Files::DLInfo> info_;
  std::shared_ptr<Files::DLDatafile> data_;
  DLFileSet fileSet_;
  std::shared_ptr<IErrorListener> listener_;
  std::unique_ptr<Files::FileArchiveBase> archive_;
  std::string entryFolder_;
};

}  // namespace qlv
