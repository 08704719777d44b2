/*
 * Loads the BLF library at run time and fills one process-wide table with its entry points.
 * BindBinlog takes the lock, loads the library, has its version read and looks up each name
 * through BindOne, which puts the address or null into the table that Binlog hands out. The names
 * to hide and the library to load live in the same static object, so a test hook steers the next
 * bind by changing them and clearing the table. A bound BLCreateFile marks the work as done.
 */
#include "qlv/BinlogBinding.h"

#include <algorithm>
#include <mutex>

#include "qlv/Trace.h"
#include "qlv/platform/DynLib.h"

namespace qlv {
namespace {

// The mutex is not recursive: ReadFileVersion and BindOne run while BindBinlog holds it, so they
// must not call the locking functions below.
struct Binding {
  std::mutex mutex;
  BinlogFunctions functions;
  std::string fileVersion;
  std::string libraryName = kBinlogLibraryName;
  std::vector<std::string> missing;  // test hook
};

Binding& State() {
  static Binding binding;
  return binding;
}

// Reads the version the library reports about itself, the counterpart of a
// DLL's "FileVersion" resource. The texts name the Windows calls whose role
// each step plays.
std::string ReadFileVersion(platform::DynLib& lib, const std::vector<std::string>& missing) {
  const std::string path = lib.Path();
  if (path.empty()) {
    GetTrace().TraceError("Error %ld by ::GetModuleFileName()", static_cast<long>(lib.LastError()));
    return "<unknown>";
  }
  using VersionFunction = const char* (*)();
  const char* name = "BLGetFileVersion";
  const bool hidden = std::find(missing.begin(), missing.end(), name) != missing.end();
  auto version = hidden ? nullptr : reinterpret_cast<VersionFunction>(lib.Symbol(name));
  if (version == nullptr) {
    // A hidden name is never looked up, so the loader has no error for it; 2 stands in, as in
    // BindOne.
    GetTrace().TraceError("Error %ld by ::GetFileVersionInfoSize('%s',Hdl)", hidden ? 2L : static_cast<long>(lib.LastError()),
                          path.c_str());
    return "<unknown>";
  }
  const char* text = version();
  if (text == nullptr || *text == '\0') {
    GetTrace().TraceError("Error %ld by ::VerQueryValue()", 0L);
    return "<unknown>";
  }
  GetTrace().TraceInfo("DllInfo'%s' FileVersion=%s", path.c_str(), text);
  return text;
}

// F is deduced from the slot, so the address is cast to exactly the type that the table declares
// for this entry; nothing checks that the library's function really has that signature.
template <typename F>
bool BindOne(platform::DynLib& lib, Binding& b, const char* name, F& slot) {
  void* address = nullptr;
  unsigned long error = 0;
  if (std::find(b.missing.begin(), b.missing.end(), name) == b.missing.end()) {
    address = lib.Symbol(name);
    error = lib.LastError();
  } else {
    error = 2;  // simulated: as the loader reports a name it does not find
  }
  if (address == nullptr) {
    GetTrace().TraceInfo("Unable to locate Function '%s' in Dll '%s'. Error %lu", name, b.libraryName.c_str(), error);
    slot = nullptr;
    return false;
  }
  slot = reinterpret_cast<F>(address);
  return true;
}

}  // namespace

bool BindBinlog() {
  Binding& b = State();
  std::lock_guard lock(b.mutex);
  // Only this one pointer is tested. While BLCreateFile itself is missing, each call loads and
  // looks up everything again.
  if (b.functions.BLCreateFile != nullptr) return true;
  platform::DynLib lib;
  if (!lib.Load(b.libraryName)) {
    GetTrace().TraceInfo("Unable to load Dll '%s'. Error %hu", b.libraryName.c_str(),
                         static_cast<unsigned short>(lib.LastError()));
    return false;
  }
  // Set only after the load succeeded, so a failed load keeps the former text.
  b.fileVersion = "<unknown>";
  b.fileVersion = ReadFileVersion(lib, b.missing);
  BinlogFunctions& f = b.functions;
  bool ok = true;
  // Every name is tried, so one missing name does not hide the others.
  ok = BindOne(lib, b, "BLCreateFile", f.BLCreateFile) && ok;
  // BindOne stands left of &&: as `ok && BindOne(...)`, the first miss would skip the lookups
  // after it.
  ok = BindOne(lib, b, "BLCloseHandle", f.BLCloseHandle) && ok;
  ok = BindOne(lib, b, "BLWriteObject", f.BLWriteObject) && ok;
  ok = BindOne(lib, b, "BLPeekObject", f.BLPeekObject) && ok;
  ok = BindOne(lib, b, "BLSkipObject", f.BLSkipObject) && ok;
  ok = BindOne(lib, b, "BLReadObject", f.BLReadObject) && ok;
  ok = BindOne(lib, b, "BLFreeObject", f.BLFreeObject) && ok;
  ok = BindOne(lib, b, "BLSetApplication", f.BLSetApplication) && ok;
  ok = BindOne(lib, b, "BLSetWriteOptions", f.BLSetWriteOptions) && ok;
  ok = BindOne(lib, b, "BLSetMeasurementStartTime", f.BLSetMeasurementStartTime) && ok;
  ok = BindOne(lib, b, "BLGetFileStatistics", f.BLGetFileStatistics) && ok;
  ok = BindOne(lib, b, "BLGetFileStatisticsEx", f.BLGetFileStatisticsEx) && ok;
  ok = BindOne(lib, b, "BLFlushFileBuffers", f.BLFlushFileBuffers) && ok;
  // Later additions: their callers do without them.
  (void)BindOne(lib, b, "BLCloseHandleEx", f.BLCloseHandleEx);
  (void)BindOne(lib, b, "BLIsOwnFileHead", f.BLIsOwnFileHead);
  return ok;
}

// Gives the live table, not a copy, and takes no lock: a reference kept across a test hook sees
// the pointers go back to null.
const BinlogFunctions& Binlog() { return State().functions; }

std::string GetBinlogFileVersion() {
  Binding& b = State();
  std::lock_guard lock(b.mutex);
  return b.fileVersion;
}

namespace binlog_binding_test {

// Clearing the table is what makes the next BindBinlog load again; the version text of an earlier
// load stays until Reset or the next load.
void SetLibraryName(const std::string& name) {
  Binding& b = State();
  std::lock_guard lock(b.mutex);
  b.libraryName = name.empty() ? kBinlogLibraryName : name;
  b.functions = {};
}

void SetMissingEntryPoints(const std::vector<std::string>& names) {
  Binding& b = State();
  std::lock_guard lock(b.mutex);
  b.missing = names;
  b.functions = {};
}

void Reset() {
  Binding& b = State();
  std::lock_guard lock(b.mutex);
  b.libraryName = kBinlogLibraryName;
  b.missing.clear();
  b.functions = {};
  b.fileVersion.clear();
}

}  // namespace binlog_binding_test
}  // namespace qlv
