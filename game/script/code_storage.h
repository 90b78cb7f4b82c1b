// Storage for module machine code. Code lives in guest memory of the script
// CPU: whole guest pages when they can be had ("virtual" storage), else the
// guest block heap; every holder remembers which so it is given back there.
#pragma once

#include <cstdint>
#include <vector>

// Storage is a guest address; 0 means none.
uint32_t AllocateCodeStorage(uint32_t size, int32_t* isVirtual, uint32_t* allocatedSize);
void FreeCodeStorage(uint32_t storage, int32_t isVirtual, uint32_t allocatedSize);

// Host view of guest code bytes (null for no storage).
uint8_t* CodeStorageBytes(uint32_t storage, uint32_t size);

// Test hooks: make the page allocator or both allocators refuse.
void SetCodeStorageFailure(bool refusePages, bool refuseHeap);

class CRefCounted;

// A growable code holder: the code buffer of a module image.
class CCodeBuffer {
 public:
  CCodeBuffer() = default;
  ~CCodeBuffer();
  CCodeBuffer(const CCodeBuffer&) = delete;
  CCodeBuffer& operator=(const CCodeBuffer&) = delete;

  // Makes room for n more bytes (zeroed) and returns the old used size, or -1
  // when no storage can be had.
  int32_t Grow(uint32_t n);
  int Emit8(uint8_t v);
  int Emit16(uint16_t v);
  int Emit32(uint32_t v);
  int EmitBytes(const uint8_t* bytes, uint32_t n);
  // Replaces the contents with n bytes (the module reader's code table).
  bool Assign(const uint8_t* bytes, uint32_t n);
  void Clear();

  uint8_t* Bytes() { return CodeStorageBytes(m_Storage, m_Used); }
  const uint8_t* Bytes() const { return CodeStorageBytes(m_Storage, m_Used); }
  uint32_t Address() const { return m_Storage; }
  int32_t Size() const { return m_Used; }
  int32_t Capacity() const { return m_Capacity; }
  uint32_t AllocatedSize() const { return m_AllocatedSize; }
  int32_t IsVirtual() const { return m_IsVirtual; }
  void SetGrowStep(int32_t step) { m_GrowStep = step; }
  // Tells the script CPU that bytes in [offset, offset + n) changed.
  void Touched(uint32_t offset, uint32_t n);

  // Lists that only the code generator fills.
  std::vector<int32_t> m_RelocatedFields;
  struct JumpFixup {
    int32_t position;
    CRefCounted* target;  // counted reference to the target function
  };
  std::vector<JumpFixup> m_JumpFixups;

 private:
  uint32_t m_Storage = 0;
  int32_t m_IsVirtual = 0;
  uint32_t m_AllocatedSize = 0;
  int32_t m_Used = 0;
  int32_t m_Capacity = 0;
  int32_t m_GrowStep = 4096;
};
