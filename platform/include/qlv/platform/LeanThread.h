// A joinable thread that is started without a heap allocation. Header-only,
// for the BLF library, which links nothing of the platform layer.
//
// std::thread hands its callable to the new thread on the heap, and the new
// thread frees it: that first free sets up a malloc arena of the thread's
// own (a 64 MiB address reservation, trimmed, its first pages touched).
// For a worker that never allocates, that is the largest part of its start,
// and a process that writes a short file starts and ends several of them.
#pragma once

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

namespace qlv::platform {

class LeanThread {
 public:
  LeanThread() = default;

  // Runs (object->*Member)() on a new thread; throws std::system_error when
  // the thread cannot be created, as std::thread does. The object must
  // outlive the thread.
  template <auto Member, class T>
  static LeanThread Start(T* object) {
    LeanThread t;
    const int rc = pthread_create(&t.id_, nullptr, &Entry<Member, T>, object);
    if (rc != 0) throw std::system_error(rc, std::generic_category(), "thread start");
    t.joinable_ = true;
    return t;
  }

  LeanThread(LeanThread&& other) noexcept : id_(other.id_), joinable_(std::exchange(other.joinable_, false)) {}
  LeanThread& operator=(LeanThread&& other) noexcept {
    if (joinable_) std::terminate();
    id_ = other.id_;
    joinable_ = std::exchange(other.joinable_, false);
    return *this;
  }
  LeanThread(const LeanThread&) = delete;
  LeanThread& operator=(const LeanThread&) = delete;
  // Like std::thread: a thread never joined ends the process.
  ~LeanThread() {
    if (joinable_) std::terminate();
  }

  bool joinable() const { return joinable_; }
  void join() {
    if (!joinable_) return;
    pthread_join(id_, nullptr);
    joinable_ = false;
  }

 private:
  // noexcept: an exception leaving the thread ends the process, as with
  // std::thread.
  template <auto Member, class T>
  static void* Entry(void* object) noexcept {
    (static_cast<T*>(object)->*Member)();
    return nullptr;
  }

  pthread_t id_{};
  bool joinable_ = false;
};

}  // namespace qlv::platform
