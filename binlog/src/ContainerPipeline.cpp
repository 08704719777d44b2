#include "ContainerPipeline.h"

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "Codec.h"
#include "qlv/platform/Cpu.h"
#include "qlv/platform/OutputFiles.h"

namespace binlog {
namespace {

// Bytes written between two syncs of the file's data, asked of the sync
// thread.
constexpr uint64_t kWritebackStep = 16u << 20;

// Slot buffers start on their own pages, so two workers never share one.
constexpr size_t kPage = 4096;
size_t RoundToPage(size_t n) { return (n + kPage - 1) / kPage * kPage; }

}  // namespace

// Compression threads: one is enough to keep up with stored containers;
// deflate scales with processors up to a point where the producer is the
// limit. Processors the process may not run on (taskset, cpusets) would
// only add threads that wait for each other.
unsigned ContainerPipeline::WorkerCount(int level) {
  if (level == 0) return 1;
  return std::clamp(qlv::platform::UsableCpuCount(), 1u, 8u);
}

ContainerPipeline::ContainerPipeline(std::FILE* file, uint64_t fileOffset, int level, unsigned maxWorkers)
    : file_(file),
      level_(level),
      maxWorkers_(std::max(maxWorkers, 1u)),
      fileEnd_(fileOffset),
      writebackFrom_(fileOffset) {
  // Two slots per worker keep every worker busy while the producer fills
  // one and the writer drains another; at least 32 (4 MiB of chunks) so a
  // briefly descheduled writer does not stall the producer.
  slots_.resize(std::max(2 * maxWorkers_ + 2, 32u));
  const size_t inSize = RoundToPage(kContainerHeaderSize + kChunkSize + 4);
  outSize_ = level == 0 ? 0 : kContainerHeaderSize + libdeflate_zlib_compress_bound(nullptr, kChunkSize) + 4;
  const size_t outStride = RoundToPage(outSize_);
  // Mapped, not allocated: page-aligned, so every slot buffer begins on a
  // page; its pages are touched only when a file is long enough to use them
  // (only bytes that were filled in are ever written), and the whole block
  // goes back to the system at close, whatever the allocator would keep.
  block_.size = slots_.size() * (inSize + outStride);
  void* mapped = mmap(nullptr, block_.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  block_.data = static_cast<uint8_t*>(mapped);
  uint8_t* at = block_.data;
  for (Slot& s : slots_) {
    s.in = at;
    at += inSize;
    if (outSize_ != 0) {
      s.out = at;
      at += outStride;
    }
  }
  // Taken from the back: the first slot first.
  order_.resize(slots_.size());
  freeSlots_.reserve(slots_.size());
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) freeSlots_.push_back(&*it);
  workers_.reserve(maxWorkers_);
  compressors_.reserve(maxWorkers_);
  freeCompressors_.reserve(maxWorkers_);
  // The first worker now; the others as chunks queue up. When not even one
  // thread can be started (a tight address-space limit: a thread's stack is
  // a reservation of megabytes), the producer compresses and writes every
  // chunk itself as it submits it, with the compressor allocated for the
  // worker.
  try {
    StartWorker();
  } catch (const std::system_error&) {
    maxWorkers_ = 0;
  } catch (...) {
    // No thread may outlive a half-built pipeline (a joinable std::thread
    // would end the process when destroyed), and the destructor will not
    // free the compressor.
    Finish();
    for (libdeflate_compressor* c : compressors_) libdeflate_free_compressor(c);
    throw;
  }
}

ContainerPipeline::~ContainerPipeline() {
  Finish();
  for (libdeflate_compressor* c : compressors_) libdeflate_free_compressor(c);
}

void ContainerPipeline::StartWorker() {
  // Allocated here rather than by the worker: a thread that never calls
  // malloc gets no heap arena of its own to set up and tear down.
  libdeflate_compressor* compressor = level_ > 0 ? libdeflate_alloc_compressor(level_) : nullptr;
  {
    std::lock_guard lock(mutex_);
    if (compressor != nullptr) {
      compressors_.push_back(compressor);
      freeCompressors_.push_back(compressor);
    }
    ++starting_;
  }
  try {
    workers_.push_back(qlv::platform::LeanThread::Start<&ContainerPipeline::Work>(this));
  } catch (...) {
    std::lock_guard lock(mutex_);
    --starting_;
    throw;
  }
}

ContainerPipeline::Mapping::~Mapping() {
  if (data) (void)munmap(data, size);
}

// The chunk buffer is filled whole, so its pages are mapped in with one
// call rather than one fault per page as the producer first reaches them;
// on a virtual machine a fault costs microseconds, and a short file's
// writing time is mostly those. The output buffer is left to fault in: a
// compressed container uses only part of it.
void ContainerPipeline::Populate(const Slot& slot) const {
#ifdef MADV_POPULATE_WRITE
  (void)madvise(slot.in, RoundToPage(kContainerHeaderSize + kChunkSize + 4), MADV_POPULATE_WRITE);
#else
  (void)slot;
#endif
}

uint8_t* ContainerPipeline::Buffer() {
  std::unique_lock lock(mutex_);
  return TakeSlot(lock);
}

uint8_t* ContainerPipeline::TakeSlot(std::unique_lock<std::mutex>& lock) {
  slotFreed_.wait(lock, [&] { return !freeSlots_.empty(); });
  // The slot freed last: its pages are in memory and likely in cache, and
  // a file written at the pace of the workers touches only a few slots.
  Slot* slot = freeSlots_.back();
  freeSlots_.pop_back();
  slot->state = State::Filling;
  order_[submitted_ % order_.size()] = slot;
  if (!slot->populated) {
    slot->populated = true;
    Populate(*slot);
  }
  return slot->in + kContainerHeaderSize;
}

void ContainerPipeline::Submit(size_t size, uint32_t objects) { (void)Queue(size, objects, false); }

uint8_t* ContainerPipeline::SubmitAndBuffer(size_t size, uint32_t objects) { return Queue(size, objects, true); }

uint8_t* ContainerPipeline::Queue(size_t size, uint32_t objects, bool next) {
  bool another = false;
  bool wake = false;
  uint8_t* chunk = nullptr;
  {
    std::unique_lock lock(mutex_);
    Slot& slot = SlotOf(submitted_);
    slot.size = size;
    slot.objects = objects;
    slot.state = State::Queued;
    ++submitted_;
    // A worker is woken, or started, only for a chunk that no worker will
    // come for soon: one at work takes the next chunk when it is done, one
    // woken or starting takes one when it runs. A wake-up is a system call,
    // and on a virtual machine one costs the producer tens of microseconds;
    // a worker that stays busy needs none.
    const auto busy = static_cast<int64_t>(workers_.size()) - idle_ - starting_;
    const auto pending = static_cast<int64_t>(submitted_ - nextCompress_);
    if (pending > busy + waking_ + starting_) {
      wake = idle_ > waking_;
      if (wake) ++waking_;
      another = !wake && workers_.size() < maxWorkers_;
    }
    // The next chunk under the same lock, unless none is free (then below).
    if (next && !freeSlots_.empty()) chunk = TakeSlot(lock);
  }
  if (wake) workReady_.release();
  if (another) {
    try {
      StartWorker();
    } catch (const std::system_error&) {
      // The workers already running take the chunk; never start more.
      maxWorkers_ = static_cast<unsigned>(workers_.size());
    }
  }
  // Without workers nobody else takes the chunk.
  if (workers_.empty()) Drain();
  if (next && chunk == nullptr) chunk = Buffer();
  return chunk;
}

void ContainerPipeline::Drain() {
  std::unique_lock lock(mutex_);
  while (nextWrite_ != submitted_) {
    // A chunk no worker has taken yet, with a compressor free, is
    // compressed here rather than waited for: on a busy machine a worker's
    // wake-up can take milliseconds, which is all the time a short file
    // needs.
    if (nextCompress_ < submitted_ && CompressorReady()) {
      RunNext(lock);
      continue;
    }
    slotFreed_.wait(lock);
  }
}

void ContainerPipeline::Finish() {
  if (finished_) return;
  // Stop first: a worker that finds nothing left to take ends at once,
  // while the rest is still drained, rather than sleep until woken for
  // the join.
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  workReady_.release(static_cast<std::ptrdiff_t>(workers_.size()));
  Drain();
  for (qlv::platform::LeanThread& t : workers_) t.join();
  StopSync();
  finished_ = true;
}

void ContainerPipeline::StopSync() {
  if (!syncRunning_) return;
  {
    std::lock_guard lock(syncMutex_);
    syncStop_ = true;
  }
  syncWake_.notify_one();
  syncer_.join();
  syncRunning_ = false;
}

bool ContainerPipeline::CompressorReady() const {
  // Without any compressor (none could be allocated) the chunks fail.
  return level_ == 0 || !freeCompressors_.empty() || compressors_.empty();
}

void ContainerPipeline::Work() {
  std::unique_lock lock(mutex_);
  --starting_;
  for (;;) {
    ++idle_;
    while (!stop_ && !(nextCompress_ < submitted_ && CompressorReady())) {
      // Counted as idle before the lock is let go: a wake-up released in
      // between is kept by the semaphore, not lost.
      lock.unlock();
      workReady_.acquire();
      lock.lock();
      // Whatever woke this worker, the wake-up a submit may have counted
      // on has been used: a later chunk wakes another.
      if (waking_ != 0) --waking_;
    }
    --idle_;
    // Once stopped, what this worker cannot take now is left to the
    // others and to the draining producer.
    if (nextCompress_ >= submitted_ || !CompressorReady()) break;
    RunNext(lock);
  }
}

void ContainerPipeline::RunNext(std::unique_lock<std::mutex>& lock) {
  libdeflate_compressor* compressor = nullptr;
  if (!freeCompressors_.empty()) {
    compressor = freeCompressors_.back();
    freeCompressors_.pop_back();
  }
  Slot& slot = SlotOf(nextCompress_++);
  slot.state = State::Busy;
  lock.unlock();
  Compress(slot, compressor);
  lock.lock();
  slot.state = State::Done;
  if (compressor != nullptr) {
    freeCompressors_.push_back(compressor);
    // A worker may be waiting for a compressor rather than for a chunk
    // (one that is already being woken will find it).
    if (nextCompress_ < submitted_ && idle_ > waking_) {
      ++waking_;
      workReady_.release();
    }
  }
  // Whoever finds no writer at work becomes the writer and writes every
  // finished container in order; the others go back to compressing.
  if (writing_) return;
  writing_ = true;
  while (nextWrite_ < submitted_ && SlotOf(nextWrite_).state == State::Done) {
    Slot& next = SlotOf(nextWrite_);
    const bool skip = failed_.load();
    lock.unlock();
    if (!skip) WriteContainer(next);
    lock.lock();
    if (!next.ok) {
      if (!failed_.load()) firstError_ = next.error;
      failed_ = true;
    }
    next.state = State::Free;
    freeSlots_.push_back(&next);
    ++nextWrite_;
    slotFreed_.notify_all();
  }
  writing_ = false;
}

void ContainerPipeline::Compress(Slot& slot, libdeflate_compressor* compressor) {
  slot.ok = true;
  slot.error = 0;
  slot.stored = level_ == 0;
  if (slot.stored) {
    slot.payload = slot.size;
    return;
  }
  if (compressor == nullptr) {
    // No compressor could be allocated for any worker.
    slot.ok = false;
    slot.error = ENOMEM;
    return;
  }
  const size_t room = outSize_ - kContainerHeaderSize - 4;
  slot.payload = libdeflate_zlib_compress(compressor, slot.in + kContainerHeaderSize, slot.size,
                                          slot.out + kContainerHeaderSize, room);
  if (slot.payload == 0) {
    // Cannot happen with the bound, but never write garbage.
    slot.ok = false;
    slot.error = EIO;
  }
}

void ContainerPipeline::WriteContainer(Slot& slot) {
  if (!slot.ok) return;
  uint8_t* base = slot.stored ? slot.in : slot.out;
  const auto objectSize = static_cast<uint32_t>(kContainerHeaderSize + slot.payload);
  ContainerHeader header;
  header.base.mObjectSize = objectSize;
  header.compressionMethod = slot.stored ? kMethodStored : kMethodZlib;
  header.uncompressedSize = static_cast<uint32_t>(slot.size);
  Encoder io(base);
  ContainerHeaderFields(io, header);
  // Padding after the container: (object size mod 4) zero bytes.
  const size_t padding = objectSize % 4;
  std::memset(base + objectSize, 0, padding);
  const size_t total = objectSize + padding;
  errno = 0;
  if (std::fwrite(base, 1, total, file_) != total) {
    slot.ok = false;
    slot.error = errno != 0 ? errno : EIO;  // ENOSPC, EFBIG, EIO, ...
    return;
  }
  fileEnd_ += total;
  containerBytes_ += kContainerHeaderSize + slot.size;
  objectsWritten_ += slot.objects;
  // The written bytes go to the device while the rest is compressed, rather
  // than all at once when the file is closed and synced (a file that
  // replaces another is synced before the rename): otherwise that sync
  // waits for the whole file, a tenth of a large conversion's time. Only a
  // sync commits the blocks' allocation as well as their data (a mere
  // write-back hint left the final sync most of its time), and a sync
  // waits: it runs on a thread of its own, never on the writing thread.
  if (fileEnd_ - writebackFrom_ >= kWritebackStep) {
    RequestSync();
    writebackFrom_ = fileEnd_;
  }
}

void ContainerPipeline::RequestSync() {
  if (!syncTried_) {
    syncTried_ = true;
    try {
      syncer_ = qlv::platform::LeanThread::Start<&ContainerPipeline::SyncWork>(this);
      syncRunning_ = true;
    } catch (const std::system_error&) {
      // No thread to spare (a tight address-space limit): a hint to start
      // the write-back is all that can be had without waiting.
    }
  }
  if (!syncRunning_) {
    qlv::platform::StartWriteback(fileno(file_), writebackFrom_, fileEnd_ - writebackFrom_);
    return;
  }
  {
    std::lock_guard lock(syncMutex_);
    syncWanted_ = true;
  }
  syncWake_.notify_one();
}

void ContainerPipeline::SyncWork() {
  const int fd = fileno(file_);
  std::unique_lock lock(syncMutex_);
  for (;;) {
    syncWake_.wait(lock, [this] { return syncWanted_ || syncStop_; });
    if (syncStop_) return;
    syncWanted_ = false;
    lock.unlock();
    // A failure here is not the file's news: the sync before the output's
    // rename reports it.
    (void)qlv::platform::SyncDataHint(fd);
    lock.lock();
    ++syncsDone_;
  }
}

}  // namespace binlog
