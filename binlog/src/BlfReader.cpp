#include "BlfReader.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

#include "Codec.h"
#include "qlv/platform/Bytes.h"

namespace binlog {
namespace {

using qlv::platform::LoadLE16;
using qlv::platform::LoadLE32;

bool ReadAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t size, size_t* got = nullptr) {
  if (fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  const size_t n = std::fread(out, 1, size, file);
  if (got != nullptr) *got = n;
  return n == size;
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

bool BlfReader::PullTopLevel() {
  for (;;) {
    if (fileEnd_) return false;
    uint8_t head[32];
    size_t got = 0;
    if (!ReadAt(file_, fileOffset_, head, BL_HEADER_BASE_SIZE, &got)) {
      fileEnd_ = true;
      return false;
    }
    // Sizes are clamped to the bytes the file has: a damaged size field can
    // not make the reader allocate more than the file holds.
    const uint64_t left = fileSize_ > fileOffset_ ? fileSize_ - fileOffset_ : 0;
    const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(LoadLE32(head + 8), left));
    const uint32_t type = LoadLE32(head + 12);
    // Padding after a container, or damage: look for the next object one
    // byte further on.
    if (LoadLE32(head) != BL_OBJ_SIGNATURE || size < BL_HEADER_BASE_SIZE || size > kMaxObjectSize + 32) {
      ++fileOffset_;
      continue;
    }
    if (type != BL_OBJ_TYPE_LOG_CONTAINER) {
      // An object outside any container: its bytes join the stream as they are.
      const size_t old = stream_.size();
      stream_.resize(old + size);
      std::memcpy(stream_.data() + old, head, BL_HEADER_BASE_SIZE);
      size_t rest = 0;
      ReadAt(file_, fileOffset_ + BL_HEADER_BASE_SIZE, stream_.data() + old + BL_HEADER_BASE_SIZE,
             size - BL_HEADER_BASE_SIZE, &rest);
      stream_.resize(old + BL_HEADER_BASE_SIZE + rest);
      fileOffset_ += size;
      return true;
    }
    if (size < 32 || !ReadAt(file_, fileOffset_ + BL_HEADER_BASE_SIZE, head + 16, 16)) {
      ++fileOffset_;
      continue;
    }
    const uint16_t method = LoadLE16(head + 16);
    const uint32_t uncompressed = LoadLE32(head + 24);
    const size_t payload = size - 32;
    scratch_.resize(payload);
    size_t present = 0;
    ReadAt(file_, fileOffset_ + 32, scratch_.data(), payload, &present);
    fileOffset_ += size;
    if (present < payload) fileEnd_ = true;  // a cut-off last container
    if (method == 0) {
      // A stored payload is usable as far as it goes.
      stream_.insert(stream_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(present));
      return true;
    }
    // Deflate cannot expand more than about 1032:1; a larger claim is damage.
    if (method != 2 || present < payload || uncompressed > kMaxObjectSize || uncompressed / 1100 > payload) {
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

bool BlfReader::Peek(VBLObjectHeaderBase& base) {
  for (;;) {
    if (!Fill(BL_HEADER_BASE_SIZE)) return false;
    const uint8_t* p = stream_.data() + pos_;
    const uint32_t size = LoadLE32(p + 8);
    const uint16_t headerSize = LoadLE16(p + 4);
    // Not an object start (padding, or damage): try one byte further.
    if (LoadLE32(p) != BL_OBJ_SIGNATURE || size < BL_HEADER_BASE_SIZE || size < headerSize ||
        size > kMaxObjectSize) {
      ++pos_;
      continue;
    }
    if (!Fill(size)) {
      // The object runs past the end of the file: what is left is no object.
      ++pos_;
      continue;
    }
    p = stream_.data() + pos_;
    base.mSignature = LoadLE32(p);
    base.mHeaderSize = headerSize;
    base.mHeaderVersion = LoadLE16(p + 6);
    base.mObjectSize = size;
    base.mObjectType = LoadLE32(p + 12);
    // Restore points are the writing library's own bookkeeping.
    if (base.mObjectType == BL_OBJ_TYPE_RESTORE_POINT) {
      pos_ += size;
      continue;
    }
    return true;
  }
}

bool BlfReader::Skip() {
  VBLObjectHeaderBase base;
  if (!Peek(base)) return false;
  pos_ += base.mObjectSize;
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
  info->ClampDataCount(fixed, base.mObjectSize);
  const size_t varSize =
      info->variable && base.mObjectSize > info->fixedSize ? base.mObjectSize - info->fixedSize : 0;
  const uint8_t* var = varSize != 0 ? object + info->fixedSize : object;
  info->decode(fixed, var, varSize, record);
  pos_ += base.mObjectSize;
  ++objectsRead_;
  return true;
}

}  // namespace binlog
