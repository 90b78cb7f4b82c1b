// Fixed pools of the frequent small objects: at most 256 blocks of 256
// records, a 16-bit free-index stack per block (freed records are handed out
// first), optional zero-fill. Every pool is on one global list; releasing a
// world or the game's data trims the empty blocks of all of them.
#pragma once

#include <cstdint>

class CObjectPool {
 public:
  static constexpr int32_t kRecordsPerBlock = 256;
  static constexpr int32_t kMaxBlocks = 256;

  CObjectPool(uint32_t recordSize, bool zeroFill);
  virtual ~CObjectPool();
  CObjectPool(const CObjectPool&) = delete;
  CObjectPool& operator=(const CObjectPool&) = delete;

  // Frees every block whose records are all free; the last block in use
  // moves into a freed place.
  virtual void TrimPool();

  // One record, or null when all 256 blocks are full.
  void* Alloc();
  // Gives back a record of this pool; anything else is refused with 0.
  int Free(void* record);
  bool Owns(const void* record) const;

  int32_t GetBlockCount() const { return m_nBlocks; }
  int32_t GetFreeCount(int32_t block) const { return m_Blocks[block].nFree; }
  const uint8_t* GetBlockMemory(int32_t block) const { return m_Blocks[block].pMemory; }
  uint32_t GetRecordSize() const { return m_nRecordSize; }
  int32_t GetLiveCount() const;

  // TrimPool of every pool on the global list.
  static void TrimAllPools();

 private:
  struct Block {
    uint8_t* pMemory;
    uint16_t* pStack;
    uint16_t nFree;
  };
  int32_t FindBlock(const void* record) const;

  Block m_Blocks[kMaxBlocks] = {};
  uint16_t m_nBlocks = 0;
  int32_t m_bZeroFill = 0;
  uint32_t m_nRecordSize = 0;
  CObjectPool* m_pNext = nullptr;
};
