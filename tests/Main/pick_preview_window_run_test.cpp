// The demo in a real window on an X server (Xvfb) with a mission and
// designs of the test's own, driven by real pointer events:
// - the ghost of a gun tower follows the pointer and shows the tower with
//   the cannon its design mounts; a right click ends the placement;
// - placements of a design with a look-alike after it take either of them;
// - a tank whose model is a speck stands where the camera looks, and a
//   soldier its mission links it to beside it; a click a few pixels beside
//   the speck selects the tank (the pick near the pointer finds it where the
//   drawn model is missed), and the selected tank marks its linked soldier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/demo_parameters.h"
#include "tests/support/demo_window.h"
#include "tests/support/kept_image.h"
#include "tests/support/menu_input.h"
#include "tests/support/placement_window.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace pick_preview_window_run_test {

using placement_window::ListCell;
using placement_window::Point;
using program_run::Frame;
using demo_parameters::Record;
using demo_parameters::RecordValues;

// The demo parameters with, before the research block: a gun tower (the
// plant's values, its own model, the demo cannon in slot 0), a plant and its
// look-alike (another model, nothing else differs), and a tank without a
// weapon whose model is a speck.
std::string TestParameters() {
  const std::vector<std::string> lines = demo_parameters::Lines();
  const std::vector<std::string> plant = RecordValues(lines, "PowerPlantN"), tank = RecordValues(lines, "TankN");
  if (plant.size() <= 68 || tank.size() <= 68) return "";
  const std::string added = "table 1 0\n" +
                            Record("GunTowerN", plant, {{1, "str \"guntower.std\""}, {47, "ref \"DemoCannon\""}}) +
                            "table 1 0\n" + Record("LookN_0", plant, {}) +
                            Record("LookN_1", plant, {{1, "str \"guntower.std\""}}) + "table 1 0\n" +
                            Record("SpeckTankN", tank, {{1, "str \"speck.std\""}, {47, "int 0"}});
  return demo_parameters::WithBeforeResearch(lines, added);
}

// A squat tower with the cannon's mount point on its roof.
const char kGunTower[] =
    "name guntower\n"
    "material wall sidecolor_bump.efx\ncolour wall 0.62 0.6 0.55\n"
    "mesh wall 0\nblock -20 -20 0 20 20 16\n"
    "locator CANNON1 0 0 16\nlocator HIT 0 0 16\nbox -20 -20 0 20 20 16\n";
// A tank of a world unit's size.
const char kSpeck[] =
    "name speck\n"
    "material paint sidecolor_bump.efx\ncolour paint 0.55 0.55 0.5 0.8\n"
    "mesh paint 0\nblock -1 -1 0 1 1 1\n"
    "locator CENTER 0 0 1\nlocator SELECT 0 0 2\nlocator HIT 0 0 1\nbox -1 -1 0 1 1 1\n";

// The mission: at world tick 5, the speck tank where the camera looks and a
// soldier of the same player two cells west, linked to the tank.
const char kMission[] = R"(owner world;
int done;
int cx, cy, cz, ch, cp;

state Run {
  if (done == 0 && owner.GetWorldTick() >= 5) {
    owner.GetCamera(cx, cy, 0, cz, ch, cp);
    player first = owner.GetPlayer(0);
    unit speck = first.CreateObject("SpeckTankN", cx / 256, cy / 256, 0, 0);
    unit soldier = first.CreateObject("SoldierN", cx / 256 - 2, cy / 256, 0, 0);
    speck.SetUnitLink(soldier);
    done = 1;
  }
  return 1;
}
)";

// Mean absolute difference of two frames inside a rectangle.
double Difference(const Frame& a, const Frame& b, int left, int top, int right, int bottom) {
  if (a.width != 640 || b.width != 640) return 0;
  double sum = 0;
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const size_t i = (size_t(y) * 640 + x) * 4;
      for (int k = 0; k < 3; ++k) sum += std::abs(int(a.bgra[i + k]) - int(b.bgra[i + k]));
      n += 3;
    }
  return n ? sum / n : 0;
}

