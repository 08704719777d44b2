// Lowers this process's file size limit for the lifetime of the object;
// SIGXFSZ is ignored meanwhile, so a write past the limit fails with EFBIG
// instead of ending the process, as it does in the program. Only the soft
// limit moves, so it can be raised again. In process rather than in a forked
// child: a fork of a process with sanitizer and worker threads is not
// reliable.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace qlv::testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t maxBytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ok_ = getrlimit(RLIMIT_FSIZE, &previous_) == 0;
    rlimit limit = previous_;
    limit.rlim_cur = maxBytes;
    ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (ok_) setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool ok_ = false;
};

}  // namespace qlv::testsupport
