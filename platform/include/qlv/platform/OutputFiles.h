// Writing the outputs of a run without harming what is already there.
//
// An output is written under a temporary name beside its final one and
// replaces it by a rename once it is whole and synced; a file the run only
// needs for a while (a side file) is created exclusively and removed at the
// end only when the name still holds that very file (same device and
// inode).
//
// What a run creates beside its output it holds (HeldFile): created
// exclusively and locked (flock) before anything is written into it, the
// descriptor kept open until the file is renamed or removed. The lock
// tells a live run's file from a dead run's, whatever process namespace
// either runs in, and the open descriptor keeps the inode from being
// reused while the run still names it by its identity.
//
// What the run holds is made owner-readable and -writable whatever the
// umask: the BLF library opens the output again by its name for writing,
// and a file without its owner's write permission is what a run keeps for
// the user (KeptForUser), never a dead run's leftover. The output gets
// back the mode the umask gave it when it takes its final name.
//
// Header-only: the BLF library, which links nothing of the platform layer,
// opens its output through OpenOutputStream.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace qlv::platform {

// Random bits for a temporary name: unpredictable, so that nobody can plant
// a file at the name before it exists (the exclusive creation would fail).
inline uint64_t RandomNameBits() {
  try {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device();
  } catch (...) {
    // No entropy source: still different per call and per process.
    static std::atomic<uint64_t> counter{0};
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (counter.fetch_add(1) << 48);
  }
}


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

