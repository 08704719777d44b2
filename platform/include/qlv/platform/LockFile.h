// An exclusive advisory lock on a file (flock). It stands in for a named
// event that keeps two programs off one resource: the kernel releases it
// when the process ends. Locks are per open file, so a second LockFile on
// the same path in the same process is refused too.
#pragma once

#include <string>

namespace qlv::platform {

class LockFile {
 public:
  enum Result { kAcquired, kInUse, kError };

  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Creates the file when needed and takes the lock without waiting.
  // kInUse: another holder has it; kError: the file cannot be created or
  // opened, or the name is a symbolic link (`error` ELOOP) or not a regular
  // file (EINVAL), which is never followed nor locked (`error` then holds
  // errno).
  Result TryAcquire(const std::string& path, int* error = nullptr);
  // Releases the lock; true when nothing was held or closing worked.
  bool Release(int* error = nullptr);
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace qlv::platform
