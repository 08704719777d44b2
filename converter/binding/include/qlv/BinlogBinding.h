// Run-time binding of the BLF library.
//
// The BLF writer does not link libbinlog.so: BindBinlog loads it (found
// beside the program through its RUNPATH "$ORIGIN"), reads its file version
// and binds the entry points by name, once per process. A failed load is
// retried by the next call; the library stays loaded until the process ends.
// An entry point that could not be bound stays null and must never be
// called, so callers test the pointer (BinlogFunctions) before each call.
//
// Thread safety: BindBinlog and the test hooks serialise among themselves.
// The pointers in Binlog() are set inside BindBinlog and not changed
// afterwards (until a test hook resets them); a thread that uses them must
// have seen BindBinlog return, e.g. by being started after it.
#pragma once

#include <string>
#include <vector>

#include "binlog/binlog.h"

namespace qlv {

// The entry points, in the order they are bound.
struct BinlogFunctions {
  BLHANDLE (*BLCreateFile)(const char* fileName, uint32_t desiredAccess) = nullptr;
  int (*BLCloseHandle)(BLHANDLE handle) = nullptr;
  int (*BLWriteObject)(BLHANDLE handle, VBLObjectHeaderBase* base) = nullptr;
  int (*BLPeekObject)(BLHANDLE handle, VBLObjectHeaderBase* base) = nullptr;
  int (*BLSkipObject)(BLHANDLE handle, VBLObjectHeaderBase* base) = nullptr;
  int (*BLReadObject)(BLHANDLE handle, VBLObjectHeaderBase* base) = nullptr;
  int (*BLFreeObject)(BLHANDLE handle, VBLObjectHeaderBase* base) = nullptr;
  int (*BLSetApplication)(BLHANDLE handle, uint8_t appId, uint8_t appMajor, uint8_t appMinor,
                          uint8_t appBuild) = nullptr;
  int (*BLSetWriteOptions)(BLHANDLE handle, uint32_t compression, uint32_t reserved) = nullptr;
  int (*BLSetMeasurementStartTime)(BLHANDLE handle, const SYSTEMTIME* startTime) = nullptr;
  int (*BLGetFileStatistics)(BLHANDLE handle, VBLFileStatistics* statistics) = nullptr;
  int (*BLGetFileStatisticsEx)(BLHANDLE handle, VBLFileStatisticsEx* statistics) = nullptr;
  int (*BLFlushFileBuffers)(BLHANDLE handle, uint32_t flags) = nullptr;
  // Optional: a library without them still binds (see BindBinlog).
  int (*BLCloseHandleEx)(BLHANDLE handle, uint64_t* objectsInFile, int* errorNumber) = nullptr;
  int (*BLIsOwnFileHead)(const void* head, size_t size, uint64_t fileSize) = nullptr;
};

// File name of the library that BindBinlog loads.
inline constexpr const char* kBinlogLibraryName = "libbinlog.so";

// True at once when BLCreateFile is already bound. Otherwise loads the
// library (failure: information "Unable to load Dll '%s'. Error %hu", false),
// reads its file version (GetBinlogFileVersion) and binds the 13 names in
// order; each missing name traces the information "Unable to locate
// Function '%s' in Dll '%s'. Error %lu" and makes the result false. Then
// the optional names (BLCloseHandleEx, BLIsOwnFileHead): a missing
// one is traced alike and stays null, and the result does not change, so
// that an older library still works (its callers fall back).
bool BindBinlog();

// The bound entry points (null where not bound).
const BinlogFunctions& Binlog();

// The library's file version as kept by the last load: "<unknown>" once the
// library is loaded but its version could not be read, empty before any
// load. Traced as "DllInfo'%s' FileVersion=%s" when read.
std::string GetBinlogFileVersion();

// Test hooks: simulate a missing library or missing entry points. Each
// resets the binding, so the next BindBinlog binds again.
namespace binlog_binding_test {
// Library name to load instead of kBinlogLibraryName; empty restores it.
void SetLibraryName(const std::string& name);
// Entry point names to treat as absent from the library.
void SetMissingEntryPoints(const std::vector<std::string>& names);
// Back to the real library with every name; binding forgotten.
void Reset();
}  // namespace binlog_binding_test

}  // namespace qlv
