// Cost progress, queue records and resource matrices, with the conversions of
// saves before format 2.3.
#include <gtest/gtest.h>

#include <cstring>

#include "game/objects/cost_progress.h"
#include "game/objects/resource_matrix.h"
#include "tests/game/objects/objects_test_util.h"

using namespace objtest;

namespace costtest {

// Checks the integer arithmetic of production costs and the loading of older saves that stored
// amounts as floats. The tests build save data by hand or cut it down from the current form, read
// it with a chosen format version, and compare the converted fields. Amounts share one rounding
// rule: a fraction of exactly one half goes down and anything above it goes up. Old floats are
// written as their raw bits, copied with memcpy so that the value is not converted on the way.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

}  // namespace costtest

TEST(CostProgressTest, ScaleRoundsAboveHalf) {
  // 150 at 101 percent is 151.5 and gives 151, while 151 at 101 percent is 152.51 and gives 153.
  // Likewise 1.5 gives 1 and 1.51 gives 2.
  struct Case {
    int32_t x, p, expected;
  } cases[] = {{150, 101, 151}, {151, 101, 153}, {100, 100, 100}, {0, 250, 0}, {3, 50, 1}, {1, 151, 2}};
  for (const Case& c : cases) EXPECT_EQ(ScalePercent(c.x, c.p), c.expected) << c.x << "*" << c.p;
}

TEST(CostProgressTest, SetupAndReprice) {
  const int32_t costs[3] = {100, 0, 7};
  CCostProgress cost;
  EXPECT_EQ(cost.m_nKind, -1);
  EXPECT_EQ(cost.m_nTimePercent, 100);

  // The last two arguments are the time percentage and then the price percentage. Here the price
  // rises by half and the duration stays 0.
  cost.Setup(CCostProgress::KIND_OBJECT, 0, costs, 100, 150);
  EXPECT_EQ(cost.m_nDuration, 0);
  EXPECT_EQ(cost.m_nRequired[0], 150);
  EXPECT_EQ(cost.m_nStep[0], 150);  // division by 1
  EXPECT_EQ(cost.m_nRequired[2], 10);  // 10.5: exactly half rounds down
  EXPECT_EQ(cost.m_nStep[2], 10);
  EXPECT_EQ(cost.m_nTotalRequired, 160);

  // Half of 40 ticks is 20, so the first resource is paid in steps of 100 / 20 = 5. For the third,
  // 7 / 20 would be 0, and the step is raised to 1 so that the cost can still be paid.
  cost.Setup(CCostProgress::KIND_BUILDING, 40, costs, 50, 100);
  EXPECT_EQ(cost.m_nDuration, 20);
  EXPECT_EQ(cost.m_nStep[0], 5);
  EXPECT_EQ(cost.m_nStep[2], 1);
  cost.m_nProgress = 15;
  cost.m_nPaid[0] = 100;
  cost.m_nPaid[2] = 7;
  // The time percentage of 50 from Setup still applies, so a new time of 20 gives a duration of
  // 10. Progress was 15 and may not exceed it.
  cost.Reprice(20, costs, 1);  // duration 10: progress clamps
  EXPECT_EQ(cost.m_nDuration, 10);
  EXPECT_EQ(cost.m_nProgress, 10);
  EXPECT_EQ(cost.m_nDone, 1);

  const int32_t dearer[3] = {200, 0, 14};
  cost.Reprice(-1, dearer, 0);  // not time bound: progress from the paid share
  EXPECT_EQ(cost.m_nDuration, 10);
  EXPECT_EQ(cost.m_nDone, 0);
  // 107 has been paid of the new total of 214, so progress is half the duration, 5. A time of -1
  // left the duration at 10.
  EXPECT_EQ(cost.m_nProgress, 107 * 10 / 214);
}

TEST(CostProgressTest, OldSavesConvertFloats) {
  using costtest::FloatBits;
  Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    for (int32_t v : {2, 5, 0, 4, 10, 30, 0, 0, 30}) out.WriteU32(static_cast<uint32_t>(v));
    // 12.5 becomes 12 and 12.6 becomes 13, but -3.7 becomes -3: a negative amount just loses its
    // fraction.
    for (float f : {12.5f, 12.6f, -3.7f}) out.WriteU32(FloatBits(f));   // paid
    for (float f : {0.3f, 0.0f, 2.5f}) out.WriteU32(FloatBits(f));      // steps
    // Percentages are cut off, not rounded: 0.999 becomes 99.
    for (float f : {1.5f, 0.999f}) out.WriteU32(FloatBits(f));          // percentages as fractions
  }
  PlainReader in(block, kVersion22);
  CCostProgress cost;
  cost.Load(&in.stream);
  EXPECT_TRUE(in.stream.IsOk());
  EXPECT_EQ(cost.m_nKind, 2);
  EXPECT_EQ(cost.m_nTotalRequired, 30);
  EXPECT_EQ(cost.m_nPaid[0], 12);
  EXPECT_EQ(cost.m_nPaid[1], 13);
  EXPECT_EQ(cost.m_nPaid[2], -3);
  EXPECT_EQ(cost.m_nStep[0], 1);  // a positive step never becomes 0
  EXPECT_EQ(cost.m_nStep[1], 0);
  EXPECT_EQ(cost.m_nStep[2], 2);
  EXPECT_EQ(cost.m_nTimePercent, 150);
  EXPECT_EQ(cost.m_nPricePercent, 99);
  EXPECT_EQ(cost.m_nStepCounter, 4);  // the progress

  // Written back in the integer form and read by a current reader.
  Block again;
  {
    CMemoryStream out(&again.data, &again.size, STREAM_WRITE, 0, 0);
    cost.Save(&out);
  }
  // The old form above has 17 values. The current one adds the step counter, which an old save
  // fills from its progress.
  EXPECT_EQ(again.size, 18u * 4);
  PlainReader current(again, kVersion27);
  CCostProgress copy;
  copy.Load(&current.stream);
  // Comparing the whole object also covers the fields not checked one by one above.
  EXPECT_EQ(std::memcmp(&copy, &cost, sizeof cost), 0);
}

