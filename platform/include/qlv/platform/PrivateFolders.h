// Private folders of a run: made with a name nobody can predict or take
// first, readable by this user only, and removed again when the run that
// made them was killed before it could remove them itself.
//
// Every function answers the reason of a failure as a short text for the
// user (the system's error text).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

namespace qlv::platform {

// Creates `<parent>/<prefix>XXXXXX` with a random suffix (mkdtemp: created
// exclusively, mode 0700; a name another has taken makes it try the next).
// Answers the new folder's path, or "" with `reason` set.
std::string MakePrivateFolder(const std::string& parent, const std::string& prefix, std::string* reason = nullptr);

// Creates one folder level with mode 0700. A folder (not a link) of that
// name already there is taken as it is (`created` false); anything else
// there fails.
bool MakePrivateSubfolder(const std::string& path, bool& created, std::string* reason = nullptr);

// True while a process of this id exists (also one of another user).
bool ProcessExists(pid_t pid);

// Removes the folders directly inside `parent` that `claims` recognises by
// name (answering the id of the process that made the folder), that are
// folders of their own (not links) owned by this user, and whose process no
// longer exists. Nothing is followed through a link: links inside are
// removed as links. Answers the number of folders removed.
size_t RemoveFoldersOfEndedProcesses(const std::string& parent,
                                     const std::function<bool(const std::string& name, pid_t& pid)>& claims);

}  // namespace qlv::platform
