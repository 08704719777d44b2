#include "qlv/platform/AppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "qlv/platform/Files.h"

namespace qlv::platform {
namespace {

std::FILE* Fail(std::string* reason, bool* refused, const std::string& text, bool refusal, int error) {
  if (reason != nullptr) *reason = text;
  if (refused != nullptr) *refused = refusal;
  errno = error;
  return nullptr;
}

}  // namespace

std::FILE* OpenAppendFile(const std::string& path, std::string* reason, bool* refused) {
  if (refused != nullptr) *refused = false;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    const int error = errno;
    // A link (ELOOP) or a FIFO without a reader (ENXIO) fails the open
    // itself; what is at the name says why.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return Fail(reason, refused, FileKindText(st.st_mode), true, error);
    return Fail(reason, refused, ErrorText(error), false, error);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(reason, refused, ErrorText(error), false, error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return Fail(reason, refused, FileKindText(st.st_mode), true, EINVAL);
  }
  if (st.st_nlink != 1) {
    ::close(fd);
    return Fail(reason, refused, "a file with " + std::to_string(st.st_nlink) + " links", true, EMLINK);
  }
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    return Fail(reason, refused, ErrorText(error), false, error);
  }
  return file;
}

}  // namespace qlv::platform
