#include "qlv/AdditionalInfoDbc.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "qlv/Trace.h"
#include "qlv/platform/Files.h"
#include "qlv/platform/OutputFiles.h"

namespace qlv {
namespace {

// The side file, line by line (each written with a line end).
constexpr const char* kLines[] = {
    "VERSION \"\"",
    "",
    "NS_ : ",
    "\tNS_DESC_",
    "\tCM_",
    "\tBA_DEF_",
    "\tBA_",
    "\tVAL_",
    "\tCAT_DEF_",
    "\tCAT_",
    "\tFILTER",
    "\tBA_DEF_DEF_",
    "\tEV_DATA_",
    "\tENVVAR_DATA_",
    "\tSGTYPE_",
    "\tSGTYPE_VAL_",
    "\tBA_DEF_SGTYPE_",
    "\tBA_SGTYPE_",
    "\tSIG_TYPE_REF_",
    "\tVAL_TABLE_",
    "\tSIG_GROUP_",
    "\tSIG_VALTYPE_",
    "\tSIGTYPE_VALTYPE_",
    "\tBO_TX_BU_",
    "\tBA_DEF_REL_",
    "\tBA_REL_",
    "\tBA_DEF_DEF_REL_",
    "\tBU_SG_REL_",
    "\tBU_EV_REL_",
    "\tBU_BO_REL_",
    "\tSG_MUL_VAL_",
    "",
    "BS_:",
    "",
    "BU_: QLV__AdditionalInfo",
    "",
    "",
    "",
    "",
    "EV_ QLV_CreationInfo: 0 [0|0] \"\" 0 1 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;",
    "",
    "EV_ QLV_Debug: 0 [0|0] \"\" 0 2 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;",
    "",
    "EV_ QLV_IfDebug_1: 0 [0|0] \"\" 0 3 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;",
    "",
    "EV_ QLV_IfDebug_2: 0 [0|0] \"\" 0 4 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;",
    "",
    "EV_ QLV_IfSystem_1: 0 [0|0] \"\" 0 5 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;",
    "",
    "EV_ QLV_IfSystem_2: 0 [0|0] \"\" 0 6 DUMMY_NODE_VECTOR8001  QLV__AdditionalInfo;",
    "",
    "BA_DEF_  \"BusType\" STRING ;",
    "BA_DEF_DEF_  \"BusType\" \"\";",
};
static_assert(sizeof kLines / sizeof kLines[0] == 53);

// The whole text, each line with its line end.
const std::string& Text() {
  static const std::string text = [] {
    std::string all;
    for (const char* line : kLines) (all += line) += '\n';
    return all;
  }();
  return text;
}

// The name the side file is written under before it takes its own:
// "<side file>.<16 lower-case hex digits>.tmp", random, so that nobody can
// plant anything there first. The side file thus appears with its whole
// text; a run killed while it wrote leaves only a file of that form, which
// the next run writing beside it removes.
constexpr size_t kRandomDigits = 16;
constexpr const char* kBuildEnd = ".tmp";

std::string BuildName(const std::string& path) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%0*" PRIx64 "%s", static_cast<int>(kRandomDigits), platform::RandomNameBits(), kBuildEnd);
  return path + suffix;
}

bool IsBuildName(const std::string& leaf) {
  const std::string start = std::string(kAdditionalInfoDbcName) + ".";
  const std::string end = kBuildEnd;
  if (leaf.size() != start.size() + kRandomDigits + end.size() || leaf.compare(0, start.size(), start) != 0 ||
      leaf.compare(leaf.size() - end.size(), end.size(), end) != 0) {
    return false;
  }
  for (size_t i = start.size(); i < start.size() + kRandomDigits; ++i) {
    const char c = leaf[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The file holds a first part of the text (all of it, or nothing).
bool HoldsStartOfText(int fd) {
  uint64_t size = 0;
  if (!platform::SizeOfFd(fd, size) || size > Text().size()) return false;
  return platform::HoldsExactly(fd, std::string_view(Text()).substr(0, static_cast<size_t>(size)));
}

// Removes `path` when a run that died left it: its lock free (taken here,
// held until it is gone), a regular file of this user with one name,
// writable, on the mount of the folder it is named in, and holding what
// `ours` accepts.
bool RemoveIfDeadRuns(const std::string& path, const platform::FilePlace& home, bool (*ours)(int fd)) {
  const int fd = platform::OpenIfUnlocked(path);
  if (fd < 0) return false;
  const bool removed = !platform::KeptForUser(fd) && platform::SameMount(platform::PlaceOfFd(fd), home) &&
                       ours(fd) && platform::RemoveIfSame(path, platform::FileIdOfFd(fd));
  (void)platform::CloseFd(fd);  // nothing written: nothing to lose
  if (removed) {
    GetTrace().TraceInfo("BLF-Writer: removed '%s', left by a run that ended without removing it", path.c_str());
  }
  return removed;
}

}  // namespace

std::string AdditionalInfoDbcPath(const std::string& outputName) {
  // A name without a folder keeps the side file in the current directory,
  // where the output itself goes.
  const std::filesystem::path folder = std::filesystem::path(outputName).parent_path();
  return (folder / kAdditionalInfoDbcName).string();
}

bool WriteAdditionalInfoDbc(const std::string& outputName, platform::HeldFile* held, std::string* leftAlone) {
  if (held != nullptr) held->Close();
  if (leftAlone != nullptr) leftAlone->clear();
  const std::string path = AdditionalInfoDbcPath(outputName);
  // In a folder that refuses every removal and rename (append-only) the
  // file could neither take its name nor go again: not made at all, rather
  // than left behind by every run.
  if (platform::FolderRefusesRemovals(platform::FolderOf(path))) {
    GetTrace().TraceInfo("BLF-Writer: '%s' is not written: its folder refuses removals and renames", path.c_str());
    return true;
  }
  // Written whole under a name of its own, locked from its creation, then
  // given the side file's name without replacing anything: whatever
  // already has that name (a file of the user's, a link planted there, a
  // live run's side file) is not ours to overwrite, nor, later, to remove.
  platform::HeldFile file;
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    constexpr int kAttempts = 4;  // a taken random name is only ever a coincidence
    bool created = false;
    for (int attempt = 1; attempt <= kAttempts && !created; ++attempt) {
      created = file.Create(BuildName(path), 0666);
      if (!created && errno != EEXIST) break;
    }
    // The side file is a convenience: its absence stops nothing.
    if (!created) return true;
    if (!platform::WriteAll(file.Fd(), Text().data(), Text().size())) {
      (void)file.Remove();  // a part of the file is of no use to anybody
      return true;
    }
    if (file.RenameToNew(path)) {
      if (held != nullptr) *held = std::move(file);
      return true;
    }
    const int error = errno;
    (void)file.Remove();  // ours, under the name it was written under
    if (error != EEXIST) return true;
  }
  GetTrace().TraceInfo("BLF-Writer: '%s' exists already; left as it is, not written", path.c_str());
  // A live run's side file is told by its held lock. Anything else there
  // cannot be told for ours: the user is told where it stays.
  const int fd = platform::OpenIfUnlocked(path);
  const bool live = fd < 0 && errno == EWOULDBLOCK;
  if (fd >= 0) (void)platform::CloseFd(fd);  // nothing written: nothing to lose
  if (!live && leftAlone != nullptr) *leftAlone = path;
  return true;
}

bool RemoveAbandonedAdditionalInfoDbc(const std::string& outputName) {
  const std::string path = AdditionalInfoDbcPath(outputName);
  const std::string folder = platform::FolderOf(path);
  const platform::FilePlace home = platform::PlaceOfFolder(folder);
  // At its own name only the exact text is ours; at a name it is written
  // under, also a part of it or nothing yet.
  bool removed = RemoveIfDeadRuns(path, home, [](int fd) { return platform::HoldsExactly(fd, Text()); });
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!IsBuildName(it->path().filename().string())) continue;
    removed = RemoveIfDeadRuns(it->path().string(), home, HoldsStartOfText) || removed;
  }
  return removed;
}

}  // namespace qlv