// Gives `from` the name `to` in one step, replacing what `to` held; false
// with errno on failure.
inline bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// The folder a path names its file in: "." for a bare name, "/" for a file
// in the root.
inline std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The last part of a path (everything after its last '/').
inline std::string LeafOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The longest name a file in `folder` may have, in bytes (NAME_MAX as the
// folder's file system tells it; 255 when it cannot).
inline size_t MaxNameLength(const std::string& folder) {
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return n > 0 ? static_cast<size_t>(n) : size_t{255};
}

// Writes what the system holds of the file to its device (fsync), so that
// a power cut after it loses none of it; false with errno.
inline bool SyncFd(int fd) {
  int rc = 0;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Asks the system to start writing a range of the file to its device now,
// without waiting for it (sync_file_range). A writer that does so as it
// goes leaves a later SyncFd little to wait for. Only a hint: a failure is
// of no consequence and not reported.
inline void StartWriteback(int fd, uint64_t offset, uint64_t size) {
#if defined(__linux__)
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)size;
#endif
}

// Writes the file's data written so far to its device (fdatasync) ahead of
// a later SyncFd, which then has little left to wait for. False with errno;
// callers treat it as a hint.
inline bool SyncDataHint(int fd) {
  int rc = 0;
  do {
    rc = ::fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Syncs the folder that holds `path`, so that a rename or removal in it
// survives a power cut; false with errno.
inline bool SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = SyncFd(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

// Takes the exclusive lock (flock) of an open file, waiting for it or not;
// false with errno (EWOULDBLOCK: another open file holds it).
inline bool LockFd(int fd, bool wait) {
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Opens an existing file `name` in the folder `dirFd` (AT_FDCWD: a path)
// to tell whether it is a dead run's: only a regular file of this user,
// never through a link and never blocking, and only when its lock is free,
// which it then holds. Opened for reading and writing, though nothing is
// written: on NFS an exclusive flock is a byte-range lock, which needs a
// descriptor open for writing. The descriptor, or -1 with errno: ELOOP (a
// link), EINVAL (not a regular file), EPERM (another user's), EWOULDBLOCK
// (a live holder has it), or what the open gave.
inline int OpenIfUnlockedAt(int dirFd, const char* name) {
  // Only a regular file is opened at all: opening a device can act on it.
  struct stat named {};
  if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISLNK(named.st_mode)) {
    errno = ELOOP;
    return -1;
  }
  if (!S_ISREG(named.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  int fd = -1;
  do {
    fd = ::openat(dirFd, name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_ino != named.st_ino || st.st_dev != named.st_dev) {
    error = EINVAL;  // not a regular file, or not the one looked at
  } else if (st.st_uid != ::geteuid()) {
    error = EPERM;
  } else if (!LockFd(fd, /*wait=*/false)) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

inline int OpenIfUnlocked(const std::string& path) { return OpenIfUnlockedAt(AT_FDCWD, path.c_str()); }

// Reads up to `size` bytes from `offset`; the bytes read (fewer at the
// end of the file), or -1 with errno.
inline ssize_t ReadAt(int fd, void* data, size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// The file holds exactly `text`, no byte more or less.
inline bool HoldsExactly(int fd, std::string_view text) {
  std::string content(text.size() + 1, '\0');  // one more: a longer file does not
  return ReadAt(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(text.size()) &&
         std::string_view(content).substr(0, text.size()) == text;
}

// The size of an open file; false when it cannot be told.
inline bool SizeOfFd(int fd, uint64_t& size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Whether an open file was kept for the user rather than left by a run
// that died: made read-only (HeldFile::MakeReadOnly: no write permission
// for its owner), or holding a second name (someone linked it elsewhere).
// A file that cannot be looked at counts as kept.
inline bool KeptForUser(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) != 0 || st.st_nlink != 1 || (st.st_mode & S_IWUSR) == 0;
}

// Whether the folder refuses every removal and rename in it (its
// append-only or immutable attribute): what a run makes there stays, so a
// run makes there only what it must. False when the attribute cannot be
// read (a file system without attributes has none of them).
inline bool FolderRefusesRemovals(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return known && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

// Whether a rename onto `path` would be refused, as far as can be seen
// before one is tried: EPERM when the file there belongs to another user
// in a sticky folder (as /tmp) that is not this user's either, where only
// a file's owner may replace it; 0 otherwise (also when nothing is there).
inline int ReplaceRefusal(const std::string& path) {
  struct stat target {};
  if (::lstat(path.c_str(), &target) != 0) return 0;
  struct stat folder {};
  if (::stat(FolderOf(path).c_str(), &folder) != 0) return 0;
  const uid_t me = ::geteuid();
  // The super-user may replace anything (CAP_FOWNER).
  if ((folder.st_mode & S_ISVTX) != 0 && target.st_uid != me && folder.st_uid != me && me != 0) return EPERM;
  return 0;
}

// A file the run created and holds: created exclusively (never through a
// link), locked before a byte is written into it, readable and writable for
// its owner whatever the umask (the mode asked for, filtered by the umask,
// plus those two), and kept open, lock and all, until it is renamed,
// removed or let go. Move-only; the destructor lets go (closes) without
// removing.
class HeldFile {
 public:
  HeldFile() = default;
  ~HeldFile() { Close(); }
  HeldFile(HeldFile&& other) noexcept { *this = std::move(other); }
  HeldFile& operator=(HeldFile&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
      path_ = std::move(other.path_);
      id_ = other.id_;
      umaskMode_ = other.umaskMode_;
    }
    return *this;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  // Creates and locks `path` (O_WRONLY), then gives its owner read and
  // write permission where the umask took them; false with errno, nothing
  // left behind. The lock is never waited for: only a sweeper that opened the
  // new, still empty file can hold it, and a sweeper may be stopped there
  // for any time (Ctrl-Z). The file is then given up to it (removed while
  // its name still holds it) and the name created anew, as it is when a
  // sweeper removed it before the lock was taken; EEXIST when something
  // else keeps taking the name.
  bool Create(const std::string& path, mode_t mode) {
    Close();
    constexpr int kAttempts = 8;  // each needs a sweeper to take the file in between
    for (int attempt = 1;; ++attempt) {
      int fd = -1;
      do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) return false;
      const FileId id = FileIdOfFd(fd);
      // A file system without locks (NFS without its lock service) leaves the
      // file unlocked: a look from outside cannot take its lock there either,
      // so never takes it for a dead run's.
      const bool locked = LockFd(fd, /*wait=*/false) || errno == ENOLCK || errno == EOPNOTSUPP;
      const bool heldBySweeper = !locked && errno == EWOULDBLOCK;
      if ((!locked && !heldBySweeper) || !id.known) {
        const int error = errno != 0 ? errno : EIO;
        (void)RemoveIfSame(path, id);  // the empty file just created
        ::close(fd);
        errno = error;
        return false;
      }
      if (locked && FileIdOfPath(path) == id) {
        struct stat st {};
        const bool owned = ::fstat(fd, &st) == 0 &&
                           ((st.st_mode & kOwnerReadWrite) == kOwnerReadWrite ||
                            ::fchmod(fd, (st.st_mode & 07777) | kOwnerReadWrite) == 0);
        if (!owned) {
          const int error = errno;
          (void)RemoveIfSame(path, id);  // the empty file just created
          ::close(fd);
          errno = error;
          return false;
        }
        fd_ = fd;
        path_ = path;
        id_ = id;
        umaskMode_ = st.st_mode & 07777;
        return true;
      }
      // A sweeper holds the new file, or removed it before the lock: it is
      // the sweeper's now.
      if (heldBySweeper) (void)RemoveIfSame(path, id);
      ::close(fd);
      if (attempt == kAttempts) {
        errno = EEXIST;
        return false;
      }
    }
  }

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  const FileId& Id() const { return id_; }
  // Whether the name still holds this file.
  bool StillNamed() const { return IsOpen() && FileIdOfPath(path_) == id_; }
  // The name that holds this file now, wherever it was moved (as the
  // system tells it for the open descriptor, and only while that name
  // holds this very file); empty when it has none (removed, or moved to
  // another file system, which copies it) or it cannot be told.
  std::string CurrentPath() const {
    if (!IsOpen()) return {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd_);
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0 || target[0] != '/') return {};
    std::string path(target, static_cast<size_t>(n));
    return FileIdOfPath(path) == id_ ? path : std::string();
  }

  // Removes the name while it still holds this file, then lets go (the
  // lock last, so that no sweeper ever takes the file for a dead run's
  // while it has its name). False when the name holds something else or
  // nothing (left alone), or the removal failed; let go in every case.
  bool Remove() {
    const bool removed = IsOpen() && RemoveIfSame(path_, id_);
    Close();
    return removed;
  }

  // Gives the file the name `to` (replacing what `to` held) while its own
  // name still holds it, and back the mode the umask gave it at its
  // creation; then the file is no longer the run's and is let go. False
  // with errno (ESTALE when its name holds another file) and still held
  // when it failed.
  bool RenameTo(const std::string& to) {
    if (!StillNamed()) {
      errno = ESTALE;
      return false;
    }
    if (!RenameFile(path_, to)) return false;
    // Only now: under its temporary name a file its owner cannot write
    // would look kept for the user to a later run. A failure leaves it
    // writable for its owner, which harms nobody.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && (st.st_mode & 07777) != umaskMode_) (void)::fchmod(fd_, umaskMode_);
    Close();
    return true;
  }

  // Gives the file the new name `to` while its own name still holds it
  // (ESTALE otherwise), never replacing what `to` holds (EEXIST); the file
  // stays held under the new name. Where the file system cannot rename
  // without replacing, the new name is made as a second link and the old
  // one removed; when that removal fails, both names stay and the answer
  // is true. False with errno and nothing changed otherwise.
  bool RenameToNew(const std::string& to) {
    if (!StillNamed()) {
      errno = ESTALE;
      return false;
    }
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EINVAL && errno != ENOSYS) return false;
      if (::link(path_.c_str(), to.c_str()) != 0) return false;
      (void)RemoveIfSame(path_, id_);  // a second name left is harmless
    }
    path_ = to;
    return true;
  }

  // Takes every write permission off the file (through the descriptor, so
  // whatever its name now); false with errno.
  bool MakeReadOnly() {
    struct stat st {};
    if (!IsOpen() || ::fstat(fd_, &st) != 0) return false;
    return ::fchmod(fd_, st.st_mode & 07555) == 0;
  }

  // Lets go of the file without removing it.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    id_ = {};
  }

 private:
  static constexpr mode_t kOwnerReadWrite = S_IRUSR | S_IWUSR;

  int fd_ = -1;
  std::string path_;
  FileId id_;
  mode_t umaskMode_ = 0;  // the mode asked for, filtered by the umask
};

}  // namespace qlv::platform
