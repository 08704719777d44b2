#include "qlv/platform/PrivateFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "qlv/platform/Files.h"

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
// opened with O_NOFOLLOW relative to the level above.
bool RemoveAt(int dirFd, const char* name, int depth) {
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dirFd, name, 0) == 0 || errno == ENOENT;
  if (depth >= kMaxDepth) return false;
  const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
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
  for (const std::string& n : names) ok = RemoveAt(::dirfd(dir), n.c_str(), depth + 1) && ok;
  ::closedir(dir);
  return ok && ::unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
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
  return buffer.data();
}

bool MakePrivateSubfolder(const std::string& path, bool& created, std::string* reason) {
  created = false;
  if (::mkdir(path.c_str(), 0700) == 0) {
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

bool ProcessExists(pid_t pid) {
  if (pid <= 0) return true;  // never a single process: treat as alive, touch nothing
  return !(::kill(pid, 0) == -1 && errno == ESRCH);
}

size_t RemoveFoldersOfEndedProcesses(const std::string& parent,
                                     const std::function<bool(const std::string& name, pid_t& pid)>& claims) {
  const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0) return 0;
  DIR* dir = ::fdopendir(parentFd);
  if (dir == nullptr) {
    ::close(parentFd);
    return 0;
  }
  std::vector<std::string> candidates;
  while (const dirent* e = ::readdir(dir)) {
    pid_t pid = 0;
    const std::string name = e->d_name;
    if (claims(name, pid) && pid != ::getpid() && !ProcessExists(pid)) candidates.push_back(name);
  }
  const uid_t me = ::geteuid();
  size_t removed = 0;
  for (const std::string& name : candidates) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != me) continue;  // a link, a file, someone else's
    if (RemoveAt(::dirfd(dir), name.c_str(), 0)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace qlv::platform
