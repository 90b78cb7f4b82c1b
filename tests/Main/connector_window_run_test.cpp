// A skirmish in a real window on an X server (Xvfb), played with real
// pointer events: the person has the South's build robot put up a main
// building, then a connector from the robot's buildings list into the main
// building's east socket, and a socket tower into the connector's far
// socket. Each ghost snaps into the free socket under the pointer (a socket
// a standing building fills is not offered), and each building is raised
// there by the robot, plugged into its host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/kept_image.h"
#include "tests/support/net_pages.h"
#include "tests/support/program_run.h"
#include "tests/support/skirmish_window.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace connector_window_run_test {

using program_run::Frame;
using window_run::Has;

// On the 640 x 480 screen while the view looks at the South's start: the
// build panel's robot item and, in the robot's buildings list (three
// columns of 40-pixel cells from (540, 190)), the main building (item 11),
// the connector (12) and the socket tower (14).
constexpr int kRobotItemX = 620, kRobotItemY = 420;
constexpr int kMainItemX = 620, kMainItemY = 310;
constexpr int kConnectorItemX = 540, kConnectorItemY = 350;
constexpr int kTowerItemX = 620, kTowerItemY = 350;
// The main building's cell (205, 48), where the pointer starts; the cells
// east of it, (207, 48) and (208, 48), where the connector and the tower go.
constexpr int kMainX = 280, kMainY = 190;
constexpr int kConnectorX = 319, kConnectorY = 218;
constexpr int kTowerX = 338, kTowerY = 231;

TEST(ConnectorWindowRun, AConnectorFromTheRobotsListGoesIntoTheMainBuildingsSocketAndATowerIntoTheConnector) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Models" / "connector.std")) GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/connector_window_run";
  ASSERT_TRUE(window_run::MakeDemoTree(root, demo));
  // The menu starts a skirmish of the South; after its kit (game tick 60)
  // the computer players are off and buildings go up in a twentieth of
  // their time. The test reads the placement and the labels through a
  // script it fills when it needs to.
  net_pages::Gate probe(root, "probe.con");
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << "20:devcommands\n" << probe.Lines(170, 5);
  skirmish_window::SetUp setUp(root, "60:resources 9000\n61:buildingtime 5\n152:aioff\n160:devstate\n");

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  auto ask = [&](const std::string& lines, const std::string& prefix, const std::string& wanted, const char* what,
                 double seconds) { return run.Ask(probe, lines, prefix, Has(wanted), what, seconds); };

  // The pointer moved until the placement's ghost stands valid on the cell
  // (about 19 pixels right and 13 down a cell east, 19 right and 13 up a
  // cell south), then a click orders the building there.
  auto placeAt = [&](int cellX, int cellY, int px, int py, const char* what) {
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
        return line;
      }
      const int dx = cellX - x, dy = cellY - y;
      px += dx * 19 + dy * 19;
      py += dx * 13 - dy * 13;
    }
    run.Fail(what);
    return std::string();
  };
  // The robot's item on the build panel, then an item of its list.
  auto pick = [&](int itemX, int itemY, const char* state, const char* what) {
    s.Click(kRobotItemX, kRobotItemY);
    s.Click(itemX, itemY);
    return ask("ic_placement\n", "ic_placement: ", state, what, 20);
  };
  auto ordered = [&](const std::string& order, const char* what) {
    run.Step(what, [&] { return run.Log().find("placement: order 137 for " + order) != std::string::npos; }, 20);
  };
  auto built = [&](int px, int py, const std::string& label, const char* what) {
    s.MoveTo(px, py);
    return ask("ic_hover\n", "ic_hover: ", "\"" + label, what, 240);
  };
  // The view still while two frames in turn show the start's ground alike
  // (a few moving units aside): the pixels of the cells stay where they
  // are.
  Frame previous, now;
  bool atRest = false;
  auto still = [&] {
    if (atRest) return true;
    previous = now;
    now = s.Grab();
    if (now.width != 640u || previous.width != now.width) return false;
    int moved = 0;
    for (int y = 120; y < 300; ++y)
      for (int x = 180; x < 480; ++x) {
        const size_t i = (size_t(y) * 640 + x) * 4;
        for (int k = 0; k < 3; ++k)
          if (std::abs(int(now.bgra[i + k]) - int(previous.bgra[i + k])) > 24) {
            ++moved;
            break;
          }
      }
    atRest = moved < 300 * 180 / 50;
    return atRest;
  };

  std::string connector, tower, towerBuilt;
  Frame frame;
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  if (skirmish_window::ToGame(run, s, false)) setUp.Give(run);
  run.Step("the skirmish", [&] { return run.Log().find("devstate: ") != std::string::npos; }, 120);
  setUp.Once(run);
  run.Step("the view at rest", still, 60);
  if (run.Ok()) {
    pick(kMainItemX, kMainItemY, "state 1,", "the main building's placement");
    placeAt(205, 48, kMainX, kMainY, "the main building's place");
    ordered("MainBaseS at cell (205, 48)", "the main building's order");
    built(kMainX + 24, kMainY - 12, "South main building", "the main building built");
    // The connector's ghost over the cell east of the main building plugs
    // into its east socket; the main building's four sockets are marked.
    pick(kConnectorItemX, kConnectorItemY, "state 2,", "the connector's placement");
    connector = placeAt(207, 48, kConnectorX, kConnectorY, "the connector in the socket");
    ordered("ConnectorS at cell (207, 48)", "the connector's order");
    built(kConnectorX, kConnectorY - 8, "South connector", "the connector built");
    // The tower's ghost a cell further east plugs into the connector's
    // socket.
    pick(kTowerItemX, kTowerItemY, "state 2,", "the tower's placement");
    tower = placeAt(208, 48, kTowerX, kTowerY, "the tower in the connector's socket");
    ordered("PlugTowerS at cell (208, 48)", "the tower's order");
    towerBuilt = built(kTowerX, kTowerY - 12, "South socket tower", "the tower built");
    // The pointer off the buildings, once their label is gone.
    s.MoveTo(100, 400);
    ask("ic_hover\n", "ic_hover: ", "no label", "the label gone", 20);
    frame = s.Grab();
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  program_run::ExpectNoErrorLines(text);
  // While the connector was placed the main building's four sockets were
  // free and marked; the tower's ghost stood in the connector's socket,
  // turned as the connector is.
  EXPECT_NE(connector.find("4 slots (4 marked)"), std::string::npos) << connector;
  EXPECT_NE(tower.find("cell (208, 48), valid, turned 128,"), std::string::npos) << tower;
  // With the connector standing, the main building's east socket is taken:
  // its other three and the connector's far socket are marked.
  EXPECT_NE(tower.find("4 slots (4 marked)"), std::string::npos) << tower;
  // Each was raised by the robot from the order the person gave.
  EXPECT_NE(text.find("placement: order 137 for ConnectorS at cell (207, 48) by its requester"), std::string::npos);
  EXPECT_NE(text.find("placement: order 137 for PlugTowerS at cell (208, 48) by its requester"), std::string::npos);
  ASSERT_EQ(frame.width, 640u);
  // The main building's east side, the connector in its socket and the
  // tower in the connector's (the robot, which stands where it pleases,
  // left out).
  kept_image::ExpectMatches(program_run::BoxDownscale(frame.bgra, 640, kConnectorX - 24, kConnectorY - 53, 80, 80, 64, 64),
                            64, "connector_tower.png", "tests/Main/golden/connector_tower.png", 6.0, 20, true);
}

}  // namespace connector_window_run_test
