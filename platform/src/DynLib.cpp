#include "qlv/platform/DynLib.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "qlv/platform/Process.h"

namespace qlv::platform {

bool DynLib::Load(const std::string& name) {
  // A bare name is looked for beside the program first. RUNPATH "$ORIGIN"
  // does the same, but only for a dlopen called from the program itself: an
  // interposed dlopen (AddressSanitizer's, for one) searches with its own
  // library's paths instead.
  std::string target = name;
  if (name.find('/') == std::string::npos) {
    const std::string folder = PathFolder(ProgramPath());
    std::error_code ec;
    if (!folder.empty() && std::filesystem::is_regular_file(folder + "/" + name, ec)) target = folder + "/" + name;
  }
  dlerror();  // clear a stale message
  errno = 0;
  // RTLD_NOW: a library with unresolved symbols fails here, not at a call.
  void* handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
  const int error = errno;
  if (handle == nullptr) {
    const char* text = dlerror();
    lastError_ = error != 0 ? static_cast<uint32_t>(error) : ENOENT;
    lastErrorText_ = text != nullptr ? text : "";
    return false;
  }
  handle_ = handle;
  lastError_ = 0;
  lastErrorText_.clear();
  return true;
}

void* DynLib::Symbol(const char* name) {
  if (handle_ == nullptr || name == nullptr) {
    lastError_ = ENOENT;
    lastErrorText_ = "library not loaded";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name);
  const char* text = dlerror();
  if (address == nullptr) {
    lastError_ = ENOENT;
    lastErrorText_ = text != nullptr ? text : "symbol is null";
    return nullptr;
  }
  lastError_ = 0;
  lastErrorText_.clear();
  return address;
}

std::string DynLib::Path() const {
  if (handle_ == nullptr) return {};
  link_map* map = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) return {};
  char resolved[PATH_MAX];
  if (realpath(map->l_name, resolved) != nullptr) return resolved;
  return map->l_name;
}

}  // namespace qlv::platform
