// Value counts of record kinds.
#include <gtest/gtest.h>

#include "game/objects/class_id.h"
#include "game/objects/record_kinds.h"

// Pins how many values a parameter record must hold for its kind, first for object classes and
// then for data kinds. The match is exact: a unit record passes with 99 values and fails with 98
// or 100.
TEST(RecordKindsTest, ObjectKindsAndTheirAncestors) {
  struct Case {
    const char* what;
    uint32_t classId;
    int32_t values;
    bool matches;
  } cases[] = {
      {"unit with 99", CLASS_UNIT, 99, true},
      {"unit with 98", CLASS_UNIT, 98, false},
      {"unit with 100", CLASS_UNIT, 100, false},
      {"hacker with 112", CLASS_HACKER, 112, true},
      {"hacker with 108", CLASS_HACKER, 108, false},
      {"agent with 159", CLASS_AGENT, 159, true},
      {"plain passive with 16", CLASS_PASSIVE, 16, true},
      {"plain passive with 15", CLASS_PASSIVE, 15, false},
      {"weapon with 45", CLASS_CANNON, 45, true},
      {"not a game object", CLASS_COMMAND, 6, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ObjectRecordMatchesKind(c.classId, c.values), c.matches) << c.what;
  // The direct lookup gives -1 for the passive class, yet the required count is still 16, the
  // figure the 16 and 15 rows above test.
  EXPECT_EQ(GetObjectKindValueCount(CLASS_PASSIVE), -1);
  EXPECT_EQ(GetRequiredObjectValueCount(CLASS_PASSIVE), 16);
  EXPECT_EQ(GetRequiredObjectValueCount(CLASS_HACKER), 112);
  EXPECT_EQ(GetRequiredObjectValueCount(CLASS_AI_BUILD_PLACE), 139);
  // Class 0 requires 0 values, not -1, so the two lookups signal "none" differently.
  EXPECT_EQ(GetRequiredObjectValueCount(0), 0);
}

TEST(RecordKindsTest, DataKinds) {
  EXPECT_TRUE(DataRecordMatchesKind(PARAM_KIND_SOUND_PACK, 16));
  EXPECT_FALSE(DataRecordMatchesKind(PARAM_KIND_SOUND_PACK, 17));
  EXPECT_EQ(GetDataKindValueCount(PARAM_KIND_PLAYER_TALK_PACK_DELAYS), 54);
  EXPECT_EQ(GetDataKindCategory(PARAM_KIND_RACE_INFO), 3);
  // PARAM_KIND_COUNT is no kind itself, so its lookup yields -1.
  EXPECT_EQ(GetDataKindValueCount(PARAM_KIND_COUNT), -1);
}
