// The registry file reader over a fuzzed registry file: keys are opened and
// values queried as the program does it (into a buffer of 260 characters),
// with a buffer too small and without one, for a fixed set of names and for
// the first section and value names the file itself shows.
//
// Input: the registry file (UTF-8 or UTF-16LE text in the export format).
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "qlv/platform/Registry.h"

namespace {

using namespace qlv::platform;

// Up to `count` texts of the input between `open` and `close` (ASCII only,
// so UTF-16 files add nothing here).
std::vector<std::string> Between(const std::string& text, const std::string& open, char close, size_t count) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() < count && (at = text.find(open, at)) != std::string::npos) {
    at += open.size();
    const size_t end = text.find(close, at);
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

void Query(RegKey key, const std::string& name) {
  char buffer[260];
  uint32_t size = sizeof buffer;
  uint32_t type = 0;
  const int32_t r = RegQueryValueEx(key, name.c_str(), nullptr, &type, buffer, &size);
  if (r == kErrorSuccess) {
    // The text and its terminating zero, and nothing beyond the buffer.
    FUZZ_CHECK(size >= 1 && size <= sizeof buffer);
    FUZZ_CHECK(buffer[size - 1] == '\0');
    FUZZ_CHECK(type == kRegSz);
  }
  uint32_t needed = 0;
  const int32_t sized = RegQueryValueEx(key, name.c_str(), nullptr, nullptr, nullptr, &needed);
  if (r == kErrorSuccess || r == kErrorMoreData) FUZZ_CHECK(sized == kErrorSuccess && needed >= 1);
  if (sized == kErrorSuccess && needed > 1) {
    char small[1];
    uint32_t smallSize = sizeof small;
    FUZZ_CHECK(RegQueryValueEx(key, name.c_str(), nullptr, nullptr, small, &smallSize) == kErrorMoreData);
    FUZZ_CHECK(smallSize == needed);
  }
}

void Lookup(const std::string& keyName, const std::vector<std::string>& names) {
  RegKey key = RegKey::kNone;
  if (RegOpenKeyEx(RegKey::kCurrentUser, keyName.c_str(), 0, kKeyQueryValue, &key) != kErrorSuccess) {
    FUZZ_CHECK(key == RegKey::kNone);
    return;
  }
  for (const std::string& name : names) Query(key, name);
  // The key again, relative to itself.
  RegKey again = RegKey::kNone;
  if (RegOpenKeyEx(key, "", 0, kKeyRead, &again) == kErrorSuccess) FUZZ_CHECK(RegCloseKey(again) == kErrorSuccess);
  FUZZ_CHECK(RegCloseKey(key) == kErrorSuccess);
  FUZZ_CHECK(RegCloseKey(key) == kErrorInvalidHandle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)qlv::fuzz::Scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qlv::fuzz::WriteFile(qlv::fuzz::Scratch() / "registry.reg", data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names = {"ExportPath", "Language", "", "x"};
  for (const std::string& n : Between(text, "\"", '"', 4)) names.push_back(n);
  std::vector<std::string> keys = {"Software\\Kestrova\\7.0\\VarnelConverter", "Software", "Software\\"};
  for (const std::string& k : Between(text, "[HKEY_CURRENT_USER\\", ']', 3)) keys.push_back(k);
  for (const std::string& key : keys) Lookup(key, names);
  return 0;
}
