// Turns 128 KiB chunks of the object stream into LOG_CONTAINER objects on
// worker threads and writes them to the file in submission order.
//
// Memory is bounded: a fixed ring of slots, each with an input chunk and an
// output buffer, is allocated up front; the producer waits for a free slot
// when the workers fall behind. The chunk the producer fills is the slot's
// own buffer, so no object byte is copied twice. After the first write
// error nothing more is written; the figures then describe the containers
// that did reach the file.
//
// Thread safety: Buffer, Submit, Drain and Finish are called by one
// producer thread; the workers synchronise among themselves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct libdeflate_compressor;

namespace binlog {

class ContainerPipeline {
 public:
  static constexpr size_t kChunkSize = 131072;

  // file: open, positioned at fileOffset, unbuffered; level 0 stores, 1..9
  // deflates in zlib format at that level.
  ContainerPipeline(std::FILE* file, uint64_t fileOffset, int level);
  ~ContainerPipeline();
  ContainerPipeline(const ContainerPipeline&) = delete;
  ContainerPipeline& operator=(const ContainerPipeline&) = delete;

  // The chunk to fill next (kChunkSize bytes); waits for a free slot.
  uint8_t* Buffer();
  // Hands the chunk from Buffer() over: `size` bytes, `objects` objects
  // ending in it.
  void Submit(size_t size, uint32_t objects);
  // Waits until every submitted chunk is written or dropped.
  void Drain();
  // Drain, then ends the workers. Idempotent.
  void Finish();

  bool Failed() const;
  // Valid after Drain: end of the last container written, the sum of
  // (32 + payload) over written containers, the objects they complete.
  uint64_t FileEnd() const { return fileEnd_; }
  uint64_t ContainerBytes() const { return containerBytes_; }
  uint64_t ObjectsWritten() const { return objectsWritten_; }

 private:
  enum class State { Free, Filling, Queued, Busy, Done };
  struct Slot {
    std::unique_ptr<uint8_t[]> in;   // container header room, chunk, padding room
    std::unique_ptr<uint8_t[]> out;  // container header room, zlib stream, padding room (levels 1..9)
    size_t size = 0;           // chunk bytes
    size_t payload = 0;        // payload bytes after compression
    bool stored = true;        // payload is `in` (method 0)
    bool ok = true;            // compression succeeded
    uint32_t objects = 0;
    State state = State::Free;
  };

  void Work();
  void Compress(Slot& slot, libdeflate_compressor* compressor);
  void WriteContainer(Slot& slot);
  Slot& SlotOf(uint64_t seq) { return slots_[seq % slots_.size()]; }

  std::FILE* file_;
  int level_;
  std::vector<Slot> slots_;
  size_t outSize_ = 0;  // bytes of each slot's `out`
  std::vector<std::thread> workers_;

  mutable std::mutex mutex_;
  std::condition_variable workReady_;  // a chunk was queued, or stop
  std::condition_variable slotFreed_;  // a container was written
  uint64_t submitted_ = 0;
  uint64_t nextCompress_ = 0;
  uint64_t nextWrite_ = 0;
  bool writing_ = false;
  bool stop_ = false;
  // Set under mutex_, read without it on every object by the producer.
  std::atomic<bool> failed_{false};
  bool finished_ = false;

  // Touched only by the worker that holds writing_ (and read after Drain).
  uint64_t fileEnd_;
  uint64_t containerBytes_ = 0;
  uint64_t objectsWritten_ = 0;
};

}  // namespace binlog
