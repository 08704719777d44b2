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
//
// Paths are those /proc/self/fd tells for a descriptor.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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

}  // namespace

extern "C" {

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
  return next(fd);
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
