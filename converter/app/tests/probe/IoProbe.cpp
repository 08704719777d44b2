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
//   QLV_IO_PROBE_FAIL=<names>   the failures below, separated by commas;
//                               each fails with QLV_IO_PROBE_ERRNO:
//     header                    the write of a file header (144 bytes at
//                               offset 0) into a "*.tmp" file that holds
//                               more than a header: the final header of
//                               the output
//     close                     closing a "*.tmp" stream (after it was
//                               closed)
//     sync                      the sync of a "*.tmp" file
//     folder-sync               the sync of a folder (after it was synced)
//     container                 the first write of a container into a
//                               "*.tmp" stream (past its header), after
//                               logging "failed <pid> <path>"
//     reader-after              once a failure above was injected, a read
//                               of a data part ("*.dlf" through
//                               fread_unlocked) throws std::bad_alloc, as
//                               an allocation failing in the reader's loop
//                               would: the reader stops before the end of
//                               its data
//   QLV_IO_PROBE_ERRNO=<name>   the error of the failures: EIO (without
//                               it), ENOSPC, EACCES, EXDEV or EBUSY
//   QLV_IO_PROBE_FAIL_REMOVE=<pattern>
//                               the first removal (unlink, unlinkat, rmdir,
//                               remove) of a file or folder whose last part
//                               matches the pattern (a shell pattern)
//                               fails, after logging "failed <pid> <path>"
//   QLV_IO_PROBE_FAIL_WRITE=<pattern>
//                               every write into a file whose last part
//                               matches fails
//   QLV_IO_PROBE_HOLD_OPEN=<pattern>
//                               once the process has created a file
//                               exclusively, an open of a file whose last
//                               part matches waits until a failure was
//                               injected (a reader held until a write
//                               failed)
//   QLV_IO_PROBE_STOP_AFTER_CREATE=<pattern>
//                               the process stops itself (SIGSTOP) right
//                               after it first created a file exclusively
//                               whose last part matches the pattern, or
//                               made such a folder (mkdtemp), before
//                               anything else is done with it, after
//                               logging "created <pid> <path>"
//   QLV_IO_PROBE_STOP_AFTER_CREATE_NTH=<n>
//                               ... at the n-th such creation, not the first
//   QLV_IO_PROBE_STOP_IN_SWEEP=<pattern>
//                               the process stops itself right after it
//                               first took, without waiting, the lock of a
//                               file it opened for reading and writing (as
//                               a sweep looks at a file) whose last part
//                               matches, after logging "swept <pid> <path>"
//   QLV_IO_PROBE_STOP_SIGNAL=<number>
//                               the signal the process raises where it
//                               would stop itself, in place of SIGSTOP: a
//                               stop signal (SIGINT, SIGTERM, SIGHUP) then
//                               arrives at exactly that moment, handled on
//                               the thread that got there before it goes on
//
// Paths are those /proc/self/fd tells for a descriptor.
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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
  if (fail == nullptr) return false;
  const size_t n = std::strlen(what);
  for (const char* at = fail; *at != '\0';) {
    const char* end = std::strchr(at, ',');
    const size_t length = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
    if (length == n && std::strncmp(at, what, n) == 0) return true;
    if (end == nullptr) break;
    at = end + 1;
  }
  return false;
}

// The error injected failures give.
int InjectedError() {
  const char* name = std::getenv("QLV_IO_PROBE_ERRNO");
  if (name == nullptr) return EIO;
  struct Known {
    const char* name;
    int error;
  };
  static constexpr Known kKnown[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EXDEV", EXDEV},
                                     {"EBUSY", EBUSY}};
  for (const Known& k : kKnown)
    if (std::strcmp(name, k.name) == 0) return k.error;
  return EIO;
}

// Set once a failure was injected ("threads-after" starts from there).
std::atomic<bool> gInjected{false};

