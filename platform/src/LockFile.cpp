#include "qlv/platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qlv::platform {

LockFile::~LockFile() { Release(); }

LockFile::Result LockFile::TryAcquire(const std::string& path, int* error) {
  Release();
  // Never through a link, never waiting (a FIFO), and only a regular file:
  // the name is in a folder others may have put things into, and creating
  // the file must not create one where a link points.
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (error) *error = errno;
    return kError;
  }
  struct stat st {};
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode)) {
    err = EINVAL;
  }
  if (err != 0) {
    ::close(fd);
    if (error) *error = err;
    return kError;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return kInUse;
    if (error) *error = err;
    return kError;
  }
  fd_ = fd;
  return kAcquired;
}

bool LockFile::Release(int* error) {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
  if (rc != 0 && error) *error = errno;
  return rc == 0;
}

}  // namespace qlv::platform
