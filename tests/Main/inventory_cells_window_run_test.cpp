// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the local player's hero picks up the kit's land
// mine, the pointer rests on him until his label shows, and the inventory
// key opens his inventory under the pointer. The label goes; the cells and
// the equipment slots are framed, the empty ones dimmed, and a click on the
// mine's cell marks it selected.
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

namespace inventory_cells_window_run_test {

using program_run::Frame;
using window_run::Has;
using window_run::HasNot;

// Where things stand on the 640 x 480 screen while the view looks at the
// South's start: the hero created at cell (208, 44), the kit's mine at
// (210, 43), where the hero rests after taking it (the pointer on
// him), and the dialog (centred, its client
// area from (87, 118)): its first item cell.
constexpr int kHeroX = 266, kHeroY = 268;
constexpr int kKitMineX = 282, kKitMineY = 309;
constexpr int kRestX = 281, kRestY = 298;
constexpr int kCellX = 300, kCellY = 185;
// The dialog's box on the screen, and its kept picture (half its width).
constexpr uint32_t kBoxLeft = 79, kBoxTop = 110, kBoxWidth = 482, kBoxHeight = 260;
constexpr int kPicture = 240;

std::vector<uint32_t> DialogPicture(const Frame& f) {
  return program_run::BoxDownscale(f.bgra, 640, kBoxLeft, kBoxTop, kBoxWidth, kBoxHeight, kPicture, kPicture);
}

// The mean channel difference of two frames within the box x, y, w, h.
double Difference(const Frame& a, const Frame& b, int x, int y, int w, int h) {
  return a.width == 640 ? program_run::BoxDifference(a, b, x, y, w, h) : 0;
}

// The row of the dialog's Use, Drop and Close buttons.
double ButtonRowDifference(const Frame& a, const Frame& b) { return Difference(a, b, 273, 336, 270, 18); }

TEST(InventoryCellsWindowRun, TheDialogUnderTheHoverLabelFramesItsCellsAndMarksTheSelection) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Units" / "Hero.zco")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/inventory_cells_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n" << probe.Lines(140, 5);
  skirmish_window::SetUp setUp(root, "120:createobject HeroS 208 44 0 0\n124:aioff\n130:devstate\n");

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  std::string heroLabel;
  Frame labelled, open, selected;
  Frame last;
  // The dialog drawn: its button row where the ground was, the same in two
  // frames one after the other.
  const auto opened = [&] {
    const Frame f = s.Grab();
    const bool steady = ButtonRowDifference(f, labelled) > 12 && last.width && ButtonRowDifference(f, last) < 2;
    last = f;
    if (steady) open = f;
    return steady;
  };
  run.onFailure = [&] { window_run::Save(s.Grab(), "inventory_cells_missed.png"); };
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, s, true)) setUp.Give(run);
  run.Step("the skirmish with the hero", [&] { return run.Log().find("devstate: ") != std::string::npos; }, 120);
  setUp.Once(run);
  if (run.Ok()) {
    // The hero clicked, then the kit's mine, which he walks to and takes.
    s.Click(kHeroX, kHeroY);
    s.MoveTo(kKitMineX, kKitMineY);
    run.Ask(probe, "ic_cursor\n", "ic_cursor: ", Has("order 55 "), "the pick-up cursor over the mine", 20);
    s.Click(kKitMineX, kKitMineY);
    s.MoveTo(kKitMineX + 2, kKitMineY);
    run.Ask(probe, "ic_cursor\n", "ic_cursor: ", HasNot("order 55 "), "the hero at the mine", 60);
  }
  if (run.Ok()) {
    // The pointer rests on the hero (where the mine lay) until his
    // label shows; the inventory key opens the dialog beneath the pointer.
    s.MoveTo(kRestX, kRestY);
    heroLabel = run.Ask(probe, "ic_hover\n", "ic_hover: ", Has("\"South hero"), "the hero's label", 20);
    labelled = s.Grab();
    s.Key("i");
    run.Step("the inventory dialog", opened, 20);
  }
  if (run.Ok()) {
    // The mine's cell clicked: its gold frame.
    s.Click(kCellX, kCellY);
    s.MoveTo(kRestX, kRestY);
    run.Step("the cell selected", [&] {
      selected = s.Grab();
      return Difference(selected, open, kCellX - 28, kCellY - 28, 8, 56) > 8;
    }, 20);
    s.Key("Escape");
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  program_run::ExpectNoErrorLines(text);
  EXPECT_NE(heroLabel.find("South hero"), std::string::npos) << heroLabel;
  // The label drawn before the key (above and left of the pointer) is gone
  // from the frame with the dialog.
  EXPECT_GT(Difference(labelled, open, kRestX - 120, kRestY - 50, 120, 40), 8);
  ASSERT_EQ(selected.width, 640u);
  // The open dialog: framed cells and slots, the empty ones dimmed; then
  // the mine's cell selected.
  kept_image::ExpectMatches(DialogPicture(open), kPicture, "inventory_cells.png",
                            "tests/Main/golden/inventory_cells.png", 6.0, 20, true);
  kept_image::ExpectMatches(DialogPicture(selected), kPicture, "inventory_cell_selected.png",
                            "tests/Main/golden/inventory_cell_selected.png", 6.0, 20, true);
}

}  // namespace inventory_cells_window_run_test
