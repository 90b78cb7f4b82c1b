// The demo in a real window on an X server (Xvfb) with a North soldier, hero
// and hacker standing on open ground of the first base: each stands at the
// ready in frame 1 of his posed model (value 0 of "SoldierFrames"), the
// rifle (the hacker's hand set) raised before the chest, not at rest in
// frame 0. A real click on each selects him, and the selection reads his
// frame. A soldier sent off by clicks walks (the walking frames 3..20), and,
// once the alliance dialog made the South an enemy, sent against a South
// wall aims (frame 2) and fires.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/window_run.h"

namespace soldier_poses_run_test {

// Where the pointer rests between clicks: open ground below the soldiers,
// outside every kept picture.
constexpr int kRestX = 330, kRestY = 440;

// The frame a selection line reads ("anim N"), -1 without one.
int FrameOf(const std::string& line) {
  const size_t at = line.find(" anim ");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 6);
}

// The selected object's class and hit points ("0x202025 hp 150"), "" without one.
std::string WhoOf(const std::string& line) {
  const size_t at = line.find("devselection: 0x");
  if (at == std::string::npos) return "";
  const size_t anim = line.find(" anim ", at);
  return anim == std::string::npos ? "" : line.substr(at + 14, anim - at - 14);
}

// The centre of the figure in a picture of open ground (pixels far from
// the picture's mean colour), {-1, -1} without one.
std::pair<double, double> FigureCentre(const std::vector<uint32_t>& box, int size) {
  double mean[3] = {};
  for (uint32_t p : box)
    for (int k = 0; k < 3; ++k) mean[k] += double((p >> (8 * k)) & 0xFF) / double(box.size());
  double sx = 0, sy = 0, n = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const uint32_t p = box[size_t(y * size + x)];
      double d = 0;
      for (int k = 0; k < 3; ++k) d += std::abs(double((p >> (8 * k)) & 0xFF) - mean[k]);
      if (d > 90) sx += x, sy += y, n += 1;
    }
  return n < 20 ? std::pair{-1.0, -1.0} : std::pair{sx / n, sy / n};
}

// The kept picture `keptPath` (size x size) as pixels.
std::vector<uint32_t> Kept(const std::string& keptPath, int size) {
  std::vector<uint32_t> kept;
  kept_image::WriteAndReadKept(std::vector<uint32_t>(size_t(size * size)), size, size, "unused.png", keptPath, true,
                               &kept);
  return kept;
}

// The demo in a window with a second console script besides the probe's:
// "once.con", run every loop tick, takes lines the test gives once, timed
// from the tick it runs them ("+N:line").
struct Scene {
  explicit Scene(const std::string& name) : demo(name) {}
  bool Start(const std::string& lines) {
    if (demo.Root().empty()) return false;
    once = std::make_unique<net_pages::Gate>(demo.Root(), "once.con");
    if (!demo.Start(lines + once->Lines(20, 1, 10000000))) return false;
    demo.session->MoveTo(kRestX, kRestY);
    demo.run.Step("the scene", [&] { return demo.run.Logged("devstate: "); }, 180);
    // The mission selects its tank at world tick 45: the test's clicks
    // come after that.
    return demo.TankSelected();
  }
  // Gives `lines` once, from the next loop tick; they follow a line
  // answered with "ic_camera: ", by which the test knows they ran.
  bool Once(const std::string& lines, const char* what) {
    const size_t before = demo.run.Count("ic_camera: ");
    once->Open("ic_camera\n" + lines);
    const bool given = demo.run.Step(what, [&] { return demo.run.Count("ic_camera: ") > before; }, 60);
    once->Close();
    return given;
  }
  // The selection once `ok` takes it.
  std::string Selection(const std::function<bool(const std::string&)>& ok, const char* what) {
    return demo.Ask("devselection", "devselection: ", ok, what, 60);
  }
  // The first screenshot logged after log byte `from` once it is written,
  // and the first selection line logged after it (when `selection` is
  // given). The once-given lines may run in two loop ticks: later copies
  // are not looked at.
  program_run::Frame Shot(size_t from, std::string* selection = nullptr) {
    const std::string mark = "Creating screenshot [";
    program_run::Frame frame;
    demo.run.Step("the screenshot", [&] {
      const std::string log = demo.run.Log();
      const size_t at = log.find(mark, from);
      if (at == std::string::npos) return false;
      const std::string name = log.substr(at + mark.size(), log.find(']', at) - at - mark.size());
      frame = program_run::ReadScreenshot(demo.Root() + "/output/" + name);
      if (frame.width == 0) return false;
      if (!selection) return true;
      const size_t sel = log.find("devselection: ", at);
      if (sel == std::string::npos) return false;
      *selection = log.substr(sel, log.find('\n', sel) - sel);
      return true;
    }, 60);
    return frame;
  }

