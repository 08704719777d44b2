// Writing the outputs of a run without harming what is already there.
//
// An output is written under a temporary name beside its final one and
// replaces it by a rename once it is whole; a file the run only needs for a
// while (a side file) is created exclusively and removed at the end only
// when the name still holds that very file (same device and inode).
//
// Header-only: the BLF library, which links nothing of the platform layer,
// opens its output through OpenOutputStream.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qlv::platform {

// Opens `path` for writing (mode "wb"), created with the usual mode (0666
// less the umask) or truncated, but never through a symbolic link at its
// last component (ELOOP) and never blocking in the open itself (a FIFO
// without a reader fails with ENXIO). Null with errno set on failure.
inline std::FILE* OpenOutputStream(const char* path) {
  int fd = -1;
  do {
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

// Which file a name or a descriptor stands for.
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;  // false: nothing identified

  bool operator==(const FileId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

inline FileId FileIdOfFd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// The file the name itself holds (a link is not followed).
inline FileId FileIdOfPath(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

// Writes all bytes (retrying short writes); false with errno on failure.
inline bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size != 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Closes a descriptor; false when the close reported an error.
inline bool CloseFd(int fd) { return ::close(fd) == 0; }

// Removes `path` only while it still holds the file `id` names; false when
// it holds another file (or nothing) or the removal failed.
inline bool RemoveIfSame(const std::string& path, const FileId& id) {
  if (!id.known || !(FileIdOfPath(path) == id)) return false;
  return ::unlink(path.c_str()) == 0;
}

// Removes a name (a file of our own, e.g. a temporary one); errno on failure.
inline bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// Gives `from` the name `to` in one step, replacing what `to` held; false
// with errno on failure.
inline bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace qlv::platform
