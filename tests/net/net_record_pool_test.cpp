// The record pool, the data identity and the semaphore.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "net/net_record_pool.h"

// Exercises fixed-size record allocation, the CRC-based data identity and a counting semaphore
// through their return values. Each pool test builds its own pool, so block numbers start at 0.
// The data identity sits behind free functions instead, so its test sets the starting value and
// puts 0 back afterwards.
TEST(NetRecordPool, HandsOutIndexZeroFirstAndReusesTheLastFreed) {
  CNetRecordPool pool(16);
  uint8_t* first = static_cast<uint8_t*>(pool.Alloc());
  uint8_t* second = static_cast<uint8_t*>(pool.Alloc());
  EXPECT_EQ(second - first, 16);
  EXPECT_EQ(pool.Free(first), 0);
  EXPECT_EQ(pool.Alloc(), first);
  int dummy = 0;
  EXPECT_EQ(pool.Free(&dummy), -1) << "an address the pool never gave";
}

TEST(NetRecordPool, TrimMovesTheLastBlockIntoAFreedPlace) {
  CNetRecordPool pool(8);
  std::vector<void*> records;
  // Fills blocks 0, 1 and 2 in allocation order, so the index range used below is exactly block 1.
  for (uint32_t i = 0; i < 3 * CNetRecordPool::kBlockRecords; ++i) records.push_back(pool.Alloc());
  ASSERT_EQ(pool.BlockCount(), 3);
  void* lastBlockRecord = records.back();
  // Free the whole middle block.
  for (uint32_t i = CNetRecordPool::kBlockRecords; i < 2 * CNetRecordPool::kBlockRecords; ++i) pool.Free(records[i]);
  pool.Trim();
  EXPECT_EQ(pool.BlockCount(), 2);
  EXPECT_EQ(pool.BlockOf(lastBlockRecord), 1) << "the last block took the middle block's place";
  EXPECT_EQ(pool.BlockOf(records[0]), 0);
  EXPECT_EQ(pool.BlockOf(records[CNetRecordPool::kBlockRecords]), -1);
}

TEST(NetRecordPool, ClearSwitchZeroesRecords) {
  CNetRecordPool pool(4);
  uint8_t* r = static_cast<uint8_t*>(pool.Alloc());
  memset(r, 0xFF, 4);
  pool.Free(r);
  // Set only after Free, so the next Alloc must return the 0xFF-filled record zeroed.
  pool.m_clearSwitch = 1;
  r = static_cast<uint8_t*>(pool.Alloc());
  EXPECT_EQ(r[0] | r[1] | r[2] | r[3], 0);
}

TEST(NetDataIdentity, CrcWithoutInversionAndZeroKept) {
  const uint8_t check[] = "123456789";
  EXPECT_EQ(NetCrc32(0xFFFFFFFF, check, 9) ^ 0xFFFFFFFF, 0xCBF43926u);
  NetSetDataIdentity(0);
  const uint8_t zeros[16] = {};
  // With a seed of 0, sixteen zero bytes leave the CRC at 0, which reaches the zero-result case.
  NetMixDataIdentity(zeros);
  EXPECT_EQ(NetGetDataIdentity(), 0xFFFFFFFFu) << "a zero result is stored as all ones";
  NetSetDataIdentity(0);
}

TEST(NetSemaphore, CountsAndLimits) {
  NetSemaphore s;
  EXPECT_EQ(s.Close(), 0);
  EXPECT_EQ(s.Create(2, 1, nullptr), 0) << "initial above maximum";
  ASSERT_EQ(s.Create(0, 1, "x"), 1);
  std::atomic<bool> passed{false};
  std::thread waiter([&] {
    s.Wait();
    passed = true;
  });
  // Gives the waiter time to block on the initial count of 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(passed.load());
  EXPECT_EQ(s.Release(), 1);
  waiter.join();
  EXPECT_TRUE(passed.load());
  // The waiter used up the first release, so this one raises the count from 0 to its maximum of 1.
  EXPECT_EQ(s.Release(), 1);
  EXPECT_EQ(s.Release(), 0) << "at its maximum";
  EXPECT_EQ(s.Close(), 1);
}
