#include "qlv/platform/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

FilePlace PlaceAt(int dirFd, const char* name) {
  FilePlace place;
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
  struct statx sx {};
  if (::statx(dirFd, name, flags, STATX_TYPE | STATX_MODE | STATX_MNT_ID, &sx) == 0) {
    place.known = true;
    place.mode = sx.stx_mode;
    place.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    place.mountKnown = (sx.stx_mask & STATX_MNT_ID) != 0;
    place.mount = place.mountKnown ? sx.stx_mnt_id : 0;
    return place;
  }
  // A system without statx (or a sandbox refusing it) tells the device only.
  if (errno != ENOSYS && errno != EPERM) return place;
  struct stat st {};
  if (::fstatat(dirFd, name, &st, flags) != 0) return place;
  place.known = true;
  place.mode = st.st_mode;
  place.device = static_cast<uint64_t>(st.st_dev);
  return place;
}

FilePlace PlaceOfFd(int fd) { return PlaceAt(fd, ""); }

FilePlace PlaceOfFolder(const std::string& path) {
  // "." as the last component: the look goes through a link at the name.
  return PlaceAt(AT_FDCWD, (path + (path.empty() || path.back() != '/' ? "/." : ".")).c_str());
}

bool SameMount(const FilePlace& a, const FilePlace& b) {
  return a.known && b.known && a.device == b.device && (!a.mountKnown || !b.mountKnown || a.mount == b.mount);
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

bool GiveExactMode(int fd, mode_t mode, struct stat& st) {
  if (::fstat(fd, &st) != 0) return false;
  return (st.st_mode & 07777) == mode || ::fchmod(fd, mode) == 0;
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
    return -1;
  }
  // The mode asked for, not what the umask leaves of it: a file of ours
  // its owner could not read back (umask 0477) would be of no use.
  struct stat st {};
  if (!GiveExactMode(fd, mode & 07777, st)) {
    const int error = errno;
    // The empty file just created, while its name still holds it.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev && named.st_ino == st.st_ino) {
      ::unlink(path.c_str());
    }
    ::close(fd);
    SetReason(reason, ErrorText(error));
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace qlv::platform
