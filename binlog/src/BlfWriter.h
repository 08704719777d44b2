// Writing side of one BLF file: turns records into the object stream, cuts
// the stream into containers (ContainerPipeline) and completes the header
// at close.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ContainerPipeline.h"
#include "FileHeader.h"
#include "binlog/ObjectHeader.h"
#include "binlog/Types.h"

namespace binlog {

struct RecordInfo;

class BlfWriter {
 public:
  // Creates (truncates) the file, not through a symbolic link; null when it
  // cannot be created (errno tells why).
  static std::unique_ptr<BlfWriter> Create(const char* path);
  ~BlfWriter();
  BlfWriter(const BlfWriter&) = delete;
  BlfWriter& operator=(const BlfWriter&) = delete;

  void SetApplication(uint8_t id, uint8_t major, uint8_t minor, uint8_t build);
  // Level 0..9, refused once objects were written.
  bool SetCompression(uint32_t level);
  void SetMeasurementStartTime(const SYSTEMTIME& time) { header_.measurementStartTime = time; }

  // Validates, encodes and appends one object; false for a refused object
  // or after a write error.
  bool Write(const VBLObjectHeaderBase& base);
  bool Flush(uint32_t flags);
  // Writes the rest and the final header; false when anything failed.
  bool Close();
  // After Close: the objects the file holds as its header counts them (0
  // when not even the final header could be written, or the close of the
  // file failed), and the errno value of the first failure on the file (0
  // when nothing failed).
  uint64_t ObjectsInFile() const { return objectsInFile_; }
  int FirstError() const { return firstError_; }

  // The header Create writes, before Close replaces it: what the first
  // bytes of a file hold while a writer has it open (or after a writer
  // died with it open).
  static FileHeader CreationHeader();
  // Whether a file's first bytes (`size` of them, all of a file shorter
  // than a header) are what a writer leaves there in a file of `fileSize`
  // bytes: the creation header or a first part of it (a file still open,
  // or one whose writer died), or a header its close completed, whose file
  // size is the file's.
  static bool IsOwnHead(const uint8_t* head, size_t size, uint64_t fileSize);

  // Figures so far, in the layout of the file header.
  FileHeader Figures();

 private:
  BlfWriter(std::FILE* file, std::string path);
  // Appends to the stream; the common case (room left in the chunk) is a
  // single copy.
  void Append(const uint8_t* data, size_t size) {
    if (size == 0) return;  // data may then be null
    if (size <= ContainerPipeline::kChunkSize - chunkSize_) {
      std::memcpy(chunk_ + chunkSize_, data, size);
      chunkSize_ += size;
      return;
    }
    AppendAcrossChunks(data, size);
  }
  void AppendAcrossChunks(const uint8_t* data, size_t size);
  void AppendZeros(size_t size);
  void SubmitChunk();
  void CompleteHeader(FileHeader& header) const;
  // Keeps the first failure's reason; a failure without one counts as EIO.
  void NoteError(int error) {
    if (firstError_ == 0) firstError_ = error != 0 ? error : EIO;
  }

  std::FILE* file_;
  std::string path_;
  FileHeader header_;
  std::unique_ptr<ContainerPipeline> pipeline_;
  bool headerWriteFailed_ = false;
  bool startFailed_ = false;  // the pipeline could not be created
  uint8_t* chunk_ = nullptr;  // the pipeline's buffer being filled
  size_t chunkSize_ = 0;
  uint32_t chunkObjects_ = 0;
  uint32_t objectsAccepted_ = 0;
  uint64_t lastTimeStamp_ = 0;
  uint32_t lastTimeFlags_ = 0;
  bool closed_ = false;
  uint64_t objectsInFile_ = 0;
  int firstError_ = 0;
  // The record of the type written last: most files are long runs of one
  // object type, and the lookup is asked for every object.
  uint32_t lastType_ = 0;
  const RecordInfo* lastRecord_ = nullptr;
};

}  // namespace binlog
