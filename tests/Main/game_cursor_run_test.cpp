// The demo in a real window with its tank selected, driven by the real
// pointer and keyboard: the pointer over an own building shows the select
// cursor, over open ground the move cursor, which the view draws where the
// pointer is (software cursor); the selected tank, put in group 1 by
// Ctrl+1, shows its status bar: hit points, its cannon's rounds and the
// group's key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace game_cursor_run_test {

using program_run::Frame;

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

struct Place {
  int x = -1, y = -1;
};
// The top left of the first block of green, 8 pixels wide and 4 high,
// outside the pointer's box and the panels: the selected tank's full
// hit-point bar (10 x 4).
Place BarAt(const Frame& f) {
  auto green = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
    return !(x >= 300 && x < 360 && y >= 210 && y < 270) && p[1] > 180 && p[2] < 120 && p[0] < 120;
  };
  for (uint32_t y = 40; y + 4 < 380 && y + 4 < f.height; ++y) {
    int run = 0;
    for (uint32_t x = 0; x < 500 && x < f.width; ++x) {
      run = green(x, y) && green(x, y + 3) ? run + 1 : 0;
      if (run >= 8) return Place{int(x) - 7, int(y)};
    }
  }
  return Place{};
}

TEST(GameCursorRun, TheCursorFollowsTheDefaultOrderAndTheSelectedTankShowsItsBar) {
  demo_window::Demo demo("game_cursor_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The mission selects the first tank at world tick 45 and sends it east;
  // its production hall stands at (300, 200) of the 640 x 480 window.
  std::vector<std::string> cursor;
  Frame shot;
  Place bar;
  ASSERT_TRUE(demo.Mission({{"PICK_EAST", "2"}}));
  if (demo.Start() && demo.TankSelected()) {
    // Over a deposit, which belongs to nobody: the plain pointer.
    cursor.push_back(demo.CursorAt(380, 220, window_run::Has("object class 0x4105"), "the cursor over the deposit"));
    cursor.push_back(demo.CursorAt(300, 200, window_run::Has("object class 0x1025"), "the cursor over the hall"));
    // Ctrl+1: the tank becomes group 1.
    demo.Chord("Control_L", "1");
    cursor.push_back(demo.CursorAt(330, 240, window_run::Has("order 6"), "the move cursor"));
    // The tank drives two cells east: its bar is waited for where it stops
    // (at one place in two frames), with the move cursor at the pointer.
    Place last;
    demo.run.Step("the move cursor and the tank's bar where it stopped", [&] {
      shot = demo.session->Grab();
      const Place before = last;
      bar = last = BarAt(shot);
      return CountGreen(shot, 306, 216, 48, 48) > 40 && bar.x >= 0 && bar.x == before.x && bar.y == before.y;
    }, 120);
    // Over the panels: the interface's cursor.
    cursor.push_back(demo.CursorAt(630, 470, window_run::Has("kind 0"), "the interface's cursor"));
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  ASSERT_GE(bar.x, 30);
  ASSERT_GE(bar.y, 9);
  for (const char* line : {"cursors: 56 cursor effects, highest number 83",
                           "ic_cursor: kind 11 (index 11), order 0 at (300, 200), object class 0x1025 of player 0",
                           "ic_cursor: kind 7 (index 7), order 6 at (330, 240), object class 0x0 of player -1",
                           "ic_cursor: kind 0 (index 0), order 0 at (630, 470)",
                           "ic_cursor: kind 6 (index 6), order 0 at (380, 220), object class 0x4105 of player -1"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(shot, "game_cursor_frame.png");
  EXPECT_GT(CountGreen(shot, 306, 216, 48, 48), 40) << "the move cursor";
  EXPECT_GT(CountGreen(shot, bar.x - 10, bar.y - 5, 30, 12), 10) << "the tank's hit-point bar";
  int rounds = 0;  // the full counted-value strip's orange cells below it
  for (int y = bar.y + 5; y < bar.y + 11; ++y)
    for (int x = bar.x - 5; x < bar.x + 15; ++x) {
      const uint8_t* p = &shot.bgra[(size_t(y) * shot.width + x) * 4];
      rounds += p[2] > 200 && p[1] > 130 && p[1] < 190 && p[0] < 80;
    }
  EXPECT_GT(rounds, 10) << "the cannon's rounds";
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, 306, 216, 48, 48, 48, 48), 48,
                            "cursor_move.png", "tests/Main/golden/cursor_move.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, bar.x - 30, bar.y - 9, 64, 64, 64, 64),
                            64, "status_bar.png", "tests/Main/golden/status_bar.png", 6.0, 20, true);
}

// A real enemy: the hall under the pointer goes to player 2, whom the local
// player then declares an enemy (order 124); with the tank still selected
// the pointer over the hall shows the attack cursor (index 9, order 14).
// The kept picture is the cursor's lower half: the hall's hover label, which
// ends above and left of the pointer, shows there or not by how much real
// time a loaded machine lets pass between the pointer's moves.
TEST(GameCursorRun, TheAttackCursorShowsOverAnEnemyBuilding) {
  demo_window::Demo demo("game_cursor_enemy_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  Frame shot;
  if (demo.Start("2:devcommands\n") && demo.TankSelected()) {
    // The hall under the pointer goes to player 2 and the local player
    // declares player 2 an enemy (the developer's commands).
    demo.session->MoveTo(300, 200);
    demo.Ask("giveto 2\nenemy 2\nic_cursor", "ic_cursor: ", window_run::Has("object class 0x1025 of player 2"),
             "the hall given to player 2");
    demo.session->MoveTo(330, 240);
    demo.CursorAt(300, 200, window_run::Has("kind 9"), "the attack cursor");
    shot = demo.session->Grab();
  }
  const std::string log = demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  EXPECT_NE(log.find("ic_cursor: kind 9 (index 9), order 14 at (300, 200), object class 0x1025 of player 2"),
            std::string::npos)
      << log;
  if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(shot, "game_cursor_enemy_frame.png");
  kept_image::ExpectMatches(program_run::BoxDownscale(shot.bgra, shot.width, 284, 202, 32, 32, 32, 32), 32,
                            "cursor_attack.png", "tests/Main/golden/cursor_attack.png", 6.0, 20, true);
}

}  // namespace game_cursor_run_test
