#include "ContainerSource.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <system_error>

#include "Codec.h"

namespace binlog {
namespace {

// Bytes read at a time while searching the file for the next object.
constexpr size_t kScanBlock = 4096;
// Buffers kept for reuse: one per piece in flight; larger ones (objects
// far beyond a container) are let go.
constexpr size_t kSpares = ContainerSource::kAhead + 1;
constexpr size_t kSpareLimit = size_t{4} << 20;

}  // namespace

bool ReadAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t size, size_t* got) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    if (got != nullptr) *got = 0;
    return false;
  }
  const size_t n = std::fread(out, 1, size, file);
  if (got != nullptr) *got = n;
  return n == size;
}

const uint8_t* FindSignature(const uint8_t* begin, const uint8_t* end) {
  static constexpr uint8_t kSignature[4] = {BL_OBJ_SIGNATURE & 0xFF, (BL_OBJ_SIGNATURE >> 8) & 0xFF,
                                            (BL_OBJ_SIGNATURE >> 16) & 0xFF, BL_OBJ_SIGNATURE >> 24};
  return std::search(begin, end, std::begin(kSignature), std::end(kSignature));
}

VBLObjectHeaderBase DecodeBase(const uint8_t* p) {
  VBLObjectHeaderBase base;
  Decoder io(p);
  BaseHeaderFields(io, base);
  return base;
}

std::unique_ptr<ContainerSource> ContainerSource::Create(std::FILE* file, uint64_t offset, uint64_t fileSize,
                                                         bool readAhead) {
  std::unique_ptr<ContainerSource> source(new ContainerSource(file, offset, fileSize, readAhead));
  source->inflater_ = libdeflate_alloc_decompressor();
  if (source->inflater_ == nullptr) return nullptr;
  return source;
}

ContainerSource::ContainerSource(std::FILE* file, uint64_t offset, uint64_t fileSize, bool readAhead)
    : file_(file), fileOffset_(offset), fileSize_(fileSize), readAhead_(readAhead) {
  spares_.reserve(kSpares);
}

ContainerSource::~ContainerSource() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      abandon_.store(true, std::memory_order_relaxed);
    }
    changed_.notify_all();
    thread_.join();
  }
  libdeflate_free_decompressor(inflater_);
  libdeflate_free_decompressor(readerInflater_);
  std::fclose(file_);
}

ContainerSource::Piece ContainerSource::Next() {
  Piece piece;
  if (ended_) {
    piece.more = false;
    return piece;
  }
  if (readAhead_ && !started_) {
    started_ = true;
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      readAhead_ = false;  // no thread to be had: read in this one
    }
  }
  if (!readAhead_) {
    {
      std::lock_guard lock(mutex_);
      piece.bytes = SpareLocked();
    }
    WalkInto(piece, packed_);
    if (piece.inflate) Inflate(piece, packed_, inflater_);
  } else {
    std::unique_lock lock(mutex_);
    for (;;) {
      Slot& next = ring_[taken_ % kAhead];
      if (taken_ < walked_ && next.state == State::Ready) {
        piece = std::move(next.piece);
        next.state = State::Empty;
        ++taken_;
        break;
      }
      // Rather than wait: inflate a later piece, or read one.
      if (!readerInflaterTried_) {
        readerInflaterTried_ = true;
        readerInflater_ = libdeflate_alloc_decompressor();
      }
      if (readerInflater_ != nullptr && WorkLocked(lock, readerInflater_)) continue;
      changed_.wait(lock);
    }
    lock.unlock();
    changed_.notify_all();
  }
  if (!piece.more) ended_ = true;
  return piece;
}

void ContainerSource::Recycle(ByteBuffer&& buffer) {
  if (buffer.capacity() > kSpareLimit) return;
  std::lock_guard lock(mutex_);
  if (spares_.size() < kSpares) spares_.push_back(std::move(buffer));
}

ByteBuffer ContainerSource::SpareLocked() {
  if (spares_.empty()) return {};
  ByteBuffer buffer = std::move(spares_.back());
  spares_.pop_back();
  return buffer;
}

bool ContainerSource::WorkLocked(std::unique_lock<std::mutex>& lock, libdeflate_decompressor* inflater) {
  // The oldest piece waiting to be inflated first: the reader needs it
  // soonest.
  for (uint64_t seq = taken_; seq < walked_; ++seq) {
    Slot& slot = ring_[seq % kAhead];
    if (slot.state != State::Walked) continue;
    slot.state = State::Inflating;
    lock.unlock();
    Inflate(slot.piece, slot.packed, inflater);
    lock.lock();
    slot.state = State::Ready;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
    return true;
  }
  if (walking_ || walkEnded_ || walked_ - taken_ >= kAhead) return false;
  // The slot of the piece kAhead before, which was taken.
  Slot& slot = ring_[walked_ % kAhead];
  walking_ = true;
  slot.piece = Piece{};
  slot.piece.bytes = SpareLocked();
  lock.unlock();
  WalkInto(slot.piece, slot.packed);
  lock.lock();
  walking_ = false;
  slot.state = slot.piece.inflate ? State::Walked : State::Ready;
  if (!slot.piece.more) walkEnded_ = true;
  ++walked_;
  lock.unlock();
  changed_.notify_all();
  lock.lock();
  return true;
}

void ContainerSource::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) return;
    if (WorkLocked(lock, inflater_)) continue;
    // Nothing left to inflate, and nothing to read any more.
    if (walkEnded_) return;
    changed_.wait(lock);
  }
}

