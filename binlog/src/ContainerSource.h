// The top level of a BLF file turned into pieces of the object stream: one
// piece per container (inflated when compressed) or per object outside any
// container, read on a thread of its own while the reader hands out the
// objects of the pieces before.
//
// The walk over the top level does the same whether it runs ahead or not:
// padding and damage are passed over up to the next "LOBJ", found by
// searching forward; a container that does not inflate is dropped; a
// container or object cut off by the end of the file ends the walk. The
// counts of what it dropped or passed over travel with the piece where it
// happened, so a reader that applies them as it takes the piece sees the
// same figures at every object as one that walks the file itself.
//
// Read-ahead is bounded: at most kAhead pieces are read from the file and
// not yet handed out, and the thread reads no further until one is taken.
// Inflating is the larger part of the work, so the reader, rather than
// wait for the piece it needs, inflates the next one itself; on two
// processors the two threads then share the work about evenly. The thread
// ends after the last piece, and is stopped and joined on destruction.
//
// Thread safety: Next and Recycle are called by one thread, the reader's.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "binlog/ObjectHeader.h"

struct libdeflate_decompressor;

namespace binlog {

// Bytes that resize() leaves uninitialised: every byte of a piece is
// written by a read or by inflating before it is used, and zeroing a
// container's worth first would cost as much as copying it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  using std::allocator<T>::allocator;
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using ByteBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// Reads `size` bytes at `offset`; true when all were there. *got, when
// given, receives how many were.
bool ReadAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t size, size_t* got = nullptr);
// The first object signature in [begin, end), or end.
const uint8_t* FindSignature(const uint8_t* begin, const uint8_t* end);
// The base header at p (BL_HEADER_BASE_SIZE bytes).
VBLObjectHeaderBase DecodeBase(const uint8_t* p);

class ContainerSource {
 public:
  // Room left in front of a piece's bytes, so the reader can put the
  // unconsumed end of the previous piece there instead of copying the new
  // piece behind it.
  static constexpr size_t kHeadroom = 4096;
  // Pieces read from the file and not yet handed out, at most: the one the
  // reader needs next and two behind it.
  static constexpr size_t kAhead = 3;

  struct Piece {
    // kHeadroom bytes of room, then the stream bytes of this piece.
    ByteBuffer bytes;
    // False for the end of the file (no bytes then); every piece after it
    // is such an end.
    bool more = true;
    uint64_t droppedContainers = 0;
    uint64_t skippedBytes = 0;  // passed over at the top level
    // Thrown by the walk (e.g. bad_alloc); the walk has then ended.
    std::exception_ptr error;
    // Still to be inflated from the slot's compressed payload into bytes
    // (sized for the container's uncompressed length).
    bool inflate = false;

    size_t Size() const { return bytes.size() > kHeadroom ? bytes.size() - kHeadroom : 0; }
    uint8_t* Data() { return bytes.data() + kHeadroom; }
  };

  // Takes the file; the walk starts at `offset`, `fileSize` is the file's
  // length when opened. Null when no decompressor can be had (the file is
  // then closed).
  static std::unique_ptr<ContainerSource> Create(std::FILE* file, uint64_t offset, uint64_t fileSize,
                                                 bool readAhead);
  ~ContainerSource();
  ContainerSource(const ContainerSource&) = delete;
  ContainerSource& operator=(const ContainerSource&) = delete;

  Piece Next();
  // Containers are read on a thread of the source (once the first is asked for).
  bool ReadsAhead() const { return readAhead_; }
  // A buffer of a piece, back for reuse (small ones, a few at most).
  void Recycle(ByteBuffer&& buffer);

 private:
  enum class State { Empty, Walked, Inflating, Ready };
  struct Slot {
    Piece piece;
    ByteBuffer packed;  // the container's compressed payload
    State state = State::Empty;
  };

  ContainerSource(std::FILE* file, uint64_t offset, uint64_t fileSize, bool readAhead);
  // One step of the walk into `piece`, exceptions included.
  void WalkInto(Piece& piece, ByteBuffer& packed);
  bool Walk(Piece& piece, ByteBuffer& packed);
  void ResyncFile(Piece& piece);
  void PassOver(Piece& piece, uint64_t bytes);
  static void Inflate(Piece& piece, const ByteBuffer& packed, libdeflate_decompressor* inflater);
  ByteBuffer SpareLocked();
  // Does one piece of work if there is any, with `inflater` for
  // inflating: inflates the oldest piece read and not taken up yet, else
  // reads the next piece from the file. False when there was nothing to
  // do. Called with the lock held; releases it while working.
  bool WorkLocked(std::unique_lock<std::mutex>& lock, libdeflate_decompressor* inflater);
  void Run();

  // The walk. Touched only by the thread that set walking_ (under the
  // lock), or by the reader's thread when there is no read-ahead.
  std::FILE* file_;
  uint64_t fileOffset_;  // next top-level byte
  uint64_t fileSize_;
  bool fileEnd_ = false;
  uint32_t filePadding_ = 0;  // padding that may follow the last top-level object

  // Decompressors: the read-ahead thread's (or the reader's without
  // one), and the reader's own for the pieces it inflates while it would
  // otherwise wait.
  libdeflate_decompressor* inflater_ = nullptr;
  libdeflate_decompressor* readerInflater_ = nullptr;
  bool readerInflaterTried_ = false;

  // The reader's side.
  bool readAhead_;
  bool started_ = false;
  bool ended_ = false;
  ByteBuffer packed_;  // without read-ahead

  // Under mutex_: pieces with sequence numbers [taken_, walked_) are in
  // ring_[seq % kAhead].
  std::mutex mutex_;
  std::condition_variable changed_;  // a piece was read, inflated or taken, or stop
  std::array<Slot, kAhead> ring_;
  uint64_t walked_ = 0;
  uint64_t taken_ = 0;
  bool walking_ = false;
  bool walkEnded_ = false;
  std::vector<ByteBuffer> spares_;
  bool stop_ = false;
  // Set with stop_, read by the walk without the lock.
  std::atomic<bool> abandon_{false};
  std::thread thread_;
};

}  // namespace binlog
