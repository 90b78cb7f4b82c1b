/*
 * Hands out fixed-size records from blocks it allocates when needed. Alloc pops a free index from
 * the first block that has one left; Free turns the pointer back into block and index and pushes
 * the index again. In each block nFree is both the count of free records and the top of the stack.
 * A pool stays linked in g_poolList from constructor to destructor, which is how TrimAllPools
 * reaches it.
 */
#include "game/objects/object_pool.h"

#include <cstring>

#include "engine/Misc/memory.h"

namespace {
CObjectPool* g_poolList = nullptr;
}

CObjectPool::CObjectPool(uint32_t recordSize, bool zeroFill)
    : m_bZeroFill(zeroFill ? 1 : 0), m_nRecordSize(recordSize ? recordSize : 1) {
  m_pNext = g_poolList;
  g_poolList = this;
}

CObjectPool::~CObjectPool() {
  for (CObjectPool** link = &g_poolList; *link; link = &(*link)->m_pNext)
    if (*link == this) {
      *link = m_pNext;
      break;
    }
  for (int32_t b = 0; b < m_nBlocks; ++b) {
    MemFree(m_Blocks[b].pMemory);
    MemFree(m_Blocks[b].pStack);
  }
  m_nBlocks = 0;
}

void* CObjectPool::Alloc() {
  int32_t b = 0;
  while (b < m_nBlocks && m_Blocks[b].nFree == 0) ++b;
  if (b == m_nBlocks) {
    if (m_nBlocks == kMaxBlocks) return nullptr;
    uint8_t* memory = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(m_nRecordSize) * kRecordsPerBlock));
    uint16_t* stack = static_cast<uint16_t*>(MemAlloc(sizeof(uint16_t) * kRecordsPerBlock));
    if (!memory || !stack) {
      // One of the two allocations may have succeeded, so both go back and the block is not
      // counted.
      MemFree(memory);
      MemFree(stack);
      return nullptr;
    }
    // Filled downwards so that a new block hands out index 0 first: the first pop reads
    // stack[255], which is 0.
    for (int32_t i = 0; i < kRecordsPerBlock; ++i) stack[i] = static_cast<uint16_t>(kRecordsPerBlock - 1 - i);
    m_Blocks[b] = {memory, stack, static_cast<uint16_t>(kRecordsPerBlock)};
    ++m_nBlocks;
  }
  Block& block = m_Blocks[b];
  uint16_t index = block.pStack[--block.nFree];
  uint8_t* record = block.pMemory + static_cast<size_t>(index) * m_nRecordSize;
  if (m_bZeroFill) std::memset(record, 0, m_nRecordSize);
  return record;
}

int32_t CObjectPool::FindBlock(const void* record) const {
  const uint8_t* p = static_cast<const uint8_t*>(record);
  for (int32_t b = 0; b < m_nBlocks; ++b) {
    const uint8_t* start = m_Blocks[b].pMemory;
    // The remainder test accepts only record starts: with 24-byte records offset 48 is record 2,
    // while offset 50 belongs to none.
    if (p >= start && p < start + static_cast<size_t>(m_nRecordSize) * kRecordsPerBlock &&
        (p - start) % m_nRecordSize == 0)
      return b;
  }
  return -1;
}

bool CObjectPool::Owns(const void* record) const { return record && FindBlock(record) >= 0; }

int CObjectPool::Free(void* record) {
  int32_t b = record ? FindBlock(record) : -1;
  if (b < 0 || m_Blocks[b].nFree >= kRecordsPerBlock) return 0;
  Block& block = m_Blocks[b];
  block.pStack[block.nFree++] =
      static_cast<uint16_t>((static_cast<uint8_t*>(record) - block.pMemory) / m_nRecordSize);
  return 1;
}

int32_t CObjectPool::GetLiveCount() const {
  int32_t live = 0;
  for (int32_t b = 0; b < m_nBlocks; ++b) live += kRecordsPerBlock - m_Blocks[b].nFree;
  return live;
}

void CObjectPool::TrimPool() {
  // Walks backwards so that the block moved into place b has already been checked. Only the
  // descriptor moves, so live records keep their addresses.
  for (int32_t b = m_nBlocks - 1; b >= 0; --b) {
    if (m_Blocks[b].nFree != kRecordsPerBlock) continue;
    MemFree(m_Blocks[b].pMemory);
    MemFree(m_Blocks[b].pStack);
    int32_t last = m_nBlocks - 1;
    if (b != last) m_Blocks[b] = m_Blocks[last];
    m_Blocks[last] = {};
    --m_nBlocks;
  }
}

void CObjectPool::TrimAllPools() {
  for (CObjectPool* p = g_poolList; p; p = p->m_pNext) p->TrimPool();
}
