#include "qlv/platform/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace qlv::platform {

LockFile::~LockFile() { Release(); }

LockFile::Result LockFile::TryAcquire(const std::string& path, int* error) {
  Release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = errno;
    return kError;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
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
