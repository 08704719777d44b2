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
// anything, a link included, already has that name. `mode` is filtered by
// the umask as usual. Answers the descriptor or -1.
int CreateFileExclusive(const std::string& path, mode_t mode, std::string* reason = nullptr);

// "a FIFO", "a directory", ...: what a file of this st_mode is, for the
// reason text of a refused input.
const char* FileKindText(mode_t mode);

// The system's text for an error number (strerror_r, thread-safe).
std::string ErrorText(int error);

}  // namespace qlv::platform
