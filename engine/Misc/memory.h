// The program-wide allocator. Every block it hands out is zero-filled, and the
// global allocation operators forward to it, so fresh objects and container
// storage read as zero; only MemAllocUncleared (storage a read fills whole)
// is not cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// Zero-filled block from the C heap. Never returns null: an exhausted heap
// ends the program.
void* MemAlloc(size_t size);
// Releases a block from MemAlloc; null does nothing.
void MemFree(void* block);
// A block left as the C heap gives it (not cleared), for storage the caller
// fills whole before it is read (the destination of a bulk read). A large
// block's pages are made resident at once (they are all written next).
// Counted as MemAlloc's; freed with MemFree. Never returns null.
void* MemAllocUncleared(size_t size);
// Resizes a block from MemAlloc or MemAllocUncleared, in place where the heap
// has room behind it; the first min(old, size) bytes are kept and the rest is
// not cleared. Counted as MemAlloc's; never returns null.
void* MemResizeUncleared(void* block, size_t size);

// Container storage from MemAllocUncleared whose elements, resized in
// without a value, are left unset when their type is trivial (plain
// integers): a container filled by a read is not cleared first. Any other
// construction is as std::allocator's. For containers sized to what they
// hold (reserved, resized or assigned, not grown by doubling).
template <class T>
struct CUnclearedAllocator {
  using value_type = T;
  CUnclearedAllocator() = default;
  template <class U>
  CUnclearedAllocator(const CUnclearedAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(MemAllocUncleared(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { MemFree(p); }
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }
  template <class U>
  bool operator==(const CUnclearedAllocator<U>&) const noexcept {
    return true;
  }
};
// Blocks MemAlloc and the aligned operators handed out since the start (a
// process figure: tests measure allocations with it).
uint64_t MemAllocationCount();

// C-style helper for large buffers: size + 1 zeroed bytes (a spare terminator
// behind the requested size), or null when size < 1 or the heap has no room
// (reported through the current error handler). The caller's line and file
// are not used.
void* AllocZeroed(int size, int line, const char* file);
// Frees a block when the pointer is not null.
void SafeFree(void* block);
