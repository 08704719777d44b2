// Opening the files of a recording and creating the files of a run.
//
// Inputs come from outside: a name may point at a FIFO, a device or a
// folder. OpenInputFile opens without blocking (a FIFO without a writer
// would otherwise wait in open for ever) and refuses anything that is not a
// regular file before a byte is read. Files the program creates are created
// exclusively and never through a symbolic link at the final component.
//
// Every function answers the reason of a failure as a short text for the
// user ("No such file or directory", "not a regular file (a FIFO)") and
// leaves errno as the system set it (EINVAL for a non-regular file).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace qlv::platform {

// A regular file opened for reading (mode "rb"), or null with `reason` set.
// `size`, when not null, receives the file's size at the open, which the
// check has learnt anyway (no further system call).
std::FILE* OpenInputFile(const std::string& path, std::string* reason = nullptr, uint64_t* size = nullptr);

// The same as a descriptor, or -1. The open and the check are one open and
// one fstat: the descriptor keeps O_NONBLOCK (with O_RDONLY | O_CLOEXEC),
// which lets a FIFO's open return at once and changes nothing for a regular
// file, whose reads never wait.
int OpenInputFd(const std::string& path, std::string* reason = nullptr, uint64_t* size = nullptr);

// Creates `path` for writing with O_CREAT | O_EXCL | O_NOFOLLOW: fails when
// anything, a link included, already has that name. The file gets exactly
// `mode`, whatever the umask. Answers the descriptor or -1.
int CreateFileExclusive(const std::string& path, mode_t mode, std::string* reason = nullptr);

// Gives the open file or folder `fd` exactly the permission bits `mode`,
// whatever the umask took from them at its creation; `st` receives what
// fstat told of it before. False with errno.
bool GiveExactMode(int fd, mode_t mode, struct stat& st);

// "a FIFO", "a directory", ...: what a file of this st_mode is, for the
// reason text of a refused input.
const char* FileKindText(mode_t mode);

// The system's text for an error number (strerror_r, thread-safe).
std::string ErrorText(int error);

// Where a file lies: the device of its file system and the mount it is
// reached through. A bind mount shows a folder of one file system at a
// second place: same device, another mount.
struct FilePlace {
  bool known = false;       // false: the look failed (errno tells why)
  mode_t mode = 0;          // kind and permission bits
  uint64_t device = 0;
  uint64_t mount = 0;       // the mount's id, where the system tells it
  bool mountKnown = false;
};

// The place of `name` in the folder `dirFd` (AT_FDCWD: the working
// folder), or of `dirFd` itself for an empty name. Never follows a link at
// the last component nor triggers an automount.
FilePlace PlaceAt(int dirFd, const char* name);

FilePlace PlaceOfFd(int fd);
// The place of the folder a path names, through links (a folder given as
// a link to it is the folder its files lie in).
FilePlace PlaceOfFolder(const std::string& path);

// Both on one mount of one file system (the device alone where the system
// does not tell mounts). A removal that walks a tree stays where this
// holds, as "rm --one-file-system" does, and also off bind mounts.
bool SameMount(const FilePlace& a, const FilePlace& b);

}  // namespace qlv::platform
