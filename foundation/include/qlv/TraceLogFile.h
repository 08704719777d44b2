// The log file behind the trace log: choosing a free file name, writing
// time-stamped lines, periodic flushing and rotation into a backup file.
//
// GetTrace() owns the one instance of the process; tests may make their own
// over a folder of their own. All members take the object's lock, which is
// recursive, so they may be called from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "qlv/ThreadLock.h"
#include "qlv/platform/LockFile.h"

namespace qlv {

class TraceLogFile {
 public:
  // Bytes counted for each line besides its text (time stamp and thread id).
  static constexpr uint64_t kLinePrefixBytes = 29;
  // Bytes counted for the start line and for the two lines after a rotation.
  static constexpr uint64_t kStartLineBytes = 62;
  static constexpr uint64_t kContinueBytes = 126;
  // The rotation limit counts in units of this many bytes.
  static constexpr uint64_t kLimitUnit = 1014;
  // Candidates tried: the program name, then "_2" .. "_101".
  static constexpr int kMaxNameNumber = 101;

  TraceLogFile();
  TraceLogFile(const TraceLogFile&) = delete;
  TraceLogFile& operator=(const TraceLogFile&) = delete;
  // Closes the file and releases the name.
  ~TraceLogFile();

  // Creates `folder`, takes the first free name among `programBase`,
  // `programBase`_2 .. _101 (a lock file "QLV-LogFile_<name>" in the folder
  // marks a name in use by a running program) and opens "<name>.log" for
  // appending. The problems of the log itself go to the console. Does
  // nothing when a file is open already. True when the file is open.
  // `dllPath` is shown after each rotation.
  //
  // Neither the log, nor its backup, nor the lock file is ever written or
  // created through a link: a log name that is a symbolic link, a second
  // hard link or no regular file is refused ("Logfile '<path>' refused:
  // <what it is>. Disabled Logfile!" on the console) and the log stays
  // closed for the run, which goes on without it.
  bool Open(const std::string& folder, const std::string& programBase, int32_t limit,
            const std::string& dllPath = std::string());
  // Writes "[yyyy.mm.dd hh:mm:ss] <thread>l <text>" (local time). Returns
  // false, writing nothing, when no file is open. Flushes after every 11th
  // line and then rotates when the byte count exceeds the limit.
  bool Write(const char* text);
  // Counts extra bytes (the start line's fixed amount).
  void AddBytes(uint64_t n);
  void Flush();
  void SetLimit(int32_t limit);
  // Moves the log to "<name>.log.bak" and starts a new one with the two
  // continue lines; when the new file cannot be opened (or is refused, as
  // at the start) the log stays closed.
  void Rotate();
  void Close();

  bool IsOpen() const;
  bool IsDisabled() const { return disabled_; }
  // Why the log is not open, for the user ("'<path>' refused: a symbolic
  // link", "'<path>': Permission denied"); empty while it is open or
  // before the first Open.
  std::string Problem() const;
  std::string BaseName() const;
  std::string LogPath() const;
  std::string BackupPath() const;
  uint64_t ByteCount() const;
  CThreadLock& Lock() { return lock_; }

 private:
  // Opens the log at logPath_ for appending; sets problem_ (and disables
  // the log when the name is refused) on failure.
  bool OpenLog();

  CThreadLock lock_;
  std::string folder_;
  std::string baseName_;
  std::string logPath_;
  std::string backupPath_;
  std::string dllPath_;
  std::FILE* file_ = nullptr;
  std::string problem_;
  platform::LockFile event_;
  uint64_t byteCount_ = 0;
  // The line prefix's local time, made once a second (a run that writes
  // many lines formats it once, not per line).
  int64_t prefixSecond_ = -1;
  char prefixTime_[80] = {};
  int32_t limit_ = 1000;
  int32_t writeCount_ = 0;
  bool disabled_ = false;
};

}  // namespace qlv
