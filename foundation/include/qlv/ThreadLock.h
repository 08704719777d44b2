// The system's mutual-exclusion primitive: a recursive lock behind the ILock
// interface, with a name that only serves error messages.
//
// A lock is meant to be initialised (Init) before use. Used before Init or
// after Destroy, Lock/Unlock/TryLock write an error line to the trace log
// (" Error Mutex '<name>' <address>: ...") and still lock as usual, so a
// forgotten Init never leaves shared data unguarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace qlv {

class ILock {
 public:
  virtual int32_t Lock() = 0;
  virtual int32_t Unlock() = 0;
  virtual ~ILock() = default;
  virtual int32_t Init(const char* name) = 0;
  virtual bool TryLock() = 0;
  virtual int32_t Destroy() = 0;
};

class CThreadLock : public ILock {
 public:
  CThreadLock() = default;
  CThreadLock(const CThreadLock&) = delete;
  CThreadLock& operator=(const CThreadLock&) = delete;
  ~CThreadLock() override;

  // Waits while another thread holds the lock; the holder may enter again
  // and must Unlock as often. Always 0.
  int32_t Lock() override;
  // Leaves once. A thread that does not hold the lock changes nothing.
  int32_t Unlock() override;
  // Keeps a copy of the name (null keeps none) and marks the lock
  // initialised. Always 0. Call while no other thread uses the lock.
  int32_t Init(const char* name) override;
  // Enters without waiting when possible; false when another thread holds it.
  bool TryLock() override;
  // Clears the initialised flag and the name. A second call does nothing.
  int32_t Destroy() override;

  bool IsInitialised() const { return initialised_; }
  // The name, or "NULL" when there is none.
  const char* Name() const { return hasName_ ? name_.c_str() : "NULL"; }

  // BasicLockable, for std::lock_guard / std::unique_lock.
  void lock() { Lock(); }
  void unlock() { Unlock(); }

 private:
  void ReportUninitialised(const char* what) const;

  std::recursive_mutex mutex_;
  // Holder and its entry count, so that an Unlock by a thread that does not
  // hold the lock is ignored instead of corrupting the mutex.
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;  // changed only by the holder
  std::string name_;
  bool hasName_ = false;
  bool initialised_ = false;
};

}  // namespace qlv
