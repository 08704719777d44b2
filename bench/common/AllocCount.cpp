// The replaced global operator new and delete behind AllocCount.h: malloc
// and free, with one count per allocation.
#include "AllocCount.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace qlv::bench {
namespace {

// Each operator new below adds one to the calling thread's slot and then takes memory from the C
// heap; the deletes only free, so counts never fall. Counting comes before the allocation, so a
// failed attempt counts too. The totals are meant to be compared before and after a stretch of
// code.
constexpr int kSlots = 64;
struct alignas(64) Slot {
  std::atomic<uint64_t> n{0};
};
Slot g_slots[kSlots];
std::atomic<int> g_nextSlot{0};
// -1 means no slot yet. The constant initializer matters: operator new can run before main, and
// setting this up must not allocate.
thread_local int t_slot = -1;

// Slots are not returned when a thread ends. The first 63 callers get 0 to 62; the 64th draws 63
// and the 65th draws 64, which is clamped to 63.
int ThisSlot() {
  int s = t_slot;
  if (s < 0) s = t_slot = std::min(g_nextSlot.fetch_add(1, std::memory_order_relaxed), kSlots - 1);
  return s;
}

inline void Count() {
  const int s = ThisSlot();
  if (s == kSlots - 1) {
    g_slots[s].n.fetch_add(1, std::memory_order_relaxed);
  } else {
    // With one writer, a separate load and store loses nothing; on the shared slot, two threads
    // could overwrite each other's increment. The atomic type still lets AllocationsTotal read
    // concurrently.
    g_slots[s].n.store(g_slots[s].n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
}

void* Allocate(std::size_t size) {
  Count();
  // malloc(0) may return null, which would look like a failure here.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t align) {
  Count();
  const std::size_t a = static_cast<std::size_t>(align);
  // aligned_alloc wants a multiple of the alignment: 20 bytes at 16 become 35 / 16 * 16 = 32, and
  // 0 bytes become 16.
  if (void* p = std::aligned_alloc(a, (std::max<std::size_t>(size, 1) + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

uint64_t AllocationsTotal() {
  uint64_t sum = 0;
  // Not a snapshot: threads still allocating may or may not be included.
  for (const Slot& s : g_slots) sum += s.n.load(std::memory_order_relaxed);
  return sum;
}

uint64_t AllocationsOnThisThread() { return g_slots[ThisSlot()].n.load(std::memory_order_relaxed); }

}  // namespace qlv::bench

using qlv::bench::Allocate;
using qlv::bench::AllocateAligned;

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // An exception leaving a noexcept function would end the program, so failure becomes null.
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a) { return AllocateAligned(size, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// Memory from aligned_alloc is also released with free, so alignment needs no separate path.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
