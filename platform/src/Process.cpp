#include "qlv/platform/Process.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

namespace qlv::platform {

std::string ProgramPath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string PathFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string PathFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string PathStem(const std::string& path) {
  std::string name = PathFileName(path);
  size_t dot = name.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string AppDataFolder() {
  // An empty APPDATA would put the folder at the file-system root.
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) return appdata;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return state;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state";
}

std::string TempFolder() {
  std::error_code ec;
  std::string t = std::filesystem::temp_directory_path(ec).string();
  if (ec || t.empty()) t = "/tmp";
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

bool MakeFolders(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return std::filesystem::is_directory(path, ec);
}

uint32_t ThreadId() {
  static thread_local uint32_t tid = static_cast<uint32_t>(::syscall(SYS_gettid));
  return tid;
}

uint32_t ProcessId() { return static_cast<uint32_t>(::getpid()); }

namespace {

bool ReadTracerPid() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
  }
  return false;
}

std::mutex& SinkMutex() {
  static std::mutex* m = new std::mutex;  // outlives every static destructor
  return *m;
}
DebugSink& Sink() {
  static DebugSink* s = new DebugSink;
  return *s;
}
std::atomic<bool> gHasSink{false};

}  // namespace

bool IsDebuggerAttached() {
  // Reading /proc on every trace line would be slow; a debugger attached
  // a moment ago shows up within a second.
  static std::atomic<int64_t> checkedAt{INT64_MIN};
  static std::atomic<bool> attached{false};
  int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count();
  int64_t last = checkedAt.load(std::memory_order_relaxed);
  if (last == INT64_MIN || now - last >= 1000) {
    attached.store(ReadTracerPid(), std::memory_order_relaxed);
    checkedAt.store(now, std::memory_order_relaxed);
  }
  return attached.load(std::memory_order_relaxed);
}

void BreakIntoDebugger() {
  if (ReadTracerPid()) ::raise(SIGTRAP);
}

void DebugOutput(const char* text) {
  if (text == nullptr) return;
  if (gHasSink.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    if (Sink()) {
      Sink()(text);
      return;
    }
  }
  if (IsDebuggerAttached()) std::fputs(text, stderr);
}

DebugSink SetDebugOutputSink(DebugSink sink) {
  std::lock_guard<std::mutex> lock(SinkMutex());
  DebugSink old = std::move(Sink());
  Sink() = std::move(sink);
  gHasSink.store(static_cast<bool>(Sink()), std::memory_order_release);
  return old;
}

void ConsoleWrite(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
}

namespace {

// backtrace_symbols gives "binary(mangled+0x12) [0xaddr]"; show the
// demangled name where there is one.
std::string DescribeFrame(const char* symbol) {
  std::string s(symbol);
  size_t open = s.find('(');
  size_t plus = s.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return s;
  std::string mangled = s.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
  if (status != 0 || !demangled) return s;
  return s.substr(0, open + 1) + demangled.get() + s.substr(plus);
}

}  // namespace

std::vector<std::string> CallStack(int skip) {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::vector<std::string> lines;
  std::unique_ptr<char*, void (*)(void*)> symbols(::backtrace_symbols(frames, n), std::free);
  // Frame 0 is this function.
  for (int i = 1 + (skip > 0 ? skip : 0); i < n; ++i) {
    if (symbols) {
      lines.push_back(DescribeFrame(symbols.get()[i]));
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "[%p]", frames[i]);
      lines.emplace_back(buf);
    }
  }
  return lines;
}

}  // namespace qlv::platform
