// The process-wide trace log.
//
// Every part of the system writes through GetTrace(): levelled lines (written
// only when "Trace.Level" and "Trace.Group" of the configuration store enable
// them), unconditional info, warning and error lines, hex dumps, the call
// stack, and assertion reports (AssertReport), which never stop the program.
// Lines go to "<application-data folder>/qlv/<program>.log" with a time stamp
// and the thread id, and to the debugger output while a debugger is attached.
//
// Every trace call returns normally whatever happens to the log file. A line
// end is always appended to a formatted line, also after a format that ends
// in "\n" (such a format thus yields an empty line after it).
//
// Lifetime: the trace object is created on the first GetTrace() and is never
// destroyed, so objects destroyed at process exit may still trace.
//
// Tests: create a TraceCapture (below) to see the lines; use its SetLevel to
// enable levelled lines for the capture's lifetime. Never read the log file.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qlv/ConfigDB.h"

namespace qlv {

// The abstract trace writer.
class TraceIf {
 public:
  virtual ~TraceIf() = default;
  // Formats one line (cut to 4089 characters), appends "\n" and hands it to
  // Write.
  virtual void LogArgList(const char* format, va_list args) __attribute__((format(printf, 2, 0))) = 0;
  virtual void Write(const char* text) = 0;
  virtual void Flush() = 0;
};

class CXTrace : public TraceIf {
 public:
  void LogArgList(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));
  // The base writer only feeds the capture hook and the debugger output.
  void Write(const char* text) override;
  void Flush() override {}

  // True when a levelled line of this level and group mask would be written:
  // level <= "Trace.Level" and the mask shares a bit with "Trace.Group".
  // Two relaxed atomic loads; callers on hot paths may test it before
  // building arguments.
  static bool LevelEnabled(int32_t level, uint32_t groupMask) {
    const ConfigDB& db = ConfigDBFast();
    return level <= db.GetInt(ConfigDB::kTraceLevel) &&
           (groupMask & static_cast<uint32_t>(db.GetInt(ConfigDB::kTraceGroup))) != 0;
  }

  void TraceLevel(int32_t level, uint32_t groupMask, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  void TraceInfo(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void TraceWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Also counts the error and flushes the log.
  void TraceError(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Hex dump, 16 bytes a row, each row led by the title (null reads as "").
  // At most 130 rows (2080 bytes); a longer block ends with a line naming
  // the bytes not shown. Flushes at the end.
  void Dump(const void* data, uint32_t length, const char* title);
  // The calling thread's call stack as "[DBG] ..." error lines; with a
  // debugger attached it breaks into the debugger instead.
  void ShowCallstack();

  // Number of TraceError calls in this process.
  static uint64_t ErrorCount();
};

// The trace log proper: CXTrace plus the shared log file. The system makes
// exactly one, through GetTrace().
class CXTraceFile : public CXTrace {
 public:
  CXTraceFile();
  // Never runs for the object of GetTrace(); see the lifetime note above.
  ~CXTraceFile() override;
  void Write(const char* text) override;
  void Flush() override;
  // Opens the shared log unless it is open or disabled already: takes a free
  // name, writes the start line and then the lines the configuration store
  // held back. The constructor calls it.
  void Open();
  // Moves the log to its ".log.bak" backup and starts a new file.
  void Rotate();
  // Rotation limit := "Trace.LogfileSize" of the store (units of 1014 bytes).
  void SetLogfileSize();
  // Path of the open log file, empty when the log is closed or disabled.
  static std::string LogPath();
  // Why the log is not open ("'<path>' refused: a symbolic link",
  // "'<path>': Permission denied"); empty while it is open or when no
  // reason is known.
  static std::string LogProblem();
};

// The process-wide trace log; the first call opens it.
CXTrace& GetTrace();

// The assertion report of the whole system: TraceInfo "Assert:'%s' %s:%u".
// The program goes on.
void AssertReport(const char* expression, const char* file, uint32_t line);

// Reports `cond` as an assertion when it is false, with this source position.
#define QLV_ASSERT_REPORT(cond)                                                                    \
  do {                                                                                             \
    if (!(cond)) ::qlv::AssertReport(#cond, __FILE_NAME__, static_cast<uint32_t>(__LINE__));      \
  } while (0)

// Test hook. While a TraceCapture lives it receives every line handed to the
// trace writer (info, warning, error, levelled lines that pass the filter,
// dump rows, the log's own start line), from every thread, whether or not
// the log file is open. Each line is kept with its final "\n" removed:
// TraceInfo("abc") is kept as "abc", TraceInfo("abc\n") as "abc\n".
// Several captures may live at once; each sees every line.
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // Sets "Trace.Level" and "Trace.Group" of the store; the previous values
  // come back when the capture is destroyed.
  void SetLevel(int32_t level, uint32_t groupMask);

  std::vector<std::string> Lines() const;
  bool Contains(std::string_view text) const;  // some line contains `text`
  size_t Count(std::string_view text) const;   // lines that contain `text`
  void Clear();

  // Called by the trace writer.
  void Add(std::string_view text);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  bool levelSet_ = false;
  int32_t savedLevel_ = 0;
  int32_t savedGroup_ = 0;
};

}  // namespace qlv
