// The minimap of a skirmish started from the menus in a real window on an X
// server (Xvfb), driven by real pointer and key events: a name typed on the
// profile page and entered with the Enter key, the main menu's Skirmish, the
// set-up's Start game. The start kit's units and buildings are marked in
// the South's colour at the base, inside the camera's outline; a right click
// on the map moves the camera and its outline there. Then the game menu's
// Settings, a resolution of 800 x 600, Accept and "Yes" to "Change the
// display mode now?": the map comes back with its ground, fog, marks and
// outline on the new screen. Both maps are kept as small pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace skirmish_minimap_window_run_test {

using program_run::Frame;
using xsession::WaitFor;

// The map's picture on the screen: left, top, width, height.
struct Box {
  int x, y, w, h;
};
constexpr Box kMap640{532, 24, 104, 86}, kMap800{665, 30, 130, 107};

// Pixels in the part (fractions of the map) of the South's red marks.
int CountRed(const Frame& f, const Box& map, double fx0, double fy0, double fx1, double fy1) {
  int n = 0;
  for (int y = map.y + int(map.h * fy0); y < map.y + int(map.h * fy1); ++y)
    for (int x = map.x + int(map.w * fx0); x < map.x + int(map.w * fx1); ++x) {
      if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];  // b, g, r
      n += p[2] >= 150 && p[1] < 110 && p[0] < 110;
    }
  return n;
}

// Light, nearly grey pixels there: the camera's outline.
int CountOutline(const Frame& f, const Box& map, double fx0, double fy0, double fx1, double fy1) {
  int n = 0;
  for (int y = map.y + int(map.h * fy0); y < map.y + int(map.h * fy1); ++y)
    for (int x = map.x + int(map.w * fx0); x < map.x + int(map.w * fx1); ++x) {
      if (x < 0 || y < 0 || x >= f.width || y >= f.height) continue;
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      n += lo >= 140 && hi - lo < 70;
    }
  return n;
}

// The mean green of the map: the level's ground (black when its picture
// could not be drawn).
double MeanGreen(const Frame& f, const Box& map) {
  double sum = 0;
  for (int y = map.y; y < map.y + map.h; ++y)
    for (int x = map.x; x < map.x + map.w; ++x) sum += f.bgra[(size_t(y) * f.width + x) * 4 + 1];
  return sum / (map.w * map.h);
}

// The base: the South starts in the map's lower right corner, its hall and
// units `red` pixels or more (a moving harvester alone marks one).
bool BaseMarked(const Frame& f, const Box& map, int red) {
  return f.width > map.x + map.w && CountRed(f, map, 0.75, 0.75, 1.0, 1.0) >= red &&
         CountOutline(f, map, 0.7, 0.65, 1.0, 1.0) >= 6 && MeanGreen(f, map) > 25;
}

}  // namespace skirmish_minimap_window_run_test

TEST(SkirmishMinimapWindowRun, TheBaseIsMarkedAClickMovesTheOutlineAndADisplayChangeKeepsTheMap) {
  using namespace skirmish_minimap_window_run_test;
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = ztest::TempDir() + "/skirmish_minimap_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "skirmish_minimap_missed.png"); };
  auto click = [&](int x, int y, unsigned button = 1) {
    s.MoveTo(x, y);
    s.Click(x, y, button);
  };
  Frame base, moved, changed;
  if (menu_input::ToSkirmishSetUp(run, s, "Tester")) menu_input::Press(s, 104, 1472);
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  if (run.Ok()) s.MoveTo(300, 300);
  run.Step("the base's marks in the camera's outline", [&] { return BaseMarked(base = s.Grab(), kMap640, 2); }, 120);
  // A right click on the map's upper left moves the camera there.
  if (run.Ok()) {
    click(kMap640.x + 15, kMap640.y + 15, 3);
    s.MoveTo(300, 300);
  }
  run.Step("the outline where the click was", [&] {
    moved = s.Grab();
    // The base's light deposit marks stay; the outline leaves them.
    return CountOutline(moved, kMap640, 0.0, 0.0, 0.35, 0.4) >= 6 &&
           CountOutline(moved, kMap640, 0.7, 0.65, 1.0, 1.0) + 4 <= CountOutline(base, kMap640, 0.7, 0.65, 1.0, 1.0);
  }, 60);
  // Back to the base (a click on it), then the display change.
  if (run.Ok()) {
    click(kMap640.x + kMap640.w - 14, kMap640.y + kMap640.h - 12, 3);
    s.MoveTo(300, 300);
  }
  run.Step("the outline back at the base", [&] { return BaseMarked(s.Grab(), kMap640, 2); }, 60);
  if (run.Ok()) s.Key("Escape");
  run.Step("the game menu", [&] { return program_run::CountBright(s.Grab(), 270, 250, 100, 12) > 20; }, 60);
  if (run.Ok()) click(319, 255);  // Settings
  run.Step("the settings page", [&] { return program_run::CountBright(s.Grab(), 40, 64, 120, 14) > 20; }, 60);
  if (run.Ok()) {
    click(178, 71);  // the resolution list
    run.Step("the resolutions", [&] { return program_run::CountBright(s.Grab(), 40, 104, 100, 12) > 20; }, 60);
  }
  if (run.Ok()) {
    click(80, 110);  // 800 x 600
    click(97, 446);  // Accept
  }
  run.Step("the question", [&] {
    const Frame f = s.Grab();  // "Change" and "now?" of its line
    return program_run::CountBright(f, 203, 208, 25, 14) > 8 && program_run::CountBright(f, 402, 208, 30, 14) > 8;
  }, 60);
  if (run.Ok()) click(278, 255);  // Yes
  run.Step("the new display mode", [&] { return run.Logged("display mode changed to 800 x 600"); }, 120);
  if (run.Ok()) {
    s.width = 800, s.height = 600, s.left = -1, s.top = -1;
    run.Step("the window at 800 x 600", [&] { return s.FindWindow(); }, 60);
  }
  if (run.Ok()) s.MoveTo(400, 400);
  run.Step("the map again with the base's marks", [&] { return BaseMarked(changed = s.Grab(), kMap800, 5); }, 120);

  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
  for (const char* error : {"Internal error", "ZC error", "damaged", "error:", "Cannot setup rendertarget"})
    EXPECT_EQ(std::string::npos, text.find(error)) << error;
  if (std::getenv("Z4410_RENDER_OUT")) {
    window_run::Save(base, "skirmish_minimap_base_frame.png");
    window_run::Save(moved, "skirmish_minimap_moved_frame.png");
    window_run::Save(changed, "skirmish_minimap_changed_frame.png");
  }
  // The maps as shown; the fog over the unexplored map shimmers: a wide
  // tolerance.
  kept_image::ExpectMatchesRect(
      program_run::BoxDownscale(base.bgra, 640, kMap640.x, kMap640.y, kMap640.w, kMap640.h, kMap640.w, kMap640.h),
      kMap640.w, kMap640.h,
      "skirmish_minimap_base.png", "tests/Main/golden/skirmish_minimap_base.png", 12.0, 20, true);
  kept_image::ExpectMatchesRect(
      program_run::BoxDownscale(changed.bgra, 800, kMap800.x, kMap800.y, kMap800.w, kMap800.h, kMap800.w,
                                kMap800.h),
      kMap800.w, kMap800.h,
      "skirmish_minimap_changed.png", "tests/Main/golden/skirmish_minimap_changed.png", 12.0, 20, true);
}
