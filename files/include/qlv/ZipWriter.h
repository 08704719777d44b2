// FileArchiveZLibWriter: writes a zip archive of deflated entries.
//
// Each entry is a local file header with a fixed 256-byte name-and-extra
// area (so the header size does not depend on the name), followed by raw
// deflate data. Data is compressed on the calling thread or, with more than
// one worker, on worker threads that compress consecutive chunks in
// parallel; every chunk but the last ends with a full flush, so the joined
// outputs form one raw deflate stream. Finish() writes the central
// directory and the end records (zip64 ones when needed), after which the
// archive opens in FileArchiveZLib and in standard zip tools.
//
// Typical use:
//   FileArchiveZLibWriter zip;
//   if (!zip.Create("rec.zip")) ...;
//   zip.AddMemFile(bytes, size, "rec_0000.dlf");   // or AddFile / AddEntry
//   if (!zip.Finish()) ...;
//
// Thread safety: one writer is used by one thread at a time (a memory
// file's zipping thread counts as that thread while it runs).
// Errors are traced (error lines) and answered with false; an entry that
// failed leaves its bytes in the archive but is not listed in the central
// directory, and sets Failed().
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace qlv::Files {

// What the writer knows of one entry; the central directory is built from
// these.
struct ZipEntryDesc {
  std::string name;             // entry name as stored ('/' between folders)
  const uint8_t* data = nullptr;  // bytes to compress, not owned; cleared once written
  uint64_t uncompressedSize = 0;
  uint64_t compressedSize = 0;
  uint64_t localHeaderOffset = 0;  // position of the local header in the archive
  uint16_t modDate = 0;            // MS-DOS date
  uint16_t modTime = 0;            // MS-DOS time
  uint32_t crc32 = 0;              // of the uncompressed data
};

class FileArchiveZLibWriter {
 public:
  static constexpr int kDefaultChunkSize = 1 << 20;
  // Name and filler extra field always take this many bytes of the local
  // header; the zip64 field adds 20.
  static constexpr uint32_t kNameArea = 256;
  static constexpr uint32_t kLocalHeaderSize = 30 + kNameArea;
  static constexpr uint32_t kZip64FieldSize = 20;
  // A filler extra field needs its 4-byte head, so longer names are refused.
  static constexpr uint32_t kMaxNameLength = kNameArea - 4;

  // `archive`: a stream opened for binary writing, not owned (may be null;
  // use Create instead). chunkSize: compression unit in bytes (at least 1).
  // workerCount <= 1 compresses on the calling thread.
  explicit FileArchiveZLibWriter(std::FILE* archive = nullptr, int chunkSize = kDefaultChunkSize,
                                 int workerCount = 1);
  // Finishes an archive that Create opened and closes it; a borrowed
  // stream is left open (and unfinished unless Finish was called).
  ~FileArchiveZLibWriter();
  FileArchiveZLibWriter(const FileArchiveZLibWriter&) = delete;
  FileArchiveZLibWriter& operator=(const FileArchiveZLibWriter&) = delete;

  // Creates (truncates) the archive file and owns it.
  bool Create(const std::string& path);
  void SetChunkSize(int chunkSize) { chunkSize_ = chunkSize < 1 ? 1 : chunkSize; }
  void SetWorkerCount(int workerCount) { workerCount_ = workerCount; }

  // Adds `size` bytes as an entry named by the path's file name and
  // extension (folders and drive dropped).
  bool AddMemFile(const void* data, uint64_t size, const std::string& path);
  // Adds a file from disk, streamed chunk by chunk, under `entryName`
  // (stored as given, folders included).
  bool AddFile(const std::string& diskPath, const std::string& entryName);
  // Writes one entry at the archive's current position. desc.name is
  // stored as given ('\' turned into '/'); it must be relative, free of ".."
  // components and at most kMaxNameLength bytes. Sizes, offset, time and
  // CRC-32 are filled in. On success the entry is listed.
  bool AddEntry(ZipEntryDesc& desc);

  // Writes the central directory and end records after the last entry,
  // flushes, and closes an archive opened by Create. False when a write
  // fails. Adding after Finish fails.
  bool Finish();

  // Test hook: the n-th multi-threaded compression job from now (1 = the
  // next) fails as a deflate failure would; 0 switches the hook off.
  static void FailCompressJobForTest(int n);

  const std::vector<ZipEntryDesc>& AddedEntries() const { return added_; }
  bool Failed() const { return failed_; }

 private:
  class Source;
  struct Stream;
  bool WriteEntry(ZipEntryDesc& desc, Source& source);
  bool CompressSingle(ZipEntryDesc& desc, Source& source);
  bool CompressMulti(ZipEntryDesc& desc, Source& source);
  bool WriteLocalHeader(const ZipEntryDesc& desc, bool zip64);
  bool WriteOut(const uint8_t* data, size_t size);

  // Entries up to this size are compressed into pending_ and written
  // behind their header without seeking.
  static constexpr uint64_t kBufferedEntryLimit = 1 << 20;

  std::FILE* archive_ = nullptr;
  bool buffering_ = false;
  std::unique_ptr<Stream> stream_;
  std::vector<uint8_t> pending_;
  bool ownsArchive_ = false;
  bool finished_ = false;
  std::vector<ZipEntryDesc> added_;
  bool failed_ = false;
  int chunkSize_ = kDefaultChunkSize;
  int workerCount_ = 1;
};

}  // namespace qlv::Files
