#include "BlfReader.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Codec.h"

namespace binlog {
namespace {

// Bytes read at a time while searching the file for the next object.
constexpr size_t kScanBlock = 4096;

bool ReadAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t size, size_t* got = nullptr) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    if (got != nullptr) *got = 0;
    return false;
  }
  const size_t n = std::fread(out, 1, size, file);
  if (got != nullptr) *got = n;
  return n == size;
}

// The first object signature in [begin, end), or end.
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

}  // namespace

std::unique_ptr<BlfReader> BlfReader::Open(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  uint8_t bytes[kFileHeaderSize];
  FileHeader header;
  if (!ReadAt(file, 0, bytes, sizeof bytes) || !header.Decode(bytes, sizeof bytes) ||
      header.headerSize < kFileHeaderSize) {
    std::fclose(file);
    return nullptr;
  }
  std::unique_ptr<BlfReader> reader(new BlfReader(file, header));
  if (fseeko(file, 0, SEEK_END) == 0) reader->fileSize_ = static_cast<uint64_t>(ftello(file));
  reader->inflater_ = libdeflate_alloc_decompressor();
  if (reader->inflater_ == nullptr) return nullptr;
  return reader;
}

BlfReader::BlfReader(std::FILE* file, const FileHeader& header)
    : file_(file), header_(header), fileOffset_(header.headerSize) {}

BlfReader::~BlfReader() {
  libdeflate_free_decompressor(inflater_);
  std::fclose(file_);
}

void BlfReader::PassOver(uint32_t& padding, uint64_t bytes) {
  skippedBytes_ += bytes > padding ? bytes - padding : 0;
  padding = 0;
}

bool BlfReader::Fill(size_t need) {
  while (Available() < need) {
    // Keep only the unconsumed tail; it is shorter than `need`, so this
    // moves at most one object's bytes.
    if (pos_ != 0) {
      stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(pos_));
      pos_ = 0;
    }
    if (!PullTopLevel()) return false;
  }
  return true;
}

