// Reading side of one BLF file: joins the payloads of the containers into
// the object stream and hands out one object after another.
//
// Damage stays local: bytes that do not start an object are passed over
// up to the next "LOBJ", found by searching forward (this also covers
// padding, present or not), a container that does not inflate is dropped,
// an object whose declared size runs past the end of the file ends the
// reading. The containers are read and inflated by a ContainerSource: up
// to three ahead, on a thread of its own and by the reader while it would
// wait, when the process may use more than one processor. Memory stays
// bounded by the largest object (kMaxObjectSize) plus a few containers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "ContainerSource.h"
#include "FileHeader.h"
#include "binlog/ObjectHeader.h"

namespace binlog {

class BlfReader {
 public:
  // Whether containers are read ahead on a thread: Auto when the process
  // may run on more than one processor and the file is large enough to
  // gain from it (kAheadFileSize); On and Off for tests.
  enum class ReadAhead { Auto, On, Off };
  // Below this a thread costs more to start than it can gain: a file this
  // size is a few containers, read and inflated in about a millisecond.
  static constexpr uint64_t kAheadFileSize = 256 * 1024;

  // Null when the file cannot be opened or has no file header.
  static std::unique_ptr<BlfReader> Open(const char* path, ReadAhead readAhead = ReadAhead::Auto);
  ~BlfReader();
  BlfReader(const BlfReader&) = delete;
  BlfReader& operator=(const BlfReader&) = delete;

  // Base header of the next object; false at the end.
  bool Peek(VBLObjectHeaderBase& base);
  bool Skip();
  // Decodes the next object into `record` (a buffer of bufferSize bytes);
  // false, without moving on, when the type has no record, differs from
  // record->mObjectType, or the buffer is too small.
  bool Read(VBLObjectHeaderBase* record, size_t bufferSize);

  const FileHeader& Header() const { return header_; }
  uint32_t ObjectsRead() const { return objectsRead_; }
  // Containers dropped and bytes passed over, for tests and diagnostics.
  // Passed over are bytes, in the file or in the object stream, that
  // neither belong to an object nor are the padding after one.
  uint64_t DroppedContainers() const { return droppedContainers_; }
  uint64_t SkippedBytes() const { return skippedBytes_; }
  bool ReadsAhead() const { return source_->ReadsAhead(); }

 private:
  explicit BlfReader(const FileHeader& header) : header_(header) {}
  bool Fill(size_t need);
  void Append(ContainerSource::Piece& piece);
  bool ResyncStream();
  // Counts `bytes` passed over, less the padding still expected there.
  void PassOver(uint32_t& padding, uint64_t bytes);
  size_t Available() const { return stream_.size() - pos_; }

  FileHeader header_;
  std::unique_ptr<ContainerSource> source_;
  ByteBuffer stream_;  // object stream not yet consumed from pos_
  size_t pos_ = 0;
  uint32_t objectsRead_ = 0;
  uint64_t droppedContainers_ = 0;
  uint64_t skippedBytes_ = 0;
  // Padding bytes (object size mod 4) that may follow the last object
  // consumed in the stream.
  uint32_t streamPadding_ = 0;
  // The object the last Peek found at pos_, until Skip or Read consume it.
  bool peeked_ = false;
  VBLObjectHeaderBase peekedBase_{};
};

}  // namespace binlog