  demo_window::Demo demo;
  std::unique_ptr<net_pages::Gate> once;
};

TEST(SoldierPosesRun, TheSoldiersHeroAndHackerStandAtTheReady) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Models" / "infantry.kfr"))
    GTEST_SKIP() << "demo data not built";
  Scene scene("soldier_poses_run");
  if (const std::string why = scene.demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // At 640 x 480 the view shows the soldier at (318, 265), the hero at
  // (470, 258) and the hacker, two cells behind the hero, at (440, 100).
  ASSERT_TRUE(scene.Start("8:devcommands\n10:createobject SoldierN 37 34 0 150\n11:createobject HeroN 38 34 0 150\n"
                          "12:createobject HackerN 38 36 0 150\n14:cam_setview 37.5,35,3.0,0,35\n140:screenshot\n"
                          "142:devstate\n"))
      << scene.demo.Why();
  xsession::Session& s = *scene.demo.session;
  const program_run::Frame frame = scene.Shot(0);
  // A click on each selects him (another one than the one before).
  std::vector<std::string> selections;
  for (const auto& [x, y] : {std::pair{318, 265}, std::pair{470, 258}, std::pair{440, 100}}) {
    if (!scene.demo.run.Ok()) break;
    const std::string before = selections.empty() ? "" : WhoOf(selections.back());
    s.Click(x, y);
    s.MoveTo(kRestX, kRestY);
    selections.push_back(scene.Selection(
        [&](const std::string& l) { return !WhoOf(l).empty() && WhoOf(l) != before; }, "the one clicked"));
  }
  const std::string log = scene.demo.Finish();
  ASSERT_TRUE(scene.demo.run.Ok()) << scene.demo.Why();
  // Each selected soldier stands in frame 1 of his model.
  ASSERT_EQ(selections.size(), 3u) << log;
  for (const std::string& sel : selections) {
    EXPECT_NE(sel.find("devselection: 0x"), std::string::npos) << sel;
    EXPECT_NE(sel.find("202025 "), std::string::npos) << sel;
    EXPECT_NE(sel.find(" anim 1 "), std::string::npos) << sel;
  }
  ASSERT_EQ(frame.width, 640u) << log;
  // The three at the ready: rifles (and the hand set) held up before the
  // chest, the hacker's antenna behind his head.
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, frame.width, 280, 75, 230, 230, 96, 96), 96,
                            "soldier_poses.png", "tests/Main/golden/soldier_poses.png", 6.0, 20, true);
}

