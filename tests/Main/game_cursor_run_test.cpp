// The headless demo with its tank selected: the pointer over an own
// building shows the select cursor, over open ground the move cursor, which
// the view draws where the pointer is (software cursor); the selected tank,
// put in group 1 by Ctrl+1, shows its status bar: hit points, its cannon's
// rounds and the group's key.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"

namespace game_cursor_run_test {

using program_run::Frame;
using program_run::ReadScreenshot;

// Pixels of the rectangle where green clearly leads (the move cursor, the
// full hit-point bar).
int CountGreen(const Frame& f, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  int n = 0;
  for (uint32_t y = top; y < top + h && y < f.height; ++y)
    for (uint32_t x = left; x < left + w && x < f.width; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      if (p[1] > 180 && p[2] < 120 && p[0] < 120) ++n;
    }
  return n;
}

TEST(GameCursorRun, TheCursorFollowsTheDefaultOrderAndTheSelectedTankShowsItsBar) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/game_cursor_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 62"));
  // The benchmark's script selects the first tank at tick 45 and sends it east; its
  // production hall stands at (300, 200) of the 640 x 480 frame.
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:view_hardwarecursor 0\n"
                                                                "50:ic_mouse 380 220\n"
                                                                "51:ic_cursor\n"
                                                                "52:ic_mouse 300 200\n"
                                                                "53:ic_cursor\n"
                                                                // Ctrl+1: the tank becomes group 1.
                                                                "54:ic_hold 29 1\n"
                                                                "54:ic_key 2 49\n"
                                                                "54:ic_hold 29 0\n"
                                                                "55:ic_mouse 330 240\n"
                                                                "56:ic_cursor\n"
                                                                "57:screenshot\n"
                                                                "58:ic_mouse 630 470\n"
                                                                "59:ic_cursor\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* line : {"cursors: 56 cursor effects, highest number 83",
                           "ic_cursor: kind 11 (index 11), order 0 at (300, 200), object class 0x1025 of player 0",
                           "ic_cursor: kind 7 (index 7), order 6 at (330, 240), object class 0x0 of player -1",
                           // Over the panels: the interface's cursor.
                           "ic_cursor: kind 0 (index 0), order 0 at (630, 470)",
                           // Over a deposit, which belongs to nobody: the plain pointer.
                           "ic_cursor: kind 6 (index 6), order 0 at (380, 220), object class 0x4105 of player -1"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  const Frame shot = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(shot.width, 640u) << out;
  EXPECT_GT(CountGreen(shot, 306, 216, 48, 48), 40) << "the move cursor";
  EXPECT_GT(CountGreen(shot, 420, 290, 30, 12), 10) << "the tank's hit-point bar";
  int rounds = 0;  // the full counted-value strip's orange cells below it
  for (uint32_t y = 300; y < 306; ++y)
    for (uint32_t x = 425; x < 445; ++x) {
      const uint8_t* p = &shot.bgra[(size_t(y) * shot.width + x) * 4];
      rounds += p[2] > 200 && p[1] > 130 && p[1] < 190 && p[0] < 80;
    }
  EXPECT_GT(rounds, 10) << "the cannon's rounds";
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, 306, 216, 48, 48, 48, 48), 48,
                            "cursor_move.png", "tests/Main/golden/cursor_move.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, 400, 286, 64, 64, 64, 64), 64,
                            "status_bar.png", "tests/Main/golden/status_bar.png", 6.0, 20, true);
}

// A real enemy: the hall under the pointer goes to player 2, whom the local
// player then declares an enemy (order 124); with the tank still selected
// the pointer over the hall shows the attack cursor (index 9, order 14).
// The kept picture is the cursor's lower half: the hall's hover label, which
// ends above and left of the pointer, shows there or not by how much real
// time a loaded machine lets pass between the pointer's moves.
TEST(GameCursorRun, TheAttackCursorShowsOverAnEnemyBuilding) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/game_cursor_enemy_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string() +
                                 " --quit-tick 62"));
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:view_hardwarecursor 0\n"
                                                                "21:devcommands\n"
                                                                "40:ic_mouse 300 200\n"
                                                                "49:giveto 2\n"
                                                                "50:ic_enemy 2\n"
                                                                "51:ic_mouse 330 240\n"
                                                                "54:ic_mouse 300 200\n"
                                                                "56:ic_cursor\n"
                                                                "57:screenshot\n";
  std::string out;
  const int status = program_run::RunProgram(root, program_run::DemoArgs(640, 480), &out);
  EXPECT_EQ(0, status) << out;
  const std::string log = program_run::ReadDebugLog(root);
  for (const char* line : {"ic_enemy: player 0 declares player 2 an enemy at tick 49",
                           "ic_cursor: kind 9 (index 9), order 14 at (300, 200), object class 0x1025 of player 2"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  const Frame shot = ReadScreenshot(root + "/output/SCREEN_0.BMP");
  ASSERT_EQ(shot.width, 640u) << out;
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, 284, 202, 32, 32, 32, 32), 32,
                            "cursor_attack.png", "tests/Main/golden/cursor_attack.png", 6.0, 20, true);
}

}  // namespace game_cursor_run_test
