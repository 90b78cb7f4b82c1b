/*
 * Gives machine code its guest memory and lets CCodeBuffer build code in it piece by piece. The
 * allocation functions return an address together with a page flag and a size, and the three must
 * stay together until FreeCodeStorage, which picks the allocator by the flag. An emit call goes
 * through EmitBytes to Grow, which makes room and moves the storage if needed, then copies the
 * bytes and reports the changed range to the CPU through Touched.
 */
#include "game/script/code_storage.h"

#include <cstring>

#include "engine/Misc/refobject.h"
#include "platform/x86/guest_memory.h"

namespace {
bool g_refusePages = false;
bool g_refuseHeap = false;
}  // namespace

void SetCodeStorageFailure(bool refusePages, bool refuseHeap) {
  g_refusePages = refusePages;
  g_refuseHeap = refuseHeap;
}

uint32_t AllocateCodeStorage(uint32_t size, int32_t* isVirtual, uint32_t* allocatedSize) {
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  uint32_t storage = g_refusePages ? 0 : mem.AllocPages(size);
  *isVirtual = storage ? 1 : 0;
  // The heap is tried only after the pages gave 0, and the flag is already 0 by then, so
  // FreeCodeStorage will use the heap too.
  if (!storage && !g_refuseHeap) storage = mem.Alloc(size);
  *allocatedSize = size;
  return storage;
}

void FreeCodeStorage(uint32_t storage, int32_t isVirtual, uint32_t allocatedSize) {
  if (!storage) return;
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  if (isVirtual) mem.FreePages(storage, allocatedSize);
  else mem.Free(storage);
}

uint8_t* CodeStorageBytes(uint32_t storage, uint32_t size) {
  if (!storage) return nullptr;
  return x86::GuestMemory::Get().Ptr(storage, size ? size : 1);
}

CCodeBuffer::~CCodeBuffer() {
  Clear();
}

// Returns the buffer to its empty state but keeps the grow step. Storage is freed first because
// the call needs the three fields reset below it.
void CCodeBuffer::Clear() {
  FreeCodeStorage(m_Storage, m_IsVirtual, m_AllocatedSize);
  m_Storage = 0;
  m_IsVirtual = 0;
  m_AllocatedSize = 0;
  m_Used = 0;
  m_Capacity = 0;
  m_RelocatedFields.clear();
  for (JumpFixup& fixup : m_JumpFixups)
    if (fixup.target) ReleaseRef(fixup.target);
  m_JumpFixups.clear();
}

// Failure leaves storage and used size as they were, because the fields change only after an
// allocation has succeeded.
int32_t CCodeBuffer::Grow(uint32_t n) {
  // The sum is made in 64 bits so that it cannot wrap, and it must fit the signed 32-bit size
  // fields.
  uint64_t needed64 = uint64_t(uint32_t(m_Used)) + n;
  if (needed64 > 0x7FFFFFFF) return -1;
  int32_t needed = int32_t(needed64);
  x86::GuestMemory& mem = x86::GuestMemory::Get();
  if (!m_Storage) {
    int32_t isVirtual;
    uint32_t allocated;
    uint32_t storage = AllocateCodeStorage(uint32_t(needed), &isVirtual, &allocated);
    if (!storage) return -1;
    std::memset(mem.Ptr(storage, uint32_t(needed)), 0, uint32_t(needed));
    m_Storage = storage;
    m_IsVirtual = isVirtual;
    m_AllocatedSize = allocated;
    m_Capacity = needed;
  } else if (m_Capacity < needed) {
    int32_t step = m_GrowStep;
    // A step of 0 means growth by an eighth of the used size, held between 4 and 1024. With 100
    // bytes used and a capacity of 100, a need of 104 gives 112, while a need of 200 gives exactly
    // 200.
    if (step == 0) {
      step = m_Used / 8;
      step = step < 4 ? 4 : step > 1024 ? 1024 : step;
    }
    int64_t capacity = int64_t(m_Capacity) + step;
    if (capacity < needed) capacity = needed;
    if (capacity > 0x7FFFFFFF) return -1;
    int32_t isVirtual;
    uint32_t allocated;
    uint32_t storage = AllocateCodeStorage(uint32_t(capacity), &isVirtual, &allocated);
    if (!storage) return -1;
    uint8_t* dst = mem.Ptr(storage, uint32_t(capacity));
    std::memcpy(dst, mem.Ptr(m_Storage, uint32_t(m_Used ? m_Used : 1)), uint32_t(m_Used));
    std::memset(dst + m_Used, 0, uint32_t(capacity - m_Used));
    FreeCodeStorage(m_Storage, m_IsVirtual, m_AllocatedSize);
    m_Storage = storage;
    m_IsVirtual = isVirtual;
    m_AllocatedSize = allocated;
    m_Capacity = int32_t(capacity);
  } else {
    // Existing room may still hold code from before Assign set the used size to 0, so it is
    // cleared and reported as changed.
    std::memset(mem.Ptr(m_Storage + uint32_t(m_Used), n ? n : 1), 0, n);
    mem.CodeWritten(m_Storage + uint32_t(m_Used), n);
  }
  int32_t old = m_Used;
  m_Used = needed;
  return old;
}

int CCodeBuffer::EmitBytes(const uint8_t* bytes, uint32_t n) {
  int32_t at = Grow(n);
  if (at < 0) return 0;
  // Bytes() is asked for after Grow because Grow may have moved the storage.
  std::memcpy(Bytes() + at, bytes, n);
  Touched(uint32_t(at), n);
  return int(n);
}

int CCodeBuffer::Emit8(uint8_t v) { return EmitBytes(&v, 1); }
int CCodeBuffer::Emit16(uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  return EmitBytes(b, 2);
}
int CCodeBuffer::Emit32(uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return EmitBytes(b, 4);
}

// Keeps the storage and its capacity and writes from offset 0. If Grow fails, the buffer is left
// with a used size of 0.
bool CCodeBuffer::Assign(const uint8_t* bytes, uint32_t n) {
  m_Used = 0;
  if (n == 0) return true;
  if (Grow(n) < 0) return false;
  std::memcpy(Bytes(), bytes, n);
  Touched(0, n);
  return true;
}

void CCodeBuffer::Touched(uint32_t offset, uint32_t n) {
  if (m_Storage) x86::GuestMemory::Get().CodeWritten(m_Storage + offset, n);
}
