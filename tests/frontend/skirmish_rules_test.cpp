// The skirmish set-up's rules: race rows, slot moves of the player combos,
// the saved set-up and its refusals, the preview's geometry and signs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/Misc/registry.h"
#include "frontend/skirmish_rules.h"
#include "platform/settings/settings.h"

namespace skirmish_rules_test {

// With one race the single row holds that race itself. With two, a row of value 0 comes first and
// the races follow; with three, the same races come once more as negative values.
TEST(SkirmishRules, RaceRowsForOneTwoAndThreeRaces) {
  const struct {
    std::vector<int32_t> races;
    int32_t rows;
    std::vector<int32_t> values;  // the value of each row
  } cases[] = {
      {{4}, 1, {4}},
      {{1, 2}, 3, {0, 1, 2}},
      {{1, 2, 5}, 7, {0, 1, 2, 5, -1, -2, -5}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.rows, RaceRowCount(int32_t(c.races.size())));
    for (int32_t r = 0; r < c.rows; ++r) EXPECT_EQ(c.values[size_t(r)], RaceValueOfRow(c.races, r)) << r;
    // The first index past the end also gives 0, which is row 0's value in the longer lists, so a
    // 0 alone does not prove the row exists.
    EXPECT_EQ(0, RaceValueOfRow(c.races, c.rows)) << "a row past the end";
  }
}

// In these cases 0 is an empty slot, 1 the local player, and 2 or more a computer. The list before
// already holds the change made at slot k, while remembered holds the selections from before it,
// which is where the displaced computer 3 of the first case comes from.
TEST(SkirmishRules, SlotMovesKeepOneLocalPlayerAndTheLastComputer) {
  const struct {
    const char* name;
    std::vector<int32_t> before;  // selections after the player's change
    int32_t k;
    std::vector<int32_t> remembered;
    bool offered;
    std::vector<int32_t> after;
  } cases[] = {
      {"local player moved onto the only computer: its old slot takes that computer", {1, 1, 0}, 1, {1, 3, 0}, true,
       {3, 1, 0}},
      {"local player moved onto an empty slot, no computer left: the first computer", {1, 0, 1}, 2, {1, 0, 0}, true,
       {2, 0, 1}},
      {"local player moved while another computer remains: old slot empty", {1, 2, 1}, 2, {1, 2, 0}, true,
       {0, 2, 1}},
      {"only computer set to nobody: back to its computer", {1, 0}, 1, {1, 3}, true, {1, 3}},
      {"local player's own slot set to nobody: back to the local player", {0, 2}, 0, {1, 2}, true, {1, 2}},
      {"local player's own slot set to a computer: back to the local player", {2, 0}, 0, {1, 0}, false, {1, 0}},
      {"no computers offered: an empty second slot stays empty", {1, 0}, 1, {1, 0}, false, {1, 0}},
  };
  for (const auto& c : cases) {
    // ApplyPlayerChange corrects the selections in place, so it works on a copy and the table
    // stays constant.
    std::vector<int32_t> sel = c.before;
    ApplyPlayerChange(sel.data(), int32_t(sel.size()), c.k, c.remembered.data(), c.offered);
    EXPECT_EQ(c.after, sel) << c.name;
  }
}

TEST(SkirmishRules, ConfigRoundTripAndRefusals) {
  SkirmishConfig c;
  c.level = "Levels\\skirmish256.lnd";
  // 260 characters need 261 bytes with the terminator, one more than the field offers.
  c.gameType = std::string(260, 'g').c_str();  // does not fit with its terminator
  c.options[0] = 2;
  c.options[5] = -1;
  c.players[1] = 2;
  c.races[0] = 1;
  c.races[7] = -1;
  c.randomPositions = 1;
  uint8_t record[kSkirmishConfigSize];
  PackSkirmishConfig(c, record);
  // Byte 260 is where the game type's name starts, so a zero there makes the whole name empty.
  EXPECT_EQ(0, record[260]) << "a name that does not fit is stored as nothing, never cut";
  ASSERT_TRUE(WriteSkirmishConfig(record));
  uint8_t back[kSkirmishConfigSize];
  ASSERT_TRUE(ReadSkirmishConfig(back));
  SkirmishConfig r;
  UnpackSkirmishConfig(back, &r);
  EXPECT_STREQ("Levels\\skirmish256.lnd", r.level.c_str());
  EXPECT_STREQ("", r.gameType.c_str());
  EXPECT_EQ(2, r.options[0]);
  EXPECT_EQ(-1, r.options[5]);
  EXPECT_EQ(2, r.players[1]);
  EXPECT_EQ(-1, r.races[7]);
  EXPECT_EQ(1, r.randomPositions);

  // A value of another type or size is ignored and the record zero-filled.
  CRegistryKeyPair key("Interface");
  ASSERT_NE(nullptr, key.UserKey());
  const struct {
    const char* name;
    // Type 3 is the registry's binary type and 1 its text type. The first entry therefore fails on
    // size alone and the second on type alone.
    uint32_t type, size;
  } refused[] = {{"one byte short", 3, kSkirmishConfigSize - 1}, {"a text value", 1, kSkirmishConfigSize}};
  for (const auto& f : refused) {
    std::vector<uint8_t> bytes(f.size, 'x');
    ASSERT_EQ(0, SettingsSetValue(key.UserKey(), "SkirmishConfig", f.type, bytes.data(), f.size)) << f.name;
    // The earlier read left real data in the buffer. Filling it with 0x55 makes sure that zeros
    // found afterwards were written by the refused read.
    std::memset(back, 0x55, sizeof back);
    EXPECT_EQ(0, ReadSkirmishConfig(back)) << f.name;
    EXPECT_EQ(0, back[0] | back[611]) << f.name;
  }
  // Removes the bad value, which leaves nothing stored for the missing case below.
  SettingsDeleteValue(key.UserKey(), "SkirmishConfig");
  EXPECT_EQ(0, ReadSkirmishConfig(back)) << "missing";
}

TEST(SkirmishRules, PreviewOfAWideMapAndMarkersWithTheYAxisTurned) {
  const RECT place{100, 50, 244, 194};  // 144 x 144
  const RECT q = PreviewRect(place);
  EXPECT_EQ(100, q.left);
  EXPECT_EQ(244, q.right);
  // 2:1: the full width, half the height, centred.
  const RECT d = PreviewTarget(q, 256, 128);
  EXPECT_EQ(100, d.left);
  EXPECT_EQ(244, d.right);
  EXPECT_EQ(72, d.bottom - d.top);
  // The picture is 144 x 128 / 256 = 72 high in a square of 144, which leaves 36 above and below
  // it.
  EXPECT_EQ(50 + 36, d.top);
  // Start points at the corners spread over the whole width; y = 0 (turned
  // to H) lies below the centre, y = H above it.
  const RECT low = StartMarkerRect(q, 256, 128, 0, 128 - 0, 16, 16);
  const RECT high = StartMarkerRect(q, 256, 128, 256, 128 - 128, 16, 16);
  EXPECT_EQ(100 - 8, low.left);
  EXPECT_EQ(244 - 8, high.left);
  EXPECT_GT(low.top, high.top);
  // 122 is the square's middle, 36 half the picture's height and 8 half the marker, so the marker
  // is centred on the picture's lower edge.
  EXPECT_EQ(122 + 36 - 8, low.top);
  EXPECT_EQ(122 - 36 - 8, high.top);
  // A tall map keeps the height.
  const RECT tall = PreviewTarget(q, 64, 128);
  EXPECT_EQ(144, tall.bottom - tall.top);
  EXPECT_EQ(72, tall.right - tall.left);
}

TEST(SkirmishRules, MarkerSigns) {
  // The random flag wins over the slot's selection: the same selection 1 gives the local player's
  // sign two lines below, where the flag is 0.
  EXPECT_EQ(SIGN_UNDETERMINED, SkirmishMarkerSign(1, 1, 3)) << "random positions: every sign undetermined";
  EXPECT_EQ(SIGN_UNDETERMINED, SkirmishMarkerSign(0, 0, 3)) << "an empty slot";
  EXPECT_EQ(SIGN_LOCAL_PLAYER, SkirmishMarkerSign(0, 1, 3));
  EXPECT_EQ(3, SkirmishMarkerSign(0, 2, 3)) << "a computer player: the start point's number";
  EXPECT_EQ(3, SkirmishMarkerSign(0, -1, 3)) << "no selection";
}

}  // namespace skirmish_rules_test
