#include "qlv/platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qlv::platform {
namespace {

void SetReason(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
}

}  // namespace

const char* FileKindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

std::string ErrorText(int error) {
  char buffer[256] = {};
  // The GNU variant answers a pointer that may or may not be the buffer.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text != nullptr ? text : "error " + std::to_string(error);
}

int OpenInputFd(const std::string& path, std::string* reason, uint64_t* size) {
  // O_NONBLOCK: a FIFO opens at once and is then refused by its kind. It
  // stays set, as clearing it would cost two more system calls for each
  // part of a recording, and a regular file's reads never wait.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    SetReason(reason, ErrorText(error));
    errno = error;
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    SetReason(reason, ErrorText(error));
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    SetReason(reason, std::string("not a regular file (") + FileKindText(st.st_mode) + ")");
    errno = EINVAL;
    return -1;
  }
  if (size != nullptr) *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

std::FILE* OpenInputFile(const std::string& path, std::string* reason, uint64_t* size) {
  const int fd = OpenInputFd(path, reason, size);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    SetReason(reason, ErrorText(error));
    errno = error;
  }
  return file;
}

int CreateFileExclusive(const std::string& path, mode_t mode, std::string* reason) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    SetReason(reason, ErrorText(error));
    errno = error;
  }
  return fd;
}

}  // namespace qlv::platform
