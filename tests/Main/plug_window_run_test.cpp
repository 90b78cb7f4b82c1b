// A skirmish in a real window on an X server (Xvfb), played with real
// pointer and key events: the person has the South's build robot put up two
// power hubs one cell apart, then picks the power cell from the build
// panel's list of plug-in buildings. The hubs' free sockets are marked, the
// ghost over the cell between them snaps into a socket, the turn key moves
// it to the other hub's socket and back, and a click orders the cell there
// from the hub it plugs into, where it is raised.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace plug_window_run_test {

using program_run::Frame;
using window_run::Has;

// On the 640 x 480 screen while the view looks at the South's start: the
// build panel's plug-in item (its second, after the orbital item) and robot
// item, the robot list's power hub (its last item), the plug-in list's power
// cell (its only item), and the cell (207, 48) between the hubs at (205, 48)
// and (209, 48).
constexpr int kPlugInItemX = 580, kPlugInItemY = 420;
constexpr int kRobotItemX = 620, kRobotItemY = 420;
constexpr int kHubItemX = 580, kHubItemY = 310;
constexpr int kCellItemX = 540, kCellItemY = 190;
constexpr int kGapX = 319, kGapY = 218;
// The top of a cell standing there.
constexpr int kCellTopX = 318, kCellTopY = 207;

TEST(PlugWindowRun, APowerCellFromThePlugInListSnapsIntoAHubsSocketTurnsToTheOtherAndIsBuiltThere) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "powercell.std")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/plug_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The menu starts a skirmish of the South; after its kit (game tick 60)
  // the two hubs stand, the computer players are off and buildings go up
  // in a twentieth of their time. The test reads the placement, the world
  // and the label through a script it fills when it needs to.
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n" << probe.Lines(170, 5);
  skirmish_window::SetUp setUp(root, "60:resources 9000\n61:buildingtime 5\n152:aioff\n160:devstate\n");

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  // The newest answer to `lines` holding `wanted`.
  auto ask = [&](const std::string& lines, const std::string& prefix, const std::string& wanted, const char* what,
                 double seconds) { return run.Ask(probe, lines, prefix, Has(wanted), what, seconds); };

  // The pointer moved until the placement's ghost stands on the cell (about
  // 19 pixels right and 13 down a cell east, 19 right and 13 up a cell
  // south), then a click orders the building there.
  auto placeAt = [&](int cellX, int cellY, int px, int py) {
    for (int i = 0; i < 8 && run.Ok(); ++i) {
      s.MoveTo(px, py);
      // The ghost follows the pointer when a frame is drawn: an answer is
      // read once it says the ghost was moved from this pixel.
      const std::string from = "from (" + std::to_string(px) + ", " + std::to_string(py) + ")";
      const std::string line = ask("ic_placement\n", "ic_placement: ", from, "the ghost's cell", 20);
      int x = 0, y = 0;
      if (std::sscanf(line.c_str() + std::min(line.find("cell ("), line.size()), "cell (%d, %d)", &x, &y) != 2) break;
      if (x == cellX && y == cellY && line.find(", valid,") != std::string::npos) {
        s.Click(px, py);
        return true;
      }
      const int dx = cellX - x, dy = cellY - y;
      px += dx * 19 + dy * 19;
      py += dx * 13 - dy * 13;
    }
    run.Fail("a hub's place");
    return false;
  };

  std::string started, snapped, turned, back, built;
  Frame ghost;
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, s, false)) setUp.Give(run);
  run.Step("the skirmish", [&] { return run.Log().find("devstate: ") != std::string::npos; }, 120);
  setUp.Once(run);
  if (run.Ok()) {
    // The robot's item on the build panel, then the hub in its list, twice.
    for (const auto& [cellX, px, py] : {std::tuple{205, 280, 190}, std::tuple{209, 356, 242}}) {
      s.Click(kRobotItemX, kRobotItemY);
      s.Click(kHubItemX, kHubItemY);
      ask("ic_placement\n", "ic_placement: ", "state 1,", "the hub's placement", 20);
      placeAt(cellX, 48, px, py);
      run.Step("the hub's order", [&, cellX = cellX] {
        return run.Log().find("placement: order 137 for PowerHubS at cell (" + std::to_string(cellX) + ", 48)") !=
               std::string::npos;
      }, 20);
    }
    // Both hubs stand: the pointer resting on the second shows its label.
    s.MoveTo(380, 230);
    ask("ic_hover\n", "ic_hover: ", "\"South power hub", "the hubs built", 120);
    // The plug-in item, then the power cell in its list.
    s.Click(kPlugInItemX, kPlugInItemY);
    s.Click(kCellItemX, kCellItemY);
    started = ask("ic_placement\n", "ic_placement: ", "state 3,", "the cell's placement", 20);
    // Over the cell between the hubs the ghost plugs into the first socket
    // there; every free socket is marked.
    s.MoveTo(kGapX, kGapY);
    snapped = ask("ic_placement\n", "ic_placement: ", "cell (207, 48), valid, turned 0,", "the ghost in a socket", 20);
    ghost = s.Grab();
    // The turn key: the other hub's socket on the same cell, then the first.
    s.Key("KP_Enter");
    turned = ask("ic_placement\n", "ic_placement: ", "turned 128,", "the other socket", 20);
    s.Key("KP_Enter");
    back = ask("ic_placement\n", "ic_placement: ", "turned 0,", "the first socket again", 20);
    // A click orders it at its hub, where it is raised, and the pointer
    // resting on it shows the finished cell's label.
    s.Click(kGapX, kGapY);
    run.Step("the order", [&] { return run.Log().find("placement: order 137 for PowerCellS at cell (207, 48)") != std::string::npos; },
         20);
    s.MoveTo(kCellTopX, kCellTopY);
    built = ask("ic_hover\n", "ic_hover: ", "\"South power cell", "the cell built", 120);
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  program_run::ExpectNoErrorLines(text);
  // Four free sockets, two on each hub, all marked, while the cell is placed.
  EXPECT_NE(snapped.find("4 slots (4 marked)"), std::string::npos) << snapped;
  // The hub it plugs into was the order's target, and the cell stands as a
  // building of the player's: its label has its description.
  EXPECT_NE(text.find("placement: order 137 for PowerCellS at cell (207, 48) by its requester"), std::string::npos);
  const size_t label = text.rfind("ic_hover: \"South power cell\n");
  ASSERT_NE(label, std::string::npos);
  EXPECT_NE(text.find("Power 0 of 180\", object class 0x1025", label), std::string::npos) << text.substr(label, 300);
  ASSERT_EQ(ghost.width, 640u);
  // The ghost between the hubs, the markers of their outer sockets.
  kept_image::ExpectMatches(program_run::BoxDownscale(ghost.bgra, 640, kGapX - 76, kGapY - 72, 160, 160, 160, 160),
                            160, "plug_cell_ghost.png", "tests/Main/golden/plug_cell_ghost.png", 6.0, 20, true);
}

}  // namespace plug_window_run_test
