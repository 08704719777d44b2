#include "qlv/TraceLogFile.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "qlv/SdkInfo.h"
#include "qlv/platform/AppendFile.h"
#include "qlv/platform/Process.h"
#include "qlv/platform/Time.h"

namespace qlv {

TraceLogFile::TraceLogFile() { lock_.Init(nullptr); }

TraceLogFile::~TraceLogFile() { Close(); }

bool TraceLogFile::Open(const std::string& folder, const std::string& programBase, int32_t limit,
                        const std::string& dllPath) {
  std::lock_guard<CThreadLock> guard(lock_);
  if (file_ != nullptr) return true;
  if (disabled_) return false;  // for the rest of the run; problem_ says why
  byteCount_ = 0;
  folder_ = folder;
  dllPath_ = dllPath;
  // The lock files live in the log folder, so it is made first; a failure
  // shows up when the lock file or the log cannot be created.
  platform::MakeFolders(folder_);

  std::string candidate = programBase;
  for (int n = 1;;) {
    std::string eventName = "QLV-LogFile_" + candidate;
    int error = 0;
    platform::LockFile::Result r = event_.TryAcquire(folder_ + "/" + eventName, &error);
    if (r == platform::LockFile::kError) {
      platform::ConsoleWrite("Error %d Creating LogFile-Event '%s'. Try Using Logfile '%s.log'\n", error,
                             eventName.c_str(), candidate.c_str());
      break;
    }
    if (r == platform::LockFile::kAcquired) break;
    // In use by a running program: try the next number.
    candidate = programBase + "_" + std::to_string(n + 1);
    if (n > kMaxNameNumber - 1) {
      platform::ConsoleWrite("No free Logfile-Name found. Disabled Logfile!\n");
      disabled_ = true;
      break;
    }
    ++n;
  }
  baseName_ = candidate;
  limit_ = limit;
  logPath_ = folder_ + "/" + baseName_ + ".log";
  backupPath_ = logPath_ + ".bak";
  if (disabled_) {
    problem_ = "no free log file name in '" + folder_ + "'";
    return false;
  }
  if (!platform::MakeFolders(folder_)) {
    problem_ = "'" + folder_ + "': the folder cannot be created";
    return false;
  }
  return OpenLog();
}

bool TraceLogFile::OpenLog() {
  std::string reason;
  bool refused = false;
  file_ = platform::OpenAppendFile(logPath_, &reason, &refused);
  if (file_ != nullptr) {
    problem_.clear();
    return true;
  }
  if (!refused) {
    problem_ = "'" + logPath_ + "': " + reason;
    return false;
  }
  // Appending would write wherever the name leads: the log stays off for
  // the rest of the run, and the console says so once.
  problem_ = "'" + logPath_ + "' refused: " + reason;
  disabled_ = true;
  platform::ConsoleWrite("Logfile '%s' refused: %s. Disabled Logfile!\n", logPath_.c_str(), reason.c_str());
  return false;
}

bool TraceLogFile::Write(const char* text) {
  std::lock_guard<CThreadLock> guard(lock_);
  if (file_ == nullptr) return false;
  const int64_t now = platform::NowUnixSeconds();
  if (now != prefixSecond_) {
    std::tm tm{};
    platform::LocalTime(now, &tm);
    std::snprintf(prefixTime_, sizeof prefixTime_, "[%04d.%02d.%02d %02d:%02d:%02d] ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    prefixSecond_ = now;
  }
  // "%07ul": the thread id with at least seven digits, then the letter l.
  char thread[24];
  std::snprintf(thread, sizeof thread, "%07ul ", platform::ThreadId());
  std::fputs(prefixTime_, file_);
  std::fputs(thread, file_);
  std::fputs(text, file_);
  byteCount_ += std::char_traits<char>::length(text) + kLinePrefixBytes;
  if (writeCount_ >= 10) {
    writeCount_ = 0;
    std::fflush(file_);
    // A negative limit never rotates (the limit is widened with its sign).
    if (byteCount_ / kLimitUnit > static_cast<uint64_t>(static_cast<int64_t>(limit_))) Rotate();
  } else {
    ++writeCount_;
  }
  return true;
}

void TraceLogFile::AddBytes(uint64_t n) {
  std::lock_guard<CThreadLock> guard(lock_);
  byteCount_ += n;
}

void TraceLogFile::Flush() {
  std::lock_guard<CThreadLock> guard(lock_);
  if (file_ != nullptr) std::fflush(file_);
}

void TraceLogFile::SetLimit(int32_t limit) {
  std::lock_guard<CThreadLock> guard(lock_);
  limit_ = limit;
}

void TraceLogFile::Rotate() {
  std::lock_guard<CThreadLock> guard(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  // Removing and renaming act on the names themselves, links included;
  // only the new log is opened, as at the start.
  std::remove(backupPath_.c_str());
  std::rename(logPath_.c_str(), backupPath_.c_str());
  byteCount_ = 0;
  if (disabled_ || !OpenLog()) return;  // closed for the rest of the run
  std::fprintf(file_, "Continue --------- (SDK %02d.%02d.%02d Build %s %s) --------- \n", kSdkVersionMajor,
               kSdkVersionMinor, kSdkVersionPatch, __DATE__, __TIME__);
  std::fprintf(file_, "------------------ DLL-Path:%s \n", dllPath_.c_str());
  byteCount_ = kContinueBytes;
}

void TraceLogFile::Close() {
  std::lock_guard<CThreadLock> guard(lock_);
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  byteCount_ = 0;
  int error = 0;
  if (!event_.Release(&error)) platform::ConsoleWrite("Error %d cloing Handle\n", error);
}

bool TraceLogFile::IsOpen() const {
  std::lock_guard<CThreadLock> guard(const_cast<CThreadLock&>(lock_));
  return file_ != nullptr;
}

std::string TraceLogFile::Problem() const {
  std::lock_guard<CThreadLock> guard(const_cast<CThreadLock&>(lock_));
  return problem_;
}

std::string TraceLogFile::BaseName() const {
  std::lock_guard<CThreadLock> guard(const_cast<CThreadLock&>(lock_));
  return baseName_;
}

std::string TraceLogFile::LogPath() const {
  std::lock_guard<CThreadLock> guard(const_cast<CThreadLock&>(lock_));
  return logPath_;
}

std::string TraceLogFile::BackupPath() const {
  std::lock_guard<CThreadLock> guard(const_cast<CThreadLock&>(lock_));
  return backupPath_;
}

uint64_t TraceLogFile::ByteCount() const {
  std::lock_guard<CThreadLock> guard(const_cast<CThreadLock&>(lock_));
  return byteCount_;
}

}  // namespace qlv
