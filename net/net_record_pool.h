// Small helpers of the session: the fixed-size record pool of the command
// streams, the data identity (CRC-32) and a counting semaphore.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class NetSemaphore {
 public:
  // 1 when the semaphore was created (initial <= maximum, maximum >= 1).
  int Create(int32_t initial, int32_t maximum, const char* name);
  // 0 when there was none, else 1 after closing it.
  int Close();
  bool Exists() const { return m_state != nullptr; }
  // Waits until the count is above 0 and takes one.
  void Wait();
  // Adds one unless the count is at its maximum; 0 then.
  int Release();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable signal;
    int32_t count = 0;
    int32_t maximum = 0;
  };
  std::unique_ptr<State> m_state;
};

// Records of one fixed size in blocks of 1024, each block with a stack of its
// free indexes; a new block hands out index 0 first.
class CNetRecordPool {
 public:
  static constexpr uint32_t kBlockRecords = 1024;
  static constexpr uint32_t kMaxBlocks = 1024;

  explicit CNetRecordPool(uint32_t recordSize);
  ~CNetRecordPool();
  void* Alloc();
  // The record's index in its block; -1 for an address the pool did not give.
  int32_t Free(void* record);
  // Frees the blocks whose records are all free; the last block moves into a
  // freed block's place.
  void Trim();
  uint16_t BlockCount() const { return m_blockCount; }
  uint16_t FreeCount(uint32_t block) const { return block < m_blockCount ? m_blocks[block].freeCount : 0; }
  // Which block holds a record, -1 when none.
  int32_t BlockOf(const void* record) const;
  int32_t m_clearSwitch = 0;

 private:
  struct Block {
    std::unique_ptr<uint8_t[]> records;
    std::unique_ptr<uint16_t[]> stack;
    uint16_t freeCount = 0;
  };
  uint32_t m_recordSize;
  std::vector<Block> m_blocks;
  uint16_t m_blockCount = 0;
};

// Size of a command record (the command streams' unit).
constexpr uint32_t kNetCommandRecordSize = 64;
extern CNetRecordPool NetRecordPool;
void* NetRecordAlloc();
int32_t NetRecordFree(void* record);
void NetRecordPoolTrim();

// Continues the data identity as a CRC-32 (reflected 0xEDB88320, no initial
// or final inversion) over 16 bytes; a result of 0 is stored as 0xFFFFFFFF.
void NetMixDataIdentity(const uint8_t bytes[16]);
uint32_t NetGetDataIdentity();
void NetSetDataIdentity(uint32_t value);
// The CRC step itself, from any starting value.
uint32_t NetCrc32(uint32_t crc, const uint8_t* data, size_t size);
