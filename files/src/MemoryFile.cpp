#include "qlv/MemoryFile.h"

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "qlv/FailureNotes.h"
#include "qlv/Trace.h"
#include "qlv/ZipArchiveNames.h"
#include "qlv/ZipWriter.h"
#include "qlv/platform/Files.h"
#include "qlv/platform/OutputFiles.h"

namespace qlv::Files {

namespace {

// Level and group of the start/stop and thread lines.
constexpr int32_t kTraceLevelThreads = 20;
constexpr uint32_t kTraceGroupThreads = 0x40;

inline bool IsBreak(uint8_t c) { return c == '\r' || c == '\n'; }

// "r", "rb", "rt": reading only. "r+" and every other mode may create or
// change the file.
bool IsReadingMode(const char* mode) {
  return mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr;
}

// Records why a recording file could not be opened for reading. The caller
// knows the file only by its name, so the kind comes from the extension.
void NoteOpenFailure(const std::string& path, int error, const std::string& reason) {
  // "archive.zip?member": a packed name that could not be unpacked; the
  // unpacking recorded why.
  if (path.find('?') != std::string::npos) return;
  const char* kind = "file";
  if (EndsWithNoCase(path, ".dlf")) {
    kind = "data file";
  } else if (EndsWithNoCase(path, ".dli")) {
    kind = "info file";
  } else if (EndsWithNoCase(path, ".dlm")) {
    // A recording may come without its index; only one that is there but
    // cannot be used is worth a line, and it does not stop the reading.
    if (error == ENOENT) return;
    NoteFailureFmt("Cannot open index file '%s': %s (reading goes on without seeking)", path.c_str(),
                   reason.c_str());
    return;
  }
  NoteFailureFmt("Cannot open %s '%s': %s", kind, path.c_str(), reason.c_str());
}

}  // namespace

MemFile::~MemFile() {
  JoinZipThread();
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  Reset();
}

bool MemFile::OpenFile(const std::string& path, const char* mode) {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  fileMode_ = true;
  openedSize_ = 0;
  if (!IsReadingMode(mode)) {
    file_ = std::fopen(path.c_str(), mode);
    return file_ != nullptr;
  }
  std::string reason;
  file_ = platform::OpenInputFile(path, &reason, &openedSize_);
  if (file_ == nullptr) {
    const int error = errno;
    NoteOpenFailure(path, error, reason);
    errno = error;
    return false;
  }
  // Before the first read, as setvbuf requires. Failing, the stream keeps a
  // buffer of its own.
  if (!streamBuffer_) streamBuffer_ = std::make_unique<char[]>(kStreamBufferSize);
  (void)std::setvbuf(file_, streamBuffer_.get(), _IOFBF, kStreamBufferSize);
  return true;
}

void MemFile::AttachFile(std::FILE* file) {
  if (file_ && file_ != file) std::fclose(file_);
  fileMode_ = true;
  file_ = file;
  openedSize_ = 0;
}

int MemFile::SetBuffer(void* data, uint64_t size) {
  fileMode_ = false;
  if (data == nullptr) {
    Reset();
    if (size != 0) {
      buffer_ = static_cast<uint8_t*>(std::malloc(size));
      // A failed allocation leaves a memory file that is not open; every
      // operation then answers 0 / -1.
      bufferSize_ = buffer_ ? size : 0;
    }
    ownsBuffer_ = buffer_ != nullptr;
    growthStep_ = size;
  } else {
    // Borrowing: an owned buffer would otherwise leak, and the ownership
    // mark must go so that Reset never frees the caller's bytes.
    Reset();
    buffer_ = static_cast<uint8_t*>(data);
    bufferSize_ = size;
    ownsBuffer_ = false;
  }
  position_ = 0;
  return 0;
}

size_t MemFile::Read(void* dst, size_t count) {
  if (fileMode_) {
    if (!file_ || count == 0) return 0;
    return fread_unlocked(dst, 1, count, file_);
  }
  if (!IsOpen() || position_ >= bufferSize_) return 0;
  const uint64_t left = bufferSize_ - position_;
  const size_t n = count < left ? count : static_cast<size_t>(left);
  if (n) std::memcpy(dst, buffer_ + position_, n);
  position_ += n;
  return n;
}

size_t MemFile::ReadAt(uint64_t pos, void* dst, size_t count) const {
  if (fileMode_) {
    if (!file_ || count == 0) return 0;
    const ssize_t n = platform::ReadAt(fileno(file_), dst, count, pos);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  if (!IsOpen() || pos >= bufferSize_) return 0;
  const uint64_t left = bufferSize_ - pos;
  const size_t n = count < left ? count : static_cast<size_t>(left);
  if (n) std::memcpy(dst, buffer_ + pos, n);
  return n;
}

size_t MemFile::Write(const void* src, size_t count) {
  if (fileMode_) {
    if (!file_ || count == 0) return 0;
    return fwrite_unlocked(src, 1, count, file_);
  }
  if (!IsOpen() || count == 0) return 0;
  if (count > UINT64_MAX - position_) return 0;
  const uint64_t newEnd = position_ + count;
  if (newEnd > bufferSize_) {
    // A borrowed buffer is the caller's: never grown.
    if (!ownsBuffer_) return 0;
    const uint64_t grow = count > growthStep_ ? count : growthStep_;
    if (grow > UINT64_MAX - bufferSize_) return 0;
    const uint64_t newSize = bufferSize_ + grow;
    if (newSize > SIZE_MAX) return 0;
    auto* grown = static_cast<uint8_t*>(std::realloc(buffer_, static_cast<size_t>(newSize)));
    if (!grown) return 0;
    buffer_ = grown;
    bufferSize_ = newSize;
  }
  std::memcpy(buffer_ + position_, src, count);
  position_ = newEnd;
  return count;
}

int MemFile::Seek(int64_t offset, int origin) {
  if (fileMode_) {
    if (!file_) return -1;
    return fseeko(file_, static_cast<off_t>(offset), origin) == 0 ? 0 : -1;
  }
  if (!IsOpen()) return -1;
  uint64_t target = 0;
  switch (origin) {
    case 0:
      if (offset < 0) return -1;
      target = static_cast<uint64_t>(offset);
      break;
    case 1:
      target = position_ + static_cast<uint64_t>(offset);  // wraps when negative beyond 0
      break;
    case 2:
      target = bufferSize_ + static_cast<uint64_t>(offset);
      break;
    default:
      return -1;
  }
  // Unsigned wrap-around turns a target before the start into a huge value,
  // which this test refuses as well.
  if (target > bufferSize_) return -1;
  position_ = target;
  return 0;
}

int64_t MemFile::Tell() const {
  if (fileMode_) {
    if (!file_) return 0;
    return static_cast<int64_t>(ftello(file_));
  }
  if (!IsOpen()) return 0;
  return static_cast<int64_t>(position_);
}

bool MemFile::Eof() const {
  if (fileMode_) return file_ == nullptr || std::feof(file_) != 0;
  if (!IsOpen()) return true;
  return position_ >= bufferSize_;
}

size_t MemFile::ReadLine(size_t maxLength) {
  line_.clear();
  lineTooLong_ = false;
  if (fileMode_) {
    if (!file_) return 0;
    // The line feed stays in the line and does not count against the limit.
    int c;
    while ((c = getc_unlocked(file_)) != EOF) {
      if (c != '\n' && line_.size() >= maxLength) {
        lineTooLong_ = true;
        line_.clear();
        return 0;
      }
      line_.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    return line_.size();
  }
  if (!IsOpen()) return 0;
  while (position_ < bufferSize_ && IsBreak(buffer_[position_])) ++position_;
  uint64_t end = position_;
  while (end < bufferSize_ && !IsBreak(buffer_[end])) ++end;
  if (end - position_ > maxLength) {
    lineTooLong_ = true;
    return 0;
  }
  // A last line without a line break after it is still a line.
  line_.assign(reinterpret_cast<const char*>(buffer_ + position_), static_cast<size_t>(end - position_));
  position_ = end;
  return line_.size();
}

size_t MemFile::Printf(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return 0;
  if (static_cast<size_t>(n) < sizeof small) return Write(small, static_cast<size_t>(n));
  // Longer texts are written whole rather than cut.
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_start(args, format);
  const int m = std::vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  if (m < 0) return 0;
  return Write(big.data(), static_cast<size_t>(m));
}

bool MemFile::SetEntryName(const std::string& path) {
  size_t start = path.find_last_of("/\\");
  start = start == std::string::npos ? 0 : start + 1;
  // "C:name" carries a drive but no separator.
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  entryName_ = path.substr(start);
  return true;
}

void MemFile::ZipAndReset() {
  zipWriter_->AddMemFile(buffer_, position_, entryName_);
  Reset();
}

void MemFile::Close() {
  if (fileMode_) {
    if (file_) {
      std::fclose(file_);
      file_ = nullptr;
    }
    return;
  }
  if (IsOpen() && zipWriter_) ZipAndReset();
}

void MemFile::CloseAsync(bool synchronous, bool addToArchive) {
  if (fileMode_) {
    Close();
    return;
  }
  if (!IsOpen() || !zipWriter_ || !addToArchive) return;
  if (synchronous) {
    ZipAndReset();
    return;
  }
  // A previous zipping of this file has ended (the owner waited for it);
  // reclaim its thread before starting the next.
  JoinZipThread();
  zipping_.store(true, std::memory_order_release);
  try {
    zipThread_ = std::thread([this] {
      try {
        ZipAndReset();
      } catch (...) {
        // The writer traces its own failures; nothing may escape the thread.
        Reset();
      }
      zipping_.store(false, std::memory_order_release);
    });
    GetTrace().TraceLevel(kTraceLevelThreads, kTraceGroupThreads, "Create Zipping Thread %s:%d done", __FILE_NAME__,
                          __LINE__);
  } catch (const std::system_error&) {
    zipping_.store(false, std::memory_order_release);
    GetTrace().TraceError("Zipping : Error creating thread");
  }
}

bool MemFile::WaitZipping(uint32_t timeoutMs) {
  uint32_t waited = 0;
  while (zipping_.load(std::memory_order_acquire)) {
    if (waited > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kZipPollMs));
    waited += kZipPollMs;
  }
  JoinZipThread();
  return true;
}

void MemFile::JoinZipThread() {
  if (zipThread_.joinable()) zipThread_.join();
}

void MemFile::Reset() {
  if (ownsBuffer_) std::free(buffer_);
  buffer_ = nullptr;
  ownsBuffer_ = false;
  bufferSize_ = 0;
  position_ = 0;
}

}  // namespace qlv::Files
