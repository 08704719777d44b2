/*
 * Wraps a mutex with an owner id and a hold count, so that Unlock from a thread that does not hold
 * it does nothing. Init and Destroy change only the name and the initialised flag, never the
 * mutex.
 */
#include "qlv/ThreadLock.h"

#include <cinttypes>

#include "qlv/Trace.h"

namespace qlv {

CThreadLock::~CThreadLock() { Destroy(); }

void CThreadLock::ReportUninitialised(const char* what) const {
  GetTrace().TraceError(" Error Mutex '%s' <%" PRIxPTR ">: %s", Name(), reinterpret_cast<uintptr_t>(this), what);
}

int32_t CThreadLock::Init(const char* name) {
  hasName_ = name != nullptr;
  name_ = name ? name : "";
  initialised_ = true;
  return 0;
}

// Used before Init the lock is reported, and it still locks: the mutex
// exists for the whole life of the object, so callers stay serialised.
int32_t CThreadLock::Lock() {
  if (!initialised_) ReportUninitialised("ERROR lock unavailable Critical Section");
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
  return 0;
}

int32_t CThreadLock::Unlock() {
  if (!initialised_) ReportUninitialised("ERROR unlock unavailable Critical Section");
  // Relaxed order is enough: a thread's id is stored only by that thread, so no other thread can
  // make this test match.
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) return 0;
  // Must come before the mutex is released, since the next holder may write owner_ and depth_ at
  // once. After two Locks the first Unlock leaves depth 1 and the owner in place.
  if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
  return 0;
}

bool CThreadLock::TryLock() {
  if (!initialised_) ReportUninitialised("ERROR locktry unavailable Critical Section");
  if (!mutex_.try_lock()) return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
  return true;
}

int32_t CThreadLock::Destroy() {
  initialised_ = false;
  hasName_ = false;
  name_.clear();
  name_.shrink_to_fit();
  return 0;
}

}  // namespace qlv
