// Process-level services: program path, folders, thread id, console and
// debugger output, call stack.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qlv::platform {

// Full path of the running program (/proc/self/exe); empty if unknown.
std::string ProgramPath();
// Folder part of a path without the trailing '/' ("/" for the root, "" when
// there is no '/'); file name part; file name without its last extension.
std::string PathFolder(const std::string& path);
std::string PathFileName(const std::string& path);
std::string PathStem(const std::string& path);

// The application-data folder: $APPDATA when set and not empty, else
// ${XDG_STATE_HOME:-$HOME/.local/state}.
std::string AppDataFolder();
// std::filesystem::temp_directory_path() (honours TMPDIR), no trailing '/'.
std::string TempFolder();
// Creates a folder and its parents; true when it exists afterwards.
bool MakeFolders(const std::string& path);

// Kernel id of the calling thread.
uint32_t ThreadId();
// Id of this process.
uint32_t ProcessId();

// True while a debugger (a tracer) is attached: TracerPid in
// /proc/self/status. Cached for a short while, so cheap to call per line.
bool IsDebuggerAttached();
// Stops in the attached debugger; does nothing when none is attached.
void BreakIntoDebugger();

// Debugger output: the text goes to standard error while a debugger is
// attached, else nowhere. A sink set for tests receives every text instead,
// attached or not. Returns the previous sink (empty: the default).
using DebugSink = std::function<void(const char*)>;
void DebugOutput(const char* text);
DebugSink SetDebugOutputSink(DebugSink sink);

// Console messages of the system's own machinery (standard error).
void ConsoleWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The calling thread's call stack, one demangled frame a line, innermost
// first; `skip` frames of the caller's own are left out.
std::vector<std::string> CallStack(int skip = 0);

}  // namespace qlv::platform
