// Developer commands from the console: refused until enabled, without a game
// and in a network game; the speed command's bounds; the data checks refuse
// the same way and write nothing.
#include <gtest/gtest.h>

#include "Main/data_checks.h"
#include "Main/dev_commands.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/session/game.h"

namespace dev_commands_test {

// The tests feed text lines to the global console and read the effect back from the program's
// global variables. The fixture registers the commands and shell items, then puts that shared
// state into a running campaign at speed 30 with the commands locked; its teardown locks them
// again and leaves no game running. Creation lines go straight to their parser, without console or
// fixture.
class DevCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDevCommands();
    RegisterShellDevItems();
    // The "devcommands" line sets this global to 1 and it outlives a test, so each test has to
    // start from 0 to see the refusal.
    g_DevCommandsEnabled = 0;
    CGame::m_bGameRunning = 1;
    CGame::m_nGameState = GAME_STATE_CAMPAIGN;
    CGame::SetSpeed(30);
  }
  void TearDown() override {
    g_DevCommandsEnabled = 0;
    CGame::m_bGameRunning = 0;
    CGame::m_nGameState = GAME_STATE_NONE;
    CGame::SetSpeed(30);
  }
};

TEST_F(DevCommands, GuardAndSpeedBounds) {
  // Taken before the first refused line, so the comparisons below show that neither refusals nor
  // out-of-range speeds count as trace errors.
  const int32_t traced = TraceErrorCount;
  g_Console.Execute("gamespeed 5", false, false);
  g_Console.Execute("checkall", false, false);
  EXPECT_EQ(CGame::m_nTicksPerSecond, 30);  // not enabled yet
  EXPECT_EQ(TraceErrorCount, traced);
  g_Console.Execute("devcommands", false, false);
  EXPECT_EQ(g_DevCommandsEnabled, 1);
  const struct {
    const char* line;
    // 0 is raised to 1 and 5000 cut to 1000, while 45 passes unchanged. Keep 45 last: the refusals
    // below expect that speed to remain.
    int32_t speed;
  } cases[] = {{"gamespeed 0", 1}, {"gamespeed 5000", 1000}, {"gamespeed 45", 45}};
  for (const auto& c : cases) {
    g_Console.Execute(c.line, false, false);
    EXPECT_EQ(CGame::m_nTicksPerSecond, c.speed) << c.line;
  }
  // The commands stay enabled here, so the network state alone must cause the refusal.
  CGame::m_nGameState = GAME_STATE_NETWORK_GAME;
  g_Console.Execute("gamespeed 5", false, false);
  EXPECT_EQ(CGame::m_nTicksPerSecond, 45);
  // Back to the campaign state, so that only the missing game can refuse the next line.
  CGame::m_nGameState = GAME_STATE_CAMPAIGN;
  CGame::m_bGameRunning = 0;
  g_Console.Execute("gamespeed 5", false, false);
  EXPECT_EQ(CGame::m_nTicksPerSecond, 45);
  EXPECT_EQ(CheckParams(), 0);
  EXPECT_EQ(TraceErrorCount, traced);
}

// The shell's items are bound to the program's variables.
TEST_F(DevCommands, ShellItems) {
  // The console line overwrites the program's own variable, so the old value is kept and put back
  // for later tests.
  const int32_t log = ErrorLogEnabled;
  g_Console.Execute("errorLog 7", false, false);
  EXPECT_EQ(ErrorLogEnabled, 7);
  ErrorLogEnabled = log;
  // The first number in the item's name counts from 1 and the second from 0: 10_1 is row 9, column
  // 1.
  g_Console.Execute("detailPreset10_1 5", false, false);
  EXPECT_EQ(g_DetailPresetInts[9][1], 5);
  g_DetailPresetInts[9][1] = 2;
  EXPECT_EQ(g_DetailPresetInts[13][2], 0);
  EXPECT_GE(g_Console.FindItem("detailDistance3_2"), 0);
  EXPECT_FLOAT_EQ(g_DetailPresetFloats[2][2], 1200.0f);
}

}  // namespace dev_commands_test

namespace dev_commands_test {

// The creation line's forms, tried in order: the first that matches wins.
TEST(DevCreationLine, FormsInOrder) {
  // A single coordinate fills both ends of its range, so "7, 8" gives 7 to 7 and 8 to 8. A lone
  // number before the design is the player, as in "3 TankN", and the position is then relative 0,
  // 0. Without a player the result is -1.
  const struct {
    const char* line;
    bool ok, relative;
    int32_t x1, x2, y1, y2, player;
    const char* design;
  } cases[] = {
      {"+1-3, +2-4, 5 TankN", true, true, 1, 3, 2, 4, 5, "TankN"},
      {"+1-3, +2-4 TankN#DesignCannonN", true, true, 1, 3, 2, 4, -1, "TankN#DesignCannonN"},
      {"+2, +3, 1 Boulder", true, true, 2, 2, 3, 3, 1, "Boulder"},
      {"+2, +3 Boulder", true, true, 2, 2, 3, 3, -1, "Boulder"},
      {"10-12, 20-21, 2 TankN", true, false, 10, 12, 20, 21, 2, "TankN"},
      {"12-10, 21-20 TankN", true, false, 10, 12, 20, 21, -1, "TankN"},  // ranges in either order
      {"7, 8, 3 TankN", true, false, 7, 7, 8, 8, 3, "TankN"},
      {"7, 8 TankN", true, false, 7, 7, 8, 8, -1, "TankN"},
      {"3 TankN", true, true, 0, 0, 0, 0, 3, "TankN"},
      {"TankN", true, true, 0, 0, 0, 0, -1, "TankN"},
      {"", false, false, 0, 0, 0, 0, -1, ""},
  };
  for (const auto& c : cases) {
    dev_commands::CreationLine line;
    ASSERT_EQ(dev_commands::ParseCreationLine(c.line, &line), c.ok) << c.line;
    // For a refused line only the return value is checked, not the fields.
    if (!c.ok) continue;
    EXPECT_EQ(line.relative, c.relative) << c.line;
    EXPECT_EQ(line.x1, c.x1) << c.line;
    EXPECT_EQ(line.x2, c.x2) << c.line;
    EXPECT_EQ(line.y1, c.y1) << c.line;
    EXPECT_EQ(line.y2, c.y2) << c.line;
    EXPECT_EQ(line.player, c.player) << c.line;
    EXPECT_STREQ(line.design, c.design) << c.line;
  }
}

}  // namespace dev_commands_test
