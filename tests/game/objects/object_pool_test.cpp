// Pools of 256-record blocks and the order pool.
#include <gtest/gtest.h>

#include <vector>

#include "game/objects/command.h"
#include "game/objects/object_pool.h"

namespace pooltest {
const uint32_t kRecord = 40;
}
using pooltest::kRecord;

TEST(ObjectPoolTest, BlocksFillInOrderAndFreedRecordsComeBackFirst) {
  CObjectPool pool(kRecord, false);
  std::vector<uint8_t*> records;
  for (int i = 0; i < 256; ++i) records.push_back(static_cast<uint8_t*>(pool.Alloc()));
  EXPECT_EQ(pool.GetBlockCount(), 1);
  // Record i starts at i * 40 bytes, so record 7 lies at byte 280; the 256 records fill block 0
  // exactly and the next Alloc opens block 1.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(records[i], pool.GetBlockMemory(0) + i * kRecord) << i;
  uint8_t* first = static_cast<uint8_t*>(pool.Alloc());
  EXPECT_EQ(pool.GetBlockCount(), 2);
  EXPECT_EQ(first, pool.GetBlockMemory(1));

  EXPECT_EQ(pool.Free(records[7]), 1);
  // Block 1 still has room, yet the freed record in block 0 is handed out first.
  EXPECT_EQ(pool.Alloc(), records[7]);
  int stranger = 0;
  EXPECT_EQ(pool.Free(&stranger), 0);
  EXPECT_EQ(pool.Free(records[7] + 1), 0);  // not a record's start

  // Block 0 emptied and trimmed: the former last block moves first.
  for (uint8_t* r : records) pool.Free(r);
  // Taken before trimming, because the surviving block then changes its index from 1 to 0 while
  // its memory, and so the pointer first, stays put.
  const uint8_t* last = pool.GetBlockMemory(1);
  pool.TrimPool();
  EXPECT_EQ(pool.GetBlockCount(), 1);
  EXPECT_EQ(pool.GetBlockMemory(0), last);
  EXPECT_EQ(pool.GetLiveCount(), 1);
  pool.Free(first);
  CObjectPool::TrimAllPools();
  EXPECT_EQ(pool.GetBlockCount(), 0);
}

TEST(ObjectPoolTest, ZeroFillClearsReusedRecords) {
  CObjectPool pool(kRecord, true);
  uint8_t* r = static_cast<uint8_t*>(pool.Alloc());
  r[5] = 0xAB;
  pool.Free(r);
  // The freed record is reused, so byte 5 would still hold 0xAB if Alloc did not clear it.
  EXPECT_EQ(static_cast<uint8_t*>(pool.Alloc())[5], 0);
}

TEST(ObjectPoolTest, AnExhaustedOrderPoolRefusesOrders) {
  CObjectPool& pool = GetCommandPool();
  // The order pool is shared by the whole process, so orders already alive count towards the limit
  // of 65536.
  const int32_t live = pool.GetLiveCount();
  std::vector<CCommand*> orders;
  for (;;) {
    CCommand* order = new CCommand(3);
    // On a full pool new yields null here instead of throwing, which is what ends the loop.
    if (!order) break;
    orders.push_back(order);
  }
  EXPECT_EQ(static_cast<int32_t>(orders.size()) + live, 256 * 256);
  EXPECT_EQ(pool.GetBlockCount(), 256);
  EXPECT_EQ(AllocCommand(), nullptr);
  for (CCommand* order : orders) order->Release();
  pool.TrimPool();
  EXPECT_EQ(pool.GetLiveCount(), live);
  // After a trim each remaining block holds at least one live record, so blocks cannot outnumber
  // records.
  EXPECT_LE(pool.GetBlockCount(), live);
}
