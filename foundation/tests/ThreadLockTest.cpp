/*
 * Exercises CThreadLock before Init, after Destroy and under contention. The lock is recursive for
 * its holder, so whether it is held can be tested with TryLock only from another thread. Those
 * helper threads are joined before their result is read, which also keeps the plain bool free of a
 * data race.
 */
#include "qlv/ThreadLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "qlv/Trace.h"

namespace qlv {
namespace {

// Builds the address as bare hex digits without a 0x prefix, the form expected inside the trace
// prefix.
std::string Address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

TEST(ThreadLockTest, UninitialisedLockReportsAndStillLocks) {
  TraceCapture cap;
  CThreadLock lock;
  // The missing Init shows up in the trace alone; the return value is 0 as for a normal lock.
  EXPECT_EQ(lock.Lock(), 0);
  // Still a real lock: another thread cannot enter.
  bool otherGot = true;
  std::thread([&] {
    otherGot = lock.TryLock();
    if (otherGot) lock.Unlock();
  }).join();
  EXPECT_FALSE(otherGot);
  EXPECT_EQ(lock.Unlock(), 0);
  const std::string prefix = " Error Mutex 'NULL' <" + Address(&lock) + ">: ";
  auto lines = cap.Lines();
  // One line each for Lock, the failed TryLock and the final Unlock; the Unlock inside the thread
  // is skipped.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], prefix + "ERROR lock unavailable Critical Section");
  EXPECT_EQ(lines[1], prefix + "ERROR locktry unavailable Critical Section");
  EXPECT_EQ(lines[2], prefix + "ERROR unlock unavailable Critical Section");
}

TEST(ThreadLockTest, TryLockFromOtherThreadFailsHolderReenters) {
  TraceCapture cap;
  CThreadLock lock;
  lock.Init("F-Read_data");
  EXPECT_STREQ(lock.Name(), "F-Read_data");
  lock.Lock();
  EXPECT_TRUE(lock.TryLock());  // re-entry by the holder
  bool other = true;
  std::thread([&] { other = lock.TryLock(); }).join();
  EXPECT_FALSE(other);
  // Lock and the re-entering TryLock each count, so two unlocks are needed before another thread
  // can enter.
  lock.Unlock();
  lock.Unlock();
  std::thread([&] {
    other = lock.TryLock();
    if (other) lock.Unlock();
  }).join();
  EXPECT_TRUE(other);
  EXPECT_TRUE(cap.Lines().empty());
}

TEST(ThreadLockTest, DestroyTwiceThenLockIsReported) {
  TraceCapture cap;
  CThreadLock lock;
  lock.Init("F-Read_tn");
  lock.Destroy();
  lock.Destroy();
  EXPECT_FALSE(lock.IsInitialised());
  EXPECT_STREQ(lock.Name(), "NULL");
  lock.Lock();
  lock.Unlock();
  // Lock and Unlock account for both reports; the repeated Destroy adds none.
  EXPECT_EQ(cap.Count("Error Mutex 'NULL'"), 2u);
}

TEST(ThreadLockTest, UnlockByNonHolderChangesNothing) {
  CThreadLock lock;
  lock.Init("x");
  // Unlocking without holding also returns 0, so the result cannot reveal the mistake.
  EXPECT_EQ(lock.Unlock(), 0);  // never locked
  lock.Lock();
  std::thread([&] { lock.Unlock(); }).join();
  bool other = true;
  std::thread([&] { other = lock.TryLock(); }).join();
  EXPECT_FALSE(other);  // still held by this thread
  lock.Unlock();
}

TEST(ThreadLockTest, SerialisesThreads) {
  CThreadLock lock;
  lock.Init(nullptr);
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        std::lock_guard<CThreadLock> g(lock);
        // The counter is a plain int, so exclusion by the lock is what makes 4 threads times 10000
        // steps reach 40000 without lost updates.
        ++counter;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
}  // namespace qlv