// A North soldier on open ground of the first base, seen from close by and
// low: a click selects him and a click on the ground to his right sends him
// there (order 6); on the way he strides in a walking frame. Then the
// player declares the South an enemy in the alliance dialog (opened by its
// key; the alliances, off in a single-player game, are let in with the
// interface lock mask 0x200) and clicks a South wall where the soldier came
// from: he turns and attacks it (order 14, his own aiming and firing),
// holding the rifle level at the shoulder between his shots.
TEST(SoldierPosesRun, ASoldierSentOffWalksAndSentAgainstAWallAims) {
  if (!std::filesystem::exists(program_run::DemoFolder() / "Models" / "infantry.kfr"))
    GTEST_SKIP() << "demo data not built";
  Scene scene("soldier_walk_aim_run");
  if (const std::string why = scene.demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // At 640 x 480 the view shows the soldier at (245, 225), the ground he is
  // sent to at (432, 245) and the wall, two cells to his left, at (10, 245):
  // the pointer there would scroll the view, so edge scrolling is off.
  ASSERT_TRUE(scene.Start("8:devcommands\n10:createobject SoldierN 37 34 0 150\n12:create 35, 34, 1 WallS\n"
                          "13:cam_zoommin 1\n14:cam_viewanglemax 60\n16:cam_setview 38,34,6,0,45\n"
                          "17:interfaceoption 512\n18:CamEdgeScroll 0\n120:devstate\n"))
      << scene.demo.Why();
  xsession::Session& s = *scene.demo.session;
  auto soldier = [](const std::string& l) { return l.find("devselection: 0x202025 ") != std::string::npos; };
  std::string walk, aim;
  s.Click(245, 225);
  s.MoveTo(kRestX, kRestY);
  scene.Selection(soldier, "the soldier selected");
  // Sent off: on the way his selection shows a walking frame, and the
  // window's frames show him striding. The world keeps the wall clock, so
  // the frame kept is the one where he is where the kept picture has him.
  std::vector<uint32_t> walkBox, aimBox;
  if (scene.demo.run.Ok()) {
    const std::vector<uint32_t> kept = Kept("tests/Main/golden/soldier_walking.png", 128);
    const std::pair<double, double> there = FigureCentre(kept, 128);
    // His selection is logged every loop tick while he walks; the line
    // written next after the frame kept is his frame there.
    scene.once->Open("devselection\n");
    s.Click(432, 245);
    s.MoveTo(kRestX, kRestY);
    double best = 1e9;
    size_t bestAt = 0;
    for (int i = 0; i < 400 && scene.demo.run.Alive(); ++i) {
      const size_t logged = scene.demo.run.Log().size();
      program_run::Frame f = s.Grab();
      const std::pair<double, double> at =
          FigureCentre(program_run::BoxDownscale(f.bgra, f.width, 262, 165, 128, 128, 128, 128), 128);
      if (at.first < 0) continue;
      const double off = std::abs(at.first - there.first) + std::abs(at.second - there.second);
      if (off < best) {
        best = off, bestAt = logged;
        walkBox = program_run::BoxDownscale(f.bgra, f.width, uint32_t(262 + std::lround(at.first - there.first)),
                                            uint32_t(165 + std::lround(at.second - there.second)), 128, 128, 128,
                                            128);
      }
      // Past the place: the figure's centre walks right.
      if (at.first > there.first + 20) break;
    }
    scene.demo.run.Step("his selection after the frame kept", [&] {
      return scene.demo.run.Log().find("devselection: ", bestAt) != std::string::npos;
    }, 30);
    scene.once->Close();
    const std::string log = scene.demo.run.Log();
    const size_t at = log.find("devselection: ", bestAt);
    if (at != std::string::npos) walk = log.substr(at, log.find('\n', at) - at);
  }
  // The alliance dialog by its key (F5) once the soldier stands again; its
  // first row is the South's: the enemy button there makes the South an
  // enemy (bit 1 of the local player's enemies).
  scene.Selection([](const std::string& l) { return FrameOf(l) == 1; }, "the soldier arrived");
  if (scene.demo.run.Ok()) {
    const menu_input::Box name = menu_input::ControlBox(150, 2000, 640, 480, "ingame.txt");
    const menu_input::Box enemy = menu_input::ControlBox(150, 2120, 640, 480, "ingame.txt");
    const program_run::Frame without = s.Grab();
    auto dialogShown = [&] {
      return program_run::BoxDifference(without, s.Grab(), name.x, name.y, enemy.x + enemy.w - name.x, name.h) > 20;
    };
    s.Key("F5");
    scene.demo.run.Step("the alliance dialog", dialogShown, 30);
    if (scene.demo.run.Ok()) {
      s.Click(enemy.CentreX(), enemy.CentreY());
      s.MoveTo(kRestX, kRestY);
      s.Key("F5");
    }
    scene.demo.run.Step("the alliance dialog closed", [&] { return !dialogShown(); }, 30);
    scene.demo.Ask("devstate", "devstate: ", [](const std::string& l) {
      const size_t at = l.find(" enemies 0x");
      return at != std::string::npos && (std::strtoul(l.c_str() + at + 11, nullptr, 16) & 0x2) != 0;
    }, "the South an enemy", 30);
  }
  // The wall clicked: he turns and fires. His shots' blasts light the
  // ground at times of the wall clock, so of the window's frames of the
  // next seconds the one kept is the darkest, the box around him moved to
  // where the kept picture has him; his selection is the line logged next.
  if (scene.demo.run.Ok()) {
    const std::pair<double, double> there = FigureCentre(Kept("tests/Main/golden/soldier_aiming.png", 128), 128);
    s.Click(10, 245);
    s.MoveTo(kRestX, kRestY);
    scene.Selection([](const std::string& l) { return FrameOf(l) == 2; }, "the soldier aiming");
    scene.once->Open("devselection\n");
    double darkest = 1e18;
    size_t darkestAt = 0;
    for (int i = 0; i < 60 && scene.demo.run.Alive(); ++i) {
      const size_t logged = scene.demo.run.Log().size();
      program_run::Frame f = s.Grab();
      const std::pair<double, double> at =
          FigureCentre(program_run::BoxDownscale(f.bgra, f.width, 370, 150, 128, 128, 128, 128), 128);
      if (at.first < 0) continue;
      const int left = 370 + int(std::lround(at.first - there.first)), top = 150 + int(std::lround(at.second - there.second));
      std::vector<uint32_t> box = program_run::BoxDownscale(f.bgra, f.width, uint32_t(left), uint32_t(top), 128, 128,
                                                            128, 128);
      double light = 0;
      for (uint32_t p : box) light += (p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF);
      if (light < darkest) darkest = light, darkestAt = logged, aimBox = std::move(box);
    }
    scene.demo.run.Step("his selection after the frame kept", [&] {
      return scene.demo.run.Log().find("devselection: ", darkestAt) != std::string::npos;
    }, 30);
    scene.once->Close();
    const std::string log = scene.demo.run.Log();
    const size_t at = log.find("devselection: ", darkestAt);
    if (at != std::string::npos) aim = log.substr(at, log.find('\n', at) - at);
  }
  const std::string log = scene.demo.Finish();
  ASSERT_TRUE(scene.demo.run.Ok()) << scene.demo.Why();
  // The selection lines that follow each picture.
  const std::vector<std::string> selections = {walk, aim};
  for (const std::string& sel : selections) EXPECT_NE(sel.find("devselection: 0x202025 "), std::string::npos) << sel;
  // Walking: a frame of the walking animations (13: 3..8, 14: 9..20).
  EXPECT_GE(FrameOf(selections[0]), 3) << selections[0];
  EXPECT_LE(FrameOf(selections[0]), 20) << selections[0];
  // Attacking: the aiming frame.
  EXPECT_EQ(FrameOf(selections[1]), 2) << selections[1];
  ASSERT_EQ(walkBox.size(), 128u * 128u) << log;
  ASSERT_EQ(aimBox.size(), 128u * 128u) << log;
  // The soldier seen from his left: one leg stepping forward and lifted,
  // the rifle raised before the chest; then, turned back to the wall and
  // seen from his right, the rifle level at the shoulder.
  kept_image::ExpectMatches(walkBox, 128, "soldier_walking.png", "tests/Main/golden/soldier_walking.png", 6.0, 20, true);
  kept_image::ExpectMatches(aimBox, 128, "soldier_aiming.png", "tests/Main/golden/soldier_aiming.png", 6.0, 20, true);
}

}  // namespace soldier_poses_run_test
