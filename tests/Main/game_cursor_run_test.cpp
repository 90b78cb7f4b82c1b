// The demo in a real window with its tank selected, driven by the real
// pointer and keyboard: the pointer over an own building shows the select
// cursor, over open ground the move cursor, which the view draws where the
// pointer is (software cursor); the selected tank, put in group 1 by
// Ctrl+1, shows its status bar: hit points, its cannon's rounds and the
// group's key. A gunner whose shots do not come back by themselves shows
// fewer of its counted rounds' marks after it has fired some.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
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

// Pixels of the counted rounds' full marks (orange) in a rectangle.
int CountRounds(const Frame& f, int left, int top, int w, int h) {
  int n = 0;
  for (int y = std::max(top, 0); y < top + h && y < int(f.height); ++y)
    for (int x = std::max(left, 0); x < left + w && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[2] > 180 && p[1] > 110 && p[1] < 200 && p[0] < 90;
    }
  return n;
}

// The gunner (its depot gun has 20 shots, refilled only by a carrier):
// cell, pixel, rounds and their most.
const char* const kGunner = R"(TankN \[DepotGunN\] \((\d+), (\d+)\) at \((\d+), (\d+)\) ammo (\d+)/(\d+))";

std::vector<int> Numbers(const std::string& line, const std::string& pattern) {
  std::smatch m;
  std::vector<int> out;
  if (!std::regex_search(line, m, std::regex(pattern))) return out;
  for (size_t i = 1; i < m.size(); ++i) out.push_back(std::atoi(m[i].str().c_str()));
  return out;
}

// The gunner's full hit-point bar over the pixel (x, y): its left, right
// (inclusive) and bottom rows; the counted value's strip is right below.
struct Bar {
  int left = -1, right = -1, bottom = -1;
};
Bar GreenBarOver(const Frame& f, int x, int y) {
  auto green = [&](int px, int py) {
    if (px < 0 || py < 0 || px >= int(f.width) || py >= int(f.height)) return false;
    const uint8_t* p = &f.bgra[(size_t(py) * f.width + size_t(px)) * 4];
    return p[1] > 180 && p[2] < 120 && p[0] < 120;
  };
  Bar bar;
  for (int py = y - 70; py < y; ++py) {
    int run = 0, l = -1, r = -1;
    for (int px = x - 30; px < x + 30; ++px) {
      run = green(px, py) ? run + 1 : 0;
      if (run >= 5) r = px, l = px - run + 1;
    }
    if (r >= 0 && (bar.left < 0 || (l <= bar.right && r >= bar.left))) bar = Bar{l, r, py};
    else if (bar.left >= 0) break;
  }
  return bar;
}

// How far from the bar's left the counted value's orange marks reach
// (pixels, 0 none), in the strip's rows.
int RoundsEnd(const Frame& f, const Bar& bar) {
  int end = 0;
  for (int x = bar.left; x <= bar.right + 2; ++x)
    if (CountRounds(f, x, bar.bottom + 1, 1, 6) > 0) end = x - bar.left + 1;
  return end;
}

