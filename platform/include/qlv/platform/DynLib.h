// Shared libraries loaded at run time (dlopen / dlsym).
//
// A library once loaded stays loaded until the process ends: there is no
// unload, so function pointers taken from it never dangle. A DynLib is a
// small value (the loader's handle); copies refer to the same library.
// Thread safety: the loader itself is thread-safe; one DynLib object must
// not be loaded from two threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace qlv::platform {

class DynLib {
 public:
  DynLib() = default;

  // Loads `name`. A name without '/' is taken from the program's folder
  // when a file of that name is there, else searched the way the dynamic
  // linker searches (the program's RUNPATH, then the system folders); a name
  // with '/' is taken as a path. False on failure, with LastError (the system error number,
  // ENOENT when the loader gives none) and LastErrorText (the loader's text).
  bool Load(const std::string& name);
  bool IsLoaded() const { return handle_ != nullptr; }

  // Address of an exported symbol; null when the library has no such
  // symbol or is not loaded (LastError then ENOENT, LastErrorText the
  // loader's text).
  void* Symbol(const char* name);

  // Full path of the loaded library file; empty when not loaded or unknown.
  std::string Path() const;

  uint32_t LastError() const { return lastError_; }
  const std::string& LastErrorText() const { return lastErrorText_; }

 private:
  void* handle_ = nullptr;
  uint32_t lastError_ = 0;
  std::string lastErrorText_;
};

}  // namespace qlv::platform
