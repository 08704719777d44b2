// Turns 128 KiB chunks of the object stream into LOG_CONTAINER objects on
// worker threads and writes them to the file in submission order.
//
// Memory is bounded: a fixed set of slots, each with an input chunk and an
// output buffer, is allocated up front as one block; the producer waits for
// a free slot when the workers fall behind. The chunk the producer fills is
// the slot's own buffer, so no object byte is copied twice. One block
// rather than a buffer per slot: each buffer of this size is a mapping of
// its own, and unmapping dozens of them one by one made closing a file
// cost tens of milliseconds on a busy machine. The slot freed last is
// filled next, so only as many slots are ever touched as were in flight at
// once: on a virtual machine a first touch of a page costs tens of
// microseconds.
//
// Workers are started as chunks queue up, up to the maximum, so a short
// file starts only the threads it keeps busy; when none can be started, the
// producer compresses and writes each chunk as it submits it. After the
// first write error nothing more is written; the figures then describe the
// containers that did reach the file, and FirstError tells why the first
// one that did not failed.
//
// Thread safety: Buffer, Submit, SubmitAndBuffer, Drain and Finish are
// called by one producer thread; the workers synchronise among themselves.
// While draining, the producer compresses chunks that no worker has taken
// yet, with a compressor no worker is using.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

#include "qlv/platform/LeanThread.h"

struct libdeflate_compressor;

namespace binlog {

class ContainerPipeline {
 public:
  static constexpr size_t kChunkSize = 131072;

  // file: open, positioned at fileOffset, unbuffered; level 0 stores, 1..9
  // deflates in zlib format at that level, on up to maxWorkers threads
  // (at least one; on the producer's own when none can be started). Throws
  // std::bad_alloc when the buffers cannot be had.
  ContainerPipeline(std::FILE* file, uint64_t fileOffset, int level, unsigned maxWorkers);
  ~ContainerPipeline();
  ContainerPipeline(const ContainerPipeline&) = delete;
  ContainerPipeline& operator=(const ContainerPipeline&) = delete;

  // The chunk to fill next (kChunkSize bytes); waits for a free slot.
  uint8_t* Buffer();
  // Hands the chunk from Buffer() over: `size` bytes, `objects` objects
  // ending in it.
  void Submit(size_t size, uint32_t objects);
  // Submit, then Buffer: one lock for both while a slot is free.
  uint8_t* SubmitAndBuffer(size_t size, uint32_t objects);
  // Waits until every submitted chunk is written or dropped.
  void Drain();
  // Ends the workers once every submitted chunk is written or dropped.
  // Idempotent.
  void Finish();

  // Asked for every object the producer writes.
  bool Failed() const { return failed_.load(std::memory_order_relaxed); }
  // Worker threads for a level: one for stored containers, else one per
  // processor this process may run on, at most 8.
  static unsigned WorkerCount(int level);
  // Threads started so far (for tests).
  size_t WorkersStarted() const { return workers_.size(); }
  // Syncs the sync thread has finished (for tests).
  uint64_t SyncsDone() const {
    std::lock_guard lock(syncMutex_);
    return syncsDone_;
  }
  // Valid after Drain: end of the last container written, the sum of
  // (32 + payload) over written containers, the objects they complete.
  uint64_t FileEnd() const { return fileEnd_; }
  uint64_t ContainerBytes() const { return containerBytes_; }
  uint64_t ObjectsWritten() const { return objectsWritten_; }
  // Valid after Drain: the errno value of the first container that could
  // not be compressed or written (ENOMEM without a compressor), 0 when
  // none failed.
  int FirstError() const {
    std::lock_guard lock(mutex_);
    return firstError_;
  }

 private:
  enum class State { Free, Filling, Queued, Busy, Done };
  struct Slot {
    uint8_t* in = nullptr;   // container header room, chunk, padding room
    uint8_t* out = nullptr;  // container header room, zlib stream, padding room (levels 1..9)
    size_t size = 0;           // chunk bytes
    size_t payload = 0;        // payload bytes after compression
    bool stored = true;        // payload is `in` (method 0)
    bool ok = true;            // compressed and, once written, in the file
    int error = 0;             // why not, as an errno value
    uint32_t objects = 0;
    State state = State::Free;
    bool populated = false;    // its pages were mapped in at first use
  };

