// MemFile: one small file abstraction over either a stdio stream or a byte
// buffer in memory, with the same read, write, seek and line operations over
// both. A memory file that was written can be added, when it is closed, to a
// zip archive through a FileArchiveZLibWriter, either at once or on a zipping
// thread of its own.
//
// Thread safety: a MemFile is used by one thread at a time. After
// CloseAsync(false, true) it belongs to its zipping thread until
// WaitZipping() has returned true; the owner must not read, write, reset or
// reuse it meanwhile. The destructor joins a zipping thread that still runs,
// so no zipping thread outlives its file.
//
// Buffers: SetBuffer(nullptr, n) makes the file own an n-byte buffer that
// grows on writes; SetBuffer(data, n) borrows the caller's bytes, which must
// outlive the file (or the next SetBuffer/Reset). A borrowed buffer is never
// grown, reallocated or freed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace qlv::Files {

class FileArchiveZLibWriter;

class MemFile {
 public:
  // WaitZipping polls every 50 ms and gives up after 60 s.
  static constexpr uint32_t kZipPollMs = 50;
  static constexpr uint32_t kZipTimeoutMs = 60000;

  MemFile() = default;
  // Joins a zipping thread that still runs, closes an open stdio file and
  // frees an owned buffer.
  ~MemFile();
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  // ---- File mode ----
  // Switches to file mode and opens `path` with the stdio `mode` ("rb",
  // "wb", "r", ...); a file that is open already is closed first. False,
  // with errno set, when the file cannot be opened.
  //
  // Reading modes ("r", "rb") open only a regular file and never block: a
  // FIFO, a device or a folder is refused at once (errno EINVAL). The open
  // costs one open, one fstat and what the stream itself asks (its buffer
  // is the memory file's own, kept from open to open). A refused
  // or failed read open is recorded for the user (NoteFailure) as
  // "Cannot open <kind> '<path>': <reason>", the kind told by the name's
  // extension (".dlf" data file, ".dlm" index file, ".dli" info file). An
  // index file that does not exist is no failure (reading goes on without
  // seeking) and is not recorded.
  bool OpenFile(const std::string& path, const char* mode);
  // Switches to file mode and takes over an open stream (closed by Close).
  void AttachFile(std::FILE* file);
  void SetFileMode(bool fileMode) { fileMode_ = fileMode; }
  bool IsFileMode() const { return fileMode_; }
  std::FILE* GetFile() const { return file_; }
  // Reading modes: the file's size when OpenFile opened it (learnt by the
  // open's check, so a caller needs no seek to the end); 0 otherwise.
  uint64_t OpenedSize() const { return openedSize_; }

  // ---- Memory mode ----
  // Switches to memory mode; returns 0. With null data: frees an owned
  // buffer and allocates `size` bytes (growth step := size). With data:
  // borrows the caller's bytes without copying (an owned buffer is freed
  // first). Position := 0 in both cases.
  int SetBuffer(void* data, uint64_t size);
  uint8_t* Data() const { return buffer_; }
  uint64_t BufferSize() const { return bufferSize_; }
  uint64_t Position() const { return position_; }
  bool OwnsBuffer() const { return ownsBuffer_; }
  uint64_t GrowthStep() const { return growthStep_; }

  // Open: file mode with a file, or memory mode with a non-empty buffer.
  bool IsOpen() const { return fileMode_ ? file_ != nullptr : (buffer_ != nullptr && bufferSize_ != 0); }

  // ---- Both modes; nothing happens on a file that is not open ----
  // Bytes read: fread, or min(count, size - position) copied from memory.
  size_t Read(void* dst, size_t count);
  // Bytes read at pos, without moving the position: pread on the file (so
  // another thread may read the stream meanwhile), or copied from memory.
  // Fewer at the end, none on a read error.
  size_t ReadAt(uint64_t pos, void* dst, size_t count) const;
  // Bytes written. In memory mode an owned buffer grows by at least the
  // growth step; a write that a borrowed buffer cannot hold, or a failed
  // growth, writes nothing and answers 0.
  size_t Write(const void* src, size_t count);
  // origin 0 start, 1 current, 2 end. 0 on success, -1 on failure (the
  // position then stays). In memory mode the target must lie in
  // [0, buffer size].
  int Seek(int64_t offset, int origin);
  // The position (ftell / the memory position); 0 when not open.
  int64_t Tell() const;
  // feof in file mode; position >= buffer size in memory mode.
  bool Eof() const;

  // Reads one line into Line() and answers its length; 0 at the end.
  // File mode: the line with its line feed (as fgets gives it). Memory mode:
  // line-break bytes (CR, LF) before the line are skipped, the line ends
  // before the next CR or LF or at the end of the buffer; the break is not
  // part of the line.
  // A line longer than `maxLength` (its line feed not counted) is not read:
  // ReadLine answers 0 with LineTooLong() true, having held at most
  // maxLength + 1 bytes of it, so a file without line breaks costs no more
  // memory than that.
  static constexpr size_t kNoLineLimit = SIZE_MAX;
  size_t ReadLine(size_t maxLength = kNoLineLimit);
  const std::string& Line() const { return line_; }
  // The last ReadLine stopped at a line longer than its limit.
  bool LineTooLong() const { return lineTooLong_; }

  // Formats and writes the text; bytes written, 0 on a formatting error.
  size_t Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Entry name := the path's file name and extension ('/', '\' and a drive
  // prefix dropped). Always true.
  bool SetEntryName(const std::string& path);
  const std::string& EntryName() const { return entryName_; }
  // The archive that Close/CloseAsync add a written memory file to; not
  // owned, null for none.
  void SetZipWriter(FileArchiveZLibWriter* writer) { zipWriter_ = writer; }
  FileArchiveZLibWriter* GetZipWriter() const { return zipWriter_; }

  // File mode: closes the file. Memory mode with a zip writer: adds the
  // bytes before the position to the archive and resets; without a writer
  // the buffer stays.
  void Close();
  // As Close, but in memory mode only with addToArchive; with synchronous
  // false the bytes are zipped on a thread of their own.
  void CloseAsync(bool synchronous, bool addToArchive);
  // True once no zipping thread runs (also when none was started); false
  // after the time-out, the thread still owning the file.
  bool WaitZipping(uint32_t timeoutMs = kZipTimeoutMs);
  bool IsZipping() const { return zipping_.load(std::memory_order_acquire); }

  // Frees an owned buffer; buffer null, size and position 0.
  void Reset();

 private:
  void ZipAndReset();
  void JoinZipThread();

  // The stream buffer of reading modes: allocated at the first open, kept
  // for every later one, so that a part costs no allocation and the stream
  // no fstat to choose its size.
  static constexpr size_t kStreamBufferSize = 8192;

  bool fileMode_ = false;
  std::FILE* file_ = nullptr;
  uint64_t openedSize_ = 0;
  std::unique_ptr<char[]> streamBuffer_;
  uint8_t* buffer_ = nullptr;
  uint64_t bufferSize_ = 0;
  uint64_t position_ = 0;
  bool ownsBuffer_ = false;
  uint64_t growthStep_ = 0;
  FileArchiveZLibWriter* zipWriter_ = nullptr;
  std::string entryName_;
  std::string line_;
  bool lineTooLong_ = false;
  std::thread zipThread_;
  std::atomic<bool> zipping_{false};
};

}  // namespace qlv::Files
