// Facts about the running program and the SDK it was built with. Built once
// on the first GetSdkInfo(), never changed, readable from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace qlv {

struct SdkInfo {
  std::string ModuleName;  // program file name without folder and last extension
  std::string ModuleDir;   // program folder, no trailing '/' (except "/")
  std::string DllPath;     // SDK library folder: empty, the SDK is part of the program
  std::string DllName;     // SDK library name: empty
  std::string Vendor;
  std::string Suite;
  std::string BuildFolder;
  std::string BuildTag;
  std::string BuildDate;  // "\"<date>\" \"<time>\"" of the build, e.g. "Feb 22 2018" "00:22:06"
  uint32_t VersionMajor = 0;
  uint32_t VersionMinor = 0;
  uint32_t VersionPatch = 0;

  // The record for a program file at `programPath` (the fixed texts, the
  // version and the name and folder parts of the path).
  static SdkInfo ForProgram(const std::string& programPath);
};

// The SDK version, printed as "2.4.4" or as the numbers 2, 4 and 4.
constexpr uint32_t kSdkVersionMajor = 2;
constexpr uint32_t kSdkVersionMinor = 4;
constexpr uint32_t kSdkVersionPatch = 4;
constexpr const char* kSdkVersionText = "2.4.4";

// The record of this process, built from /proc/self/exe on first use.
const SdkInfo& GetSdkInfo();

}  // namespace qlv
