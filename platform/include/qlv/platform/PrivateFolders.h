// Private folders of a run: made with a name nobody can predict or take
// first, readable by this user only, marked as the run's own while it
// lives, and removed again when the run that made them ended without
// removing them itself (a kill, a power cut).
//
// The mark: a marker file inside the folder, created exclusively right
// after the folder, locked (flock, exclusive) by the run for its whole life
// and holding a text only this system writes. A clean-up tells a folder
// left behind from a live run's folder by the lock alone: the kernel drops
// it when the run ends, however that happens, and no process id is
// involved, so neither a run in another process namespace (a container
// sharing the temporary folder) nor a reused id is taken for the wrong
// thing. A folder without the complete mark is never removed by a
// clean-up, however it is named, unless it is what a run killed before it
// wrote its mark leaves: a private folder (no permission for anyone but its
// owner) that is empty, or holds nothing but an empty marker whose lock is
// free. A run whose new folder a clean-up takes
// in that moment makes another; no run waits for a clean-up.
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
// exclusively; a name another has taken makes it try the next), mode 0700
// whatever the umask. Answers the new folder's path, or "" with `reason`
// set.
std::string MakePrivateFolder(const std::string& parent, const std::string& prefix, std::string* reason = nullptr);

// Creates one folder level with mode 0700, whatever the umask. A folder
// (not a link) of that name already there is taken as it is (`created`
// false); anything else there fails.
bool MakePrivateSubfolder(const std::string& path, bool& created, std::string* reason = nullptr);

// Removes one file or folder that a run made inside its private folder:
// a file (or link) as it is, a folder when it is empty. False with errno
// when it stays, except a folder that is not empty once everything of the
// run's own in it went: it holds what someone else put there, which is
// theirs to keep, not the run's left. Never follows a link.
bool RemoveOwnEntry(const std::string& path);

// The marker's name inside a marked folder. Nothing else may be created
// under it: files are created there exclusively, so whatever tries fails.
inline constexpr const char* kFolderMarkerName = ".qlv-owner";
// The marker's whole content.
inline constexpr const char* kFolderMark = "qlv private folder: removed once no run holds the lock on this file\n";

// A private folder carrying the mark of the object that made it.
//
// The lock lives as long as the object (its descriptor is close-on-exec,
// so programs started meanwhile do not hold it; a forked child shares it
// until it ends). Not copyable; used by one thread at a time.
class MarkedFolder {
 public:
  MarkedFolder() = default;
  MarkedFolder(const MarkedFolder&) = delete;
  MarkedFolder& operator=(const MarkedFolder&) = delete;
  // Releases the lock; the folder stays, with its mark, for a later
  // clean-up (use RemoveIfEmpty or Unmark first to decide otherwise).
  ~MarkedFolder();

  // Creates the folder as MakePrivateFolder does, then the marker in it
  // (O_CREAT | O_EXCL | O_NOFOLLOW, mode 0600 whatever the umask), locks it
  // without waiting and only then writes the mark, so a clean-up never sees
  // a complete mark without the lock held. When a clean-up holds the new
  // marker's lock (or removed the new folder first), that folder is given
  // up to it and another made. On a file system without locks the marker
  // stays empty: the folder is then never taken by a clean-up (whose lock
  // would fail too), only removed by this object. "" with `reason` set when
  // the folder or its marker cannot be created, or the mark of a locked
  // marker cannot be written (a full disk): nothing stays, as nothing
  // should go into a folder no clean-up could take.
  std::string Create(const std::string& parent, const std::string& prefix, std::string* reason = nullptr);

  // The folder's path without a trailing '/'; empty before Create.
  const std::string& Path() const { return path_; }
  // True while the mark is complete and locked.
  bool Marked() const { return marked_; }

  // What RemoveIfEmpty did.
  enum class Removal {
    kRemoved,       // the marker and the folder are gone, the lock released
    kOthersInside,  // something else is in the folder: nothing removed
    kFailed,        // reading the folder or a removal failed (`reason`)
  };
  // Removes the marker and the folder when nothing else is in it, then
  // releases the lock. Otherwise the lock stays until the object goes, and
  // the folder keeps its mark, unless only the folder's own removal failed
  // (its marker gone: an empty private folder, which a clean-up takes).
  // `reason`, for kFailed: what could not be removed, and why.
  Removal RemoveIfEmpty(std::string* reason = nullptr);
  // Removes the marker and releases the lock: the folder stays as an
  // ordinary folder of the user's, never taken by a clean-up.
  void Unmark();

 private:
  void CloseMarker();

  std::string path_;
  int markerFd_ = -1;
  bool marked_ = false;
};

// Removes the folders directly inside `parent` whose name `looksOurs`
// accepts and that carry the complete mark whose lock no one holds: folders
// of their own (not links) owned by this user, with a marker that is a
// regular file of this user with one link. The lock is taken without
// waiting and held while the folder is removed, so two clean-ups never
// race over one folder and a run never loses its folder to one. Nothing is
// followed through a link: links inside are removed as links. The removal
// stays on the mount of `parent`: a folder mounted at such a name is not
// looked into, and what is mounted inside a folder (another file system, a
// bind mount) stays, with the folders above it and the mark, so that a
// later clean-up finishes once it is gone. A folder of this user that a
// run killed before marking it left (private, and empty or with only an
// empty marker whose lock is free, which is held while it goes) is removed
// too; an empty folder others may enter is the user's.
// Anything else of the name (an unmarked folder with something in it, a
// held lock, a link, a file, another user's folder) is never touched.
// Answers the number of folders removed.
size_t RemoveAbandonedFolders(const std::string& parent, const std::function<bool(const std::string& name)>& looksOurs);

}  // namespace qlv::platform