  void StartWorker();
  void Populate(const Slot& slot) const;
  // A free slot for the producer to fill; waits for one. Lock held.
  uint8_t* TakeSlot(std::unique_lock<std::mutex>& lock);
  // Submit, and with `next` the chunk to fill next.
  uint8_t* Queue(size_t size, uint32_t objects, bool next);
  void Work();
  // Whether a queued chunk can be compressed now. Lock held.
  bool CompressorReady() const;
  // Compresses the next queued chunk with a free compressor, then writes
  // what is finished in order unless another thread is writing. Lock held.
  void RunNext(std::unique_lock<std::mutex>& lock);
  void Compress(Slot& slot, libdeflate_compressor* compressor);
  void WriteContainer(Slot& slot);
  // Asks the sync thread (started on the first call) to hand the file's
  // written bytes to the device; never waits for it.
  void RequestSync();
  void SyncWork();
  // Ends the sync thread after the sync under way, if any. Producer only.
  void StopSync();
  Slot& SlotOf(uint64_t seq) { return *order_[seq % order_.size()]; }

  std::FILE* file_;
  int level_;
  // Every slot's `in` and `out`: anonymous memory mapped for the pipeline's
  // life, page-aligned and untouched until a slot is used.
  struct Mapping {
    uint8_t* data = nullptr;
    size_t size = 0;
    Mapping() = default;
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping();
  } block_;
  std::vector<Slot> slots_;
  // Under mutex_: the slot of each sequence number in flight (at most one
  // per slot, so seq mod size never collides), and the free slots, the one
  // freed last at the back.
  std::vector<Slot*> order_;
  std::vector<Slot*> freeSlots_;
  size_t outSize_ = 0;  // bytes of each slot's `out`
  unsigned maxWorkers_;
  // Started and joined by the producer only.
  std::vector<qlv::platform::LeanThread> workers_;
  // One per worker (levels 1..9), and those not in use; under mutex_.
  std::vector<libdeflate_compressor*> compressors_;
  std::vector<libdeflate_compressor*> freeCompressors_;

  mutable std::mutex mutex_;
  // A chunk was queued, or stop. A semaphore rather than a condition
  // variable: releasing never waits, while signalling a condition variable
  // whose last waiters have been woken but not yet run waits for them, and
  // on a busy machine that stalled the producer hundreds of times a file.
  std::counting_semaphore<> workReady_{0};
  std::condition_variable slotFreed_;  // a container was written
  uint64_t submitted_ = 0;
  uint64_t nextCompress_ = 0;
  uint64_t nextWrite_ = 0;
  bool writing_ = false;
  bool stop_ = false;
  unsigned idle_ = 0;      // workers waiting for a chunk
  unsigned waking_ = 0;    // of those, signalled by a submit and not yet awake
  unsigned starting_ = 0;  // workers started that have not looked for one yet
  // Set under mutex_, read without it on every object by the producer.
  std::atomic<bool> failed_{false};
  int firstError_ = 0;  // under mutex_
  bool finished_ = false;

  // The sync thread: started by the writing thread, joined by Finish.
  // syncWanted_: a sync was asked for since the last one began.
  mutable std::mutex syncMutex_;
  std::condition_variable syncWake_;
  bool syncWanted_ = false;   // under syncMutex_
  bool syncStop_ = false;     // under syncMutex_
  uint64_t syncsDone_ = 0;    // under syncMutex_
  bool syncTried_ = false;    // a start was tried; touched by the writing thread
  bool syncRunning_ = false;  // started; set by the writing thread, read by Finish after the workers' join
  qlv::platform::LeanThread syncer_;

  // Touched only by the worker that holds writing_ (and read after Drain).
  uint64_t fileEnd_;
  uint64_t writebackFrom_;  // where the file's bytes not yet handed to the device begin
  uint64_t containerBytes_ = 0;
  uint64_t objectsWritten_ = 0;
};

}  // namespace binlog
