#include "ContainerPipeline.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "Codec.h"

namespace binlog {
namespace {

// Compression threads: one is enough to keep up with stored containers;
// deflate scales with cores up to a point where the producer is the limit.
unsigned WorkerCount(int level) {
  if (level == 0) return 1;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, 8u);
}

}  // namespace

ContainerPipeline::ContainerPipeline(std::FILE* file, uint64_t fileOffset, int level)
    : file_(file), level_(level), fileEnd_(fileOffset) {
  const unsigned workers = WorkerCount(level);
  // Two slots per worker keep every worker busy while the producer fills
  // one and the writer drains another; at least 32 (4 MiB of chunks) so a
  // briefly descheduled writer does not stall the producer.
  slots_.resize(std::max(2 * workers + 2, 32u));
  const size_t outSize = level == 0 ? 0 : kContainerHeaderSize + libdeflate_zlib_compress_bound(nullptr, kChunkSize) + 4;
  // Left uninitialised: only bytes that were filled in are ever written,
  // and the pages are then touched only when a file is long enough to use
  // them.
  outSize_ = outSize;
  for (Slot& s : slots_) {
    s.in = std::make_unique_for_overwrite<uint8_t[]>(kContainerHeaderSize + kChunkSize + 4);
    if (outSize != 0) s.out = std::make_unique_for_overwrite<uint8_t[]>(outSize);
  }
  workers_.reserve(workers);
  try {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  } catch (...) {
    // No thread may outlive a half-built pipeline (a joinable std::thread
    // would end the process when destroyed).
    Finish();
    throw;
  }
}

ContainerPipeline::~ContainerPipeline() { Finish(); }

uint8_t* ContainerPipeline::Buffer() {
  std::unique_lock lock(mutex_);
  Slot& slot = SlotOf(submitted_);
  slotFreed_.wait(lock, [&] { return slot.state == State::Free; });
  slot.state = State::Filling;
  return slot.in.get() + kContainerHeaderSize;
}

void ContainerPipeline::Submit(size_t size, uint32_t objects) {
  {
    std::lock_guard lock(mutex_);
    Slot& slot = SlotOf(submitted_);
    slot.size = size;
    slot.objects = objects;
    slot.state = State::Queued;
    ++submitted_;
  }
  workReady_.notify_one();
}

void ContainerPipeline::Drain() {
  std::unique_lock lock(mutex_);
  slotFreed_.wait(lock, [&] { return nextWrite_ == submitted_; });
}

void ContainerPipeline::Finish() {
  if (finished_) return;
  Drain();
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  workReady_.notify_all();
  for (std::thread& t : workers_) t.join();
  finished_ = true;
}

bool ContainerPipeline::Failed() const { return failed_.load(std::memory_order_relaxed); }

void ContainerPipeline::Work() {
  libdeflate_compressor* compressor = level_ > 0 ? libdeflate_alloc_compressor(level_) : nullptr;
  std::unique_lock lock(mutex_);
  for (;;) {
    workReady_.wait(lock, [&] { return stop_ || nextCompress_ < submitted_; });
    if (nextCompress_ >= submitted_) break;  // stop_ and nothing left
    Slot& slot = SlotOf(nextCompress_++);
    slot.state = State::Busy;
    lock.unlock();
    Compress(slot, compressor);
    lock.lock();
    slot.state = State::Done;
    // Whoever finds no writer at work becomes the writer and writes every
    // finished container in order; the others go back to compressing.
    if (writing_) continue;
    writing_ = true;
    while (nextWrite_ < submitted_ && SlotOf(nextWrite_).state == State::Done) {
      Slot& next = SlotOf(nextWrite_);
      const bool skip = failed_.load();
      lock.unlock();
      if (!skip) WriteContainer(next);
      lock.lock();
      if (!next.ok) failed_ = true;
      next.state = State::Free;
      ++nextWrite_;
      slotFreed_.notify_all();
    }
    writing_ = false;
  }
  lock.unlock();
  libdeflate_free_compressor(compressor);
}

void ContainerPipeline::Compress(Slot& slot, libdeflate_compressor* compressor) {
  slot.ok = true;
  slot.stored = level_ == 0;
  if (slot.stored) {
    slot.payload = slot.size;
    return;
  }
  if (compressor == nullptr) {
    slot.ok = false;
    return;
  }
  const size_t room = outSize_ - kContainerHeaderSize - 4;
  slot.payload = libdeflate_zlib_compress(compressor, slot.in.get() + kContainerHeaderSize, slot.size,
                                          slot.out.get() + kContainerHeaderSize, room);
  if (slot.payload == 0) slot.ok = false;  // cannot happen with the bound, but never write garbage
}

void ContainerPipeline::WriteContainer(Slot& slot) {
  if (!slot.ok) return;
  uint8_t* base = slot.stored ? slot.in.get() : slot.out.get();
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
  if (std::fwrite(base, 1, total, file_) != total) {
    slot.ok = false;
    return;
  }
  fileEnd_ += total;
  containerBytes_ += kContainerHeaderSize + slot.size;
  objectsWritten_ += slot.objects;
}

}  // namespace binlog
