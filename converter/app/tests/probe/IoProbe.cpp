// A library the end-to-end tests load into the program (LD_PRELOAD) to see
// and steer what it does to its temporary output at the end of a run: it
// stands between the program and the C library for the calls below, and
// passes each on. The environment says what it does:
//
//   QLV_IO_PROBE_LOG=<file>     appends a line per sync and rename:
//                               "fsync <path>", "rename <from> <to>"
//   QLV_IO_PROBE_STOP_AT_SYNC   set: the process stops itself (SIGSTOP) at
//                               the first sync of a "*.tmp" file, before
//                               the sync, after logging "stopped <path>"
//   QLV_IO_PROBE_FAIL=header    the write of a file header (144 bytes at
//                               offset 0) into a "*.tmp" file that holds
//                               more than a header fails with EIO: the
//                               final header of the output
//   QLV_IO_PROBE_FAIL=close     closing a "*.tmp" stream fails with EIO
//                               (after it was closed)
//   QLV_IO_PROBE_FAIL=sync      the sync of a "*.tmp" file fails with EIO
//   QLV_IO_PROBE_FAIL=folder-sync
//                               the sync of a folder fails with EIO (after
//                               it was synced)
//   QLV_IO_PROBE_STOP_AFTER_CREATE=<pattern>
//                               the process stops itself (SIGSTOP) right
//                               after it first created a file exclusively
//                               whose last part matches the pattern (a
//                               shell pattern), or made such a folder
//                               (mkdtemp), before anything else is done
//                               with it, after logging
//                               "created <pid> <path>"
//   QLV_IO_PROBE_STOP_IN_SWEEP=<pattern>
//                               the process stops itself right after it
//                               first took, without waiting, the lock of a
//                               file it opened for reading and writing (as
//                               a sweep looks at a file) whose last part
//                               matches, after logging "swept <pid> <path>"
//
// Paths are those /proc/self/fd tells for a descriptor.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

std::string PathOfFd(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

bool IsTemporary(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".tmp") == 0;
}

bool Failing(const char* what) {
  const char* fail = std::getenv("QLV_IO_PROBE_FAIL");
  return fail != nullptr && std::strcmp(fail, what) == 0;
}

void Log(const std::string& line) {
  const char* log = std::getenv("QLV_IO_PROBE_LOG");
  if (log == nullptr) return;
  const int error = errno;
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string text = line + "\n";
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
  }
  errno = error;
}

// Whether the last part of `path` matches the pattern in the environment
// variable `variable`.
bool LeafMatches(const char* variable, const std::string& path) {
  const char* pattern = std::getenv(variable);
  if (pattern == nullptr) return false;
  const size_t slash = path.find_last_of('/');
  const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
  return ::fnmatch(pattern, leaf.c_str(), 0) == 0;
}

// Stops the process, once per `done`, after logging "<what> <pid> <path>".
void StopOnce(bool& done, const char* what, const std::string& path) {
  if (done) return;
  done = true;
  Log(std::string(what) + " " + std::to_string(::getpid()) + " " + path);
  ::raise(SIGSTOP);
}

bool gCreatedStopped = false;

void AfterOpen(int fd, int flags) {
  if (fd < 0 || (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return;
  const std::string path = PathOfFd(fd);
  if (LeafMatches("QLV_IO_PROBE_STOP_AFTER_CREATE", path)) StopOnce(gCreatedStopped, "created", path);
}

// The open itself, then what the probe does after it (errno kept).
int OpenThrough(int (*next)(const char*, int, ...), const char* path, int flags, mode_t mode) {
  const int fd = next(path, flags, mode);
  const int error = errno;
  AfterOpen(fd, flags);
  errno = error;
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  static const auto next = Next<int (*)(const char*, int, ...)>("open");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return OpenThrough(next, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  static const auto next = Next<int (*)(const char*, int, ...)>("open64");
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return OpenThrough(next, path, flags, mode);
}

char* mkdtemp(char* pattern) {
  static const auto next = Next<char* (*)(char*)>("mkdtemp");
  char* made = next(pattern);
  if (made != nullptr && LeafMatches("QLV_IO_PROBE_STOP_AFTER_CREATE", made)) {
    const int error = errno;
    StopOnce(gCreatedStopped, "created", made);
    errno = error;
  }
  return made;
}

int flock(int fd, int operation) {
  static const auto next = Next<int (*)(int, int)>("flock");
  static bool stopped = false;
  const int rc = next(fd, operation);
  if (rc == 0 && (operation & LOCK_NB) != 0 && (operation & LOCK_EX) != 0 &&
      (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR) {
    const int error = errno;
    const std::string path = PathOfFd(fd);
    if (LeafMatches("QLV_IO_PROBE_STOP_IN_SWEEP", path)) StopOnce(stopped, "swept", path);
    errno = error;
  }
  return rc;
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  const std::string path = PathOfFd(fd);
  static bool stopped = false;
  if (!stopped && IsTemporary(path) && std::getenv("QLV_IO_PROBE_STOP_AT_SYNC") != nullptr) {
    stopped = true;
    Log("stopped " + path);
    ::raise(SIGSTOP);
  }
  Log("fsync " + path);
  const int rc = next(fd);
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if ((folder && Failing("folder-sync")) || (IsTemporary(path) && Failing("sync"))) {
    errno = EIO;
    return -1;
  }
  return rc;
}

int rename(const char* from, const char* to) {
  static const auto next = Next<int (*)(const char*, const char*)>("rename");
  Log(std::string("rename ") + from + " " + to);
  return next(from, to);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static const auto next = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (size * count == 144 && Failing("header")) {
    const int fd = ::fileno(stream);
    struct stat st {};
    if (fd >= 0 && ::ftell(stream) == 0 && ::fstat(fd, &st) == 0 && st.st_size > 144 && IsTemporary(PathOfFd(fd))) {
      errno = EIO;
      return 0;
    }
  }
  return next(data, size, count, stream);
}

int fclose(FILE* stream) {
  static const auto next = Next<int (*)(FILE*)>("fclose");
  const int fd = ::fileno(stream);
  const bool fail = fd >= 0 && Failing("close") && IsTemporary(PathOfFd(fd));
  const int rc = next(stream);
  if (!fail) return rc;
  errno = EIO;
  return EOF;
}

}  // extern "C"
