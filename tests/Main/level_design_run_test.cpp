// A level's object line may name a design with parts ("TankN#DesignCannonN")
// in place of a record: in a skirmish on such a level the object stands on
// the map. The level is the demo's skirmish map, built by the level tool
// with four such tanks (no owner), one beside each starting point; the
// skirmish is started from the menus in a window by the real pointer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/menu_input.h"
#include "tests/support/program_run.h"
#include "tests/support/test_support.h"
#include "tests/support/window_run.h"

namespace level_design_run_test {

// Pixels of the box much brighter than the demo level's brown ground.
int LightPixels(const program_run::Frame& f, int left, int top, int w, int h) {
  int n = 0;
  for (int y = top; y < top + h; ++y)
    for (int x = left; x < left + w; ++x) {
      const uint8_t* p = &f.bgra[(size_t(y) * f.width + x) * 4];
      n += p[0] + p[1] + p[2] > 450;
    }
  return n;
}

TEST(LevelDesignRun, AnObjectLineWithADesignMakesItsObject) {
  const std::filesystem::path demo = program_run::DemoFolder();
  if (!std::filesystem::exists(demo / "Scripts" / "Gametypes" / "Skirmish" / "Demo.zco"))
    GTEST_SKIP() << "demo data not built";
  const std::string root = ztest::TempDir() + "/level_design";
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("datatree") + " " + root + " --demo " + demo.string()));

  // The skirmish map's description with the tanks and its heights picture
  // from the source tree, written over the tree's level.
  const std::string source = std::string(Z_SOURCE_DIR) + "/data/levels/";
  std::ifstream in(source + "skirmish256.txt");
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  std::string map = text.str();
  const std::string heights = "heights-pgm skirmish256_heights.pgm";
  const size_t at = map.find(heights);
  ASSERT_NE(at, std::string::npos);
  map.replace(at, heights.size(), "heights-pgm " + source + "skirmish256_heights.pgm");
  for (const char* cell : {"10752 11264", "55296 11264", "10752 55296", "55296 55296"})
    map += std::string("object Storeable TankN#DesignCannonN -1 100 ") + cell + " 7400 0 0 0 1.0 -1 0\n";
  std::ofstream(root + "/skirmish256.txt") << map;
  ASSERT_EQ(0, ztest::RunCommand(ztest::ToolPath("level") + " build " + root + "/skirmish256.txt " + root +
                                 "/data/Levels/skirmish256.lnd"));

  // In a window: the skirmish started from the menus by the pointer and
  // keys; the view once the game runs.
  window_run::WindowRun run;
  if (const std::string why = run.Unavailable(); !why.empty()) GTEST_SKIP() << why;
  std::ofstream(root + "/settings/user.ini", std::ios::app)
      << "\n[Software\\Tallow Mill\\Zendar4410\\Interface]\n\"ShowIntro\"=dword:00000000\n";
  std::ofstream(root + "/data/autoexec.con", std::ios::trunc);
  xsession::Session& s = run.Start(root, {"-renderer", "640,480,0", "-enablelog"});
  run.onFailure = [&] { window_run::Save(s.Grab(), "level_design_missed.png"); };
  if (menu_input::ToSkirmishSetUp(run, s, "Tester")) {
    run.Step("the set-up's Start", [&] { return menu_input::ButtonShown(s.Grab(), 104, 1472); }, 60);
    if (run.Ok()) menu_input::PickRow(s, 104, 1297, 0);
    if (menu_input::PickComboRow(run, s, 104, 2002, 2)) menu_input::Press(s, 104, 1472);
  }
  run.Step("the first game frame", [&] { return run.Logged("First game frame"); }, 300);
  if (run.Ok()) s.MoveTo(630, 20);
  // The tank beside the player's start stands in view at about (405, 380),
  // light on the brown ground; the ground beside it has no such pixels.
  program_run::Frame f;
  run.Step("the tank in view", [&] { return LightPixels(f = s.Grab(), 370, 350, 70, 50) > 30; }, 120);
  run.Stop();
  const std::string log = program_run::ReadDebugLog(root);
  ASSERT_TRUE(run.Ok()) << run.Failed() << " not reached\n" << log.substr(log.size() > 8000 ? log.size() - 8000 : 0);
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  ASSERT_EQ(f.width, 640u) << log;
  EXPECT_GT(LightPixels(f, 370, 350, 70, 50), 30);
  EXPECT_LT(LightPixels(f, 200, 350, 70, 50), 5);
}

}  // namespace level_design_run_test
