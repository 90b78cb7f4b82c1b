// The script CPU's guest address space: one reserved 4 GiB region in which a
// guest address is the offset. Pages are committed on demand; the CPU treats
// any access to an uncommitted page as a script fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace x86 {

constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kPageShift = 12;
constexpr uint32_t kPageCount = 1u << 20;

// Fixed layout of the address space.
constexpr uint32_t kHeapBase = 0x00010000;     // first allocatable page
constexpr uint32_t kHeapEnd = 0xEFFF0000;     // a gap below the stack catches overflows
constexpr uint32_t kStackBase = 0xF0000000;    // guest stack, grows down from kStackTop
constexpr uint32_t kStackSize = 0x00100000;
constexpr uint32_t kStackTop = kStackBase + kStackSize;
constexpr uint32_t kNativeGateBase = 0xFFF00000;  // one byte per native index
constexpr uint32_t kNativeGateLimit = 0x000F0000;
constexpr uint32_t kReturnGate = 0xFFFFF000;      // return address of host calls

// Page state bytes: reads need a nonzero state, the fast write path needs
// exactly kPageData (kPageCode pages drop their decoded instructions first).
enum : uint8_t { kPageFree = 0, kPageData = 1, kPageCode = 2 };

class GuestMemory {
 public:
  // The process-wide guest space, reserved at first use.
  static GuestMemory& Get();

  uint8_t* Base() const { return base_; }
  bool Valid() const { return base_ != nullptr; }
  uint8_t PageState(uint32_t addr) const { return state_[addr >> kPageShift]; }
  uint8_t* StateTable() { return state_; }

  // Page-granular storage (code storage, large blocks). Committed, zero-filled.
  // 0 when the space is exhausted.
  uint32_t AllocPages(uint32_t bytes);
  void FreePages(uint32_t addr, uint32_t bytes);

  // General blocks; zero-filled. Alloc(0) gives a valid 1-byte block.
  uint32_t Alloc(uint32_t bytes);
  void Free(uint32_t addr);
  uint32_t BlockSize(uint32_t addr) const;

  // True when [addr, addr + size) is committed and does not wrap.
  bool IsCommitted(uint32_t addr, uint32_t size) const;
  // Host pointer to a committed range, or null.
  uint8_t* Ptr(uint32_t addr, uint32_t size) {
    return IsCommitted(addr, size) ? base_ + addr : nullptr;
  }
  bool Read32(uint32_t addr, uint32_t* out) const;
  // Host-side writes keep the decoded-code cache in step.
  bool Write32(uint32_t addr, uint32_t value);
  bool Write(uint32_t addr, const void* src, uint32_t size);
  // A zero-terminated text at addr, bounded by committed memory and maxLen;
  // false when no terminator is found within them.
  bool Text(uint32_t addr, uint32_t maxLen, std::string_view* out) const;

  // Called after host code changed guest bytes directly through Ptr().
  void CodeWritten(uint32_t addr, uint32_t size);

  // Hook of the decoded-instruction cache: drops what it decoded from a page.
  using InvalidateFn = void (*)(uint32_t page);
  void SetInvalidateHook(InvalidateFn fn) { invalidate_ = fn; }
  void MarkCode(uint32_t page);

  // Used by tests: bytes committed through the allocators.
  uint64_t CommittedBytes() const { return committed_; }

 private:
  GuestMemory();
  bool Commit(uint32_t addr, uint32_t bytes);
  void Decommit(uint32_t addr, uint32_t bytes);
  uint32_t TakeRange(uint32_t pages);
  void ReturnRange(uint32_t page, uint32_t pages);

  uint8_t* base_ = nullptr;
  uint8_t* state_ = nullptr;
  InvalidateFn invalidate_ = nullptr;
  uint64_t committed_ = 0;
  std::map<uint32_t, uint32_t> freeRanges_;  // first page -> page count
  // Small blocks: size classes carved from whole pages. The free lists live
  // in host memory: guest code can write freed blocks, never steer these.
  static constexpr int kClassCount = 8;       // 16 .. 2048 bytes
  std::vector<uint32_t> freeList_[kClassCount];
  std::map<uint32_t, uint32_t> blocks_;       // block address -> size (bytes)
};

}  // namespace x86
