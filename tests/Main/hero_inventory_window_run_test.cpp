// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the local player's hero picks up the land mine of
// the start kit; the inventory button of his command panel opens his
// inventory, which shows the mine; a click selects it, Drop and Close put
// it down once the game goes on, and the inventory key opens the dialog
// again, empty now, until Escape closes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace hero_inventory_window_run_test {

using program_run::Frame;
using window_run::Has;
using window_run::HasNot;

// Where things stand on the 640 x 480 screen while the view looks at the
// South's start: the hero created at cell (208, 44), the kit's mine at
// (210, 43), the inventory button (panel position 11) of the command panel,
// and the dialog (centred, its client area from (87, 118)): its first item
// cell, Drop and Close.
constexpr int kHeroX = 266, kHeroY = 268;
constexpr int kKitMineX = 282, kKitMineY = 309;
constexpr int kInventoryButtonX = 43, kInventoryButtonY = 465;
constexpr int kCellX = 300, kCellY = 185;
constexpr int kDropX = 388, kDropY = 345;
constexpr int kCloseX = 508, kCloseY = 345;
// The dialog's box on the screen, and its kept picture.
constexpr uint32_t kBoxLeft = 79, kBoxTop = 110, kBoxWidth = 482, kBoxHeight = 260;
constexpr int kPicture = 160;

std::vector<uint32_t> DialogPicture(const Frame& f) {
  return program_run::BoxDownscale(f.bgra, 640, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight, kPicture, kPicture);
}

// The mean channel difference of two frames within the box x, y, w, h.
double Difference(const Frame& a, const Frame& b, int x, int y, int w, int h) {
  return a.width == 640 ? program_run::BoxDifference(a, b, x, y, w, h) : 0;
}

// The row of the dialog's Use, Drop and Close buttons, below what the
// console and the labels show: it differs from the ground beneath.
double ButtonRowDifference(const Frame& a, const Frame& b) { return Difference(a, b, 273, 336, 270, 18); }

TEST(HeroInventoryWindowRun, TheInventoryButtonShowsTheKitsMineWhichTheHeroDrops) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Hero.zco")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/hero_inventory_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The menu starts a skirmish of the South against one computer player
  // (switched off); the kit stands at game tick 60.
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n" << probe.Lines(140, 5);
  skirmish_window::SetUp setUp(root, "120:createobject HeroS 208 44 0 0\n124:aioff\n130:devstate\n");

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  std::string pickUp;
  Frame before, open, reopened;
  // The dialog drawn: its button row where the ground was, the same in two
  // frames one after the other; later, as it was then, or gone.
  Frame last;
  const auto opened = [&] {
    const Frame f = s.Grab();
    const bool steady = ButtonRowDifference(f, before) > 12 && last.width && ButtonRowDifference(f, last) < 2;
    last = f;
    if (steady) open = f;
    return steady;
  };
  const auto shown = [&](Frame* f) {
    *f = s.Grab();
    return ButtonRowDifference(*f, open) < 4;
  };
  const auto closed = [&] { return ButtonRowDifference(s.Grab(), open) > 12; };
  run.onFailure = [&] { window_run::Save(s.Grab(), "hero_inventory_missed.png"); };
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, s, true)) setUp.Give(run);
  run.Step("the skirmish with the hero", [&] { return run.Log().find("devstate: ") != std::string::npos; }, 120);
  setUp.Once(run);
  if (run.Ok()) {
    // The hero clicked, then the kit's mine, which he walks to and takes.
    s.Click(kHeroX, kHeroY);
    s.MoveTo(kKitMineX, kKitMineY);
    pickUp = run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("order 55 "), "the pick-up cursor over the kit's mine",
                     20);
    s.Click(kKitMineX, kKitMineY);
    s.MoveTo(kKitMineX + 2, kKitMineY);
    run.Ask(probe, "ic_cursor\n", "ic_cursor: ", HasNot("order 55 "), "the hero at the mine", 60);
    // The inventory button of the command panel opens the dialog.
    s.MoveTo(kInventoryButtonX, kInventoryButtonY);
    before = s.Grab();
    s.Click(kInventoryButtonX, kInventoryButtonY);
    run.Step("the inventory dialog", opened, 20);
  }
  if (run.Ok()) {
    // The mine's cell selected, Drop, Close: the game goes on and the hero
    // puts the mine down where he stands.
    s.Click(kCellX, kCellY);
    s.Click(kDropX, kDropY);
    s.Click(kCloseX, kCloseY);
    run.Step("the dialog closed", closed, 20);
    // The inventory key opens the dialog again, Escape closes it.
    s.MoveTo(kInventoryButtonX, kInventoryButtonY);
    s.Key("i");
    run.Step("the inventory dialog again, without the mine", [&] {
      return shown(&reopened) && Difference(open, reopened, kCellX - 25, kCellY - 25, 50, 50) > 8;
    }, 20);
    s.Key("Escape");
    run.Step("the dialog closed again", closed, 20);
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  program_run::ExpectNoErrorLines(text);
  EXPECT_NE(pickUp.find("object class 0x8105 of player -1"), std::string::npos) << pickUp;
  // The open dialog: the hero with his weapon in a slot, the mine in the
  // first cell, "Used 1 of 4" (opened again after the drop, its first cell
  // was empty).
  ASSERT_EQ(open.width, 640u);
  kept_image::ExpectMatches(DialogPicture(open), kPicture, "hero_inventory.png", "tests/Main/golden/hero_inventory.png",
                            6.0, 20, true);
}

}  // namespace hero_inventory_window_run_test
