// The command-type table: defaults and a sample of the rows that differ.
#include <gtest/gtest.h>

#include "game/session/command_types.h"

// Checks the table that InitCommandTypeTable fills in three ways: types that keep the default row,
// sample rows compared in full, and totals over the whole table. The totals guard rows the sample
// leaves out, but only against changes that move one of the counts.
TEST(CommandTypes, DefaultsAndSampleRows) {
  InitCommandTypeTable();
  for (int32_t type : {0, 5, 24, 117, 200, 441, 550})
    EXPECT_EQ(CommandTypeTable[type], (CommandTypeInfo{type, 0, 0, 0, 0, 0, -1, -1, 0, 1})) << type;
  // Each column's non-default values: targeting, forms, immediate kinds,
  // priority, cursor and marker, minimap, silent and spoken responses.
  const CommandTypeInfo rows[] = {
      {6, 1, 7, 0, 0, 3, 7, 61, 1, 2},      {8, 1, 8, 0, 0, 4, 7, 61, 0, 1},
      {10, 0, 9, 1, 0, 0, -1, -1, 0, -1},   {18, 0, 1, 0, 1, 0, -1, -1, 0, 1},
      {44, 0, 11, 0, 0, 0, -1, -1, 0, -1},  {49, 0, 5, 1, 0, 0, -1, -1, 0, -1},
      {52, 0, 1, 1, 0, 0, -1, -1, 0, 1},    {58, 1, 10, 0, 0, 27, 9, 75, 0, 3},
      {115, 0, 0, 0, 0, 1, 8, -1, 0, 1},    {160, 0, 5, 0, 0, 0, 7, 61, 0, 1},
      {425, 0, 4, 0, 0, 0, -1, -1, 0, 1},   {433, 1, 7, 0, 0, 26, 9, 62, 1, 3},
      {439, 1, 9, 0, 0, 9, 12, 77, 0, 1},   {442, 0, 4, 0, 0, 0, -1, -1, 0, 1},
  };
  // The row's first value is also its index, so {6, 1, 7, ...} is compared with
  // CommandTypeTable[6].
  for (const CommandTypeInfo& row : rows) EXPECT_EQ(CommandTypeTable[row.nType], row) << row.nType;
  // The table's own counts.
  int changed = 0, targeted = 0, minimap = 0, immediate = 0, unlessQueued = 0, silent = 0;
  for (int32_t t = 0; t < COMMAND_TYPE_COUNT; ++t) {
    const CommandTypeInfo& r = CommandTypeTable[t];
    // Adds 1 when at least one field differs from the default row for t.
    changed += !(r == CommandTypeInfo{t, 0, 0, 0, 0, 0, -1, -1, 0, 1});
    targeted += r.nTargetMode == 1;
    minimap += r.bAllowedFromMinimap != 0;
    immediate += r.bImmediate != 0;
    unlessQueued += r.bImmediateUnlessQueued != 0;
    silent += r.nResponseTalk == -1;
    EXPECT_EQ(r.nType, t);
  }
  // Giving a default row its first special value raises this count, so the number here must change
  // with it.
  EXPECT_EQ(changed, 107);
  EXPECT_EQ(targeted, 31);
  EXPECT_EQ(minimap, 5);
  EXPECT_EQ(immediate, 17);
  EXPECT_EQ(unlessQueued, 7);
  EXPECT_EQ(silent, 15);
}
