// Opening a file the program keeps appending to across runs (its trace
// log), in a folder that others may have put things into.
//
// Appending writes into whatever the name leads to, so a name that leads
// elsewhere is refused rather than followed: a symbolic link (the final
// component; the folders above are the user's to arrange), a second hard
// link to some other file, or anything that is not a regular file. Opening
// never waits (a FIFO without a reader).
#pragma once

#include <cstdio>
#include <string>

namespace qlv::platform {

// Opens `path` for appending (stdio mode "a", close-on-exec), creating it
// with mode 0666 less the umask when it is missing. Answers null with
// `reason` set on failure; `refused` (when given) tells a name refused for
// what it is ("a symbolic link", "a FIFO", "a file with 2 links") from a
// failure of the system (the system's error text, e.g. "Permission
// denied").
std::FILE* OpenAppendFile(const std::string& path, std::string* reason = nullptr, bool* refused = nullptr);

}  // namespace qlv::platform
