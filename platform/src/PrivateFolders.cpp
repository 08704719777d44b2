#include "qlv/platform/PrivateFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qlv/platform/Files.h"
#include "qlv/platform/OutputFiles.h"

namespace qlv::platform {
namespace {

void SetReason(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
}

// A tree deeper than this is not ours (extraction makes a few levels); it
// is left where it is rather than opening a descriptor per level.
constexpr int kMaxDepth = 64;

// Removes `name` inside the folder `dirFd`: a folder with everything in it,
// anything else (a link too) as it is. Never follows a link: every level is
// opened with O_NOFOLLOW relative to the level above. Never leaves the mount
// `home` either: what another file system, or another mount of this one,
// shows inside the tree (a mount point) is not the tree's own; it stays,
// and with it the folders above it.
bool RemoveAt(int dirFd, const char* name, const FilePlace& home, int depth) {
  const FilePlace place = PlaceAt(dirFd, name);
  if (!place.known) return errno == ENOENT;
  if (!SameMount(place, home)) return false;
  if (!S_ISDIR(place.mode)) return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
  if (depth >= kMaxDepth) return false;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // What was opened is what counts: a mount made after the look shows here.
  if (!SameMount(PlaceAt(fd, ""), home)) {
    ::close(fd);
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  // The names first: removing while reading the folder may skip entries.
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  bool ok = true;
  for (const std::string& n : names) ok = RemoveAt(::dirfd(dir), n.c_str(), home, depth + 1) && ok;
  ::closedir(dir);
  return ok && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

// A folder we have just made gets exactly the mode 0700, whatever the
// umask took from it: without its owner's write permission nothing could
// be made in it, and a clean-up tells a folder of ours without a mark by
// that mode. 0 or the error.
int MakeOwnerOnly(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  const int error = GiveExactMode(fd, 0700, st) ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

std::string MakePrivateFolder(const std::string& parent, const std::string& prefix, std::string* reason) {
  std::string pattern = parent;
  if (pattern.empty() || pattern.back() != '/') pattern += '/';
  pattern += prefix + "XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) {
    SetReason(reason, ErrorText(errno));
    return {};
  }
  if (const int error = MakeOwnerOnly(buffer.data()); error != 0) {
    ::rmdir(buffer.data());
    SetReason(reason, ErrorText(error));
    return {};
  }
  return buffer.data();
}

bool RemoveOwnEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;  // gone already
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT || errno == ENOTEMPTY || errno == EEXIST;
}

bool MakePrivateSubfolder(const std::string& path, bool& created, std::string* reason) {
  created = false;
  if (::mkdir(path.c_str(), 0700) == 0) {
    if (const int error = MakeOwnerOnly(path); error != 0) {
      ::rmdir(path.c_str());
      SetReason(reason, ErrorText(error));
      return false;
    }
    created = true;
    return true;
  }
  const int error = errno;
  struct stat st {};
  if (error == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  SetReason(reason, error == EEXIST ? std::string("not a folder (") + FileKindText(st.st_mode) + ")"
                                    : ErrorText(error));
  return false;
}

namespace {

constexpr size_t MarkLength() { return std::char_traits<char>::length(kFolderMark); }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The marker of the folder `dirFd` when it carries the complete mark and
// its lock could be taken: the locked descriptor, else -1 (nothing taken).
int TakeAbandonedMarker(int dirFd) {
  // A regular file of this user, opened without blocking and locked: a live
  // run holds the lock for its whole life; its maker between creating the
  // marker and writing the mark holds it too.
  const int fd = OpenIfUnlockedAt(dirFd, kFolderMarkerName);
  if (fd < 0) return -1;
  // Under the lock: still this folder's marker, its only name (a clean-up
  // that removed the folder meanwhile has unlinked it), and the whole mark.
  struct stat now {};
  struct stat named {};
  const bool ok = ::fstat(fd, &now) == 0 && now.st_nlink == 1 &&
                  ::fstatat(dirFd, kFolderMarkerName, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, named) &&
                  HoldsExactly(fd, kFolderMark);
  if (!ok) {
    ::close(fd);  // drops a lock taken above
    return -1;
  }
  return fd;
}

// Removes the marked folder `name` inside `parentFd` whose lock is taken:
// everything in it but the marker, then the marker, then the folder. The
// marker goes last so that a removal cut short (or one that left a mount
// inside in place) leaves a marked folder, which a later clean-up finishes.
bool RemoveMarkedFolder(int parentFd, const char* name, int dirFd, const struct stat& folder,
                        const FilePlace& home) {
  DIR* dir = ::fdopendir(::dup(dirFd));
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != ".." && n != kFolderMarkerName) names.push_back(n);
  }
  ::closedir(dir);
  bool ok = true;
  for (const std::string& n : names) ok = RemoveAt(dirFd, n.c_str(), home, 1) && ok;
  if (!ok) return false;
  if (::unlinkat(dirFd, kFolderMarkerName, 0) != 0) return false;
  // The name must still be this folder (only its owner could have moved it).
  struct stat st {};
  if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(st, folder)) return false;
  return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// The names in the folder `dirFd` but "." and ".."; false when it cannot
// be read.
bool NamesIn(int dirFd, std::vector<std::string>& names) {
  DIR* dir = ::fdopendir(::dup(dirFd));
  if (dir == nullptr) return false;
  ::rewinddir(dir);  // the duplicate shares the position of earlier reads
  while (const dirent* e = ::readdir(dir)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(dir);
  return true;
}

// Removes the folder `name` inside `parentFd` (opened as `dirFd`) when it is
// what a run killed before it wrote its mark leaves: a private folder (no
// permission for anyone but its owner, as mkdtemp makes it), with nothing
// in it, or nothing but an empty marker whose lock is free (a regular file
// of this user with one name), which is held while both go. A folder
// others may enter is never a new one of ours, however empty and however
// named. A live run never waits for that lock: when it finds its new
// marker held, it makes another folder.
bool RemoveUnmarkedNewFolder(int parentFd, const char* name, int dirFd, const struct stat& folder) {
  if ((folder.st_mode & (S_IRWXG | S_IRWXO)) != 0) return false;
  std::vector<std::string> names;
  if (!NamesIn(dirFd, names) || names.size() > 1) return false;
  int marker = -1;
  if (names.size() == 1) {
    if (names.front() != kFolderMarkerName) return false;
    marker = OpenIfUnlockedAt(dirFd, kFolderMarkerName);
    if (marker < 0) return false;
    struct stat now {};
    struct stat named {};
    const bool empty = ::fstat(marker, &now) == 0 && now.st_nlink == 1 && now.st_size == 0 &&
                       ::fstatat(dirFd, kFolderMarkerName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       SameFile(now, named);
    if (!empty || ::unlinkat(dirFd, kFolderMarkerName, 0) != 0) {
      ::close(marker);
      return false;
    }
  }
  // The name must still be this folder; rmdir refuses it once anything
  // was put into it meanwhile.
  struct stat st {};
  const bool removed = ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(st, folder) &&
                       ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
  if (marker >= 0) ::close(marker);
  return removed;
}

}  // namespace

MarkedFolder::~MarkedFolder() { CloseMarker(); }

void MarkedFolder::CloseMarker() {
  if (markerFd_ >= 0) ::close(markerFd_);  // drops the lock
  markerFd_ = -1;
  marked_ = false;
}

namespace {

// Gives up a folder just made whose marker a clean-up holds: the marker
// (while the name still holds the file `markerFd` names) and the folder,
// when nothing else is in it. The clean-up may be removing them too; what
// either leaves, a later clean-up takes (an empty marker, an empty folder).
void GiveUpNewFolder(const std::string& folder, int markerFd) {
  struct stat mine {};
  struct stat named {};
  const std::string marker = folder + "/" + kFolderMarkerName;
  if (::fstat(markerFd, &mine) == 0 && ::lstat(marker.c_str(), &named) == 0 && SameFile(mine, named)) {
    ::unlink(marker.c_str());
  }
  ::rmdir(folder.c_str());
}

}  // namespace

std::string MarkedFolder::Create(const std::string& parent, const std::string& prefix, std::string* reason) {
  CloseMarker();
  path_.clear();
  // Until its mark is written a new folder looks like a killed run's to a
  // clean-up (empty, or holding an empty marker whose lock is free), which
  // may take it. The run then makes another rather than wait: a clean-up
  // stopped while it holds the marker (Ctrl-Z) would hold the run with it.
  constexpr int kAttempts = 8;  // each needs a clean-up to take the folder in between
  for (int attempt = 1;; ++attempt) {
    const std::string folder = MakePrivateFolder(parent, prefix, reason);
    if (folder.empty()) return {};
    const std::string marker = folder + "/" + kFolderMarkerName;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      ::rmdir(folder.c_str());
      // ENOENT: a clean-up removed the empty folder first.
      if (error == ENOENT && attempt < kAttempts) continue;
      SetReason(reason, ErrorText(error));
      return {};
    }
    const bool locked = LockFd(fd, /*wait=*/false);
    const int error = errno;
    struct stat mine {};
    struct stat named {};
    const bool stillNamed = ::fstat(fd, &mine) == 0 && ::lstat(marker.c_str(), &named) == 0 && SameFile(mine, named);
    if ((!locked && error == EWOULDBLOCK) || (locked && !stillNamed)) {
      // A clean-up holds the new marker, or removed the folder before the
      // lock: the folder is the clean-up's.
      GiveUpNewFolder(folder, fd);
      ::close(fd);
      if (attempt < kAttempts) continue;
      SetReason(reason, ErrorText(EEXIST));
      return {};
    }
    // Locked, the mark must be there before anything goes into the folder:
    // a folder whose mark could not be written (a full disk) is given up,
    // as no clean-up would ever take what is put into it. The marker gets
    // exactly 0600 first, whatever the umask took: a clean-up opens it for
    // writing to take its lock.
    errno = 0;
    if (locked && (!GiveExactMode(fd, 0600, mine) || !WriteAll(fd, kFolderMark, MarkLength()))) {
      const int failed = errno != 0 ? errno : EIO;
      GiveUpNewFolder(folder, fd);
      ::close(fd);
      SetReason(reason, ErrorText(failed));
      return {};
    }
    // Without the lock (a file system without locks) the mark stays
    // unwritten: an unlocked complete mark would let a clean-up take the
    // folder of a live run, and an empty marker whose lock cannot be taken
    // is never taken.
    marked_ = locked;
    markerFd_ = fd;
    path_ = folder;
    return path_;
  }
}

MarkedFolder::Removal MarkedFolder::RemoveIfEmpty(std::string* reason) {
  if (path_.empty()) {
    SetReason(reason, ErrorText(ENOENT));
    return Removal::kFailed;
  }
  const auto failed = [&](const std::string& what) {
    SetReason(reason, "'" + what + "': " + ErrorText(errno));
    return Removal::kFailed;
  };
  const int dirFd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return failed(path_);
  std::vector<std::string> names;
  const bool read = NamesIn(dirFd, names);
  const int readError = errno;
  if (!read) {
    ::close(dirFd);
    errno = readError;
    return failed(path_);
  }
  for (const std::string& n : names) {
    if (n != kFolderMarkerName) {
      ::close(dirFd);
      return Removal::kOthersInside;
    }
  }
  // The marker goes first: a folder cannot be removed with it inside. A
  // folder left empty by a failed removal is still private, which a later
  // clean-up takes (RemoveUnmarkedNewFolder).
  if (::unlinkat(dirFd, kFolderMarkerName, 0) != 0 && errno != ENOENT) {
    const int error = errno;
    ::close(dirFd);
    errno = error;
    return failed(path_ + "/" + kFolderMarkerName);
  }
  ::close(dirFd);
  if (::rmdir(path_.c_str()) != 0) return failed(path_);
  CloseMarker();
  return Removal::kRemoved;
}

void MarkedFolder::Unmark() {
  if (path_.empty()) return;
  // A marker that cannot be removed keeps the folder marked: a clean-up
  // may take it once this object has gone.
  ::unlink((path_ + "/" + kFolderMarkerName).c_str());
  CloseMarker();
}

size_t RemoveAbandonedFolders(const std::string& parent,
                              const std::function<bool(const std::string& name)>& looksOurs) {
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return 0;
  DIR* dir = ::fdopendir(parentFd);
  if (dir == nullptr) {
    ::close(parentFd);
    return 0;
  }
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (looksOurs(name)) candidates.push_back(name);
  }
  const uid_t me = ::geteuid();
  // Only folders on the parent's own mount: one mounted at a name of the
  // pattern belongs to another file system, whatever it holds.
  const FilePlace home = PlaceAt(::dirfd(dir), "");
  size_t removed = 0;
  for (const std::string& name : candidates) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != me) continue;  // a link, a file, someone else's
    const int dirFd = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) continue;
    struct stat opened {};
    if (::fstat(dirFd, &opened) == 0 && SameFile(opened, st) && SameMount(PlaceAt(dirFd, ""), home)) {
      const int marker = TakeAbandonedMarker(dirFd);
      if (marker >= 0) {
        if (RemoveMarkedFolder(::dirfd(dir), name.c_str(), dirFd, st, home)) ++removed;
        ::close(marker);  // the lock is held until the folder is gone
      } else if (RemoveUnmarkedNewFolder(::dirfd(dir), name.c_str(), dirFd, st)) {
        ++removed;
      }
    }
    ::close(dirFd);
  }
  ::closedir(dir);
  return removed;
}

}  // namespace qlv::platform
