// The minimap of the demo in a real window on an X server (Xvfb), driven by
// real pointer events: the players' units and buildings are marked on it in
// their teams' colours over the level's terrain, a right click on the map
// moves the camera there and the camera's outline follows it, a left click
// sends the selected tank there, and the terrain button swaps the ground
// for a plain colour under the marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace minimap_window_run_test {

using program_run::Frame;
using xsession::Sleep;
using xsession::WaitFor;

// The minimap's picture on the 640 x 480 screen (the map area of its window).
constexpr int kMapLeft = 533, kMapTop = 25, kMapSize = 85;

struct Marks {
  int count = 0;
  double x = 0, y = 0;  // their mean, in window pixels
};

// Pixels of the map whose colour is strongly saturated: the marks of
// objects (the terrain, the fog and the view's outline are dull or grey).
Marks CountMarks(const Frame& f) {
  Marks m;
  for (int y = kMapTop; y < kMapTop + kMapSize; ++y)
    for (int x = kMapLeft; x < kMapLeft + kMapSize; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      if (hi < 150 || hi - lo < 110) continue;
      ++m.count;
      m.x += x, m.y += y;
    }
  if (m.count) m.x /= m.count, m.y /= m.count;
  return m;
}

// Pale bluish pixels of the map (the first player's selected units) in the
// box; their mean.
Marks CountSelected(const Frame& f, int left, int top, int right, int bottom) {
  Marks m;
  if (f.width != 640) return m;
  for (int y = std::max(top, kMapTop); y < std::min(bottom, kMapTop + kMapSize); ++y)
    for (int x = std::max(left, kMapLeft); x < std::min(right, kMapLeft + kMapSize); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];  // b, g, r
      if (p[0] < 200 || p[2] < 150 || int(p[0]) - int(p[2]) < 25) continue;
      ++m.count;
      m.x += x, m.y += y;
    }
  if (m.count) m.x /= m.count, m.y /= m.count;
  return m;
}

// Light, nearly grey pixels of the map within r of (cx, cy): the camera's
// outline (the fogged ground there is dark).
int CountOutline(const Frame& f, int cx, int cy, int r) {
  int n = 0;
  if (f.width != 640) return n;
  for (int y = std::max(cy - r, kMapTop); y < std::min(cy + r, kMapTop + kMapSize); ++y)
    for (int x = std::max(cx - r, kMapLeft); x < std::min(cx + r, kMapLeft + kMapSize); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      n += lo >= 140 && hi - lo < 70;
    }
  return n;
}

// Mean absolute difference of two frames over the game view left of the
// minimap and below the main window's strip.
double ViewDifference(const Frame& a, const Frame& b) {
  double sum = 0;
  int n = 0;
  for (int y = 120; y < 400; y += 2)
    for (int x = 40; x < 520; x += 2) {
      const size_t i = (size_t(y) * a.width + x) * 4;
      for (int k = 0; k < 3; ++k) sum += std::abs(int(a.bgra[i + k]) - int(b.bgra[i + k]));
      n += 3;
    }
  return n ? sum / n : 0;
}

