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
#include "tests/support/kept_image.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace pick_preview_window_run_test {

using program_run::Frame;
using xsession::Sleep;
using xsession::WaitFor;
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
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Missions" / "DemoSkirmishTimed.zco"))
    GTEST_SKIP() << "demo data not built";
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;

  const std::string root = ztest::TempDir() + "/pick_preview_window_run";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));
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
  const std::string source = root + "/mission.zs";
  std::ofstream(source) << kMission;
  std::string out;
  // Built in steps: GCC 12 warns falsely (-Wrestrict) on a literal + temporary string here.
  std::string command = "'";
  command += ztest::ToolPath("zsc");
  command += "' '" + source + "' -o '" + root + "/data/Scripts/Missions/DemoSkirmishTimed.zco'";
  ASSERT_EQ(0, ztest::RunCommand(command, &out)) << out;
  // Twelve placements of the plant with pickVariant, each ended at once,
  // then the gun tower's placement, which the pointer then moves.
  std::string lines = "8:view_hardwarecursor 0\n";
  for (int i = 0; i < 12; ++i) lines += "10:place_building LookN_0\n10:place_cancel\n";
  lines += "12:place_building GunTowerN\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::app) << lines;

  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog", "-benchmarkscript",
                                          "Scripts\\Campaigns\\Benchmark\\Demo.zco"});
  auto logged = [&](const char* text) { return run.Logged(text); };
  run.Step("the window", [&] { return s.FindWindow(); }, 30);
  run.Step("the first game frame", [&] { return logged("First game frame"); }, 60);
  // The placement starts after the mission has made its objects.
  run.Step("the tower's placement", [&] { return logged("placement design: GunTowerN"); }, 60);
  // The ghost goes where the pointer goes: up and right of the middle, on
  // open ground away from the mission's objects.
  Frame ghost, placed, unselected, selected;
  const int ghostX = 470, ghostY = 150;
  if (run.Ok()) {
    s.MoveTo(ghostX - 40, ghostY + 20);
    Sleep(300);
    const Frame away = s.Grab();
    s.MoveTo(ghostX, ghostY);
    run.Step("the ghost under the pointer", [&] {
      ghost = s.Grab();
      return Difference(away, ghost, ghostX - 32, ghostY - 32, ghostX + 32, ghostY + 32) > 6.0;
    }, 20);
    Sleep(500);
    ghost = s.Grab();
    // A right click ends the placement; the ghost goes.
    s.Click(ghostX, ghostY, 3);
    run.Step("the ghost gone", [&] {
      placed = s.Grab();
      return Difference(ghost, placed, ghostX - 32, ghostY - 32, ghostX + 32, ghostY + 32) > 6.0;
    }, 20);
    // The pointer away from the speck, then a click a few pixels beside it
    // (it stands where the camera looks, in the middle of the view).
    s.MoveTo(120, 300);
    Sleep(500);
    unselected = s.Grab();
    s.Click(327, 245);
    s.MoveTo(120, 300);
    run.Step("the linked soldier marked", [&] {
      selected = s.Grab();
      return GreenCount(selected, kSoldierLeft, kSoldierTop, kSoldierRight, kSoldierBottom) > 10;
    }, 20);
    Sleep(500);
    selected = s.Grab();
  }
  run.Stop();
  const std::string text = run.Log();
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << text;
  program_run::ExpectNoErrorLines(text);

  // The tower's design shows the chassis and its cannon (the ghost was
  // green: the cursor's place was free).
  EXPECT_NE(text.find("placement design: GunTowerN, 2 visuals"), std::string::npos) << text;
  // Both look-alikes were placed, nothing else.
  std::set<std::string> looks;
  for (size_t at = text.find("placement design: Look"); at != std::string::npos;
       at = text.find("placement design: Look", at + 1))
    looks.insert(text.substr(at + 18, text.find(',', at) - at - 18));
  EXPECT_EQ(looks, (std::set<std::string>{"LookN_0", "LookN_1"})) << text;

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
