#include "BlfWriter.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Codec.h"
#include "SystemTime.h"
#include "qlv/platform/OutputFiles.h"

namespace binlog {
namespace {

// errno tells why it failed.
bool WriteHeader(std::FILE* file, const FileHeader& header) {
  uint8_t bytes[kFileHeaderSize];
  errno = 0;
  return header.Encode(bytes) && std::fseek(file, 0, SEEK_SET) == 0 &&
         std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

}  // namespace

std::unique_ptr<BlfWriter> BlfWriter::Create(const char* path) {
  // Never through a symbolic link, and never waiting in the open for the
  // reader of a FIFO.
  std::FILE* file = qlv::platform::OpenOutputStream(path);
  if (file == nullptr) return nullptr;
  // Unbuffered: each container goes out in one write, so a write that
  // succeeded is in the file and the figures never run ahead of it.
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::unique_ptr<BlfWriter> writer(new BlfWriter(file, path));
  writer->header_ = CreationHeader();
  // Placeholder header: a file that is never closed still starts validly.
  if (!WriteHeader(file, writer->header_)) {
    writer->headerWriteFailed_ = true;
    writer->NoteError(errno);
  }
  return writer;
}

FileHeader BlfWriter::CreationHeader() {
  FileHeader header;
  header.compressionLevel = 0;
  return header;
}

bool BlfWriter::IsOwnHead(const uint8_t* head, size_t size, uint64_t fileSize) {
  uint8_t created[kFileHeaderSize];
  if (!CreationHeader().Encode(created)) return false;
  if (fileSize < kFileHeaderSize) {
    // Cut short while the creation header was written (a kill, a full disk).
    return size == fileSize && (size == 0 || std::memcmp(head, created, size) == 0);
  }
  if (size < kFileHeaderSize) return false;
  if (std::memcmp(head, created, kFileHeaderSize) == 0) return true;
  // A completed header holds only what Close and the setters put there:
  // encoded again it gives the same bytes (reserved bytes zero), with this
  // library's figures and the file's real size.
  FileHeader h;
  uint8_t again[kFileHeaderSize];
  return h.Decode(head, size) && h.Encode(again) && std::memcmp(head, again, kFileHeaderSize) == 0 &&
         h.headerSize == kFileHeaderSize && h.apiNumber == kApiNumber && h.compressionLevel <= 9 &&
         h.restorePointsOffset == 0 && h.uncompressedSize >= kFileHeaderSize && h.fileSize == fileSize;
}

BlfWriter::BlfWriter(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}

BlfWriter::~BlfWriter() {
  if (!closed_) Close();
}

void BlfWriter::SetApplication(uint8_t id, uint8_t major, uint8_t minor, uint8_t build) {
  header_.applicationId = id;
  header_.applicationMajor = major;
  header_.applicationMinor = minor;
  header_.applicationBuild = build;
}

bool BlfWriter::SetCompression(uint32_t level) {
  if (level > 9 || pipeline_) return false;
  header_.compressionLevel = static_cast<uint8_t>(level);
  return true;
}

bool BlfWriter::Write(const VBLObjectHeaderBase& base) {
  if (closed_ || headerWriteFailed_ || startFailed_) return false;
  if (base.mSignature != BL_OBJ_SIGNATURE) return false;
  if (lastRecord_ == nullptr || base.mObjectType != lastType_) {
    lastRecord_ = FindRecord(base.mObjectType);
    lastType_ = base.mObjectType;
  }
  const RecordInfo* info = lastRecord_;
  if (info == nullptr || base.mHeaderSize != info->headerSize) return false;
  if (pipeline_ && pipeline_->Failed()) return false;

  // Encode straight into the chunk when the whole fixed part fits there
  // (the usual case); bytes past the object's size are overwritten later.
  uint8_t scratch[kMaxFixedSize];
  const bool direct = pipeline_ && ContainerPipeline::kChunkSize - chunkSize_ >= info->fixedSize;
  uint8_t* fixed = direct ? chunk_ + chunkSize_ : scratch;
  EncodedRecord encoded;
  if (!info->encode(&base, fixed, encoded)) return false;
  // The object size must be what the record's lengths say; a fixed record
  // may be shortened down to its minimum (e.g. CAN FD with fewer data
  // bytes), but not below the data bytes its count claims.
  const VarSpans& vars = encoded.vars;
  const uint64_t size = base.mObjectSize;
  if (info->variable) {
    if (size != info->fixedSize + vars.Total() || size > kMaxObjectSize) return false;
  } else if (size < info->minSize || size > info->fixedSize || size < encoded.dataEnd) {
    return false;
  }
  lastTimeFlags_ = encoded.timeFlags;
  lastTimeStamp_ = encoded.timeStamp;

  if (!pipeline_) {
    // A pipeline that cannot be had (its buffers are refused, e.g. under an
    // address-space limit) fails the file once, as a write error does:
    // this object and every later one are refused at once rather than each
    // trying again, and close completes the header of the empty file.
    try {
      pipeline_ = std::make_unique<ContainerPipeline>(file_, kFileHeaderSize, header_.compressionLevel,
                                                       ContainerPipeline::WorkerCount(header_.compressionLevel));
    } catch (...) {
      startFailed_ = true;
      NoteError(ENOMEM);
      return false;
    }
    chunk_ = pipeline_->Buffer();
  }
  const size_t fixedBytes = std::min<uint64_t>(size, info->fixedSize);
  if (direct) {
    chunkSize_ += fixedBytes;
  } else {
    Append(fixed, fixedBytes);
  }
  for (int i = 0; i < vars.count; ++i) Append(vars.data[i], vars.size[i]);
  ++chunkObjects_;
  ++objectsAccepted_;
  AppendZeros(size % 4);
  return true;
}

void BlfWriter::AppendAcrossChunks(const uint8_t* data, size_t size) {
  // The chunk is handed over only when more bytes arrive, so an object that
  // ends exactly at the chunk's end is counted in that chunk.
  while (size != 0) {
    if (chunkSize_ == ContainerPipeline::kChunkSize) SubmitChunk();
    const size_t take = std::min(size, ContainerPipeline::kChunkSize - chunkSize_);
    std::memcpy(chunk_ + chunkSize_, data, take);
    chunkSize_ += take;
    data += take;
    size -= take;
  }
}

void BlfWriter::AppendZeros(size_t size) {
  static constexpr uint8_t kZeros[4] = {};
  if (size != 0) Append(kZeros, size);
}

void BlfWriter::SubmitChunk() {
  chunk_ = pipeline_->SubmitAndBuffer(chunkSize_, chunkObjects_);
  chunkSize_ = 0;
  chunkObjects_ = 0;
}

bool BlfWriter::Flush(uint32_t flags) {
  if (closed_) return false;
  if (pipeline_ && (flags & (BL_FLUSH_STREAM | BL_FLUSH_FILE)) != 0) {
    if (chunkSize_ != 0) SubmitChunk();
    pipeline_->Drain();
  }
  return !headerWriteFailed_ && !startFailed_ && !(pipeline_ && pipeline_->Failed());
}

void BlfWriter::CompleteHeader(FileHeader& header) const {
  if (IsValidSystemTime(header.measurementStartTime) && header.objectCount != 0) {
    // Flag 1 counts in 10 us; every other value means nanoseconds.
    const uint64_t ns = lastTimeFlags_ == BL_OBJ_FLAG_TIME_TEN_MICS ? lastTimeStamp_ * 10000 : lastTimeStamp_;
    header.lastObjectTime = AddNanoseconds(header.measurementStartTime, ns);
  }
}

FileHeader BlfWriter::Figures() {
  FileHeader figures = header_;
  if (pipeline_) {
    pipeline_->Drain();
    figures.fileSize = pipeline_->FileEnd();
    figures.uncompressedSize = kFileHeaderSize + pipeline_->ContainerBytes();
  }
  figures.objectCount = objectsAccepted_;
  CompleteHeader(figures);
  return figures;
}

bool BlfWriter::Close() {
  if (closed_) return false;
  closed_ = true;
  bool ok = !headerWriteFailed_ && !startFailed_;
  FileHeader final = header_;
  if (pipeline_) {
    if (chunkSize_ != 0) pipeline_->Submit(chunkSize_, chunkObjects_);
    pipeline_->Finish();
    if (pipeline_->Failed()) {
      ok = false;
      NoteError(pipeline_->FirstError());
    }
    final.fileSize = pipeline_->FileEnd();
    final.uncompressedSize = kFileHeaderSize + pipeline_->ContainerBytes();
    final.objectCount = static_cast<uint32_t>(pipeline_->ObjectsWritten());
    if (!ok) {
      // Cut a partly written container off, so that the header describes
      // exactly what the file holds. Fails harmlessly on special files.
      std::error_code ignored;
      std::filesystem::resize_file(path_, final.fileSize, ignored);
    }
  }
  if (final.objectCount == objectsAccepted_) CompleteHeader(final);
  // The objects reached the file only when its header counts them and the
  // close found nothing amiss (a file system may report a failed write of
  // earlier data only here).
  bool described = WriteHeader(file_, final);
  if (!described) NoteError(errno);
  errno = 0;
  if (std::fclose(file_) != 0) {
    NoteError(errno);
    described = false;
  }
  file_ = nullptr;
  objectsInFile_ = described ? final.objectCount : 0;
  return described && ok;
}

}  // namespace binlog
