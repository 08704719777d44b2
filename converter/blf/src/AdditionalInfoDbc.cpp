#include "qlv/AdditionalInfoDbc.h"

#include <cerrno>
#include <filesystem>
#include <string>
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

}  // namespace

std::string AdditionalInfoDbcPath(const std::string& outputName) {
  // A name without a folder keeps the side file in the current directory,
  // where the output itself goes.
  const std::filesystem::path folder = std::filesystem::path(outputName).parent_path();
  return (folder / kAdditionalInfoDbcName).string();
}

bool WriteAdditionalInfoDbc(const std::string& outputName, platform::HeldFile* held) {
  if (held != nullptr) held->Close();
  const std::string path = AdditionalInfoDbcPath(outputName);
  // Created exclusively and never through a link: whatever already has the
  // name (a file of the user's, a link planted there) is not ours to
  // overwrite, nor, later, to remove. Locked before the text is written:
  // a sweeper that finds the file still empty takes it for nobody's.
  platform::HeldFile file;
  if (!file.Create(path, 0666)) {
    if (errno == EEXIST) {
      GetTrace().TraceInfo("BLF-Writer: '%s' exists already; left as it is, not written", path.c_str());
    }
    return true;  // the side file is a convenience: its absence stops nothing
  }
  if (!platform::WriteAll(file.Fd(), Text().data(), Text().size())) {
    // A part of the file is of no use to anybody.
    (void)file.Remove();  // gone either way; nothing to report
    return true;
  }
  if (held != nullptr) *held = std::move(file);
  return true;
}

bool RemoveAbandonedAdditionalInfoDbc(const std::string& outputName) {
  const std::string path = AdditionalInfoDbcPath(outputName);
  // Lock first, then look: a live run holds the lock from before its first
  // byte to after the file's removal.
  const int fd = platform::OpenIfUnlocked(path);
  if (fd < 0) return false;
  const bool removed =
      platform::HoldsExactly(fd, Text()) && platform::RemoveIfSame(path, platform::FileIdOfFd(fd));
  (void)platform::CloseFd(fd);  // nothing written: nothing to lose
  if (removed) {
    GetTrace().TraceInfo("BLF-Writer: removed '%s', left by a run that ended without removing it", path.c_str());
  }
  return removed;
}

}  // namespace qlv
