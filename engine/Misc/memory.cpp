/*
 * Serves the program's memory from the C heap and replaces the global new and delete operators so
 * that they use it too. The blocks come from calloc, malloc, realloc or aligned_alloc, and
 * std::free releases each of them. The Mem functions and the operators add to one shared counter
 * and end the program when the heap is exhausted; AllocZeroed stays outside the counter and
 * reports through the error handler instead.
 */
#include "engine/Misc/memory.h"

#include "engine/Misc/error.h"
#include "platform/system/sys_info.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

[[noreturn]] static void MemOutOfMemory(size_t size) {
  std::fprintf(stderr, "Out of memory allocating %zu bytes\n", size);
  std::fflush(stderr);
  std::abort();
}

// Constant-initialized, so allocations made by constructors of other static objects are counted
// correctly. Relaxed order is enough, because no other data is published through the counter.
static std::atomic<uint64_t> g_MemAllocations{0};
static constexpr size_t kPrefaultSize = 256u << 10;

uint64_t MemAllocationCount() { return g_MemAllocations.load(std::memory_order_relaxed); }

void* MemAlloc(size_t size) {
  g_MemAllocations.fetch_add(1, std::memory_order_relaxed);
  // A request for 0 bytes becomes 1, since calloc may answer 0 with null, which the next line
  // would take for an exhausted heap.
  void* block = std::calloc(size ? size : 1, 1);
  if (!block) MemOutOfMemory(size);
  return block;
}

void MemFree(void* block) { std::free(block); }

void* MemResizeUncleared(void* block, size_t size) {
  g_MemAllocations.fetch_add(1, std::memory_order_relaxed);
  // The old pointer must not be used afterwards, as the block may have moved. Size 0 is raised to
  // 1 because realloc to 0 may free the block.
  void* resized = std::realloc(block, size ? size : 1);
  if (!resized) MemOutOfMemory(size);
  return resized;
}

void* MemAllocUncleared(size_t size) {
  g_MemAllocations.fetch_add(1, std::memory_order_relaxed);
  void* block = std::malloc(size ? size : 1);
  if (!block) MemOutOfMemory(size);
  // The block is written whole next: a large one gets its fresh pages in one
  // call, not one fault each.
  if (size >= kPrefaultSize) SysPrefaultPages(block, size);
  return block;
}

void* AllocZeroed(int size, int line, const char* file) {
  (void)line;
  (void)file;
  if (size < 1) return nullptr;
  // The cast comes before the + 1, so the largest int does not overflow; size 100 gets 101 bytes.
  void* block = std::calloc(static_cast<size_t>(size) + 1, 1);
  if (!block) {
    // Reported as the helper's own place, without a message.
    SetErrorLine(191);
    SetErrorFile("..\\..\\Misc\\misc");
    // If the handler returns, the caller receives null.
    CurrentErrorHandler()(nullptr);
  }
  return block;
}

void SafeFree(void* block) {
  if (block) std::free(block);
}

// --- global allocation operators --------------------------------------------

static void* MemAllocAligned(size_t size, std::align_val_t align) {
  g_MemAllocations.fetch_add(1, std::memory_order_relaxed);
  size_t a = static_cast<size_t>(align);
  if (a < sizeof(void*)) a = sizeof(void*);
  // Rounds up to a multiple of the alignment, as aligned_alloc may require: 100 bytes at 64 become
  // 128. A size near the maximum wraps to a small value, which the comparison with size below
  // catches.
  size_t rounded = (size + a - 1) / a * a;
  if (rounded == 0) rounded = a;
  if (rounded < size) MemOutOfMemory(size);
  void* block = std::aligned_alloc(a, rounded);
  if (!block) MemOutOfMemory(size);
  // aligned_alloc does not clear, so the zero fill is done here.
  std::memset(block, 0, rounded);
  return block;
}

void* operator new(size_t size) { return MemAlloc(size); }
void* operator new[](size_t size) { return MemAlloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return MemAlloc(size); }
void* operator new(size_t size, std::align_val_t align) { return MemAllocAligned(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return MemAllocAligned(size, align); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return MemAllocAligned(size, align);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return MemAllocAligned(size, align);
}

// One std::free fits plain, array and aligned forms alike, so the size and alignment arguments are
// ignored.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
