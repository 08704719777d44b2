#include "BlfReader.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "Codec.h"
#include "qlv/platform/Cpu.h"

namespace binlog {

std::unique_ptr<BlfReader> BlfReader::Open(const char* path, ReadAhead readAhead) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return nullptr;
  uint8_t bytes[kFileHeaderSize];
  FileHeader header;
  if (!ReadAt(file, 0, bytes, sizeof bytes) || !header.Decode(bytes, sizeof bytes) ||
      header.headerSize < kFileHeaderSize) {
    std::fclose(file);
    return nullptr;
  }
  uint64_t fileSize = 0;
  if (fseeko(file, 0, SEEK_END) == 0) fileSize = static_cast<uint64_t>(ftello(file));
  const bool ahead = readAhead == ReadAhead::On ||
                     (readAhead == ReadAhead::Auto && fileSize >= kAheadFileSize &&
                      qlv::platform::UsableCpuCount() > 1);
  std::unique_ptr<BlfReader> reader(new BlfReader(header));
  reader->source_ = ContainerSource::Create(file, header.headerSize, fileSize, ahead);
  if (!reader->source_) return nullptr;
  return reader;
}

BlfReader::~BlfReader() = default;

void BlfReader::PassOver(uint32_t& padding, uint64_t bytes) {
  skippedBytes_ += bytes > padding ? bytes - padding : 0;
  padding = 0;
}

bool BlfReader::Fill(size_t need) {
  while (Available() < need) {
    ContainerSource::Piece piece = source_->Next();
    droppedContainers_ += piece.droppedContainers;
    skippedBytes_ += piece.skippedBytes;
    if (piece.error) std::rethrow_exception(piece.error);
    if (!piece.more) return false;
    Append(piece);
  }
  return true;
}

void BlfReader::Append(ContainerSource::Piece& piece) {
  const size_t tail = Available();
  if (piece.Size() == 0) {
    // A dropped container: nothing to add.
  } else if (tail <= ContainerSource::kHeadroom) {
    // The unconsumed tail (at most one object's beginning) moves in front
    // of the new bytes, and the piece's buffer becomes the stream.
    uint8_t* front = piece.Data() - tail;
    if (tail != 0) std::memcpy(front, stream_.data() + pos_, tail);
    std::swap(stream_, piece.bytes);
    pos_ = ContainerSource::kHeadroom - tail;
  } else {
    // A long object spans the pieces: keep only the unconsumed tail.
    stream_.erase(stream_.begin(), stream_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
    stream_.insert(stream_.end(), piece.bytes.begin() + ContainerSource::kHeadroom, piece.bytes.end());
  }
  source_->Recycle(std::move(piece.bytes));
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
  // Peeked before and nothing consumed since: the same object (a caller
  // peeks and then reads every object, and the second look would decode
  // the same header again).
  if (peeked_) {
    base = peekedBase_;
    return true;
  }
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
    peekedBase_ = found;
    peeked_ = true;
    return true;
  }
}

bool BlfReader::Skip() {
  VBLObjectHeaderBase base;
  if (!Peek(base)) return false;
  peeked_ = false;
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
  // The decoder reads fixed[0, fixedSize): what a short object lacks reads
  // as zero.
  uint8_t fixed[kMaxFixedSize];
  const size_t present = std::min<size_t>(base.mObjectSize, info->fixedSize);
  std::memcpy(fixed, object, present);
  std::memset(fixed + present, 0, info->fixedSize - present);
  const size_t varSize =
      info->variable && base.mObjectSize > info->fixedSize ? base.mObjectSize - info->fixedSize : 0;
  const uint8_t* var = varSize != 0 ? object + info->fixedSize : object;
  info->decode(fixed, base.mObjectSize, var, varSize, record);
  peeked_ = false;
  pos_ += base.mObjectSize;
  streamPadding_ = base.mObjectSize % 4;
  ++objectsRead_;
  return true;
}

}  // namespace binlog