void ContainerSource::WalkInto(Piece& piece, ByteBuffer& packed) {
  try {
    piece.bytes.resize(kHeadroom);
    piece.more = Walk(piece, packed);
  } catch (...) {
    piece.bytes.resize(std::min(piece.bytes.size(), kHeadroom));
    piece.inflate = false;
    piece.more = false;
    piece.error = std::current_exception();
  }
}

void ContainerSource::Inflate(Piece& piece, const ByteBuffer& packed, libdeflate_decompressor* inflater) {
  size_t produced = 0;
  const libdeflate_result r =
      libdeflate_zlib_decompress(inflater, packed.data(), packed.size(), piece.Data(), piece.Size(), &produced);
  if (r != LIBDEFLATE_SUCCESS) {
    piece.bytes.resize(kHeadroom);
    ++piece.droppedContainers;
  } else {
    piece.bytes.resize(kHeadroom + produced);
  }
  piece.inflate = false;
}

void ContainerSource::PassOver(Piece& piece, uint64_t bytes) {
  piece.skippedBytes += bytes > filePadding_ ? bytes - filePadding_ : 0;
  filePadding_ = 0;
}

void ContainerSource::ResyncFile(Piece& piece) {
  // Searched block by block from the byte after the one that failed; a
  // signature may straddle two blocks, so each block repeats the last three
  // bytes of the one before.
  const uint64_t start = fileOffset_;
  uint64_t from = start + 1;
  uint8_t block[kScanBlock];
  for (;;) {
    // A reader closed while a long stretch of damage is searched does not
    // wait for the search to end.
    if (abandon_.load(std::memory_order_relaxed)) {
      fileOffset_ = fileSize_;
      fileEnd_ = true;
      return;
    }
    size_t got = 0;
    ReadAt(file_, from, block, sizeof block, &got);
    const uint8_t* hit = FindSignature(block, block + got);
    if (hit != block + got || got < sizeof block) {
      // At the end without a signature: everything left is passed over.
      fileOffset_ = from + static_cast<uint64_t>(hit - block);
      break;
    }
    from += got - 3;
  }
  PassOver(piece, fileOffset_ - start);
}

bool ContainerSource::Walk(Piece& piece, ByteBuffer& packed) {
  for (;;) {
    if (fileEnd_) return false;
    uint8_t head[kContainerHeaderSize];
    size_t got = 0;
    if (!ReadAt(file_, fileOffset_, head, BL_HEADER_BASE_SIZE, &got)) {
      // Too few bytes left for an object.
      PassOver(piece, got);
      fileOffset_ += got;
      fileEnd_ = true;
      return false;
    }
    const VBLObjectHeaderBase base = DecodeBase(head);
    // Sizes are clamped to the bytes the file has: a damaged size field can
    // not make the reader allocate more than the file holds.
    const uint64_t left = fileSize_ > fileOffset_ ? fileSize_ - fileOffset_ : 0;
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(base.mObjectSize, left));
    // Padding after a container, or damage: look for the next object.
    if (base.mSignature != BL_OBJ_SIGNATURE || size < BL_HEADER_BASE_SIZE ||
        size > kMaxObjectSize + kContainerHeaderSize) {
      ResyncFile(piece);
      continue;
    }
    if (base.mObjectType != BL_OBJ_TYPE_LOG_CONTAINER) {
      // An object outside any container: its bytes join the stream as they are.
      piece.bytes.resize(kHeadroom + size);
      std::memcpy(piece.Data(), head, BL_HEADER_BASE_SIZE);
      size_t rest = 0;
      ReadAt(file_, fileOffset_ + BL_HEADER_BASE_SIZE, piece.Data() + BL_HEADER_BASE_SIZE,
             size - BL_HEADER_BASE_SIZE, &rest);
      piece.bytes.resize(kHeadroom + BL_HEADER_BASE_SIZE + rest);
      fileOffset_ += size;
      filePadding_ = size % 4;
      return true;
    }
    if (size < kContainerHeaderSize ||
        !ReadAt(file_, fileOffset_ + BL_HEADER_BASE_SIZE, head + BL_HEADER_BASE_SIZE,
                kContainerHeaderSize - BL_HEADER_BASE_SIZE)) {
      ResyncFile(piece);
      continue;
    }
    ContainerHeader container;
    Decoder io(head);
    ContainerHeaderFields(io, container);
    const uint32_t uncompressed = container.uncompressedSize;
    const size_t payload = size - kContainerHeaderSize;
    const bool stored = container.compressionMethod == kMethodStored;
    // A stored payload goes straight into the piece.
    uint8_t* into = nullptr;
    if (stored) {
      piece.bytes.resize(kHeadroom + payload);
      into = piece.Data();
    } else {
      packed.resize(payload);
      into = packed.data();
    }
    size_t present = 0;
    ReadAt(file_, fileOffset_ + kContainerHeaderSize, into, payload, &present);
    fileOffset_ += size;
    filePadding_ = size % 4;
    if (present < payload) fileEnd_ = true;  // a cut-off last container
    if (stored) {
      // Usable as far as it goes.
      piece.bytes.resize(kHeadroom + present);
      return true;
    }
    // Deflate cannot expand more than about 1032:1; a larger claim is damage.
    if (container.compressionMethod != kMethodZlib || present < payload || uncompressed > kMaxObjectSize ||
        uncompressed / 1100 > payload) {
      ++piece.droppedContainers;
      return !fileEnd_;
    }
    // Inflated by whichever thread is free first (Inflate).
    piece.bytes.resize(kHeadroom + uncompressed);
    piece.inflate = true;
    return true;
  }
}

}  // namespace binlog