// Strongly green pixels inside a rectangle (the view tints markers green).
int GreenCount(const Frame& f, int left, int top, int right, int bottom) {
  int n = 0;
  if (f.width != 640) return n;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * 640 + x) * 4];  // b, g, r
      n += p[1] > 150 && p[1] > p[2] + 60 && p[1] > p[0] + 60;
    }
  return n;
}

// Where the mission's soldier stands on the screen, above it the marker.
constexpr int kSoldierLeft = 270, kSoldierTop = 235, kSoldierRight = 300, kSoldierBottom = 265;

TEST(PickPreviewWindowRun, ADesignGhostVariantsAndAClickBesideASpeckSelectingItsTankWhichMarksItsLinkedSoldier) {
  demo_window::Demo demo("pick_preview_window_run");
  if (const std::string why = demo.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string root = demo.Root();
  ASSERT_FALSE(root.empty());
  const std::string parameters = TestParameters();
  ASSERT_FALSE(parameters.empty());
  ztest::WriteTextFile("pick_preview_par.txt", parameters);
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("par") + " build " + ztest::TempDir() + "/pick_preview_par.txt " +
                                 root + "/data/Parameters/Zendar4410.par"));
  for (const auto& [name, text] : {std::pair{"guntower", kGunTower}, std::pair{"speck", kSpeck}}) {
    ztest::WriteTextFile(std::string(name) + ".txt", text);
    ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("model") + " build " + ztest::TempDir() + "/" + name + ".txt " +
                                   root + "/data/Models"));
  }
  ASSERT_TRUE(demo.MissionSource(kMission));
  std::vector<std::string> designs;
  std::string tower;
  // Stock for the placements (the test's mission gives none).
  if (demo.Start("2:devcommands\n3:resources 5000\n") && placement_window::PanelShown(demo) && placement_window::RobotList(demo)) {
    xsession::Session* session = demo.session;
    // The list is sorted by type: the test's tables come after the demo's,
    // at the list's end (its scroll button, given until the list stays
    // alike). Which of the last row's cells starts which design the
    // placement tells.
    const menu_input::Box forward = menu_input::ControlBox(15596, 2230, 640, 480, "ingame.txt");
    for (int i = 0; i < 8 && demo.run.Ok(); ++i) {
      const Frame before = placement_window::Settled(demo, 520, 170, 120, 200, "the list still");
      session->Click(forward.CentreX(), forward.CentreY());
      bool moved = false;
      xsession::WaitFor([&] {
        return moved = program_run::BoxDifference(before, session->Grab(), 520, 170, 120, 200, 2) > 4.0;
      }, 5);
      if (!moved) break;
    }
    if (std::getenv("Z4410_RENDER_OUT")) window_run::Save(session->Grab(), "pick_preview_list_frame.png");
    int towerCell = -1, lookCell = -1;
    for (int cell = 14; cell >= 9 && demo.run.Ok(); --cell) {
      session->Click(ListCell(cell).x, ListCell(cell).y);
      const std::string design =
          demo.Ask("ic_design", "ic_design: ", window_run::Has(""), "the design of a cell of the list's last rows");
      if (design.find(": GunTowerN,") != std::string::npos) towerCell = cell;
      if (design.find(": LookN_") != std::string::npos) lookCell = cell;
      session->MoveTo(200, 200);
      session->Click(200, 200, 3);
      demo.Ask("ic_design", "ic_design: ", window_run::Has(": none"), "the placement ended");
      if (towerCell >= 0 && lookCell >= 0) break;
    }
    if (towerCell < 0 || lookCell < 0) demo.run.Fail("the tower's and the look-alike's cells");
    const Point look = ListCell(std::max(lookCell, 0)), towerAt = ListCell(std::max(towerCell, 0));
    // Twelve placements of the plant with a look-alike, each ended at once
    // with a right click on the view.
    for (int i = 0; i < 12 && demo.run.Ok(); ++i) {
      session->Click(look.x, look.y);
      designs.push_back(demo.Ask("ic_design", "ic_design: ", window_run::HasNot(": none"), "a look-alike's placement"));
      session->MoveTo(200, 200);
      session->Click(200, 200, 3);
      demo.Ask("ic_design", "ic_design: ", window_run::Has(": none"), "the placement ended");
    }
    // Then the gun tower's placement, which the pointer then moves.
    session->Click(towerAt.x, towerAt.y);
    tower = demo.Ask("ic_design", "ic_design: ", window_run::HasNot(": none"), "the tower's placement");
  }
  auto& run = demo.run;
  // The ghost goes where the pointer goes: up and right of the middle, on
  // open ground away from the mission's objects.
  Frame ghost, placed, unselected, selected;
  const int ghostX = 470, ghostY = 150;
  if (run.Ok()) {
    xsession::Session& s = *demo.session;
    // Each grab waits for the program to have drawn the pointer's place
    // (an answer about the cursor there).
    auto still = [&](int x, int y) { demo.CursorAt(x, y, window_run::Has(""), "the pointer's place drawn"); };
    still(ghostX - 40, ghostY + 20);
    const Frame away = s.Grab();
    s.MoveTo(ghostX, ghostY);
    run.Step("the ghost under the pointer", [&] {
      ghost = s.Grab();
      return Difference(away, ghost, ghostX - 32, ghostY - 32, ghostX + 32, ghostY + 32) > 6.0;
    }, 20);
    still(ghostX, ghostY);
    ghost = s.Grab();
    // A right click ends the placement; the ghost goes.
    s.Click(ghostX, ghostY, 3);
    run.Step("the ghost gone", [&] {
      placed = s.Grab();
      return Difference(ghost, placed, ghostX - 32, ghostY - 32, ghostX + 32, ghostY + 32) > 6.0;
    }, 20);
    // The pointer away from the speck, then a click a few pixels beside it
    // (it stands where the camera looks, in the middle of the view).
    still(120, 300);
    unselected = s.Grab();
    s.Click(327, 245);
    s.MoveTo(120, 300);
    run.Step("the linked soldier marked", [&] {
      selected = s.Grab();
      return GreenCount(selected, kSoldierLeft, kSoldierTop, kSoldierRight, kSoldierBottom) > 10;
    }, 20);
    still(120, 300);
    selected = s.Grab();
  }
  demo.Finish();
  ASSERT_TRUE(run.Ok()) << demo.Why();

  // The tower's design shows the chassis and its cannon.
  EXPECT_NE(tower.find("ic_design: GunTowerN, 2 visuals"), std::string::npos) << tower;
  // Both look-alikes were placed, nothing else.
  std::set<std::string> looks;
  for (const std::string& line : designs) looks.insert(line.substr(11, line.find(',') - 11));
  EXPECT_EQ(looks, (std::set<std::string>{"LookN_0", "LookN_1"}));

  // The click selected the tank: its command panel opened at the bottom
  // left, and its linked soldier is marked.
  EXPECT_GT(Difference(unselected, selected, 0, 420, 150, 460), 10.0) << "no command panel";
  EXPECT_LT(GreenCount(unselected, kSoldierLeft, kSoldierTop, kSoldierRight, kSoldierBottom), 3);
  EXPECT_GT(GreenCount(selected, kSoldierLeft, kSoldierTop, kSoldierRight, kSoldierBottom), 10);
  // The pictures: the ghost with its cannon; the soldier's marker once the
  // tank is selected.
  kept_image::ExpectMatches(program_run::BoxDownscale(ghost.bgra, 640, ghostX - 32, ghostY - 40, 64, 64, 64, 64), 64,
                            "design_ghost.png", "tests/Main/golden/design_ghost.png", 6.0, 20, true);
  kept_image::ExpectMatches(program_run::BoxDownscale(selected.bgra, 640, 250, 200, 80, 80, 80, 80), 80,
                            "linked_marker.png", "tests/Main/golden/linked_marker.png", 6.0, 20, true);
}

}  // namespace pick_preview_window_run_test
