#include "qlv/AdditionalInfoDbc.h"

#include <cerrno>
#include <filesystem>

#include "qlv/Trace.h"
#include "qlv/platform/Files.h"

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

}  // namespace

std::string AdditionalInfoDbcPath(const std::string& outputName) {
  // A name without a folder keeps the side file in the current directory,
  // where the output itself goes.
  const std::filesystem::path folder = std::filesystem::path(outputName).parent_path();
  return (folder / kAdditionalInfoDbcName).string();
}

bool WriteAdditionalInfoDbc(const std::string& outputName, platform::FileId* created) {
  if (created != nullptr) *created = {};
  const std::string path = AdditionalInfoDbcPath(outputName);
  // Created exclusively and never through a link: whatever already has the
  // name (a file of the user's, a link planted there) is not ours to
  // overwrite, nor, later, to remove.
  std::string reason;
  const int fd = platform::CreateFileExclusive(path, 0666, &reason);
  if (fd < 0) {
    if (errno == EEXIST) {
      GetTrace().TraceInfo("BLF-Writer: '%s' exists already; left as it is, not written", path.c_str());
    }
    return true;  // the side file is a convenience: its absence stops nothing
  }
  const platform::FileId id = platform::FileIdOfFd(fd);
  std::string text;
  for (const char* line : kLines) (text += line) += '\n';
  const bool written = platform::WriteAll(fd, text.data(), text.size());
  const bool closed = platform::CloseFd(fd);
  if (!written || !closed) {
    // A part of the file is of no use to anybody.
    (void)platform::RemoveIfSame(path, id);  // gone either way; nothing to report
    return true;
  }
  if (created != nullptr) *created = id;
  return true;
}

bool RemoveAdditionalInfoDbc(const std::string& outputName, const platform::FileId& created) {
  return platform::RemoveIfSame(AdditionalInfoDbcPath(outputName), created);
}

}  // namespace qlv