TEST(CostProgressTest, QueueRecordsByFormatVersion) {
  // A production entry from 2.6 has no cost progress of its own.
  CProductionEntry entry;
  entry.m_nQueueNumber = 4;
  entry.m_nDesign = 9;
  entry.m_Cost.m_nKind = 1;
  Block block;
  {
    auto out = Writer(block);
    entry.Save(out.get());
  }
  auto old = Reader(block, kVersion26);
  CProductionEntry loaded;
  // A value that is neither the default nor the saved one shows that Load resets the cost progress
  // instead of leaving it alone.
  loaded.m_Cost.m_nKind = 5;
  loaded.Load(old.get());
  EXPECT_EQ(loaded.m_nQueueNumber, 4);
  EXPECT_EQ(loaded.m_nDesign, 9);
  EXPECT_EQ(loaded.m_Cost.m_nKind, -1);
  EXPECT_EQ(loaded.m_Cost.m_nPricePercent, 100);
  EXPECT_EQ(loaded.m_Cost.m_nTimePercent, 100);
  auto current = Reader(block, kVersion27);
  CProductionEntry full;
  full.Load(current.get());
  EXPECT_EQ(full.m_Cost.m_nKind, 1);
  EXPECT_TRUE(current->IsOk());

  // Secondary entries before 2.1 carry no position; before 2.3 the cost
  // progress has no step counter (bytes 68..71 of the current form).
  CSecondaryProductionEntry second;
  second.m_Position = {1, 2, 3};
  second.m_nPlaced = 8;
  Block current21;
  {
    auto out = Writer(current21);
    second.Save(out.get());
  }
  std::vector<uint8_t> bytes = current21.Bytes();
  // The current form is cut down to the older one. The cost values left in it are integers where
  // an old reader expects floats, so the checks below look only at the fields after the cost
  // progress.
  bytes.erase(bytes.begin() + 68, bytes.begin() + 72);
  Block form21, form20;
  form21.Assign(bytes);
  // The last 10 bytes hold the position and m_nPlaced. form21 was taken before this cut and still
  // has them.
  bytes.resize(bytes.size() - 10);
  form20.Assign(bytes);
  auto at21 = Reader(form21, 0x01025653);
  CSecondaryProductionEntry later;
  later.Load(at21.get());
  EXPECT_TRUE(at21->IsOk());
  EXPECT_EQ(later.m_Position.z, 3);
  EXPECT_EQ(later.m_nPlaced, 8);
  auto before21 = Reader(form20, 0x00025653);
  CSecondaryProductionEntry early;
  // Set beforehand to show that Load clears the field when the save does not contain it.
  early.m_nPlaced = 5;
  early.Load(before21.get());
  EXPECT_TRUE(before21->IsOk());
  EXPECT_EQ(early.m_Position.x, 0);
  EXPECT_EQ(early.m_nPlaced, 0);
}

TEST(ResourceMatrixTest, OldFloatsRoundAndNewSavesAreIntegers) {
  using costtest::FloatBits;
  Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    for (float f : {2.5f, 2.75f, 0.0f, -1.75f, 1e12f, 7.0f, 0.51f, 3.49f, 100.0f}) out.WriteU32(FloatBits(f));
  }
  PlainReader in(block, kVersion22);
  CResourceMatrix m;
  ReadResourceMatrix(&in.stream, m);
  // The rule is the same as for costs: 2.5 gives 2, 0.51 gives 1 and -1.75 gives -1. A float too
  // large for the type, 1e12, is held at INT32_MAX instead of overflowing.
  const int32_t expected[9] = {2, 3, 0, -1, INT32_MAX, 7, 1, 3, 100};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m_nAmounts[i / 3][i % 3], expected[i]) << i;

  Block again;
  {
    CMemoryStream out(&again.data, &again.size, STREAM_WRITE, 0, 0);
    WriteResourceMatrix(&out, m);
  }
  // Format 2.3 is the first with integer amounts, so this reader must take the values without
  // conversion.
  PlainReader current(again, kVersion23);
  CResourceMatrix copy;
  ReadResourceMatrix(&current.stream, copy);
  EXPECT_EQ(std::memcmp(&copy, &m, sizeof m), 0);
}