void BlfReader::ResyncFile() {
  // Searched block by block from the byte after the one that failed; a
  // signature may straddle two blocks, so each block repeats the last three
  // bytes of the one before.
  const uint64_t start = fileOffset_;
  uint64_t from = start + 1;
  uint8_t block[kScanBlock];
  for (;;) {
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
  PassOver(filePadding_, fileOffset_ - start);
}

bool BlfReader::PullTopLevel() {
  for (;;) {
    if (fileEnd_) return false;
    uint8_t head[kContainerHeaderSize];
    size_t got = 0;
    if (!ReadAt(file_, fileOffset_, head, BL_HEADER_BASE_SIZE, &got)) {
      // Too few bytes left for an object.
      PassOver(filePadding_, got);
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
      ResyncFile();
      continue;
    }
    if (base.mObjectType != BL_OBJ_TYPE_LOG_CONTAINER) {
      // An object outside any container: its bytes join the stream as they are.
      const size_t old = stream_.size();
      stream_.resize(old + size);
      std::memcpy(stream_.data() + old, head, BL_HEADER_BASE_SIZE);
      size_t rest = 0;
      ReadAt(file_, fileOffset_ + BL_HEADER_BASE_SIZE, stream_.data() + old + BL_HEADER_BASE_SIZE,
             size - BL_HEADER_BASE_SIZE, &rest);
      stream_.resize(old + BL_HEADER_BASE_SIZE + rest);
      fileOffset_ += size;
      filePadding_ = size % 4;
      return true;
    }
    if (size < kContainerHeaderSize ||
        !ReadAt(file_, fileOffset_ + BL_HEADER_BASE_SIZE, head + BL_HEADER_BASE_SIZE,
                kContainerHeaderSize - BL_HEADER_BASE_SIZE)) {
      ResyncFile();
      continue;
    }
    ContainerHeader container;
    Decoder io(head);
    ContainerHeaderFields(io, container);
    const uint32_t uncompressed = container.uncompressedSize;
    const size_t payload = size - kContainerHeaderSize;
    scratch_.resize(payload);
    size_t present = 0;
    ReadAt(file_, fileOffset_ + kContainerHeaderSize, scratch_.data(), payload, &present);
    fileOffset_ += size;
    filePadding_ = size % 4;
    if (present < payload) fileEnd_ = true;  // a cut-off last container
    if (container.compressionMethod == kMethodStored) {
      // A stored payload is usable as far as it goes.
      stream_.insert(stream_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(present));
      return true;
    }
    // Deflate cannot expand more than about 1032:1; a larger claim is damage.
    if (container.compressionMethod != kMethodZlib || present < payload || uncompressed > kMaxObjectSize ||
        uncompressed / 1100 > payload) {
      ++droppedContainers_;
      return !fileEnd_;
    }
    const size_t old = stream_.size();
    stream_.resize(old + uncompressed);
    size_t produced = 0;
    const libdeflate_result r = libdeflate_zlib_decompress(inflater_, scratch_.data(), payload, stream_.data() + old,
                                                           uncompressed, &produced);
    if (r != LIBDEFLATE_SUCCESS) {
      stream_.resize(old);
      ++droppedContainers_;
      return true;
    }
    stream_.resize(old + produced);
    return true;
  }
}

bool BlfReader::ResyncStream() {
  size_t from = pos_ + 1;
  for (;;) {
    const uint8_t* begin = stream_.data();
    const uint8_t* end = begin + stream_.size();
    const uint8_t* hit = FindSignature(begin + std::min(from, stream_.size()), end);
    if (hit != end) {
      const auto at = static_cast<size_t>(hit - begin);
      PassOver(streamPadding_, at - pos_);
      pos_ = at;
      return true;
    }
    // The last three bytes may begin a signature that the next container
    // completes: keep them, pass over the rest, and pull more.
    const size_t keep = std::max(std::min(from, stream_.size()), stream_.size() > 3 ? stream_.size() - 3 : 0);
    PassOver(streamPadding_, keep - pos_);
    pos_ = keep;
    if (!Fill(Available() + 1)) {
      PassOver(streamPadding_, Available());
      pos_ = stream_.size();
      return false;
    }
    from = pos_;
  }
}

bool BlfReader::Peek(VBLObjectHeaderBase& base) {
  for (;;) {
    if (!Fill(BL_HEADER_BASE_SIZE)) {
      // The end, with fewer bytes left than an object needs.
      PassOver(streamPadding_, Available());
      pos_ = stream_.size();
      return false;
    }
    const VBLObjectHeaderBase found = DecodeBase(stream_.data() + pos_);
    // Not an object start (padding, or damage): search on.
    if (found.mSignature != BL_OBJ_SIGNATURE || found.mObjectSize < BL_HEADER_BASE_SIZE ||
        found.mObjectSize < found.mHeaderSize || found.mObjectSize > kMaxObjectSize) {
      if (!ResyncStream()) return false;
      continue;
    }
    if (!Fill(found.mObjectSize)) {
      // The object runs past the end of the file: what is left is no object.
      if (!ResyncStream()) return false;
      continue;
    }
    // Restore points are the writing library's own bookkeeping.
    if (found.mObjectType == BL_OBJ_TYPE_RESTORE_POINT) {
      pos_ += found.mObjectSize;
      streamPadding_ = found.mObjectSize % 4;
      continue;
    }
    base = found;
    return true;
  }
}

bool BlfReader::Skip() {
  VBLObjectHeaderBase base;
  if (!Peek(base)) return false;
  pos_ += base.mObjectSize;
  streamPadding_ = base.mObjectSize % 4;
  ++objectsRead_;
  return true;
}

bool BlfReader::Read(VBLObjectHeaderBase* record, size_t bufferSize) {
  VBLObjectHeaderBase base;
  if (!Peek(base) || record->mObjectType != base.mObjectType) return false;
  const RecordInfo* info = FindRecord(base.mObjectType);
  if (info == nullptr || bufferSize < info->recordSize || base.mHeaderSize != info->headerSize) return false;
  const uint8_t* object = stream_.data() + pos_;
  uint8_t fixed[kMaxFixedSize] = {};
  std::memcpy(fixed, object, std::min<size_t>(base.mObjectSize, info->fixedSize));
  const size_t varSize =
      info->variable && base.mObjectSize > info->fixedSize ? base.mObjectSize - info->fixedSize : 0;
  const uint8_t* var = varSize != 0 ? object + info->fixedSize : object;
  info->decode(fixed, base.mObjectSize, var, varSize, record);
  pos_ += base.mObjectSize;
  streamPadding_ = base.mObjectSize % 4;
  ++objectsRead_;
  return true;
}

}  // namespace binlog