// Fails the call in hand: errno set, the mark of an injected failure left.
int Inject() {
  gInjected.store(true);
  errno = InjectedError();
  return -1;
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

// Logs "<what> <pid> <path>".
void LogEvent(const char* what, const std::string& path) {
  Log(std::string(what) + " " + std::to_string(::getpid()) + " " + path);
}

// Where the process would stop itself: SIGSTOP, or the signal asked for.
void RaiseStop() {
  const char* number = std::getenv("QLV_IO_PROBE_STOP_SIGNAL");
  ::raise(number != nullptr ? std::atoi(number) : SIGSTOP);
}

// Stops the process, once per `done`, after logging "<what> <pid> <path>".
void StopOnce(bool& done, const char* what, const std::string& path) {
  if (done) return;
  done = true;
  LogEvent(what, path);
  RaiseStop();
}

bool gCreatedStopped = false;
// The process has created a file exclusively.
std::atomic<bool> gCreatedAny{false};

// A creation whose last part matches: stops at the one asked for.
void Created(const std::string& path) {
  if (!LeafMatches("QLV_IO_PROBE_STOP_AFTER_CREATE", path)) return;
  static int seen = 0;
  const char* nth = std::getenv("QLV_IO_PROBE_STOP_AFTER_CREATE_NTH");
  if (++seen == (nth != nullptr ? std::atoi(nth) : 1)) StopOnce(gCreatedStopped, "created", path);
}

void AfterOpen(int fd, int flags) {
  if (fd < 0 || (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL)) return;
  gCreatedAny.store(true);
  Created(PathOfFd(fd));
}

// An open to hold until a failure was injected.
void HoldOpen(const char* path) {
  if (std::getenv("QLV_IO_PROBE_HOLD_OPEN") == nullptr || !gCreatedAny.load() ||
      !LeafMatches("QLV_IO_PROBE_HOLD_OPEN", path)) {
    return;
  }
  const int error = errno;
  while (!gInjected.load()) ::usleep(1000);
  errno = error;
}

// Whether the removal of `path` (in the folder `dirFd`, or a path) is the
// one to fail; it is logged then.
bool FailThisRemoval(int dirFd, const char* path) {
  static std::atomic<bool> failed{false};
  if (failed.load() || std::getenv("QLV_IO_PROBE_FAIL_REMOVE") == nullptr) return false;
  std::string full = path;
  if (dirFd != AT_FDCWD && !full.empty() && full[0] != '/') full = PathOfFd(dirFd) + "/" + full;
  if (!LeafMatches("QLV_IO_PROBE_FAIL_REMOVE", full) || failed.exchange(true)) return false;
  const int error = errno;
  LogEvent("failed", full);
  errno = error;
  return true;
}

// The open itself, then what the probe does after it (errno kept).
int OpenThrough(int (*next)(const char*, int, ...), const char* path, int flags, mode_t mode) {
  HoldOpen(path);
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

// What a fortified build calls for an open without a mode.
int __open_2(const char* path, int flags) {
  static const auto next = Next<int (*)(const char*, int)>("__open_2");
  HoldOpen(path);
  return next(path, flags);
}

int __open64_2(const char* path, int flags) {
  static const auto next = Next<int (*)(const char*, int)>("__open64_2");
  HoldOpen(path);
  return next(path, flags);
}

char* mkdtemp(char* pattern) {
  static const auto next = Next<char* (*)(char*)>("mkdtemp");
  char* made = next(pattern);
  if (made != nullptr) {
    const int error = errno;
    Created(made);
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
    RaiseStop();
  }
  Log("fsync " + path);
  const int rc = next(fd);
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  if ((folder && Failing("folder-sync")) || (IsTemporary(path) && Failing("sync"))) return Inject();
  return rc;
}

int unlink(const char* path) {
  static const auto next = Next<int (*)(const char*)>("unlink");
  return FailThisRemoval(AT_FDCWD, path) ? Inject() : next(path);
}

int unlinkat(int dirFd, const char* path, int flags) {
  static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  return FailThisRemoval(dirFd, path) ? Inject() : next(dirFd, path, flags);
}

int rmdir(const char* path) {
  static const auto next = Next<int (*)(const char*)>("rmdir");
  return FailThisRemoval(AT_FDCWD, path) ? Inject() : next(path);
}

// The C library's remove calls its own unlink and rmdir, which the ones
// above do not see.
int remove(const char* path) {
  static const auto next = Next<int (*)(const char*)>("remove");
  return FailThisRemoval(AT_FDCWD, path) ? Inject() : next(path);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  // Only with the setting: the path of every written descriptor costs.
  if (std::getenv("QLV_IO_PROBE_FAIL_WRITE") != nullptr && LeafMatches("QLV_IO_PROBE_FAIL_WRITE", PathOfFd(fd))) {
    return Inject();
  }
  return next(fd, data, size);
}

// Called straight from the reader's C++ code, so that what it throws
// unwinds into the reader.
size_t fread_unlocked(void* data, size_t size, size_t count, FILE* stream) {
  static const auto next = Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread_unlocked");
  if (gInjected.load() && Failing("reader-after")) {
    const int fd = ::fileno(stream);
    const std::string path = fd >= 0 ? PathOfFd(fd) : std::string();
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".dlf") == 0) {
      LogEvent("thrown", path);
      throw std::bad_alloc();
    }
  }
  return next(data, size, count, stream);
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
      (void)Inject();
      return 0;
    }
  }
  if (Failing("container") && size * count > 144 && ::ftell(stream) >= 144) {
    static std::atomic<bool> failed{false};
    const int fd = ::fileno(stream);
    const std::string path = fd >= 0 ? PathOfFd(fd) : std::string();
    if (IsTemporary(path) && !failed.exchange(true)) {
      LogEvent("failed", path);
      (void)Inject();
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
  (void)Inject();
  return EOF;
}

}  // extern "C"
