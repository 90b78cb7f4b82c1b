/*
 * Hands out fixed-size records from blocks of 1024 that are allocated on demand, and keeps a
 * counting semaphore and a running CRC-32 identity beside that pool. Alloc pops a free index from
 * a block's stack, and Free finds the block again from the address alone, so records carry no
 * header. The pool takes no lock of its own; calls from several threads must be serialised by the
 * caller.
 */
#include "net/net_record_pool.h"

#include <cstring>

#include "engine/Misc/error.h"

int NetSemaphore::Create(int32_t initial, int32_t maximum, const char*) {
  if (maximum < 1 || initial < 0 || initial > maximum) return 0;
  m_state = std::make_unique<State>();
  m_state->count = initial;
  m_state->maximum = maximum;
  return 1;
}

int NetSemaphore::Close() {
  if (!m_state) return 0;
  m_state.reset();
  return 1;
}

void NetSemaphore::Wait() {
  std::unique_lock<std::mutex> lock(m_state->mutex);
  // The predicate covers spurious wake-ups and a Release that came before the wait. Create must
  // have succeeded first.
  m_state->signal.wait(lock, [this] { return m_state->count > 0; });
  --m_state->count;
}

int NetSemaphore::Release() {
  {
    std::lock_guard<std::mutex> guard(m_state->mutex);
    if (m_state->count >= m_state->maximum) return 0;
    ++m_state->count;
  }
  m_state->signal.notify_one();
  return 1;
}

CNetRecordPool::CNetRecordPool(uint32_t recordSize) : m_recordSize(recordSize) {}
CNetRecordPool::~CNetRecordPool() = default;

void* CNetRecordPool::Alloc() {
  uint32_t b = 0;
  while (b < m_blockCount && m_blocks[b].freeCount == 0) ++b;
  if (b == m_blockCount) {
    if (m_blockCount >= kMaxBlocks) {
      ReportWarning("net: record pool exhausted");
      return nullptr;
    }
    Block block;
    block.records.reset(new uint8_t[size_t(m_recordSize) * kBlockRecords]());
    block.stack.reset(new uint16_t[kBlockRecords]);
    // Bottom to top 1023..0, so index 0 is on top.
    for (uint32_t i = 0; i < kBlockRecords; ++i) block.stack[i] = uint16_t(kBlockRecords - 1 - i);
    block.freeCount = uint16_t(kBlockRecords);
    // Trim lowers m_blockCount without shrinking the vector, so an emptied entry may already be
    // there to reuse.
    if (m_blocks.size() <= b) m_blocks.resize(b + 1);
    m_blocks[b] = std::move(block);
    ++m_blockCount;
  }
  Block& block = m_blocks[b];
  const uint16_t index = block.stack[--block.freeCount];
  uint8_t* record = block.records.get() + size_t(index) * m_recordSize;
  // A new block starts zeroed, but a recycled record keeps its old bytes unless the switch is set.
  if (m_clearSwitch) memset(record, 0, m_recordSize);
  return record;
}

int32_t CNetRecordPool::BlockOf(const void* record) const {
  const uint8_t* p = static_cast<const uint8_t*>(record);
  for (uint32_t b = 0; b < m_blockCount; ++b) {
    const uint8_t* base = m_blocks[b].records.get();
    if (p >= base && p < base + size_t(m_recordSize) * kBlockRecords) return int32_t(b);
  }
  return -1;
}

int32_t CNetRecordPool::Free(void* record) {
  const int32_t b = BlockOf(record);
  if (b < 0) {
    ReportWarning("net: freeing a record the pool does not hold");
    return -1;
  }
  Block& block = m_blocks[b];
  const size_t offset = size_t(static_cast<uint8_t*>(record) - block.records.get());
  // With 64-byte records, offset 128 is index 2 and offset 130 is refused. A block with all 1024
  // records free has a full stack, so a push would write past its end.
  if (offset % m_recordSize || block.freeCount >= kBlockRecords) {
    ReportWarning("net: freeing a record twice or inside a record");
    return -1;
  }
  const uint16_t index = uint16_t(offset / m_recordSize);
  block.stack[block.freeCount++] = index;
  return index;
}

// Goes from the last block down, so a block swapped into a gap was already looked at and kept.
// With blocks 0 and 2 of three free, 2 is dropped, 1 stays, then 1 moves to place 0. Only the
// owning pointers move: records in use keep their addresses, while block numbers change.
void CNetRecordPool::Trim() {
  for (int32_t b = int32_t(m_blockCount) - 1; b >= 0; --b) {
    if (m_blocks[b].freeCount != kBlockRecords) continue;
    const uint32_t last = m_blockCount - 1u;
    if (uint32_t(b) != last) std::swap(m_blocks[b], m_blocks[last]);
    m_blocks[last] = Block();
    --m_blockCount;
  }
}

CNetRecordPool NetRecordPool(kNetCommandRecordSize);
void* NetRecordAlloc() { return NetRecordPool.Alloc(); }
int32_t NetRecordFree(void* record) { return NetRecordPool.Free(record); }
void NetRecordPoolTrim() { NetRecordPool.Trim(); }

namespace net_record_pool {
uint32_t g_dataIdentity = 0;
}

uint32_t NetCrc32(uint32_t crc, const uint8_t* data, size_t size) {
  struct Table {
    uint32_t entries[256];
    Table() {
      for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Index 128, for example, shifts down to 1 in seven steps, and the eighth gives
        // 0xEDB88320.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        entries[i] = c;
      }
    }
  };
  static const Table tableHolder;
  const uint32_t* table = tableHolder.entries;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void NetMixDataIdentity(const uint8_t bytes[16]) {
  const uint32_t crc = NetCrc32(net_record_pool::g_dataIdentity, bytes, 16);
  // Keeps 0 for an identity nothing was mixed into, unless NetSetDataIdentity stores it.
  net_record_pool::g_dataIdentity = crc ? crc : 0xFFFFFFFFu;
}

uint32_t NetGetDataIdentity() { return net_record_pool::g_dataIdentity; }
void NetSetDataIdentity(uint32_t value) { net_record_pool::g_dataIdentity = value; }