TEST(MinimapWindowRun, MarksTheCameraOutlineClicksThatMoveTheCameraAndTheTankAndTheTerrainSwitch) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Levels" / "skirmish256.lnd")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/minimap_window_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog", "-benchmarkscript",
                                          "Scripts\\Campaigns\\Benchmark\\Demo.zco"});
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  run.Step("the first game frame", [&] { return run.Log().find("First game frame") != std::string::npos; }, 60);
  Frame marked, plain, terrain, before, moved, picked, sent;
  // The demo's own camera moves start at tick 200 (the picture-in-picture
  // view), the game is decided at tick 240: everything here happens in the
  // first seconds.
  // Each step waits for what it shows (a slow build draws late), at most
  // the step's seconds; the checks below then say what did not come.
  const int clickX = kMapLeft + kMapSize - 15, clickY = kMapTop + 15;
  if (run.Ok()) {
    s.MoveTo(320, 300);
    Sleep(1500);
    WaitFor([&] { return ((before = s.Grab()).width == 640 && CountMarks(before).count > 6) || !run.Alive(); }, 60);
    // A right click on the map's upper right part, far from the base the
    // camera starts over, moves the camera there, and its outline with it.
    s.Click(clickX, clickY, 3);
    s.MoveTo(320, 300);
    Sleep(1000);
    WaitFor([&] {
      return ((moved = s.Grab()).width == 640 && ViewDifference(before, moved) > 12.0 &&
              CountOutline(moved, clickX, clickY, 12) > 12) || !run.Alive();
    }, 30);
    marked = moved;
    // The mission selects the first player's tank at tick 45 and sends it
    // a few cells east; a left click north of it sends it there instead.
    auto base = [&](const Frame& f) { return CountSelected(f, kMapLeft, kMapTop + kMapSize / 2, kMapLeft + kMapSize / 2, kMapTop + kMapSize); };
    WaitFor([&] { return ((picked = s.Grab()).width == 640 && base(picked).count > 0) || !run.Alive(); }, 20);
    const Marks tank = base(picked);
    if (tank.count > 0) {
      s.Click(int(tank.x), kMapTop + 8);
      s.MoveTo(320, 300);
      WaitFor([&] {
        return ((sent = s.Grab()).width == 640 && CountSelected(sent, kMapLeft, kMapTop, kMapLeft + kMapSize / 2, kMapTop + kMapSize).count > 0 &&
                CountSelected(sent, kMapLeft, kMapTop, kMapLeft + kMapSize / 2, kMapTop + kMapSize).y < tank.y - 4) || !run.Alive();
      }, 8);
    }
    // The terrain button under the map: plain ground under the marks.
    s.Click(580, 119);
    s.MoveTo(320, 300);
    Sleep(1200);
    auto groundChanged = [&](const Frame& a, const Frame& b) {
      double change = 0;
      for (int y = kMapTop; y < kMapTop + kMapSize; ++y)
        for (int xx = kMapLeft; xx < kMapLeft + kMapSize; ++xx) {
          const size_t i = (size_t(y) * 640 + xx) * 4;
          change += std::abs(int(a.bgra[i + 1]) - int(b.bgra[i + 1]));
        }
      return change / (kMapSize * kMapSize);
    };
    WaitFor([&] { return ((plain = s.Grab()).width == 640 && groundChanged(marked, plain) > 8.0) || !run.Alive(); }, 30);
    // A second click brings the terrain back.
    s.Click(580, 119);
    s.MoveTo(320, 300);
    Sleep(1200);
    WaitFor([&] { return ((terrain = s.Grab()).width == 640 && groundChanged(plain, terrain) > 8.0) || !run.Alive(); }, 30);
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  for (const char* error : {"Internal error", "ZC error", "damaged", "error:"})
    EXPECT_EQ(std::string::npos, text.find(error)) << error;

  const Marks units = CountMarks(marked);
  EXPECT_GT(units.count, 6) << "no marks of units and buildings on the map";
  const Marks plainMarks = CountMarks(plain);
  EXPECT_GT(plainMarks.count, 6);
  // The plain ground differs from the terrain under the same marks.
  double groundChange = 0;
  for (int y = kMapTop; y < kMapTop + kMapSize; ++y)
    for (int xx = kMapLeft; xx < kMapLeft + kMapSize; ++xx) {
      const size_t i = (size_t(y) * 640 + xx) * 4;
      groundChange += std::abs(int(marked.bgra[i + 1]) - int(plain.bgra[i + 1]));
    }
  EXPECT_GT(groundChange / (kMapSize * kMapSize), 8.0) << "the terrain button changed nothing";
  // Pressed again, the button gives the terrain back under the marks.
  ASSERT_EQ(terrain.width, 640u);
  double back = 0;
  for (int y = kMapTop; y < kMapTop + kMapSize; ++y)
    for (int xx = kMapLeft; xx < kMapLeft + kMapSize; ++xx) {
      const size_t i = (size_t(y) * 640 + xx) * 4;
      back += std::abs(int(plain.bgra[i + 1]) - int(terrain.bgra[i + 1]));
    }
  EXPECT_GT(back / (kMapSize * kMapSize), 8.0) << "the second press left the plain ground";
  EXPECT_GT(CountMarks(terrain).count, 6);
  // The camera left its place: the view shows other ground, and the map
  // outlines it where the click was (the fogged ground there was dark).
  EXPECT_GT(ViewDifference(before, moved), 12.0) << "the right click on the map did not move the camera";
  EXPECT_LT(CountOutline(before, clickX, clickY, 12), 4);
  EXPECT_GT(CountOutline(moved, clickX, clickY, 12), 12) << "no camera outline where the camera looks";
  // The selected tank turned north towards the left click.
  const Marks tank = CountSelected(picked, kMapLeft, kMapTop + kMapSize / 2, kMapLeft + kMapSize / 2, kMapTop + kMapSize);
  ASSERT_GT(tank.count, 0) << "no selected tank on the map";
  const Marks gone = CountSelected(sent, kMapLeft, kMapTop, kMapLeft + kMapSize / 2, kMapTop + kMapSize);
  ASSERT_GT(gone.count, 0);
  EXPECT_LT(gone.y, tank.y - 4) << "the left click gave the selected tank no order there";
  const char* out = std::getenv("Z4410_RENDER_OUT");
  if (out)
    for (auto [f, name] : {std::pair<const Frame*, const char*>{&marked, "marked"}, {&plain, "plain"},
                           {&moved, "moved"}, {&sent, "sent"}}) {
      std::vector<uint8_t> png;
      if (d3dximg::EncodePNG(f->bgra.data(), 640, 480, &png))
        std::ofstream(std::string(out) + "/minimap_run_" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }
  // The fog over the unexplored map shimmers: a wider tolerance there.
  kept_image::ExpectMatches(program_run::BoxDownscale(marked.bgra, 640, kMapLeft, kMapTop, kMapSize, kMapSize, 46, 46),
                            46, "minimap_marks.png", "tests/Main/golden/minimap_marks.png", 12.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(plain.bgra, 640, kMapLeft, kMapTop, kMapSize, kMapSize, 46, 46),
                            46, "minimap_plain.png", "tests/Main/golden/minimap_plain.png", 12.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(moved.bgra, 640, 320, 0, 320, 320, 64, 64), 64,
                            "minimap_moved.png", "tests/Main/golden/minimap_moved.png", 8.0, 30, true);
}

}  // namespace minimap_window_run_test
