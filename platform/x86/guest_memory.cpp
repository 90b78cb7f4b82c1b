/*
 * Hands out storage inside a reserved 4 GiB region and keeps one state byte per page that says
 * whether it is free, data or decoded code. Large requests take page ranges from a map of free
 * ranges and commit them; small ones come from size-class lists carved from single pages. Host
 * writes check the state bytes first, then report the change so that instructions decoded from
 * those bytes are dropped. If the reservation fails, base_ stays null, allocations return 0 and
 * the checked accesses return false.
 */
#include "platform/x86/guest_memory.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "platform/x86/x86_internal.h"

namespace x86 {

namespace {
constexpr uint64_t kSpaceBytes = 1ull << 32;
constexpr uint32_t kSmallMax = 2048;

// Smallest class whose blocks hold the request: 16 gives 0, 17 gives 1 (32 bytes), 2048 gives 7.
// Callers stay at or below kSmallMax, which keeps the result inside freeList_.
int SizeClassOf(uint32_t bytes) {
  uint32_t size = 16;
  int cls = 0;
  while (size < bytes) {
    size <<= 1;
    ++cls;
  }
  return cls;
}
uint32_t ClassBytes(int cls) { return 16u << cls; }
}  // namespace

GuestMemory& GuestMemory::Get() {
  static GuestMemory* memory = new GuestMemory();  // lives to process exit
  return *memory;
}

GuestMemory::GuestMemory() {
  void* space = mmap(nullptr, kSpaceBytes, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  void* states = mmap(nullptr, kPageCount, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (space == MAP_FAILED || states == MAP_FAILED) {
    std::fprintf(stderr, "script CPU: cannot reserve the guest address space\n");
    return;
  }
  base_ = static_cast<uint8_t*>(space);
  state_ = static_cast<uint8_t*>(states);
  // Page 0 lies outside the free ranges, which lets TakeRange and AllocPages use 0 for failure.
  freeRanges_[kHeapBase >> kPageShift] = (kHeapEnd - kHeapBase) >> kPageShift;
  Commit(kStackBase, kStackSize);
}

bool GuestMemory::Commit(uint32_t addr, uint32_t bytes) {
  if (!base_ || bytes == 0) return false;
  if (mprotect(base_ + addr, bytes, PROT_READ | PROT_WRITE) != 0) return false;
  for (uint32_t p = addr >> kPageShift, n = 0; n < bytes >> kPageShift; ++p, ++n)
    state_[p] = kPageData;
  committed_ += bytes;
  // An instruction decoded on the page before may have run into these pages
  // while they were uncommitted and been cached as a fetch fault.
  if (invalidate_) invalidate_(addr >> kPageShift);
  return true;
}

void GuestMemory::Decommit(uint32_t addr, uint32_t bytes) {
  ForgetPages();
  for (uint32_t p = addr >> kPageShift, n = 0; n < bytes >> kPageShift; ++p, ++n) {
    if (state_[p] == kPageCode && invalidate_) invalidate_(p);
    state_[p] = kPageFree;
  }
  madvise(base_ + addr, bytes, MADV_DONTNEED);  // gives zero pages on reuse
  mprotect(base_ + addr, bytes, PROT_NONE);
  committed_ -= bytes;
}

void GuestMemory::MarkCode(uint32_t page) {
  if (state_[page] != kPageData) return;
  state_[page] = kPageCode;
  ForgetPages();  // guest writes to it must now drop its decoded code
}

// First fit from the lowest address. Taking 3 pages from a range of 10 at page 0x10 returns 0x10
// and leaves 7 at 0x13.
uint32_t GuestMemory::TakeRange(uint32_t pages) {
  for (auto it = freeRanges_.begin(); it != freeRanges_.end(); ++it) {
    if (it->second < pages) continue;
    uint32_t first = it->first;
    uint32_t left = it->second - pages;
    freeRanges_.erase(it);
    if (left) freeRanges_[first + pages] = left;
    return first;
  }
  return 0;
}

// Joins the range with free neighbours on both sides. With 2 pages free at 0x10 and 3 at 0x15,
// returning 3 at 0x12 leaves one range of 8 at 0x10.
void GuestMemory::ReturnRange(uint32_t page, uint32_t pages) {
  auto next = freeRanges_.lower_bound(page);
  if (next != freeRanges_.end() && next->first == page + pages) {
    pages += next->second;
    next = freeRanges_.erase(next);
  }
  if (next != freeRanges_.begin()) {
    auto prev = std::prev(next);
    if (prev->first + prev->second == page) {
      prev->second += pages;
      return;
    }
  }
  freeRanges_[page] = pages;
}

uint32_t GuestMemory::AllocPages(uint32_t bytes) {
  if (!base_) return 0;
  // 64-bit arithmetic keeps sizes near 4 GiB from wrapping to a small number. 0 and 1 both round
  // to 4096, 4097 to 8192.
  uint64_t rounded = (uint64_t(bytes ? bytes : 1) + kPageSize - 1) & ~uint64_t(kPageSize - 1);
  if (rounded > kHeapEnd - kHeapBase) return 0;
  uint32_t pages = uint32_t(rounded >> kPageShift);
  uint32_t first = TakeRange(pages);
  if (!first) return 0;
  uint32_t addr = first << kPageShift;
  if (!Commit(addr, pages << kPageShift)) {
    ReturnRange(first, pages);
    return 0;
  }
  return addr;
}

void GuestMemory::FreePages(uint32_t addr, uint32_t bytes) {
  if (!base_ || addr < kHeapBase || (addr & (kPageSize - 1))) return;
  uint64_t rounded = (uint64_t(bytes ? bytes : 1) + kPageSize - 1) & ~uint64_t(kPageSize - 1);
  if (uint64_t(addr) + rounded > kHeapEnd) return;
  Decommit(addr, uint32_t(rounded));
  ReturnRange(addr >> kPageShift, uint32_t(rounded >> kPageShift));
}

uint32_t GuestMemory::Alloc(uint32_t bytes) {
  if (!base_) return 0;
  if (bytes > kSmallMax) {
    uint32_t addr = AllocPages(bytes);
    if (addr) blocks_[addr] = bytes;
    return addr;
  }
  int cls = SizeClassOf(bytes ? bytes : 1);
  uint32_t size = ClassBytes(cls);
  std::vector<uint32_t>& list = freeList_[cls];
  // An empty list takes a fresh page and cuts all of it into blocks of this class. Free puts
  // blocks back on the list, and the page stays committed.
  if (list.empty()) {
    uint32_t page = AllocPages(kPageSize);
    if (!page) return 0;
    // Lowest address last: it is handed out first.
    for (uint32_t off = kPageSize; off >= size; off -= size) list.push_back(page + off - size);
  }
  uint32_t block = list.back();
  list.pop_back();
  // The guest may have written to the block after it was freed, so the zeroing in Free is not
  // enough.
  std::memset(base_ + block, 0, size);
  if (state_[block >> kPageShift] == kPageCode) CodeWritten(block, size);
  blocks_[block] = bytes ? bytes : 1;
  return block;
}

// An address that is not the start of a live block is ignored, which covers 0 and a second Free.
// The recorded size picks the same route Alloc took.
void GuestMemory::Free(uint32_t addr) {
  auto it = blocks_.find(addr);
  if (it == blocks_.end()) return;
  uint32_t bytes = it->second;
  blocks_.erase(it);
  if (bytes > kSmallMax) {
    FreePages(addr, bytes);
    return;
  }
  int cls = SizeClassOf(bytes);
  if (state_[addr >> kPageShift] == kPageCode) CodeWritten(addr, ClassBytes(cls));
  std::memset(base_ + addr, 0, ClassBytes(cls));
  freeList_[cls].push_back(addr);
}

uint32_t GuestMemory::BlockSize(uint32_t addr) const {
  auto it = blocks_.find(addr);
  return it == blocks_.end() ? 0 : it->second;
}

bool GuestMemory::IsCommitted(uint32_t addr, uint32_t size) const {
  if (!base_) return false;
  if (size == 0) return true;
  // A 64-bit end lets a range finish exactly at 4 GiB: one byte at 0xFFFFFFFF passes the next
  // test, two bytes fail it.
  uint64_t end = uint64_t(addr) + size;
  if (end > kSpaceBytes) return false;
  for (uint64_t p = addr >> kPageShift; p <= (end - 1) >> kPageShift; ++p)
    if (!state_[p]) return false;
  return true;
}

bool GuestMemory::Read32(uint32_t addr, uint32_t* out) const {
  if (!IsCommitted(addr, 4)) return false;
  std::memcpy(out, base_ + addr, 4);
  return true;
}

bool GuestMemory::Write32(uint32_t addr, uint32_t value) { return Write(addr, &value, 4); }

bool GuestMemory::Write(uint32_t addr, const void* src, uint32_t size) {
  if (!IsCommitted(addr, size)) return false;
  std::memcpy(base_ + addr, src, size);
  CodeWritten(addr, size);
  return true;
}

// The view points into guest memory and shows later writes to it. The terminator must lie within
// maxLen, so a three-letter text needs a maxLen of at least 4; on failure out is left alone.
bool GuestMemory::Text(uint32_t addr, uint32_t maxLen, std::string_view* out) const {
  if (!base_) return false;
  for (uint32_t n = 0; n < maxLen; ++n) {
    uint64_t a = uint64_t(addr) + n;
    if (a >= kSpaceBytes || !state_[a >> kPageShift]) return false;
    if (base_[a] == 0) {
      *out = std::string_view(reinterpret_cast<const char*>(base_ + addr), n);
      return true;
    }
  }
  return false;
}

void GuestMemory::CodeWritten(uint32_t addr, uint32_t size) {
  if (!base_ || size == 0 || !invalidate_) return;
  uint64_t end = uint64_t(addr) + size;
  if (end > kSpaceBytes) end = kSpaceBytes;
  for (uint64_t p = addr >> kPageShift; p <= (end - 1) >> kPageShift; ++p) {
    if (state_[p] == kPageCode) {
      invalidate_(uint32_t(p));
      // Back to plain data, so further writes cost no invalidation until the page is decoded
      // again.
      state_[p] = kPageData;
    }
  }
}

}  // namespace x86