// A gunner with 20 rounds is clicked (its status shows opaque, with the
// counted value's strip full), then, the South declared an enemy, sent at a
// South power plant too strong
// for its shots: with 11 to 13 rounds left (above the resupply flag's half)
// the strip under its hit-point bar keeps only that share of its orange
// marks.
TEST(GameCursorRun, TheSelectedGunnersCountedRoundsShrinkAsItFires) {
  demo_window::Demo demo("game_cursor_rounds_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(demo.Mission({{"PICK_TICK", "1000000"}}));
  std::vector<int> gunner, plant, spent, after;
  Frame full, fewer;
  if (demo.Start("2:devcommands\n11:create 58, 46 TankN#DepotGunN,NULL\n12:create 60, 50, 1 PowerPlantS\n")) {
    xsession::Session& s = *demo.session;
    gunner = Numbers(demo.Ask("ic_objects", "ic_objects: ", window_run::Has("DepotGunN"), "the gunner"), kGunner);
    plant = Numbers(demo.Ask("ic_cellpixel 60 50", "ic_cellpixel: ", window_run::Has("cell (60, 50) at"), "the plant"),
                    R"(at \((\d+), (\d+)\))");
    if (gunner.size() != 6 || plant.size() != 2) demo.run.Fail("the gunner's and the plant's pixels");
    if (demo.run.Ok()) {
      s.Click(gunner[2], gunner[3]);
      demo.Ask("devselection", "devselection: ", window_run::Has("devselection: 0x2025 "), "the gunner selected");
      s.MoveTo(gunner[2] + 150, gunner[3] - 150);
      Frame before;
      demo.run.Step("the gunner's status, alike in two frames", [&] {
        full = s.Grab();
        const bool same = before.width && program_run::BoxDifference(before, full, gunner[2] - 40, gunner[3] - 80,
                                                                    80, 80) < 1.0;
        before = full;
        return same;
      }, 120);
      // The South an enemy only now: the gunner fires at the plant in its
      // range by itself.
      demo.Ask("ic_enemy 1\ndevstate", "devstate: ", window_run::Has("enemies 0x2,"), "the South an enemy");
      demo.CursorAt(plant[0], plant[1], window_run::Has("order 14 "), "the attack offered");
      s.Click(plant[0], plant[1]);
      s.MoveTo(gunner[2] + 150, gunner[3] - 150);
      auto rounds = [](int least, int most) {
        return [least, most](const std::string& l) {
          const std::vector<int> g = Numbers(l, kGunner);
          return g.size() == 6 && g[4] >= least && g[4] <= most;
        };
      };
      spent = Numbers(demo.Ask("ic_objects", "ic_objects: ", rounds(11, 13), "the gunner with 11 to 13 rounds", 240),
                      kGunner);
      // A frame without a shot's trail across the strip (no orange left of
      // the box).
      demo.run.Step("a frame of the strip without a shot", [&] {
        fewer = s.Grab();
        const Bar b = GreenBarOver(fewer, gunner[2], gunner[3]);
        return b.left >= 0 && CountRounds(fewer, b.left - 14, b.bottom - 4, 12, 14) == 0 &&
               CountRounds(fewer, b.right + 3, b.bottom - 4, 12, 14) == 0;
      }, 60);
      // The frame was drawn before this answer: still above the flag's half.
      after = Numbers(demo.Ask("ic_objects", "ic_objects: ", rounds(0, 20), "the gunner's rounds after the frame"),
                      kGunner);
    }
  }
  demo.Finish();
  ASSERT_TRUE(demo.run.Ok()) << demo.Why();
  ASSERT_EQ(gunner.size(), 6u);
  ASSERT_EQ(spent.size(), 6u);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(gunner[4], 20);
  EXPECT_EQ(gunner[5], 20);
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(full, "game_cursor_rounds_full.png");
    window_run::Save(fewer, "game_cursor_rounds_fewer.png");
  }
  // The gunner's status box in each frame (its turret turning toward the
  // plant may move it by a pixel).
  const Bar bar = GreenBarOver(full, gunner[2], gunner[3]), now = GreenBarOver(fewer, gunner[2], gunner[3]);
  ASSERT_GE(bar.left, 0) << "the gunner's hit-point bar";
  ASSERT_GE(now.left, 0) << "the gunner's hit-point bar after the shots";
  const int all = CountRounds(full, bar.left - 2, bar.bottom + 1, bar.right - bar.left + 5, 6);
  const int some = CountRounds(fewer, now.left - 2, now.bottom + 1, now.right - now.left + 5, 6);
  EXPECT_GE(all, 2 * (bar.right - bar.left)) << "the full strip's marks";
  if (after[4] > 10) {
    // The marks end at the rounds' share of the box: near its right end
    // with 20, at most 17 / 20 of that reach with 13 or fewer.
    const int fullEnd = RoundsEnd(full, bar), fewerEnd = RoundsEnd(fewer, now);
    const int fullWidth = bar.right - bar.left + 1, fewerWidth = now.right - now.left + 1;
    EXPECT_GT(some, 0) << "the marks left with " << spent[4] << " rounds";
    EXPECT_GE(fullEnd * 8, fullWidth * 7) << fullEnd << " of " << fullWidth << " pixels with 20 rounds";
    EXPECT_LE(fewerEnd * 20 * fullWidth, fullEnd * fewerWidth * 17)
        << fewerEnd << " of " << fewerWidth << " pixels with " << spent[4] << " rounds, " << fullEnd << " of "
        << fullWidth << " with 20";
  }
  // The kept picture: the selected gunner's status box with the full
  // strip (after the shots, its hit points, rounds, the plant's fire and
  // the turning turret differ from run to run).
  kept_image::ExpectMatchesRect(program_run::BoxDownscale(full.bgra, full.width, uint32_t(bar.left - 12),
                                                          uint32_t(bar.bottom - 11), 32, 20, 32, 20),
                                32, 20, "status_rounds.png", "tests/Main/golden/status_rounds.png", 6.0, 20, true);
}

}  // namespace game_cursor_run_test
