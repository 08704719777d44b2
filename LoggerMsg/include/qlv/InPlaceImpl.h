// InPlaceImpl: storage for a reader's private implementation object inside
// the reader itself.
//
// Readers are built on the dispatcher's stack for every message, so the
// common ones must not allocate. A reader that chooses one of several
// implementation classes at run time keeps it here: the object is built into
// a fixed buffer by Emplace and destroyed by Reset or with the holder. The
// implementation classes may stay private to the reader's source file; their
// size is checked against the buffer where they are emplaced.
//
// Not copyable or movable: the held pointer points into the holder.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace qlv::Msg {

template <typename Base, std::size_t Size>
class InPlaceImpl {
 public:
  InPlaceImpl() = default;
  ~InPlaceImpl() { Reset(); }

  InPlaceImpl(const InPlaceImpl&) = delete;
  InPlaceImpl& operator=(const InPlaceImpl&) = delete;

  // Destroys the held object, if any, and builds a T in its place.
  template <typename T, typename... Args>
  T* Emplace(Args&&... args) {
    static_assert(std::is_base_of_v<Base, T>, "T must derive from the implementation base");
    static_assert(sizeof(T) <= Size, "implementation does not fit the reader's buffer");
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned implementation");
    Reset();
    T* obj = ::new (static_cast<void*>(buffer_)) T(std::forward<Args>(args)...);
    ptr_ = obj;
    return obj;
  }

  // REQUIRES: Base has a virtual destructor (the held object may be derived).
  void Reset() {
    if (ptr_ != nullptr) {
      ptr_->~Base();
      ptr_ = nullptr;
    }
  }

  Base* Get() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  Base* operator->() const { return ptr_; }

 private:
  alignas(std::max_align_t) unsigned char buffer_[Size];
  Base* ptr_ = nullptr;
};

}  // namespace qlv::Msg
