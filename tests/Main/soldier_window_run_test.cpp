// The demo in a real window on an X server (Xvfb), played with real pointer
// events: a click selects a North soldier and a click on open ground sends
// him there, and he walks (the walking frames 3..20 of his model) and then
// stands at the ready again (frame 1). Once the South is an enemy (the
// alliance dialog opened by its key, the South's enemy button clicked), a
// click on a South wall makes him attack it, and he aims (frame 2). The
// soldier's frame is read from the selection, logged every other tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace soldier_window_run_test {

// Where things stand on the 640 x 480 screen: the soldier, the open ground
// he is sent to, the wall, and open ground below where the pointer rests.
constexpr int kSoldierX = 245, kSoldierY = 225;
constexpr int kGroundX = 432, kGroundY = 245;
constexpr int kWallX = 120, kWallY = 120;
constexpr int kRestX = 330, kRestY = 440;
// The alliance dialog's (150 of data/resources/ingame.txt) first row: the
// player's name and the enemy button.
constexpr int kSouthName = 2000, kSouthEnemy = 2120;

// The pixels of a box of a frame that are the South's team colour (red,
// palette colour 0xFFFF4040) and that are white (uncoloured text).
struct NameInk {
  int red = 0, white = 0;
};
NameInk InkIn(const program_run::Frame& f, const menu_input::Box& b) {
  NameInk ink;
  for (int y = b.y; y < b.y + b.h && y < int(f.height); ++y)
    for (int x = b.x; x < b.x + b.w && x < int(f.width); ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + size_t(x)) * 4];
      ink.red += p[2] > 170 && p[1] < 120 && p[0] < 120;
      ink.white += p[0] > 180 && p[1] > 180 && p[2] > 180;
    }
  return ink;
}

// Whether a soldier's selection line written after `from` shows a frame
// that `frame` takes.
bool SelectionShows(const std::string& log, size_t from, bool (*frame)(int)) {
  for (size_t at = log.find("devselection: 0x202025 ", from); at != std::string::npos;
       at = log.find("devselection: 0x202025 ", at + 1)) {
    const size_t anim = log.find(" anim ", at);
    if (anim != std::string::npos && anim < log.find('\n', at) && frame(std::atoi(log.c_str() + anim + 6)))
      return true;
  }
  return false;
}

TEST(SoldierWindowRun, ASoldierSentOffByClicksWalksAndSentAgainstAWallAims) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "infantry.kfr")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/soldier_window_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
  // The soldier, the wall and the view, as in SoldierPosesRun; the
  // selection is logged every other tick from tick 120 on. The alliances,
  // off in a single-player game, are let in (interface lock mask 0x200).
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app)
      << "8:devcommands\n10:createobject SoldierN 37 34 0 150\n12:create 36, 36, 1 WallS\n"
      << "13:cam_zoommin 1\n14:cam_viewanglemax 60\n16:cam_setview 38,34,6,0,45\n17:interfaceoption 512\n"
      << "100:devstate\n"
      << "120,2,100000:devselection\n" << probe.Lines(110, 5);

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog", "-benchmarkscript",
                                          "Scripts\\Campaigns\\Benchmark\\Demo.zco"});
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  run.Step("the soldier and the wall", [&] { return run.Log().find("devstate: ") != std::string::npos; }, 120);
  if (run.Ok()) {
    s.Click(kSoldierX, kSoldierY);
    run.Step("the soldier selected", [&] { return SelectionShows(run.Log(), 0, [](int f) { return f == 1; }); }, 30);
    const size_t sent = run.Log().size();
    s.Click(kGroundX, kGroundY);
    s.MoveTo(kRestX, kRestY);
    run.Step("the soldier walking",
             [&] { return SelectionShows(run.Log(), sent, [](int f) { return f >= 3 && f <= 20; }); }, 60);
    const size_t walked = run.Log().size();
    run.Step("the soldier standing again",
             [&] { return SelectionShows(run.Log(), walked, [](int f) { return f == 1; }); }, 60);
    // The alliance dialog by its key (F5), centred on the screen; its first
    // row is the South's (player 1): the enemy button there makes the South
    // an enemy (bit 1 of the local player's enemies, read once the key has
    // closed the dialog again).
    const menu_input::Box name = menu_input::ControlBox(150, kSouthName, 640, 480, "ingame.txt");
    const menu_input::Box enemy = menu_input::ControlBox(150, kSouthEnemy, 640, 480, "ingame.txt");
    s.MoveTo(kRestX, kRestY);
    const program_run::Frame without = s.Grab();
    // The row's name and buttons over the game view.
    auto dialogShown = [&] {
      return program_run::BoxDifference(without, s.Grab(), name.x, name.y, enemy.x + enemy.w - name.x, name.h) > 20;
    };
    s.Key("F5");
    run.Step("the alliance dialog", dialogShown, 30);
    // The South's name in its team's colour: the colour markup is read, so
    // no glyph of it (white "<0x...>") is drawn.
    run.Step("the South's name in red", [&] { return InkIn(s.Grab(), name).red > 40; }, 30);
    if (run.Ok()) {
      const program_run::Frame shown = s.Grab();
      const NameInk ink = InkIn(shown, name);
      EXPECT_EQ(ink.white, 0) << "uncoloured glyphs in the name row";
      kept_image::ExpectMatchesRect(
          program_run::BoxDownscale(shown.bgra, shown.width, name.x, name.y, name.w, name.h, name.w, name.h), name.w,
          name.h, "soldier_alliance_name.png", "tests/Main/golden/soldier_alliance_name.png", 6.0, 20, true);
    }
    if (run.Ok()) {
      s.Click(enemy.CentreX(), enemy.CentreY());
      if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(s.Grab(), "soldier_alliance.png");
      s.MoveTo(kRestX, kRestY);
      s.Key("F5");
    }
    run.Step("the alliance dialog closed", [&] { return !dialogShown(); }, 30);
    run.Ask(probe, "devstate\n", "devstate: ", [](const std::string& l) {
      const size_t at = l.find(" enemies 0x");
      return at != std::string::npos && (std::strtoul(l.c_str() + at + 11, nullptr, 16) & 0x2) != 0;
    }, "the South an enemy", 30);
    const size_t ordered = run.Log().size();
    s.Click(kWallX, kWallY);
    s.MoveTo(kRestX, kRestY);
    run.Step("the soldier aiming", [&] { return SelectionShows(run.Log(), ordered, [](int f) { return f == 2; }); },
             60);
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  program_run::ExpectNoErrorLines(text);
}

}  // namespace soldier_window_run_test
