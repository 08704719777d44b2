#include "qlv/SdkInfo.h"

#include "qlv/platform/Process.h"

namespace qlv {

SdkInfo SdkInfo::ForProgram(const std::string& programPath) {
  SdkInfo info;
  info.Vendor = "qlv";
  info.Suite = "VM_VARNEL_SUITE";
  info.BuildFolder = "/usr/lib";
  info.BuildTag = "Undefined";
  info.BuildDate = "\"" __DATE__ "\" \"" __TIME__ "\"";
  info.VersionMajor = kSdkVersionMajor;
  info.VersionMinor = kSdkVersionMinor;
  info.VersionPatch = kSdkVersionPatch;
  info.ModuleName = platform::PathStem(programPath);
  info.ModuleDir = platform::PathFolder(programPath);
  return info;
}

const SdkInfo& GetSdkInfo() {
  // Never destroyed: the trace log and the store may read it at exit.
  static const SdkInfo* info = new SdkInfo(SdkInfo::ForProgram(platform::ProgramPath()));
  return *info;
}

}  // namespace qlv
